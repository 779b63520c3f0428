/*
 * Checks how amounts in ingredient lines are read, scaled, converted and written back. The first
 * tests take the steps one at a time: text to number, number to fraction, and fraction to text.
 * The later ones send whole lines through convert(), which parses a line and renders it again with
 * a scale and an optional unit converter. Number formatting depends on the default QLocale, which
 * the fixture sets before each test and resets afterwards.
 */
#include "framework/ingredients/Amount.h"
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/UnitConverter.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <cmath>

using namespace pantry;
using Parser::Ingredient;
using Converter = Ingredient::Unit::Converter;

namespace {

class Amounts : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// Without a converter the line is just scaled. Parsing yields two readings: left for lines such as
// "200g flour", and right, chosen by reversed, for lines with the amount after the name, such as
// "Mehl 1-2 kg".
QString convert(const QString& line, double scale, const Converter* converter = nullptr, bool reversed = false,
                const QString& language = u"en"_qs)
{
    const auto from = Ingredient::From::parse(line, NSRange{0, line.size()});
    return (reversed ? from.right : from.left).convertedString(scale, converter, language);
}

} // namespace

// Reading stops at the first part that does not fit: "12abc" gives 12 and "1 2 3/4" gives 1. Text
// without a number gives 0, a comma works as a decimal sign, and number words match in several
// languages regardless of case. Division by zero and overflow come back as infinity or NaN, so
// callers have to expect values that are not finite.
TEST_F(Amounts, ValueOfAnAmount)
{
    const struct {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"2", 2},    {u"1 1/2", 1.5},  {u"3/4", 0.75}, {u"1½", 1.5},   {u"1 ½", 1.5},  {u"½", 0.5},     {u"0,5", 0.5},
        {u"zwei", 2}, {u"zwanzig", 20}, {u"ein", 1},    {u"Zwei", 2},   {u"abc", 0},    {u"1 2 3/4", 1}, {u"", 0},
        {u".5", 0.5}, {u"2.5e1", 25},   {u"-3", -3},    {u"12abc", 12}, {u"1e-400", 0}, {u"Two", 2},     {u"UNE", 1},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(String::amountAsDouble(QString::fromUtf16(c.text)), c.value)
            << QString::fromUtf16(c.text).toStdString();
    EXPECT_TRUE(std::isinf(String::amountAsDouble(u"1/0")));
    EXPECT_TRUE(std::isinf(String::amountAsDouble(u"1e400")));
    EXPECT_TRUE(std::isnan(String::amountAsDouble(u"0/0")));
}

