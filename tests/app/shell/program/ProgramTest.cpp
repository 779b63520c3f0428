// The real program end to end: the window of the first start, links handed over by a second
// start of the built executable, the layouts as the window is resized, the menus and the keys.
#include "app/shell/Program.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SingleInstance.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/model/SharedDefaults.h"
#include "platform/objects/Context.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/ui/Animator.h"
#include "tests/app/shell/program/OwnRuntimeFolder.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/SessionBus.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocalServer>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace nimo;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Animator::setAnimationsEnabled(false);
        // Each test starts as a fresh home would, whatever section the tests before it left shown.
        test::forgetWindowState();
        alerts = &test::RecordingAlerts::install();
        // A settings screen that notes which page it was opened on.
        AppServices::shared().makePreferences = [this](const QString& page) {
            settingsOpened << page;
            return new QWidget;
        };
    }
    void TearDown() override
    {
        program.reset();
        AppServices::shared() = AppServices();
        test::RecordingAlerts::uninstall();
    }

    bool secondStart(const QStringList& arguments) { return test::secondStart(runtime, arguments); }

    // Starts the built program, which must end by itself; its exit code (-1 when it had to be
    // killed) and what it wrote on its error output.
    std::pair<int, QString> start(const QStringList& arguments,
                                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess started;
        started.setProcessEnvironment(environment);
        started.setWorkingDirectory(runtime.path());
        started.start(QStringLiteral(NIMO_PROGRAM), arguments);
        if (!started.waitForStarted())
            return {-1, {}};
        test::waitFor([&] { return started.state() == QProcess::NotRunning; }, 20000);
        if (started.state() != QProcess::NotRunning) {
            started.kill();
            started.waitForFinished();
            return {-1, {}};
        }
        return {started.exitStatus() == QProcess::NormalExit ? started.exitCode() : -1,
                QString::fromLocal8Bit(started.readAllStandardError())};
    }

    test::OwnRuntimeFolder runtime;
    std::unique_ptr<Program> program;
    test::RecordingAlerts* alerts = nullptr;
    QStringList settingsOpened;
};

TEST_F(ProgramTest, theProgramTakesLinksFromASecondStartSwitchesLayoutsAndAnswersMenusAndKeys)
{
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    QMainWindow* window = program->window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    RootViewController* root = program->root();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->regularController());
    // A wide window builds its own layout alone: the sections it does not show are not loaded.
    EXPECT_FALSE(root->compactController());
    for (Content* section : {&Content::feeds(), &Content::browser(), &Content::calendar(), &Content::shopping()})
        EXPECT_FALSE(section->loaded) << section->identifier().toStdString();

    // A fresh home has no sync account: the collection stays on this machine, nothing to warn of.
    ASSERT_TRUE(test::waitFor([] { return Store::shared().didFirstCheck(); }));
    QTest::qWait(50);
    EXPECT_TRUE(settingsOpened.isEmpty());
    EXPECT_FALSE(root->isPresenting());

    // A link handed over by a second start reaches this program, which shows its section.
    ASSERT_TRUE(secondStart({QStringLiteral("nimo://groceries")}));
    EXPECT_TRUE(test::waitFor([] { return &Content::current() == &Content::shopping(); }));

    // A file that cannot be opened is told to the user, by name.
    ASSERT_TRUE(secondStart({QStringLiteral("missing.nimorecipe")}));
    ASSERT_TRUE(test::waitFor([&] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown.back().alertSpec.title, localized::text(QStringLiteral("document.OpenFailed")));
    EXPECT_TRUE(alerts->shown.back().alertSpec.message.contains(QStringLiteral("missing.nimorecipe")));
    alerts->shown.clear();

    // Narrow, the tabs with their sheet bar; wide again, the sidebar; the section stays.
    window->resize(480, 720);
    ASSERT_TRUE(test::waitFor([&] { return root->compactController() != nullptr; }));
    EXPECT_FALSE(root->regularController());
    EXPECT_EQ(&Content::current(), &Content::shopping());
    window->resize(1100, 720);
    ASSERT_TRUE(test::waitFor([&] { return root->regularController() != nullptr; }));
    EXPECT_FALSE(root->compactController());
    EXPECT_EQ(&Content::current(), &Content::shopping());

    // The menus: File with the window's commands, Recipe with commands that need a recipe.
    QStringList menus;
    for (QAction* each : window->menuBar()->actions())
        menus << each->text();
    EXPECT_EQ(menus.first(), localized::text(QStringLiteral("menu.File")));
    EXPECT_TRUE(menus.contains(localized::text(QStringLiteral(".Recipe"))));
    QMenu* recipeMenu = program->menu()->recipeMenu();
    emit recipeMenu->aboutToShow();
    EXPECT_FALSE(program->menu()->action(MainMenu::Command::delete_)->isEnabled()) << "no recipe is shown";
    EXPECT_FALSE(program->menu()->action(MainMenu::Command::save)->isEnabled());
    emit recipeMenu->aboutToHide();

    // The settings key presents the settings over the window; while they are up the window's
    // commands hold still.
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(test::waitFor([&] { return root->isPresenting(); }));
    root->validateKeyCommands(true);
    for (QAction* command : root->keyCommands())
        EXPECT_FALSE(command->isEnabled()) << command->text().toStdString();
    root->validateKeyCommands(false);
}

