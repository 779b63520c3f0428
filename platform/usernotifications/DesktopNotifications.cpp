/*
 * Turns calls on the desktop's D-Bus notification service into Result values, and its two signals
 * into Qt signals. Each call is a new message from one helper, sent blocking with a shared time
 * limit, and a failure comes back as an Error with the bus's own text. The constructor subscribes
 * to the service; its slots then pass on what arrives.
 */
#include "platform/usernotifications/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer in this time is as good as absent.
constexpr int callTimeout = 3000;

enum ErrorCode { unavailable = 1 };

// The text in what completes "did not ...", so it has to be a bare verb phrase such as "answer".
Error callError(const QString& what, const QDBusError& error)
{
    return Error{QStringLiteral("The desktop's notification service did not %1: %2").arg(what, error.message()),
                 unavailable};
}

QDBusMessage method(const QString& name)
{
    return QDBusMessage::createMethodCall(service, path, interface, name);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection connection)
    : connection_(std::make_unique<QDBusConnection>(std::move(connection)))
{
    // SLOT matches by text at run time: a slot with changed parameters still compiles but no
    // longer gets the signal.
    connection_->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                         SLOT(onClosed(uint, uint)));
    connection_->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
}

// Defined here because the header only forward-declares QDBusConnection, and unique_ptr needs the
// whole type to delete it.
DesktopNotifications::~DesktopNotifications() = default;

DesktopNotifications& DesktopNotifications::session()
{
    static DesktopNotifications notifications(QDBusConnection::sessionBus());
    return notifications;
}

Result<QStringList> DesktopNotifications::capabilities() const
{
    if (!connection_->isConnected())
        return Error{QStringLiteral("There is no session bus to reach the desktop's notification service."),
                     unavailable};
    const QDBusReply<QStringList> reply =
        connection_->call(method(QStringLiteral("GetCapabilities")), QDBus::Block, callTimeout);
    if (!reply.isValid())
        return callError(QStringLiteral("answer"), reply.error());
    return reply.value();
}

Result<uint> DesktopNotifications::notify(const Message& message) const
{
    QDBusMessage call = method(QStringLiteral("Notify"));
    // The order and C++ types of these values form the D-Bus signature, so a changed type no
    // longer matches Notify.
    call << message.appName << message.replacesId << message.icon << message.summary << message.body << message.actions
         << message.hints << message.timeout;
    const QDBusReply<uint> reply = connection_->call(call, QDBus::Block, callTimeout);
    if (!reply.isValid())
        return callError(QStringLiteral("show the notification"), reply.error());
    return reply.value();
}

Result<void> DesktopNotifications::close(uint id) const
{
    QDBusMessage call = method(QStringLiteral("CloseNotification"));
    call << id;
    // The reply carries no value, so its message type tells success from failure.
    const QDBusMessage reply = connection_->call(call, QDBus::Block, callTimeout);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return callError(QStringLiteral("close the notification"), QDBusError(reply));
    return {};
}

void DesktopNotifications::onClosed(uint id, uint reason)
{
    // Checked before the cast: 2 becomes dismissed, while 0 or 7 becomes undefined.
    const auto known = reason >= 1 && reason <= 3 ? CloseReason(reason) : CloseReason::undefined;
    emit closed(id, known);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    emit actionInvoked(id, actionKey);
}

} // namespace platform
