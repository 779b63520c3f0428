// A session that ends with a plain signal (a logout without a session manager, the service
// manager's stop, the terminal gone, Ctrl+C in it): the program saves the open edit and ends, and
// the next start finds it. The further signals a session sends (a logout's SIGHUP after its
// SIGTERM, a closed terminal's two SIGHUPs) are the same end, also on two busy processors. A
// library folder that does not answer ends the program all the same within a few seconds, said
// on its error output, and so does a quit. A scan under way in the recipe's picture strip does not
// hold the end up.
// The program runs as a process of its own, which gets the signals; wide and narrow.
#include "framework/ui/ImagesView.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/BusyProcessors.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/FlakyFolder.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace nimo;

namespace {

// Set for the program started by the tests below: its width, the title of the recipe it edits, its
// data folder, and whether it scans into the recipe's pictures meanwhile.
constexpr char childVariable[] = "NIMO_SESSION_END_CHILD";
constexpr char scanning[] = "scanning";
constexpr char quitting[] = "quitting";
constexpr char editingLine[] = "editing the recipe ";
constexpr char showingLine[] = "showing the recipe ";
const QString typed = QStringLiteral(" with Leeks");

// Whether a scanning session this one started has loaded SANE's test backend: a scan is under
// way. The search for scanners before it loads the backend too, but ends.
bool scanUnderWay()
{
    return test::childLoads("scan", "libsane-test");
}

// A line of the process's status file: its fields after the name, empty when there is no such line.
QByteArray statusLine(qint64 pid, const QByteArray& name)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    return {};
}

// Whether the signal sent to the process has reached one of its threads (or the process is gone).
bool delivered(qint64 pid, int signal)
{
    const QByteArray pending = statusLine(pid, "ShdPnd");
    return pending.isEmpty() || !(pending.toULongLong(nullptr, 16) & (1ULL << (signal - 1)));
}

// The state letter of each thread of the process that has not been reaped.
QByteArray threadStates(qint64 pid)
{
    QByteArray states;
    for (const QString& thread :
         QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        states += line.mid(line.lastIndexOf(')') + 2, 1);
    }
    return states;
}


// The library folder's own bound on the program's end, and what a busy machine may add to it.
constexpr int boundMs = 8000;
constexpr int marginMs = 4000;

// Whether the process is gone but for the threads the folder holds, each waiting where no signal
// reaches it.
bool goneButForTheFolder(qint64 pid, const test::FlakyFolder& folder)
{
    const QByteArray states = threadStates(pid);
    const auto held = states.count('D');
    return states.count('Z') + held == states.size() && held <= folder.waiting();
}

// The program whose session ends: a recipe of its library open and its title edited, until a
// signal ends it.
class SessionEndProgram : public test::WholeProgram { };

TEST_F(SessionEndProgram, editsUntilASignalEndsIt)
{
    const QStringList asked = qEnvironmentVariable(childVariable).split(u'|');
    if (asked.size() != 4)
        GTEST_SKIP() << "started by the session-end tests as a program of its own";
    const bool scans = asked[3] == QLatin1String(scanning);
    const bool quits = asked[3] == QLatin1String(quitting);
    // A scanner whose page never ends.
    if (scans) {
        ASSERT_TRUE(test::useSaneTestDevice(test::SaneTestDevice::stalling));
    }
    // The library of the test that started this program.
    qputenv("XDG_DATA_HOME", asked[2].toLocal8Bit());
    restartProgram();
    resize(asked[0].toInt(), 800);
    openRecipe(libraryRecipe(asked[1]));
    if (quits) {
        // Nothing unsaved: the user quits with the keys when the test says so, and the program
        // ends as its main() ends it.
        QSocketNotifier told(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&told, &QSocketNotifier::activated, [&] {
            told.setEnabled(false);
            key(Qt::Key_Q, Qt::ControlModifier);
        });
        std::printf("%s%s\n", showingLine, qPrintable(asked[1]));
        std::fflush(stdout);
        QApplication::exec();
        program->end();
        return;
    }
    editTitle(typed);
    if (HasFatalFailure())
        return;
    if (scans) {
        pantry::ImagesView* strip = recipeScreen()->imagesView();
        ASSERT_TRUE(choose([&] { QTest::mouseClick(strip->addImagesButton(), Qt::LeftButton); },
                           pantry::localized::text(QStringLiteral(".Scan"))));
        ASSERT_TRUE(test::waitFor([&] { return strip->scan() && scanUnderWay(); }))
            << "no scan under way";
    }
    std::printf("%s%s\n", editingLine, qPrintable(asked[1]));
    std::fflush(stdout);
    QApplication::exec();
}

