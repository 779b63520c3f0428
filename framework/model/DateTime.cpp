/*
 * Does the meal plan's date arithmetic in local time: day starts, a day at a given time, date
 * parts and the meal an hour belongs to. Day starts go through a cache on the main thread and are
 * computed afresh on other threads. Where no valid local time results, the current moment or a
 * fixed default part stands in, so callers need not handle an invalid result.
 */
#include "framework/model/DateTime.h"

#include "framework/ui/Localized.h"
#include "platform/dispatch/Clock.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QTimeZone>

namespace pantry::Date {

namespace {

struct DayKey {
    QByteArray zone;
    qint64 msecs;
    bool operator==(const DayKey&) const = default;
};

size_t qHash(const DayKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.zone, key.msecs);
}

// Only the main thread touches it. Keyed by time zone as well, so that a change of zone
// gives the days of the new zone.
QHash<DayKey, QDateTime>& dayCache()
{
    static QHash<DayKey, QDateTime> cache;
    return cache;
}

// False without an application object, in which case day() bypasses the cache.
bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QDateTime startOfDay(const QDateTime& date)
{
    const QDateTime local = date.toLocalTime();
    if (!local.isValid())
        return QDateTime::currentDateTime();
    // Asks for the day's first valid moment rather than 00:00, which a clock change can skip.
    const QDateTime start = local.date().startOfDay();
    return start.isValid() ? start : QDateTime::currentDateTime();
}

} // namespace

std::optional<Time> Time::fromArray(const QList<int>& array)
{
    if (array.size() != 2)
        return std::nullopt;
    return Time{array[0], array[1]};
}

QDateTime day(const QDateTime& date)
{
    if (!onMainThread())
        return startOfDay(date);
    const DayKey key{QTimeZone::systemTimeZoneId(), date.toMSecsSinceEpoch()};
    QHash<DayKey, QDateTime>& cache = dayCache();
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const QDateTime start = startOfDay(date);
    // A full cache is emptied as a whole instead of evicting single entries, so it never grows
    // past the limit.
    if (cache.size() >= dayCacheLimit)
        cache.clear();
    cache.insert(key, start);
    return start;
}

QDateTime with(const QDateTime& date, int hour, int minute)
{
    const QDateTime local = date.toLocalTime();
    if (!local.isValid())
        return QDateTime::currentDateTime();
    // Hour and minute become one minute count, which is split into whole days and a rest from 0 to
    // 1439. Hour 25 with minute 30 is 1530 minutes: one day and 90 minutes, so 01:30 the next day.
    // The division rounds down for negatives too: hour -1 is -60 minutes, giving day -1 and 1380
    // minutes, so 23:00 the day before.
    const qint64 minutes = qint64(hour) * 60 + minute;
    const qint64 days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    const qint64 rest = minutes - days * 1440;
    const QDate onDay = local.date().addDays(days);
    const QTime atTime(int(rest / 60), int(rest % 60));
    QDateTime result(onDay, atTime);
    // A time skipped by a change to summer time is taken as the same time after the skip.
    if (!result.isValid())
        result = QDateTime(onDay, atTime.addSecs(3600));
    return result.isValid() ? result : QDateTime::currentDateTime();
}

// The offset may carry past midnight: 23:30 with an offset of 2 is 01:30 on the next day.
QDateTime with(const QDateTime& date, Time time, int hourOffset)
{
    return with(date, time.hour + hourOffset, time.minute);
}

Time time(const QDateTime& date)
{
    return Time{hourComponent(date), minuteComponent(date)};
}

int hourComponent(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().time().hour() : 12;
}

int minuteComponent(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().time().minute() : 0;
}

int yearComponent(const QDateTime& date)
{
    return date.isValid() ? date.toLocalTime().date().year() : 1970;
}

// Breakfast lasts through 10:59, including the hours after midnight, lunch through 15:59, and
// dinner takes the rest. An invalid date counts as hour 12 and so as lunch. The image name below
// uses the same limits; change both together.
QString calendarMealTitle(const QDateTime& date)
{
    const int hour = hourComponent(date);
    if (hour <= 10)
        return localized::text(QStringLiteral("plan.Breakfast"));
    if (hour <= 15)
        return localized::text(QStringLiteral("plan.Lunch"));
    return localized::text(QStringLiteral("plan.Dinner"));
}

QString calendarMealImageName(const QDateTime& date)
{
    const int hour = hourComponent(date);
    if (hour <= 10)
        return QStringLiteral("sun.and.horizon.fill");
    if (hour <= 15)
        return QStringLiteral("sun.max.fill");
    return QStringLiteral("moon.stars.fill");
}

QDateTime today()
{
    // The clock the day tracker reads, so that a screen it tells of a new day finds that day.
    return day(platform::Clock::date());
}

QDateTime sevenDaysAgoToday()
{
    // Counts calendar days rather than hours, so a day of 23 or 25 hours does not shift the
    // result.
    return today().date().addDays(-7).startOfDay();
}

QDateTime fourteenDaysAgoToday()
{
    return today().date().addDays(-14).startOfDay();
}

QDateTime calendarEditableDays()
{
    return fourteenDaysAgoToday();
}

// Reads the cache without a thread check, so it must be called on the main thread.
qsizetype dayCacheSize()
{
    return dayCache().size();
}

void clearDayCache()
{
    dayCache().clear();
}

} // namespace pantry::Date
