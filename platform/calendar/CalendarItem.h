#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace platform {

class EventStore;

enum class EntityType { event, reminder };

struct CalendarSource {
    enum class Type { local, calDAV, exchange, subscribed, birthdays };

    QString sourceIdentifier;
    QString title;
    Type sourceType = Type::local;
    // A source may turn new calendars down (an account that is read-only, for example).
    bool acceptsNewCalendars = true;
};

// A calendar of events or a list of reminders.
struct Calendar {
    QString calendarIdentifier;
    QString title;
    QColor color;
    QString sourceIdentifier;
    EntityType allowedEntityType = EntityType::event;
    bool allowsContentModifications = true;
};

// What events and reminders share. An item is a copy of what the store holds: changes are
// kept in the copy until it is saved, and `refresh()` reads the store's state back.
class CalendarItem {
public:
    virtual ~CalendarItem() = default;

    const QString& calendarItemIdentifier() const { return itemIdentifier_; }
    std::optional<QDateTime> creationDate() const { return created_; }
    // Never saved in the store.
    bool isNew() const { return isNew_; }
    // Reads the store's state back into this copy; false when the store no longer has it.
    bool refresh();

    std::shared_ptr<const Calendar> calendar;
    std::optional<QString> title;
    std::optional<QString> notes;
    // The link exactly as stored: other programs may have written any text here.
    std::optional<QString> url;

protected:
    explicit CalendarItem(std::weak_ptr<EventStore> store);

private:
    friend class EventStore;
    std::weak_ptr<EventStore> store_;
    QString itemIdentifier_;
    std::optional<QDateTime> created_;
    bool isNew_ = true;
};

class Event final : public CalendarItem {
public:
    explicit Event(std::weak_ptr<EventStore> store) : CalendarItem(std::move(store)) { }

    // Given by the store at the first save; absent before.
    std::optional<QString> eventIdentifier() const { return eventIdentifier_; }

    // A timed event keeps its time zone (local time for events this program makes); an all-day
    // event starts at local midnight of its first day and ends at midnight after its last.
    QDateTime startDate;
    QDateTime endDate;
    bool allDay = false;
    std::optional<QString> location;

private:
    friend class EventStore;
    std::optional<QString> eventIdentifier_;
};

class Reminder final : public CalendarItem {
public:
    explicit Reminder(std::weak_ptr<EventStore> store) : CalendarItem(std::move(store)) { }

    bool completed = false;
};

// Two copies of one stored item are equal.
inline bool sameItem(const CalendarItem& a, const CalendarItem& b)
{
    return a.calendarItemIdentifier() == b.calendarItemIdentifier();
}

} // namespace platform
