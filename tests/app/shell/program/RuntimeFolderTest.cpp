// Where a start keeps its socket: only a runtime folder with an absolute path that is the
// user's alone, else the user's own folder in the temporary folder, which only an absolute TMPDIR
// moves. The folder is used through what was opened and checked, whatever stands at its path by
// then, and a path too long for a socket still takes the program's socket.
#include "app/shell/RuntimeFolder.h"
#include "app/shell/SingleInstance.h"
#include "tests/support/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nimo;

namespace {

class RuntimeFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"})
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        savedCurrent = QDir::currentPath();
        QDir::setCurrent(work.path());
    }
    void TearDown() override
    {
        QDir::setCurrent(savedCurrent);
        for (const auto& [name, value, set] : saved)
            set ? qputenv(name, value) : qunsetenv(name);
    }

    // A folder of the test's with the mode.
    QString folder(const QString& name, mode_t mode) const
    {
        const QString path = work.file(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }

    static void setEnvironment(const QString& runtime, const QString& temporary)
    {
        runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        temporary.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", QFile::encodeName(temporary));
    }

    test::TempFolder work;
    const QString own = QStringLiteral("nimo-%1").arg(::geteuid());
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved;
    QString savedCurrent;
};

TEST_F(RuntimeFolderTest, onlyAnAbsoluteRuntimeFolderOfTheUsersAloneIsTakenElseTheUsersOwnTemporaryOne)
{
    const QString runtime = folder(QStringLiteral("run"), 0700);
    const QString open = folder(QStringLiteral("open"), 0755);
    const QString temporary = folder(QStringLiteral("tmp"), 01777);
    const QString relativeTemporary = folder(QStringLiteral("reltmp"), 01777);
    ASSERT_TRUE(QFile::link(runtime, work.file(QStringLiteral("linked"))));
    const QString fallback = temporary + QLatin1Char('/') + own;
    const QString systemFallback = QStringLiteral("/tmp/") + own;
    const bool atRootBefore = QFileInfo::exists(QLatin1Char('/') + own);
    const struct {
        const char* what;
        QString runtime;
        QString temporary;
        QString chosen;
    } cases[] = {
        {"the user's runtime folder", runtime, temporary, runtime},
        {"a relative runtime folder, which names another folder from each working folder", QStringLiteral("run"),
         temporary, fallback},
        {"a runtime folder that others may read (0755)", open, temporary, fallback},
        {"a runtime folder that is a link", work.file(QStringLiteral("linked")), temporary, fallback},
        {"no runtime folder", QString(), temporary, fallback},
        {"no runtime folder and a relative TMPDIR", QString(), QStringLiteral("reltmp"), systemFallback},
        {"no runtime folder and a TMPDIR that names no folder", QString(), work.file(QStringLiteral("gone")),
         systemFallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setEnvironment(c.runtime, c.temporary);
        const RuntimeFolder chosen;
        EXPECT_TRUE(chosen.isOpen()) << chosen.problem().toStdString();
        EXPECT_EQ(chosen.path(), c.chosen);
        EXPECT_EQ(QFileInfo(SingleInstance::socketPath()).path(), c.chosen);
        struct stat made { };
        ASSERT_EQ(::lstat(QFile::encodeName(c.chosen).constData(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_mode & 0077, 0u) << "others may use the folder";
    }
    EXPECT_FALSE(QFileInfo::exists(relativeTemporary + QLatin1Char('/') + own)) << "made under a relative TMPDIR";
    EXPECT_FALSE(QFileInfo::exists(work.file(QStringLiteral("gone")))) << "made the missing TMPDIR";
    EXPECT_EQ(QFileInfo::exists(QLatin1Char('/') + own), atRootBefore) << "made a folder at the root";
}

// Another user swaps the folder for a link to a folder of theirs once it was checked: the socket is
// still made in the folder that was checked, and nothing in theirs.
TEST_F(RuntimeFolderTest, aFolderSwappedForALinkAfterTheCheckIsNotTheOneUsed)
{
    const QString runtime = folder(QStringLiteral("run"), 0700);
    const QString theirs = folder(QStringLiteral("theirs"), 0777);
    setEnvironment(runtime, QString());
    const RuntimeFolder checked;
    ASSERT_TRUE(checked.isOpen()) << checked.problem().toStdString();
    const QString moved = work.file(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().rename(runtime, moved));
    ASSERT_TRUE(QFile::link(theirs, runtime));

    QLocalServer server;
    ASSERT_TRUE(server.listen(checked.entryPath(QStringLiteral("nimo.socket")))) << server.errorString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(moved + QStringLiteral("/nimo.socket")));
    const QStringList made =
        QDir(theirs).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_TRUE(made.isEmpty()) << "used the swapped-in folder: " << made.join(u',').toStdString();
}

// A runtime folder whose path leaves no room in a socket's address for the socket's name: the
// program still listens there, and a later start reaches it.
TEST_F(RuntimeFolderTest, aRuntimeFolderTooDeepForASocketPathStillTakesTheSocket)
{
    QString deep = QStringLiteral("run");
    while ((work.path() + deep).size() < 120)
        deep += QStringLiteral("/deeper");
    const QString runtime = folder(deep, 0700);
    ASSERT_GT(QFile::encodeName(runtime + QStringLiteral("/nimo.socket")).size(), 107);
    setEnvironment(runtime, QString());
    SingleInstance running;
    ASSERT_EQ(running.listen(), SingleInstance::Listening::yes) << running.lockProblem().toStdString();
    EXPECT_TRUE(QFileInfo::exists(SingleInstance::socketPath()));
    SingleInstance later;
    EXPECT_EQ(later.listen(), SingleInstance::Listening::taken);
    QLocalSocket reaching;
    reaching.connectToServer(RuntimeFolder().entryPath(QFileInfo(SingleInstance::socketPath()).fileName()));
    EXPECT_TRUE(reaching.waitForConnected(5000)) << reaching.errorString().toStdString();
}

} // namespace
