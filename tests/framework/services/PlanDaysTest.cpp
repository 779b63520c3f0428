#include "framework/services/PlanDays.h"
#include "tests/framework/services/ServiceTestSupport.h"

#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;

namespace {

QDateTime dayAt(int days, int hour = 0, int minute = 0)
{
    return Date::with(Date::today().addDays(days), hour, minute);
}

std::shared_ptr<platform::Event> savedEvent(platform::EventStore& store, const QDateTime& start)
{
    auto event = store.newEvent();
    event->calendar = store.calendars(platform::EntityType::event).value(0);
    event->startDate = start;
    event->endDate = start.addSecs(3600);
    EXPECT_TRUE(store.save(*event, true));
    return event;
}

} // namespace

TEST(PlanDays, ListsEveryDayFromTwoWeeksAgoToAYearAheadAndEarlierDaysWithEvents)
{
    ServiceFixture fixture;
    fixture.addCalendar(platform::EntityType::event, QStringLiteral("Nimo"));
    PlanDays days;
    const auto empty = days.snapshot({});
    ASSERT_EQ(empty.size(), 14 + 1 + 365);
    EXPECT_EQ(empty.first()->date(), Date::fourteenDaysAgoToday());
    EXPECT_EQ(empty.last()->date(), Date::today().addDays(365));

    const auto old = savedEvent(*fixture.store, dayAt(-100, 12));
    const auto late = savedEvent(*fixture.store, dayAt(360, 18));
    const auto rows = days.snapshot({late, old});
    ASSERT_EQ(rows.size(), empty.size() + 3);
    EXPECT_EQ(rows[0]->date(), dayAt(-100));
    EXPECT_EQ(rows[1]->event, old);
    const auto at = std::find_if(rows.cbegin(), rows.cend(), [&](const auto& row) { return row->event == late; });
    ASSERT_NE(at, rows.cend()) << "a meal planned 360 days ahead is listed";
    EXPECT_EQ((*(at - 1))->date(), dayAt(360));
}

TEST(PlanDays, RowsAreKeptOnlyForTheLastBuildAndUnsavedEventsKeepTheirIdentifier)
{
    ServiceFixture fixture;
    fixture.addCalendar(platform::EntityType::event, QStringLiteral("Nimo"));
    PlanDays days;
    const auto soup = savedEvent(*fixture.store, dayAt(1, 12));
    const auto stew = savedEvent(*fixture.store, dayAt(2, 12));
    const auto first = days.snapshot({soup, stew});
    const auto second = days.snapshot({soup});
    EXPECT_EQ(second.first(), first.first()) << "the same row objects are reused";
    EXPECT_EQ(days.cachedRows(), second.size()) << "rows that left the list are not kept";
    days.reset();
    EXPECT_EQ(days.cachedRows(), 0);

    auto unsaved = fixture.store->newEvent();
    EXPECT_EQ(days.event(unsaved)->identifier, days.event(unsaved)->identifier);
    EXPECT_EQ(days.cachedRows(), 1);
}

TEST(PlanDays, MovedEventsLastOneHourAndNotesShowTheMealOfTheirStart)
{
    ServiceFixture fixture;
    auto event = fixture.store->newEvent();
    const struct {
        const char* name;
        QDateTime start;
        QDateTime end;
        int toDays;
        QDateTime expectedStart;
    } moves[] = {
        {"keeps the time of day", dayAt(0, 12, 30), dayAt(0, 14), 3, dayAt(3, 12, 30)},
        {"crosses midnight", dayAt(0, 23, 30), dayAt(1, 0, 30), 1, dayAt(1, 23, 30)},
    };
    for (const auto& m : moves) {
        event->startDate = m.start;
        event->endDate = m.end;
        PlanDays::move(*event, Date::today().addDays(m.toDays));
        EXPECT_EQ(event->startDate, m.expectedStart) << m.name;
        EXPECT_EQ(event->endDate, m.expectedStart.addSecs(3600)) << m.name;
    }
    event->startDate = dayAt(0, 7, 30);
    event->allDay = true;
    PlanDays::setMeal(*event, {23, 30});
    EXPECT_EQ(event->startDate, dayAt(0, 23, 30));
    EXPECT_EQ(event->endDate, dayAt(1, 0, 30)) << "a meal at 23:30 ends at 00:30 the next day";
    EXPECT_FALSE(event->allDay);

    // A note is the meal of its end time.
    const struct {
        QDateTime start, end;
        QDateTime meal;
    } notes[] = {
        {dayAt(0, 10), dayAt(0, 11), dayAt(0, 12)},
        {dayAt(0, 15, 30), dayAt(0, 16, 30), dayAt(0, 18)},
        {dayAt(0, 8), dayAt(0, 9), dayAt(0, 8)},
        {dayAt(0, 9), QDateTime(), dayAt(0, 8)},
    };
    for (const auto& note : notes) {
        event->startDate = note.start;
        event->endDate = note.end;
        EXPECT_EQ(PlanDays::mealTitle(*event), Date::calendarMealTitle(note.meal))
            << note.start.toString().toStdString();
    }
}
