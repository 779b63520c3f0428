/*
 * Exercises a key-value store that lives in a file: the tests open Defaults objects on a path in a
 * temporary folder and check what comes back through the same object, through a second one or
 * after another process has written. The concurrency test starts this same test program twice,
 * hands each child its path and key prefix in environment variables, and reads the shared file
 * once both have exited. The child's work is itself a test, which skips itself in an ordinary run
 * because those variables are absent.
 */
#include "platform/defaults/Defaults.h"

#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using platform::Defaults;

namespace {

// Run as a child process by the concurrency test: writes keys "<prefix>-0" … "<prefix>-N".
constexpr char kChildPath[] = "NIMO_DEFAULTS_CHILD_PATH";
constexpr char kChildPrefix[] = "NIMO_DEFAULTS_CHILD_PREFIX";
// Shared by the child that writes and the parent that checks, so the count need not be passed
// along with the path and prefix.
constexpr int kKeysPerWriter = 150;

// The caller owns the returned process. Starting does not wait for the child to finish, so two
// writers can run at the same time.
QProcess* startWriter(const QString& path, const QString& prefix)
{
    auto* process = new QProcess;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildPath, path);
    env.insert(kChildPrefix, prefix);
    process->setProcessEnvironment(env);
    // The filter keeps the child to the one writing test. Without it the child would run the whole
    // program, including the concurrency test, and start children of its own.
    process->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=DefaultsChild.WriteKeys"});
    return process;
}

} // namespace

TEST(DefaultsChild, WriteKeys)
{
    const QString path = qEnvironmentVariable(kChildPath);
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child of the concurrency test";
    Defaults defaults(path);
    const QString prefix = qEnvironmentVariable(kChildPrefix);
    for (int i = 0; i < kKeysPerWriter; ++i)
        ASSERT_TRUE(defaults.set(prefix + "-" + QString::number(i), i));
    // Each child adds its prefix to whatever list is there; the first one finds an invalid value,
    // which converts to an empty list. Reading and writing have to be one step across processes:
    // if both children read the empty list, the later write would drop the other's entry.
    ASSERT_TRUE(
        defaults.update("appended", [&](const QVariant& old) { return QVariant(old.toStringList() << prefix); }));
}

TEST(Defaults, KeepsEveryValueKindAndTellsAbsentFromEmpty)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("suite.defaults");
    // The 123 ms at the end make the comparison fail for any storage that keeps whole seconds
    // only.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        // This object is gone before the values are read, so they have to come back through the
        // file.
        Defaults defaults(path);
        EXPECT_TRUE(defaults.set("bool", false));
        EXPECT_TRUE(defaults.set("int", qint64(1) << 40));
        EXPECT_TRUE(defaults.set("double", 0.25));
        EXPECT_TRUE(defaults.set("string", QString()));
        // The length is given because the data begins with a zero byte; taken as a C string it
        // would be empty.
        EXPECT_TRUE(defaults.set("data", QByteArray("\0\1\2", 3)));
        EXPECT_TRUE(defaults.set("date", when));
        EXPECT_TRUE(defaults.set("list", QVariantList{1, "two"}));
        EXPECT_TRUE(defaults.set("map", QVariantMap{{"a", true}}));
    }
    Defaults reopened(path);
    // The type is checked as well as the value, since toBool() would also turn the text "false" or
    // a 0 into false.
    EXPECT_EQ(reopened.value("bool").typeId(), QMetaType::Bool);
    EXPECT_FALSE(reopened.value("bool").toBool());
    EXPECT_EQ(reopened.value("int").toLongLong(), qint64(1) << 40);
    EXPECT_EQ(reopened.value("double").toDouble(), 0.25);
    EXPECT_TRUE(reopened.contains("string"));
    EXPECT_EQ(reopened.value("data").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(reopened.value("date").toDateTime(), when);
    EXPECT_EQ(reopened.value("list").toList(), (QVariantList{1, "two"}));
    EXPECT_EQ(reopened.value("map").toMap().value("a"), true);
    EXPECT_FALSE(reopened.contains("missing"));
    EXPECT_FALSE(reopened.value("missing").isValid());

    EXPECT_EQ(reopened.take("int").toLongLong(), qint64(1) << 40);
    EXPECT_FALSE(reopened.contains("int"));
    EXPECT_FALSE(reopened.take("int").isValid());
}

