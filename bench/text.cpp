/*
 * Times the text code on synthetic input: markup turned to HTML, markup parsed alone, a web page
 * reduced to text and images, and dates read in the forms feeds use. Each benchmark builds its
 * input before the timed loop, the larger ones by repeating a fixed sample up to a size, so only
 * the call under test is measured. The main function takes its own option out of the arguments
 * before the shared runner sees them.
 */
#include "bench/BenchMain.h"
#include "framework/text/ArbitraryDateParser.h"
#include "framework/text/HTMLContent.h"
#include "framework/text/MarkdownParser.h"
#include "framework/text/MarkupHtml.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <string_view>

namespace {
// Whole paragraphs are appended, so the text reaches the size and overshoots it by less than one
// paragraph. The size counts UTF-16 units, not bytes.
QString recipeText(qsizetype size)
{
    const QString paragraph = QStringLiteral(
        "Heat the **olive oil** in a large pan and add the _onions_; cook for 5 minutes until soft. "
        "Stir in the garlic, then see [the stock](https://example.com/stock?x=1&y=2) or [recipe:Chicken stock]. "
        "Season with *salt* and pepper, a pinch of sugar < 1 tsp & some lemon zest.\n"
        "# Sauce\n"
        "Whisk ***cream*** and mustard together; pour over the vegetables and bake at 180 \u00B0C for 25 min.\n");
    QString text;
    while (text.size() < size)
        text += paragraph;
    return text;
}

// The size covers the head and the repeated blocks; the closing tags come on top. Each block mixes
// entities, attributes, a script with bare angle brackets, a comment holding a tag, a list and a
// table, so these cases recur all through the page.
QString webPage(qsizetype size)
{
    const QString block = QStringLiteral(
        "<div class=\"post\"><h2>Lemon tart</h2><p>A crisp pastry &amp; a sharp filling &ndash; "
        "the <a href=\"/tarts\" onclick=\"track()\">classic</a> way.</p>\n"
        "<img src=\"https://cdn.example.com/img/tart-800.jpg\" srcset=\"https://cdn.example.com/img/tart-400.jpg 400w,"
        "https://cdn.example.com/img/tart-800.jpg 800w\" alt=\"Tart\">\n"
        "<script>var x = 1 < 2 && 3 > 2;</script><!-- comment <p>hidden</p> -->"
        "<ul><li>200 g flour</li><li>3 eggs</li><li>2 lemons</li></ul>"
        "<table><tr><td>Prep</td><td>20 min</td></tr></table></div>\n");
    QString html = QStringLiteral("<html><head><title>T</title><style>p{}</style></head><body>");
    while (html.size() < size)
        html += block;
    return html + QStringLiteral("</body></html>");
}

void MarkupToHtml(benchmark::State& state)
{
    const QString text = recipeText(1'000'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(pantry::String::html(text, true, false, pantry::String::ContentContainer::list));
    // The rate is in UTF-8 bytes, which exceed the text's length because the degree sign takes
    // two. The conversion runs after the loop and is not timed.
    state.SetBytesProcessed(qint64(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(MarkupToHtml)->Unit(benchmark::kMillisecond);

void MarkupParseLongParagraph(benchmark::State& state)
{
    // One space replaces each line break, so the length stays the same but the whole text is a
    // single line, and "# Sauce" no longer starts one.
    const QString text = recipeText(state.range(0)).replace(u'\n', u' ');
    for (auto _ : state) {
        // A new parser for each pass, so its construction is part of the time.
        pantry::MarkdownParser parser(text, false, 0);
        parser.parse();
        benchmark::DoNotOptimize(parser.formatIndexes().size());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.toUtf8().size());
}
// The sizes are ten times apart: if parsing is linear, the bytes per second stay about equal, and
// a marked drop at the larger size shows worse growth.
BENCHMARK(MarkupParseLongParagraph)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void HtmlToTextAndImages(benchmark::State& state)
{
    const QString page = webPage(500'000);
    for (auto _ : state)
        benchmark::DoNotOptimize(pantry::HTMLContent(page, false, QStringLiteral("https://example.com/a/b")));
    state.SetBytesProcessed(qint64(state.iterations()) * page.toUtf8().size());
}
BENCHMARK(HtmlToTextAndImages)->Unit(benchmark::kMillisecond);

void FeedDates(benchmark::State& state)
{
    const QStringList dates = {
        "Tue, 05 Mar 2024 10:30:00 +0100",
        "Tue, 05 Mar 2024 10:30:00 GMT",
        "2024-03-05T10:30:00Z",
        "2024-03-05T10:30:00.250-05:00",
        "2024-03-05T10:30:00+01:00",
        "Wed, 6 Mar 2024 08:00:00 PST",
        "March 5th, 2024 at 7:45 pm",
        "05.03.2024",
        "2024-03-05",
        "12/25/2023",
        "5 Mar 24",
        "Mon, 11 Nov 2024 23:59:59 EST",
    };
    // Carries on across iterations: with 12 dates, the 12th pass reads index 11 and the 13th index
    // 0, so the time is an average over the formats.
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pantry::String::date(dates[i++ % dates.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FeedDates);
} // namespace

// Page faults on fresh memory cost about 50 us each on the virtual machines this runs on, a
// couple of hundred times the usual, and the C library hands freed memory back after every
// iteration. "--keep-memory" keeps it, so that the figures show the parsers' own work.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--keep-memory") {
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
            mallopt(M_MMAP_THRESHOLD, 1 << 30);
            // Moves the later arguments one place left over the option: "bench --keep-memory --x"
            // becomes "bench --x" with a count of 2. Only the first occurrence is removed.
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    return nimo::bench::run<QCoreApplication>(argc, argv);
}
