/*
 * Tests the line reader from single lines up to whole texts. Each line has two readings, a left
 * one for amounts that come first and a right one for amounts after the name, and the early tests
 * check both against tables. Later ones cover fractions, comments, group titles, splitting into
 * paragraphs, the choice of reading for a list, scaling and the line cache. The last feeds in odd
 * and very long lines and checks that every range stays inside its line.
 */
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/UnitConverter.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace pantry;
using Parser::Ingredient;

namespace {

// A position is compared only when its text is set, so the 0 beside a nullptr is a filler.
struct Expected {
    const char16_t* amount; // nullptr: absent
    qsizetype amountAt;
    const char16_t* unit;
    qsizetype unitAt;
};

void expectUnits(const QList<Ingredient::AmountUnit>& units, std::initializer_list<Expected> expected,
                 const QString& label)
{
    // Must stop here on a mismatch, because the loop below indexes the units by the number of
    // expected entries.
    ASSERT_EQ(units.size(), qsizetype(expected.size())) << label.toStdString();
    qsizetype i = 0;
    for (const auto& e : expected) {
        const auto& au = units[i++];
        if (e.amount) {
            // The next lines dereference the optional, so a missing amount has to end the helper.
            ASSERT_TRUE(au.amount) << label.toStdString();
            EXPECT_EQ(*au.amount, QString::fromUtf16(e.amount)) << label.toStdString();
            EXPECT_EQ(au.amountRange->location, e.amountAt) << label.toStdString();
        } else {
            // An absent amount must be an empty optional; an empty string would fail here.
            EXPECT_FALSE(au.amount) << label.toStdString();
        }
        if (e.unit) {
            ASSERT_TRUE(au.unit) << label.toStdString();
            EXPECT_EQ(*au.unit, QString::fromUtf16(e.unit)) << label.toStdString();
            EXPECT_EQ(au.unitRange->location, e.unitAt) << label.toStdString();
        } else {
            EXPECT_FALSE(au.unit) << label.toStdString();
        }
    }
}

// Parses the line as if it stood at position "at" of a longer text; the ranges in the result count
// from the start of that text.
Ingredient::From parse(const QString& line, qsizetype at = 0)
{
    return Ingredient::From::parse(line, NSRange{at, line.size()});
}

} // namespace

