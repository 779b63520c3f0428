#pragma once

#include "platform/result/Result.h"
#include "platform/usernotifications/NotificationRequest.h"

#include <QList>
#include <QString>

namespace platform {

// What the notification centre keeps across restarts: the requests still to deliver with
// their due times, and the notifications on screen with the desktop service's ids.
struct PendingNotifications {
    struct Pending {
        NotificationRequest request;
        // Seconds since 1970.
        double due = 0;
    };
    struct Delivered {
        NotificationRequest request;
        uint desktopId = 0;
    };

    QList<Pending> pending;
    QList<Delivered> delivered;
};

namespace PendingNotificationsFile {

// A missing file reads as empty; a damaged one is an error (the caller starts empty and says so).
Result<PendingNotifications> read(const QString& path);
// Replaces the file whole, never leaving half of it behind.
Result<void> write(const QString& path, const PendingNotifications& contents);

} // namespace PendingNotificationsFile

} // namespace platform
