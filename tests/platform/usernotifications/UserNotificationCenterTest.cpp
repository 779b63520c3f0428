/*
 * Checks the life of a timed notification request: it is stored, waits for its time, is offered to
 * the delegate, and is shown on the desktop if the delegate asks for that. The centre answers
 * through callbacks, so the fixture wraps them in calls that wait for the answer. Time moves
 * through the driver, and centres made one after another on the same path share one file, which is
 * how a restart is played. The tests also cover refused requests, a damaged file and a missing
 * notification service.
 */
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/NotificationFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::NotificationRequest;
using platform::PresentationOption;
using platform::PresentationOptions;
using platform::UserNotification;
using platform::UserNotificationCenter;

namespace {

// Builds a request due in the given number of seconds. No value is checked here, so tests can pass
// an empty id, zero or a negative interval and leave the refusal to the centre. The fireDate in
// userInfo lets the restart test see that a date comes back from the file as the same date.
NotificationRequest timerRequest(const QString& id, double seconds)
{
    NotificationRequest request;
    request.identifier = id;
    request.content.title = QStringLiteral("Pasta");
    request.content.subtitle = QStringLiteral("Timer: 1m 30s");
    request.content.sound = QStringLiteral("timer.caf");
    request.content.userInfo = {
        {QStringLiteral("fireDate"), platform::Clock::dateFromSeconds(platform::Clock::now() + seconds)}};
    request.content.interruptionLevel = platform::InterruptionLevel::timeSensitive;
    request.trigger = platform::TimeIntervalNotificationTrigger{seconds};
    return request;
}

// Notes what the centre asks and reports. It calls the completion at once with options, which
// decide how the notification is shown; a test sets them before the request falls due. Responses
// are kept as "identifier/action".
class RecordingDelegate : public platform::UserNotificationCenterDelegate {
public:
    void willPresent(const UserNotification& notification, std::function<void(PresentationOptions)> completion) override
    {
        presented << notification.request.identifier;
        completion(options);
    }
    void didReceive(const UserNotification& notification, const QString& action) override
    {
        responses << notification.request.identifier + u'/' + action;
    }

    PresentationOptions options = PresentationOption::banner | PresentationOption::sound;
    QStringList presented;
    QStringList responses;
};

class UserNotificationCenterTest : public nimo::test::NotificationFixture {
protected:
    // Each call opens a new centre on the current path, so a test may change path first or call it
    // again to play a restart. The delegate belongs to the fixture, so what it noted carries over
    // from one centre to the next.
    std::unique_ptr<UserNotificationCenter> makeCenter()
    {
        auto center = std::make_unique<UserNotificationCenter>(path, desktop);
        center->setDelegate(&delegate);
        return center;
    }

    // Waits for the centre's answer and returns it. If none comes, the test fails here and the
    // caller gets an error, not an empty optional.
    platform::Result<void> add(UserNotificationCenter& center, NotificationRequest request)
    {
        std::optional<platform::Result<void>> answer;
        center.add(std::move(request), [&](platform::Result<void> result) { answer = result; });
        EXPECT_TRUE(settle([&] { return answer.has_value(); }));
        return answer.value_or(platform::Error{QStringLiteral("no answer")});
    }

    QStringList pending(UserNotificationCenter& center)
    {
        // Optional, because an empty list is a proper answer and must not be taken for no answer
        // yet.
        std::optional<QStringList> ids;
        center.getPendingNotificationRequests([&](QList<NotificationRequest> requests) {
            QStringList found;
            for (const auto& request : requests)
                found << request.identifier;
            ids = found;
        });
        EXPECT_TRUE(settle([&] { return ids.has_value(); }));
        return ids.value_or(QStringList{});
    }

