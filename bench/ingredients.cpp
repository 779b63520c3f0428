/*
 * Times three kinds of work on recipe text: reading ingredient lines, scaling and converting a
 * short list, and looking for cooking times in about a million characters. Each benchmark builds
 * its input before its timed loop, so only the library calls are measured. The ingredient cache is
 * a switch shared by the whole process: readLines turns it off and must turn it on again, because
 * the list benchmark runs in the same process and leaves the setting alone.
 */
#include "bench/BenchMain.h"
#include "framework/ingredients/CookingTimeScanner.h"
#include "framework/ingredients/IngredientReader.h"
#include "framework/ingredients/UnitConverter.h"

#include <QStringList>
#include <benchmark/benchmark.h>

using namespace pantry;

namespace {

// The word lists for one language, which corpus() combines with a common set of amounts. Units and
// names must not be empty, since their first elements are taken without a check.
struct Language {
    QStringList units;
    QStringList names;
    // Stand before a name in place of an amount. Some languages have number words here, others
    // plain digits.
    QStringList words;
};

// Ingredient lines in the eight unit languages, written the ways cooks write them: amounts
// before and after the name, fractions, ranges, number words, comments and group titles.
QStringList corpus()
{
    // Each language yields 253 lines: one title, 240 from 8 amounts, 5 units and 3 names in two
    // orders, and 12 from its words. Eight languages and the 26 special lines at the end make
    // 2,050.
    const QList<Language> languages = {
        {{u"cups"_qs, u"tbsp"_qs, u"g"_qs, u"oz"_qs, u"ml"_qs},
         {u"flour"_qs, u"sugar"_qs, u"butter, softened"_qs},
         {u"two"_qs, u"a"_qs}},
        {{u"EL"_qs, u"Tassen"_qs, u"g"_qs, u"Prise"_qs, u"Liter"_qs},
         {u"Mehl"_qs, u"Zucker"_qs, u"Butter (weich)"_qs},
         {u"zwei"_qs, u"ein"_qs}},
        {{u"cucchiai"_qs, u"g"_qs, u"tazze"_qs, u"spicchi"_qs, u"ml"_qs},
         {u"farina"_qs, u"zucchero"_qs, u"aglio"_qs},
         {u"due"_qs, u"un"_qs}},
        {{u"c. à soupe"_qs, u"g"_qs, u"tasses"_qs, u"pincée"_qs, u"cl"_qs},
         {u"farine"_qs, u"sucre"_qs, u"beurre"_qs},
         {u"deux"_qs, u"une"_qs}},
        {{u"cucharadas"_qs, u"g"_qs, u"tazas"_qs, u"pizca"_qs, u"ml"_qs},
         {u"harina"_qs, u"azúcar"_qs, u"ajo"_qs},
         {u"2"_qs, u"1"_qs}},
        {{u"eetlepels"_qs, u"g"_qs, u"kopjes"_qs, u"snufje"_qs, u"dl"_qs},
         {u"bloem"_qs, u"suiker"_qs, u"boter"_qs},
         {u"3"_qs, u"4"_qs}},
        {{u"spsk"_qs, u"g"_qs, u"kop"_qs, u"knivspids"_qs, u"dl"_qs},
         {u"mel"_qs, u"sukker"_qs, u"smør"_qs},
         {u"5"_qs, u"6"_qs}},
        {{u"msk"_qs, u"g"_qs, u"koppar"_qs, u"nypa"_qs, u"dl"_qs},
         {u"mjöl"_qs, u"socker"_qs, u"smör"_qs},
         {u"7"_qs, u"8"_qs}},
    };
    // These differ in notation as well as value: a spaced fraction, a single fraction character,
    // one joined to a whole number, a range and a decimal comma.
    const QStringList amounts{u"1"_qs, u"1 1/2"_qs, u"½"_qs, u"2-3"_qs, u"250"_qs, u"0,5"_qs, u"1½"_qs, u"3/4"_qs};
    QStringList lines;
    for (const auto& language : languages) {
        // The "#" marks a group title, so the reader meets a heading at the start of each
        // language.
        lines << u"# "_qs + language.names.first();
        for (const auto& amount : amounts) {
            for (const auto& unit : language.units) {
                for (const auto& name : language.names) {
                    // With the German lists, this line and the next give "250 g Mehl" and "Mehl
                    // 250 g".
                    lines << amount + u' ' + unit + u' ' + name;
                    lines << name + u' ' + amount + u' ' + unit;
                }
            }
        }
        for (const auto& word : language.words) {
            // Every word is tried without a unit and with the first one, as in "zwei Mehl" and
            // "zwei EL Mehl (optional)".
            for (const auto& name : language.names)
                lines << word + u' ' + name << word + u' ' + language.units.first() + u' ' + name + u" (optional)"_qs;
        }
    }
    // Degree words, lead-ins, sizes, units after the name and name-first lines with a remark
    // take their own paths.
    lines << u"1 heaped tbsp cocoa"_qs << u"scant 1/2 tsp salt"_qs << u"~5 cloves garlic"_qs << u"juice of 1 lemon"_qs
          << u"3 garlic cloves, minced"_qs << u"1 (28-ounce) can crushed tomatoes"_qs
          << u"One 14-oz can coconut milk"_qs << u"2 (14 oz) cans black beans"_qs << u"4 T-bone steaks"_qs
          << u"1 gehäufter EL Kakao"_qs << u"Saft von 1 Zitrone"_qs << u"Zucker 1 gehäufter EL"_qs
          << u"1 cucchiaio colmo di zucchero"_qs << u"le jus d'1 citron"_qs << u"unos 200 g de espinacas"_qs
          << u"1 afgestreken theelepel zout"_qs << u"1 topfyldt spsk sukker"_qs << u"1 rågad msk socker"_qs
          << u"1 medium-size onion"_qs << u"1 cup packed brown sugar"_qs << u"1 10 oz bag spinach"_qs
          << u"2 pts heavy cream"_qs << u"3½- to 4-pound chicken"_qs << u"4 sheets puff pastry"_qs
          << u"Salt, 1 tsp"_qs << u"Butter, 2 tbsp, softened"_qs;
    return lines;
}

void readLines(benchmark::State& state)
{
    const QStringList lines = corpus();
    const QString text = lines.join(u'\n');
    // The same text is read in every iteration, so with the cache on, later rounds could be
    // answered from it and the time would no longer show the cost of reading.
    String::setIngredientCacheEnabled(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(String::ingredientsList(text));
    String::setIngredientCacheEnabled(true);
    // Counting lines as items makes the library report lines per second, which stays comparable
    // when the corpus grows.
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(readLines)->Unit(benchmark::kMillisecond);

void scaleAndConvertList(benchmark::State& state)
{
    // Mixes headings, mixed fractions, a range, a size in brackets, a temperature and a line with
    // no amount, so that scaling also meets lines with little or nothing to scale.
    const QString list = QStringList{u"# Dough"_qs,
                                     u"2 1/4 cups flour"_qs,
                                     u"1 tbsp sugar"_qs,
                                     u"1 1/2 tsp salt"_qs,
                                     u"1 cup warm milk (110 °F)"_qs,
                                     u"1/2 cup butter, melted"_qs,
                                     u"2 eggs"_qs,
                                     u"# Filling"_qs,
                                     u"8 oz cream cheese"_qs,
                                     u"1-2 cups blueberries"_qs,
                                     u"3/4 cup powdered sugar"_qs,
                                     u"2 (14 oz) cans cherries"_qs,
                                     u"1 lb apples"_qs,
                                     u"salt to taste"_qs,
                                     u"1 quart cream"_qs}
                             .join(u'\n');
    const auto* converter = &Parser::Ingredient::Unit::Converter::usMetric();
    // The list is read again in each iteration, with the cache in its usual state, so the time
    // covers getting the lines as well as scaling them. The factor 1.5 makes 3 eggs of 2, and 3
    // 3/8 cups of 2 1/4.
    for (auto _ : state) {
        for (const auto& line : String::ingredientsList(list))
            benchmark::DoNotOptimize(line.convertedString(1.5, converter, u"en"_qs));
    }
}
BENCHMARK(scaleAndConvertList)->Unit(benchmark::kMicrosecond);

void scanCookingTimes(benchmark::State& state)
{
    const QStringList sentences{u"Preheat the oven to 200 degrees and bake for 25 minutes until golden. "_qs,
                                u"Simmer 10 to 15 minutes, then 1 hour 20 minutes more on low heat. "_qs,
                                u"Die Zwiebeln 5-7 Minuten glasig dünsten und 1½ Stunden schmoren lassen. "_qs,
                                u"Cuocere per 1 ora e 30 minuti, mescolando ogni tanto con 2 cucchiai d'acqua. "_qs,
                                u"Laisser reposer 2 heures, puis cuire 10 à 15 minutes à 180 degrés. "_qs,
                                u"Whisk the eggs with the sugar and fold in the flour without overmixing. "_qs};
    QString text;
    // The shift binds tighter than the comparison, so the limit is 1,048,576 UTF-16 units. Whole
    // sentences are added, so the text ends slightly above it.
    while (text.size() < 1 << 20)
        text += sentences[text.size() % sentences.size()];
    // The rate is given in UTF-8 bytes, which differ from the UTF-16 length: "à" is one unit but
    // two bytes. The conversion is done once, outside the timed loop.
    const auto bytes = text.toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(String::durations(text));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(scanCookingTimes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QCoreApplication>(argc, argv);
}
