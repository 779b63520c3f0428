#pragma once

#include "platform/calendar/ICalendarFile.h"

namespace platform::ICalendarFile {

// Joins two copies of one item that changed apart since `base` (none when both are new): what
// only one side changed is taken from that side; where both changed the same value, the later
// change (LAST-MODIFIED) wins, ours on a tie. The times of an event move together. The result
// keeps their component's properties that this program does not model.
ItemRecord merged(const ItemRecord* base, const ItemRecord& ours, const ItemRecord& theirs, EntityType type,
                  TimeZones& zones);

} // namespace platform::ICalendarFile
