/*
 * Checks small text helpers: cutting and counting by user-visible characters, trimming, comparable
 * titles, letters with accents, web addresses, ISO 8601 durations, unique sorting, UUIDs, vulgar
 * fractions and leading numbers. The tests are independent, and most run a table of inputs where a
 * failing row prints its text. The duration tests belong together: one reads the parts of a
 * duration, the next shows the same notation as hours and minutes. Absent results stand for input
 * of the wrong form, empty ones for input with nothing to show.
 */
#include "framework/text/StringHelpers.h"
#include "framework/text/PlainKitScanner.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>
#include <limits>

using namespace pantry;

TEST(StringHelpers, SubstringsCountCharacters)
{
    EXPECT_EQ(String::substringFrom("abc", 0), "abc");
    EXPECT_EQ(String::substringFrom("abc", 2), "c");
    EXPECT_EQ(String::substringFrom("abc", 3), "");
    // A count beyond the end is clamped: from there on nothing is left, and substringTo() returns
    // the whole text.
    EXPECT_EQ(String::substringFrom("abc", 5), "");
    EXPECT_EQ(String::substringFrom("", 0), "");
    EXPECT_EQ(String::substringTo("abc", 2), "ab");
    EXPECT_EQ(String::substringTo("abc", 9), "abc");
    EXPECT_EQ(String::substringTo("abc", 0), "");
    const QString flagThenAccent = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"
                                                     "e\xCC\x81x");
    // The flag is one character of four units and the accented letter one of two, so two
    // characters make up the first six units.
    EXPECT_EQ(String::substringFrom(flagThenAccent, 1), QString::fromUtf8("e\xCC\x81x"));
    EXPECT_EQ(String::substringTo(flagThenAccent, 2), flagThenAccent.left(6));
}

// A mark stays with the character before it, also a bracket before a mark of a script whose
// syllables the platform walks by rules of its own; after a line break it stands alone.
TEST(StringHelpers, EveryCharacterHelperKeepsAMarkWithTheCharacterBeforeIt)
{
    const struct {
        const char* name;
        QString mark;
    } marks[] = {
        {"Thai", QStringLiteral("\u0E31")},    {"Devanagari", QStringLiteral("\u093E")},
        {"Tibetan", QStringLiteral("\u0F74")}, {"Myanmar", QStringLiteral("\u103A")},
        {"Khmer", QStringLiteral("\u17C9")},   {"Latin", QStringLiteral("\u0301")},
        {"joiner", QStringLiteral("\u200D")},
    };
    for (const auto& each : marks) {
        SCOPED_TRACE(each.name);
        const QString joined = QStringLiteral("]") + each.mark;
        const QString text = joined + QStringLiteral(" x");
        EXPECT_EQ(String::substringTo(text, 1), joined);
        EXPECT_EQ(String::substringFrom(text, 1), QStringLiteral(" x"));
        EXPECT_EQ(String::substringTo(text, 2), joined + QStringLiteral(" "));
        // The second argument is a limit, not a position: the text has three characters, fewer
        // than 10. Further down, a text of four characters with limit 3 counts 3, so a caller can
        // test for "at least" without walking a long text.
        EXPECT_EQ(String::graphemeCount(text, 10), 3);
        EXPECT_EQ(String::characterCount(text), 3);
    }
    const QString afterBreak = QStringLiteral("a\n\u0301b");
    EXPECT_EQ(String::substringTo(afterBreak, 2), QStringLiteral("a\n"));
    // The four characters are "a", the line break, the mark alone and "b".
    EXPECT_EQ(String::characterCount(afterBreak), 4);
    EXPECT_EQ(String::graphemeCount(afterBreak, 3), 3);
}

TEST(StringHelpers, TrimsAndTestsBlankness)
{
    EXPECT_EQ(String::trimmed(u"  a b \n"), "a b");
    EXPECT_TRUE(String::empty(u" \n\t"));
    EXPECT_TRUE(String::empty(u""));
    // A no-break space and a line separator count as blank too, so text made of them is empty.
    EXPECT_FALSE(String::notEmpty(u" \u00A0\u2028"));
    EXPECT_TRUE(String::notEmpty(u" x "));
}

