/*
 * Drives the two shared converters, US to metric and back, through tables of cases, then checks
 * how converters compare and which words they accept. Each row goes through check(), which
 * converts one amount and compares the new number and the new unit name. The language code matters
 * on the way to US units, where the same 5 ml comes out as "tsp", "TL" or "c-à-c".
 */
#include "framework/ingredients/UnitConverter.h"

#include <gtest/gtest.h>

using namespace pantry;
using Converter = Parser::Ingredient::Unit::Converter;

namespace {

struct Case {
    double amount;
    const char16_t* unit;
    const char16_t* language;
    double expected;
    const char16_t* expectedUnit;
};

void check(const Converter& converter, const Case& c)
{
    const auto result = converter.convert(c.amount, QString::fromUtf16(c.unit), QString::fromUtf16(c.language));
    const auto label = QString::number(c.amount) + u' ' + QString::fromUtf16(c.unit);
    // The tolerance is relative above 1 and absolute below it: 850.485 may be off by about 0.085,
    // 0.035274 by 0.0001.
    EXPECT_NEAR(result.amount, c.expected, 1e-4 * std::max(1.0, c.expected)) << label.toStdString();
    EXPECT_EQ(result.unit, QString::fromUtf16(c.expectedUnit)) << label.toStdString();
}

} // namespace

TEST(Converter, UsToMetric)
{
    // Larger results move up a unit: 5 cups are 1182.94 ml and come out as 1.18294 l, while 1 cup
    // stays in ml. "tbsp" and "Pinch" come back unchanged, spelling included.
    const Case cases[] = {
        {1, u"cup", u"en", 236.588, u"ml"},    {5, u"cups", u"en", 1.18294, u"l"},
        {2, u"Tassen", u"de", 473.176, u"ml"}, {2, u"TASSEN", u"de", 473.176, u"ml"},
        {8, u"oz", u"en", 226.796, u"g"},      {3, u"lb", u"en", 1.360776, u"kg"},
        {0.03, u"oz", u"en", 850.485, u"mg"},  {1, u"tbsp", u"en", 1, u"tbsp"},
        {1, u"Pinch", u"en", 1, u"Pinch"},     {1, u"gallon", u"en", 3.78541, u"l"},
    };
    for (const auto& c : cases)
        check(Converter::usMetric(), c);
}

TEST(Converter, MetricToUsPicksUnitByThreshold)
{
    const Case cases[] = {
        {5, u"ml", u"en", 1.0144, u"tsp"},
        {15, u"ml", u"en", 1.0144, u"tbsp"},
        {30, u"ml", u"en", 2.0288, u"tbsp"},
        {60, u"ml", u"en", 2.0288, u"fl oz"},
        {250, u"ml", u"en", 1.0567, u"cup"},
        {1, u"l", u"en", 4.2268, u"cup"},
        {2, u"dl", u"en", 0.8454, u"cup"},
        {100, u"g", u"en", 3.5274, u"oz"},
        {456.435, u"g", u"en", 1.0063, u"lb"},
        {500, u"g", u"de", 1.1023, u"Pfund"},
        {3, u"cm", u"en", 3, u"cm"},
        {5, u"ml", u"de", 1.0144, u"TL"},
        {5, u"ml", u"fr", 1.0144, u"c-à-c"},
        {5, u"ml", u"da", 1.0144, u"tsk"},
        {5, u"ml", u"sv", 1.0144, u"tsk"},
        // Ten decagrams are a hundred grams; ten decigrams one gram.
        {10, u"dag", u"en", 3.5274, u"oz"},
        {10, u"Dekagramm", u"de", 3.5274, u"oz"},
        {10, u"decagrammi", u"it", 3.5274, u"oz"},
        {10, u"dg", u"en", 0.035274, u"oz"},
        {10, u"decigrams", u"en", 0.035274, u"oz"},
    };
    for (const auto& c : cases)
        check(Converter::metricUS(), c);
}

TEST(Converter, EqualityByIdentifier)
{
    // A separately built instance must equal the shared one, so equality cannot rest on the
    // address.
    const Converter::US_Metric fresh;
    EXPECT_TRUE(fresh == Converter::usMetric());
    EXPECT_EQ(qHash(fresh), qHash(Converter::usMetric()));
    EXPECT_FALSE(Converter::usMetric() == Converter::metricUS());
    const Converter a, b;
    EXPECT_EQ(a.identifier(), QString());
    EXPECT_TRUE(a == b);
    EXPECT_EQ(Converter::usMetric().identifier(), u"M"_qs);
    EXPECT_EQ(Converter::metricUS().identifier(), u"US"_qs);
}

TEST(Converter, ConvertableWords)
{
    // One known word is enough: "cups" makes the set convertable although "2" stands beside it. An
    // empty set never is.
    const QSet<QString> words{u"2"_qs, u"cups"_qs, u"flour"_qs};
    EXPECT_TRUE(Converter::usMetric().convertable(words));
    EXPECT_FALSE(Converter::metricUS().convertable(words));
    EXPECT_FALSE(Converter::usMetric().convertable({}));
    EXPECT_TRUE(Converter::metricUS().convertables().contains(u"dekagramm"_qs));
    EXPECT_FALSE(Converter::metricUS().convertables().contains(u"cm"_qs));
}
