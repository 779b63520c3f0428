#include "platform/web/WebEngine.h"
#include "platform/web/HiddenPage.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/TempFolder.h"

#include <QEventLoop>
#include <QFile>
#include <gtest/gtest.h>

using platform::WebEngine::StartConditions;

// The engine refuses to start for root with its sandbox on, and without its helper program;
// both end the process, so they are found beforehand.
TEST(WebEngine, TellsWhyItCannotStartBeforeItIsAsked)
{
    nimo::test::TempFolder folder;
    const QString helper = folder.file(QStringLiteral("QtWebEngineProcess"));
    QFile made(helper);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner);

    const struct {
        const char* what;
        bool root;
        QList<std::pair<QString, QString>> environment;
        QStringList arguments;
        QStringList folders;
        const char* problem; // a word of the reason; none when it can start
    } cases[] = {
        {"an ordinary user", false, {}, {}, {folder.path()}, nullptr},
        {"root with the sandbox on", true, {}, {}, {folder.path()}, "root"},
        {"root with the flag",
         true,
         {{"QTWEBENGINE_CHROMIUM_FLAGS", "--foo --no-sandbox"}},
         {},
         {folder.path()},
         nullptr},
        {"root with the variable", true, {{"QTWEBENGINE_DISABLE_SANDBOX", "1"}}, {}, {folder.path()}, nullptr},
        {"root with the variable off", true, {{"QTWEBENGINE_DISABLE_SANDBOX", "0"}}, {}, {folder.path()}, "root"},
        {"root with the engine's argument",
         true,
         {},
         {"nimo", "--webEngineArgs", "--no-sandbox"},
         {folder.path()},
         nullptr},
        {"root with a plain argument the engine ignores", true, {}, {"nimo", "--no-sandbox"}, {folder.path()}, "root"},
        {"no helper anywhere", false, {}, {}, {QStringLiteral("/nonexistent")}, "not installed"},
        {"a helper named that is missing",
         false,
         {{"QTWEBENGINEPROCESS_PATH", "/nonexistent/QtWebEngineProcess"}},
         {},
         {folder.path()},
         "/nonexistent/QtWebEngineProcess"},
        {"a helper named", false, {{"QTWEBENGINEPROCESS_PATH", helper}}, {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        StartConditions conditions;
        conditions.runsAsRoot = c.root;
        for (const auto& [name, value] : c.environment)
            conditions.environment.insert(name, value);
        conditions.arguments = c.arguments;
        conditions.helperFolders = c.folders;
        const auto problem = platform::WebEngine::startProblem(conditions);
        if (!c.problem) {
            EXPECT_FALSE(problem) << c.what << ": " << problem.value_or(QString()).toStdString();
            continue;
        }
        ASSERT_TRUE(problem) << c.what;
        EXPECT_TRUE(problem->contains(QString::fromUtf8(c.problem))) << c.what << ": " << problem->toStdString();
    }
}

namespace {

// The command lines of the engine's processes this process started itself.
QStringList enginePrograms()
{
    QStringList found;
    for (const QString& pid : nimo::test::childProcesses()) {
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = command.readAll().replace('\0', ' ');
        if (line.contains("QtWebEngineProcess"))
            found.append(QString::fromUtf8(line));
    }
    return found;
}

} // namespace

// The program starts no helper that runs without the engine's sandbox, so the engine keeps no
// launcher for them; the flags the environment gives stay as they are.
TEST(WebEngine, KeepsNoLauncherForUnsandboxedHelpers)
{
    platform::HiddenPage page;
    QEventLoop loop;
    page.evaluate(QStringLiteral("1"), [&](const QVariant&, const QString&) { loop.quit(); });
    loop.exec();
    const QStringList programs = enginePrograms();
    EXPECT_FALSE(programs.isEmpty());
    for (const QString& program : programs)
        EXPECT_FALSE(program.contains(u"--no-zygote-sandbox")) << program.toStdString();

    const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--lang=de");
    platform::WebEngine::addProgramFlags();
    platform::WebEngine::addProgramFlags();
    EXPECT_EQ(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), "--lang=de --no-unsandboxed-zygote");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", given);
}
