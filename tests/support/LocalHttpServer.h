#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests and benchmarks, on a thread of its own so
// that blocking clients and the main event loop can both reach it. Header-only, so that the
// benchmarks can use it without the test support library.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

namespace nimo::test {

class LocalHttpServer {
public:
    struct Reply {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        int delayMs = 0;       // before anything is sent
        bool neverEnd = false; // sends the head and part of the body, then stalls
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;

        QByteArray header(const QByteArray& name) const
        {
            for (const auto& h : headers)
                if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                    return h.second;
            return {};
        }
        int count(const QByteArray& name) const
        {
            int n = 0;
            for (const auto& h : headers)
                n += h.first.compare(name, Qt::CaseInsensitive) == 0;
            return n;
        }
    };

    LocalHttpServer()
    {
        server_.moveToThread(&thread_);
        thread_.start();
        QMetaObject::invokeMethod(
            &server_, [this] { listen(); }, Qt::BlockingQueuedConnection);
    }

    ~LocalHttpServer()
    {
        QMetaObject::invokeMethod(
            &server_,
            [this] {
                server_.close();
                for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
                    socket->abort();
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    quint16 port() const { return port_; }
    QByteArray url(const QByteArray& path) const { return "http://127.0.0.1:" + QByteArray::number(port_) + path; }

    void route(const QByteArray& path, Reply reply)
    {
        QMutexLocker lock(&mutex_);
        routes_.insert(path, std::move(reply));
    }
    void route(const QByteArray& path, int status, const QByteArray& contentType, const QByteArray& body)
    {
        Reply reply;
        reply.status = status;
        if (!contentType.isEmpty())
            reply.headers.emplaceBack("Content-Type", contentType);
        reply.body = body;
        route(path, std::move(reply));
    }
    // Any path that starts with the prefix, for many feeds at once.
    void routePrefix(const QByteArray& prefix, Reply reply)
    {
        QMutexLocker lock(&mutex_);
        prefixes_.emplaceBack(prefix, std::move(reply));
    }

    QList<Request> requests() const
    {
        QMutexLocker lock(&mutex_);
        return requests_;
    }
    int requestCount(const QByteArray& path) const
    {
        QMutexLocker lock(&mutex_);
        int n = 0;
        for (const auto& r : requests_)
            n += r.path == path;
        return n;
    }
    int maximumConcurrent() const { return maximumConcurrent_; }
    void clearLog()
    {
        QMutexLocker lock(&mutex_);
        requests_.clear();
        maximumConcurrent_ = 0;
    }

private:
    void listen()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        port_ = server_.serverPort();
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0 || socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    answer(socket, parse(buffer->left(end)));
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    static Request parse(const QByteArray& head)
    {
        Request request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.emplaceBack(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        return request;
    }

    Reply replyFor(const QByteArray& path)
    {
        QMutexLocker lock(&mutex_);
        if (auto it = routes_.constFind(path); it != routes_.constEnd())
            return *it;
        for (const auto& prefix : prefixes_)
            if (path.startsWith(prefix.first))
                return prefix.second;
        Reply missing;
        missing.status = 404;
        missing.headers.emplaceBack("Content-Type", "text/html");
        missing.body = "<html><body>not found</body></html>";
        return missing;
    }

    void answer(QTcpSocket* socket, const Request& request)
    {
        {
            QMutexLocker lock(&mutex_);
            requests_.append(request);
        }
        const int now = ++concurrent_;
        for (int seen = maximumConcurrent_; now > seen && !maximumConcurrent_.compare_exchange_weak(seen, now);) { }
        Reply reply = replyFor(request.path);
        QTimer::singleShot(reply.delayMs, socket, [this, socket, reply] { send(socket, reply); });
        QObject::connect(socket, &QObject::destroyed, &server_, [this] { --concurrent_; });
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
        }
    }

    void send(QTcpSocket* socket, const Reply& reply)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason(reply.status) + "\r\n";
        for (const auto& h : reply.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (reply.neverEnd) {
            out += "Content-Length: " + QByteArray::number(reply.body.size() + 1000) + "\r\n\r\n" + reply.body;
            socket->write(out);
            return;
        }
        if (reply.status != 304)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (reply.status != 304)
            out += reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QThread thread_;
    QTcpServer server_;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QHash<QByteArray, Reply> routes_;
    QList<QPair<QByteArray, Reply>> prefixes_;
    QList<Request> requests_;
    std::atomic<int> concurrent_{0};
    std::atomic<int> maximumConcurrent_{0};
};

} // namespace nimo::test
