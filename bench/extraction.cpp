// links: pantry Qt6::Widgets
// Page extraction through the hidden web view, the classifier fallback over a long page, and
// the memory of many extractions in a row.
#include "framework/extraction/NiMo.h"
#include "framework/extraction/Pantry.h"
#include "tests/support/QtEnvironment.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <unistd.h>

namespace {

const QString pageUrl = QStringLiteral("https://cooking.example/recipes/lemon-cake");

QString paragraph(int i)
{
    return QStringLiteral("<p class=\"entry\">Paragraph %1 of a long story about this cake, the summer it was first "
                          "baked, the market where the lemons came from and the friends who ate it in the garden. "
                          "<a href=\"/tag/%1\">More</a> <em>on baking</em> and <strong>citrus</strong>.</p>\n")
        .arg(i);
}

// A recipe page of about 300 KB: navigation, a long article, inline scripts and styles the
// parser has to skip, comments, and the recipe as JSON-LD.
QString recipePage()
{
    QString html = QStringLiteral("<!DOCTYPE html><html><head><title>Lemon Cake</title>"
                                  "<meta property=\"og:image\" content=\"https://cooking.example/cake.jpg\">");
    html += QStringLiteral("<style>") + QStringLiteral(".c{color:red}\n").repeated(2000) + QStringLiteral("</style>");
    html += QStringLiteral("<script>") + QStringLiteral("var x = 1; function f(a) { return a * 2; }\n").repeated(1000)
        + QStringLiteral("</script>");
    html += QStringLiteral(R"(<script type="application/ld+json">{"@context": "https://schema.org", "@graph": [
        {"@type": "WebPage", "name": "Lemon Cake"}, {"@type": "Recipe", "name": "Lemon Cake",
        "image": ["https://cooking.example/cake.jpg"], "recipeYield": "8", "prepTime": "PT20M",
        "recipeIngredient": ["200 g flour", "200 g sugar", "200 g butter", "4 eggs", "2 lemons", "1 tsp baking powder",
        "1 pinch salt", "100 g icing sugar", "2 tbsp milk", "50 g almonds", "1 tsp vanilla", "zest of 1 orange"],
        "recipeInstructions": [{"@type": "HowToStep", "text": "Heat the oven to 180 °C."},
        {"@type": "HowToStep", "text": "Beat the butter and sugar until pale."},
        {"@type": "HowToStep", "text": "Beat in the eggs one at a time."},
        {"@type": "HowToStep", "text": "Fold in the flour, baking powder and salt."},
        {"@type": "HowToStep", "text": "Stir in the lemon zest and juice."},
        {"@type": "HowToStep", "text": "Bake for 45 minutes."},
        {"@type": "HowToStep", "text": "Mix the icing sugar with the milk."},
        {"@type": "HowToStep", "text": "Pour the icing over the cooled cake."}]}]}</script></head><body>)");
    html += QStringLiteral("<nav><ul>") + QStringLiteral("<li><a href=\"/x\">Section</a></li>").repeated(60)
        + QStringLiteral("</ul></nav><main><article><h1>Lemon Cake</h1>");
    for (int i = 0; html.size() < 280 * 1024; ++i)
        html += paragraph(i);
    html += QStringLiteral("</article></main><div class=\"comments\">")
        + QStringLiteral("<div class=\"comment\"><p>Lovely cake, thank you!</p></div>").repeated(40)
        + QStringLiteral("</div><footer>Footer</footer></body></html>");
    return html;
}

std::optional<pantry::Pantry> extract(const QString& html)
{
    std::optional<pantry::Pantry> record;
    bool done = false;
    pantry::Pantry::withHtml(html, pageUrl, false, false, std::nullopt, [&](std::optional<pantry::Pantry> result) {
        record = std::move(result);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return record;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void ExtractRecipePage300KB(benchmark::State& state)
{
    const QString html = recipePage();
    for (int i = 0; i < 5; ++i)
        extract(html);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto record = extract(html);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!record || record->_ingredients.size() != 12)
            state.SkipWithError("no recipe");
    }
    state.counters["page_kb"] = double(html.toUtf8().size()) / 1024;
    state.counters["median_ms"] = median(times);
    std::sort(times.begin(), times.end());
    state.counters["p90_ms"] = times[times.size() * 9 / 10];
}
BENCHMARK(ExtractRecipePage300KB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// 500 text blocks, as a long page without structured recipe gives them; the score cache is
// emptied each time, so every block is classified.
void ClassifierFallback500Items(benchmark::State& state)
{
    pantry::Pantry record;
    const QStringList samples = {"200 g flour", "Heat the oven to 180 °C and butter the tin.", "Ingredients",
                                 "This cake has been a family favourite for years.", "Calories: 320 kcal",
                                 "Prep time: 20 minutes", "Leave a comment", "2 tbsp olive oil, divided",
                                 "Stir until smooth, then pour into the tin."};
    for (int i = 0; i < 500; ++i) {
        const QString path = i % 50 < 10 ? "/body/main/ul" : i % 50 < 20 ? "/body/main/ol" : "/body/main/p";
        record._dataItems.append({"", samples[i % samples.size()] + QStringLiteral(" %1").arg(i), path});
    }
    record.ml(true);
    std::vector<double> times;
    for (auto _ : state) {
        pantry::NiMo::Cache::shared().clear();
        QElapsedTimer clock;
        clock.start();
        auto merged = record.ml(true);
        benchmark::DoNotOptimize(merged);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(ClassifierFallback500Items)->Unit(benchmark::kMillisecond)->Iterations(20);

// Resident size of this process and of every web engine process below it, in MB.
double residentMegabytes(bool peak)
{
    QHash<QString, QStringList> children;
    for (const auto& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const auto fields = QString::fromLatin1(stat.readAll()).section(')', 1).split(' ', Qt::SkipEmptyParts);
        if (fields.size() > 2)
            children[fields[1]].append(entry);
    }
    QStringList pids = {QString::number(getpid())};
    for (qsizetype i = 0; i < pids.size(); ++i)
        pids += children.value(pids[i]);
    double total = 0;
    for (const auto& pid : pids) {
        QFile status("/proc/" + pid + "/status");
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const auto& line : QString::fromLatin1(status.readAll()).split('\n')) {
            if (line.startsWith(peak ? "VmHWM:" : "VmRSS:"))
                total += line.section(':', 1).trimmed().section(' ', 0, 0).toDouble() / 1024;
        }
    }
    return total;
}

void MemoryOver1000Extractions(benchmark::State& state)
{
    const QString html = recipePage();
    for (auto _ : state) {
        for (int i = 0; i < 50; ++i)
            extract(html);
        const double start = residentMegabytes(false);
        double middle = 0;
        for (int i = 0; i < 1000; ++i) {
            extract(html);
            if (i == 499)
                middle = residentMegabytes(false);
        }
        state.counters["rss_start_mb"] = start;
        state.counters["rss_500_mb"] = middle;
        state.counters["rss_1000_mb"] = residentMegabytes(false);
        state.counters["peak_rss_mb"] = residentMegabytes(true);
    }
}
BENCHMARK(MemoryOver1000Extractions)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    nimo::test::prepareQtEnvironment(home.path());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
