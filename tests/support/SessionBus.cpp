#include "tests/support/SessionBus.h"
#include "tests/support/Wait.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace nimo::test {

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

QString busConfiguration(const QString& socket)
{
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(socket);
}

} // namespace

SessionBus::SessionBus()
{
    const QString config = folder_.file(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(busConfiguration(folder_.file(QStringLiteral("bus"))).toUtf8());
    file.close();

    daemon_ = std::make_unique<QProcess>();
    daemon_->start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!daemon_->waitForStarted(stepLimitMs))
        return;
    while (!daemon_->canReadLine() && daemon_->waitForReadyRead(stepLimitMs)) { }
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
}

SessionBus::~SessionBus()
{
    for (const QString& name : connections_)
        QDBusConnection::disconnectFromBus(name);
    if (daemon_ && daemon_->state() != QProcess::NotRunning) {
        daemon_->terminate();
        if (!daemon_->waitForFinished(3000)) {
            daemon_->kill();
            daemon_->waitForFinished(3000);
        }
    }
}

QDBusConnection SessionBus::connect()
{
    const QString name = QStringLiteral("nimo-test-bus-%1-%2").arg(quintptr(this)).arg(connections_.size());
    connections_.append(name);
    return QDBusConnection::connectToBus(address_, name);
}

class NotificationServerObject final : public QDBusVirtualObject {
public:
    explicit NotificationServerObject(FakeNotificationServer& server) : server_(server) { }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (member == QLatin1String("GetCapabilities")) {
            reply = message.createReply(QVariant(server_.capabilities_));
        } else if (member == QLatin1String("GetServerInformation")) {
            reply = message.createReply(
                {QStringLiteral("fake"), QStringLiteral("nimo tests"), QStringLiteral("1.0"), QStringLiteral("1.2")});
        } else if (member == QLatin1String("Notify") && args.size() == 8) {
            FakeNotificationServer::Received received;
            received.appName = args[0].toString();
            received.replacesId = args[1].toUInt();
            received.summary = args[3].toString();
            received.body = args[4].toString();
            received.actions = qdbus_cast<QStringList>(args[5]);
            received.hints = qdbus_cast<QVariantMap>(args[6]);
            received.timeout = args[7].toInt();
            {
                QMutexLocker lock(&server_.mutex_);
                received.id = received.replacesId != 0 ? received.replacesId : server_.nextId_++;
                server_.received_.append(received);
            }
            reply = message.createReply(QVariant::fromValue(received.id));
        } else if (member == QLatin1String("CloseNotification") && args.size() == 1) {
            {
                QMutexLocker lock(&server_.mutex_);
                server_.closed_.append(args[0].toUInt());
            }
            reply = message.createReply();
            connection.send(reply);
            server_.sendClosed(args[0].toUInt(), 3);
            return true;
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, member);
        }
        connection.send(reply);
        return true;
    }

private:
    FakeNotificationServer& server_;
};

FakeNotificationServer::FakeNotificationServer(SessionBus& bus, QStringList capabilities)
    : connection_(bus.connect()), capabilities_(std::move(capabilities)), thread_(std::make_unique<QThread>())
{
    thread_->start();
    auto* object = new NotificationServerObject(*this);
    object->moveToThread(thread_.get());
    object_ = object;
    registered_ = connection_.registerVirtualObject(notificationsPath, object, QDBusConnection::SingleNode) &&
                  connection_.registerService(notificationsService);
}

FakeNotificationServer::~FakeNotificationServer()
{
    connection_.unregisterService(notificationsService);
    connection_.unregisterObject(notificationsPath);
    QMetaObject::invokeMethod(
        object_, [object = object_] { delete object; }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
}

QList<FakeNotificationServer::Received> FakeNotificationServer::received() const
{
    QMutexLocker lock(&mutex_);
    return received_;
}

QList<uint> FakeNotificationServer::closedIds() const
{
    QMutexLocker lock(&mutex_);
    return closed_;
}

void FakeNotificationServer::sendClosed(uint id, uint reason)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(notificationsPath, notificationsService, QStringLiteral("NotificationClosed"));
    signal << id << reason;
    connection_.send(signal);
}

void FakeNotificationServer::sendActionInvoked(uint id, const QString& actionKey)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(notificationsPath, notificationsService, QStringLiteral("ActionInvoked"));
    signal << id << actionKey;
    connection_.send(signal);
}

} // namespace nimo::test