TEST(Defaults, SeesWritesOfAnotherInstance)
{
    nimo::test::TempFolder folder;
    Defaults first(folder.file("s.defaults"));
    // Both objects exist before the first write, so neither can pass by loading the file when it
    // is constructed.
    Defaults second(folder.file("s.defaults"));
    first.set("k", 1);
    EXPECT_EQ(second.value("k"), 1);
    second.set("k", 2);
    EXPECT_EQ(first.value("k"), 2);
}

TEST(Defaults, KeysSetTogetherAreNeverSeenHalfChanged)
{
    nimo::test::TempFolder folder;
    Defaults writer(folder.file("account.defaults"));
    Defaults reader(folder.file("account.defaults"));
    ASSERT_TRUE(writer.set(QVariantMap{{"user", 0}, {"server", 0}, {"gone", true}}));
    ASSERT_TRUE(reader.contains("gone"));
    std::atomic<bool> done = false;
    std::thread writing([&] {
        for (int round = 1; round <= 200; ++round)
            writer.set(QVariantMap{{"user", round}, {"server", round}, {"gone", QVariant()}});
        done = true;
    });
    int mixed = 0, reads = 0;
    while (!done) {
        // Both keys come from one snapshot. Two separate value() calls could fall on either side
        // of a write and differ although each write was whole.
        const QVariantMap seen = reader.dictionaryRepresentation();
        mixed += seen.value("user") != seen.value("server");
        ++reads;
    }
    writing.join();
    EXPECT_EQ(mixed, 0) << "of " << reads << " readings";
    EXPECT_EQ(reader.value("server"), 200);
    EXPECT_FALSE(reader.contains("gone")) << "an invalid value removes its key";
}

TEST(Defaults, UnreadableFileIsKeptAsideNotOverwritten)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("bad.defaults");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a defaults file");
    file.close();

    Defaults defaults(path);
    EXPECT_FALSE(defaults.contains("k"));
    EXPECT_TRUE(defaults.set("k", 1));
    QFile aside(path + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "not a defaults file");
    EXPECT_EQ(defaults.value("k"), 1);
}

TEST(Defaults, TwoProcessesWritingAtOnceLoseNoKey)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("shared.defaults");
    // Both children are started before either is waited for, otherwise their writes would not
    // overlap.
    std::unique_ptr<QProcess> a(startWriter(path, "a"));
    std::unique_ptr<QProcess> b(startWriter(path, "b"));
    ASSERT_TRUE(a->waitForFinished(60000));
    ASSERT_TRUE(b->waitForFinished(60000));
    ASSERT_EQ(a->exitCode(), 0) << a->readAllStandardOutput().toStdString();
    ASSERT_EQ(b->exitCode(), 0) << b->readAllStandardOutput().toStdString();

    Defaults defaults(path);
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kKeysPerWriter; ++i)
            EXPECT_EQ(defaults.value(QString("%1-%2").arg(prefix).arg(i)), i) << prefix << i;
    }
    QStringList appended = defaults.value("appended").toStringList();
    // The order of the two entries depends on which child got there first.
    appended.sort();
    EXPECT_EQ(appended, (QStringList{"a", "b"}));
}

TEST(Defaults, SuiteNamesCannotLeaveTheConfigFolder)
{
    nimo::test::ScopedXdgHome home;
    EXPECT_EQ(Defaults::suite("../escape"), nullptr);
    EXPECT_EQ(Defaults::suite(""), nullptr);
    // A dot inside a name is accepted, so it is not dots as such that get "../escape" refused.
    auto suite = Defaults::suite("group.test");
    ASSERT_NE(suite, nullptr);
    EXPECT_TRUE(suite->path().startsWith(home.path()));
}
