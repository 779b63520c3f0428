#pragma once

#include "platform/calendar/CalendarItem.h"

#include <QList>
#include <functional>
#include <memory>

namespace platform {

// The user's calendars and reminder lists, kept as iCalendar files (one per calendar,
// VEVENT for events and VTODO for reminders) in a folder, so that other calendar programs
// can read them. Each file is written whole, through a temporary file and a rename.
// Safe to use from any thread. After every commit that changes something, the store posts
// `changedNotification` (object: the store) on a thread of its own.
class EventStore : public std::enable_shared_from_this<EventStore> {
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, fullAccess };
    using AccessCompletion = std::function<void(bool granted)>;

    static inline const QString changedNotification = QStringLiteral("EKEventStoreChangedNotification");

    // A store over the folder; without sources it has one local source.
    static std::shared_ptr<EventStore> make(const QString& folder, QList<CalendarSource> sources = {});
    virtual ~EventStore();

    const QString& folder() const { return folder_; }

    // A desktop grants access unless told otherwise (tests set other answers).
    AuthorizationStatus authorizationStatus(EntityType type) const;
    void setAuthorizationStatus(EntityType type, AuthorizationStatus status);
    // Answers on a thread of the store: granted unless access was denied or restricted.
    void requestFullAccess(EntityType type, AccessCompletion completion);

    QList<CalendarSource> sources() const;
    QList<std::shared_ptr<const Calendar>> calendars(EntityType type) const;
    std::shared_ptr<const Calendar> calendar(const QString& identifier) const;
    // A new calendar that is not yet in the store.
    std::shared_ptr<Calendar> newCalendar(EntityType type) const;
    bool saveCalendar(Calendar& calendar, bool commit, QString* error = nullptr);

    std::shared_ptr<Event> newEvent();
    std::shared_ptr<Reminder> newReminder();

    // Events that overlap [start, end) in the given calendars (all event calendars when empty).
    QList<std::shared_ptr<Event>> events(const QDateTime& start, const QDateTime& end,
                                         const QList<std::shared_ptr<const Calendar>>& calendars) const;
    // The reminders of the given lists (all when empty), answered on a thread of the store.
    void fetchReminders(const QList<std::shared_ptr<const Calendar>>& calendars,
                        std::function<void(QList<std::shared_ptr<Reminder>>)> completion) const;

    // Each returns false, with a reason, when the change could not be made or written; the
    // store then keeps what its files hold.
    bool save(Event& event, bool commit, QString* error = nullptr);
    bool save(Reminder& reminder, bool commit, QString* error = nullptr);
    bool remove(CalendarItem& item, bool commit, QString* error = nullptr);
    bool commit(QString* error = nullptr);

    // Reads the files again, dropping uncommitted changes.
    void reset();

protected:
    EventStore(QString folder, QList<CalendarSource> sources);
    // Writes a file atomically; a test store can make it fail.
    virtual bool writeFile(const QString& path, const QByteArray& contents, QString* error);

private:
    friend class CalendarItem;
    bool refresh(CalendarItem& item) const;

    struct State;
    std::unique_ptr<State> state_;
    QString folder_;
};

} // namespace platform
