#include "platform/vision/DocumentScanner.h"

#include "platform/dispatch/Queue.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using platform::Vision::DocumentScanner;

namespace {

void useTestDevice(bool present)
{
    ASSERT_TRUE(nimo::test::useSaneTestDevice(present));
}

// Whether a library whose file name holds `name` is loaded in the process.
bool loads(const QString& pid, const QByteArray& name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

} // namespace

TEST(DocumentScanner, ScansTheFeederOfTheTestDevice)
{
    useTestDevice(true);
    const auto devices = DocumentScanner::devices();
    ASSERT_TRUE(devices.ok()) << devices.error().message.toStdString();
    ASSERT_FALSE(devices->isEmpty());
    EXPECT_TRUE(devices->first().name.startsWith(QLatin1String("test:")));

    const auto pages = DocumentScanner::scan(devices->first().name);
    ASSERT_TRUE(pages.ok()) << pages.error().message.toStdString();
    ASSERT_GE(pages->size(), 2);
    EXPECT_LE(pages->size(), DocumentScanner::maximumPages);
    for (const QImage& page : *pages) {
        // 20 by 30 mm at 300 dpi, in colour.
        EXPECT_NEAR(page.width(), 236, 2);
        EXPECT_NEAR(page.height(), 354, 2);
        EXPECT_FALSE(page.isGrayscale());
    }

    std::atomic<bool> stop = true;
    const auto stopped = DocumentScanner::scan(devices->first().name, &stop);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, DocumentScanner::cancelled);
    // A backend that hangs (their reader threads can deadlock when cancelled) must not take
    // the program with it: no driver ever runs in its process.
    EXPECT_FALSE(loads(QStringLiteral("self"), "libsane"));
}

// A session whose driver will not finish a page is ended: by the user's cancel, or by its
// process going away (a crash), each as its own error instead of a scan that never returns.
TEST(DocumentScanner, EndsAScanWhoseDriverDoesNotFinish)
{
    ASSERT_TRUE(nimo::test::useSaneTestDevice(nimo::test::SaneTestDevice::stalling));
    const auto devices = DocumentScanner::devices();
    ASSERT_TRUE(devices.ok()) << devices.error().message.toStdString();
    struct Case {
        const char* name;
        std::function<void(std::atomic<bool>&, const QString& child)> end;
        int code;
    };
    const Case cases[] = {
        {"cancelled", [](std::atomic<bool>& stop, const QString&) { stop = true; }, DocumentScanner::cancelled},
        {"crashed", [](std::atomic<bool>&, const QString& child) { kill(child.toInt(), SIGKILL); },
         DocumentScanner::scanFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stop = false;
        std::optional<platform::Result<QList<QImage>>> pages;
        std::thread scanning([&] { pages = DocumentScanner::scan(devices->first().name, &stop); });
        // Under way: the session has loaded the device's driver.
        QString child;
        const bool started = nimo::test::waitFor([&] {
            const QStringList running = nimo::test::childProcesses();
            child = running.value(0);
            return running.size() == 1 && loads(child, "libsane-test");
        });
        if (started)
            c.end(stop, child);
        else
            stop = true;
        scanning.join();
        ASSERT_TRUE(started);
        ASSERT_FALSE(pages->ok());
        EXPECT_EQ(pages->error().code, c.code);
        EXPECT_TRUE(nimo::test::childProcesses().isEmpty());
    }
}

TEST(DocumentScanner, SaysSoWhenThereIsNoScanner)
{
    useTestDevice(false);
    const auto devices = DocumentScanner::devices();
    ASSERT_FALSE(devices.ok());
    EXPECT_EQ(devices.error().code, DocumentScanner::noDevice);
    const auto pages = DocumentScanner::scan(QStringLiteral("nowhere:0"));
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error().code, DocumentScanner::noDevice);
}

TEST(DocumentScanner, WorksOffTheMainQueue)
{
    useTestDevice(true);
    std::optional<bool> found;
    DocumentScanner::async([&] {
        const bool ok = DocumentScanner::devices().ok();
        platform::Queue::main().async([&found, ok] { found = ok; });
    });
    ASSERT_TRUE(nimo::test::waitFor([&] { return found.has_value(); }));
    EXPECT_TRUE(*found);
}

// Whether scanning is offered is read from SANE's configuration: a backend it lists whose library
// is installed. A comment, a name of no installed backend, a path or an editor's backup copy
// offers nothing.
TEST(DocumentScanner, IsSupportedWhereTheConfigurationListsAnInstalledBackend)
{
    const struct {
        const char* name;
        QByteArray dllConf;
        QString partName;
        QByteArray part;
        bool supported;
    } cases[] = {
        {"no backend", "", {}, {}, false},
        {"the test backend", "test\n", {}, {}, true},
        {"among others, with comments and blank lines", "# scanners\n\nnosuchbackend\n  test  \n", {}, {}, true},
        {"commented out", "#test\n", {}, {}, false},
        {"not installed", "nosuchbackend\n", {}, {}, false},
        {"a path", "../sane/test\n", {}, {}, false},
        {"in a part of dll.d", "", QStringLiteral("extra"), "test\n", true},
        {"in a backup copy in dll.d", "", QStringLiteral("extra~"), "test\n", false},
    };
    const std::optional<QByteArray> before =
        qEnvironmentVariableIsSet("SANE_CONFIG_DIR") ? std::optional(qgetenv("SANE_CONFIG_DIR")) : std::nullopt;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nimo::test::TempFolder folder;
        QFile dll(folder.file(QStringLiteral("dll.conf")));
        ASSERT_TRUE(dll.open(QIODevice::WriteOnly) && dll.write(c.dllConf) == c.dllConf.size());
        dll.close();
        if (!c.partName.isEmpty()) {
            ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("dll.d")));
            QFile part(folder.file(QStringLiteral("dll.d/") + c.partName));
            ASSERT_TRUE(part.open(QIODevice::WriteOnly) && part.write(c.part) == c.part.size());
        }
        qputenv("SANE_CONFIG_DIR", folder.path().toUtf8());
        EXPECT_EQ(DocumentScanner::isSupported(), c.supported);
    }
    if (before)
        qputenv("SANE_CONFIG_DIR", *before);
    else
        qunsetenv("SANE_CONFIG_DIR");
}
