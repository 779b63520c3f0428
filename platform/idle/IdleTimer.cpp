#include "platform/idle/IdleTimer.h"

#include "platform/log/Categories.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace platform {

namespace {

const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A service that does not answer in this time is as good as absent.
constexpr int screenSaverTimeout = 3000;

QDBusMessage screenSaverCall(const QString& member)
{
    return QDBusMessage::createMethodCall(screenSaverService, screenSaverPath, screenSaverService, member);
}

} // namespace

IdleTimer::IdleTimer(QDBusConnection connection, QString application)
    : connection_(std::make_unique<QDBusConnection>(std::move(connection))), application_(std::move(application))
{
}

IdleTimer::~IdleTimer()
{
    // A connection shared with other code outlives this object: the inhibition goes back here.
    release();
}

IdleTimer& IdleTimer::shared()
{
    // Kept past the application's end: the service drops the inhibition when the program's
    // connection closes, and the bus is gone by the time statics are destroyed.
    static auto* timer = new IdleTimer(QDBusConnection::sessionBus(), QCoreApplication::applicationName());
    return *timer;
}

void IdleTimer::setIdleTimerDisabled(bool disabled)
{
    if (disabled == disabled_)
        return;
    disabled_ = disabled;
    reconcile();
}

void IdleTimer::reconcile()
{
    // One request at a time: its answer reconciles again with the flag as it then is.
    if (requesting_)
        return;
    if (disabled_ && !cookie_)
        inhibit();
    else if (!disabled_ && cookie_) {
        release();
        emit inhibitionChanged();
    }
}

void IdleTimer::inhibit()
{
    if (!connection_->isConnected()) {
        reportFailure(QStringLiteral("there is no session bus"));
        return;
    }
    QDBusMessage call = screenSaverCall(QStringLiteral("Inhibit"));
    call << application_ << QStringLiteral("Cooking or reading a recipe");
    requesting_ = true;
    auto* watcher = new QDBusPendingCallWatcher(connection_->asyncCall(call, screenSaverTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        requesting_ = false;
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // Not tried again until the flag is set anew: a missing service stays missing.
            reportFailure(reply.error().message());
            emit inhibitionChanged();
            return;
        }
        cookie_ = reply.value();
        emit inhibitionChanged();
        reconcile();
    });
}

void IdleTimer::release()
{
    if (!cookie_)
        return;
    QDBusMessage call = screenSaverCall(QStringLiteral("UnInhibit"));
    call << *cookie_;
    cookie_.reset();
    // Nothing waits for the answer; a refusal only means the service no longer knows the cookie.
    connection_->send(call);
}

void IdleTimer::reportFailure(const QString& message)
{
    if (reported_)
        return;
    reported_ = true;
    qCInfo(lcPlatform) << "The screen lock cannot be held off:" << message;
}

} // namespace platform
