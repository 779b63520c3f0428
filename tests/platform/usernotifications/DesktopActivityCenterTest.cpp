/*
 * Checks how running activities are drawn together into one desktop notification, and when that
 * notification is redrawn, replaced and closed. A request only marks the drawing as due;
 * driver.runPending() or driver.advance() then calls the drawing function and sends the result to
 * the test's notification server, where the tests read it back. Time moves through the driver, so
 * redraws at the minute can be counted exactly.
 */
#include "platform/usernotifications/DesktopActivityCenter.h"
#include "platform/dispatch/Clock.h"
#include "tests/support/NotificationFixture.h"

#include <algorithm>
#include <cmath>

using platform::ActivityPresentation;
using platform::ActivityState;
using platform::DesktopActivityCenter;

namespace {

class DesktopActivityCenterTest : public nimo::test::NotificationFixture {
protected:
    // The drawing function puts one title on each line, in the order the activities are handed
    // over, and counts its calls in draws. It captures the fixture, so the centre must not outlive
    // the test.
    std::unique_ptr<DesktopActivityCenter> makeCenter()
    {
        return std::make_unique<DesktopActivityCenter>(
            platform::ActivitySurface::notification(desktop), [this](const auto& running) {
                ++draws;
                ActivityPresentation presentation{QStringLiteral("Timers"), {}};
                for (const auto& activity : running)
                    presentation.lines << activity->attributes().value(QStringLiteral("title")).toString();
                return presentation;
            });
    }

    static QJsonObject named(const QString& title) { return {{QStringLiteral("title"), title}}; }

