/*
 * Multiplies the leading number of a serving text and scores lines by their share of number and
 * unit words. The scaling test changes the process-wide default locale, so it sets the system
 * locale again at its end.
 */
#include "framework/text/AmountStrings.h"

#include "framework/ingredients/Unit.h"
#include "tests/support/Printers.h"

#include <QLocale>
#include <cmath>
#include <gtest/gtest.h>

using namespace pantry;

TEST(AmountStrings, ScalesTheFirstAmountOnly)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        QString text;
        double factor;
        QString expected;
    };
    // 4 times 0.375 is 1.5, written as the fraction 1 1/2. The noun is not adapted, so a third of
    // 3 servings reads "1 servings".
    const std::vector<Case> cases = {
        {"4 servings", 1.5, "6 servings"},
        {"4 servings", 0.5, "2 servings"},
        {"4 servings", 0.375, "1 1/2 servings"},
        {"3 servings", 1.0 / 3, "1 servings"},
        {"4 to 6 servings", 2, "8 to 6 servings"},
        {"Serves a crowd", 2, "Serves a crowd"},
        {"", 2, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String::scalingAllNumbers(c.text, c.factor), c.expected) << c.text.toStdString() << " " << c.factor;
    QLocale::setDefault(QLocale::system());
}

TEST(AmountStrings, ScoresUnitAndNumberWords)
{
    ASSERT_TRUE(Parser::Ingredient::Unit::set().contains("cups"));
    ASSERT_FALSE(Parser::Ingredient::Unit::set().contains("Cups"));
    // The number and the unit count, the noun does not: 2 of 3 words.
    EXPECT_DOUBLE_EQ(String::ingredientScore("2 cups flour"), 2.0 / 3);
    EXPECT_DOUBLE_EQ(String::ingredientScore("Mix well"), 0);
    EXPECT_DOUBLE_EQ(String::ingredientScore("Cups of flour"), 0);
    EXPECT_DOUBLE_EQ(String::ingredientScore("\u0663 eggs"), 0.5);
    // Without words there is no share to compute. NaN equals nothing, itself included, so only
    // isnan can test for it.
    EXPECT_TRUE(std::isnan(String::ingredientScore("")));
    EXPECT_TRUE(std::isnan(String::ingredientScore("...")));
}