TEST(Reader, LeftAndRightReadings)
{
    // The right reading lists its amounts from the end of the line: "Mehl 1-2 kg" gives 2 with
    // "kg" first, then 1 without a unit. "1 ½" is one amount of three characters, which puts its
    // unit at 4. A size in brackets follows the count in the list although the count's unit stands
    // behind it, as in "1 (28-ounce) can".
    const struct {
        const char16_t* line;
        std::initializer_list<Expected> left;
        std::initializer_list<Expected> right;
    } cases[] = {
        {u"200 g flour", {{u"200", 0, u"g", 4}}, {}},
        {u"flour 200 g", {}, {{u"200", 6, u"g", 10}}},
        {u"2-3 apples", {{u"2", 0, nullptr, 0}, {u"3", 2, nullptr, 0}}, {}},
        {u"Mehl 1-2 kg", {}, {{u"2", 7, u"kg", 9}, {u"1", 5, nullptr, 0}}},
        {u"1 cup (250 ml) milk", {{u"1", 0, u"cup", 2}, {u"250", 7, u"ml", 11}}, {}},
        {u"2 3 eggs", {{u"2", 0, nullptr, 0}}, {}},
        {u"1½ cups sugar", {{u"1½", 0, u"cups", 3}}, {}},
        {u"1 ½ cups sugar", {{u"1 ½", 0, u"cups", 4}}, {}},
        {u"2,5 kg Mehl", {{u"2,5", 0, u"kg", 4}}, {}},
        {u"zwei Eier", {{u"zwei", 0, nullptr, 0}}, {}},
        {u"Eier zwei", {}, {{u"zwei", 5, nullptr, 0}}},
        {u"sugar 1 1/2 cups", {}, {{u"1 1/2", 6, u"cups", 12}}},
        {u"sugar 1½ cups", {}, {{u"1½", 6, u"cups", 9}}},
        {u"2 c. à soupe d'huile", {{u"2", 0, u"c. à soupe", 2}}, {}},
        {u"salt", {}, {}},
        {u"12", {{u"12", 0, nullptr, 0}}, {}},
        {u"cups", {{nullptr, 0, u"cups", 0}}, {}},
        // The separator word "to" is written over the phrase, so only " taste" stays a unit.
        {u"salt to taste", {}, {{nullptr, 0, u" taste", 7}}},
        {u"Salz n. b.", {}, {{nullptr, 0, u"n. b.", 5}}},
        {u"Salz n. B.", {}, {{nullptr, 0, u"B", 8}}},
        // Degree words between amount and unit, and before the amount.
        {u"1 heaped tbsp cocoa", {{u"1", 0, u"tbsp", 9}}, {}},
        {u"Zucker 1 gehäufter EL", {}, {{u"1", 7, u"EL", 19}}},
        {u"~5 cloves garlic", {{u"5", 1, u"cloves", 3}}, {}},
        // A lead-in that takes a part of what is counted.
        {u"juice of 1 lemon", {{u"1", 9, nullptr, 0}}, {}},
        {u"le jus d'1 citron", {{u"1", 9, nullptr, 0}}, {}},
        {u"Salt of the earth", {}, {}},
        // A unit after one or two words of the name, only of pieces.
        {u"3 garlic cloves, minced", {{u"3", 0, u"cloves", 9}}, {}},
        {u"2 red bell peppers", {{u"2", 0, nullptr, 0}}, {}},
        {u"2 chicken stock cups", {{u"2", 0, nullptr, 0}}, {{nullptr, 0, u"cups", 16}}},
        {u"1 lemon, 2 slices", {{u"1", 0, nullptr, 0}}, {{u"2", 9, u"slices", 11}}},
        // Sizes: the count takes the unit after them.
        {u"1 (28-ounce) can", {{u"1", 0, u"can", 13}, {u"28", 3, u"ounce", 6}}, {}},
        {u"One 14-oz can milk", {{u"One", 0, u"can", 10}, {u"14", 4, u"oz", 7}}, {}},
        {u"a 1 1/2-lb roast", {{u"1 1/2", 2, u"lb", 8}}, {}},
        {u"2 (14 oz) cans beans", {{u"2", 0, u"cans", 10}, {u"14", 3, u"oz", 6}}, {}},
        {u"1 10 oz bag spinach", {{u"1", 0, u"bag", 8}, {u"10", 2, u"oz", 5}}, {}},
        {u"2 medium-size cans tomatoes", {{u"2", 0, u"cans", 14}}, {}},
        // A remark after a name-first line's amount.
        {u"Butter, 2 tbsp, softened", {}, {{u"2", 8, u"tbsp", 10}}},
        {u"Brown sugar, 1 cup packed", {}, {{u"1", 13, u"cup", 15}}},
        {u"1-2-cup bowl", {{u"1", 0, nullptr, 0}, {u"2", 2, nullptr, 0}, {nullptr, 0, u"cup", 4}}, {}},
        // Letters of a name are no unit.
        {u"4 T-bone steaks", {{u"4", 0, nullptr, 0}}, {}},
        {u"1 bouquet garni", {{u"1", 0, nullptr, 0}}, {}},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        const auto from = parse(line);
        expectUnits(from.left.amountUnits, c.left, u"left: "_qs + line);
        expectUnits(from.right.amountUnits, c.right, u"right: "_qs + line);
        // The direction flag is set even on a reading that found nothing.
        EXPECT_FALSE(from.left.reversed);
        EXPECT_TRUE(from.right.reversed);
    }
}

TEST(Reader, FractionPartsAndDerivedLists)
{
    // The line starts at 10, so the slash at index 3 is reported as 13. Only the numerator at 12
    // and the denominator at 14 are raised and lowered; the whole number 1 stays out of both
    // ranges.
    const auto from = parse(u"1 1/2 cups"_qs, 10);
    const auto& au = from.left.amountUnits.at(0);
    EXPECT_EQ(au.fractionSlashIndex, 13);
    EXPECT_EQ(au.superscriptRange, (NSRange{12, 1}));
    EXPECT_EQ(au.subscriptRange, (NSRange{14, 1}));
    EXPECT_EQ(from.left.fractionSlashIndexes, QList<qsizetype>{13});
    EXPECT_EQ(from.left.amountRanges, QList<NSRange>{(NSRange{10, 5})});
    EXPECT_EQ(from.left.unitRanges, QList<NSRange>{(NSRange{16, 4})});
    // A numerator of several digits is covered whole.
    EXPECT_EQ(parse(u"12/25 g"_qs).left.amountUnits.at(0).superscriptRange, (NSRange{0, 2}));
}

TEST(Reader, TrailingComment)
{
    // With the line placed at 5, the bracket at index 6 becomes 11. The comment range includes
    // both brackets, and those two positions are also the hidden ones.
    const auto egg = parse(u"1 egg (beaten)"_qs, 5).left;
    EXPECT_EQ(egg.commentRange, (NSRange{11, 8}));
    EXPECT_EQ(egg.hiddenIndexes, (QList<qsizetype>{11, 18}));
    EXPECT_EQ(egg.controlCharacterRanges, (QList<NSRange>{{11, 1}, {18, 1}}));
    // The comment is recorded only on the left reading.
    EXPECT_FALSE(parse(u"1 egg (beaten)"_qs).right.commentRange);
    // Nested brackets count as one comment, from the outer opening at 5 to the end of the line.
    EXPECT_EQ(parse(u"salt (to taste (optional))"_qs).left.commentRange, (NSRange{5, 21}));
    // A bracket followed by more text is no comment, nor is a closing one without its opening.
    EXPECT_FALSE(parse(u"1 cup (250 ml) milk"_qs).left.commentRange);
    EXPECT_FALSE(parse(u"salt)"_qs).left.commentRange);
}