    RecordingDelegate delegate;
};

TEST_F(UserNotificationCenterTest, DeliversWhenDueThroughTheDelegateAndTheDesktop)
{
    auto center = makeCenter();
    const NotificationRequest request = timerRequest(QStringLiteral("Nimo-Timer-A"), 90);
    ASSERT_TRUE(add(*center, request).ok());
    EXPECT_EQ(pending(*center), QStringList{QStringLiteral("Nimo-Timer-A")});

    // The request is due at 90 seconds: nothing may come at 89.9, and the last 0.1 must bring it.
    driver.advance(89.9);
    EXPECT_TRUE(delegate.presented.isEmpty());
    driver.advance(0.1);
    EXPECT_EQ(delegate.presented, QStringList{QStringLiteral("Nimo-Timer-A")});
    ASSERT_TRUE(settle([&] { return server->received().size() == 1; }));
    drain(*center);

    const auto shown = server->received().first();
    EXPECT_EQ(shown.summary, QStringLiteral("Pasta"));
    EXPECT_EQ(shown.body, QStringLiteral("Timer: 1m 30s"));
    // Urgency 2 is "critical" in the desktop notification protocol; here it comes from the
    // time-sensitive level of the request.
    EXPECT_EQ(shown.hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_TRUE(shown.hints.contains(QStringLiteral("sound-name")));
    // The list holds action keys and labels by turns, so the first entry is a key. "default" is
    // the key sent when the user clicks the notification itself.
    EXPECT_EQ(shown.actions.value(0), QStringLiteral("default"));
    // Once delivered, a request is no longer pending, even while its notification is still on
    // screen.
    EXPECT_TRUE(pending(*center).isEmpty());

    // The user clicks it; later the program takes its notifications down.
    server->sendActionInvoked(shown.id, QStringLiteral("default"));
    ASSERT_TRUE(settle([&] { return !delegate.responses.isEmpty(); }));
    EXPECT_EQ(delegate.responses, QStringList{QStringLiteral("Nimo-Timer-A/default")});
    center->removeAllDeliveredNotifications();
    ASSERT_TRUE(settle([&] { return !server->closedIds().isEmpty(); }));
    EXPECT_EQ(server->closedIds(), QList<uint>{shown.id});
}

TEST_F(UserNotificationCenterTest, ADelegateThatAsksForNothingShowsNothing)
{
    delegate.options = {};
    auto center = makeCenter();
    ASSERT_TRUE(add(*center, timerRequest(QStringLiteral("quiet"), 5)).ok());
    driver.advance(5);
    // The delegate is still asked, and the request is used up although nothing is shown.
    EXPECT_EQ(delegate.presented, QStringList{QStringLiteral("quiet")});
    // There is no arrival to wait for when nothing should come, so the centre's work is drained
    // before the server is looked at.
    drain(*center);
    EXPECT_TRUE(server->received().isEmpty());
    EXPECT_TRUE(pending(*center).isEmpty());
}

TEST_F(UserNotificationCenterTest, ARestartDeliversWhatFellDueMeanwhileAndWaitsForTheRest)
{
    // Taken before the requests are made, yet equal to the date in "later", because the clock
    // stands still until the driver moves it.
    const QDateTime fireDate = platform::Clock::dateFromSeconds(platform::Clock::now() + 600);
    {
        auto first = makeCenter();
        ASSERT_TRUE(add(*first, timerRequest(QStringLiteral("soon"), 60)).ok());
        ASSERT_TRUE(add(*first, timerRequest(QStringLiteral("later"), 600)).ok());
        ASSERT_TRUE(add(*first, timerRequest(QStringLiteral("cancelled"), 300)).ok());
        first->removePendingNotificationRequests({QStringLiteral("cancelled")});
        // The centre is destroyed at the end of this block, so its outstanding work is drained
        // first; the next one knows only what the file holds.
        drain(*first);
    }
    // The program was closed for two minutes.
    driver.advance(120);
    // "soon" fell due after 60 seconds, but no centre existed to deliver it.
    EXPECT_TRUE(delegate.presented.isEmpty());

    auto second = makeCenter();
    // Moves the clock by nothing and only runs what is already due: "soon", now 60 seconds late.
    driver.advance(0);
    EXPECT_EQ(delegate.presented, QStringList{QStringLiteral("soon")});
    EXPECT_EQ(pending(*second), QStringList{QStringLiteral("later")});

    std::optional<NotificationRequest> kept;
    second->getPendingNotificationRequests([&](QList<NotificationRequest> requests) { kept = requests.value(0); });
    ASSERT_TRUE(settle([&] { return kept.has_value(); }));
    EXPECT_EQ(kept->content.userInfo.value(QStringLiteral("fireDate")).toDateTime(), fireDate);
    // The trigger keeps the 600 seconds it was made with, not the 480 that are left.
    EXPECT_EQ(kept->trigger->timeInterval, 600);
    EXPECT_EQ(kept->content.interruptionLevel, platform::InterruptionLevel::timeSensitive);

    // The wait goes on from the first scheduling, not from the restart: 600 less the 120 while
    // closed leaves 480, so nothing comes at 479 and "later" comes one second after.
    driver.advance(479);
    EXPECT_EQ(delegate.presented.size(), 1);
    driver.advance(1);
    EXPECT_EQ(delegate.presented, (QStringList{QStringLiteral("soon"), QStringLiteral("later")}));
    // An hour on, neither comes again: an interval fires once.
    driver.advance(3600);
    EXPECT_EQ(delegate.presented.size(), 2);
}

TEST_F(UserNotificationCenterTest, ARemovedRequestIsNeverDelivered)
{
    auto center = makeCenter();
    ASSERT_TRUE(add(*center, timerRequest(QStringLiteral("a"), 30)).ok());
    ASSERT_TRUE(add(*center, timerRequest(QStringLiteral("b"), 40)).ok());
    center->removePendingNotificationRequests({QStringLiteral("a")});
    // Goes past both 30 and 40 seconds, so "a" would have shown up had it still been scheduled.
    driver.advance(60);
    EXPECT_EQ(delegate.presented, QStringList{QStringLiteral("b")});
}

TEST_F(UserNotificationCenterTest, RequestsThatCannotBeKeptAreRefused)
{
    struct Case {
        const char* name;
        NotificationRequest request;
        int code;
    };
    // Each request breaks a single rule: the identifier must not be empty, and the interval must
    // be greater than zero.
    NotificationRequest noIdentifier = timerRequest(QString(), 10);
    NotificationRequest zeroInterval = timerRequest(QStringLiteral("zero"), 0);
    NotificationRequest negative = timerRequest(QStringLiteral("negative"), -5);
    const Case cases[] = {
        {"no identifier", noIdentifier, UserNotificationCenter::invalidRequest},
        {"zero interval", zeroInterval, UserNotificationCenter::invalidRequest},
        {"negative interval", negative, UserNotificationCenter::invalidRequest},
    };
    auto center = makeCenter();
    for (const auto& c : cases) {
        const auto result = add(*center, c.request);
        // ASSERT, because the next line reads the error, which only a failed result has.
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().code, c.code) << c.name;
    }

    // A file that cannot be written: the request is not kept, and the caller hears why.
    path = QStringLiteral("/dev/null/PendingNotifications.json");
    // /dev/null is not a directory, so no file can be made below it whatever rights the test runs
    // with. The centre is made after the path is changed because makeCenter() passes on the path
    // as it is then.
    auto unwritable = makeCenter();
    const auto result = add(*unwritable, timerRequest(QStringLiteral("lost"), 10));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, UserNotificationCenter::notStored);
    // The failed request leaves nothing behind in memory either: it is not listed, and its 10
    // seconds pass without a delivery.
    EXPECT_TRUE(pending(*unwritable).isEmpty());
    driver.advance(20);
    EXPECT_TRUE(delegate.presented.isEmpty());
}

