/*
 * Checks how cooking timers turn into items, live activities and the lines drawn for them. Items
 * are built from notification requests that carry a fire date in their user info, and most pass
 * tests hand them straight to the pass without scheduling a notification. FakeActivityCenter
 * stands behind the pass and keeps what it requested and ended. Fire dates are counted from Clock,
 * so a dispatch driver is in place before an item is made: the plain tests create their own, the
 * fixture tests use the fixture's.
 */
#include "app/cooking/CookingTimers.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Timer.h"
#include "tests/app/cooking/timers/FakeActivityCenter.h"
#include "tests/support/NotificationFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using nimo::CookingTimers;
using nimo::PendingTimer;
using platform::ActivityState;
namespace Clock = platform::Clock;
using Item = CookingTimers::Item;
using LiveAttributes = CookingTimers::LiveAttributes;

namespace {

// secondsLeft and interval are independent: the fire date is now plus secondsLeft, while the
// trigger keeps the full duration. A negative secondsLeft gives a timer that has already run out.
platform::NotificationRequest request(const QString& id, const QString& title, double secondsLeft, double interval)
{
    platform::NotificationRequest request;
    request.identifier = id;
    request.content.title = title;
    request.content.userInfo = {{QStringLiteral("fireDate"), Clock::dateFromSeconds(Clock::now() + secondsLeft)}};
    request.trigger = platform::TimeIntervalNotificationTrigger{interval};
    return request;
}

// The interval stays 600 unless given, whatever secondsLeft is, so item(id, title, 5) is a
// ten-minute timer close to its end.
Item item(const QString& id, const QString& title, double secondsLeft, double interval = 600)
{
    return Item(std::make_shared<PendingTimer>(request(id, title, secondsLeft, interval)));
}

QStringList titles(const QList<Item>& items)
{
    QStringList found;
    for (const auto& item : items)
        found << item.title;
    return found;
}

TEST(CookingTimerItems, ReadTheirRequestWithFallbacks)
{
    platform::DispatchDriver driver;
    // With neither trigger nor user info, the interval falls back to 0 and the fire date to the
    // current time, which leaves nothing remaining. The exact comparison with Clock::date() needs
    // a clock that stands still between the two reads.
    platform::NotificationRequest bare;
    bare.identifier = QStringLiteral("bare");
    const Item fromBare(std::make_shared<PendingTimer>(bare));
    EXPECT_EQ(fromBare.interval, 0) << "no time-interval trigger";
    EXPECT_EQ(fromBare.fireDate, Clock::date()) << "no fire date: now";
    EXPECT_NEAR(fromBare.timer->remaining(), 0, 0.001);
    EXPECT_TRUE(fromBare.title.isEmpty());

    // Title and fire date differ but play no part in equality. The hash has to ignore them as
    // well, or equal items could land in a set twice.
    const Item a = item(QStringLiteral("same"), QStringLiteral("Pasta"), 10);
    const Item b = item(QStringLiteral("same"), QStringLiteral("Rice"), 20);
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(QSet<Item>({a, b}).size(), 1);
}

TEST(CookingTimerItems, InAppTimersCountFromTheClockRoundedToAWholeSecond)
{
    platform::DispatchDriver driver;
    // Puts the clock between two whole seconds. On a whole second both kinds of timer would read
    // 10.4 and the rounding would not show.
    driver.advance(0.6);
    platform::NotificationRequest pasta = request(QStringLiteral("pasta"), QStringLiteral("Pasta"), 10.4, 10.4);
    auto timer = platform::Timer::scheduled(10.4, pasta, {});
    const nimo::InAppTimer inApp(timer);
    const PendingTimer pending(pasta);
    // The clock reads x.6 s, rounded up to the next second for the in-app timer.
    EXPECT_NEAR(inApp.remaining(), 10.4 - 0.4, 1e-3);
    // A pending timer measures from the unrounded clock to its fire date, so it still reads the
    // full 10.4.
    EXPECT_NEAR(pending.remaining(), 10.4, 1e-3);
    EXPECT_EQ(inApp.identifier(), QStringLiteral("pasta"));
    EXPECT_EQ(inApp.interval(), 10.4);

    // The payload is 42 instead of a notification request, so there is no identifier to read. Two
    // calls in a row give different values, so such a timer cannot be found again by its
    // identifier.
    const nimo::InAppTimer foreign(platform::Timer::scheduled(5, 42, {}));
    EXPECT_NE(foreign.identifier(), foreign.identifier()) << "a timer without a request has no stable identifier";
    EXPECT_EQ(foreign.interval(), 0);
}

TEST(CookingTimerItems, KeepTheFirstOfAnIdentifierAndSortByTimeLeft)
{
    platform::DispatchDriver driver;
    // Duplicates go before the sort. The copy of a has 1 second left and would win if the list
    // were sorted first, but the earlier entry with 30 seconds is kept, which leaves 5, 30 and
    // 300.
    const QList<Item> sorted = CookingTimers::uniqueByRemaining(
        {item(QStringLiteral("a"), QStringLiteral("30 s"), 30), item(QStringLiteral("b"), QStringLiteral("300 s"), 300),
         item(QStringLiteral("a"), QStringLiteral("copy"), 1), item(QStringLiteral("c"), QStringLiteral("5 s"), 5)});
    EXPECT_EQ(titles(sorted), (QStringList{QStringLiteral("5 s"), QStringLiteral("30 s"), QStringLiteral("300 s")}));
    EXPECT_TRUE(CookingTimers::uniqueByRemaining({}).isEmpty());
}

TEST(CookingTimerLiveAttributes, UseExactlyTheirCodingKeys)
{
    platform::DispatchDriver driver;
    const LiveAttributes attributes = LiveAttributes::of(item(QStringLiteral("id"), QStringLiteral("Pasta"), 600, 600));
    EXPECT_EQ(attributes.range.upperBound.toMSecsSinceEpoch() - attributes.range.lowerBound.toMSecsSinceEpoch(),
              600000);

    const QJsonObject encoded = attributes.encoded();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
    // whole list also catches an extra key.
    EXPECT_EQ(encoded.keys(),
              (QStringList{QStringLiteral("identifier"), QStringLiteral("range"), QStringLiteral("title")}));
    const QJsonArray range = encoded.value(QStringLiteral("range")).toArray();
    ASSERT_EQ(range.size(), 2);
    // Dates are encoded as seconds from the reference date, not from Clock's own zero, hence the
    // offset is subtracted.
    EXPECT_DOUBLE_EQ(range[0].toDouble(),
                     Clock::secondsFromDate(attributes.range.lowerBound) - Clock::referenceDateOffset);
    EXPECT_EQ(LiveAttributes::decoded(encoded), attributes);

    QJsonObject wrongCase = encoded;
    // take() removes the lower-case key as it hands over the value, so the object is left with
    // Identifier alone and decoding has no identifier to find.
    wrongCase.insert(QStringLiteral("Identifier"), wrongCase.take(QStringLiteral("identifier")));
    EXPECT_FALSE(LiveAttributes::decoded(wrongCase).has_value());

    // The content state is a single status field whose key is matched by case too: Status yields
    // no state even though its value is a known one.
    const LiveAttributes::ContentState done{LiveAttributes::ContentState::done};
    EXPECT_EQ(QJsonDocument(done.encoded()).toJson(QJsonDocument::Compact), QByteArray(R"({"status":"done"})"));
    EXPECT_FALSE(LiveAttributes::ContentState::decoded({{QStringLiteral("Status"), QStringLiteral("done")}}));
}

// The pass over a recording activity centre. The centre's notifications are not needed: the
// pass is handed its items.
class LiveActivityPass : public nimo::test::NotificationFixture {
protected:
    // Adds an activity that timers did not request: it goes through the fake, so it counts in made
    // and appears in list, but requestedActivities() has no entry for it. Its content starts
    // empty, so status() is an empty string until new content is set. The result is dereferenced
    // unchecked, so failRequests must be off.
    std::shared_ptr<platform::Activity> existing(const Item& item, ActivityState state)
    {
        auto activity = *activities.request(LiveAttributes::of(item).encoded(), {});
        activity->setState(state);
        return activity;
    }

