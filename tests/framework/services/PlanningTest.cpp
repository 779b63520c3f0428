#include "framework/services/Planning.h"
#include "framework/model/DateTime.h"
#include "framework/services/AppLinks.h"
#include "tests/framework/services/ServiceTestSupport.h"

#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace pantry;
using namespace nimo::test;
using platform::CalendarSource;
using platform::EntityType;

namespace {

FakeStore recipe(std::optional<QString> id, std::optional<QString> title = QStringLiteral("Soup"))
{
    FakeStore store;
    store.idValue = std::move(id);
    store.titleValue = std::move(title);
    return store;
}

QDateTime todayAt(int days, int hour, int minute = 0)
{
    return Date::with(Date::day(QDateTime::currentDateTime()).addDays(days), hour, minute);
}

// Counts the list-changed notifications of one planning instance.
struct PlanningListWatch {
    int posts = 0;
    EventList last;
    platform::NotificationCenter::Token token;

    explicit PlanningListWatch(Planning& planning)
    {
        token = platform::NotificationCenter::default_().addObserver(
            Planning::listChangedNotification, &planning, [this](const platform::Notification& n) {
                ++posts;
                last = n.userInfo.value(Planning::notificationUserInfoListKey).value<EventList>();
            });
    }
};

std::shared_ptr<platform::Event> addEvent(platform::EventStore& store,
                                          std::shared_ptr<const platform::Calendar> calendar, const QDateTime& start,
                                          std::optional<QString> url)
{
    auto event = store.newEvent();
    event->calendar = calendar;
    event->startDate = start;
    event->endDate = start.addSecs(3600);
    if (url) {
        EXPECT_TRUE(store.save(*event, true));
        event->url = url == u"link" ? URL::url(QStringLiteral("r"), *event)->toString() : url;
    }
    EXPECT_TRUE(store.save(*event, true));
    return event;
}

} // namespace

TEST(Planning, FindsOrCreatesItsCalendarOnTheRightSource)
{
    ServiceFixture only({{"local", "Local", CalendarSource::Type::local, true}});
    Planning onLocal(only.store);
    ASSERT_TRUE(onLocal.calendar());
    EXPECT_EQ(onLocal.calendar()->title, "Nimo");
    EXPECT_EQ(onLocal.calendar()->sourceIdentifier, "local");
    EXPECT_EQ(onLocal.calendar()->color, QColor(224, 96, 80));

    ServiceFixture mixed({{"refusing", "Cloud A", CalendarSource::Type::calDAV, false},
                          {"local", "Local", CalendarSource::Type::local, true},
                          {"cloud", "Cloud B", CalendarSource::Type::calDAV, true}});
    mixed.addCalendar(EntityType::event, QStringLiteral("Nimo"), false);
    Planning planning(mixed.store);
    ASSERT_TRUE(planning.calendar());
    EXPECT_EQ(planning.calendar()->sourceIdentifier, "cloud") << "CalDAV first; a read-only namesake is passed over";
    EXPECT_EQ(mixed.store->calendars(EntityType::event).size(), 2);

    const QString first = planning.calendar()->calendarIdentifier;
    Settings::shared().setCalendar(QStringLiteral("Family meals"));
    EXPECT_EQ(planning.calendar()->title, "Family meals");
    Settings::shared().setCalendar(QStringLiteral("Nimo"));
    EXPECT_EQ(planning.calendar()->calendarIdentifier, first) << "switching back creates nothing";
    EXPECT_EQ(mixed.store->calendars(EntityType::event).size(), 3);

    ServiceFixture existing;
    existing.addCalendar(EntityType::event, QStringLiteral("Work"));
    const auto mine = existing.addCalendar(EntityType::event, QStringLiteral("Nimo"));
    Planning found(existing.store);
    EXPECT_EQ(found.calendar()->calendarIdentifier, mine->calendarIdentifier);
    EXPECT_EQ(found.calendars().size(), 2);
    EXPECT_EQ(found.calendars().first()->title, "Nimo") << "sorted by title";

    ServiceFixture denied;
    denied.store->setAuthorizationStatus(EntityType::event, platform::EventStore::AuthorizationStatus::denied);
    Planning refused(denied.store);
    EXPECT_FALSE(refused.granted());
    EXPECT_TRUE(refused.calendars().isEmpty());
    bool answered = false, granted = true;
    refused.requestAccess(nullptr, [&](bool g) {
        answered = true;
        granted = g;
    });
    EXPECT_TRUE(waitFor([&] { return answered; }));
    EXPECT_FALSE(granted);

    // The refusal comes later; the screen that asked may be gone by then.
    answered = false;
    auto* screen = new QWidget;
    refused.requestAccess(screen, [&](bool) { answered = true; });
    delete screen;
    EXPECT_TRUE(waitFor([&] { return answered; })) << "answered without a screen to show the alert on";
}

