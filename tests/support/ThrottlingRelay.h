#pragma once

// A slow line between desktops and a sync server: a relay that carries what clients send to
// the server no faster than one rate and the server's answers back no faster than another
// (at once when none is given), each way one line shared by all their connections, and counts
// what it carried. Clients reach it on a socket in a folder of its own, as they reach a server
// on their machine, or on a TCP port of the loopback under TLS, as they reach a server on
// another machine (the TLS is the server's own, end to end: the relay carries its records as
// they come); it passes each connection on to the server's TCP port. It also stands in for a
// hostile server: one that stops reading connections it keeps open, or that sends down them
// what it likes. Header-only, so that the benchmarks can use it without the test support
// library.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>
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
            for (auto& told : link.told)
                told.join();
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
    // The connections made so far stop reading one way once `bytes` more went that way, as a
    // server that stops reading keeps them open; those made later carry as before.
    void holdAfter(Direction direction, qint64 bytes)
    {
        std::lock_guard lock(mutex_);
        ways_[direction].holdAt = ways_[direction].carried + bytes;
        ways_[direction].heldLinks = links_.size();
        // Their sockets take no more than a little while nothing reads them, however much the
        // line carried before.
        const int little = 16 * 1024;
        for (auto& link : links_)
            ::setsockopt(direction == Up ? link.client : link.server, SOL_SOCKET, SO_RCVBUF, &little, sizeof little);
    }
    // Sends `head` and then `filler` bytes down to each connection made so far whose client sent
    // `marker` up early on, as the server would (on plain connections: TLS connections are the
    // server's own end to end), until the client stops reading: how many connections.
    int sendDown(const QByteArray& marker, const QByteArray& head, qint64 filler)
    {
        std::lock_guard lock(mutex_);
        int count = 0;
        for (auto& link : links_) {
            std::lock_guard opening(link.mutex);
            if (!link.opening.contains(marker))
                continue;
            ++count;
            link.told.push_back(tell(link.client, head, filler));
        }
        return count;
    }

    // From now on, each connection whose client sends `marker` (on plain connections: TLS
    // connections are the server's own end to end) gets `head` and then `filler` bytes in place
    // of what the server answers it from then on, as a server that answers so would: nothing
    // at all (silence) when both are empty. The server still gets what the client sends.
    // Connections taken so stay so.
    void answerInstead(const QByteArray& marker, const QByteArray& head = {}, qint64 filler = 0)
    {
        std::lock_guard lock(standInMutex_);
        standIn_ = StandIn{marker, head, filler};
    }
    // New connections are answered by the server again.
    void answerTruly()
    {
        std::lock_guard lock(standInMutex_);
        standIn_.marker.clear();
    }

private:
    struct Link {
        size_t ordinal = 0;
        int client = -1;
        int server = -1;
        std::thread up;
        std::thread down;
        // What the client sent first, and what was sent down beside the server.
        std::mutex mutex;
        QByteArray opening;
        std::vector<std::thread> told;
        // What the client sent last, and whether the relay answers in the server's place
        // (answerInstead()).
        QByteArray recent;
        std::atomic<bool> standingIn{false};
    };
    struct StandIn {
        QByteArray marker;
        QByteArray head;
        qint64 filler = 0;
    };

    // Sends `head` and then `filler` bytes down to a client, until it stops reading.
    static std::thread tell(int client, const QByteArray& head, qint64 filler)
    {
        return std::thread([client, head, filler] {
            const QByteArray fill(65536, 'x');
            bool open = sendAll(client, head.constData(), head.size());
            for (qint64 left = filler; open && left > 0; left -= fill.size())
                open = sendAll(client, fill.constData(), std::min<qint64>(left, fill.size()));
        });
    }

    // Whether the relay answers in the server's place from now on, as the client just sent what
    // answerInstead() waits for.
    void standInIfAsked(Link& link, const QByteArray& sent)
    {
        std::lock_guard lock(standInMutex_);
        std::lock_guard opening(link.mutex);
        link.recent = link.recent.right(64) + sent;
        if (link.standingIn || standIn_.marker.isEmpty() || !link.recent.contains(standIn_.marker))
            return;
        link.standingIn = true;
        link.told.push_back(tell(link.client, standIn_.head, standIn_.filler));
    }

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
            link.ordinal = links_.size() - 1;
            link.client = client;
            link.server = server;
            link.up = std::thread([this, &link] { carry(link, link.client, link.server, ways_[Up]); });
            link.down = std::thread([this, &link] { carry(link, link.server, link.client, ways_[Down]); });
        }
    }

    // One way of the line: its rate (0: at once), when it is free again, what it carried, and
    // where the connections made before the first `heldLinks` stop reading.
    struct Way {
        std::atomic<double> rate{0};
        std::mutex mutex;
        std::chrono::steady_clock::time_point free{};
        std::atomic<qint64> carried{0};
        std::atomic<qint64> holdAt{0};
        std::atomic<size_t> heldLinks{0};
    };

    // How much of what the client sends first is kept to be looked at.
    static constexpr qsizetype openingBytes = 64 * 1024;

    // Copies one way until either side ends, then ends both; what goes waits its turn on the
    // line.
    void carry(Link& link, int from, int to, Way& way)
    {
        using Clock = std::chrono::steady_clock;
        QByteArray buffer(65536, Qt::Uninitialized);
        for (;;) {
            // A throttled line carries a twentieth of a second's worth at a time.
            const double rate = way.rate;
            size_t wanted = rate > 0 ? size_t(std::clamp(rate / 20, 64.0, 65536.0)) : size_t(buffer.size());
            if (link.ordinal < way.heldLinks) {
                const qint64 left = way.holdAt - way.carried;
                if (left <= 0) {
                    stayOpen(from, to);
                    break;
                }
                wanted = std::min<size_t>(wanted, size_t(left));
            }
            const ssize_t got = ::recv(from, buffer.data(), wanted, 0);
            if (got <= 0)
                break;
            if (&way == &ways_[Up]) {
                {
                    std::lock_guard lock(link.mutex);
                    if (link.opening.size() < openingBytes)
                        link.opening += buffer.left(got);
                }
                standInIfAsked(link, buffer.left(got));
            }
            // What the server answers a connection the relay answers in its place goes nowhere.
            if (&way == &ways_[Down] && link.standingIn)
                continue;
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

    // Keeps a connection open without reading, until either side or the relay ends it.
    static void stayOpen(int from, int to)
    {
        pollfd ends[2] = {{from, POLLRDHUP, 0}, {to, POLLRDHUP, 0}};
        while (::poll(ends, 2, -1) < 0 && errno == EINTR) {
        }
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
    std::mutex standInMutex_;
    StandIn standIn_;
    std::list<Link> links_;
    std::thread accepting_;
    std::thread acceptingTcp_;
};

} // namespace nimo::test