TEST(StringHelpers, ComparableTitleTrimsTitleMarksAtTheEndsOnly)
{
    EXPECT_EQ(String::comparableTitle(u"\u2022 Apple Pie:"), "apple pie");
    // The closing parenthesis is inside the title and the digit is no title mark, so a numbered
    // title keeps its number.
    EXPECT_EQ(String::comparableTitle(u"1) Soup"), "1) soup");
    EXPECT_EQ(String::comparableTitle(u"#Cake#"), "cake");
    EXPECT_EQ(String::comparableTitle(u"\u25A2 \u2013 Stew"), "stew");
    // A heading pasted decomposed compares as the word lists spell it.
    EXPECT_EQ(String::comparableTitle(u"Na\u0308hrwerte:"), u"n\u00E4hrwerte"_qs);
}

// A letter carries its accents written as combining marks; a mark on anything else, or with no
// letter before it, makes no letter.
TEST(StringHelpers, ALetterWithCombiningAccentsIsALetter)
{
    const struct {
        // Strings are needed because one letter may take several units: U+1D400 is a surrogate
        // pair, and accents add further units.
        const char16_t* character;
        bool letter;
    } characters[] = {
        {u"o", true},          {u"o\u0308", true},      {u"e\u0301\u0302", true},
        {u"\U0001D400", true}, {u"\u0915\u093E", true}, {u"\u0301", false},
        {u">\u0301", false},   {u"1\u0301", false},     {u"", false},
    };
    for (const auto& c : characters)
        EXPECT_EQ(Character::isLetter(QString::fromUtf16(c.character)), c.letter)
            << QString::fromUtf16(c.character).toStdString();
    // Runs of letters take the marks of their letters, never one they start with.
    const QString text = u"Teelo\u0308ffel, \u0301x"_qs;
    // The mark at 5 belongs to the "o" before it, so the run goes on to the comma at 10. A start
    // on the comma, or on the mark at 12 that follows a space, gives a run of length zero.
    EXPECT_EQ(String::letterRunEnd(text, 0), 10);
    EXPECT_EQ(String::letterRunEnd(text, 10), 10);
    EXPECT_EQ(String::letterRunEnd(text, 12), 12);
    // Lower case and composed accents together make differently typed spellings of one word equal
    // as lookup keys.
    EXPECT_EQ(String::lookupForm(u"TEELO\u0308FFEL"), u"teel\u00F6ffel"_qs);
}

TEST(StringHelpers, IdentifiableUrlString)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"HTTPS://www.Host/Path/", "Host/Path"},
        {"http://WWW.host/", "WWW.host"},
        {"https://www.", ""},
        {"ftp://host", std::nullopt},
        {"host/path", std::nullopt},
        {"https://site/a?u=http://b/", "site/a?u=http://b"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::identifiableUrlString(text), expected) << text.toStdString();
}