// Quit right after a recipe was saved: the save still waiting on the store's queue is in the
// library when the program has quit.
TEST_F(ProgramTest, aSaveStillUnderWayWhenTheUserQuitsIsKept)
{
    Store::setShared(nullptr);
    RecipePersistence::install();
    std::promise<void> quitting;
    // Connected before the program's own handlers: the queue is held up until the quit begins.
    const auto connection =
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quitting] { quitting.set_value(); });
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    Store::shared().backgroundContext()->perform([held = quitting.get_future().share()] { held.wait(); });
    ASSERT_TRUE(pantry::Recipe::saving()->save(pantry::Recipe::empty(QStringLiteral("Saved at the quit")), {}));
    std::atomic<bool> saved = false;
    Store::shared().backgroundContext()->perform([&saved] { saved = true; });

    QTimer::singleShot(0, program->window(), [] { QApplication::closeAllWindows(); });
    QApplication::exec();
    QObject::disconnect(connection);
    EXPECT_TRUE(saved) << "the quit ended before the save";
    // The program ends with its store, as the process does; the next start reads the file.
    program.reset();
    Store::setShared(nullptr);
    EXPECT_TRUE(RecipeObject::findTitle(QStringLiteral("Saved at the quit")));
    Store::setShared(nullptr);
}

// The program keeps a mark of its own in each store file while it runs; a quit closes the library
// as a store closed properly leaves it: the marks gone, and the engine's log and index with them.
TEST_F(ProgramTest, aQuitClosesTheLibrary)
{
    test::TempFolder home;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    QProcess running;
    running.setProcessEnvironment(environment);
    running.setWorkingDirectory(runtime.path());
    running.start(QStringLiteral(NIMO_PROGRAM), {});
    ASSERT_TRUE(running.waitForStarted());
    const auto stop = qScopeGuard([&] {
        running.kill();
        running.waitForFinished();
    });
    // The program takes the session's end once its window is up and its library open.
    const auto caught = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(running.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigCgt:"))
                return bool(line.mid(7).trimmed().toULongLong(nullptr, 16) & (1ULL << (SIGTERM - 1)));
        return false;
    };
    // ... and has said in its lock that it is running: a signal while it still starts may find
    // it, starved of processors, past the end's bound.
    const auto started = [&] {
        for (QDirIterator each(home.path(), {QStringLiteral("nimo.lock")}, QDir::Files, QDirIterator::Subdirectories);
             each.hasNext();) {
            QFile lock(each.next());
            if (lock.open(QIODevice::ReadOnly) && lock.readAll().split('\n').value(1) == "running")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitFor([&] { return caught() && started(); })) << running.readAllStandardError().toStdString();
    QStringList stores;
    for (QDirIterator each(home.path(), {QStringLiteral("*.sqlite")}, QDir::Files, QDirIterator::Subdirectories);
         each.hasNext();)
        stores << each.next();
    ASSERT_FALSE(stores.isEmpty()) << "no library was opened";
    // The rows of the marks table, read without writing; -1 when it cannot be read.
    const auto marks = [](const QString& path) {
        sqlite3* db = nullptr;
        int rows = -1;
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM Z_MARK", -1, &count, nullptr) == SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW)
                rows = sqlite3_column_int(count, 0);
            sqlite3_finalize(count);
        }
        sqlite3_close(db);
        return rows;
    };
    for (const QString& store : std::as_const(stores))
        EXPECT_EQ(marks(store), 1) << store.toStdString();

    ASSERT_EQ(::kill(pid_t(running.processId()), SIGTERM), 0);
    ASSERT_TRUE(test::waitFor([&] { return running.state() == QProcess::NotRunning; }));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
    for (const QString& store : std::as_const(stores)) {
        SCOPED_TRACE(store.toStdString());
        EXPECT_FALSE(QFile::exists(store + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(store + QStringLiteral("-shm")));
        EXPECT_EQ(marks(store), 0);
    }
}

// The account stays the user's while its server is out of reach: every start would otherwise
// open the settings on an account that is set up right.
TEST_F(ProgramTest, aSyncAccountThatCannotBeReachedAtStartOpensNothing)
{
    Store::setShared(nullptr);
    const platform::CloudAccount account{QStringLiteral("cook"), QString(), QStringLiteral("127.0.0.1:1/nimo")};
    platform::CloudContainer::setDefault(std::make_shared<platform::CloudContainer>(
        QStringLiteral("default"), account, std::make_shared<platform::MemoryPasswords>()));
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    RootViewController* root = program->root();
    ASSERT_TRUE(root);
    ASSERT_TRUE(test::waitFor([] { return Store::shared().didFirstCheck(); }));
    EXPECT_NE(Store::shared().accountStatus(), platform::CloudAccountStatus::Available);
    EXPECT_TRUE(Store::shared().hasCloudAccount());
    EXPECT_TRUE(settingsOpened.isEmpty());
    EXPECT_FALSE(root->isPresenting());
    program.reset();
    Store::setShared(nullptr);
    platform::CloudContainer::setDefault(nullptr);
}

// Names of more bytes than a running program takes (each character is two) or more names
// than it takes are refused, whether a program runs or not, rather than opening a second
// program on the same store.
TEST_F(ProgramTest, aStartWithMoreThanCanBeHandedOverIsRefusedWithAMessage)
{
    const QStringList manyBytes(6, QString(100000, u'x'));
    QStringList manyNames;
    for (int i = 0; i <= SingleInstance::maxArguments; ++i)
        manyNames << QStringLiteral("Soup %1.nimorecipe").arg(i);
    const auto refusedAlone = [&](const QStringList& arguments) {
        const auto [code, errors] = start(arguments);
        EXPECT_EQ(code, 2);
        EXPECT_TRUE(errors.contains(QStringLiteral("too many files or links at once"))) << errors.toStdString();
    };
    refusedAlone(manyBytes);
    refusedAlone(manyNames);

    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    refusedAlone(manyBytes);
    refusedAlone(manyNames);
    EXPECT_TRUE(alerts->shown.empty()) << "nothing reached the running program";
    EXPECT_TRUE(secondStart(QStringList(3, QString(100000, u'x'))));
}

// A web engine that cannot start (here its helper program is missing) would end the program
// with a line of its own; the program says so itself, and ends.
TEST_F(ProgramTest, aStartWhereTheWebEngineCannotStartSaysSo)
{
    QProcessEnvironment broken = QProcessEnvironment::systemEnvironment();
    broken.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QStringLiteral("/nonexistent/QtWebEngineProcess"));
    const auto [code, errors] = start({}, broken);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("nimo: the web engine could not start: its helper program "
                                               "/nonexistent/QtWebEngineProcess is missing")))
        << errors.toStdString();
}

