/*
 * Checks the vocabulary of units: how a written word finds its unit, how singular and plural forms
 * map to each other, which label a unit shows in a language, and when two units are equal. Lookups
 * go through String::unit and the static tables of Unit, which the tests only read. Two tests swap
 * the process-wide main bundle to change the interface language, and put the usual one back as
 * their last step so that later tests find it in place.
 */
#include "framework/ingredients/Unit.h"
#include "framework/ingredients/UnitConverter.h"
#include "framework/text/LanguageDetection.h"
#include "platform/bundle/Bundle.h"

#include <gtest/gtest.h>

using namespace pantry;
using Unit = Parser::Ingredient::Unit;

TEST(Unit, WordsFindTheirUnitAndLaterUnitsWinSharedWords)
{
    const struct {
        const char16_t* word;
        const char16_t* unit;
    } cases[] = {
        {u"T", u"tablespoon"},
        {u"t", u"tablespoon"},
        {u"TL", u"teaspoon"},
        {u"tsp", u"teaspoon"},
        {u"EL", u"tablespoon"},
        {u"Gr", u"grain"},
        {u"gr", u"grain"},
        {u"g", u"gram"},
        {u"Tassen", u"cup"},
        {u"fl oz", u"fluid ounce"},
        {u"fl.oz", u"fluid ounce"},
        {u"floz", u"fluid ounce"},
        {u"fl", u"fluid ounce"},
        {u"dag", u"decigram"},
        {u"Kilos", u"kilogram"},
        {u"cucchiaio", u"tablespoon"},
        {u"cucharadas", u"tablespoon"},
        {u"pizca", u"pinch"},
        {u"pizcas", u"pinch"},
        {u"N. B.", u"to taste"},
        {u"cups", u"cup"},
        {u"Blätter", u"leaf"},
        {u"c. à café", u"teaspoon"},
        {u"c.à.s.", u"tablespoon"},
        {u"Tb", u"tablespoon"},
        {u"handfuls", u"handful"},
        {u"tins", u"can"},
        {u"dessert spoon", u"dessertspoon"},
        {u"wine glasses", u"glass"},
    };
    for (const auto& c : cases) {
        const auto unit = String::unit(QString::fromUtf16(c.word));
        // ASSERT ends the test here on an unknown word, because the next line dereferences the
        // result.
        ASSERT_TRUE(unit) << QString::fromUtf16(c.word).toStdString();
        EXPECT_EQ(unit->rawValue, QString::fromUtf16(c.unit)) << QString::fromUtf16(c.word).toStdString();
    }
    // The whole string has to match. "fl oz" and "fl.oz" are known but "fl. oz" is not, and a
    // trailing space or a leading number is enough to miss, so callers must cut out the exact word
    // first.
    for (const auto* word : {u"fl. oz", u"cups ", u"2 cups", u"", u"flour"})
        EXPECT_FALSE(String::unit(QString::fromUtf16(word))) << QString::fromUtf16(word).toStdString();
}

TEST(Unit, TableHoldsEveryWordOnce)
{
    // These are exact sizes, so adding or removing a unit or one of its words means changing the
    // numbers here as well.
    EXPECT_EQ(Unit::all().size(), 40);
    EXPECT_EQ(Unit::set().size(), 550);
    EXPECT_EQ(Unit::manualSet().size(), 52);
    // Each of these phrases holds a space, a full stop or a hyphen, so a search by plain letter
    // words would not find it whole.
    for (const auto* phrase :
         {u"fl oz", u"fl.oz", u"fluid ounces", u"tea cups", u"c. à café", u"cuillères à soupe", u"c-à-s", u"cda.",
          u"n.b.", u"n. b.", u"q. b.", u"ein wenig", u"to taste", u"efter smak"})
        EXPECT_TRUE(Unit::manualSet().contains(QString::fromUtf16(phrase)));
    // The set is case-sensitive: "n.b." is in it, "n.B." is not.
    EXPECT_FALSE(Unit::manualSet().contains(u"n.B."_qs));
    const auto& fluid = Unit::table().fluid_ounce;
    EXPECT_EQ(fluid.de, (QStringList{u"Flüssigunze"_qs, u"Flüssigunzen"_qs}));
    // The word list also holds the lower-case form of a capitalised German word, beside the
    // spelling kept in the language's own list.
    EXPECT_TRUE(fluid.strings.contains(u"flüssigunzen"_qs));
    EXPECT_EQ(fluid.strings.last(), u"floz"_qs);
}

