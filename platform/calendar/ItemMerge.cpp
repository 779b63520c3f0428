/*
 * Merges two copies of an item value by value. The result starts as a copy of theirs, `take`
 * decides which values ours replaces, and `compose` runs last so that the component text reflects
 * the final values.
 */
#include "platform/calendar/ItemMerge.h"

namespace platform::ICalendarFile {

namespace {

struct Times {
    QDateTime start, end;
    bool allDay;
    bool operator==(const Times&) const = default;
};

Times timesOf(const ItemRecord& item)
{
    return {item.start, item.end, item.allDay};
}

} // namespace

ItemRecord merged(const ItemRecord* base, const ItemRecord& ours, const ItemRecord& theirs, EntityType type,
                  TimeZones& zones)
{
    // A missing LAST-MODIFIED on their side makes ours the later, even if ours has none too.
    const bool oursLater = !theirs.lastModified || (ours.lastModified && *ours.lastModified >= *theirs.lastModified);
    ItemRecord result = theirs;
    const auto take = [&](auto value) {
        // Without a base both sides count as changed, so `oursLater` alone decides, and an unset
        // value can replace a set one.
        const bool oursChanged = !base || !(value(*base) == value(ours));
        const bool theirsChanged = !base || !(value(*base) == value(theirs));
        return oursChanged && (!theirsChanged || oursLater);
    };
    if (take([](const ItemRecord& i) { return i.title; }))
        result.title = ours.title;
    if (take([](const ItemRecord& i) { return i.notes; }))
        result.notes = ours.notes;
    if (take([](const ItemRecord& i) { return i.url; }))
        result.url = ours.url;
    if (take([](const ItemRecord& i) { return i.location; }))
        result.location = ours.location;
    if (take([](const ItemRecord& i) { return i.completed; }))
        result.completed = ours.completed;
    if (take(timesOf)) {
        result.start = ours.start;
        result.end = ours.end;
        result.allDay = ours.allDay;
    }
    if (!result.created)
        result.created = ours.created;
    result.sequence = std::max(ours.sequence, theirs.sequence);
    if (oursLater)
        result.lastModified = ours.lastModified;
    // `result.component` still holds their text, so `theirs` is the matching previous state.
    compose(result, &theirs, type, zones);
    return result;
}

} // namespace platform::ICalendarFile
