#pragma once

#include <QDateTime>
#include <QFlags>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace platform {

enum class InterruptionLevel { active, timeSensitive };

struct NotificationContent {
    QString title;
    QString subtitle;
    QString body;
    // A sound of the program's bundle; empty for a silent notification.
    QString sound;
    // Strings, numbers, flags and dates (QDateTime); kept with the request across restarts.
    QVariantMap userInfo;
    InterruptionLevel interruptionLevel = InterruptionLevel::active;

    bool operator==(const NotificationContent&) const = default;
};

// Delivers once, this many seconds after the request was added.
struct TimeIntervalNotificationTrigger {
    double timeInterval = 0;

    bool operator==(const TimeIntervalNotificationTrigger&) const = default;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    // None delivers at once.
    std::optional<TimeIntervalNotificationTrigger> trigger;

    bool operator==(const NotificationRequest&) const = default;
};

// A request that fell due.
struct UserNotification {
    QDateTime date;
    NotificationRequest request;
};

enum class PresentationOption { banner = 1, sound = 2, list = 4 };
Q_DECLARE_FLAGS(PresentationOptions, PresentationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(PresentationOptions)

enum class AuthorizationOption { alert = 1, sound = 2, badge = 4 };
Q_DECLARE_FLAGS(AuthorizationOptions, AuthorizationOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(AuthorizationOptions)

} // namespace platform
