/*
 * Checks a scanner that walks a text by whole user-visible characters, not by single UTF-16 units.
 * Its one piece of moving state is scanLocation, which successful scans advance and callers may
 * read or set. A scan that fails returns nothing, which differs from a scan that succeeds with an
 * empty result. Comparisons ignore case and the way accents are composed, and a match must end on
 * a character boundary.
 */
#include "framework/text/PlainKitScanner.h"

#include "tests/support/Printers.h"

#include <gtest/gtest.h>

using namespace pantry;

namespace {
// Copies the view into a string of its own, which can be compared and kept after the scanner
// moves. An absent result stays absent and does not turn into an empty string.
std::optional<QString> str(std::optional<QStringView> view)
{
    return view ? std::optional<QString>(view->toString()) : std::nullopt;
}
} // namespace

TEST(PlainKitScanner, EmptyTextIsAtTheEnd)
{
    PlainKitScanner scanner("");
    EXPECT_TRUE(scanner.isAtEnd());
    EXPECT_FALSE(scanner.currentCharacter());
    EXPECT_FALSE(scanner.scanString(u"a"));
    // An empty string counts as no match, so a loop over scanString() cannot succeed without
    // moving.
    EXPECT_FALSE(scanner.scanString(u""));
    EXPECT_FALSE(scanner.scanUpToString(u"a"));
    EXPECT_FALSE(scanner.scanUpToCharacters(CharacterSet(u"a")));
}

TEST(PlainKitScanner, ScansUpToAndOverStrings)
{
    PlainKitScanner scanner("abc;def");
    EXPECT_EQ(str(scanner.scanUpToString(u";")), "abc");
    EXPECT_EQ(scanner.scanLocation, 3);
    EXPECT_EQ(str(scanner.scanString(u";")), ";");
    EXPECT_EQ(str(scanner.scanUpToString(u";")), "def");
    EXPECT_TRUE(scanner.isAtEnd());
    // At the end there is nothing left to scan and the result is absent. Standing on the searched
    // string is different: the scan below succeeds with an empty view and does not move.
    EXPECT_FALSE(scanner.scanUpToString(u";"));

    PlainKitScanner atOccurrence(";x");
    const auto empty = atOccurrence.scanUpToString(u";");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(atOccurrence.scanLocation, 0);

    PlainKitScanner emptyArgument("rest of it");
    // An empty argument is never found, so the scan takes the rest of the text.
    EXPECT_EQ(str(emptyArgument.scanUpToString(u"")), "rest of it");
    EXPECT_TRUE(emptyArgument.isAtEnd());
}

TEST(PlainKitScanner, ComparisonsIgnoreCaseAndCanonicalForm)
{
    PlainKitScanner body("BODY>");
    EXPECT_EQ(str(body.scanString(u"body")), "BODY");
    EXPECT_EQ(str(body.currentCharacter()), ">");

    PlainKitScanner shorter("ab");
    EXPECT_FALSE(shorter.scanString(u"abc"));
    EXPECT_EQ(shorter.scanLocation, 0);

    // A precomposed letter matches the same letter written with a combining mark.
    PlainKitScanner decomposed(QString::fromUtf8("CAFE\xCC\x81 noir"));
    // The result is the text as it stands in the source, with its own case and composition, not
    // the argument. Its length can therefore differ from the argument's: five units here for four.
    EXPECT_EQ(str(decomposed.scanString(QString::fromUtf8("caf\xC3\xA9"))), QString::fromUtf8("CAFE\xCC\x81"));
    PlainKitScanner search(QString::fromUtf8("un caf\xC3\xA9!"));
    EXPECT_EQ(str(search.scanUpToString(QString::fromUtf8("CAFE\xCC\x81"))), "un ");

    // "e" alone does not match the first half of an accented letter.
    PlainKitScanner partial(QString::fromUtf8("e\xCC\x81t\xC3\xA9 e"));
    EXPECT_FALSE(partial.scanString(u"e"));
    // The accented letters at the start and before the space are skipped whole, so the first match
    // is the last letter, after five units.
    EXPECT_EQ(partial.scanUpToString(u"e")->size(), 5);
}

