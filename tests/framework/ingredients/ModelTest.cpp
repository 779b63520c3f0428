/*
 * Tests the values that a parsed line carries: the span covering its amounts and units, moving a
 * reading to another place in the text, and equality and hashing. Lines are parsed at a chosen
 * location, so the positions can be compared with those of a reading parsed elsewhere.
 */
#include "framework/ingredients/IngredientReader.h"

#include <gtest/gtest.h>

using namespace pantry;
using Parser::Ingredient;

TEST(IngredientModel, AmountAndUnitRangeTakesClosingPunctuation)
{
    // The span runs on over closing punctuation, even past a space: "2 cups ) flour" gives 8,
    // while "2 cups x" stops at 6. Without an amount or unit there is no span.
    const struct {
        const char16_t* line;
        std::optional<NSRange> expected;
    } cases[] = {
        {u"salt", std::nullopt},
        {u"1 cup (250 ml) milk", NSRange{0, 14}},
        {u"2 cups. flour", NSRange{0, 7}},
        {u"2 cups ) flour", NSRange{0, 8}},
        {u"2 cups x", NSRange{0, 6}},
        {u"2 cups", NSRange{0, 6}},
        // The span ends before the name, also when a unit follows the name.
        {u"3 garlic cloves, minced", NSRange{0, 1}},
        {u"1 Dose Tomaten (400 g)", NSRange{0, 6}},
        {u"1 heaped tbsp sugar", NSRange{0, 13}},
        {u"1 (400 g) can tomatoes", NSRange{0, 13}},
        {u"2 to 3 cups", NSRange{0, 11}},
        // Degree words after the unit qualify the measure, size words the ingredient.
        {u"1 cup packed brown sugar", NSRange{0, 12}},
        {u"1 cup firmly packed sugar", NSRange{0, 19}},
        {u"2 large eggs", NSRange{0, 1}},
    };
    for (const auto& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        const auto from = Ingredient::From::parse(line, NSRange{0, line.size()});
        EXPECT_EQ(from.left.amountAndUnitRange(), c.expected) << line.toStdString();
    }
    const auto placed = Ingredient::From::parse(u"2 cups)"_qs, NSRange{40, 7});
    EXPECT_EQ(placed.left.amountAndUnitRange(), (NSRange{40, 7}));
}

TEST(IngredientModel, RelocateMovesEveryPosition)
{
    const QString line = u"1 1/2 cups sugar (fine)"_qs;
    const auto at0 = Ingredient::From::parse(line, NSRange{0, line.size()}).left;
    const auto at9 = Ingredient::From::parse(line, NSRange{9, line.size()}).left;

    Ingredient moved = at0;
    // The new location has to be set first; relocate() then takes the old one and shifts every
    // position by the difference, here 9 - 0.
    moved.range.location = 9;
    moved.relocate(0);
    EXPECT_EQ(moved, at9);

    Ingredient same = at9;
    same.relocate(9);
    EXPECT_EQ(same, at9);
    // An unknown old location leaves the reading as it is.
    same.relocate(NSNotFound);
    EXPECT_EQ(same, at9);

    // Moving must not invent a comment range where there was none, and must keep the derived
    // amountRanges in step with amountUnits.
    const auto plain = Ingredient::From::parse(u"2 eggs"_qs, NSRange{0, 6}).left;
    Ingredient noComment = plain;
    noComment.range.location = 4;
    noComment.relocate(0);
    EXPECT_FALSE(noComment.commentRange);
    EXPECT_EQ(noComment.amountUnits.at(0).amountRange, noComment.amountRanges.at(0));
}

TEST(IngredientModel, EqualityAndHashCoverPositions)
{
    const auto a = Ingredient::From::parse(u"2 eggs"_qs, NSRange{0, 6});
    const auto b = Ingredient::From::parse(u"2 eggs"_qs, NSRange{7, 6});
    EXPECT_NE(a, b);
    EXPECT_EQ(a, Ingredient::From::parse(u"2 eggs"_qs, NSRange{0, 6}));
    EXPECT_EQ(qHash(a), qHash(Ingredient::From::parse(u"2 eggs"_qs, NSRange{0, 6})));
    // Hashes may collide in general; this pair shows that the position goes into the hash.
    EXPECT_NE(qHash(a.left), qHash(b.left));
}
