#pragma once

#include "platform/calendar/CalendarItem.h"

#include <QByteArray>
#include <QList>
#include <QMap>

namespace platform::ICalendarFile {

// One event (VEVENT) or reminder (VTODO) as a file or a server holds it.
struct ItemRecord {
    QString uid;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QString> url;
    std::optional<QDateTime> created;
    std::optional<QDateTime> lastModified;
    int sequence = 0;
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    std::optional<QString> location;
    bool completed = false;
    // The item's own component text as last read or written. What this program does not model
    // (alarms, repeat rules, attendees, other programs' properties) is written back from it.
    QByteArray component;
    // Components that share the item's server resource (exceptions of a repeating event).
    QByteArray companions;

    // The values this program models agree (bookkeeping such as SEQUENCE aside).
    bool sameContent(const ItemRecord& other) const;
};

// VTIMEZONE components by their TZID.
using TimeZones = QMap<QString, QByteArray>;

struct CalendarRecord {
    Calendar calendar;
    QList<ItemRecord> items;
    TimeZones timeZones;
    // Calendar properties and components (other than the calendar's own kind of item) that
    // another program wrote: kept so that rewriting the file loses none of them.
    QByteArray foreign;
};

// Brings the item's component text in line with its values. Properties whose value did not
// change since `previous` are kept as they were written (with their time zones and
// parameters); the definitions of the zones that new times name are added to `zones`.
void compose(ItemRecord& item, const ItemRecord* previous, EntityType type, TimeZones& zones);

QByteArray write(const CalendarRecord& record);
// None when the text is not a calendar; the identifier is used when the file names none.
// Times without a zone are read in the calendar's X-WR-TIMEZONE, else in local time, and
// dates (VALUE=DATE) as all-day items starting at local midnight.
std::optional<CalendarRecord> read(const QByteArray& contents, const QString& fallbackIdentifier);

// A calendar object resource of a CalDAV collection: one item with the zones it names.
QByteArray writeResource(const ItemRecord& item, const TimeZones& zones);
// The first item of the given kind, its zone definitions added to `zones`.
std::optional<ItemRecord> readResource(const QByteArray& contents, EntityType type, TimeZones& zones);

} // namespace platform::ICalendarFile
