#pragma once

// What a time zone definition of a calendar text costs the calendar library: before it converts
// a single time in the zone it works out every change of offset, from the start of each of the
// zone's observances onwards, so that a rule recurring hourly takes it minutes and one recurring
// each second never ends.

#include <libical/ical.h>
#include <optional>

namespace platform::ZoneChanges {

// The year up to which changes are counted: the calendar library may look that far.
inline constexpr int lastYear = 2600;
// The most changes one zone definition may come to, and all the zones of one calendar text: a
// real zone changes twice a year at most, from a start some centuries ago.
inline constexpr long long maxPerZone = 6000;
inline constexpr long long maxInAll = 20000;

// How many changes the zone definition (VTIMEZONE) comes to at most; none when one of its
// observances recurs more often than daily.
std::optional<long long> bound(icalcomponent* zone);

} // namespace platform::ZoneChanges
