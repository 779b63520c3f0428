#pragma once

#include "framework/services/PlanDays.h"
#include "platform/calendar/CalendarItem.h"

#include <QHashFunctions>
#include <memory>

// The plan's rows and the grocery items are list items by object identity: the services hand
// out one object per row and per reminder. Found by argument-dependent lookup.
namespace pantry {
inline size_t qHash(const std::shared_ptr<PlanDays::Entry>& entry, size_t seed = 0) noexcept
{
    return ::qHash(entry.get(), seed);
}
} // namespace pantry

namespace platform {
inline size_t qHash(const std::shared_ptr<Reminder>& reminder, size_t seed = 0) noexcept
{
    return ::qHash(reminder.get(), seed);
}
} // namespace platform
