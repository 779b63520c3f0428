#pragma once

// A hostile server in front of a real one, that lets desktops log in and then answers the login
// as it likes. Desktops reach it on a socket in a folder of its own, as a server on their
// machine, or over TLS on a port of the loopback, as a server on another machine: it ends their
// TLS with the server's own certificate and key, which the server's proof of the account's
// secret then holds for (channel binding), and begins its own towards the server. Each
// connection goes on to the server's TCP port and is carried as it is, until the server tells
// the desktop it is logged in (AuthenticationOk): from then on, while the stand-in is set to,
// the desktop gets a message declared a gigabyte long instead (a notice, an error), its bytes as
// fast as it takes them.

#include "tests/platform/cloudserver/Certificates.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/TempFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <atomic>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace nimo::test::cloudserver {

// A socket that listens on a port of the loopback, and that port; -1 when it could not listen.
inline int listenOnLoopback(int& port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof loopback;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0 ||
        ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&loopback), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return -1;
    }
    port = ntohs(loopback.sin_port);
    return listener;
}

inline bool readExactly(int socket, char* into, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::recv(socket, into, size, 0);
        if (n <= 0)
            return false;
        into += n;
        size -= size_t(n);
    }
    return true;
}

// Agrees to a desktop's request for TLS, which comes before anything else (perhaps after one
// for GSS, which is declined): whether it asked.
inline bool agreeToTls(int desktop)
{
    constexpr quint32 sslRequest = 80877103;
    constexpr quint32 gssRequest = 80877104;
    const auto codeOf = [](const char* request) { return qFromBigEndian<quint32>(request + 4); };
    char request[8];
    if (!readExactly(desktop, request, sizeof request))
        return false;
    if (codeOf(request) == gssRequest &&
        (::send(desktop, "N", 1, MSG_NOSIGNAL) != 1 || !readExactly(desktop, request, sizeof request)))
        return false;
    return codeOf(request) == sslRequest && ::send(desktop, "S", 1, MSG_NOSIGNAL) == 1;
}

class HostileLogin {
public:
    // certificate, key: the server's, which it serves TLS with.
    HostileLogin(int serverPort, const QString& certificate, const QString& key) : serverPort_(serverPort)
    {
        served_ = SSL_CTX_new(TLS_server_method());
        toServer_ = SSL_CTX_new(TLS_client_method());
        if (!served_ || !toServer_ ||
            SSL_CTX_use_certificate_chain_file(served_, QFile::encodeName(certificate).constData()) != 1 ||
            SSL_CTX_use_PrivateKey_file(served_, QFile::encodeName(key).constData(), SSL_FILETYPE_PEM) != 1)
            return;
        // The desktop's TLS is the server's: it learns no tickets the server would not give.
        SSL_CTX_set_num_tickets(served_, 0);
        socketListener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral(".s.PGSQL.%1").arg(serverPort)));
        std::copy_n(path.constData(), std::min<size_t>(size_t(path.size()), sizeof address.sun_path - 1),
                    address.sun_path);
        if (socketListener_ < 0 ||
            ::bind(socketListener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(socketListener_, 16) != 0)
            return;
        tlsListener_ = listenOnLoopback(tlsPort_);
        if (tlsListener_ < 0)
            return;
        ok_ = true;
        accepting_[0] = std::thread([this] { accept(socketListener_, false); });
        accepting_[1] = std::thread([this] { accept(tlsListener_, true); });
    }

    ~HostileLogin()
    {
        stopping_ = true;
        for (int listener : {socketListener_, tlsListener_})
            ::shutdown(listener, SHUT_RDWR);
        for (auto& thread : accepting_)
            if (thread.joinable())
                thread.join();
        cut();
        std::lock_guard lock(mutex_);
        for (auto& link : links_) {
            link.thread.join();
            ::close(link.client);
        }
        ::close(socketListener_);
        ::close(tlsListener_);
        SSL_CTX_free(served_);
        SSL_CTX_free(toServer_);
    }
    HostileLogin(const HostileLogin&) = delete;
    HostileLogin& operator=(const HostileLogin&) = delete;

    bool ok() const { return ok_; }
    // The address a desktop on the server's machine names.
    QString address() const
    {
        const passwd* me = getpwuid(geteuid());
        return QStringLiteral("postgresql:///nimo?host=%1&port=%2&requirepeer=%3")
            .arg(folder_.path())
            .arg(serverPort_)
            .arg(me ? QString::fromLocal8Bit(me->pw_name) : QString());
    }
    // The address a desktop on another machine names, trusting the authority whose certificate
    // is the file `authority`.
    QString tlsAddress(const QString& authority) const
    {
        return QStringLiteral("postgresql://nimo.test:%1/nimo?hostaddr=127.0.0.1&sslrootcert=%2")
            .arg(tlsPort_)
            .arg(authority);
    }
    // The type of the endless message that logins get from now on ('N' a notice, 'E' an
    // error), the next `logins` of them or all; 0: none.
    void setHostile(char type, int logins = std::numeric_limits<int>::max())
    {
        hostileLogins_ = logins;
        hostile_ = type;
    }
    // How many logins got one.
    int answered() const { return answered_; }
    // Ends every connection made so far, as a line that drops does.
    void cut()
    {
        std::lock_guard lock(mutex_);
        for (auto& link : links_)
            ::shutdown(link.client, SHUT_RDWR);
    }

