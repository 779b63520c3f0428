#pragma once

#include "app/cooking/TimerManagable.h"
#include "platform/usernotifications/DesktopActivityCenter.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Activity;
class ActivityCenter;
class UserNotificationCenter;
} // namespace platform

namespace nimo {

// The running cooking timers as list items, and their live activities.
class CookingTimers {
public:
    // One running timer at the moment it was read; equal and hashed by identifier alone.
    struct Item {
        explicit Item(std::shared_ptr<const TimerManagable> timer);

        std::shared_ptr<const TimerManagable> timer;
        QString identifier;
        QString title;
        QString subtitle;
        double interval = 0;
        QDateTime fireDate;

        bool operator==(const Item& other) const { return identifier == other.identifier; }
    };

    // The activity's fixed record, read by the activity widget. Keys "identifier", "title" and
    // "range" (the start and the end, in seconds since the reference date).
    struct LiveAttributes {
        struct ContentState {
            static inline const QString active = QStringLiteral("active");
            static inline const QString updating = QStringLiteral("updating");
            static inline const QString done = QStringLiteral("done");

            QString status;

            QJsonObject encoded() const;
            static std::optional<ContentState> decoded(const QJsonObject& object);
            bool operator==(const ContentState&) const = default;
        };
        struct ClosedRange {
            QDateTime lowerBound;
            QDateTime upperBound;
            bool operator==(const ClosedRange&) const = default;
        };

        QString identifier;
        QString title;
        ClosedRange range;

        static LiveAttributes of(const Item& item);
        QJsonObject encoded() const;
        static std::optional<LiveAttributes> decoded(const QJsonObject& object);
        bool operator==(const LiveAttributes&) const = default;
    };

    // Call from the main thread; both must outlive the timers.
    CookingTimers(platform::UserNotificationCenter& center, platform::ActivityCenter& activities);
    ~CookingTimers();
    CookingTimers(const CookingTimers&) = delete;
    CookingTimers& operator=(const CookingTimers&) = delete;

    // Over the program's notification centre, with live activities in the desktop's tray or
    // in a notification that stays.
    static CookingTimers& shared();

    // Without duplicates (the first of an identifier stays), then by time remaining.
    static QList<Item> uniqueByRemaining(QList<Item> items);

    // The pending timers as items, on the notification centre's queue.
    void pendingItems(std::function<void(QList<Item>)> completion) const;

    bool areLiveActivitiesEnabled() const;
    // Brings the live activities in line with the pending timers; the pass runs on the main queue.
    void updateLiveActivities();
    // The same, only where the desktop can show live activities: what every caller uses.
    void updateLiveActivitiesIfEnabled();
    // The pass itself, over items sorted by time remaining; called elsewhere, it moves to the
    // main queue, where alone the registry is read and written.
    void updateLiveActivities(const QList<Item>& items);

    // Identifier to the activity last requested for it. Main thread only.
    const QHash<QString, std::shared_ptr<platform::Activity>>& requestedActivities() const
    {
        return requestedActivities_;
    }

    // What the desktop shows of the running timer activities.
    static platform::ActivityPresentation presentation(const QList<std::shared_ptr<const platform::Activity>>& running);

private:
    void request(const Item& item);
    void end(const std::shared_ptr<platform::Activity>& activity, const QString& status);

    platform::UserNotificationCenter& center_;
    platform::ActivityCenter& activities_;
    QHash<QString, std::shared_ptr<platform::Activity>> requestedActivities_;
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

inline size_t qHash(const CookingTimers::Item& item, size_t seed = 0)
{
    return qHash(item.identifier, seed);
}

} // namespace nimo