    QString status(const std::shared_ptr<platform::Activity>& activity) const
    {
        return activity->content().value(QStringLiteral("status")).toString();
    }

    // Both centres are declared before timers, which is constructed from them: members are built
    // in declaration order and destroyed in reverse.
    nimo::test::FakeActivityCenter activities;
    platform::UserNotificationCenter center{path, desktop};
    CookingTimers timers{center, activities};
};

TEST_F(LiveActivityPass, RequestsAnActivityForANewTimer)
{
    timers.updateLiveActivities({item(QStringLiteral("pasta"), QStringLiteral("Pasta"), 600, 600)});
    ASSERT_EQ(activities.list.size(), 1);
    const auto& activity = activities.list[0];
    const auto attributes = LiveAttributes::decoded(activity->attributes());
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->identifier, QStringLiteral("pasta"));
    EXPECT_EQ(attributes->title, QStringLiteral("Pasta"));
    EXPECT_EQ(attributes->range.upperBound.toMSecsSinceEpoch() - attributes->range.lowerBound.toMSecsSinceEpoch(),
              600000);
    EXPECT_EQ(status(activity), QStringLiteral("active"));
    // The registry holds the very object the centre handed out, keyed by the timer's identifier.
    EXPECT_EQ(timers.requestedActivities().value(QStringLiteral("pasta")), activity);
}

