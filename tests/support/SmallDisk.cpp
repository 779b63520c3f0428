#include "tests/support/SmallDisk.h"

#include "tests/support/TempFolder.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace nimo::test {

namespace {

constexpr const char* insideVariable = "NIMO_SMALL_DISK";
// Said by the program once the file system is in place, before the test runs again.
constexpr const char* mounted = "small disk mounted";
// A test on a full disk runs in well under this.
constexpr int runMs = 10 * 60 * 1000;

void skip(const QString& why)
{
    GTEST_SKIP() << why.toStdString();
}

} // namespace

std::optional<QString> smallDisk(int megabytes)
{
    if (const QString inside = qEnvironmentVariable(insideVariable); !inside.isEmpty())
        return inside;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                                      QString::fromUtf8(test->name()));
    const TempFolder folder;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(insideVariable), folder.path());
    const QString script = QStringLiteral("mount -t tmpfs -o size=%1m tmpfs \"$0\" || exit 1; echo %2; exec \"$@\"")
                               .arg(megabytes)
                               .arg(QString::fromLatin1(mounted));
    QString said;
    // In a user namespace of its own, which needs no root; where those are barred, in a mount
    // namespace alone, which does.
    for (const QStringList& namespaces : {QStringList{QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                                      QStringLiteral("--mount")},
                                          QStringList{QStringLiteral("--mount")}}) {
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QStringLiteral("unshare"), namespaces + QStringList{QStringLiteral("sh"), QStringLiteral("-c"), script,
                                                                      folder.path(),
                                                                      QCoreApplication::applicationFilePath(), filter});
        const bool ended = run.waitForFinished(runMs);
        if (!ended) {
            run.kill();
            run.waitForFinished();
        }
        said = QString::fromLocal8Bit(run.readAll());
        if (!said.contains(QString::fromLatin1(mounted)))
            continue;
        // A run that hung, even one the kill could not end (held in the kernel by its own file
        // system), has failed: its exit status is not known.
        EXPECT_TRUE(ended) << "on a small disk, the test did not end:\n" << said.toStdString();
        EXPECT_TRUE(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
            << "on a small disk:\n"
            << said.toStdString();
        return std::nullopt;
    }
    skip(QStringLiteral("this system mounts no small disk for the test: %1").arg(said));
    return std::nullopt;
}

} // namespace nimo::test