// The running program is busy (here: this test's thread waits for the second start without
// running its events): the second start says so, on its error output and on the desktop, and
// ends rather than run as a second program on the same store; the running program, once free,
// does not open what that start gave up on.
TEST_F(ProgramTest, aStartThatTheBusyProgramDoesNotAnswerSaysSoAndOpensNothing)
{
    test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeNotificationServer desktop(bus);
    ASSERT_TRUE(desktop.isRegistered());
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);

    QProcess second;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(runtime.path());
    second.start(QStringLiteral(NIMO_PROGRAM), {QStringLiteral("missing.nimorecipe")});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 3);
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError()).contains(QStringLiteral("did not answer")));
    const auto told = desktop.received();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.front().summary, localized::text(QStringLiteral("program.Busy")));
    EXPECT_EQ(told.front().body, localized::text(QStringLiteral("program.BusyText")));

    // Free again: a later start is taken, after the one given up on, which opens nothing.
    ASSERT_TRUE(secondStart({QStringLiteral("nimo://groceries")}));
    ASSERT_TRUE(test::waitFor([] { return &Content::current() == &Content::shopping(); }));
    EXPECT_TRUE(alerts->shown.empty()) << "the missing file was not looked for";
}

// A running program too busy to take connections (here: this test's thread makes the starts
// and waits for them without running its events) lets its socket's queue fill. Whether it
// answers never decides who the program is: every start, past a full queue too, says that
// the program is busy and ends, and none puts a socket of its own in that program's place.
TEST_F(ProgramTest, noStartRunsBesideAProgramThatNeverAnswers)
{
    SingleInstance busy;
    ASSERT_EQ(busy.listen(), SingleInstance::Listening::yes);
    busy.started();
    struct stat listening {};
    ASSERT_EQ(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &listening), 0);

    auto environment = QProcessEnvironment::systemEnvironment();
    // No desktop to tell: the starts' notifications fail at once rather than wait for one.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-bus").arg(runtime.path()));
    constexpr int starts = 60;
    constexpr int atOnce = 20;
    for (int first = 0; first < starts; first += atOnce) {
        std::vector<std::unique_ptr<QProcess>> batch;
        for (int i = 0; i < atOnce; ++i) {
            auto& started = batch.emplace_back(std::make_unique<QProcess>());
            started->setProcessEnvironment(environment);
            started->setWorkingDirectory(runtime.path());
            started->start(QStringLiteral(NIMO_PROGRAM), {QStringLiteral("nimo://groceries")});
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            QProcess& started = *batch[i];
            SCOPED_TRACE(first + int(i));
            // A start that runs as a program does not end by itself.
            if (!started.waitForFinished(60000)) {
                started.kill();
                started.waitForFinished();
                ADD_FAILURE() << "a start ran as a second program";
                continue;
            }
            EXPECT_EQ(started.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(started.exitCode(), 3);
            EXPECT_TRUE(QString::fromLocal8Bit(started.readAllStandardError()).contains(QStringLiteral("did not answer")));
        }
    }
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(SingleInstance::socketPath()).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, listening.st_ino) << "a start replaced the program's socket";
}