TEST_F(LiveActivityPass, ReplacesRunningActivitiesAndEndsThoseWithoutATimer)
{
    const Item pasta = item(QStringLiteral("pasta"), QStringLiteral("Pasta"), 600);
    const Item gone = item(QStringLiteral("gone"), QStringLiteral("Gone"), 600);
    // Neither activity came from timers, so the pass has to find them through the centre's own
    // list.
    const auto running = existing(pasta, ActivityState::active);
    const auto orphan = existing(gone, ActivityState::active);

    // Pasta still has a timer, so its old activity ends as updating and a new one takes its place.
    // Gone has none and ends as done. The final status thus tells a replaced activity from a
    // finished one.
    timers.updateLiveActivities({pasta});
    EXPECT_EQ(status(running), QStringLiteral("updating"));
    EXPECT_EQ(status(orphan), QStringLiteral("done"));
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Pasta")});
    EXPECT_NE(timers.requestedActivities().value(QStringLiteral("pasta")), running);
    EXPECT_EQ(activities.ended, (QStringList{QStringLiteral("Pasta/updating"), QStringLiteral("Gone/done")}));
}

TEST_F(LiveActivityPass, TimersThatRanOutOrWereDismissedGetNoActivity)
{
    // The fire date lies one second in the past, so this timer has run out although it is still
    // among the items.
    const Item over = item(QStringLiteral("over"), QStringLiteral("Over"), -1);
    const Item dismissed = item(QStringLiteral("dismissed"), QStringLiteral("Dismissed"), 300);
    const auto overActivity = existing(over, ActivityState::active);

    timers.updateLiveActivities({over, dismissed});
    EXPECT_EQ(status(overActivity), QStringLiteral("done"));
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Dismissed")});

    // The user puts the activity away: it is not shown again while the program runs.
    timers.requestedActivities().value(QStringLiteral("dismissed"))->setState(ActivityState::dismissed);
    // The second pass checks that the dismissal is still respected after a pass that made nothing.
    // made stays at 2: one from existing() and one for Dismissed in the first pass.
    for (int pass = 0; pass < 2; ++pass)
        timers.updateLiveActivities({over, dismissed});
    EXPECT_TRUE(activities.running().isEmpty());
    EXPECT_EQ(activities.made, 2) << "no new activity for either timer";
}

TEST_F(LiveActivityPass, DuplicatesMakeOneActivityAndStaleOnesAreRenewed)
{
    const Item pasta = item(QStringLiteral("pasta"), QStringLiteral("Pasta"), 600);
    // A stale activity ends as done, not as updating like an active one, and the timer still gets
    // a new activity because it has time left.
    const auto stale = existing(pasta, ActivityState::stale);
    timers.updateLiveActivities({pasta, item(QStringLiteral("pasta"), QStringLiteral("Pasta copy"), 700)});
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Pasta")});
    EXPECT_EQ(status(stale), QStringLiteral("done"));
}

TEST_F(LiveActivityPass, AFailedRequestLeavesNoRegistryEntry)
{
    const Item pasta = item(QStringLiteral("pasta"), QStringLiteral("Pasta"), 600);
    timers.updateLiveActivities({pasta});
    ASSERT_TRUE(timers.requestedActivities().contains(QStringLiteral("pasta")));
    activities.failRequests = true;
    // The old activity is ended even though its replacement is refused, so the timer is left with
    // no activity and no registry entry pointing at an ended one.
    timers.updateLiveActivities({pasta});
    EXPECT_FALSE(timers.requestedActivities().contains(QStringLiteral("pasta")));
    EXPECT_TRUE(activities.running().isEmpty());
}

