#include "platform/calendar/EventStore.h"

#include "platform/calendar/ItemMerge.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/notifications/NotificationCenter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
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

// Identifiers may be server paths: those become a hash, so that a file name never leaves the folder.
QString fileNameFor(const QString& identifier)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,100}$"));
    const QString stem =
        plain.match(identifier).hasMatch()
            ? identifier
            : QString::fromLatin1(QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha1).toHex());
    return stem + QStringLiteral(".ics");
}

QByteArray hashOf(const QByteArray& contents)
{
    return QCryptographicHash::hash(contents, QCryptographicHash::Sha1);
}

// A calendar file holds no empty text: its readers drop such a property and note an error in
// its place. An emptied text is kept as none, as the file will give it back.
std::optional<QString> storedText(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

qsizetype find(const QList<ItemRecord>& items, const QString& uid)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i].uid == uid)
            return i;
    return -1;
}

} // namespace

struct EventStore::State {
    // One calendar: what the store shows and what its file held when last read or written.
    struct Entry {
        CalendarRecord current;
        QString fileName;
        QHash<QString, ItemRecord> base;
        // Items changed here since the last commit; those no longer in `current` were removed.
        QSet<QString> touched;
        bool calendarTouched = false;
        QByteArray fileHash;

        bool dirty() const { return calendarTouched || !touched.isEmpty(); }
    };

    mutable QMutex mutex{};
    QList<CalendarSource> sources;
    QList<Entry> calendars;
    AuthorizationStatus status[2] = {AuthorizationStatus::fullAccess, AuthorizationStatus::fullAccess};
    std::shared_ptr<Queue> answers = Queue::serial(QStringLiteral("calendar.store"));
    QFileSystemWatcher* watcher = nullptr;
    QTimer* settle = nullptr;

    Entry* find(const QString& identifier)
    {
        for (auto& entry : calendars)
            if (entry.current.calendar.calendarIdentifier == identifier)
                return &entry;
        return nullptr;
    }

    Entry* findFile(const QString& fileName)
    {
        for (auto& entry : calendars)
            if (entry.fileName == fileName)
                return &entry;
        return nullptr;
    }

    // The calendar and position of a stored item.
    std::pair<Entry*, qsizetype> locate(const QString& uid)
    {
        for (auto& entry : calendars) {
            if (const qsizetype i = platform::find(entry.current.items, uid); i >= 0)
                return {&entry, i};
        }
        return {nullptr, -1};
    }

    void insertSorted(Entry entry)
    {
        auto at = std::lower_bound(calendars.begin(), calendars.end(), entry, [](const auto& a, const auto& b) {
            return a.current.calendar.calendarIdentifier < b.current.calendar.calendarIdentifier;
        });
        calendars.insert(at, std::move(entry));
    }
};

namespace {

std::optional<QByteArray> readFile(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return in.readAll();
}

void setBase(auto& entry, const QList<ItemRecord>& items)
{
    entry.base.clear();
    for (const ItemRecord& item : items)
        entry.base.insert(item.uid, item);
}

// What the file holds now, with the changes made here since the last commit put on top.
void mergeFile(auto& entry, CalendarRecord theirs)
{
    const EntityType type = entry.current.calendar.allowedEntityType;
    CalendarRecord result = std::move(theirs);
    result.calendar.calendarIdentifier = entry.current.calendar.calendarIdentifier;
    if (entry.calendarTouched || result.calendar.allowedEntityType != type)
        result.calendar = entry.current.calendar;
    for (auto [name, zone] : entry.current.timeZones.asKeyValueRange())
        if (!result.timeZones.contains(name))
            result.timeZones.insert(name, zone);
    const QList<ItemRecord> disk = result.items;
    result.items.clear();
    QSet<QString> seen;
    for (const ItemRecord& item : disk) {
        seen.insert(item.uid);
        if (!entry.touched.contains(item.uid)) {
            result.items.append(item);
            continue;
        }
        const qsizetype mine = find(entry.current.items, item.uid);
        const auto base = entry.base.constFind(item.uid);
        const bool theyChanged =
            base == entry.base.cend() || !base->sameContent(item) || base->sequence != item.sequence;
        if (mine < 0) {
            // Removed here: their later edit of it wins over a removal of an older copy.
            if (theyChanged)
                result.items.append(item);
        } else if (!theyChanged) {
            result.items.append(entry.current.items[mine]);
        } else {
            const ItemRecord* before = base == entry.base.cend() ? nullptr : &*base;
            result.items.append(ICalendarFile::merged(before, entry.current.items[mine], item, type, result.timeZones));
        }
    }
    // Made here and not in the file yet. One changed here that the file no longer holds was
    // removed there before this store saw it: the removal stands, and only a save made after
    // this (of what the user saw removed) brings it back.
    for (const ItemRecord& item : entry.current.items)
        if (entry.touched.contains(item.uid) && !seen.contains(item.uid) && !entry.base.contains(item.uid))
            result.items.append(item);
    setBase(entry, disk);
    entry.current = std::move(result);
}

} // namespace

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
    state_->answers->sync([this] {
        state_->watcher = new QFileSystemWatcher;
        state_->settle = new QTimer;
        state_->settle->setSingleShot(true);
        // Programs write in bursts (a temporary file, a rename): read once they are done.
        state_->settle->setInterval(30);
        // Runs on this queue only, where the destructor also removes the watcher and the timer.
        QObject::connect(state_->settle, &QTimer::timeout, [this] {
            reload();
            watchFiles();
        });
        const auto changed = [this] { state_->settle->start(); };
        QObject::connect(state_->watcher, &QFileSystemWatcher::directoryChanged, changed);
        QObject::connect(state_->watcher, &QFileSystemWatcher::fileChanged, changed);
        state_->watcher->addPath(folder_);
        watchFiles();
    });
    reload();
}