// The connections not yet accepted on the sockets this process listens on, as the system lists
// them: each under the path its listening socket was made at, with no number of its own.
int waitingToBeAccepted()
{
    QSet<QByteArray> own;
    for (const QString& descriptor : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(QStringLiteral("/proc/self/fd/") + descriptor);
        if (::readlink(link.constData(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:[", 8) == 0)
            own.insert(QByteArray(target + 8).chopped(1));
    }
    QFile sockets(QStringLiteral("/proc/net/unix"));
    if (!sockets.open(QIODevice::ReadOnly))
        return -1;
    QList<QList<QByteArray>> entries;
    for (const QByteArray& line : sockets.readAll().split('\n'))
        if (const QList<QByteArray> fields = line.simplified().split(' '); fields.size() == 8)
            entries << fields;
    QSet<QByteArray> listening;
    for (const auto& fields : entries)
        if (fields[3] == "00010000" && own.contains(fields[6]))
            listening.insert(fields[7]);
    return int(std::count_if(entries.cbegin(), entries.cend(), [&](const auto& fields) {
        return fields[6] == "0" && listening.contains(fields[7]);
    }));
}

// Starts at one instant, each handing one recipe link to `program`, and what reached it.
struct StartsAtOnce {
    static constexpr int count = 20;

    StartsAtOnce(SingleInstance& program, const QString& folder)
    {
        QObject::connect(&program, &SingleInstance::received,
                         [this](const SingleInstance::Message& message) { received << message.arguments; });
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/no-bus").arg(folder));
        for (int i = 0; i < count; ++i) {
            auto& started = starts.emplace_back(std::make_unique<QProcess>());
            started->setProcessEnvironment(environment);
            started->setWorkingDirectory(folder);
            sent << QStringLiteral("nimo://recipe/%1").arg(i);
            started->start(QStringLiteral(NIMO_PROGRAM), {sent.back()});
        }
    }

    // Whether `connected` of them wait to be accepted, as far as the system tells.
    static bool waitForConnections(int connected)
    {
        QDeadlineTimer deadline(120000);
        while (waitingToBeAccepted() < connected && !deadline.hasExpired())
            QThread::msleep(10);
        return waitingToBeAccepted() >= connected;
    }

    // Every start ended having handed its link over, and every link arrived.
    void expectEveryLinkHandedOver()
    {
        for (size_t i = 0; i < starts.size(); ++i) {
            QProcess& started = *starts[i];
            SCOPED_TRACE(int(i));
            ASSERT_TRUE(test::waitFor([&] { return started.state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(started.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(started.exitCode(), 0) << started.readAllStandardError().toStdString();
        }
        received.sort();
        sent.sort();
        EXPECT_EQ(received.join(QLatin1Char(' ')), sent.join(QLatin1Char(' ')));
    }

    std::vector<std::unique_ptr<QProcess>> starts;
    QStringList sent;
    QStringList received;
};

// Starts that come while the program is still starting (here: this test's thread holds the lock
// and listens, but runs no events until every start has connected and waited longer than it would
// for a program that runs) hand their links over once it is up, rather than give up on it.
TEST_F(ProgramTest, startsWaitForAProgramThatIsStillStarting)
{
    SingleInstance starting;
    ASSERT_EQ(starting.listen(), SingleInstance::Listening::yes);
    StartsAtOnce starts(starting, runtime.path());
    ASSERT_TRUE(StartsAtOnce::waitForConnections(StartsAtOnce::count));
    // Longer than a start waits for a program that runs, counted from the last start's connection.
    QThread::msleep(SingleInstance::answerWaitMs + 500);
    starts.expectEveryLinkHandedOver();
}

// A loaded machine leaves a running program unscheduled for seconds at a time (here: this test's
// thread holds it for 5 s once the first start has connected): starts at one instant wait that out,
// and every link reaches the program.
TEST_F(ProgramTest, startsAtOneInstantOutwaitAProgramThatALoadedMachineHolds)
{
    SingleInstance running;
    ASSERT_EQ(running.listen(), SingleInstance::Listening::yes);
    running.started();
    StartsAtOnce starts(running, runtime.path());
    ASSERT_TRUE(StartsAtOnce::waitForConnections(1));
    QThread::msleep(5000);
    starts.expectEveryLinkHandedOver();
}

// Sets the immutable flag of a file or folder while it lives, as chattr +i does, which root too
// cannot write past; not every file system or namespace allows it.
class Immutable {
public:
    explicit Immutable(const QString& path) : path_(path) { active_ = set(true); }
    ~Immutable()
    {
        if (active_)
            set(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool active() const { return active_; }

private:
    bool set(bool on) const
    {
        const int file = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (file < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(file);
        return done;
    }

    QString path_;
    bool active_ = false;
};

// Without its lock a start cannot tell whether another program has the library open, so one
// that cannot make or take the lock opens nothing: it says why and ends. Two starts at once
// against each lock that cannot be had: every start ends, none makes a file of its library, and
// each says why on its error output and on the desktop. A link in the lock's place is not
// followed.
TEST_F(ProgramTest, noStartOpensTheLibraryWithoutItsLock)
{
    test::SessionBus bus;
    ASSERT_TRUE(bus.isRunning());
    test::FakeNotificationServer desktop(bus);
    ASSERT_TRUE(desktop.isRegistered());

    struct Case {
        QString what;
        test::TempFolder runtime;
        test::TempFolder home;
        QString library = home.file(pantry::appGroupIdentifier);
        bool made = QDir().mkpath(library);
        QString lock = library + QStringLiteral("/nimo.lock");
        // Goes before the folders, which cannot be removed while it is set.
        std::unique_ptr<Immutable> immutable;
        std::unique_ptr<QLocalServer> socket;
        QString reason;
        std::vector<std::unique_ptr<QProcess>> starts;
    };
    std::vector<std::unique_ptr<Case>> cases;
    QStringList notMade;
    const auto add = [&](const QString& what) -> Case& {
        Case& added = *cases.emplace_back(std::make_unique<Case>());
        added.what = what;
        return added;
    };

    Case& folder = add(QStringLiteral("a folder"));
    ASSERT_TRUE(QDir().mkdir(folder.lock));
    folder.reason = qt_error_string(EISDIR);

    Case& link = add(QStringLiteral("a symbolic link"));
    const QString target = link.home.file(QStringLiteral("made-by-the-lock"));
    ASSERT_TRUE(QFile::link(target, link.lock));
    link.reason = QStringLiteral("it is a symbolic link");

    Case& immutable = add(QStringLiteral("an immutable file"));
    QFile made(immutable.lock);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    immutable.immutable = std::make_unique<Immutable>(immutable.lock);
    immutable.reason = qt_error_string(EPERM);
    if (!immutable.immutable->active()) {
        // Where files cannot be made immutable, a socket in the lock's place cannot be opened
        // either, by anyone.
        immutable.what = QStringLiteral("a socket");
        ASSERT_TRUE(QFile::remove(immutable.lock));
        immutable.socket = std::make_unique<QLocalServer>();
        ASSERT_TRUE(immutable.socket->listen(immutable.lock));
        immutable.reason = qt_error_string(ENXIO);
    }

    Case& unwritable = add(QStringLiteral("an unwritable library folder"));
    unwritable.immutable = std::make_unique<Immutable>(unwritable.library);
    unwritable.reason = qt_error_string(EPERM);
    if (!unwritable.immutable->active()) {
        notMade << unwritable.what;
        cases.pop_back();
    }

    for (auto& c : cases) {
        ASSERT_TRUE(c->made);
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), c->runtime.path());
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            environment.insert(QString::fromLatin1(name), c->home.path());
        for (int i = 0; i < 2; ++i) {
            auto& started = c->starts.emplace_back(std::make_unique<QProcess>());
            started->setProcessEnvironment(environment);
            started->setWorkingDirectory(c->home.path());
            started->start(QStringLiteral(NIMO_PROGRAM), {QStringLiteral("nimo://groceries")});
        }
    }
    // A start that runs as a program does not end by itself.
    test::waitFor(
        [&] {
            return std::all_of(cases.cbegin(), cases.cend(), [](const auto& c) {
                return std::all_of(c->starts.cbegin(), c->starts.cend(),
                                   [](const auto& started) { return started->state() == QProcess::NotRunning; });
            });
        },
        60000);

    const auto told = desktop.received();
    for (auto& c : cases) {
        SCOPED_TRACE(c->what.toStdString());
        for (auto& started : c->starts) {
            if (started->state() != QProcess::NotRunning) {
                started->kill();
                started->waitForFinished();
                ADD_FAILURE() << "a start ran as a program";
                continue;
            }
            EXPECT_EQ(started->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(started->exitCode(), 4);
            const QString errors = QString::fromLocal8Bit(started->readAllStandardError());
            EXPECT_TRUE(errors.contains(QStringLiteral("cannot take the lock %1 (%2)").arg(c->lock, c->reason)))
                << errors.toStdString();
        }
        const auto toldWhy = std::count_if(told.cbegin(), told.cend(), [&](const auto& notification) {
            return notification.summary == localized::text(QStringLiteral("program.NoLock")) &&
                   notification.body.contains(c->lock) && notification.body.contains(c->reason);
        });
        EXPECT_EQ(toldWhy, 2);
        QStringList made;
        for (QDirIterator library(c->home.path(), QDir::Files | QDir::Hidden | QDir::System,
                                  QDirIterator::Subdirectories);
             library.hasNext();)
            if (const QString file = library.next(); file != c->lock)
                made << file;
        EXPECT_TRUE(made.isEmpty()) << "made " << made.join(u',').toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(target)) << "the link was followed";
    if (!notMade.isEmpty())
        GTEST_SKIP() << "not made here, for lack of immutable files: "
                     << notMade.join(QStringLiteral(", ")).toStdString();
}

// Another user of the machine, whose programs run as nobody.
constexpr uid_t otherUser = 65534;

// A program of the other user: Python with a script, its first argument a path.
std::unique_ptr<QProcess> startAsOtherUser(const char* script, const QStringList& arguments)
{
    auto started = std::make_unique<QProcess>();
    started->setProcessChannelMode(QProcess::MergedChannels);
    started->start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=%1").arg(otherUser), QStringLiteral("--regid=%1").arg(otherUser),
                               QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                               QStringLiteral("-c"), QString::fromLatin1(script)} +
                       arguments);
    return started;
}

// Says "closed" and the bytes it was sent each time a start that connected goes.
constexpr const char* listeningScript = R"(
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chmod(sys.argv[1], 0o777)
s.listen(8)
print('ready', flush=True)
while True:
    c, _ = s.accept()
    n = 0
    while True:
        d = c.recv(65536)
        if not d:
            break
        n += len(d)
    print('closed', n, flush=True)
)";

// Hands a message (its bytes in hexadecimal) to the socket and says what came back.
constexpr const char* handingScript = R"(
import socket, sys
c = socket.socket(socket.AF_UNIX)
c.connect(sys.argv[1])
c.settimeout(10)
# The program may close on a stranger before the whole message is in.
try:
    c.sendall(bytes.fromhex(sys.argv[2]))
    d = c.recv(1)
except OSError:
    d = b''
print('answer', d.hex() or 'none', flush=True)
)";

// Without a runtime folder a start keeps its socket in a folder of the user's own in the temporary
// folder, made for the user alone. One that another user made there first, or that others may
// use, or a link in its place is not used: the program runs on its library's lock without a
// socket and says why, and a later start says that same why rather than run beside it.
// A later start hands its links to the program that made its own folder.
TEST_F(ProgramTest, aStartWithoutARuntimeFolderUsesAFolderOfItsOwnAndNoneThatOthersCanReach)
{
    test::TempFolder temporary;
    test::TempFolder home;
    const QString own = temporary.file(QStringLiteral("nimo-%1").arg(::geteuid()));
    const QByteArray ownName = QFile::encodeName(own);
    const QString elsewhere = temporary.file(QStringLiteral("elsewhere"));
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=%1/no-bus").arg(temporary.path()));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(name), home.path());

    struct Case {
        const char* what;
        std::function<void()> make;
        QString reason;
    };
    const std::vector<Case> cases{
        {"another user's folder with a lock and a socket",
         [&] {
             ASSERT_EQ(::mkdir(ownName.constData(), 0700), 0);
             const QString socketPath = own + QStringLiteral("/nimo.socket");
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path - 1);
             const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
             ::close(socket);
             QFile lock(own + QStringLiteral("/nimo.lock"));
             ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
             for (const QString& path : {own, lock.fileName(), socketPath})
                 ASSERT_EQ(::chown(QFile::encodeName(path).constData(), otherUser, otherUser), 0);
         },
         QStringLiteral("it belongs to another user")},
        {"a folder that others may use",
         [&] {
             ASSERT_EQ(::mkdir(ownName.constData(), 0777), 0);
             ASSERT_EQ(::chmod(ownName.constData(), 0777), 0);
         },
         QStringLiteral("other users may use it")},
        {"a link to a folder",
         [&] {
             ASSERT_TRUE(QDir().mkdir(elsewhere));
             ASSERT_TRUE(QFile::link(elsewhere, own));
         },
         QStringLiteral("it is a symbolic link")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(own);
        QDir(own).removeRecursively();
        QDir(elsewhere).removeRecursively();
        c.make();
        if (HasFatalFailure())
            return;
        const QStringList before = QDir(own).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
        QProcess running;
        running.setProcessEnvironment(environment);
        running.setWorkingDirectory(home.path());
        running.start(QStringLiteral(NIMO_PROGRAM));
        ASSERT_TRUE(running.waitForStarted());
        const auto stop = qScopeGuard([&] {
            running.terminate();
            if (!running.waitForFinished(30000))
                running.kill();
            running.waitForFinished();
        });
        const QString why = QStringLiteral("its folder %1 is not this user's alone: %2").arg(own, c.reason);
        QString errors;
        test::waitFor(
            [&] {
                errors += QString::fromLocal8Bit(running.readAllStandardError());
                return errors.contains(why) || running.state() == QProcess::NotRunning;
            },
            30000);
        EXPECT_TRUE(errors.contains(why)) << errors.toStdString();
        ASSERT_EQ(running.state(), QProcess::Running) << "the program did not run on its library's lock";
        const auto [code, later] = start({QStringLiteral("nimo://groceries")}, environment);
        EXPECT_EQ(code, 3);
        EXPECT_TRUE(later.contains(QStringLiteral("takes no links or files from later starts: ") + why))
            << later.toStdString();
        EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before) << "the folder changed";
    }

    QFile::remove(own);
    QDir(own).removeRecursively();
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTemporary); });
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    EXPECT_EQ(QFileInfo(SingleInstance::socketPath()).path(), own);
    struct stat made { };
    ASSERT_EQ(::lstat(ownName.constData(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(made.st_uid, ::geteuid());
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    ASSERT_TRUE(secondStart({QStringLiteral("nimo://groceries")}));
    EXPECT_TRUE(test::waitFor([] { return &Content::current() == &Content::shopping(); }));
}

// A system that shows no /proc (a confined desktop): the program still listens in its folder, and
// a later start hands its link to it instead of saying that it did not answer.
TEST_F(ProgramTest, withoutProcALaterStartStillHandsItsLinkOver)
{
    if (!test::smallDisk(8))
        return;
    ASSERT_EQ(::mount("none", "/proc", "tmpfs", 0, nullptr), 0) << std::strerror(errno);
    program = std::make_unique<Program>();
    ASSERT_EQ(program->start({}), Program::Start::running);
    ASSERT_TRUE(secondStart({QStringLiteral("nimo://groceries")}));
    EXPECT_TRUE(test::waitFor([] { return &Content::current() == &Content::shopping(); }));
}

// One program per library whatever runtime folder a start's environment names: a start with a
// runtime folder hands its link to the program started without one, and after that program quits,
// the start without one runs and takes the link of a start with one.
TEST_F(ProgramTest, startsWithAndWithoutARuntimeFolderShareTheLibrarysOneProgram)
{
    test::TempFolder temporary;
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", savedTemporary);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    });
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    auto withRuntime = QProcessEnvironment::systemEnvironment();
    withRuntime.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    auto withoutRuntime = withRuntime;
    withoutRuntime.remove(QStringLiteral("XDG_RUNTIME_DIR"));

    const struct {
        const char* what;
        bool runningHasRuntime;
        const char* link;
        Content& (*shown)();
    } cases[] = {
        {"running without a runtime folder", false, "nimo://groceries", &Content::shopping},
        {"running with one, after the first quit", true, "nimo://calendar", &Content::calendar},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.runningHasRuntime ? qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()))
                            : qunsetenv("XDG_RUNTIME_DIR");
        program = std::make_unique<Program>();
        ASSERT_EQ(program->start({}), Program::Start::running);
        const auto [code, errors] =
            start({QString::fromLatin1(c.link)}, c.runningHasRuntime ? withoutRuntime : withRuntime);
        EXPECT_EQ(code, 0) << errors.toStdString();
        EXPECT_TRUE(test::waitFor([&] { return &Content::current() == &c.shown(); }));
        program.reset();
    }
}

// Links and file names go only between programs of the same user. A start whose running program
// listens as another user hands it nothing, says so and opens nothing; the running program does
// not answer another user's start, and takes its own user's.
TEST_F(ProgramTest, linksGoOnlyBetweenProgramsOfTheSameUser)
{
    test::TempFolder shared;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                         QFileDevice::ExeOther));
    const QString reachable = shared.file(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(reachable).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(reachable).constData(), 0777), 0);

    {
        // The lock is held and says where its program listens, and another user's program listens
        // in that socket's place.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(SingleInstance::lockPath()).path()));
        const int lock = ::open(QFile::encodeName(SingleInstance::lockPath()).constData(),
                                O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        const auto unlock = qScopeGuard([lock] { ::close(lock); });
        ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
        const QByteArray listensOn = QFile::encodeName(SingleInstance::socketPath());
        ASSERT_EQ(::write(lock, listensOn.constData(), size_t(listensOn.size())), listensOn.size());
        const QString served = reachable + QStringLiteral("/served");
        auto listening = startAsOtherUser(listeningScript, {served});
        const auto stop = qScopeGuard([&] {
            listening->kill();
            listening->waitForFinished();
        });
        QString said;
        ASSERT_TRUE(test::waitFor([&] {
            listening->waitForReadyRead(10);
            said += QString::fromLocal8Bit(listening->readAll());
            return said.contains(QStringLiteral("ready")) || listening->state() == QProcess::NotRunning;
        }));
        ASSERT_TRUE(said.contains(QStringLiteral("ready"))) << said.toStdString();
        ASSERT_EQ(::rename(QFile::encodeName(served).constData(),
                           QFile::encodeName(SingleInstance::socketPath()).constData()),
                  0);

        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=%1/no-bus").arg(runtime.path()));
        const auto [code, errors] = start({QStringLiteral("nimo://groceries")}, environment);
        EXPECT_EQ(code, 4);
        EXPECT_TRUE(errors.contains(
            QStringLiteral("the program listening on %1 is another user's").arg(SingleInstance::socketPath())))
            << errors.toStdString();
        EXPECT_TRUE(test::waitFor([&] {
            listening->waitForReadyRead(10);
            said += QString::fromLocal8Bit(listening->readAll());
            return said.contains(QStringLiteral("closed"));
        })) << "the start never reached the other user's program";
        EXPECT_TRUE(said.contains(QStringLiteral("closed 0"))) << "handed to another user: " << said.toStdString();
        QFile::remove(SingleInstance::socketPath());
    }

    // The running program, its socket reached by another user (as if the socket's own rights let
    // them in).
    SingleInstance running;
    ASSERT_EQ(running.listen(), SingleInstance::Listening::yes);
    QList<SingleInstance::Message> received;
    QObject::connect(&running, &SingleInstance::received,
                     [&](const SingleInstance::Message& message) { received << message; });
    const QString reached = reachable + QStringLiteral("/reached");
    ASSERT_EQ(::chmod(QFile::encodeName(SingleInstance::socketPath()).constData(), 0777), 0);
    ASSERT_EQ(
        ::link(QFile::encodeName(SingleInstance::socketPath()).constData(), QFile::encodeName(reached).constData()), 0);
    const QByteArray message = SingleInstance::encode(
        {reachable, {QStringLiteral("nimo://groceries")}, QDateTime::currentMSecsSinceEpoch() + 60000});
    auto handing = startAsOtherUser(handingScript, {reached, QString::fromLatin1(message.toHex())});
    ASSERT_TRUE(test::waitFor([&] { return handing->state() == QProcess::NotRunning; }, 30000));
    const QString answered = QString::fromLocal8Bit(handing->readAll());
    EXPECT_TRUE(answered.contains(QStringLiteral("answer none"))) << answered.toStdString();
    EXPECT_TRUE(received.isEmpty()) << "took another user's start";

    ASSERT_TRUE(secondStart({QStringLiteral("nimo://groceries")}));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.front().arguments, QStringList{QStringLiteral("nimo://groceries")});
}

