#pragma once

#include "platform/calendar/EventStore.h"

namespace pantry {

// A new calendar (or reminders list) in the system's colour, on the first CalDAV source that
// takes it, else the first local one; none when no source takes it.
std::shared_ptr<const platform::Calendar> createServiceCalendar(platform::EventStore& store, platform::EntityType type,
                                                                const QString& title);

} // namespace pantry
