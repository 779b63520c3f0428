#pragma once

#include "framework/services/AccessAlert.h"
#include "platform/calendar/EventStore.h"
#include "platform/dispatch/Queue.h"
#include "platform/notifications/NotificationCenter.h"

#include <QHash>
#include <QMetaType>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;

namespace pantry {

using ReminderList = QList<std::shared_ptr<platform::Reminder>>;

// The grocery list: one reminder per item in a dedicated reminders list; the title is the
// item, the notes its amount. Refetches are announced with `listChangedNotification`.
class Shopping {
public:
    static inline const QString listChangedNotification = QStringLiteral("Shopping.listChangedNotification");
    static inline const QString notificationUserInfoListKey = QStringLiteral("list");

    static Shopping& shared();
    // Tests put an instance over a store of their own in its place.
    static void replaceShared(std::unique_ptr<Shopping> shopping);

    // Without a store, the user's calendar store in the app group's container is used.
    explicit Shopping(std::shared_ptr<platform::EventStore> store = nullptr);
    virtual ~Shopping();
    Shopping(const Shopping&) = delete;
    Shopping& operator=(const Shopping&) = delete;

    std::shared_ptr<platform::EventStore> store();
    std::shared_ptr<const platform::Calendar> calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<const platform::Calendar> calendar);
    bool granted() const { return bool(calendar_); }
    bool authorized();
    bool inTransaction() const { return inTransaction_; }
    bool needsRefetch() const { return needsRefetch_; }

    void whenAuthorized(QWidget* sender, std::function<void()> handler);
    void requestAccess(QWidget* sender, std::function<void(bool granted)> handler);
    virtual void requestStoreAccess(std::function<void(bool granted)> completion);

    // Every reminders list, in the store's order.
    QList<std::shared_ptr<const platform::Calendar>> calendars();
    bool loadList(bool create);

    // Open items first, then completed ones.
    const ReminderList& reminders() const { return reminders_; }
    void fetch(std::function<void(ReminderList)> handler);
    void refresh();
    void setNeedsRefetch();
    void refetchIfNeeded();

    void set(platform::Reminder& reminder, bool completed);
    void update(platform::Reminder& reminder, const QString& text, const QString& amount);
    // New, unsaved items from ingredient text, ticked off until they are added.
    ReminderList reminders(const QString& fromIngredientsString);
    std::shared_ptr<platform::Reminder> makeEmptyItem();
    // Adds items, folding those whose titles have the same lemma (given a language) and
    // joining their amounts; `merge` lets the open items of the list take part.
    void add(const ReminderList& reminders, bool merge, const std::optional<QString>& language);
    void clearCompleted();
    void deleteAll();

private:
    void storeChanged();
    void removeAll(const std::function<bool(const platform::Reminder&)>& which);
    void post(const ReminderList& reminders);
    // Puts the items into the list, on the store's queue, folding them by the index's keys.
    void addAll(const ReminderList& reminders, const std::optional<QString>& language,
                QHash<QString, std::shared_ptr<platform::Reminder>> index);

    std::shared_ptr<platform::EventStore> store_;
    std::shared_ptr<const platform::Calendar> calendar_;
    platform::NotificationCenter::Token storeObserver_;
    ReminderList reminders_;
    std::atomic<bool> inTransaction_ = false;
    std::atomic<bool> needsRefetch_ = false;
    AccessAlert alert_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::shared_ptr<platform::Queue> queue_ = platform::Queue::serial(QStringLiteral("app.nimo.groceries.store"));
};

// What list cells ask of a reminder.
namespace EKReminder {
// The list's own instance of the reminder; the reminder itself when the list has none.
std::shared_ptr<platform::Reminder> singleton(const std::shared_ptr<platform::Reminder>& reminder);
// Refreshes a stale copy from the store when it differs from the list's instance.
void refreshIfNeeded(const std::shared_ptr<platform::Reminder>& reminder);
} // namespace EKReminder

} // namespace pantry

Q_DECLARE_METATYPE(pantry::ReminderList)