TEST(StringHelpers, ReadsIso8601Durations)
{
    struct Case {
        QString text;
        std::optional<DateComponents> expected;
    };
    // Sets just the two named parts and leaves the others unset, so a part missing from the text
    // must compare as missing and not as zero.
    auto hm = [](std::optional<qint64> h, std::optional<qint64> m) {
        DateComponents c;
        c.hour = h;
        c.minute = m;
        return c;
    };
    DateComponents dayAndHour = hm(2, std::nullopt);
    dayAndHour.day = 1;
    DateComponents tenDays;
    tenDays.day = 10;
    DateComponents twoDays;
    twoDays.day = 2;
    // Without a leading upper-case "P" there is no result at all; after it, text that cannot be
    // read gives components with nothing set. Years and months empty the whole result, even the 3
    // days in "P1Y2M3D". "P1.5W" is 10.5 days, cut to 10. "P30M" counts as minutes although the
    // "T" is missing, and a number too large for 64 bits sets nothing.
    const std::vector<Case> cases = {
        {"PT1H30M", hm(1, 30)},
        {"P1DT2H", dayAndHour},
        {"P2D", twoDays},
        {"P1Y2M3D", DateComponents{}},
        {"P1.5W", tenDays},
        {"PT1.5H", DateComponents{}},
        {"PT1H 30M", DateComponents{}},
        {"P30M", hm(std::nullopt, 30)},
        {"PT-5M", DateComponents{}},
        {"P", DateComponents{}},
        {"PT", DateComponents{}},
        {"pt30m", std::nullopt},
        {" PT30M", std::nullopt},
        {"PT99999999999999999999H", DateComponents{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String::durationFrom8601String(c.text), c.expected) << c.text.toStdString();
}

TEST(StringHelpers, ShowsDurationsWithDaysAsHours)
{
    // Days become hours, so "P1DT2H" is 24 + 2 = 26 and "P2W" is 14 * 24 = 336. A zero part is
    // left out, which makes "PT0M" empty. 400000000000000000 days times 24 exceed 64 bits and show
    // nothing. "PT59M30S" rounds up to 60 minutes and becomes "1h" instead of "60min".
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"PT90M", "90min"},
        {"PT1H30M", "1h 30min"},
        {"P1DT2H", "26h"},
        {"P2D", "48h"},
        {"PT0M", ""},
        {"P2W", "336h"},
        {"x", std::nullopt},
        {"P1Y2M3D", ""},
        {"P400000000000000000DT1H", ""},
        // Seconds round to the minute and carry into hours.
        {"PT900S", "15min"},
        {"PT1H30M45S", "1h 31min"},
        {"PT45S", "1min"},
        {"PT29S", ""},
        {"PT5400S", "1h 30min"},
        {"PT59M30S", "1h"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::durationStringFrom8601String(text), expected) << text.toStdString();
}

TEST(StringHelpers, SortedUniqueKeepsFirstSpellingAndSortsIgnoringCase)
{
    // "Apple" and "b" come before their other spellings in the input, so they are the ones kept.
    EXPECT_EQ(String::sortedUnique({"b", "Apple", "apple", "B"}), (QStringList{"Apple", "b"}));
    EXPECT_EQ(String::sortedUnique({}), QStringList());
}

TEST(StringHelpers, IsUUIDLooksAtTheFirst36Units)
{
    const QString uuid = "123e4567-E89b-12d3-a456-426614174000";
    EXPECT_TRUE(String::isUUID(uuid));
    // Text after the 36th unit is not looked at, so a result of true does not mean that the whole
    // string is a UUID.
    EXPECT_TRUE(String::isUUID(uuid + "/anything"));
    // Removing the hyphen at 8 shifts the remaining groups and leaves 35 units.
    EXPECT_FALSE(String::isUUID(QString(uuid).remove(8, 1)));
    EXPECT_FALSE(String::isUUID(QString(uuid).replace(0, 1, "g")));
    EXPECT_FALSE(String::isUUID(uuid.left(35)));
}

TEST(StringHelpers, VulgarFractions)
{
    EXPECT_EQ(Character::vulgarFraction(3, 4), QStringLiteral("\u00BE"));
    EXPECT_EQ(Character::vulgarFraction(1, 3), QStringLiteral("\u2153"));
    // The pair is looked up as given and not reduced: 2/4 finds nothing even though it equals one
    // half.
    EXPECT_EQ(Character::vulgarFraction(2, 4), std::nullopt);
    EXPECT_EQ(Character::vulgarFraction(1, 8), std::nullopt);
    EXPECT_EQ(Character::vulgarFractions().size(), 18);
    EXPECT_TRUE(Character::isVulgarFraction(u"\u2152"));
    EXPECT_DOUBLE_EQ(Character::vulgarFractionValues().value(QChar(0x2152)), 0.1);
    // These two compare exactly, so the stored values must be the doubles nearest to the fractions
    // and not shortened decimals.
    EXPECT_EQ(Character::vulgarFractionValues().value(QChar(0x2153)), 1.0 / 3);
    EXPECT_EQ(Character::vulgarFractionValues().value(QChar(0x215A)), 0.8333333333333334);
    EXPECT_FALSE(Character::isVulgarFraction(u"1/2"));
}

TEST(StringHelpers, LeadingIntegerReadsOnlyTheLeadingAsciiNumber)
{
    // Blanks before the number are skipped, but none may stand between the sign and the digits.
    // Digits of other scripts do not count. Zero also means that no number was found, so a caller
    // cannot tell "abc" from "0" by the result. Numbers too large for 64 bits stop at the limit on
    // their side and do not wrap around.
    const std::pair<QString, qint64> cases[] = {
        {" 42abc", 42},
        {"\t-7 people", -7},
        {"+3", 3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {QString::fromUtf8("٣٤"), 0},
        {"99999999999999999999", std::numeric_limits<qint64>::max()},
        {"-99999999999999999999", std::numeric_limits<qint64>::min()},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(String::leadingInteger(text), expected) << text.toStdString();
}
