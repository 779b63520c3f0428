/*
 * Fills an event store for calendar tests and reads it back: the calendar returned by one helper
 * is passed to the next to hold events, which can later be found by title. A failed save marks the
 * test as failed but doesn't stop it, so the helpers still return.
 */
#pragma once

#include "platform/calendar/EventStore.h"

#include <gtest/gtest.h>

namespace nimo::test {

// A calendar on the store's last source (the only one of an account).
inline std::shared_ptr<const platform::Calendar> addCalendar(platform::EventStore& store, platform::EntityType type,
                                                             const QString& title, bool writable = true)
{
    auto calendar = store.newCalendar(type);
    calendar->title = title;
    calendar->color = QColor(224, 96, 80);
    // The store needs at least one source by now, since last() must not be called on an empty
    // list.
    calendar->sourceIdentifier = store.sources().last().sourceIdentifier;
    calendar->allowsContentModifications = writable;
    EXPECT_TRUE(store.saveCalendar(*calendar, true));
    // Looked up again by identifier, so callers get the store's answer, not the draft filled in
    // above.
    return store.calendar(calendar->calendarIdentifier);
}

// A saved event of one hour.
inline std::shared_ptr<platform::Event> addEvent(platform::EventStore& store,
                                                 const std::shared_ptr<const platform::Calendar>& calendar,
                                                 const QString& title, const QDateTime& start)
{
    auto event = store.newEvent();
    event->calendar = calendar;
    event->title = title;
    event->startDate = start;
    // A start at 23:30 ends at 00:30 the next day.
    event->endDate = start.addSecs(3600);
    EXPECT_TRUE(store.save(*event, true));
    return event;
}

// The first event of 2026 with that title.
inline std::shared_ptr<platform::Event> eventTitled(platform::EventStore& store, const QString& title)
{
    // The bounds are midnight UTC, 1 January 2026 and 1 January 2027, whatever the machine's time
    // zone.
    const QDateTime from(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    for (const auto& event : store.events(from, from.addYears(1), {}))
        if (event->title == title)
            return event;
    // Callers must check for null before using the result.
    return nullptr;
}

} // namespace nimo::test
