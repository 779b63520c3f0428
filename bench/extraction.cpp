// Page extraction through the hidden web view over a varied set of recipe pages, one at a
// time and several at once, the classifier fallback over a long page, and the memory of a
// thousand extractions of different pages.
#include "bench/BenchMain.h"
#include "bench/RecipePageSet.h"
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

// The pids of this process and of every process below it (the web engine's).
QStringList processTree()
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
    return pids;
}

// Resident size of the process tree, in MB.
double residentMegabytes(bool peak)
{
    double total = 0;
    for (const auto& pid : processTree()) {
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

// CPU time the process tree has used, in milliseconds.
double cpuMilliseconds()
{
    const double tick = double(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (const auto& pid : processTree()) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const auto fields = QString::fromLatin1(stat.readAll()).section(')', 1).split(' ', Qt::SkipEmptyParts);
        if (fields.size() > 13)
            total += (fields[11].toDouble() + fields[12].toDouble()) * 1000 / tick;
    }
    return total;
}

const QStringList& pageSet()
{
    static const QStringList pages = nimo::bench::recipePageSet();
    return pages;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// Extracts the pages, keeping `inFlight` of them under way at once; answers each page's
// time from its start to its record, in ms.
std::vector<double> extractAll(const QStringList& pages, int inFlight, int* recipes = nullptr)
{
    std::vector<double> times(size_t(pages.size()), 0);
    int next = 0, done = 0, found = 0;
    QElapsedTimer clock;
    clock.start();
    std::function<void()> startNext = [&] {
        const int index = next++;
        const qint64 started = clock.nsecsElapsed();
        pantry::Pantry::withHtml(pages[index], pageUrl, false, false, std::nullopt,
                                 [&, index, started](std::optional<pantry::Pantry> record) {
                                     times[size_t(index)] = double(clock.nsecsElapsed() - started) / 1e6;
                                     found += record && !record->hasMissingIngredientsOrInstructions();
                                     ++done;
                                     if (next < pages.size())
                                         startNext();
                                 });
    };
    for (int i = 0; i < inFlight && next < pages.size(); ++i)
        startNext();
    while (done < pages.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (recipes)
        *recipes = found;
    return times;
}

// 500 text blocks, as a long page without structured recipe gives them; the score cache is
// emptied each time, so every block is classified.
void ClassifierFallback500Items(benchmark::State& state)
{
    pantry::Pantry record;
    const QStringList samples = {"200 g flour",
                                 "Heat the oven to 180 °C and butter the tin.",
                                 "Ingredients",
                                 "This cake has been a family favourite for years.",
                                 "Calories: 320 kcal",
                                 "Prep time: 20 minutes",
                                 "Leave a comment",
                                 "2 tbsp olive oil, divided",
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
    state.counters["median_ms"] = percentile(times, 0.5);
}
BENCHMARK(ClassifierFallback500Items)->Unit(benchmark::kMillisecond)->Iterations(20);

// Over the whole varied set, with `inFlight` pages under way at once (one at a time is the
// browser and share extension; several, feed refreshes and imports).
void ExtractPageSet(benchmark::State& state)
{
    const int inFlight = int(state.range(0));
    const QStringList& pages = pageSet();
    extractAll(pages, inFlight);
    std::vector<double> times;
    double wall = 0, cpu = 0;
    int extracted = 0, recipes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const double cpuBefore = cpuMilliseconds();
        const auto round = extractAll(pages, inFlight, &recipes);
        cpu += cpuMilliseconds() - cpuBefore;
        wall += double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        times.insert(times.end(), round.begin(), round.end());
        extracted += int(pages.size());
    }
    qint64 bytes = 0;
    for (const auto& page : pages)
        bytes += page.toUtf8().size();
    state.counters["pages"] = double(pages.size());
    state.counters["median_page_kb"] = percentile(
        [&] {
            std::vector<double> sizes;
            for (const auto& page : pages)
                sizes.push_back(double(page.toUtf8().size()) / 1024);
            return sizes;
        }(),
        0.5);
    state.counters["recipes"] = recipes;
    state.counters["median_ms"] = percentile(times, 0.5);
    state.counters["p90_ms"] = percentile(times, 0.9);
    state.counters["pages_per_s"] = extracted / (wall / 1000);
    state.counters["cpu_ms_per_page"] = cpu / extracted;
    state.counters["wall_ms_per_page"] = wall / extracted;
}
BENCHMARK(ExtractPageSet)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Resident memory of every process from page 100 to page 1,000 of the varied set.
void MemoryOverVariedPages(benchmark::State& state)
{
    const QStringList& pages = pageSet();
    for (auto _ : state) {
        QStringList run;
        for (int i = 0; i < 1000; ++i)
            run.append(pages[i % pages.size()]);
        extractAll(run.mid(0, 100), 1);
        state.counters["rss_100_mb"] = residentMegabytes(false);
        extractAll(run.mid(100, 400), 1);
        state.counters["rss_500_mb"] = residentMegabytes(false);
        extractAll(run.mid(500), 1);
        state.counters["rss_1000_mb"] = residentMegabytes(false);
        state.counters["peak_rss_mb"] = residentMegabytes(true);
    }
}
BENCHMARK(MemoryOverVariedPages)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .beforeApplication = [] {
                                                           QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
                                                       }});
}
