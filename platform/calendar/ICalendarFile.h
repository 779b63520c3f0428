#pragma once

#include "platform/calendar/CalendarItem.h"

#include <QByteArray>
#include <QList>

namespace platform::ICalendarFile {

// One event (VEVENT) or reminder (VTODO) as the file holds it.
struct ItemRecord {
    QString uid;
    std::optional<QString> title;
    std::optional<QString> notes;
    std::optional<QUrl> url;
    std::optional<QDateTime> created;
    QDateTime start;
    QDateTime end;
    std::optional<QString> location;
    bool completed = false;
};

struct CalendarRecord {
    Calendar calendar;
    QList<ItemRecord> items;
};

QByteArray write(const CalendarRecord& record);
// None when the text is not a calendar; the identifier is used when the file names none.
std::optional<CalendarRecord> read(const QByteArray& contents, const QString& fallbackIdentifier);

} // namespace platform::ICalendarFile
