#include "framework/services/PlanDays.h"

#include <QMap>

namespace pantry {

namespace {

// An hour, in seconds: events planned here last one hour, across midnight too.
constexpr qint64 mealLength = 3600;

} // namespace

QDateTime PlanDays::Entry::date() const
{
    return event && event->startDate.isValid() ? event->startDate : day;
}

PlanDays::EntryRef PlanDays::remembered(const QString& identifier)
{
    EntryRef entry = building_.value(identifier);
    if (!entry)
        entry = cache_.value(identifier);
    if (!entry) {
        entry = std::make_shared<Entry>();
        entry->identifier = identifier;
    }
    (isBuilding_ ? building_ : cache_).insert(identifier, entry);
    return entry;
}

PlanDays::EntryRef PlanDays::day(const QDateTime& day)
{
    EntryRef entry = remembered(QString::number(double(day.toMSecsSinceEpoch()) / 1000.0, 'f', 1));
    entry->isSection = true;
    entry->day = day;
    return entry;
}

PlanDays::EntryRef PlanDays::event(const std::shared_ptr<platform::Event>& event)
{
    const auto identifier = event->eventIdentifier();
    EntryRef entry = remembered(identifier ? *identifier : QStringLiteral("item:") + event->calendarItemIdentifier());
    entry->event = event;
    return entry;
}

QList<PlanDays::EntryRef> PlanDays::snapshot(const EventList& events)
{
    isBuilding_ = true;
    building_.clear();
    QMap<QDateTime, EventList> byDay;
    for (const auto& event : Planning::sorted(events))
        if (event->startDate.isValid())
            byDay[Date::day(event->startDate)].append(event);
    const QDateTime anchor = Date::fourteenDaysAgoToday();
    const QDateTime first = anchor.addDays(Planning::past);
    // The days run to the last one the plan fetches, so that every meal fetched is listed.
    const QDateTime last = Date::today().addDays(Planning::future);
    QList<EntryRef> rows;
    for (QDateTime d = first; d.isValid() && d <= last; d = Date::day(d.addDays(1))) {
        const auto found = byDay.constFind(d);
        if (d < anchor && found == byDay.cend())
            continue;
        rows.append(day(d));
        if (found != byDay.cend())
            for (const auto& event : *found)
                rows.append(this->event(event));
    }
    cache_ = std::exchange(building_, {});
    isBuilding_ = false;
    return rows;
}

void PlanDays::reset()
{
    cache_.clear();
    building_.clear();
}

QString PlanDays::mealTitle(const platform::Event& event)
{
    // A note written for lunch at 10:00 ends at 11:00, in lunch's hours.
    return Date::calendarMealTitle(event.endDate.isValid() ? event.endDate : event.startDate);
}

void PlanDays::move(platform::Event& event, const QDateTime& day)
{
    const Date::Time time = Date::time(event.startDate);
    event.startDate = Date::with(day, time.hour, time.minute);
    event.endDate = event.startDate.addSecs(mealLength);
}

void PlanDays::setMeal(platform::Event& event, Date::Time meal)
{
    event.allDay = false;
    event.startDate = Date::with(event.startDate, meal.hour, meal.minute);
    event.endDate = event.startDate.addSecs(mealLength);
}

} // namespace pantry
