#pragma once

#include "platform/result/Result.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QDBusConnection;

namespace platform {

// The desktop's notification service (org.freedesktop.Notifications on the session bus).
// Calls wait for the answer, a few seconds at most, so make them off the main thread where
// a slow service must not hold up the screen. The signals arrive on the thread that made this
// object.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    // Why the service closed a notification (its "reason" numbers).
    enum class CloseReason : uint { expired = 1, dismissed = 2, closedByCall = 3, undefined = 4 };

    struct Message {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        // Pairs of action key and label.
        QStringList actions;
        QVariantMap hints;
        // Milliseconds; -1 leaves it to the service, 0 keeps it until it is closed.
        int timeout = -1;
    };

    explicit DesktopNotifications(QDBusConnection connection);
    ~DesktopNotifications() override;

    // The service on the user's session bus.
    static DesktopNotifications& session();

    // What the service can do ("actions", "body", "sound", "persistence", ...).
    Result<QStringList> capabilities() const;
    // The service's id of the shown notification.
    Result<uint> notify(const Message& message) const;
    Result<void> close(uint id) const;

signals:
    void closed(uint id, platform::DesktopNotifications::CloseReason reason);
    void actionInvoked(uint id, const QString& actionKey);

private slots:
    void onClosed(uint id, uint reason);
    void onActionInvoked(uint id, const QString& actionKey);

private:
    std::unique_ptr<QDBusConnection> connection_;
};

} // namespace platform
