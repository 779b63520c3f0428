#pragma once
// Benchmarks of the whole program, from its start to its end: the benchmark starts itself
// again as a child that runs the nimo program as main.cpp builds it, over a data folder the
// benchmark prepared, drives it as a user would and reports what it saw on its standard
// output, one "name value" line each. Times cross the two processes on the monotonic clock.
#include "app/Features.h"
#include "app/shell/Program.h"
#include "app/shell/RootViewController.h"
#include "platform/log/Categories.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/QtEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>

namespace nimo::bench {

inline constexpr char childFlag[] = "--program-child";

// Milliseconds of the monotonic clock, the same clock in every process of the machine.
inline double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

inline double residentMB()
{
    return double(test::statusBytes("VmRSS")) / (1024.0 * 1024.0);
}

// Milliseconds of CPU time the process has used, all its threads counted: the fair figure
// where other work shares the machine.
inline double processCpuMs()
{
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return double(used.tv_sec) * 1000.0 + double(used.tv_nsec) / 1e6;
}

// Child side: one figure for the benchmark.
inline void report(const char* name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

// Child side: a moment of the run, as "<name>_at" (monotonic) and "<name>_cpu" (process CPU).
inline void moment(const char* name)
{
    const QByteArray at = QByteArray(name) + "_at";
    const QByteArray cpu = QByteArray(name) + "_cpu";
    report(at.constData(), monotonicMs());
    report(cpu.constData(), processCpuMs());
}

// The size in MB of the files of a store in the data folder (the file, its log and index).
inline double storeFilesMB(const QString& fileName)
{
    qint64 bytes = 0;
    QDirIterator files(qEnvironmentVariable("XDG_DATA_HOME"), {fileName + QStringLiteral("*")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
    }
    return double(bytes) / (1024.0 * 1024.0);
}

// Notes the first paint of a widget, or of any widget inside it, from now on.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget, std::function<void()> painted) : widget_(widget), painted_(std::move(painted))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || !painted_ || !widget_)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && (target == widget_ || widget_->isAncestorOf(target))) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, std::exchange(painted_, {}));
        }
        return false;
    }

private:
    QPointer<QWidget> widget_;
    std::function<void()> painted_;
};

// The longest time the main queue gave no turn to a timer that asks for one every 5 ms: how
// long the window could not answer the user.
class StallWatch : public QObject {
public:
    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            const double now = monotonicMs();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
    }
    void start()
    {
        last_ = monotonicMs();
        longest_ = 0;
        timer_.start();
    }
    double stop()
    {
        timer_.stop();
        return std::max(longest_, monotonicMs() - last_);
    }

private:
    QTimer timer_;
    double last_ = 0;
    double longest_ = 0;
};

// Quits as the menu's Quit does, noting when.
inline void quitProgram()
{
    moment("quit");
    QApplication::closeAllWindows();
}

// The child: the program as main.cpp runs it, and `drive` once its window has painted.
inline int runProgramChild(int argc, char** argv, const std::function<void(Program&)>& drive)
{
    moment("main");
    platform::setDefaultLoggingRules();
    QApplication app(argc, argv);

    Program::nameApplication();
    installFeatures();

    Program program;
    if (program.start({}) != Program::Start::running)
        return 3;
    FirstPaint painted(program.root(), [&] {
        moment("painted");
        drive(program);
    });
    return app.exec();
}

// Parent side: what one run of the child reported, and when it started and ended.
struct ChildRun {
    QHash<QString, double> figures;
    double startedAt = 0;
    double endedAt = 0;
    bool finished = false;
    QString errors;

    double figure(const char* name) const { return figures.value(QString::fromLatin1(name), -1); }
    // CPU milliseconds the child used from one reported moment (or its start) to another.
    double cpuBetween(const char* from, const char* to) const
    {
        const auto cpu = [this](const char* name) {
            return qstrcmp(name, "start") == 0 ? 0.0 : figure((QByteArray(name) + "_cpu").constData());
        };
        return cpu(to) - cpu(from);
    }
    // Milliseconds from one reported moment (or the start, or the end) to another.
    double between(const char* from, const char* to) const
    {
        const auto at = [this](const char* name) {
            if (qstrcmp(name, "start") == 0)
                return startedAt;
            if (qstrcmp(name, "end") == 0)
                return endedAt;
            return figure((QByteArray(name) + "_at").constData());
        };
        return at(to) - at(from);
    }
};

// Runs this benchmark program again as the child, with the data, settings and cache folders
// under `home` and a runtime folder of its own, so that no other nimo on the machine meets it.
inline ChildRun runChild(const QStringList& arguments, const QString& home, int timeoutMs = 300000)
{
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    ChildRun run;
    run.startedAt = monotonicMs();
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(childFlag)} + arguments);
    run.finished = child.waitForFinished(timeoutMs);
    run.endedAt = monotonicMs();
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            run.figures.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    run.errors = QString::fromLocal8Bit(child.readAllStandardError());
    run.finished = run.finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}

} // namespace nimo::bench
