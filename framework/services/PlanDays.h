#pragma once

#include "framework/model/DateTime.h"
#include "framework/services/Planning.h"

#include <QHash>
#include <memory>

namespace pantry {

// The rows of the meal plan list, built from the planning calendar's events: a header for
// every day from two weeks ago to a year ahead (earlier days only when they hold events),
// each followed by its events in plan order. Rows are kept by identifier from one build to
// the next, so a list reuses them; only the rows of the last build are kept.
class PlanDays {
public:
    struct Entry {
        QString identifier;
        bool isSection = false;
        std::shared_ptr<platform::Event> event;
        QDateTime day;

        // The event's start when it has one, else the day.
        QDateTime date() const;
    };
    using EntryRef = std::shared_ptr<Entry>;

    EntryRef day(const QDateTime& day);
    // An event not saved yet is known by its item identifier, which stays the same.
    EntryRef event(const std::shared_ptr<platform::Event>& event);
    QList<EntryRef> snapshot(const EventList& events);
    // Forgets every row: after the calendar was reloaded or switched.
    void reset();
    qsizetype cachedRows() const { return cache_.size(); }

    // The meal a note belongs to: the meal of its end time (of its start when it has no end).
    static QString mealTitle(const platform::Event& event);
    // Moves an event to another day at the same time of day; it then lasts one hour.
    static void move(platform::Event& event, const QDateTime& day);
    // Puts an event at a meal time of its own day, one hour long and not all-day.
    static void setMeal(platform::Event& event, Date::Time meal);

private:
    EntryRef remembered(const QString& identifier);
    QHash<QString, EntryRef> cache_;
    QHash<QString, EntryRef> building_;
    bool isBuilding_ = false;
};

} // namespace pantry
