// Page extraction through the hidden web view over a varied set of recipe pages, one at a
// time and several at once, where the time of one page goes, the classifier fallback over a
// long page, the memory of a long run of extractions of different pages, and what this machine
// charges for page faults.
#include "bench/BenchMain.h"
#include "bench/RecipePageSet.h"
#include "framework/extraction/NiMo.h"
#include "framework/extraction/PageCode.h"
#include "framework/extraction/PageScript.h"
#include "framework/extraction/Pantry.h"
#include "platform/web/HiddenPage.h"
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
#include <chrono>
#include <ctime>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QString pageUrl = QStringLiteral("https://cooking.example/recipes/lemon-cake");

// The pids of this process and of every process below it (the web engine's), from each
// thread's list of the children it started.
QStringList processTree()
{
    QStringList pids = {QString::number(getpid())};
    for (qsizetype i = 0; i < pids.size(); ++i) {
        const QDir tasks("/proc/" + pids[i] + "/task");
        for (const auto& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks.filePath(task + "/children"));
            if (children.open(QIODevice::ReadOnly))
                pids += QString::fromLatin1(children.readAll()).split(' ', Qt::SkipEmptyParts);
        }
    }
    return pids;
}

// The web engine's processes: every process below this one.
QStringList webProcesses()
{
    QStringList pids = processTree();
    pids.removeFirst();
    return pids;
}

// Memory of the processes, in MB: their resident sizes added up, which counts a library page
// once for each process that maps it, and their proportional sizes, which share such a page
// among them and so add up to what the processes hold together.
struct Memory {
    double resident = 0;
    double proportional = 0;
};

Memory memoryMegabytes(const QStringList& pids)
{
    Memory total;
    for (const auto& pid : pids) {
        QFile rollup("/proc/" + pid + "/smaps_rollup");
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        for (const auto& line : QString::fromLatin1(rollup.readAll()).split('\n')) {
            const double megabytes = line.section(':', 1).trimmed().section(' ', 0, 0).toDouble() / 1024;
            if (line.startsWith("Rss:"))
                total.resident += megabytes;
            else if (line.startsWith("Pss:"))
                total.proportional += megabytes;
        }
    }
    return total;
}

// CPU time each process has used, in milliseconds, to the nanosecond (every thread's
// scheduler record, where the clock-tick counts of /proc/<pid>/stat are 10 ms coarse).
QHash<QString, double> cpuMilliseconds(const QStringList& pids)
{
    QHash<QString, double> used;
    for (const auto& pid : pids) {
        const QDir tasks("/proc/" + pid + "/task");
        for (const auto& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile schedstat(tasks.filePath(task + "/schedstat"));
            if (schedstat.open(QIODevice::ReadOnly))
                used[pid] += QString::fromLatin1(schedstat.readAll()).section(' ', 0, 0).toDouble() / 1e6;
        }
    }
    return used;
}

