#include "platform/web/WebEngine.h"
#include "tests/support/TempFolder.h"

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
