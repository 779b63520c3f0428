#include "platform/calendar/EventStore.h"

#include "platform/calendar/ICalendarFile.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notifications/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QUuid>
#include <algorithm>

namespace platform {

using ICalendarFile::CalendarRecord;
using ICalendarFile::ItemRecord;

namespace {

QString newIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int indexOf(const EntityType type)
{
    return type == EntityType::event ? 0 : 1;
}

} // namespace

struct EventStore::State {
    mutable QMutex mutex;
    QList<CalendarSource> sources;
    QList<CalendarRecord> calendars;
    QSet<QString> dirty;
    AuthorizationStatus status[2] = {AuthorizationStatus::fullAccess, AuthorizationStatus::fullAccess};
    std::shared_ptr<Queue> answers = Queue::serial(QStringLiteral("calendar.store"));

    QString path(const QString& folder, const QString& identifier) const
    {
        return folder + QLatin1Char('/') + identifier + QStringLiteral(".ics");
    }

    CalendarRecord* find(const QString& identifier)
    {
        for (auto& record : calendars)
            if (record.calendar.calendarIdentifier == identifier)
                return &record;
        return nullptr;
    }

    // The calendar and position of a stored item.
    std::pair<CalendarRecord*, qsizetype> locate(const QString& uid)
    {
        for (auto& record : calendars) {
            for (qsizetype i = 0; i < record.items.size(); ++i)
                if (record.items[i].uid == uid)
                    return {&record, i};
        }
        return {nullptr, -1};
    }

    void insertSorted(CalendarRecord record)
    {
        auto at = std::lower_bound(calendars.begin(), calendars.end(), record, [](const auto& a, const auto& b) {
            return a.calendar.calendarIdentifier < b.calendar.calendarIdentifier;
        });
        calendars.insert(at, std::move(record));
    }

    std::optional<CalendarRecord> load(const QString& file, const QString& identifier) const
    {
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            return std::nullopt;
        auto record = ICalendarFile::read(in.readAll(), identifier);
        if (!record)
            Log::error(QStringLiteral("Calendar file could not be read, left untouched: ") + file);
        return record;
    }

    // Stores the item in its calendar, moving it there from another one if need be.
    bool place(const Calendar* calendar, EntityType type, const ItemRecord& record, QString* error)
    {
        CalendarRecord* target = calendar ? find(calendar->calendarIdentifier) : nullptr;
        if (!target || target->calendar.allowedEntityType != type || !target->calendar.allowsContentModifications) {
            if (error)
                *error = QStringLiteral("The item has no calendar that can take it.");
            return false;
        }
        auto [current, index] = locate(record.uid);
        if (current == target) {
            target->items[index] = record;
        } else {
            if (current) {
                current->items.removeAt(index);
                dirty.insert(current->calendar.calendarIdentifier);
            }
            target->items.append(record);
        }
        dirty.insert(target->calendar.calendarIdentifier);
        return true;
    }

    // Puts a calendar back to what its file holds (or drops it when it has no file).
    void revert(const QString& folder, const QString& identifier)
    {
        calendars.removeIf([&](const auto& r) { return r.calendar.calendarIdentifier == identifier; });
        if (auto record = load(path(folder, identifier), identifier))
            insertSorted(std::move(*record));
    }
};

std::shared_ptr<EventStore> EventStore::make(const QString& folder, QList<CalendarSource> sources)
{
    return std::shared_ptr<EventStore>(new EventStore(folder, std::move(sources)));
}

EventStore::EventStore(QString folder, QList<CalendarSource> sources)
    : state_(std::make_unique<State>()), folder_(std::move(folder))
{
    if (sources.isEmpty())
        sources.append({QStringLiteral("local"), QStringLiteral("On My Computer"), CalendarSource::Type::local, true});
    state_->sources = std::move(sources);
    QDir().mkpath(folder_);
    reset();
}

EventStore::~EventStore() = default;

void EventStore::reset()
{
    QMutexLocker lock(&state_->mutex);
    state_->calendars.clear();
    state_->dirty.clear();
    const QStringList files = QDir(folder_).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const QString identifier = name.chopped(4);
        if (auto record = state_->load(folder_ + QLatin1Char('/') + name, identifier); record && !state_->find(record->calendar.calendarIdentifier))
            state_->insertSorted(std::move(*record));
    }
}

EventStore::AuthorizationStatus EventStore::authorizationStatus(EntityType type) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->status[indexOf(type)];
}

void EventStore::setAuthorizationStatus(EntityType type, AuthorizationStatus status)
{
    QMutexLocker lock(&state_->mutex);
    state_->status[indexOf(type)] = status;
}

void EventStore::requestFullAccess(EntityType type, AccessCompletion completion)
{
    bool granted = false;
    {
        QMutexLocker lock(&state_->mutex);
        AuthorizationStatus& status = state_->status[indexOf(type)];
        if (status == AuthorizationStatus::notDetermined)
            status = AuthorizationStatus::fullAccess;
        granted = status == AuthorizationStatus::fullAccess;
    }
    state_->answers->async([granted, completion = std::move(completion)] { completion(granted); });
}

