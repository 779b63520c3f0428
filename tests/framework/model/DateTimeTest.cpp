/*
 * Checks meal times, the start of a day and its cache, and the calendar helpers built on them.
 * Results depend on the process's time zone, so the tests that compare days first create a
 * ScopedTimeZone and only then build local dates. The day cache is shared by the whole process,
 * which is why the test that counts its entries clears it first.
 */
#include "framework/model/DateTime.h"

#include <ctime>
#include <future>
#include <gtest/gtest.h>

using namespace pantry;
using Date::Time;

namespace {

// Puts the process in a time zone for one test.
class ScopedTimeZone {
public:
    // The old value is read in the initialiser list, before the body overwrites TZ. tzset then
    // makes the C library take up the new zone.
    explicit ScopedTimeZone(const char* zone) : saved_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset TZ and an empty one both read as an empty array, so had_ decides whether to
        // restore or to remove the variable.
        if (had_)
            qputenv("TZ", saved_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray saved_;
    bool had_;
};

// Without a time spec the result is local time in the zone in force, so create the ScopedTimeZone
// first.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

} // namespace

TEST(MealTime, OrderAndArrays)
{
    EXPECT_GT((Time{8, 30}), (Time{8, 10}));
    EXPECT_LE((Time{8, 10}), (Time{8, 30}));
    EXPECT_FALSE((Time{8, 30}) <= (Time{8, 10}));
    EXPECT_LT((Time{7, 59}), (Time{8, 0}));
    EXPECT_FALSE(Time::fromArray({8}));
    EXPECT_FALSE(Time::fromArray({8, 0, 0}));
    EXPECT_EQ(Time::fromArray({8, 0}), (Time{8, 0}));
    // Hours and minutes are not range-checked: 25 and 99 come back as given.
    EXPECT_EQ((Time{25, 99}).array(), (QList<int>{25, 99}));
}

TEST(Day, StartsOfDayAreRememberedOnTheMainThread)
{
    ScopedTimeZone zone("Europe/Berlin");
    // The cache is process-wide: other tests, and earlier runs of this one, fill it.
    Date::clearDayCache();
    const QDateTime late = local(2024, 5, 6, 23, 59, 59);
    EXPECT_EQ(Date::day(late), local(2024, 5, 6));
    EXPECT_EQ(Date::dayCacheSize(), 1);
    // Midnight is a different instant from 23:59:59, so it adds a second entry although the day is
    // the same. Asking for the late instant again adds none.
    EXPECT_EQ(Date::day(local(2024, 5, 6)), local(2024, 5, 6));
    EXPECT_EQ(Date::day(late), local(2024, 5, 6));
    EXPECT_EQ(Date::dayCacheSize(), 2) << "each instant is computed once";

    const QDateTime other = local(2024, 5, 7, 12);
    // A forced second thread gets the right day but leaves the cache at two entries.
    const QDateTime offMain = std::async(std::launch::async, [other] { return Date::day(other); }).get();
    EXPECT_EQ(offMain, local(2024, 5, 7));
    EXPECT_EQ(Date::dayCacheSize(), 2);
}

TEST(Day, AChangeOfTimeZoneGivesTheDaysOfTheNewZone)
{
    // 22:30 UTC is 00:30 on 7 May in Berlin, whose day began at 22:00 UTC. In New York it is 18:30
    // on 6 May, whose day began at 04:00 UTC. The cache is not cleared in between, so the first
    // answer must not be reused for the second zone.
    const QDateTime instant = QDateTime(QDate(2024, 5, 6), QTime(22, 30), Qt::UTC);
    QDateTime inBerlin;
    {
        ScopedTimeZone zone("Europe/Berlin");
        inBerlin = Date::day(instant);
        EXPECT_EQ(inBerlin.toUTC(), QDateTime(QDate(2024, 5, 6), QTime(22, 0), Qt::UTC));
    }
    {
        ScopedTimeZone zone("America/New_York");
        EXPECT_EQ(Date::day(instant).toUTC(), QDateTime(QDate(2024, 5, 6), QTime(4, 0), Qt::UTC));
    }
}

TEST(Day, CacheStaysBounded)
{
    ScopedTimeZone zone("UTC");
    const QDateTime start = local(2020, 1, 1);
    for (int i = 0; i < Date::dayCacheLimit + 10; ++i)
        Date::day(start.addSecs(i));
    EXPECT_LE(Date::dayCacheSize(), Date::dayCacheLimit);
}

TEST(Day, TimesOfDay)
{
    ScopedTimeZone zone("Europe/Berlin");
    const QDateTime any = local(2024, 3, 31, 15, 42, 17).addMSecs(300);
    EXPECT_EQ(Date::with(any, 7, 30), local(2024, 3, 31, 7, 30));
    EXPECT_EQ(Date::with(any, Time{18, 0}, -1), local(2024, 3, 31, 17, 0));
    // 25 hours and 99 minutes make 26:39, which carries over to 02:39 on the next day.
    EXPECT_EQ(Date::with(any, 25, 99), local(2024, 4, 1, 2, 39));
    // 02:30 does not exist on the day summer time starts.
    EXPECT_EQ(Date::with(any, 2, 30), local(2024, 3, 31, 3, 30));
    EXPECT_EQ(Date::time(any), (Time{15, 42}));
    EXPECT_EQ(Date::yearComponent(any), 2024);
    // An invalid date reads as 12:00 in 1970, which is also why its meal symbol further down is
    // the one for lunch.
    EXPECT_EQ(Date::hourComponent(QDateTime()), 12);
    EXPECT_EQ(Date::minuteComponent(QDateTime()), 0);
    EXPECT_EQ(Date::yearComponent(QDateTime()), 1970);
}

TEST(Day, MealsOfTheHours)
{
    ScopedTimeZone zone("Europe/Berlin");
    const struct {
        int hour;
        const char* title;
        const char* symbol;
    } meals[] = {
        {10, "Breakfast", "sun.and.horizon.fill"},
        {11, "Lunch", "sun.max.fill"},
        {15, "Lunch", "sun.max.fill"},
        {16, "Dinner", "moon.stars.fill"},
    };
    // The hours sit on both sides of each change: breakfast still at 10, lunch from 11 to 15,
    // dinner from 16.
    for (const auto& meal : meals) {
        const QDateTime date = local(2024, 6, 1, meal.hour, 5);
        EXPECT_EQ(Date::calendarMealTitle(date), QString::fromLatin1(meal.title)) << meal.hour;
        EXPECT_EQ(Date::calendarMealImageName(date), QString::fromLatin1(meal.symbol)) << meal.hour;
    }
    EXPECT_EQ(Date::calendarMealImageName(QDateTime()), QStringLiteral("sun.max.fill"));
}

TEST(Day, DaysBackAreCalendarDays)
{
    ScopedTimeZone zone("Europe/Berlin");
    const QDateTime today = Date::today();
    EXPECT_EQ(today, QDate::currentDate().startOfDay());
    EXPECT_EQ(Date::calendarEditableDays(), QDate::currentDate().addDays(-14).startOfDay());
    EXPECT_EQ(Date::sevenDaysAgoToday(), QDate::currentDate().addDays(-7).startOfDay());
    // Going back 14 times 24 hours would miss midnight by an hour if the clocks had changed in
    // between.
    EXPECT_EQ(Date::calendarEditableDays().time(), QTime(0, 0));
}
