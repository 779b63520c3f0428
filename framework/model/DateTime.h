#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <compare>
#include <optional>

namespace pantry::Date {

// Hour and minute of a meal, ordered by hour then minute; no range is enforced.
struct Time {
    int hour = 0;
    int minute = 0;

    QList<int> array() const { return {hour, minute}; }
    // From exactly two integers, hour first.
    static std::optional<Time> fromArray(const QList<int>& array);

    friend auto operator<=>(const Time&, const Time&) = default;
};

// All calendar arithmetic uses the user's current calendar and time zone.

// The first instant of the date's day. Calls on the main thread are remembered per instant
// and time zone.
QDateTime day(const QDateTime& date);
// The same day at that hour and minute; values out of range roll over.
QDateTime with(const QDateTime& date, int hour, int minute);
QDateTime with(const QDateTime& date, Time time, int hourOffset);
Time time(const QDateTime& date);
// 12 when the date has no hour.
int hourComponent(const QDateTime& date);
// 0 when the date has no minute.
int minuteComponent(const QDateTime& date);
// 1970 when the date has no year.
int yearComponent(const QDateTime& date);
// The meal that the date's hour belongs to: its localized title and its symbol name.
QString calendarMealTitle(const QDateTime& date);
QString calendarMealImageName(const QDateTime& date);

QDateTime today();
QDateTime sevenDaysAgoToday();
QDateTime fourteenDaysAgoToday();
// The first day of the meal plan that can still be edited.
QDateTime calendarEditableDays();

// How many day starts are remembered (main thread only), and forgetting them all.
qsizetype dayCacheSize();
void clearDayCache();
constexpr qsizetype dayCacheLimit = 4096;

} // namespace pantry::Date