TEST(Reader, GroupTitles)
{
    // A title has no direction, so both readings are equal. The mark and the space after it are
    // hidden, which leaves the title at 2 with length 5.
    const auto dough = Ingredient::From::groupTitle(u"# Dough"_qs, NSRange{0, 7});
    EXPECT_EQ(dough.left, dough.right);
    EXPECT_TRUE(dough.left.isGroupTitle);
    EXPECT_FALSE(dough.left.reversed);
    EXPECT_EQ(dough.left.hiddenIndexes, (QList<qsizetype>{0, 1}));
    EXPECT_EQ(dough.left.controlCharacterRanges, QList<NSRange>{(NSRange{0, 2})});
    EXPECT_EQ(dough.left.groupTitleRanges, QList<NSRange>{(NSRange{2, 5})});
    // A mark without a title still yields one entry, holding NSNotFound, so the list is not empty.
    const auto marks = Ingredient::From::groupTitle(u"#"_qs, NSRange{3, 1});
    EXPECT_EQ(marks.left.groupTitleRanges, QList<NSRange>{(NSRange{NSNotFound, 0})});

    const auto list = String::ingredientsList(u"flour\n  # Filling\n1 egg"_qs);
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[1].isGroupTitle);
    // Spaces before the mark are hidden too: the line starts at 6, and its title only at 10.
    EXPECT_EQ(list[1].hiddenIndexes, (QList<qsizetype>{6, 7, 8, 9}));
}

TEST(Reader, ParagraphsAndTheBetterReading)
{
    // "\r\n" is one break of two characters, so the second line starts at 11 + 2 = 13. The blank
    // line in the middle counts as a line of its own, and U+2029 separates paragraphs as well.
    const QString text = u"200 g flour\r\nflour 200 g\n\n1 egg\u2029salt"_qs;
    const auto left = String::ingredientsList(text, false);
    const auto right = String::ingredientsList(text, true);
    ASSERT_EQ(left.size(), 5);
    EXPECT_EQ(left[1].range, (NSRange{13, 11}));
    EXPECT_EQ(left[2].string, QString());
    EXPECT_EQ(left[4].range, (NSRange{32, 4}));
    EXPECT_TRUE(right[1].reversed);
    // Each reading kind finds two amounts and units; a tie keeps the left readings.
    const auto tie = String::ingredientsList(u"200 g flour\nflour 200 g"_qs);
    EXPECT_FALSE(tie[0].reversed);
    // Both amounts stand after the name, so the right readings find more and win.
    const auto rightWins = String::ingredientsList(u"Mehl 200 g\nEier 2"_qs);
    EXPECT_TRUE(rightWins[0].reversed);
    EXPECT_TRUE(String::ingredientsList(QString()).isEmpty());
    // A break at the very end does not open another line.
    EXPECT_EQ(String::ingredientsList(u"a\n"_qs).size(), 1);
}

TEST(Reader, NameFirstLinesAmongAmountFirstLinesKeepTheirAmounts)
{
    // Factor 2 with no converter scales the amounts and leaves the units alone. The last line has
    // no amount and passes through unchanged.
    const QString text = u"200 g flour\nSalt, 1 tsp\nButter, 2 tbsp, softened\n2 eggs\nflour, sifted"_qs;
    EXPECT_EQ(String::convertedIngredients(text, 2, nullptr, u"en"_qs),
              u"400 g flour\nSalt, 2 tsp\nButter, 4 tbsp, softened\n4 eggs\nflour, sifted"_qs);
    const auto list = String::ingredientsList(text);
    // The list as a whole reads from the left, yet a single line without an amount at its start
    // may still take its right reading.
    EXPECT_FALSE(list[0].reversed);
    EXPECT_TRUE(list[1].reversed);
    // Asked for one kind of reading, every line gets that kind.
    EXPECT_TRUE(String::ingredientsList(text, false)[1].amountUnits.isEmpty());
}