private:
    // One side of a connection: its socket, and its TLS once begun.
    struct Side {
        int socket = -1;
        SSL* tls = nullptr;

        ~Side()
        {
            SSL_free(tls);
            if (socket >= 0)
                ::close(socket);
        }
        ssize_t read(char* into, size_t most) const
        {
            return tls ? SSL_read(tls, into, int(most)) : ::recv(socket, into, most, 0);
        }
        bool write(const char* data, qsizetype size) const
        {
            while (size > 0) {
                const ssize_t n =
                    tls ? SSL_write(tls, data, int(size)) : ::send(socket, data, size_t(size), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                data += n;
                size -= n;
            }
            return true;
        }
        bool holds() const { return tls && SSL_pending(tls) > 0; }
    };
    struct Link {
        int client = -1;
        std::thread thread;
    };

    void accept(int listener, bool tls)
    {
        for (;;) {
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0 || stopping_) {
                if (client >= 0)
                    ::close(client);
                return;
            }
            std::lock_guard lock(mutex_);
            Link& link = links_.emplace_back();
            link.client = ::dup(client);
            link.thread = std::thread([this, client, tls] { carry(client, tls); });
        }
    }

    // The desktop's side under TLS.
    bool acceptTls(Side& desktop) const
    {
        if (!agreeToTls(desktop.socket))
            return false;
        desktop.tls = SSL_new(served_);
        return desktop.tls && SSL_set_fd(desktop.tls, desktop.socket) == 1 && SSL_accept(desktop.tls) == 1;
    }

    bool beginTls(Side& server) const
    {
        const quint32 request[2] = {qToBigEndian(quint32(8)), qToBigEndian(quint32(80877103))};
        char answer = 0;
        if (::send(server.socket, request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
            !readExactly(server.socket, &answer, 1) || answer != 'S')
            return false;
        server.tls = SSL_new(toServer_);
        return server.tls && SSL_set_fd(server.tls, server.socket) == 1 && SSL_connect(server.tls) == 1;
    }

    bool connectToServer(Side& server) const
    {
        server.socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(serverPort_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return server.socket >= 0 &&
               ::connect(server.socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

    void carry(int client, bool tls)
    {
        Side desktop{client};
        Side server;
        if ((tls && !acceptTls(desktop)) || !connectToServer(server) || (tls && !beginTls(server)))
            return;
        // What the server sent that is not a whole message yet, until the desktop is logged in.
        QByteArray login;
        bool in = false;
        QByteArray buffer(65536, Qt::Uninitialized);
        for (;;) {
            pollfd ready[2] = {{desktop.socket, POLLIN, 0}, {server.socket, POLLIN, 0}};
            if (!desktop.holds() && !server.holds() && ::poll(ready, 2, -1) <= 0)
                return;
            if (desktop.holds() || (ready[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = desktop.read(buffer.data(), size_t(buffer.size()));
                if (n <= 0 || !server.write(buffer.constData(), n))
                    return;
            }
            if (!server.holds() && !(ready[1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = server.read(buffer.data(), size_t(buffer.size()));
            if (n <= 0)
                return;
            if (in) {
                if (!desktop.write(buffer.constData(), n))
                    return;
                continue;
            }
            login += buffer.left(n);
            qsizetype whole = 0;
            while (!in && login.size() - whole >= 5) {
                const qsizetype size = 1 + qFromBigEndian<quint32>(login.constData() + whole + 1);
                if (login.size() - whole < size)
                    break;
                in = login[whole] == 'R' && size == 9 && qFromBigEndian<quint32>(login.constData() + whole + 5) == 0;
                whole += size;
            }
            if (!desktop.write(login.constData(), whole))
                return;
            if (const char type = hostile_; in && type && hostileLogins_.fetch_sub(1) > 0) {
                ++answered_;
                sendEndless(desktop, type);
                return;
            }
            if (in && !desktop.write(login.constData() + whole, login.size() - whole))
                return;
            login.remove(0, in ? login.size() : whole);
        }
    }

    void sendEndless(const Side& desktop, char type)
    {
        const quint32 length = qToBigEndian(quint32(1) << 30);
        const QByteArray head = QByteArray(1, type) + QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
        const QByteArray fill(65536, 'x');
        if (!desktop.write(head.constData(), head.size()))
            return;
        for (qint64 left = qint64(1) << 30; left > 0 && !stopping_; left -= fill.size()) {
            if (!desktop.write(fill.constData(), fill.size()))
                return;
        }
    }

    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/nimo-login-XXXXXX")};
    int serverPort_;
    int tlsPort_ = 0;
    SSL_CTX* served_ = nullptr;
    SSL_CTX* toServer_ = nullptr;
    int socketListener_ = -1;
    int tlsListener_ = -1;
    bool ok_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<char> hostile_{0};
    std::atomic<int> hostileLogins_{0};
    std::atomic<int> answered_{0};
    std::mutex mutex_;
    std::list<Link> links_;
    std::thread accepting_[2];
};

// A throwaway server with alice's account, whose logins a stand-in answers.
struct BehindHostileLogin {
    BehindHostileLogin()
    {
        if (server.ok() && server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice")) &&
            makeCertificates(certificates.path()))
            login.emplace(server.port(), certificates.file("server.pem"), certificates.file("server.key"));
    }
    bool ok() const { return login && login->ok(); }

    nimo::test::PostgresServer server;
    nimo::test::TempFolder certificates;
    std::optional<HostileLogin> login;
};

} // namespace nimo::test::cloudserver
