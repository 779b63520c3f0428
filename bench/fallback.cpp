// How much of the classifier fallback's output is right: the recipe pages written for it, each
// extracted as the app extracts a page (the page script, then the classifiers where the page
// gives no whole recipe), and per field the share of pages whose field matches what the page
// shows. The pages each field got wrong are listed on standard error.
#include "bench/BenchMain.h"
#include "framework/extraction/ExtractionRunner.h"
#include "tests/framework/extraction/FallbackPageSet.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

void FallbackFieldsRight(benchmark::State& state)
{
    const auto pages = nimo::test::fallbackPages();
    int titles = 0, ingredients = 0, steps = 0;
    QStringList wrong;
    for (auto _ : state) {
        titles = ingredients = steps = 0;
        wrong.clear();
        pantry::ExtractionRunner::setShared(pantry::ExtractionRunner::make());
        for (const auto& page : pages) {
            const auto fields = nimo::test::fallbackFields(page, nimo::test::fallbackRecord(page));
            titles += fields.title;
            ingredients += fields.ingredients;
            steps += fields.steps;
            if (!fields.title || !fields.ingredients || !fields.steps)
                wrong.append(QStringLiteral("%1:%2%3%4")
                                 .arg(page.name, fields.title ? "" : " title", fields.ingredients ? "" : " ingredients",
                                      fields.steps ? "" : " steps"));
        }
    }
    const auto percent = [&](int right) { return pages.isEmpty() ? 0.0 : 100.0 * right / double(pages.size()); };
    state.counters["pages"] = double(pages.size());
    state.counters["title_pct"] = percent(titles);
    state.counters["ingredients_pct"] = percent(ingredients);
    state.counters["steps_pct"] = percent(steps);
    for (const auto& line : wrong)
        std::fprintf(stderr, "wrong %s\n", qPrintable(line));
}
BENCHMARK(FallbackFieldsRight)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .beforeApplication = [] {
                                                           QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
                                                       }});
}