// A line that begins with its own amount keeps it, read alone or in a list read the other way:
// the amounts after its name are sizes and cuts of what it counts.
TEST(Reader, ALineThatBeginsWithItsAmountKeepsIt)
{
    const struct {
        QString line;
        QString scaled;
    } cases[] = {
        {u"1 loaf ciabatta, cut into 6 slices"_qs, u"2 loaf ciabatta, cut into 6 slices"_qs},
        {u"6 lambs' kidneys, about 375g/13oz, skinned"_qs, u"12 lambs' kidneys, about 375g/13oz, skinned"_qs},
        {u"1 pot double cream (about 250ml/7fl oz)"_qs, u"2 pot double cream (about 250ml/7fl oz)"_qs},
        {u"  3 carrots, about 300 g, peeled"_qs, u"  6 carrots, about 300 g, peeled"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Index of the first digit, 2 for the indented line and 0 for the others. Every leading
        // amount here has one digit, hence the length 1 below.
        const qsizetype amountAt = c.line.indexOf(QRegularExpression(u"\\d"_qs));
        const auto alone = String::ingredientsList(c.line);
        ASSERT_EQ(alone.size(), 1);
        EXPECT_EQ(alone[0].amountRanges.value(0), (NSRange{amountAt, 1}));
        EXPECT_EQ(String::convertedIngredients(c.line, 2, nullptr, u"en"_qs), c.scaled);
        // Two name-first lines tip the whole list to the right reading. They take 24 characters,
        // so the digit of the indented line is expected at 24 + 2 = 26.
        const QString nameFirst = u"Mehl 200 g\nZucker 100 g\n"_qs;
        const auto list = String::ingredientsList(nameFirst + c.line);
        EXPECT_TRUE(list[0].reversed) << "the list still reads from the right";
        EXPECT_EQ(list[2].amountRanges.value(0), (NSRange{nameFirst.size() + amountAt, 1}));
    }
    // A line whose name stands first still reads from the right.
    EXPECT_EQ(String::convertedIngredients(u"Butter, 2 tbsp, softened"_qs, 2, nullptr, u"en"_qs),
              u"Butter, 4 tbsp, softened"_qs);
}

TEST(Reader, CachedLinesMoveToTheirNewPlace)
{
    // The first and third lines are identical and start at 0 and 30 (23 characters and a break,
    // then 5 and a break). A cached reading of the first must therefore be shifted by 30 to serve
    // as the third.
    const QString text = u"1 1/2 cups sugar (fine)\nflour\n1 1/2 cups sugar (fine)"_qs;
    const auto list = String::ingredientsList(text, false);
    Ingredient moved = list[0];
    // relocate() measures from the range already stored, so this assignment has to come before it.
    moved.range = list[2].range;
    moved.relocate(list[0].range.location);
    EXPECT_EQ(moved, list[2]);
    EXPECT_EQ(list[2].amountRanges.at(0).location - list[0].amountRanges.at(0).location, 30);
    // The same reading without the cache gives the same values.
    String::setIngredientCacheEnabled(false);
    // Equality covers positions, so a cached line left at its old place would show up here. A
    // failed EXPECT does not leave the test, so the cache, a setting of the whole process, is
    // still switched on again.
    EXPECT_EQ(String::ingredientsList(text, false), list);
    String::setIngredientCacheEnabled(true);
}

TEST(Reader, AnyLineGivesAReading)
{
    // Very long runs of one character, lone surrogates, digits of other scripts, and amounts,
    // hyphens or brackets with nothing to belong to.
    const QString lines[] = {
        QString(),
        QString(100000, u'9'),
        QString(5000, QChar(0x00BD)),
        QString(20000, u'/'),
        u"1/2/3/4/5.6.7,8 cups"_qs,
        QString(QChar(0xDC00)) + u"1 cup"_qs + QChar(0xD800),
        u"2 카 cups 米 g ١٢ мл"_qs,
        QString(30000, u'('),
        QString(30000, u')'),
        QString(20000, u'~'),
        u"2 garlic "_qs,
        u"juice of"_qs,
        u"of 1"_qs,
        u"1-oz"_qs,
        u"x 1-"_qs,
        u"1 (-oz) 2-"_qs,
        u"1 heaped"_qs,
        u"2 1-2-3-4-g-g"_qs,
        u"1 2 oz"_qs,
        u"1 2 oz g g g"_qs,
        u"3- to"_qs,
        u"- to 4-lb"_qs,
        u",,1 tsp,,"_qs,
        u"x, 1, 2, 3 g,"_qs,
        u"medium-size-extra-"_qs,
    };
    for (const auto& line : lines) {
        const auto from = parse(line);
        for (const auto* reading : {&from.left, &from.right}) {
            for (const auto& au : reading->amountUnits) {
                if (au.amountRange) {
                    // The lines are parsed at 0, so the end of a range can be compared directly
                    // with the length of the line.
                    EXPECT_LE(au.amountRange->end(), line.size());
                }
                if (au.unitRange) {
                    EXPECT_LE(au.unitRange->end(), line.size());
                }
            }
            // The results of these two calls are dropped; what counts is that they return for
            // every line.
            reading->amountAndUnitRange();
            reading->convertedString(2, &Ingredient::Unit::Converter::usMetric(), u"en"_qs);
        }
    }
}