// The CPU time used between two readings, by processes that lived through them or started
// since (a web process replaced in between takes what it used since the first reading along).
double cpuSince(const QHash<QString, double>& before, const QHash<QString, double>& after)
{
    double total = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        total += it.value() - before.value(it.key(), 0);
    return total;
}

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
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
    double wall = 0, appCpu = 0, webCpu = 0;
    int extracted = 0, recipes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const QStringList app = {QString::number(getpid())};
        const auto appBefore = cpuMilliseconds(app), webBefore = cpuMilliseconds(webProcesses());
        const auto round = extractAll(pages, inFlight, &recipes);
        appCpu += cpuSince(appBefore, cpuMilliseconds(app));
        webCpu += cpuSince(webBefore, cpuMilliseconds(webProcesses()));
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
    state.counters["cpu_ms_per_page"] = (appCpu + webCpu) / extracted;
    state.counters["app_cpu_ms_per_page"] = appCpu / extracted;
    state.counters["web_cpu_ms_per_page"] = webCpu / extracted;
    state.counters["wall_ms_per_page"] = wall / extracted;
}
BENCHMARK(ExtractPageSet)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Where the time of one page goes: the app's main thread preparing the program and handing it
// over, and the web process taking the page text over (as one program, or in pieces), parsing
// it, and running the script. CPU time per page, the median over the set; every program
// differs from the last, so that none is answered from the engine's compilation cache.
void WhereThePageTimeGoes(benchmark::State& state)
{
    const QStringList& pages = pageSet();
    platform::HiddenPage page;
    const QString library = pantry::PageScript::library(pantry::Pantry::pantry());
    int serial = 0;
    const auto evaluate = [&](QStringList programs, double* handOver) {
        programs.last() += QStringLiteral("\n// %1").arg(++serial);
        bool finished = false;
        const double before = threadCpuMilliseconds();
        page.evaluate(
            programs, [&](const QVariant&, const QString&) { finished = true; }, 60000, library);
        if (handOver)
            *handOver = threadCpuMilliseconds() - before;
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    evaluate({QStringLiteral("1")}, nullptr);
    // The stripped text handed over, and what the page then does with it.
    const auto inPieces = [](const QString& text, const QString& then) {
        QStringList programs;
        for (qsizetype at = 0; at < text.size(); at += 16 * 1024)
            programs.append(QStringLiteral("(window.benchText = window.benchText || []).push(%1);")
                                .arg(pantry::PageScript::literal(text.mid(at, 16 * 1024))));
        programs.append(
            QStringLiteral("(function() { let html = benchText.join(''); benchText = []; %1 })()").arg(then));
        return programs;
    };
    const QString count = QStringLiteral("return html.length;");
    const QString parse =
        QStringLiteral("return new DOMParser().parseFromString(html, 'text/html').getElementsByTagName('*').length;");
    struct Stage {
        const char* name;
        std::function<QStringList(const QString&)> programs;
        std::vector<double> prepare = {}, handOver = {}, web = {};
    };
    std::vector<Stage> stages = {
        {"text_whole",
         [&](const QString& html) {
             return QStringList{QStringLiteral("(function() { let html = %1; %2 })()")
                                    .arg(pantry::PageScript::literal(pantry::PageCode::strip(html).html), count)};
         }},
        {"text_pieces", [&](const QString& html) { return inPieces(pantry::PageCode::strip(html).html, count); }},
        {"parse", [&](const QString& html) { return inPieces(pantry::PageCode::strip(html).html, parse); }},
        {"script", [&](const QString& html) { return *pantry::PageScript::pieces(html, pageUrl, true); }},
    };
    for (auto _ : state) {
        for (const auto& html : pages) {
            for (auto& stage : stages) {
                const auto webBefore = cpuMilliseconds(webProcesses());
                const double before = threadCpuMilliseconds();
                const QStringList programs = stage.programs(html);
                stage.prepare.push_back(threadCpuMilliseconds() - before);
                double handOver = 0;
                evaluate(programs, &handOver);
                stage.handOver.push_back(handOver);
                stage.web.push_back(cpuSince(webBefore, cpuMilliseconds(webProcesses())));
            }
        }
    }
    for (const auto& stage : stages) {
        state.counters[std::string(stage.name) + "_prepare_ms"] = percentile(stage.prepare, 0.5);
        state.counters[std::string(stage.name) + "_hand_over_ms"] = percentile(stage.handOver, 0.5);
        state.counters[std::string(stage.name) + "_web_ms"] = percentile(stage.web, 0.5);
    }
}
BENCHMARK(WhereThePageTimeGoes)->Unit(benchmark::kMillisecond)->Iterations(2);

// The highest memory of the whole process tree while it lives, read on a thread of its own
// every `interval`, so that reading it (slow for large processes) takes nothing from the main
// thread that runs the pages.
class PeakSampler {
public:
    explicit PeakSampler(std::chrono::milliseconds interval)
        : thread_([this, interval](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  const QStringList pids = processTree();
                  const Memory own = memoryMegabytes(pids.mid(0, 1)), web = memoryMegabytes(pids.mid(1));
                  peak_.resident = std::max(peak_.resident, own.resident + web.resident);
                  peak_.proportional = std::max(peak_.proportional, own.proportional + web.proportional);
                  webPeak_ = std::max(webPeak_, web.proportional);
                  std::this_thread::sleep_for(interval);
              }
          })
    {
    }

    Memory stop()
    {
        thread_.request_stop();
        thread_.join();
        return peak_;
    }

    // The proportional peak of the web processes alone, once stopped.
    double webPeak() const { return webPeak_; }

private:
    Memory peak_;
    double webPeak_ = 0;
    std::jthread thread_;
};