TEST(Planning, PlansRecipesAndNotesAndAnnouncesAtOnce)
{
    ServiceFixture fixture;
    Planning planning(fixture.store);
    settle();
    PlanningListWatch watch(planning);

    planning.create(recipe(QStringLiteral("recipe-1")), todayAt(1, 18));
    ASSERT_EQ(watch.posts, 1) << "posted inside the call";
    ASSERT_EQ(watch.last.size(), 1);
    const auto soup = watch.last.first();
    EXPECT_EQ(soup->title, "Soup");
    EXPECT_EQ(URL::recipeId(*soup->url), "recipe-1");
    EXPECT_EQ(URL::eventId(*soup->url), soup->eventIdentifier());

    planning.createNote(QStringLiteral("Buy bread"), todayAt(1, 8));
    const auto note = planning.events().first();
    EXPECT_EQ(note->title, "Buy bread");
    EXPECT_EQ(note->endDate, todayAt(1, 9));
    EXPECT_EQ(URL::recipeId(*note->url), "note");

    planning.create(recipe(std::nullopt), todayAt(2, 12));
    planning.create(recipe(QStringLiteral("recipe-2"), std::nullopt), todayAt(2, 12));
    ASSERT_EQ(planning.events().size(), 3);
    EXPECT_EQ(planning.events().last()->title, "Recipe");

    // What was planned is in the calendar's file for any other program to read.
    auto reread = platform::EventStore::make(fixture.store->folder());
    const auto onDisk = reread->events(todayAt(0, 0), todayAt(3, 0), {});
    ASSERT_EQ(onDisk.size(), 3);
    EXPECT_EQ(onDisk[0]->url, soup->url);

    planning.delete_(*note);
    EXPECT_TRUE(waitFor([&] { return planning.events().size() == 2; })) << "the store's change brings a refetch";
}

