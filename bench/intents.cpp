// nimo-intents on a 300 KB recipe page served from 127.0.0.1: the time from the process's
// start to its JSON on standard output, with the split the program's debug log gives (before
// main, the application, the page download, the rest up to the answer), and, in a process of
// the benchmark's own, the web engine's start and the extraction of the same page once the
// engine runs.
#include "bench/BenchMain.h"
#include "bench/RecipePageSet.h"
#include "framework/extraction/Pantry.h"
#include "platform/web/HiddenPage.h"
#include "tests/support/LocalHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

const QString pageUrl = QStringLiteral("https://cooking.example/recipes/lemon-cake");

QString page300Kb()
{
    static const QString page = nimo::bench::RecipePageMaker(27).make(0, 300 * 1024);
    return page;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The milliseconds a debug line of the program reports, or -1.
double logged(const QString& log, const QString& what)
{
    const QRegularExpression line(QStringLiteral("nimo-intents: %1 (?:after|in) (\\d+) ms").arg(what));
    const auto match = line.match(log);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

void NimoIntents300KbPage(benchmark::State& state)
{
    nimo::test::LocalHttpServer server;
    server.route("/cake", 200, "text/html; charset=utf-8", page300Kb().toUtf8());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("nimo.app.debug=true"));
    std::vector<double> total, beforeMain, application, download, answer;
    for (auto _ : state) {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(NIMO_INTENTS_PROGRAM), {QString::fromLatin1(server.url("/cake"))});
        double printed = -1;
        // The answer is drained as it comes, or a finished process with unread output would keep
        // this loop spinning.
        while (process.state() != QProcess::NotRunning || process.bytesAvailable()) {
            if (!process.waitForReadyRead(100) && process.state() != QProcess::NotRunning)
                continue;
            if (printed < 0 && process.bytesAvailable() > 0)
                printed = double(clock.nsecsElapsed()) / 1e6;
            process.readAllStandardOutput();
        }
        process.waitForFinished();
        if (process.exitCode() != 0) {
            state.SkipWithError("no recipe printed");
            return;
        }
        const QString log = QString::fromUtf8(process.readAllStandardError());
        const double answered = logged(log, QStringLiteral("answered"));
        total.push_back(printed);
        answer.push_back(answered);
        beforeMain.push_back(printed - answered);
        application.push_back(logged(log, QStringLiteral("application made")));
        download.push_back(logged(log, QStringLiteral("page downloaded")));
        state.SetIterationTime(printed / 1000);
    }
    state.counters["start_to_json_ms"] = median(total);
    state.counters["before_main_ms"] = median(beforeMain);
    state.counters["application_ms"] = median(application);
    state.counters["download_ms"] = median(download);
    state.counters["main_to_answer_ms"] = median(answer);
}
BENCHMARK(NimoIntents300KbPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The web engine's start in a fresh process, as nimo-intents pays it: from making the hidden
// page to the answer of its first program.
void WebEngineStart(benchmark::State& state)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        pantry::Pantry::webView().evaluate(QStringLiteral("1 + 1"),
                                           [&](const QVariant&, const QString&) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.counters["engine_start_ms"] = double(clock.nsecsElapsed()) / 1e6;
    }
}
BENCHMARK(WebEngineStart)->Unit(benchmark::kMillisecond)->Iterations(1);

// The extraction of the same page once the engine runs.
void Extract300KbPageWarm(benchmark::State& state)
{
    const QString page = page300Kb();
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        bool done = false;
        pantry::Pantry::withHtml(page, pageUrl, false, false, std::nullopt,
                                 [&](std::optional<pantry::Pantry>) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = median(times);
}
BENCHMARK(Extract300KbPageWarm)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .beforeApplication = [] {
                                                           QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
                                                       }});
}