class SessionEnd : public ::testing::Test {
protected:
    static constexpr int wide = 1100;
    static constexpr int narrow = 420;

    void SetUp() override { closeLibrary(); }
    void TearDown() override
    {
        if (child && child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished();
        }
        closeLibrary();
    }

    // Starts the program of its own on the library, and waits until it edits a new recipe of
    // that title (and scans into its pictures, when asked to).
    void startEditing(int width, const QString& title, bool scans = false)
    {
        startAs(width, title, scans ? scanning : "", editingLine);
    }

    // Starts the program of its own on the library in the way asked, and waits for its line
    // saying that it is under way with a new recipe of that title.
    void startAs(int width, const QString& title, const char* way, const char* line)
    {
        child = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable),
                           QStringLiteral("%1|%2|%3|%4")
                               .arg(width)
                               .arg(title, qEnvironmentVariable("XDG_DATA_HOME"), QLatin1String(way)));
        child->setProcessEnvironment(environment);
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SessionEndProgram.editsUntilASignalEndsIt")});
        ASSERT_TRUE(child->waitForStarted());
        const QByteArray expected = line + title.toUtf8();
        QByteArray output;
        ASSERT_TRUE(test::waitFor(
            [&] {
                output += child->readAllStandardOutput();
                return output.contains(expected) || child->state() == QProcess::NotRunning;
            },
            120000));
        ASSERT_TRUE(output.contains(expected)) << output.toStdString() << child->readAllStandardError().toStdString();
    }

    // Sends the signal, and waits until the program ended.
    void send(int signal)
    {
        ASSERT_EQ(::kill(pid_t(child->processId()), signal), 0);
        waitForEnd();
    }

    void waitForEnd()
    {
        ASSERT_TRUE(test::waitFor([&] { return child->state() == QProcess::NotRunning; }, 60000))
            << "the program did not end";
    }

    // The recipe's title as the next start of the library reads it.
    static bool stored(const QString& title)
    {
        const bool found = RecipeObject::findTitle(title) != nullptr;
        closeLibrary();
        return found;
    }

    // The library on a network-like folder of its own; none where the test has nothing more to do.
    static std::unique_ptr<test::FlakyFolder> libraryOnFlakyFolder()
    {
        const auto disk = test::smallDisk(32);
        if (!disk)
            return nullptr;
        auto folder = test::FlakyFolder::homeOn(*disk);
        qputenv("XDG_DATA_HOME", test::FlakyFolder::homeOf(*disk).toUtf8());
        return folder;
    }

    static void closeLibrary()
    {
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
    }

    std::unique_ptr<QProcess> child;
};

TEST_F(SessionEnd, eachEndingSignalSavesTheOpenEditBeforeTheProgramEnds)
{
    const struct {
        const char* what;
        int signal;
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (int width : {wide, narrow})
        for (const auto& each : endings) {
            SCOPED_TRACE(std::string(width == wide ? "wide, " : "narrow, ") + each.what);
            const QString title = QStringLiteral("Soup at %1 %2").arg(QLatin1String(each.what)).arg(width);
            startEditing(width, title);
            if (HasFatalFailure())
                return;
            send(each.signal);
            EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
            EXPECT_TRUE(stored(title + typed)) << "the edit was lost";
            EXPECT_FALSE(stored(title));
        }
}

// A session seldom sends one signal: a logout sends SIGTERM and at once SIGHUP, a closed
// terminal SIGHUP from its shell and again from the system. Sent together or once the first has
// reached the program, on an idle machine and on two busy processors, the later ones are the same
// end: the edit is saved and the program ends as after one.
TEST_F(SessionEnd, furtherSignalsAreTheSameEndAndTheOpenEditIsStillSaved)
{
    const struct {
        const char* what;
        int first;
        int second;
        bool once;
    } sequences[] = {
        {"SIGTERM and SIGHUP together", SIGTERM, SIGHUP, false},
        {"SIGTERM, then SIGHUP once it arrived", SIGTERM, SIGHUP, true},
        {"SIGHUP, then SIGHUP once it arrived", SIGHUP, SIGHUP, true},
    };
    for (bool busy : {false, true})
        for (const auto& each : sequences) {
            SCOPED_TRACE(std::string(busy ? "two busy processors, " : "") + each.what);
            std::optional<test::BusyProcessors> crowded;
            if (busy)
                crowded.emplace(2, 2);
            const QString title = QStringLiteral("Soup at %1%2").arg(QLatin1String(each.what), busy ? u" busy" : u"");
            startEditing(wide, title);
            if (HasFatalFailure())
                return;
            const auto pid = child->processId();
            ASSERT_EQ(::kill(pid_t(pid), each.first), 0);
            if (each.once) {
                ASSERT_TRUE(test::waitFor([&] { return delivered(pid, each.first); }));
            }
            ASSERT_EQ(::kill(pid_t(pid), each.second), 0);
            waitForEnd();
            EXPECT_EQ(child->exitStatus(), QProcess::NormalExit) << "ended by the second signal";
            EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
            EXPECT_TRUE(stored(title + typed)) << "the edit was lost";
        }
}

// A scan under way when the session ends (a scanner that stops mid-page, a search of the network)
// is stopped with the program: the end saves the edit and comes well within its bound, which
// ends a late program with its own error line and status.
TEST_F(SessionEnd, aScanUnderWayDoesNotHoldUpTheEnd)
{
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        const QString title = QStringLiteral("Scanned Soup at %1").arg(width);
        startEditing(width, title, true);
        if (HasFatalFailure())
            return;
        send(SIGTERM);
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardError().toStdString();
        EXPECT_TRUE(stored(title + typed)) << "the edit was lost";
    }
}