TEST(SingleInstanceTest, messagesRoundTripAndMalformedOnesAreRefused)
{
    const SingleInstance::Message message{QStringLiteral("/home/cook"),
                                          {QStringLiteral("nimo://calendar"), QStringLiteral("Soup.nimorecipe")},
                                          1781308800123};
    const auto decoded = SingleInstance::decode(SingleInstance::encode(message));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->workingFolder, message.workingFolder);
    EXPECT_EQ(decoded->arguments, message.arguments);
    EXPECT_EQ(decoded->answerBy, message.answerBy);

    QByteArray truncated = SingleInstance::encode(message);
    truncated.chop(3);
    QByteArray foreign = SingleInstance::encode(message);
    foreign[5] = 'X';
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("\x00\x00\x00\x04NIMO", 8), truncated, foreign, QByteArray(64, '\xff')})
        EXPECT_FALSE(SingleInstance::decode(bad)) << bad.toHex().toStdString();
}

TEST(ProgramLinksTest, argumentsBecomeAppLinksWebLinksOrFilesFromTheWorkingFolder)
{
    const auto links = Program::links({QStringLiteral("nimo://recipe/ABC"), QStringLiteral("Soup.nimorecipe"),
                                       QStringLiteral("/tmp/Bread.nimorecipes"),
                                       QStringLiteral("file:///tmp/Cake.nimorecipe"), QString()},
                                      QStringLiteral("/home/cook"));
    ASSERT_EQ(links.size(), 4);
    EXPECT_EQ(links[0], QUrl(QStringLiteral("nimo://recipe/ABC")));
    EXPECT_EQ(links[1], QUrl::fromLocalFile(QStringLiteral("/home/cook/Soup.nimorecipe")));
    EXPECT_EQ(links[2], QUrl::fromLocalFile(QStringLiteral("/tmp/Bread.nimorecipes")));
    EXPECT_EQ(links[3], QUrl::fromLocalFile(QStringLiteral("/tmp/Cake.nimorecipe")));
}

} // namespace