    int draws = 0;
};

TEST_F(DesktopActivityCenterTest, RunningActivitiesShareOneNotificationThatStaysAndIsRedrawnEveryMinute)
{
    auto center = makeCenter();
    ASSERT_TRUE(center->areActivitiesEnabled());
    auto pasta = center->request(named(QStringLiteral("Pasta")), {});
    auto rice = center->request(named(QStringLiteral("Rice")), {});
    ASSERT_TRUE(pasta.ok() && rice.ok());
    driver.runPending();
    EXPECT_EQ(draws, 1) << "two requests in one turn draw once";
    ASSERT_EQ(server->received().size(), 1);
    const auto first = server->received().first();
    EXPECT_EQ(first.summary, QStringLiteral("Timers"));
    EXPECT_EQ(first.body, QStringLiteral("Pasta\nRice"));
    // In the desktop notification protocol a timeout of 0 means the notification never expires by
    // itself, and "resident" keeps it after one of its actions is used.
    EXPECT_EQ(first.timeout, 0);
    EXPECT_TRUE(first.hints.value(QStringLiteral("resident")).toBool());

    // Sixty seconds cross exactly one full minute wherever the clock stood before, so exactly one
    // redraw is due. It names the first id as the one it replaces, so the user still sees a single
    // notification.
    driver.advance(60);
    ASSERT_EQ(server->received().size(), 2);
    EXPECT_EQ(server->received().last().replacesId, first.id);

    center->end(*pasta, {{QStringLiteral("status"), QStringLiteral("done")}});
    driver.runPending();
    EXPECT_EQ(server->received().last().body, QStringLiteral("Rice"));
    EXPECT_EQ(center->activities().size(), 1);
    // The centre no longer lists the ended activity, but the handle held here can still be asked
    // for its state.
    EXPECT_EQ((*pasta)->state(), ActivityState::dismissed);

    // With the last activity ended the notification is closed, not redrawn empty.
    center->end(*rice, {});
    driver.runPending();
    EXPECT_EQ(server->closedIds(), QList<uint>{first.id});
    EXPECT_TRUE(center->activities().isEmpty());
}

TEST_F(DesktopActivityCenterTest, ADrawingThatChangesSoonerThanTheMinuteIsRedrawnThen)
{
    // The drawing function reads this by reference, so the test can change what the next drawing
    // announces, in seconds from then.
    std::optional<double> changesIn = 1;
    DesktopActivityCenter center(platform::ActivitySurface::notification(desktop), [&](const auto&) {
        ActivityPresentation presentation{QStringLiteral("Timers"), {QStringLiteral("Eggs")}};
        presentation.changesIn = changesIn;
        return presentation;
    });
    ASSERT_TRUE(center.request(named(QStringLiteral("Eggs")), {}).ok());
    driver.runPending();
    ASSERT_EQ(server->received().size(), 1);
    driver.advance(1);
    EXPECT_EQ(server->received().size(), 2);
    driver.advance(1);
    EXPECT_EQ(server->received().size(), 3);

    // Drawn once more, the drawing no longer changes before the minute.
    changesIn.reset();
    // The redraw announced by the previous drawing still comes after this second. It is the first
    // to announce no change, so the count to compare with is taken after it.
    driver.advance(1);
    const qsizetype drawn = server->received().size();
    // Seconds left to the next full minute: with the clock at 125, 55 are left. Moving on 54.9
    // must draw nothing, and 0.2 more passes the minute and draws once. If less than 0.1 was left,
    // the first move is 0.
    const double toMinute = 60.0 - std::fmod(platform::Clock::now(), 60.0);
    driver.advance(std::max(0.0, toMinute - 0.1));
    EXPECT_EQ(server->received().size(), drawn) << "without a change the drawing waits for the minute";
    driver.advance(0.2);
    EXPECT_EQ(server->received().size(), drawn + 1);
}

TEST_F(DesktopActivityCenterTest, ClosingTheNotificationDismissesTheRunningActivities)
{
    auto center = makeCenter();
    auto pasta = center->request(named(QStringLiteral("Pasta")), {});
    ASSERT_TRUE(pasta.ok());
    driver.runPending();
    ASSERT_EQ(server->received().size(), 1);

    // The server reports that the user closed the notification; the state is waited for, since the
    // report need not have been handled when this call returns.
    server->sendClosed(server->received().first().id, uint(platform::DesktopNotifications::CloseReason::dismissed));
    ASSERT_TRUE(settle([&] { return (*pasta)->state() == ActivityState::dismissed; }));
    EXPECT_EQ(center->activities().size(), 1) << "dismissed activities stay until they are ended";
    // Two full minutes pass, which would bring two redraws if a dismissed activity still counted
    // as running.
    driver.advance(120);
    EXPECT_EQ(server->received().size(), 1) << "nothing running, nothing shown again";
}

TEST_F(DesktopActivityCenterTest, WithoutANotificationServiceThereAreNoActivities)
{
    // The service goes before the centre is made, so the request answers with an error instead of
    // keeping an activity that nobody could see.
    server.reset();
    auto center = makeCenter();
    EXPECT_FALSE(center->areActivitiesEnabled());
    EXPECT_FALSE(center->request(named(QStringLiteral("Pasta")), {}).ok());
}

} // namespace

TEST_F(DesktopActivityCenterTest, AWithdrawnCentreTakesItsNotificationAwayAndShowsNothingMore)
{
    auto center = makeCenter();
    auto pasta = center->request(named(QStringLiteral("Pasta")), {});
    ASSERT_TRUE(pasta.ok());
    driver.runPending();
    ASSERT_EQ(server->received().size(), 1);

    center->withdraw();
    // Nothing is run between the two calls, so the notification has to be closed by the time
    // withdraw() returns.
    EXPECT_EQ(server->closedIds(), QList<uint>{server->received().first().id});
    driver.advance(120);
    // Requests are still accepted after the withdrawal; only the showing has stopped, even across
    // the minutes that passed.
    ASSERT_TRUE(center->request(named(QStringLiteral("Rice")), {}).ok());
    driver.runPending();
    EXPECT_EQ(server->received().size(), 1) << "nothing shows after the program has quit";
    EXPECT_EQ((*pasta)->state(), ActivityState::active) << "the activity itself stays";
}