TEST_F(LiveActivityPass, ThePendingTimersReachThePassOnTheMainQueue)
{
    platform::NotificationRequest pasta = request(QStringLiteral("pasta"), QStringLiteral("Pasta"), 600, 600);
    std::optional<bool> added;
    center.add(pasta, [&](auto result) { added = result.ok(); });
    // The callback writes to a local variable, so the test waits for it here, and the timer is
    // pending before the pass asks for it.
    ASSERT_TRUE(settle([&] { return added.has_value(); }));

    timers.updateLiveActivities();
    // The empty block returns once the work queued before it on the centre's queue is done, so the
    // list is not empty merely because that queue had no time to run.
    center.queue().sync([] {});
    EXPECT_TRUE(activities.list.isEmpty()) << "the pass waits for the main queue";
    driver.runPending();
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Pasta")});

    // made staying at 1 shows that no pass ran: another one would have replaced Pasta's activity
    // and raised it to 2.
    activities.enabled = false;
    timers.updateLiveActivitiesIfEnabled();
    drain(center);
    EXPECT_EQ(activities.made, 1);
}

TEST(CookingTimerPresentation, ListsTheRunningTimersByWhenTheyEnd)
{
    platform::DispatchDriver driver;
    // The lines are drawn from the attributes, so the content can stay empty and both activities
    // can share the id x.
    const auto activity = [](const Item& item) {
        return std::make_shared<const platform::Activity>(QStringLiteral("x"), LiveAttributes::of(item).encoded(),
                                                          QJsonObject{});
    };
    // Stock is passed first but listed last, since 530 seconds end before 5400. Minutes are
    // rounded up: 530 seconds are 8 minutes 50 and read 9m.
    const auto presentation =
        CookingTimers::presentation({activity(item(QStringLiteral("b"), QStringLiteral("Stock"), 5400)),
                                     activity(item(QStringLiteral("a"), QStringLiteral("Pasta"), 530))});
    EXPECT_EQ(presentation.title, QStringLiteral("Timer"));
    ASSERT_EQ(presentation.lines.size(), 2);
    EXPECT_TRUE(presentation.lines[0].startsWith(QStringLiteral("Pasta · 9m · ")))
        << presentation.lines[0].toStdString();
    EXPECT_TRUE(presentation.lines[1].startsWith(QStringLiteral("Stock · 1h 30m · ")));
}

// The time left reads as the timers' alerts write durations: whole minutes while more than one
// is left, then seconds; the drawing is redrawn when the first of them reads differently.
TEST(CookingTimerPresentation, ShowsSecondsInTheLastMinuteAndSaysWhenItChanges)
{
    platform::DispatchDriver driver;
    const auto drawn = [](double secondsLeft) {
        const auto timer = std::make_shared<const platform::Activity>(
            QStringLiteral("x"), LiveAttributes::of(item(QStringLiteral("a"), QStringLiteral("Eggs"), secondsLeft)).encoded(),
            QJsonObject{});
        return CookingTimers::presentation({timer});
    };
    // Both units round up, and changesIn is the time to the next lower reading. 9.5 reads 10s
    // until 9 is reached, 0.5 later; 61 reads 2m until 60, 1 later; 90 reads 2m until 60, 30
    // later. At 60 the text leaves minutes for seconds, so the change comes after 1 second and not
    // after 60.
    const struct {
        double left;
        const char* reads;
        double changesIn;
    } cases[] = {
        {10, "Eggs · 10s · ", 1},
        {9.5, "Eggs · 10s · ", 0.5},
        {60, "Eggs · 1m · ", 1},
        {61, "Eggs · 2m · ", 1},
        {90, "Eggs · 2m · ", 30},
        {600, "Eggs · 10m · ", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        const auto presentation = drawn(c.left);
        ASSERT_EQ(presentation.lines.size(), 1);
        EXPECT_TRUE(presentation.lines[0].startsWith(QString::fromUtf8(c.reads))) << presentation.lines[0].toStdString();
        ASSERT_TRUE(presentation.changesIn);
        EXPECT_NEAR(*presentation.changesIn, c.changesIn, 0.01);
    }
    EXPECT_TRUE(drawn(0).lines[0].startsWith(QStringLiteral("Eggs · 0s · ")));
    EXPECT_FALSE(drawn(0).changesIn) << "a timer that has run out reads the same until it goes";
}

} // namespace