// Parts are whole, numerator and denominator. With 0.009 as the second argument, 0.66 becomes 2/3,
// which is about 0.0067 away, and 0.004 collapses to 0. For -0.5 the sign sits on the numerator,
// because a whole part of 0 cannot carry it. Infinity, NaN and 1e19, which is beyond the signed
// 64-bit range, give no value.
TEST_F(Amounts, Approximation)
{
    using Parts = String::Rational::Parts;
    const struct {
        double value;
        std::optional<Parts> parts;
    } cases[] = {
        {1.25, Parts{1, 1, 4}},  {0.5, Parts{0, 1, 2}},  {0.004, Parts{0, 0, 1}}, {2.999, Parts{3, 0, 1}},
        {-0.5, Parts{0, -1, 2}}, {0.33, Parts{0, 1, 3}}, {0.66, Parts{0, 2, 3}},  {0.88, Parts{0, 7, 8}},
        {0.13, Parts{0, 1, 8}},  {2.66, Parts{2, 2, 3}}, {0.1, Parts{0, 1, 10}},  {INFINITY, std::nullopt},
        {NAN, std::nullopt},     {1e19, std::nullopt},   {-1e19, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(String::Rational::approximate(c.value, 0.009), c.parts) << c.value;
    EXPECT_FALSE(String::toRational(u"1/0", 1));
    EXPECT_FALSE(String::scaled(u"99999999999999999999", 1));
    // 1 1/2 times 2 is exactly 3, so the text has no fraction part; below, 1/3 times 2 gives 2/3.
    EXPECT_EQ(String::scaled(u"1 1/2", 2)->string, u"3"_qs);
    EXPECT_EQ(String::toRational(u"1/3", 2)->numerator, 2);
}

TEST_F(Amounts, Formatting)
{
    // A fraction is written when its denominator fits maxDen: 1/3 does with 4, but 1/5 turns into
    // 0.2. anyFraction lets 1/10 through all the same, though not 1/11. In the rows with maxDen 0
    // and no fixed step, the value is rounded to three significant digits: 453.59 to 454, 45.36 to
    // 45.4 and 4.536 to 4.54.
    const struct {
        qint64 whole, num, den;
        double value;
        int maxDen;
        bool anyFraction;
        double precision;
        bool fixedStep;
        const char16_t* text;
    } cases[] = {
        {1, 1, 2, 1.5, 4, false, 0.01, true, u"1 1/2"},    {0, 1, 3, 0.33, 4, false, 0.01, true, u"1/3"},
        {3, 0, 1, 3, 4, false, 0.01, true, u"3"},          {0, 1, 5, 0.2, 4, false, 0.01, true, u"0.2"},
        {0, 0, 1, 0.004, 4, false, 0.01, true, u"0.004"},  {0, 1, 10, 0.1, 4, true, 0.01, true, u"1/10"},
        {0, 1, 11, 0.09, 4, true, 0.01, true, u"0.09"},    {453, 3, 5, 453.59, 0, false, 1, false, u"454"},
        {45, 1, 3, 45.36, 0, false, 1, false, u"45.4"},    {4, 1, 2, 4.536, 0, false, 1, false, u"4.54"},
        {1234, 0, 1, 1234, 4, false, 0.01, true, u"1234"}, {0, 0, 1, 0, 4, false, 0.01, true, u"0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            String::amountString(c.whole, c.num, c.den, c.value, c.maxDen, c.anyFraction, c.precision, c.fixedStep),
            QString::fromUtf16(c.text))
            << QString::fromUtf16(c.text).toStdString();
    // The decimal sign follows the default locale, and TearDown resets it after this change.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(String::amountString(0, 1, 5, 0.2, 4, false, 0.01, true), u"0,2"_qs);
}

// Scaling changes the count and leaves package sizes alone, so a hyphenated "5-lb" stays as it is.
// Unit words follow the new amount, as in "2 cups" times 0.5 giving "1 cup", while "lemon" in
// "juice of 1 lemon" keeps its form. 500 g divided by 3 is 166.67 and is shown as 167 g. Lines
// whose amount is infinite, NaN or too large come back unchanged.
TEST_F(Amounts, ScalingLines)
{
    const struct {
        const char16_t* line;
        double scale;
        bool reversed;
        const char16_t* expected;
    } cases[] = {
        {u"1-2 cups flour", 2, false, u"2-4 cups flour"},
        {u"200g flour", 2, false, u"400 g flour"},
        {u"1 cup milk", 2, false, u"2 cups milk"},
        {u"2 cups milk", 0.5, false, u"1 cup milk"},
        {u"1 Blatt Gelatine", 3, false, u"3 Blätter Gelatine"},
        {u"Mehl 1-2 kg", 2, true, u"Mehl 2-4 kg"},
        // The size of each can stays; the cans become more.
        {u"2 (14 oz) cans tomatoes", 2, false, u"4 (14 oz) cans tomatoes"},
        {u"1 (28-ounce) can tomatoes", 2, false, u"2 (28-ounce) cans tomatoes"},
        {u"a 5-lb chicken", 2, false, u"a 5-lb chicken"},
        {u"3½- to 4-pound chicken", 2, false, u"3½- to 4-pound chicken"},
        {u"1 10 oz bag spinach", 2, false, u"2 10 oz bags spinach"},
        {u"1 sheet puff pastry", 2, false, u"2 sheets puff pastry"},
        // A bracketed amount after a unit is the same quantity in other units.
        {u"1 cup (250 ml) milk", 2, false, u"2 cups (500 ml) milk"},
        {u"3 garlic cloves, minced", 1.0 / 3, false, u"1 garlic clove, minced"},
        {u"1 heaped tbsp cocoa", 2, false, u"2 heaped tbsp cocoa"},
        {u"Zwei Eier", 2, false, u"4 Eier"},
        {u"juice of 1 lemon", 2, false, u"juice of 2 lemon"},
        {u"Zucker 1 gehäufter EL", 3, true, u"Zucker 3 gehäufter el"},
        {u"1 1/2 cups sugar", 1.5, false, u"2 1/4 cups sugar"},
        {u"3 eggs", 0.5, false, u"1 1/2 eggs"},
        {u"1 egg", 1.0 / 3, false, u"1/3 egg"},
        {u"500 g flour", 1.0 / 3, false, u"167 g flour"},
        {u"0 g salt", 2, false, u"0 g salt"},
        {u"salt", 2, false, u"salt"},
        {u"1/0 cup sugar", 2, false, u"1/0 cup sugar"},
        {u"0/0 cup sugar", 2, false, u"0/0 cup sugar"},
        {u"99999999999999999999 cups", 1, false, u"99999999999999999999 cups"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(QString::fromUtf16(c.line), c.scale, nullptr, c.reversed), QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.line).toStdString();
}

// The scale is 1 throughout, so each change comes from the converter. One cup is about 236.6 ml:
// "3-5 cups" gives 709.8 and 1182.9 ml, and the second is large enough to be written as 1.18 l.
// Units without a counterpart, such as cm and pinch, are left alone. The language selects unit
// names but not the number format: German "Pfund" still follows 1.1 with a point, because the
// default locale is US English.
TEST_F(Amounts, ConvertingLines)
{
    const auto* metric = &Converter::usMetric();
    const auto* us = &Converter::metricUS();
    const struct {
        const char16_t* line;
        const Converter* converter;
        const char16_t* language;
        const char16_t* expected;
    } cases[] = {
        // Both amounts end in milliliters: the unit is written once.
        {u"1-2 cups milk", metric, u"en", u"237-473 ml milk"},
        // Different target units: each amount gets its own.
        {u"3-5 cups milk", metric, u"en", u"710 ml-1.18 l milk"},
        {u"8 oz cheese", metric, u"en", u"227 g cheese"},
        {u"500 g Mehl", us, u"de", u"1.1 Pfund Mehl"},
        // 1.0567 cups would need sixteenths, more than cups show: a decimal it is.
        {u"250 ml milk", us, u"en", u"1.06 cups milk"},
        {u"15 ml oil", us, u"en", u"1.01 tbsp oil"},
        // "TL" has no forms of its own; the lower-cased Dutch "tl" answers.
        {u"5 ml Öl", us, u"de", u"1.01 tl Öl"},
        {u"1 Tasse Milch", metric, u"de", u"237 ml Milch"},
        {u"3 cm ginger", us, u"en", u"3 cm ginger"},
        {u"1 pinch salt", metric, u"en", u"1 pinch salt"},
        {u"200g flour", us, u"en", u"7.05 oz flour"},
        {u"1/0 cup sugar", metric, u"en", u"1/0 cup sugar"},
        // Sizes are rewritten in the other units; a bracket loses the hyphen.
        {u"1 (28-ounce) can tomatoes", metric, u"en", u"1 (794 g) can tomatoes"},
        {u"2 (14 oz) cans beans", metric, u"en", u"2 (397 g) cans beans"},
        {u"One 14-oz can coconut milk", metric, u"en", u"1 397-g can coconut milk"},
        {u"a 5-lb chicken", metric, u"en", u"a 2.27-kg chicken"},
        {u"3½- to 4-pound chicken", metric, u"en", u"1.59- to 1.81-kg chicken"},
        {u"1 10 oz bag spinach", metric, u"en", u"1 283 g bag spinach"},
        {u"1 (400 g) can tomatoes", us, u"en", u"1 (14.11 oz) can tomatoes"},
        {u"1 (2-pinch) bag", metric, u"en", u"1 (2-pinch) bag"},
        {u"1 heaping cup flour", metric, u"en", u"237 heaping ml flour"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert(QString::fromUtf16(c.line), 1, c.converter, false, QString::fromUtf16(c.language)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.line).toStdString();
}
