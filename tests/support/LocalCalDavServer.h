#pragma once

// A throwaway CalDAV server (Radicale) on 127.0.0.1 with a temporary storage folder and one
// user, for tests and benchmarks. It can be stopped and started again on the same port and
// storage, to play a server that goes away. Header-only, so benchmarks can use it too.

#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

namespace nimo::test {

class LocalCalDavServer {
public:
    explicit LocalCalDavServer(QString user = QStringLiteral("cook"), QString password = QStringLiteral("secret"))
        : user_(std::move(user)), password_(std::move(password))
    {
        QFile users(storage_.filePath(QStringLiteral("users")));
        if (users.open(QIODevice::WriteOnly))
            users.write((user_ + u':' + password_ + u'\n').toUtf8());
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        start();
    }
    ~LocalCalDavServer() { stop(); }
    LocalCalDavServer(const LocalCalDavServer&) = delete;
    LocalCalDavServer& operator=(const LocalCalDavServer&) = delete;

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port_)); }
    const QString& user() const { return user_; }
    const QString& password() const { return password_; }

    // True once the server answers on its port.
    bool start()
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("radicale"),
            {QStringLiteral("--config="), QStringLiteral("--server-hosts=127.0.0.1:%1").arg(port_),
             QStringLiteral("--storage-filesystem-folder=") + storage_.filePath(QStringLiteral("collections")),
             QStringLiteral("--auth-type=htpasswd"),
             QStringLiteral("--auth-htpasswd-filename=") + storage_.filePath(QStringLiteral("users")),
             QStringLiteral("--auth-htpasswd-encryption=plain"), QStringLiteral("--rights-type=owner_only"),
             QStringLiteral("--logging-level=error")});
        if (!process_.waitForStarted(stepLimitMs))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < stepLimitMs) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(100))
                return true;
            if (process_.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(50);
        }
        return false;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir storage_;
    QString user_, password_;
    quint16 port_ = 0;
    QProcess process_;
};

} // namespace nimo::test
