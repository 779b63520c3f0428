#pragma once

#include "platform/calendar/EventStore.h"

namespace pantry {

// The user's calendar store that the meal plan and the grocery list share: the CalDAV account
// named in the settings (its password in the desktop keyring), else the calendar files in the
// app group's container. Chosen when first asked for; a changed account is taken up at the
// next start.
std::shared_ptr<platform::EventStore> serviceStore();

// A new calendar (or reminders list) in the system's colour, on the first CalDAV source that
// takes it, else the first local one; none when no source takes it.
std::shared_ptr<const platform::Calendar> createServiceCalendar(platform::EventStore& store, platform::EntityType type,
                                                                const QString& title);

} // namespace pantry
