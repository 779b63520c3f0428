// How much of the classifier fallback's output is right: recipe pages written for it, each
// extracted as the app extracts a page (the page script, then the classifiers where the page
// gives no whole recipe), and per field the share of pages whose field matches what the page
// shows, exactly and loosely (a token F1 of at least 0.9).
//
// Two sets: the pages the fallback is tuned on (the tests read them too), whose wrong pages are
// listed on standard error, and a held-out set in bench/fallback-held-out/ that nothing else
// reads, reported as figures only, so that looking at it tunes nothing.
#include "bench/BenchMain.h"
#include "framework/extraction/ExtractionRunner.h"
#include "tests/framework/extraction/FallbackPageSet.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

const QString heldOutFolder = QStringLiteral(NIMO_SOURCE_DIR "/bench/fallback-held-out");

struct Tally {
    int title = 0, ingredients = 0, steps = 0;
    int titleLoose = 0, ingredientsLoose = 0, stepsLoose = 0;
};

void measure(benchmark::State& state, const QString& folder, bool listWrongPages)
{
    const auto pages = nimo::test::fallbackPages(folder);
    Tally tally;
    QStringList wrong;
    for (auto _ : state) {
        tally = {};
        wrong.clear();
        pantry::ExtractionRunner::setShared(pantry::ExtractionRunner::make());
        for (const auto& page : pages) {
            const auto fields = nimo::test::fallbackFields(page, nimo::test::fallbackRecord(page));
            tally.title += fields.title;
            tally.ingredients += fields.ingredients;
            tally.steps += fields.steps;
            tally.titleLoose += fields.titleLoose;
            tally.ingredientsLoose += fields.ingredientsLoose;
            tally.stepsLoose += fields.stepsLoose;
            if (!fields.title || !fields.ingredients || !fields.steps)
                wrong.append(QStringLiteral("%1:%2%3%4")
                                 .arg(page.name, fields.title ? "" : " title", fields.ingredients ? "" : " ingredients",
                                      fields.steps ? "" : " steps"));
        }
    }
    const auto percent = [&](int right) { return pages.isEmpty() ? 0.0 : 100.0 * right / double(pages.size()); };
    state.counters["pages"] = double(pages.size());
    state.counters["title_pct"] = percent(tally.title);
    state.counters["ingredients_pct"] = percent(tally.ingredients);
    state.counters["steps_pct"] = percent(tally.steps);
    state.counters["title_loose_pct"] = percent(tally.titleLoose);
    state.counters["ingredients_loose_pct"] = percent(tally.ingredientsLoose);
    state.counters["steps_loose_pct"] = percent(tally.stepsLoose);
    if (listWrongPages) {
        for (const auto& line : wrong)
            std::fprintf(stderr, "wrong %s\n", qPrintable(line));
    }
}

void FallbackFieldsRight(benchmark::State& state)
{
    measure(state, nimo::test::fallbackPageFolder(), true);
}
BENCHMARK(FallbackFieldsRight)->Unit(benchmark::kMillisecond)->Iterations(1);

void FallbackHeldOutFieldsRight(benchmark::State& state)
{
    measure(state, heldOutFolder, false);
}
BENCHMARK(FallbackHeldOutFieldsRight)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .beforeApplication = [] {
                                                           QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
                                                       }});
}