// The library on a network-like folder that stops answering once the edit is open, and the
// session's further signals meanwhile: the program ends at its bound and says what it could not
// save. Only a call that the folder has taken keeps a thread of the process, which the system
// holds until the folder answers, however the process ends; every other thread is gone.
TEST_F(SessionEnd, aFolderThatDoesNotAnswerEndsTheProgramWithinABoundAndSaysSo)
{
    const auto flaky = libraryOnFlakyFolder();
    if (!flaky)
        return;
    test::FlakyFolder& folder = *flaky;

    const QString title = QStringLiteral("Stalled Soup");
    startEditing(wide, title);
    if (HasFatalFailure())
        return;
    const auto pid = child->processId();
    folder.stall();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(test::waitFor([&] { return folder.waiting() > 0; })) << "the edit was not saved";
    for (int later : {SIGHUP, SIGHUP, SIGINT}) {
        ASSERT_EQ(::kill(pid_t(pid), later), 0);
        ASSERT_TRUE(test::waitFor([&] { return delivered(pid, later); }));
    }
    EXPECT_TRUE(test::waitFor([&] { return goneButForTheFolder(pid, folder); },
                              int(boundMs + marginMs - sinceSignal.elapsed())))
        << "threads in these states after " << sinceSignal.elapsed() << " ms: " << threadStates(pid).toStdString();
    const QString expected = QStringLiteral("the open edit of “Stalled Soup with Leeks” could not be saved");
    QString told;
    EXPECT_TRUE(test::waitFor([&] {
        told += QString::fromLocal8Bit(child->readAllStandardError());
        return told.contains(expected);
    })) << told.toStdString();
    folder.restore();
    waitForEnd();
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child->exitCode(), 1);
    // The write under way reached the folder once it answered, or not; the library holds one of them.
    EXPECT_NE(stored(title), stored(title + typed)) << "the library lost the recipe";
}

// Quit with nothing unsaved while the library's folder does not answer: the window goes, and the
// program ends at the same bound as at a signal, saying on its error output that it could not let
// go of the library, however long the folder keeps it. The library keeps what it held.
TEST_F(SessionEnd, aQuitWhileTheFolderDoesNotAnswerEndsWithinTheBoundAndSaysSo)
{
    const auto folder = libraryOnFlakyFolder();
    if (!folder)
        return;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        const QString title = QStringLiteral("Quit Soup at %1").arg(width);
        startAs(width, title, quitting, showingLine);
        if (HasFatalFailure())
            return;
        const auto pid = child->processId();
        folder->stall();
        QElapsedTimer sinceQuit;
        sinceQuit.start();
        child->write("quit\n");
        EXPECT_TRUE(test::waitFor([&] { return goneButForTheFolder(pid, *folder); },
                                  int(boundMs + marginMs - sinceQuit.elapsed())))
            << "threads in these states after " << sinceQuit.elapsed() << " ms: " << threadStates(pid).toStdString();
        const QString expected =
            QStringLiteral("the program was quit, and the library could not be let go within 8 seconds");
        QString told;
        EXPECT_TRUE(test::waitFor([&] {
            told += QString::fromLocal8Bit(child->readAllStandardError());
            return told.contains(expected);
        })) << told.toStdString();
        folder->restore();
        waitForEnd();
        EXPECT_EQ(child->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child->exitCode(), 1);
        EXPECT_TRUE(stored(title)) << "the library lost the recipe";
    }
}

} // namespace
