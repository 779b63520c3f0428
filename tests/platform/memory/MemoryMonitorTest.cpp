/*
 * Plays the two services that can send LowMemoryWarning, each on a private bus, and checks which
 * signals the monitor passes on and with what level. A test first registers a service name, then
 * calls listen(), then sends; the monitor's own signal appends to `levels`. Signals arrive later
 * than they are sent, so the tests wait before they compare.
 */
#include "platform/memory/MemoryMonitor.h"
#include "tests/support/SessionBus.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

struct Source {
    QString service, path, interface;
    bool onPortalBus;
};

// The desktop portal and the low-memory-monitor service, each on the bus it lives on.
const Source portal{QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.MemoryMonitor"), true};
const Source lowMemoryMonitor{QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                              QStringLiteral("/org/freedesktop/LowMemoryMonitor"),
                              QStringLiteral("org.freedesktop.LowMemoryMonitor"), false};

void sendWarning(QDBusConnection& connection, const Source& source, uchar level)
{
    QDBusMessage warning =
        QDBusMessage::createSignal(source.path, source.interface, QStringLiteral("LowMemoryWarning"));
    // Keeps the uchar type, so the level travels as a D-Bus byte; an int would give the signal
    // another signature.
    warning << QVariant::fromValue(level);
    connection.send(warning);
}

// Two throwaway buses stand for the session and the system bus.
class MemoryMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sessionBus.isRunning() && systemBus.isRunning()) << "dbus-daemon did not start";
    }

    // Listens from now on; the services that are already there are known at once.
    void listen()
    {
        // A second call replaces the monitor. The old one's connection to `levels` goes with it,
        // so no warning is counted twice.
        monitor = std::make_unique<platform::MemoryMonitor>(sessionBus.connect(), systemBus.connect());
        QObject::connect(monitor.get(), &platform::MemoryMonitor::lowMemoryWarning,
                         [this](int level) { levels.append(level); });
    }

    test::SessionBus& busOf(const Source& source) { return source.onPortalBus ? sessionBus : systemBus; }

    // Declared before the monitor, so the buses are destroyed after it.
    test::SessionBus sessionBus, systemBus;
    std::unique_ptr<platform::MemoryMonitor> monitor;
    QList<int> levels;
};

TEST_F(MemoryMonitorTest, eitherServicesWarningArrivesWithItsLevel)
{
    for (const Source& source : {portal, lowMemoryMonitor}) {
        SCOPED_TRACE(source.service.toStdString());
        levels.clear();
        QDBusConnection service = busOf(source).connect();
        ASSERT_TRUE(service.registerService(source.service));
        listen();
        sendWarning(service, source, 100);
        sendWarning(service, source, 255);
        ASSERT_TRUE(test::waitFor([&] { return levels.size() == 2; }));
        EXPECT_EQ(levels, (QList<int>{100, 255}));
    }
}

TEST_F(MemoryMonitorTest, aWarningFromAProgramThatIsNotTheServiceIsIgnored)
{
    QDBusConnection service = sessionBus.connect();
    ASSERT_TRUE(service.registerService(portal.service));
    listen();
    QDBusConnection stranger = sessionBus.connect();
    // Same object, interface and signal, other sender; and the service's signal on the wrong bus.
    sendWarning(stranger, portal, 255);
    sendWarning(stranger, lowMemoryMonitor, 255);
    QDBusConnection elsewhere = systemBus.connect();
    sendWarning(elsewhere, portal, 255);
    // The condition is never true, so this spends the whole wait and gives the three stray signals
    // time to arrive before the real one is sent.
    test::waitFor([] { return false; }, 300);
    sendWarning(service, portal, 50);
    ASSERT_TRUE(test::waitFor([&] { return !levels.isEmpty(); }));
    test::waitFor([] { return false; }, 100);
    // The strays all carry 255 and the real warning 50, so exactly {50} shows that the strays were
    // dropped and that the monitor was still listening.
    EXPECT_EQ(levels, QList<int>{50});
}

TEST(MemoryMonitorWithoutBusTest, staysSilent)
{
    // A connection name that was never opened gives a disconnected QDBusConnection.
    const QDBusConnection none(QStringLiteral("no-bus"));
    platform::MemoryMonitor monitor(none, none);
    int warnings = 0;
    QObject::connect(&monitor, &platform::MemoryMonitor::lowMemoryWarning, [&] { ++warnings; });
    test::waitFor([] { return false; }, 100);
    EXPECT_EQ(warnings, 0);
}

} // namespace
