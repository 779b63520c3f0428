#pragma once

#include "framework/services/AccessAlert.h"
#include "platform/calendar/EventStore.h"
#include "platform/notifications/NotificationCenter.h"

#include <QHash>
#include <QIcon>
#include <QMetaType>
#include <QMutex>
#include <atomic>
#include <functional>
#include <memory>

class QWidget;

namespace platform {
class Queue;
}

namespace pantry {

class RecipeStore;

using EventList = QList<std::shared_ptr<platform::Event>>;

// The meal plan: planned recipes and day notes as events of a dedicated calendar, found
// again by their calendar links. Every change of the event list is announced with
// `listChangedNotification`.
class Planning {
public:
    static inline const QString listChangedNotification = QStringLiteral("Planning.listChangedNotification");
    static inline const QString notificationUserInfoListKey = QStringLiteral("calender");
    static constexpr int past = -730;
    static constexpr int future = 365;

    struct Image {
        struct Name {
            static inline const QString breakfast = QStringLiteral("sun.and.horizon.fill");
            static inline const QString lunch = QStringLiteral("sun.max.fill");
            static inline const QString dinner = QStringLiteral("moon.stars.fill");
        };
        // The icon that the symbol table gives for that name; a null icon when it has none.
        static QIcon breakfast();
        static QIcon lunch();
        static QIcon dinner();
    };

    static Planning& shared();
    // Tests put an instance over a store of their own in its place.
    static void replaceShared(std::unique_ptr<Planning> planning);

    // Without a store, the user's calendar store in the app group's container is used.
    explicit Planning(std::shared_ptr<platform::EventStore> store = nullptr);
    virtual ~Planning();
    Planning(const Planning&) = delete;
    Planning& operator=(const Planning&) = delete;

    virtual QDateTime fetchStartDate() const;
    virtual QDateTime fetchEndDate() const;
    std::shared_ptr<platform::EventStore> store();
    std::shared_ptr<const platform::Calendar> calendar() const;
    void setCalendar(std::shared_ptr<const platform::Calendar> calendar);
    bool granted() const { return bool(calendar()); }
    bool authorized();

    void whenAuthorized(QWidget* sender, std::function<void()> handler);
    void requestAccess(QWidget* sender, std::function<void(bool granted)> handler);
    virtual void requestStoreAccess(std::function<void(bool granted)> completion);

    // The writable event calendars, by title.
    QList<std::shared_ptr<const platform::Calendar>> calendars();
    bool loadCalendar(bool create);

    void createNote(const QString& text, const QDateTime& date);
    void create(const RecipeStore& recipe, const QDateTime& date);
    void delete_(platform::Event& event);

    void setNeedsRefetch();
    bool needsRefetch() const { return needsRefetch_; }
    const EventList& events() const { return events_; }
    void buildRecipeDays();
    QList<QDateTime> dates(const std::optional<QString>& recipeId, bool sorted);
    EventList upcomingEvents() const;
    QStringList upcomingRecipeIds() const;
    // Reads the window's planned events on the calling thread; the handler runs on the main
    // queue.
    void fetch(std::function<void(EventList)> handler);

    static EventList sorted(EventList events);

private:
    void storeChanged();
    void plan(const QString& recipeId, const QString& title, const QDateTime& date);
    void publish(EventList events);

    std::shared_ptr<platform::EventStore> store_;
    // Set on the main queue, read by refetches on `queue_` too.
    mutable QMutex calendarMutex_;
    std::shared_ptr<const platform::Calendar> calendar_;
    platform::NotificationCenter::Token storeObserver_;
    std::shared_ptr<platform::Queue> queue_;
    std::atomic<bool> needsRefetch_ = false;
    EventList events_;
    std::optional<QHash<QString, QList<QDateTime>>> recipeDays_;
    AccessAlert alert_;
    // Blocks queued elsewhere hold this weakly and do nothing once the instance is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace pantry

Q_DECLARE_METATYPE(pantry::EventList)
