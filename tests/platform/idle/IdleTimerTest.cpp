/*
 * Tests the idle timer against a fake screen saver service on a session bus that is new for each
 * test. Setting the flag sends a request and returns before the answer, so the tests wait either
 * for the timer to report an inhibition or for the service's own record to change. That record
 * shows what the timer really asked for: the inhibitions held, the reasons received and the number
 * of releases.
 */
#include "platform/idle/IdleTimer.h"
#include "tests/support/SessionBus.h"
#include "tests/support/Wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMap>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

const QString screenSaverName = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverObjectPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// A screen saver service that keeps the inhibitions it granted, by cookie.
class FakeScreenSaver final : public QDBusVirtualObject {
public:
    explicit FakeScreenSaver(test::SessionBus& bus) : connection_(bus.connect())
    {
        // The object is registered before the name, so a client that finds the service also finds
        // the object behind it. A constructor cannot use a fatal assertion, so the outcome is kept
        // for the tests to assert.
        registered = connection_.registerVirtualObject(screenSaverObjectPath, this, QDBusConnection::SingleNode) &&
                     connection_.registerService(screenSaverName);
    }
    ~FakeScreenSaver() override
    {
        connection_.unregisterService(screenSaverName);
        connection_.unregisterObject(screenSaverObjectPath);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.member() == QLatin1String("Inhibit") && args.size() == 2) {
            // Stored under the current cookie, which the reply then sends before raising it: the
            // first grant is 7, the next 8. One reason is added for each request, so the length of
            // that list counts the requests.
            held.insert(nextCookie_, args[0].toString());
            reasons.append(args[1].toString());
            connection.send(message.createReply(QVariant::fromValue(nextCookie_++)));
        } else if (message.member() == QLatin1String("UnInhibit") && args.size() == 1) {
            // Counted before the cookie is looked up, so a second release of the same cookie shows
            // here even though nothing is left to remove.
            ++releases;
            if (held.remove(args[0].toUInt()) == 0)
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("unknown cookie")));
            else
                connection.send(message.createReply());
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        // Tells Qt that the message has been dealt with; otherwise it would answer with an error
        // of its own.
        return true;
    }

    bool registered = false;
    QMap<uint, QString> held;
    QStringList reasons;
    int releases = 0;

private:
    QDBusConnection connection_;
    uint nextCookie_ = 7;
};

class IdleTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(bus.isRunning()) << "dbus-daemon did not start"; }

    // Declared before the service so that it is built first and destroyed last, since the service
    // connects to it when created and unregisters from it when destroyed.
    test::SessionBus bus;
    std::unique_ptr<FakeScreenSaver> saver = std::make_unique<FakeScreenSaver>(bus);
};

TEST_F(IdleTimerTest, HoldsOneInhibitionWhileTheFlagIsSet)
{
    ASSERT_TRUE(saver->registered);
    platform::IdleTimer timer(bus.connect(), QStringLiteral("Nimo"));

    timer.setIdleTimerDisabled(true);
    timer.setIdleTimerDisabled(true);
    ASSERT_TRUE(test::waitFor([&] { return timer.isInhibiting(); }));
    EXPECT_EQ(saver->held.values(), QStringList{QStringLiteral("Nimo")});
    EXPECT_EQ(saver->reasons.size(), 1);

    timer.setIdleTimerDisabled(false);
    // The timer reports the end at once, while the service hears of it only when the message
    // arrives, so its record has to be waited for.
    EXPECT_FALSE(timer.isInhibiting());
    ASSERT_TRUE(test::waitFor([&] { return saver->held.isEmpty(); }));
    EXPECT_EQ(saver->releases, 1);

    timer.setIdleTimerDisabled(true);
    ASSERT_TRUE(test::waitFor([&] { return timer.isInhibiting(); }));
    EXPECT_EQ(saver->held.size(), 1);
}

TEST_F(IdleTimerTest, FlagChangedBeforeTheServiceAnswersEndsAsTheLastChangeSays)
{
    ASSERT_TRUE(saver->registered);
    platform::IdleTimer timer(bus.connect(), QStringLiteral("Nimo"));

    // Set and cleared before the grant arrives: the granted cookie goes straight back.
    timer.setIdleTimerDisabled(true);
    timer.setIdleTimerDisabled(false);
    ASSERT_TRUE(test::waitFor([&] { return saver->releases == 1; }));
    EXPECT_TRUE(saver->held.isEmpty());
    EXPECT_FALSE(timer.isInhibiting());

    // Cleared and set again while a request is out: one inhibition, not two.
    timer.setIdleTimerDisabled(true);
    timer.setIdleTimerDisabled(false);
    timer.setIdleTimerDisabled(true);
    ASSERT_TRUE(test::waitFor([&] { return timer.isInhibiting(); }));
    EXPECT_EQ(saver->held.size(), 1);
    // Still the one release from the first half: clearing the flag in the middle of this second
    // sequence gave nothing back.
    EXPECT_EQ(saver->releases, 1);
}

TEST_F(IdleTimerTest, GivesTheInhibitionBackWhenItGoes)
{
    ASSERT_TRUE(saver->registered);
    {
        platform::IdleTimer timer(bus.connect(), QStringLiteral("Nimo"));
        timer.setIdleTimerDisabled(true);
        // Without this wait the timer could go before anything was granted, and the check below
        // would pass on a record that had been empty all along.
        ASSERT_TRUE(test::waitFor([&] { return timer.isInhibiting(); }));
    }
    EXPECT_TRUE(test::waitFor([&] { return saver->held.isEmpty(); }));
}

TEST_F(IdleTimerTest, WithoutAServiceTheFlagIsKeptAndNothingIsHeld)
{
    saver.reset();
    platform::IdleTimer timer(bus.connect(), QStringLiteral("Nimo"));
    int answers = 0;
    // The signal comes on a failed request too. It is the only sign of the answer here, because
    // isInhibiting() is false both before and after.
    QObject::connect(&timer, &platform::IdleTimer::inhibitionChanged, [&] { ++answers; });

    timer.setIdleTimerDisabled(true);
    ASSERT_TRUE(test::waitFor([&] { return answers == 1; }));
    EXPECT_TRUE(timer.isIdleTimerDisabled());
    EXPECT_FALSE(timer.isInhibiting());

    // A service that appears later is asked the next time the flag is set.
    saver = std::make_unique<FakeScreenSaver>(bus);
    ASSERT_TRUE(saver->registered);
    // The flag is still set from the failed attempt, so it is cleared first to make the next call
    // a real change.
    timer.setIdleTimerDisabled(false);
    timer.setIdleTimerDisabled(true);
    EXPECT_TRUE(test::waitFor([&] { return timer.isInhibiting(); }));
    EXPECT_EQ(saver->held.size(), 1);
}

} // namespace