TEST_F(UserNotificationCenterTest, ADamagedFileIsSetAsideAndTheCentreStartsEmpty)
{
    // Opening a file for writing does not create the directories above it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // JSON that breaks off before a value, as a write cut short would leave it.
    file.write("{\"pending\": [ {\"request\":");
    file.close();

    auto center = makeCenter();
    EXPECT_TRUE(pending(*center).isEmpty());
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged")));
    // The damage must not stop later work: a new request is accepted, which takes a successful
    // write to the same path.
    ASSERT_TRUE(add(*center, timerRequest(QStringLiteral("fresh"), 10)).ok());
    EXPECT_EQ(pending(*center), QStringList{QStringLiteral("fresh")});
}

TEST_F(UserNotificationCenterTest, AuthorizationNeedsANotificationService)
{
    auto center = makeCenter();
    std::optional<platform::Result<void>> granted;
    center->requestAuthorization(platform::AuthorizationOption::alert | platform::AuthorizationOption::sound,
                                 [&](platform::Result<void> result) { granted = result; });
    ASSERT_TRUE(settle([&] { return granted.has_value(); }));
    EXPECT_TRUE(granted->ok());

    // The same centre is asked again after the service has gone, so the earlier grant must not be
    // remembered as the answer.
    server.reset();
    std::optional<platform::Result<void>> refused;
    center->requestAuthorization(platform::AuthorizationOption::alert,
                                 [&](platform::Result<void> result) { refused = result; });
    ASSERT_TRUE(settle([&] { return refused.has_value(); }));
    ASSERT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().code, UserNotificationCenter::notAuthorized);
    EXPECT_FALSE(refused->error().message.isEmpty());
}

} // namespace