TEST(Planning, FetchesTheWindowsPlannedEventsInOrder)
{
    ServiceFixture fixture;
    Planning planning(fixture.store);
    auto calendar = planning.calendar();
    const QString link(QStringLiteral("link"));
    addEvent(*fixture.store, calendar, todayAt(-800, 12), link);
    addEvent(*fixture.store, calendar, todayAt(400, 12), link);
    auto old = addEvent(*fixture.store, calendar, todayAt(-700, 12), link);
    auto later = addEvent(*fixture.store, calendar, todayAt(300, 12), link);
    addEvent(*fixture.store, calendar, todayAt(1, 12), std::nullopt);
    addEvent(*fixture.store, calendar, todayAt(1, 12), QStringLiteral("https://example.test/"));
    addEvent(*fixture.store, calendar, todayAt(1, 12), QStringLiteral("NIMO://calendar/X/r"));
    auto first = addEvent(*fixture.store, calendar, todayAt(5, 12), link);
    auto second = addEvent(*fixture.store, calendar, todayAt(5, 12), link);

    EventList fetched;
    bool done = false;
    planning.fetch([&](EventList events) {
        fetched = events;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    QStringList ids;
    for (const auto& event : fetched)
        ids.append(*event->eventIdentifier());
    EXPECT_EQ(ids, (QStringList{*old->eventIdentifier(), *first->eventIdentifier(), *second->eventIdentifier(),
                                *later->eventIdentifier()}));
    EXPECT_EQ(planning.events().size(), 4);
}

TEST(Planning, AnswersDatesAndUpcomingPlans)
{
    ServiceFixture fixture;
    Planning planning(fixture.store);
    settle();
    const QDateTime lastMonth = todayAt(-30, 12), yesterday = todayAt(-1, 12), tomorrow = todayAt(1, 12),
                    nextWeek = todayAt(7, 12);
    for (const QDateTime& date : {nextWeek, lastMonth, tomorrow, yesterday})
        planning.create(recipe(QStringLiteral("stew")), date);
    EXPECT_EQ(planning.dates(QStringLiteral("stew"), true),
              (QList<QDateTime>{tomorrow, nextWeek, lastMonth, yesterday}));
    EXPECT_EQ(planning.dates(QStringLiteral("stew"), false),
              (QList<QDateTime>{lastMonth, yesterday, tomorrow, nextWeek}));
    EXPECT_TRUE(planning.dates(std::nullopt, true).isEmpty());
    EXPECT_TRUE(planning.dates(QStringLiteral("other"), true).isEmpty());

    planning.create(recipe(QStringLiteral("early")), todayAt(0, 0));
    planning.create(recipe(QStringLiteral("late")), todayAt(1, 23, 59));
    planning.create(recipe(QStringLiteral("too-late")), todayAt(2, 0));
    planning.create(recipe(QStringLiteral("early")), todayAt(0, 12));
    EXPECT_EQ(planning.upcomingRecipeIds(), (QStringList{"early", "stew", "late"}));
    EXPECT_EQ(planning.upcomingEvents().size(), 4);
}

namespace {

class BrokenDiskStore final : public platform::EventStore {
public:
    explicit BrokenDiskStore(const QString& folder) : EventStore(folder, {}) { }
    bool broken = false;

protected:
    platform::Result<void> writeFile(const QString& path, const QByteArray& contents) override
    {
        if (broken)
            return platform::Error{QStringLiteral("read-only disk")};
        return EventStore::writeFile(path, contents);
    }
};

} // namespace

TEST(Planning, AnEventThatCouldNotBeSavedIsNotListed)
{
    ServiceFixture fixture;
    auto store = std::make_shared<BrokenDiskStore>(fixture.folder.file(QStringLiteral("Broken")));
    Planning planning(store);
    ASSERT_TRUE(planning.calendar());
    settle();
    PlanningListWatch watch(planning);
    store->broken = true;
    planning.create(recipe(QStringLiteral("r1")), todayAt(1, 12));
    planning.createNote(QStringLiteral("note"), todayAt(1, 8));
    EXPECT_EQ(watch.posts, 0);
    EXPECT_TRUE(planning.events().isEmpty());
    EXPECT_TRUE(store->events(todayAt(-1, 0), todayAt(3, 0), {}).isEmpty());
}

namespace {

// Counts the store reads of its fetches; the first one waits until the test lets it go.
class CountingPlanning final : public Planning {
public:
    using Planning::Planning;
    mutable std::atomic<int> reads = 0;
    mutable std::atomic<bool> holding = false, released = false;

    QDateTime fetchStartDate() const override
    {
        if (reads++ == 0) {
            holding = true;
            while (!released)
                QThread::msleep(1);
        }
        return Planning::fetchStartDate();
    }
};

} // namespace

TEST(Planning, ABurstOfStoreChangesRefetchesOnce)
{
    ServiceFixture fixture;
    CountingPlanning planning(fixture.store);
    settle();
    PlanningListWatch watch(planning);
    planning.setNeedsRefetch();
    ASSERT_TRUE(waitFor([&] { return planning.holding.load(); }));
    // 200 changes arrive while that refetch reads the store.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                planning.setNeedsRefetch();
        });
    for (auto& thread : threads)
        thread.join();
    planning.released = true;
    EXPECT_TRUE(waitFor([&] { return watch.posts == 2 && !planning.needsRefetch(); }));
    settle(300);
    EXPECT_EQ(planning.reads, 2) << "the burst brings one more read, not 200";
    EXPECT_EQ(watch.posts, 2);
}