void EventStore::watchFiles()
{
    // Files replaced by a rename are new files: watch what is there now.
    if (const QStringList watched = state_->watcher->files(); !watched.isEmpty())
        state_->watcher->removePaths(watched);
    QStringList paths;
    for (const QString& name : QDir(folder_).entryList({QStringLiteral("*.ics")}, QDir::Files))
        paths.append(folder_ + QLatin1Char('/') + name);
    if (!paths.isEmpty())
        state_->watcher->addPaths(paths);
}

EventStore::~EventStore()
{
    state_->answers->sync([this] {
        delete state_->watcher;
        delete state_->settle;
    });
}

void EventStore::reset()
{
    QMutexLocker lock(&state_->mutex);
    state_->calendars.clear();
    const QStringList files = QDir(folder_).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        const auto contents = readFile(folder_ + QLatin1Char('/') + name);
        auto record = contents ? ICalendarFile::read(*contents, name.chopped(4)) : std::nullopt;
        if (!record) {
            qCWarning(lcCalendar) << "Calendar file could not be read, left untouched:" << name;
            continue;
        }
        if (state_->find(record->calendar.calendarIdentifier))
            continue;
        State::Entry entry;
        entry.fileName = name;
        entry.fileHash = hashOf(*contents);
        setBase(entry, record->items);
        entry.current = std::move(*record);
        state_->insertSorted(std::move(entry));
    }
}

void EventStore::reload()
{
    bool changed = false;
    {
        QMutexLocker lock(&state_->mutex);
        const QStringList files = QDir(folder_).entryList({QStringLiteral("*.ics")}, QDir::Files, QDir::Name);
        for (const QString& name : files) {
            const auto contents = readFile(folder_ + QLatin1Char('/') + name);
            if (!contents)
                continue;
            State::Entry* entry = state_->findFile(name);
            const QByteArray hash = hashOf(*contents);
            if (entry && entry->fileHash == hash)
                continue;
            auto record = ICalendarFile::read(*contents, name.chopped(4));
            if (!record)
                continue;
            changed = true;
            if (!entry) {
                if (state_->find(record->calendar.calendarIdentifier))
                    continue;
                State::Entry added;
                added.fileName = name;
                added.fileHash = hash;
                setBase(added, record->items);
                added.current = std::move(*record);
                state_->insertSorted(std::move(added));
                continue;
            }
            entry->fileHash = hash;
            mergeFile(*entry, std::move(*record));
        }
        // A calendar whose file another program deleted goes, unless it holds changes of ours.
        const auto gone = state_->calendars.removeIf([&](const State::Entry& entry) {
            return !entry.fileHash.isEmpty() && !entry.dirty() && !files.contains(entry.fileName);
        });
        changed = changed || gone > 0;
    }
    if (changed)
        post();
}