TEST(Unit, FormsFollowTableOrder)
{
    const auto& plural = Unit::pluralForms();
    const auto& singular = Unit::singularForms();
    // Each row refers to one of the two maps instead of copying it, so plural and singular must be
    // bound before the table.
    const struct {
        const QHash<QString, QString>& map;
        const char16_t* key;
        const char16_t* value;
    } cases[] = {
        {plural, u"cup", u"cups"},
        {singular, u"cups", u"cup"},
        {plural, u"Blatt", u"Blätter"},
        {singular, u"blätter", u"Blatt"},
        {singular, u"Blätter", u"Blatt"},
        {plural, u"handful", u"handfuls"},
        {plural, u"kilo", u"kilo"},
        {singular, u"kilos", u"kilo"},
        {plural, u"gram", u"gram"},
        {plural, u"blad", u"bladen"},
        {plural, u"Tasse", u"Tassen"},
        {plural, u"tasse", u"tasses"},
        {plural, u"Bund", u"Bünde"},
        {plural, u"bund", u"Bünde"},
        {singular, u"decagrammi", u"decagramma"},
        {singular, u"flüssigunzen", u"Flüssigunze"},
    };
    // Case can choose the language: "Tasse" gives the German "Tassen", "tasse" the French
    // "tasses". With no lower-case form of its own, "bund" still reaches "Bünde". A missing key
    // gives an empty string and fails the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(c.map.value(QString::fromUtf16(c.key)), QString::fromUtf16(c.value))
            << QString::fromUtf16(c.key).toStdString();
}

TEST(Unit, DisplayNamesPerLanguage)
{
    const auto& t = Unit::table();
    EXPECT_EQ(t.gram.defaults().sv, u"g"_qs);
    EXPECT_EQ(t.spoon.defaults().de, u"spoon"_qs);
    EXPECT_EQ(t.few.defaults().it, u"few"_qs);
    EXPECT_EQ(t.teaspoon.defaults().string(u"de"_qs), u"TL"_qs);
    EXPECT_EQ(t.cup.defaults().string(u"sv"_qs), u"kopp"_qs);
    EXPECT_EQ(t.pound.defaults().string(u"fr"_qs), u"livre"_qs);
    // Compared with another lookup instead of a fixed word, since the language that stands in for
    // "pt" depends on the main bundle.
    EXPECT_EQ(t.pound.defaults().string(u"pt"_qs), t.pound.defaults().string(String::knownLanguage(u"pt"_qs)));
}

TEST(Unit, BareUnitEqualsTableUnit)
{
    const Unit bare(u"cup"_qs);
    EXPECT_TRUE(bare.strings.isEmpty());
    EXPECT_EQ(bare.maxDenominator, 4);
    EXPECT_DOUBLE_EQ(bare.precision, 0.01);
    // Equality looks past the word list, which is empty in the bare unit. Equal units must also
    // hash alike, or a QHash or QSet keyed by unit would miss them.
    EXPECT_EQ(bare, Unit::table().cup);
    EXPECT_EQ(qHash(bare), qHash(Unit::table().cup));
    EXPECT_FALSE(bare == Unit::table().tea_cup);
}

TEST(Unit, DisplayNameForAnInterfaceLanguageOutsideTheEightIsEnglish)
{
    // A program localized only in Portuguese: the fallback language is none of the eight.
    platform::Bundle::setMain(u":/bundles/pt-only"_qs);
    // Japanese falls back to Portuguese here, and as the units have no Portuguese label, the next
    // line ends at the English one. German has its own label and needs no fallback.
    EXPECT_EQ(String::knownLanguage(u"ja"_qs), u"pt"_qs);
    EXPECT_EQ(Unit::table().cup.defaults().string(u"ja"_qs), u"cup"_qs);
    EXPECT_EQ(Unit::table().teaspoon.defaults().string(u"de"_qs), u"TL"_qs);
    platform::Bundle::setMain(u":/bundle"_qs);
}

TEST(Unit, ConverterLabelsInTheRecipeLanguage)
{
    // The label text comes from the main bundle, so the German bundle has to be set before the
    // labels are asked for.
    platform::Bundle::setMain(u":/bundles/german"_qs);
    EXPECT_EQ(Unit::Converter::usMetric().localizedLabel(u"de"_qs), u"Metrisch"_qs);
    EXPECT_EQ(Unit::Converter::metricUS().localizedLabel(u"de"_qs), u"US-Maße"_qs);
    platform::Bundle::setMain(u":/bundle"_qs);
}
