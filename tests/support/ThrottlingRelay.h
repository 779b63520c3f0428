#pragma once

// A slow line between desktops and a sync server: a relay that carries what clients send to
// the server no faster than one rate and the server's answers back no faster than another
// (at once when none is given), each way one line shared by all their connections, and counts
// what it carried. Clients reach it on a socket in a folder of its own, as they reach a server
// on their machine, or on a TCP port of the loopback under TLS, as they reach a server on
// another machine (the TLS is the server's own, end to end: the relay carries its records as
// they come); it passes each connection on to the server's TCP port. Header-only, so that the
// benchmarks can use it without the test support library.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace nimo::test {

class ThrottlingRelay {
public:
    enum Direction { Up, Down };

    // A rate of 0 carries at once.
    ThrottlingRelay(int serverPort, double upBytesPerSecond, double downBytesPerSecond = 0) : serverPort_(serverPort)
    {
        ways_[Up].rate = upBytesPerSecond;
        ways_[Down].rate = downBytesPerSecond;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral(".s.PGSQL.%1").arg(serverPort)));
        std::copy_n(path.constData(), std::min<size_t>(size_t(path.size()), sizeof address.sun_path - 1),
                    address.sun_path);
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0)
            return;
        tcpListener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof loopback;
        if (tcpListener_ < 0 || ::bind(tcpListener_, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0 ||
            ::listen(tcpListener_, 16) != 0 ||
            ::getsockname(tcpListener_, reinterpret_cast<sockaddr*>(&loopback), &length) != 0)
            return;
        tcpPort_ = ntohs(loopback.sin_port);
        ok_ = true;
        accepting_ = std::thread([this] { accept(listener_); });
        acceptingTcp_ = std::thread([this] { accept(tcpListener_); });
    }

    ~ThrottlingRelay()
    {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::shutdown(tcpListener_, SHUT_RDWR);
        if (accepting_.joinable())
            accepting_.join();
        if (acceptingTcp_.joinable())
            acceptingTcp_.join();
        cut();
        std::lock_guard lock(mutex_);
        for (auto& link : links_) {
            link.up.join();
            link.down.join();
            ::close(link.client);
            ::close(link.server);
        }
        ::close(listener_);
        ::close(tcpListener_);
    }
    ThrottlingRelay(const ThrottlingRelay&) = delete;
    ThrottlingRelay& operator=(const ThrottlingRelay&) = delete;

    bool ok() const { return ok_; }
    // The address a desktop names to reach the server through the relay.
    QString address() const
    {
        const passwd* me = getpwuid(geteuid());
        return QStringLiteral("postgresql:///nimo?host=%1&port=%2&requirepeer=%3")
            .arg(folder_.path())
            .arg(serverPort_)
            .arg(me ? QString::fromLocal8Bit(me->pw_name) : QString());
    }
    // The address a desktop on another machine names to reach the server through the relay:
    // over TCP under TLS, the server proving the name "nimo.test" with a certificate of the
    // authority whose certificate is the file `authority`.
    QString tlsAddress(const QString& authority) const
    {
        return QStringLiteral("postgresql://nimo.test:%1/nimo?hostaddr=127.0.0.1&sslrootcert=%2")
            .arg(tcpPort_)
            .arg(authority);
    }
    // The line carries this many bytes a second up from now on.
    void setRate(double bytesPerSecond) { ways_[Up].rate = bytesPerSecond; }
    void setRate(Direction direction, double bytesPerSecond) { ways_[direction].rate = bytesPerSecond; }
    // The bytes carried one way so far.
    qint64 carried(Direction direction) const { return ways_[direction].carried; }
    // Ends every connection made so far, as a line that drops does; new ones go through.
    void cut()
    {
        std::lock_guard lock(mutex_);
        for (auto& link : links_) {
            ::shutdown(link.client, SHUT_RDWR);
            ::shutdown(link.server, SHUT_RDWR);
        }
    }

private:
    struct Link {
        int client = -1;
        int server = -1;
        std::thread up;
        std::thread down;
    };

    void accept(int listener)
    {
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || stopping_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(serverPort_));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                if (server >= 0)
                    ::close(server);
                continue;
            }
            std::lock_guard lock(mutex_);
            Link& link = links_.emplace_back();
            link.client = client;
            link.server = server;
            link.up = std::thread([this, client, server] { carry(client, server, ways_[Up]); });
            link.down = std::thread([this, client, server] { carry(server, client, ways_[Down]); });
        }
    }

    // One way of the line: its rate (0: at once), when it is free again, and what it carried.
    struct Way {
        std::atomic<double> rate{0};
        std::mutex mutex;
        std::chrono::steady_clock::time_point free{};
        std::atomic<qint64> carried{0};
    };

    // Copies one way until either side ends, then ends both; what goes waits its turn on the
    // line.
    void carry(int from, int to, Way& way)
    {
        using Clock = std::chrono::steady_clock;
        QByteArray buffer(65536, Qt::Uninitialized);
        for (;;) {
            // A throttled line carries a twentieth of a second's worth at a time.
            const double rate = way.rate;
            const size_t wanted = rate > 0 ? size_t(std::clamp(rate / 20, 64.0, 65536.0)) : size_t(buffer.size());
            const ssize_t got = ::recv(from, buffer.data(), wanted, 0);
            if (got <= 0)
                break;
            if (rate > 0) {
                Clock::time_point arrives;
                {
                    std::lock_guard lock(way.mutex);
                    way.free = std::max(way.free, Clock::now()) +
                               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(got / rate));
                    arrives = way.free;
                }
                std::this_thread::sleep_until(arrives);
            }
            if (!sendAll(to, buffer.constData(), got))
                break;
            way.carried += got;
        }
        ::shutdown(from, SHUT_RDWR);
        ::shutdown(to, SHUT_RDWR);
    }

    static bool sendAll(int socket, const char* data, ssize_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= sent;
        }
        return true;
    }

    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/nimo-relay-XXXXXX")};
    int serverPort_;
    Way ways_[2];
    int listener_ = -1;
    int tcpListener_ = -1;
    int tcpPort_ = 0;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::list<Link> links_;
    std::thread accepting_;
    std::thread acceptingTcp_;
};

} // namespace nimo::test