void EventStore::post()
{
    state_->answers->async([weak = weak_from_this()] {
        if (auto store = weak.lock())
            NotificationCenter::default_().post(changedNotification, store.get());
    });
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

void EventStore::setSources(QList<CalendarSource> sources)
{
    QMutexLocker lock(&state_->mutex);
    state_->sources = std::move(sources);
}

QList<std::shared_ptr<const Calendar>> EventStore::calendars(EntityType type) const
{
    QMutexLocker lock(&state_->mutex);
    QList<std::shared_ptr<const Calendar>> list;
    for (const auto& entry : state_->calendars)
        if (entry.current.calendar.allowedEntityType == type)
            list.append(std::make_shared<const Calendar>(entry.current.calendar));
    return list;
}

QStringList EventStore::calendarIdentifiers() const
{
    QMutexLocker lock(&state_->mutex);
    QStringList identifiers;
    for (const auto& entry : state_->calendars)
        identifiers.append(entry.current.calendar.calendarIdentifier);
    return identifiers;
}

std::shared_ptr<const Calendar> EventStore::calendar(const QString& identifier) const
{
    QMutexLocker lock(&state_->mutex);
    const State::Entry* entry = state_->find(identifier);
    return entry ? std::make_shared<const Calendar>(entry->current.calendar) : nullptr;
}

std::shared_ptr<Calendar> EventStore::newCalendar(EntityType type) const
{
    auto calendar = std::make_shared<Calendar>();
    calendar->allowedEntityType = type;
    return calendar;
}

Result<void> EventStore::creating(Calendar&)
{
    return {};
}

void EventStore::committed(const QString&, const QStringList&, const QStringList&)
{
}

Result<void> EventStore::saveCalendar(Calendar& calendar, bool commitNow)
{
    CalendarSource source;
    bool isNew = false;
    {
        QMutexLocker lock(&state_->mutex);
        const auto found = std::find_if(state_->sources.cbegin(), state_->sources.cend(),
                                        [&](const auto& s) { return s.sourceIdentifier == calendar.sourceIdentifier; });
        isNew = calendar.calendarIdentifier.isEmpty() || !state_->find(calendar.calendarIdentifier);
        if (found == state_->sources.cend() || (isNew && !found->acceptsNewCalendars))
            return Error{QStringLiteral("The source does not take this calendar.")};
        source = *found;
    }
    if (isNew) {
        if (calendar.calendarIdentifier.isEmpty())
            calendar.calendarIdentifier = newIdentifier();
        if (auto made = creating(calendar); !made) {
            calendar.calendarIdentifier.clear();
            return made;
        }
    }
    {
        QMutexLocker lock(&state_->mutex);
        if (State::Entry* entry = state_->find(calendar.calendarIdentifier)) {
            entry->current.calendar = calendar;
            entry->calendarTouched = true;
        } else {
            State::Entry added;
            added.current.calendar = calendar;
            added.fileName = fileNameFor(calendar.calendarIdentifier);
            added.calendarTouched = true;
            state_->insertSorted(std::move(added));
        }
    }
    if (!commitNow)
        return {};
    auto result = commit();
    if (!result && !this->calendar(calendar.calendarIdentifier))
        calendar.calendarIdentifier.clear();
    return result;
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
    for (const auto& entry : state_->calendars) {
        const CalendarRecord& record = entry.current;
        if (record.calendar.allowedEntityType != EntityType::event ||
            (!wanted.isEmpty() && !wanted.contains(record.calendar.calendarIdentifier)))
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
            event->allDay = item.allDay;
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
        for (const auto& entry : state_->calendars) {
            const CalendarRecord& record = entry.current;
            if (record.calendar.allowedEntityType != EntityType::reminder ||
                (!wanted.isEmpty() && !wanted.contains(record.calendar.calendarIdentifier)))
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

Result<void> EventStore::store(CalendarItem& item, ItemRecord record, EntityType type, bool commitNow)
{
    const bool wasNew = item.isNew_;
    {
        QMutexLocker lock(&state_->mutex);
        const Calendar* calendar = item.calendar.get();
        State::Entry* target = calendar ? state_->find(calendar->calendarIdentifier) : nullptr;
        if (!target || target->current.calendar.allowedEntityType != type ||
            !target->current.calendar.allowsContentModifications)
            return Error{QStringLiteral("The item has no calendar that can take it.")};
        auto [current, index] = state_->locate(record.uid);
        const ItemRecord* previous = current ? &current->current.items[index] : nullptr;
        record.created = previous && previous->created ? previous->created
                         : item.created_               ? item.created_
                                                       : QDateTime::currentDateTimeUtc();
        record.lastModified = QDateTime::currentDateTimeUtc();
        record.sequence = previous ? previous->sequence + 1 : 0;
        if (previous)
            record.component = previous->component;
        ICalendarFile::compose(record, previous, type, target->current.timeZones);
        if (current == target) {
            target->current.items[index] = std::move(record);
        } else {
            if (current) {
                current->current.items.removeAt(index);
                current->touched.insert(item.itemIdentifier_);
            }
            target->current.items.append(std::move(record));
        }
        target->touched.insert(item.itemIdentifier_);
        item.created_ = target->current.items[find(target->current.items, item.itemIdentifier_)].created;
    }
    item.isNew_ = false;
    if (auto* event = dynamic_cast<Event*>(&item))
        event->eventIdentifier_ = item.itemIdentifier_;
    if (!commitNow)
        return {};
    auto result = commit();
    if (!result && wasNew && !refresh(item)) {
        item.isNew_ = true;
        if (auto* event = dynamic_cast<Event*>(&item))
            event->eventIdentifier_.reset();
    }
    return result;
}

Result<void> EventStore::save(Event& event, bool commitNow)
{
    ItemRecord record;
    record.uid = event.itemIdentifier_;
    record.title = storedText(event.title);
    record.notes = storedText(event.notes);
    record.url = storedText(event.url);
    record.start = event.startDate;
    record.end = event.endDate;
    record.allDay = event.allDay;
    record.location = storedText(event.location);
    return store(event, std::move(record), EntityType::event, commitNow);
}

Result<void> EventStore::save(Reminder& reminder, bool commitNow)
{
    ItemRecord record;
    record.uid = reminder.itemIdentifier_;
    record.title = storedText(reminder.title);
    record.notes = storedText(reminder.notes);
    record.url = storedText(reminder.url);
    record.completed = reminder.completed;
    return store(reminder, std::move(record), EntityType::reminder, commitNow);
}

Result<void> EventStore::remove(CalendarItem& item, bool commitNow)
{
    {
        QMutexLocker lock(&state_->mutex);
        auto [entry, index] = state_->locate(item.itemIdentifier_);
        if (!entry)
            return Error{QStringLiteral("The item is not in the store.")};
        if (!entry->current.calendar.allowsContentModifications)
            return Error{QStringLiteral("The calendar is read-only.")};
        entry->current.items.removeAt(index);
        entry->touched.insert(item.itemIdentifier_);
    }
    return commitNow ? commit() : Result<void>();
}

Result<void> EventStore::commit()
{
    struct Written {
        QString calendar;
        QStringList saved, removed;
    };
    QList<Written> written;
    std::optional<Error> failure;
    {
        QMutexLocker lock(&state_->mutex);
        for (State::Entry& entry : state_->calendars) {
            if (!entry.dirty())
                continue;
            const QString path = folder_ + QLatin1Char('/') + entry.fileName;
            // Another process of this program waits here; other programs write atomically.
            QLockFile fileLock(folder_ + QStringLiteral("/.") + entry.fileName + QStringLiteral(".lock"));
            fileLock.setStaleLockTime(10000);
            if (!fileLock.tryLock(10000)) {
                failure = Error{path + QStringLiteral(": the file is locked by another program.")};
                continue;
            }
            if (const auto contents = readFile(path); contents && hashOf(*contents) != entry.fileHash) {
                if (auto theirs = ICalendarFile::read(*contents, entry.current.calendar.calendarIdentifier)) {
                    mergeFile(entry, std::move(*theirs));
                    entry.fileHash = hashOf(*contents);
                }
            }
            const QByteArray contents = ICalendarFile::write(entry.current);
            if (auto wrote = writeFile(path, contents); !wrote) {
                failure = wrote.error();
                qCWarning(lcCalendar) << "Calendar could not be written:" << wrote.error().message;
                // Back to what the file holds: the caller learns that the change is not stored.
                entry.touched.clear();
                entry.calendarTouched = false;
                entry.current.items = entry.base.values();
                entry.current.timeZones.clear();
                const auto disk = readFile(path);
                auto record =
                    disk ? ICalendarFile::read(*disk, entry.current.calendar.calendarIdentifier) : std::nullopt;
                if (record) {
                    entry.current = std::move(*record);
                    setBase(entry, entry.current.items);
                }
                continue;
            }
            Written done{entry.current.calendar.calendarIdentifier, {}, {}};
            for (const QString& uid : std::as_const(entry.touched))
                (find(entry.current.items, uid) >= 0 ? done.saved : done.removed).append(uid);
            written.append(std::move(done));
            entry.fileHash = hashOf(contents);
            setBase(entry, entry.current.items);
            entry.touched.clear();
            entry.calendarTouched = false;
        }
        // A new calendar whose first write failed never existed.
        state_->calendars.removeIf([](const State::Entry& entry) {
            return entry.fileHash.isEmpty() && !entry.dirty() && entry.current.items.isEmpty();
        });
    }
    for (const Written& done : written)
        committed(done.calendar, done.saved, done.removed);
    if (!written.isEmpty())
        post();
    if (failure)
        return *failure;
    return {};
}

Result<void> EventStore::apply(const Calendar& calendar, const QList<ItemRecord>& changed, const QStringList& removed,
                               const ICalendarFile::TimeZones& zones)
{
    {
        QMutexLocker lock(&state_->mutex);
        State::Entry* entry = state_->find(calendar.calendarIdentifier);
        if (!entry) {
            State::Entry added;
            added.current.calendar = calendar;
            added.fileName = fileNameFor(calendar.calendarIdentifier);
            state_->insertSorted(std::move(added));
            entry = state_->find(calendar.calendarIdentifier);
        }
        // Their side: the file's items in the order shown here, with their changes applied.
        CalendarRecord theirs = entry->current;
        if (!entry->calendarTouched)
            theirs.calendar = calendar;
        for (auto [name, zone] : zones.asKeyValueRange())
            theirs.timeZones.insert(name, zone);
        theirs.items.clear();
        QHash<QString, qsizetype> at;
        const auto put = [&](const ItemRecord& item) {
            if (const auto i = at.constFind(item.uid); i != at.cend()) {
                theirs.items[*i] = item;
                return;
            }
            at.insert(item.uid, theirs.items.size());
            theirs.items.append(item);
        };
        for (const ItemRecord& item : std::as_const(entry->current.items))
            if (const auto base = entry->base.constFind(item.uid); base != entry->base.cend())
                put(*base);
        for (const ItemRecord& item : std::as_const(entry->base))
            if (!at.contains(item.uid))
                put(item);
        for (const ItemRecord& item : changed)
            put(item);
        const QSet<QString> gone(removed.cbegin(), removed.cend());
        theirs.items.removeIf([&](const ItemRecord& item) { return gone.contains(item.uid); });
        mergeFile(*entry, std::move(theirs));
        const QString path = folder_ + QLatin1Char('/') + entry->fileName;
        const QByteArray contents = ICalendarFile::write(entry->current);
        if (auto wrote = writeFile(path, contents); !wrote)
            return wrote;
        entry->fileHash = hashOf(contents);
    }
    post();
    return {};
}

void EventStore::drop(const QString& calendarIdentifier)
{
    {
        QMutexLocker lock(&state_->mutex);
        State::Entry* entry = state_->find(calendarIdentifier);
        if (!entry)
            return;
        QFile::remove(folder_ + QLatin1Char('/') + entry->fileName);
        state_->calendars.removeIf(
            [&](const State::Entry& e) { return e.current.calendar.calendarIdentifier == calendarIdentifier; });
    }
    post();
}

std::optional<ItemRecord> EventStore::record(const QString& calendarIdentifier, const QString& uid) const
{
    QMutexLocker lock(&state_->mutex);
    const State::Entry* entry = state_->find(calendarIdentifier);
    if (!entry)
        return std::nullopt;
    const qsizetype i = find(entry->current.items, uid);
    return i < 0 ? std::nullopt : std::optional<ItemRecord>(entry->current.items[i]);
}

ICalendarFile::TimeZones EventStore::timeZones(const QString& calendarIdentifier) const
{
    QMutexLocker lock(&state_->mutex);
    const State::Entry* entry = state_->find(calendarIdentifier);
    return entry ? entry->current.timeZones : ICalendarFile::TimeZones();
}

Result<void> EventStore::writeFile(const QString& path, const QByteArray& contents)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit())
        return {};
    return Error{path + QStringLiteral(": ") + file.errorString()};
}

bool EventStore::refresh(CalendarItem& item) const
{
    QMutexLocker lock(&state_->mutex);
    auto [entry, index] = state_->locate(item.itemIdentifier_);
    if (!entry)
        return false;
    const ItemRecord& record = entry->current.items[index];
    item.calendar = std::make_shared<const Calendar>(entry->current.calendar);
    item.title = record.title;
    item.notes = record.notes;
    item.url = record.url;
    item.created_ = record.created;
    item.isNew_ = false;
    if (auto* event = dynamic_cast<Event*>(&item)) {
        event->eventIdentifier_ = record.uid;
        event->startDate = record.start;
        event->endDate = record.end;
        event->allDay = record.allDay;
        event->location = record.location;
    } else if (auto* reminder = dynamic_cast<Reminder*>(&item)) {
        reminder->completed = record.completed;
    }
    return true;
}

CalendarItem::CalendarItem(std::weak_ptr<EventStore> store) : store_(std::move(store))
{
}

bool CalendarItem::refresh()
{
    auto store = store_.lock();
    return store && store->refresh(*this);
}

} // namespace platform