// Memory of the whole process tree over a long run of pages, the varied set over and over, with
// `inFlight` pages under way at once: its peak as the run goes (and the web processes' own), the
// tree and the web processes after 100, 500 and all pages, and the pages extracted per second.
// Long enough for every web process to reach the point where it has to free what earlier pages
// left, which a run of the set alone does not show.
void MemoryOverVariedPages(benchmark::State& state)
{
    constexpr int runLength = 1100;
    const int inFlight = int(state.range(0));
    const QStringList& pages = pageSet();
    for (auto _ : state) {
        QStringList run;
        for (int i = 0; i < runLength; ++i)
            run.append(pages[i % pages.size()]);
        const auto measure = [&](const char* name) {
            state.counters[std::string("pss_") + name + "_mb"] = memoryMegabytes(processTree()).proportional;
            state.counters[std::string("web_pss_") + name + "_mb"] = memoryMegabytes(webProcesses()).proportional;
        };
        QElapsedTimer clock;
        clock.start();
        PeakSampler sampler(std::chrono::milliseconds(100));
        extractAll(run.mid(0, 100), inFlight);
        measure("100");
        extractAll(run.mid(100, 400), inFlight);
        measure("500");
        extractAll(run.mid(500), inFlight);
        measure("all");
        const Memory peak = sampler.stop();
        state.counters["pages_per_s"] = runLength / (double(clock.nsecsElapsed()) / 1e9);
        state.counters["peak_tree_pss_mb"] = peak.proportional;
        state.counters["peak_tree_rss_sum_mb"] = peak.resident;
        state.counters["peak_web_pss_mb"] = sampler.webPeak();
    }
}
BENCHMARK(MemoryOverVariedPages)->Arg(1)->Arg(4)->Unit(benchmark::kSecond)->Iterations(1);

// What this machine charges for the page faults a web process takes on every page: the cost of
// one, and how much four processes faulting at once get done against one alone, beside the
// same for plain computation. Ordinary hardware faults a page in a fraction of a microsecond
// and runs four of either at nearly four times the one.
double secondsInProcesses(int processes, void (*work)())
{
    QElapsedTimer clock;
    clock.start();
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = fork();
        if (child == 0) {
            work();
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
        waitpid(child, nullptr, 0);
    return double(clock.nsecsElapsed()) / 1e9;
}

constexpr size_t faultedBytes = 8 << 20;
constexpr int faultRounds = 50;

void faultPages()
{
    for (int round = 0; round < faultRounds; ++round) {
        auto* memory =
            static_cast<char*>(mmap(nullptr, faultedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (memory == MAP_FAILED)
            _exit(1);
        for (size_t at = 0; at < faultedBytes; at += 4096)
            memory[at] = 1;
        munmap(memory, faultedBytes);
    }
}

void compute()
{
    volatile unsigned value = 1;
    for (int i = 0; i < 300'000'000; ++i)
        value = value * 1664525u + 1013904223u;
}

void MachinePageFaults(benchmark::State& state)
{
    for (auto _ : state) {
        const double faultingOne = secondsInProcesses(1, faultPages);
        const double faultingFour = secondsInProcesses(4, faultPages);
        const double computingOne = secondsInProcesses(1, compute);
        const double computingFour = secondsInProcesses(4, compute);
        state.counters["us_per_fault"] = faultingOne * 1e6 / (double(faultRounds) * double(faultedBytes / 4096));
        state.counters["four_faulting_speedup"] = 4 * faultingOne / faultingFour;
        state.counters["four_computing_speedup"] = 4 * computingOne / computingFour;
    }
}
BENCHMARK(MachinePageFaults)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .beforeApplication = [] {
                                                           QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
                                                       }});
}