QList<CalendarSource> EventStore::sources() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->sources;
}

QList<std::shared_ptr<const Calendar>> EventStore::calendars(EntityType type) const
{
    QMutexLocker lock(&state_->mutex);
    QList<std::shared_ptr<const Calendar>> list;
    for (const auto& record : state_->calendars)
        if (record.calendar.allowedEntityType == type)
            list.append(std::make_shared<const Calendar>(record.calendar));
    return list;
}

std::shared_ptr<const Calendar> EventStore::calendar(const QString& identifier) const
{
    QMutexLocker lock(&state_->mutex);
    const CalendarRecord* record = state_->find(identifier);
    return record ? std::make_shared<const Calendar>(record->calendar) : nullptr;
}

std::shared_ptr<Calendar> EventStore::newCalendar(EntityType type) const
{
    auto calendar = std::make_shared<Calendar>();
    calendar->allowedEntityType = type;
    return calendar;
}

bool EventStore::saveCalendar(Calendar& calendar, bool commitNow, QString* error)
{
    {
        QMutexLocker lock(&state_->mutex);
        const auto source = std::find_if(state_->sources.cbegin(), state_->sources.cend(), [&](const auto& s) {
            return s.sourceIdentifier == calendar.sourceIdentifier;
        });
        const bool isNew = calendar.calendarIdentifier.isEmpty() || !state_->find(calendar.calendarIdentifier);
        if (source == state_->sources.cend() || (isNew && !source->acceptsNewCalendars)) {
            if (error)
                *error = QStringLiteral("The source does not take this calendar.");
            return false;
        }
        if (calendar.calendarIdentifier.isEmpty())
            calendar.calendarIdentifier = newIdentifier();
        if (CalendarRecord* record = state_->find(calendar.calendarIdentifier))
            record->calendar = calendar;
        else
            state_->insertSorted({calendar, {}});
        state_->dirty.insert(calendar.calendarIdentifier);
    }
    if (commitNow && !commit(error)) {
        if (!this->calendar(calendar.calendarIdentifier))
            calendar.calendarIdentifier.clear();
        return false;
    }
    return true;
}

std::shared_ptr<Event> EventStore::newEvent()
{
    auto event = std::make_shared<Event>(weak_from_this());
    event->itemIdentifier_ = newIdentifier();
    return event;
}

std::shared_ptr<Reminder> EventStore::newReminder()
{
    auto reminder = std::make_shared<Reminder>(weak_from_this());
    reminder->itemIdentifier_ = newIdentifier();
    return reminder;
}

QList<std::shared_ptr<Event>> EventStore::events(const QDateTime& start, const QDateTime& end,
                                                 const QList<std::shared_ptr<const Calendar>>& calendars) const
{
    QSet<QString> wanted;
    for (const auto& calendar : calendars)
        if (calendar)
            wanted.insert(calendar->calendarIdentifier);
    QList<std::shared_ptr<Event>> found;
    QMutexLocker lock(&state_->mutex);
    auto self = std::const_pointer_cast<EventStore>(shared_from_this());
    for (const auto& record : state_->calendars) {
        if (record.calendar.allowedEntityType != EntityType::event
            || (!wanted.isEmpty() && !wanted.contains(record.calendar.calendarIdentifier)))
            continue;
        auto calendar = std::make_shared<const Calendar>(record.calendar);
        for (const ItemRecord& item : record.items) {
            if (!item.start.isValid() || item.start >= end || (item.end.isValid() ? item.end : item.start) < start)
                continue;
            auto event = std::make_shared<Event>(self);
            event->itemIdentifier_ = item.uid;
            event->eventIdentifier_ = item.uid;
            event->isNew_ = false;
            event->created_ = item.created;
            event->calendar = calendar;
            event->title = item.title;
            event->notes = item.notes;
            event->url = item.url;
            event->startDate = item.start;
            event->endDate = item.end;
            event->location = item.location;
            found.append(std::move(event));
        }
    }
    return found;
}

void EventStore::fetchReminders(const QList<std::shared_ptr<const Calendar>>& calendars,
                                std::function<void(QList<std::shared_ptr<Reminder>>)> completion) const
{
    QSet<QString> wanted;
    for (const auto& calendar : calendars)
        if (calendar)
            wanted.insert(calendar->calendarIdentifier);
    QList<std::shared_ptr<Reminder>> found;
    {
        QMutexLocker lock(&state_->mutex);
        auto self = std::const_pointer_cast<EventStore>(shared_from_this());
        for (const auto& record : state_->calendars) {
            if (record.calendar.allowedEntityType != EntityType::reminder
                || (!wanted.isEmpty() && !wanted.contains(record.calendar.calendarIdentifier)))
                continue;
            auto calendar = std::make_shared<const Calendar>(record.calendar);
            for (const ItemRecord& item : record.items) {
                auto reminder = std::make_shared<Reminder>(self);
                reminder->itemIdentifier_ = item.uid;
                reminder->isNew_ = false;
                reminder->created_ = item.created;
                reminder->calendar = calendar;
                reminder->title = item.title;
                reminder->notes = item.notes;
                reminder->url = item.url;
                reminder->completed = item.completed;
                found.append(std::move(reminder));
            }
        }
    }
    state_->answers->async([found = std::move(found), completion = std::move(completion)] { completion(found); });
}

