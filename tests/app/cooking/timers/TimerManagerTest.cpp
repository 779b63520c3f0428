/*
 * Checks what a cook gets from a TimerManager: the in-app alert, the alarm, the desktop banner and
 * the entry in the timer list. The tests on TimersFixture start a timer, move the virtual clock
 * with driver.advance, drain the notification centre and then read the recorded alerts, the sound
 * log and the messages of the desktop server. That order matters, because the advance makes a
 * timer due and the drain comes before the records are read. The tests outside the fixture check
 * the wording of the subtitle and alerts over a real window.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/AlertPresenter.h"
#include "tests/app/cooking/timers/TimersFixture.h"
#include "tests/support/ShownAlert.h"

#include <QTest>
#include <QWidget>

using nimo::CookingTimers;
using nimo::TimerManager;
namespace Clock = platform::Clock;

namespace {

class TimerManagerTest : public nimo::test::TimersFixture { };

TEST(TimerManagerSubtitle, NamesTheHoursMinutesAndSecondsAboveZero)
{
    // Units that are zero are dropped wherever they fall: 3605 is 1 h, 0 min and 5 s, so the
    // minutes vanish from the middle, while 3600 keeps the hours alone.
    const std::pair<qint64, const char*> cases[] = {
        {5400, "Timer: 1h 30m"}, {90, "Timer: 1m 30s"},     {3605, "Timer: 1h 5s"},
        {3600, "Timer: 1h"},     {3661, "Timer: 1h 1m 1s"}, {59, "Timer: 59s"},
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(TimerManager::subtitle(seconds), QString::fromUtf8(expected)) << seconds;
}

TEST(TimerManagerWindowAlerts, ShowOverTheWindowInFrontOrSayThereIsNone)
{
    // Keeps the last alert, its window and its answer callback, so the test can press a button by
    // calling the callback with an index.
    struct Recording final : platform::AlertPresenter {
        void present(const platform::AlertSpec& alert, QWidget* over, Answer answer) override
        {
            shown = alert;
            window = over;
            this->answer = std::move(answer);
        }
        platform::AlertSpec shown;
        QWidget* window = nullptr;
        Answer answer;
    };
    auto owned = std::make_unique<Recording>();
    // The reference is taken before the move, since owned is empty afterwards while the object
    // lives on with its new owner.
    Recording& recording = *owned;
    platform::AlertPresenter::replaceShared(std::move(owned));
    const auto present = TimerManager::windowAlerts();
    const TimerManager::Alert alert{QStringLiteral("timer"), QStringLiteral("Timer: 1m"), QStringLiteral("Pasta"),
                                    QStringLiteral("OK")};
    int confirmed = 0;

    // This has to run before the window below is shown. The error result matters to the manager:
    // when an alert cannot show, it stops the alarm and tells the cook through the desktop.
    EXPECT_FALSE(present(alert, [&] { ++confirmed; }).ok()) << "no window is in front";

    QWidget window;
    window.show();
    window.activateWindow();
    // activateWindow merely asks the window system, so the test waits until the window really is
    // active before it relies on it being in front.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(present(alert, [&] { ++confirmed; }).ok());
    EXPECT_EQ(recording.window, &window);
    EXPECT_EQ(recording.shown.title, QStringLiteral("Timer: 1m"));
    EXPECT_EQ(recording.shown.message, QStringLiteral("Pasta"));
    ASSERT_EQ(recording.shown.buttons.size(), 1);
    EXPECT_EQ(recording.shown.buttons[0].title, QStringLiteral("OK"));
    // An index into buttons, so 0 is the single OK button; the same index is passed to answer
    // below.
    EXPECT_EQ(recording.shown.preferred, 0);
    EXPECT_EQ(recording.shown.symbol, QStringLiteral("timer"));
    recording.answer(0);
    EXPECT_EQ(confirmed, 1);
    // The shared presenter outlives this test, so the recording one is taken out before another
    // test shows an alert.
    platform::AlertPresenter::replaceShared(nullptr);
}

// What the cook reads when a timer runs out: the timer symbol, how long it ran and its name,
// inside the alert.
TEST(TimerManagerWindowAlerts, TheAlertShowsTheSymbolHowLongAndTheName)
{
    const TimerManager::Alert alert{QStringLiteral("timer"), TimerManager::subtitle(90), QStringLiteral("Pasta"),
                                    QStringLiteral("OK")};
    QWidget window;
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    int confirmed = 0;
    ASSERT_TRUE(TimerManager::windowAlerts()(alert, [&] { ++confirmed; }).ok());
    const auto shown = nimo::test::shownAlert(&window);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->texts, QStringList({QStringLiteral("Timer: 1m 30s"), QStringLiteral("Pasta")}));
    EXPECT_TRUE(shown->showsPicture);
    EXPECT_EQ(shown->buttons, QStringList{QStringLiteral("OK")});
    shown->box->buttons().first()->click();
    EXPECT_TRUE(nimo::test::waitFor([&] { return confirmed == 1; }));
}

TEST_F(TimerManagerTest, AStartedTimerIsAPendingNotificationAnInAppTimerAndALiveActivity)
{
    // Read before the start, because the fire date below is compared exactly with this moment plus
    // 90 seconds.
    const double startedAt = Clock::now();
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 90).ok());

    const auto active = manager->activeTimers();
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active[0]->timeInterval(), 90);

    // The centre answers through a callback. The optional tells "no answer yet" from an answer
    // with an empty list, which settle could not do with a bare list.
    std::optional<QList<platform::NotificationRequest>> pending;
    center->getPendingNotificationRequests([&](auto requests) { pending = requests; });
    ASSERT_TRUE(settle([&] { return pending.has_value(); }));
    ASSERT_EQ(pending->size(), 1);
    const platform::NotificationRequest& request = pending->first();
    EXPECT_TRUE(request.identifier.startsWith(QStringLiteral("Nimo-Timer-")));
    const QString uuid = request.identifier.mid(QStringLiteral("Nimo-Timer-").size());
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_EQ(request.content.title, QStringLiteral("Pasta"));
    EXPECT_EQ(request.content.subtitle, QStringLiteral("Timer: 1m 30s"));
    EXPECT_EQ(request.content.sound, QStringLiteral("timer.caf"));
    EXPECT_EQ(request.content.interruptionLevel, platform::InterruptionLevel::timeSensitive);
    // The due time is held twice, as a date here and as an interval in the trigger. The date still
    // tells when the timer ends after the moment of its start is forgotten.
    EXPECT_EQ(request.content.userInfo.value(QStringLiteral("fireDate")).toDateTime(),
              Clock::dateFromSeconds(startedAt + 90));
    EXPECT_EQ(request.trigger->timeInterval, 90);

    const auto listed = items();
    ASSERT_EQ(listed.size(), 1) << "the in-app timer and its request are one timer";
    EXPECT_EQ(listed[0].identifier, request.identifier);
    // While the program runs, the item carries the in-app timer; after a restart the same list
    // yields a PendingTimer instead.
    EXPECT_NE(dynamic_cast<const nimo::InAppTimer*>(listed[0].timer.get()), nullptr);
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Pasta")});
}

TEST_F(TimerManagerTest, InFrontATimerAlertsOnceWithTheAlarmUntilConfirmed)
{
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 90).ok());
    // The in-app timer and the notification come due at the same moment, so one of them has to
    // hold the other back for a single alert to be recorded.
    driver.advance(90);
    drain(*center);

    ASSERT_EQ(alerts.size(), 1) << "the in-app timer and the notification alert once together";
    EXPECT_EQ(alerts[0].alert.title, QStringLiteral("Timer: 1m 30s"));
    EXPECT_EQ(alerts[0].alert.message, QStringLiteral("Pasta"));
    EXPECT_EQ(alerts[0].alert.symbol, QStringLiteral("timer"));
    EXPECT_EQ(alerts[0].alert.buttonTitle, QStringLiteral("OK"));
    EXPECT_TRUE(server->received().isEmpty()) << "no banner while the program is in front";
    EXPECT_EQ(soundLog.plays, 1);
    EXPECT_TRUE(manager->timers().isEmpty()) << "a fired timer leaves the list";
    EXPECT_TRUE(items().isEmpty());

    // Confirming does not silence the alarm at once: at 0.05 s it still plays, and at 0.05 + 0.06
    // = 0.11 s, just past the tenth of a second, it has stopped and the count is back at 0.
    alerts[0].confirm();
    driver.advance(0.05);
    EXPECT_TRUE(soundLog.playing) << "the alarm stops a tenth of a second after the confirmation";
    driver.advance(0.06);
    EXPECT_FALSE(soundLog.playing);
    EXPECT_EQ(manager->playCounter(), 0);
}

TEST_F(TimerManagerTest, InTheBackgroundATimerIsABannerWithSound)
{
    // The manager reads this flag through a callback, so it can change after SetUp has built the
    // manager.
    active = false;
    ASSERT_TRUE(start(QStringLiteral("Rice"), 600).ok());
    driver.advance(600);
    ASSERT_TRUE(settle([&] { return server->received().size() == 1; }));
    EXPECT_EQ(server->received()[0].summary, QStringLiteral("Rice"));
    EXPECT_TRUE(server->received()[0].hints.contains(QStringLiteral("sound-name")));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(soundLog.plays, 0);
}

TEST_F(TimerManagerTest, TwoAlertsShareOneAlarmThatStopsAfterTheLastIsConfirmed)
{
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 60).ok());
    ASSERT_TRUE(start(QStringLiteral("Sauce"), 61).ok());
    // Pasta is due at 60 and Sauce at 61, so one advance fires both, and Sauce finds the alarm
    // already sounding: two alerts, one play.
    driver.advance(61);
    drain(*center);
    ASSERT_EQ(alerts.size(), 2);
    EXPECT_EQ(soundLog.plays, 1);

    alerts[0].confirm();
    alerts[0].confirm();
    driver.advance(1);
    EXPECT_TRUE(soundLog.playing) << "confirming one alert twice counts once";
    alerts[1].confirm();
    driver.advance(0.1);
    EXPECT_FALSE(soundLog.playing);
}

TEST_F(TimerManagerTest, TheAlarmStopsWhenItsAlertCannotShowAndAfterTenMinutesAtMost)
{
    // Makes the alert callback return an error. The alarm has begun by then, so plays is 1 and the
    // sound has to be taken back a tenth of a second later.
    alertsShow = false;
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 10).ok());
    driver.advance(10);
    drain(*center);
    EXPECT_EQ(soundLog.plays, 1);
    driver.advance(0.1);
    EXPECT_FALSE(soundLog.playing);
    ASSERT_TRUE(settle([&] { return server->received().size() == 1; }))
        << "the cook is told through the desktop instead";
    EXPECT_EQ(server->received()[0].summary, QStringLiteral("Pasta"));

    // Shown but never confirmed: the alarm gives up after ten minutes.
    alertsShow = true;
    ASSERT_TRUE(start(QStringLiteral("Eggs"), 10).ok());
    driver.advance(10);
    drain(*center);
    ASSERT_EQ(alerts.size(), 1);
    // Stops one second short of the limit, then goes 1.5 seconds on, which is half a second past
    // it.
    driver.advance(TimerManager::longestAlarm - 1);
    EXPECT_TRUE(soundLog.playing);
    driver.advance(1.5);
    EXPECT_FALSE(soundLog.playing);
    EXPECT_EQ(manager->playCounter(), 0);

    // A late confirmation leaves the count alone, so the next timer still sounds.
    alerts[0].confirm();
    driver.advance(1);
    // The time limit has already given this alert's count back. Taking it a second time would
    // leave -1, and Tea would then raise it just to 0.
    EXPECT_EQ(manager->playCounter(), 0);
    ASSERT_TRUE(start(QStringLiteral("Tea"), 5).ok());
    driver.advance(5);
    drain(*center);
    EXPECT_TRUE(soundLog.playing);
}

TEST_F(TimerManagerTest, WithoutAudioTheAlertStillShowsAndEndsCleanly)
{
    soundLog.canPlay = false;
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 30).ok());
    driver.advance(30);
    drain(*center);
    ASSERT_EQ(alerts.size(), 1);
    // The count stands for alarms that are wanted, not for sounds that are heard: it is 1 while
    // the alert is open although nothing plays.
    EXPECT_FALSE(manager->isSounding());
    EXPECT_EQ(manager->playCounter(), 1);
    alerts[0].confirm();
    driver.advance(0.1);
    EXPECT_EQ(manager->playCounter(), 0);
}

TEST_F(TimerManagerTest, ATimerThatCannotNotifyDoesNotRunAndTheCallerHearsWhy)
{
    // The centre takes the path when it is built, so the program is taken down before the path
    // changes. /dev/null is no directory, so no file can be made below it and the request cannot
    // be stored.
    quitProgram();
    path = QStringLiteral("/dev/null/PendingNotifications.json");
    startProgram();
    const auto unscheduled = start(QStringLiteral("Pasta"), 30, false);
    ASSERT_FALSE(unscheduled.ok());
    EXPECT_EQ(unscheduled.error().code, TimerManager::notScheduled);
    EXPECT_FALSE(unscheduled.error().message.isEmpty());
    EXPECT_TRUE(manager->activeTimers().isEmpty());
    EXPECT_TRUE(manager->timers().isEmpty());

    // The store is still unusable here, yet the error is notAuthorized, so permission is settled
    // before the request is stored.
    server.reset();
    const auto refused = start(QStringLiteral("Rice"), 30);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, TimerManager::notAuthorized);
    EXPECT_TRUE(manager->timers().isEmpty());

    // Goes past the 30 seconds of both timers, so one left running after its failed start would
    // show as an alert or a sound.
    driver.advance(60);
    drain(*center);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(soundLog.plays, 0);
}

TEST_F(TimerManagerTest, ACancelledTimerNeverRingsAndItsActivityEnds)
{
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 300).ok());
    ASSERT_TRUE(start(QStringLiteral("Rice"), 30).ok());
    const auto listed = items();
    // Rice comes first with 30 seconds left although it was started second, so index 1 below is
    // Pasta.
    ASSERT_EQ(titles(listed), (QStringList{QStringLiteral("Rice"), QStringLiteral("Pasta")}));

    manager->cancel(listed[1].identifier);
    cookingTimers->updateLiveActivitiesIfEnabled();
    drain(*center);
    EXPECT_EQ(titles(items()), QStringList{QStringLiteral("Rice")});
    EXPECT_EQ(manager->timers().size(), 1);
    EXPECT_TRUE(activities.ended.contains(QStringLiteral("Pasta/done")));
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Rice")});

    // 400 seconds covers the 300 of the cancelled Pasta too, so an alert that survived the cancel
    // would be the second in the list.
    driver.advance(400);
    drain(*center);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].alert.message, QStringLiteral("Rice"));
}

TEST_F(TimerManagerTest, AfterARestartTheTimerRingsThroughItsNotification)
{
    ASSERT_TRUE(start(QStringLiteral("Stock"), 3600).ok());
    // Quitting destroys the in-app timer, while the request stays stored. Half of the 3600 seconds
    // pass with no program running, so the new one must report 1800 left instead of starting over.
    quitProgram();
    driver.advance(1800);
    startProgram();

    const auto listed = items();
    ASSERT_EQ(titles(listed), QStringList{QStringLiteral("Stock")});
    EXPECT_NE(dynamic_cast<const nimo::PendingTimer*>(listed[0].timer.get()), nullptr);
    EXPECT_NEAR(listed[0].timer->remaining(), 1800, 0.01);

    driver.advance(1800);
    drain(*center);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0].alert.message, QStringLiteral("Stock"));
    EXPECT_EQ(soundLog.plays, 1);
}

TEST_F(TimerManagerTest, FiredTimersAreForgottenOnceBothWaysToFireHavePassed)
{
    ASSERT_TRUE(start(QStringLiteral("First"), 10).ok());
    driver.advance(10);
    drain(*center);
    ASSERT_EQ(manager->fired().size(), 1);

    // After an hour neither the in-app timer nor the notification of First can still fire, so its
    // mark is no longer needed to prevent a double alert.
    driver.advance(3600);
    ASSERT_TRUE(start(QStringLiteral("Second"), 10).ok());
    driver.advance(10);
    drain(*center);
    EXPECT_EQ(manager->fired().size(), 1) << "only the recent one is remembered";
    EXPECT_EQ(alerts.size(), 2);
}

} // namespace
