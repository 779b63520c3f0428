#pragma once

#include "platform/result/Result.h"
#include "platform/usernotifications/NotificationRequest.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

class DesktopNotifications;
class Queue;

// Decides how a notification that falls due is shown while the program runs. Called on the
// main queue.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;
    // The completion may be called later and from any thread; the notification is shown
    // on the desktop when the options ask for a banner, a list entry or a sound.
    virtual void willPresent(const UserNotification& notification,
                             std::function<void(PresentationOptions)> completion) = 0;
    // The user chose an action of a shown notification ("default": the notification itself).
    virtual void didReceive(const UserNotification& notification, const QString& actionIdentifier)
    {
        Q_UNUSED(notification);
        Q_UNUSED(actionIdentifier);
    }
};

// Scheduled local notifications. Pending requests are kept in a file so that they outlive the
// program; the running program delivers them when they fall due (there is no daemon), and a
// new centre delivers what fell due while no program ran and waits for the rest. Delivered
// notifications are shown through the desktop's notification service.
//
// Answers come on the centre's own queue, never on the caller's.
class UserNotificationCenter {
public:
    enum ErrorCode { notAuthorized = 1, invalidRequest = 2, notStored = 3 };

    // `desktop` must outlive the centre. Call from the main thread.
    UserNotificationCenter(QString storePath, DesktopNotifications& desktop);
    ~UserNotificationCenter();
    UserNotificationCenter(const UserNotificationCenter&) = delete;
    UserNotificationCenter& operator=(const UserNotificationCenter&) = delete;

    // The program's centre over the session bus, made on first use; tests put their own in.
    static UserNotificationCenter& current();
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);
    // "<data folder>/<program>/PendingNotifications.json".
    static QString defaultStorePath();

    // Non-owning; clear it before the delegate goes. Main thread only.
    void setDelegate(UserNotificationCenterDelegate* delegate);

    // Granted when the desktop can show notifications; otherwise the error says why.
    void requestAuthorization(AuthorizationOptions options, std::function<void(Result<void>)> completion);
    // A request with the identifier of a pending one replaces it. Succeeds once the request
    // is stored and will be delivered.
    void add(NotificationRequest request, std::function<void(Result<void>)> completion = {});
    void getPendingNotificationRequests(std::function<void(QList<NotificationRequest>)> completion) const;
    void removePendingNotificationRequests(const QStringList& identifiers);
    // Takes the delivered notifications off the desktop.
    void removeAllDeliveredNotifications();

    Queue& queue() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform
