// Reading one A4 recipe page at 300 dpi on one core, and grouping a page of 2,000 words into
// lines, paragraphs and blocks.
#include "app/scanner/TextUnits.h"
#include "bench/BenchMain.h"
#include "platform/vision/TextRecognition.h"
#include "tests/support/RecipePages.h"

#include <QApplication>
#include <QRandomGenerator>

namespace {

using namespace nimo;

void RecognizeA4Page(benchmark::State& state)
{
    const QImage page = nimo::test::recipePage(nimo::test::tomatoSoup(), QStringLiteral("DejaVu Sans")).image;
    platform::Vision::RecognizeTextRequest request;
    request.minimumTextHeight = 0.001;
    // The engine loads its languages once per thread; that is not part of reading a page.
    (void)platform::Vision::TextRecognizer::perform(page, request);
    qsizetype lines = 0;
    for (auto _ : state) {
        const auto read = platform::Vision::TextRecognizer::perform(page, request);
        lines = read.ok() ? read->size() : 0;
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(RecognizeA4Page)->Unit(benchmark::kMillisecond)->Iterations(5);

// A page of 100 lines of 20 words in paragraphs of five lines, with the unevenness of real
// recognition: words differ in height and sit a little above or below their line.
TextExtractor::TextBlocks pageOfWords()
{
    QRandomGenerator random(11);
    TextExtractor::TextBlocks words;
    for (int line = 0; line < 100; ++line) {
        double x = 0.05;
        const double top = 0.02 + line * 0.0095 + (line / 5) * 0.004;
        for (int i = 0; i < 20; ++i) {
            const double width = 0.02 + 0.015 * random.generateDouble();
            const double height = 0.006 + 0.002 * random.generateDouble();
            const double drift = 0.001 * (random.generateDouble() - 0.5);
            const bool ends = line % 5 == 4 && i == 19;
            words.append(std::make_shared<TextExtractor::TextBlock>(
                ends ? QStringLiteral("end.") : QStringLiteral("word%1").arg(i),
                TextExtractor::Rect::axisAligned(QRectF(x, top + drift, width, height))));
            x += width + 0.004;
        }
    }
    return words;
}

void GroupLinesAndParagraphs(benchmark::State& state)
{
    TextExtractor::groupingVersion = 3;
    const auto words = pageOfWords();
    qsizetype paragraphs = 0;
    for (auto _ : state) {
        const auto group = TextExtractor::Group::make(words);
        paragraphs = group->paragraphs().size();
        benchmark::DoNotOptimize(paragraphs);
    }
    state.counters["words"] = double(words.size());
    state.counters["paragraphs"] = double(paragraphs);
}
BENCHMARK(GroupLinesAndParagraphs)->Unit(benchmark::kMillisecond);

void GroupBlocks(benchmark::State& state)
{
    TextExtractor::groupingVersion = 3;
    const auto words = pageOfWords();
    qsizetype blocks = 0;
    for (auto _ : state) {
        blocks = TextExtractor::Group::make(words)->subgroups().size();
        benchmark::DoNotOptimize(blocks);
    }
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(GroupBlocks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true});
}