bool EventStore::save(Event& event, bool commitNow, QString* error)
{
    const bool wasNew = event.isNew_;
    ItemRecord record;
    record.uid = event.itemIdentifier_;
    record.title = event.title;
    record.notes = event.notes;
    record.url = event.url;
    record.created = event.created_ ? event.created_ : std::optional<QDateTime>(QDateTime::currentDateTimeUtc());
    record.start = event.startDate;
    record.end = event.endDate;
    record.location = event.location;
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->place(event.calendar.get(), EntityType::event, record, error))
            return false;
    }
    event.isNew_ = false;
    event.created_ = record.created;
    event.eventIdentifier_ = event.itemIdentifier_;
    if (commitNow && !commit(error)) {
        if (wasNew && !refresh(event)) {
            event.isNew_ = true;
            event.eventIdentifier_.reset();
        }
        return false;
    }
    return true;
}

bool EventStore::save(Reminder& reminder, bool commitNow, QString* error)
{
    const bool wasNew = reminder.isNew_;
    ItemRecord record;
    record.uid = reminder.itemIdentifier_;
    record.title = reminder.title;
    record.notes = reminder.notes;
    record.url = reminder.url;
    record.created = reminder.created_ ? reminder.created_ : std::optional<QDateTime>(QDateTime::currentDateTimeUtc());
    record.completed = reminder.completed;
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->place(reminder.calendar.get(), EntityType::reminder, record, error))
            return false;
    }
    reminder.isNew_ = false;
    reminder.created_ = record.created;
    if (commitNow && !commit(error)) {
        if (wasNew && !refresh(reminder))
            reminder.isNew_ = true;
        return false;
    }
    return true;
}

bool EventStore::remove(CalendarItem& item, bool commitNow, QString* error)
{
    {
        QMutexLocker lock(&state_->mutex);
        auto [calendar, index] = state_->locate(item.itemIdentifier_);
        if (!calendar || !calendar->calendar.allowsContentModifications) {
            if (error)
                *error = calendar ? QStringLiteral("The calendar is read-only.") : QStringLiteral("The item is not in the store.");
            return false;
        }
        calendar->items.removeAt(index);
        state_->dirty.insert(calendar->calendar.calendarIdentifier);
    }
    return !commitNow || commit(error);
}

bool EventStore::commit(QString* error)
{
    bool wrote = false;
    bool failed = false;
    {
        QMutexLocker lock(&state_->mutex);
        const QSet<QString> dirty = std::exchange(state_->dirty, {});
        for (const QString& identifier : dirty) {
            const CalendarRecord* record = state_->find(identifier);
            if (!record)
                continue;
            QString reason;
            if (writeFile(state_->path(folder_, identifier), ICalendarFile::write(*record), &reason)) {
                wrote = true;
                continue;
            }
            failed = true;
            if (error)
                *error = reason;
            Log::error(QStringLiteral("Calendar could not be written: ") + reason);
            state_->revert(folder_, identifier);
        }
    }
    if (wrote) {
        state_->answers->async([weak = weak_from_this()] {
            if (auto store = weak.lock())
                NotificationCenter::default_().post(changedNotification, store.get());
        });
    }
    return !failed;
}

bool EventStore::writeFile(const QString& path, const QByteArray& contents, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + file.errorString();
    return false;
}

bool EventStore::refresh(CalendarItem& item) const
{
    QMutexLocker lock(&state_->mutex);
    auto [calendar, index] = state_->locate(item.itemIdentifier_);
    if (!calendar)
        return false;
    const ItemRecord& record = calendar->items[index];
    item.calendar = std::make_shared<const Calendar>(calendar->calendar);
    item.title = record.title;
    item.notes = record.notes;
    item.url = record.url;
    item.created_ = record.created;
    item.isNew_ = false;
    if (auto* event = dynamic_cast<Event*>(&item)) {
        event->eventIdentifier_ = record.uid;
        event->startDate = record.start;
        event->endDate = record.end;
        event->location = record.location;
    } else if (auto* reminder = dynamic_cast<Reminder*>(&item)) {
        reminder->completed = record.completed;
    }
    return true;
}

CalendarItem::CalendarItem(std::weak_ptr<EventStore> store) : store_(std::move(store)) {}

bool CalendarItem::refresh()
{
    auto store = store_.lock();
    return store && store->refresh(*this);
}

} // namespace platform