TEST(PlainKitScanner, ScansUpToCharactersOfASet)
{
    const CharacterSet stop = CharacterSet::whitespacesAndNewlines().united(CharacterSet(u">"));
    PlainKitScanner scanner("img src");
    EXPECT_EQ(str(scanner.scanUpToCharacters(stop)), "img");
    EXPECT_EQ(str(scanner.currentCharacter()), " ");
    const auto again = scanner.scanUpToCharacters(stop);
    // The scanner already stands on a stop character, so a repeated call returns an empty view and
    // stays put. A caller has to step over the stop itself or it would loop.
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->isEmpty());

    PlainKitScanner none("abc");
    EXPECT_EQ(str(none.scanUpToCharacters(CharacterSet(u"xyz"))), "abc");
    EXPECT_TRUE(none.isAtEnd());

    // A character belongs to a set only when all its scalars do.
    PlainKitScanner accented(QString::fromUtf8("a>\xCC\x81"
                                               "b>c"));
    // The first ">" carries a combining mark that is not in the set, so the scan passes it and
    // stops at the second one.
    EXPECT_EQ(str(accented.scanUpToCharacters(stop)), QString::fromUtf8("a>\xCC\x81"
                                                                        "b"));
    PlainKitScanner crlf("a\r\nb");
    EXPECT_EQ(str(crlf.scanUpToCharacters(stop)), "a");
    // A carriage return with its line feed is one character. Both belong to the set, so the scan
    // stops before the pair and never between the two.
    EXPECT_EQ(str(crlf.currentCharacter()), "\r\n");
}

TEST(PlainKitScanner, RestoringALocationRepeatsTheResult)
{
    PlainKitScanner scanner("one two three");
    scanner.scanUpToString(u" ");
    const qsizetype remembered = scanner.scanLocation;
    const auto first = str(scanner.scanUpToString(u"three"));
    // The location is all that has to be put back: the same scan from there gives the same text.
    scanner.scanLocation = remembered;
    EXPECT_EQ(str(scanner.scanUpToString(u"three")), first);
    EXPECT_EQ(first, " two ");
}

TEST(PlainKitScanner, WalksCharactersAcrossSurrogatesAndBrokenText)
{
    PlainKitScanner scanner(QString::fromUtf8("\xF0\x9F\x98\x80x") + QChar(0xD800) + "y");
    // The emoji takes units 0 and 1, so its end is 2 and the character ending at 2 starts at 0.
    // The lone surrogate at 3 is walked as a character of its own, which gives four units before
    // the "y".
    EXPECT_EQ(scanner.characterEnd(0), 2);
    EXPECT_EQ(scanner.characterStart(2), 0);
    EXPECT_EQ(str(scanner.scanUpToString(u"y")), scanner.string().left(4));
}

// A mark joins the character before it in every script, also where the platform walks a
// script's syllables by rules of its own and would leave a bracket before a mark alone; after
// a line break it starts a character of its own.
TEST(PlainKitScanner, AMarkJoinsTheCharacterBeforeItInEveryScript)
{
    const CharacterSet brackets(u"[]");
    for (const QString& word : {QStringLiteral("abc"), QStringLiteral("ผัดไทย"), QStringLiteral("मखनी"),
                                QStringLiteral("ཐུག་པ"), QStringLiteral("လက်ဖက်"), QStringLiteral("អាម៉ុក")}) {
        SCOPED_TRACE(word.toStdString());
        // Each bracket gets an invisible mark, so neither is a character by itself. The first one
        // sits after the word and a space, at word.size() + 1, and ends two units later; the
        // second begins two units before the end.
        const QString text = word + QStringLiteral(" [\u034F") + word + QStringLiteral("]\u200D");
        PlainKitScanner scanner(text);
        const qsizetype bracket = word.size() + 1;
        EXPECT_EQ(scanner.characterEnd(bracket), bracket + 2);
        EXPECT_EQ(scanner.characterStart(bracket + 2), bracket);
        EXPECT_EQ(scanner.characterEnd(text.size() - 2), text.size());
        scanner.scanLocation = bracket;
        EXPECT_FALSE(scanner.scanString(QStringLiteral("[")).has_value());
        // No bracket stands alone: the scan runs to the end.
        scanner.scanLocation = 0;
        EXPECT_EQ(str(scanner.scanUpToCharacters(brackets)), text);
    }
    PlainKitScanner afterBreak(QStringLiteral("a\n\u0301b"));
    // The break at 1 ends at 2 although a mark follows, so the mark begins a character there.
    EXPECT_EQ(afterBreak.characterEnd(1), 2);
    EXPECT_EQ(afterBreak.characterStart(2), 1);
}
