#pragma once

#include "platform/calendar/CalendarItem.h"
#include "platform/calendar/ICalendarFile.h"
#include "platform/result/Result.h"

#include <QList>
#include <functional>
#include <memory>

namespace platform {

// The user's calendars and reminder lists, kept as iCalendar files (one per calendar, VEVENT
// for events and VTODO for reminders) in a folder that other calendar programs share. The
// store watches the folder: what another program (or another process of this one) writes is
// read back and announced. Before it writes a file it reads the file again and merges by UID,
// keeping what others changed since (SEQUENCE and LAST-MODIFIED decide where both changed
// one value), so nothing another program wrote is overwritten by a stale copy. An item
// another program removed stays removed, though it was changed here before the store read
// that; saved again afterwards, it comes back. Writes go through a lock file, a temporary
// file and a rename.
// Safe to use from any thread. After every change, its own commits and others' writes alike,
// the store posts `changedNotification` (object: the store) on a thread of its own.
class EventStore : public std::enable_shared_from_this<EventStore> {
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess };
    using AccessCompletion = std::function<void(bool granted)>;

    static inline const QString changedNotification = QStringLiteral("EKEventStoreChangedNotification");

    // A store over the folder; without sources it has one local source.
    static std::shared_ptr<EventStore> make(const QString& folder, QList<CalendarSource> sources = {});
    virtual ~EventStore();

    const QString& folder() const { return folder_; }

    // A desktop grants access to local files unless told otherwise (tests set other answers).
    virtual AuthorizationStatus authorizationStatus(EntityType type) const;
    void setAuthorizationStatus(EntityType type, AuthorizationStatus status);
    // Answers on a thread of the store: granted unless access was denied or restricted.
    virtual void requestFullAccess(EntityType type, AccessCompletion completion);

    QList<CalendarSource> sources() const;
    QList<std::shared_ptr<const Calendar>> calendars(EntityType type) const;
    std::shared_ptr<const Calendar> calendar(const QString& identifier) const;
    // A new calendar that is not yet in the store.
    std::shared_ptr<Calendar> newCalendar(EntityType type) const;
    Result<void> saveCalendar(Calendar& calendar, bool commit);

    std::shared_ptr<Event> newEvent();
    std::shared_ptr<Reminder> newReminder();

    // Events that overlap [start, end) in the given calendars (all event calendars when empty).
    QList<std::shared_ptr<Event>> events(const QDateTime& start, const QDateTime& end,
                                         const QList<std::shared_ptr<const Calendar>>& calendars) const;
    // The reminders of the given lists (all when empty), answered on a thread of the store.
    void fetchReminders(const QList<std::shared_ptr<const Calendar>>& calendars,
                        std::function<void(QList<std::shared_ptr<Reminder>>)> completion) const;

    // An error when the change could not be made or written; the store then keeps what its
    // files hold.
    Result<void> save(Event& event, bool commit);
    Result<void> save(Reminder& reminder, bool commit);
    Result<void> remove(CalendarItem& item, bool commit);
    Result<void> commit();

    // Reads the files again, dropping uncommitted changes.
    void reset();
    // Reads what others wrote since the last look, without waiting for the folder's watcher.
    void reload();

protected:
    EventStore(QString folder, QList<CalendarSource> sources);
    // Writes a file atomically; a test store can make it fail.
    virtual Result<void> writeFile(const QString& path, const QByteArray& contents);
    // A calendar about to be stored for the first time; an error keeps it out of the store.
    virtual Result<void> creating(Calendar& calendar);
    // After a commit wrote a calendar: the items saved and removed there since the last commit.
    virtual void committed(const QString& calendarIdentifier, const QStringList& saved, const QStringList& removed);

    void setSources(QList<CalendarSource> sources);
    void post();
    // Puts what another party holds into a calendar and writes it: the calendar's properties
    // when given, items that changed there, and items that are gone there. Uncommitted
    // changes here are merged on top. A calendar that is not yet in the store is added.
    Result<void> apply(const Calendar& calendar, const QList<ICalendarFile::ItemRecord>& changed,
                       const QStringList& removed, const ICalendarFile::TimeZones& zones);
    // Drops a calendar that is gone elsewhere, with its file.
    void drop(const QString& calendarIdentifier);
    std::optional<ICalendarFile::ItemRecord> record(const QString& calendarIdentifier, const QString& uid) const;
    ICalendarFile::TimeZones timeZones(const QString& calendarIdentifier) const;
    QStringList calendarIdentifiers() const;

private:
    friend class CalendarItem;
    bool refresh(CalendarItem& item) const;
    // On the store's own queue.
    void watchFiles();
    Result<void> store(CalendarItem& item, ICalendarFile::ItemRecord record, EntityType type, bool commit);

    struct State;
    std::unique_ptr<State> state_;
    QString folder_;
};

} // namespace platform
