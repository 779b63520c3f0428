#pragma once

#include "tests/support/TempFolder.h"

#include <QDBusConnection>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QProcess;
class QThread;

namespace nimo::test {

// A session bus of the test's own: a dbus-daemon on a socket in a temporary folder, with no
// services to start on demand, stopped with its owner. Nothing reaches the user's desktop.
class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString address() const { return address_; }
    // A new connection to the bus under a name of its own; closed with the bus.
    QDBusConnection connect();

private:
    TempFolder folder_;
    std::unique_ptr<QProcess> daemon_;
    QString address_;
    QStringList connections_;
};

// A desktop notification service (org.freedesktop.Notifications) that records what it is
// sent. It answers from a thread of its own, so callers may wait for its answers on any thread.
class FakeNotificationServer {
public:
    struct Received {
        uint id = 0;
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    FakeNotificationServer(SessionBus& bus,
                           QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body"),
                                                       QStringLiteral("persistence"), QStringLiteral("sound")});
    ~FakeNotificationServer();

    bool isRegistered() const { return registered_; }
    QList<Received> received() const;
    QList<uint> closedIds() const;
    // What the service says when the user closes a notification or picks one of its actions.
    void sendClosed(uint id, uint reason);
    void sendActionInvoked(uint id, const QString& actionKey);

private:
    friend class NotificationServerObject;
    QDBusConnection connection_;
    QStringList capabilities_;
    std::unique_ptr<QThread> thread_;
    QObject* object_ = nullptr;
    bool registered_ = false;
    mutable QMutex mutex_;
    QList<Received> received_;
    QList<uint> closed_;
    uint nextId_ = 1;
};

} // namespace nimo::test
