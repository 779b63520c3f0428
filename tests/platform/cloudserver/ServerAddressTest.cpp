// Where a desktop sends its account's password: a program that listens where the server should
// be and asks for the password in clear, as one squatting on the port would, is given none
// however the address leads to it.
#include "platform/cloud/ServerAddress.h"
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/support/TempFolder.h"

#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;

namespace {

// Listens on 127.0.0.1, turns down TLS and asks each client for its password in clear.
class PasswordCatcher {
public:
    PasswordCatcher()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "cannot listen";
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PasswordCatcher()
    {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    int port() const { return port_; }
    int clients() const { return clients_; }
    QStringList passwords() const
    {
        std::lock_guard lock(mutex_);
        return passwords_;
    }

private:
    void serve()
    {
        while (!stopping_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++clients_;
            talk(client);
            ::close(client);
        }
    }

    // Reads exactly `size` bytes, or fails after a while without them.
    static bool read(int client, char* into, size_t size)
    {
        while (size > 0) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 5000) <= 0)
                return false;
            const ssize_t got = ::recv(client, into, size, 0);
            if (got <= 0)
                return false;
            into += got;
            size -= size_t(got);
        }
        return true;
    }

    void talk(int client)
    {
        // Requests for TLS or GSS encryption get "no"; then the startup message.
        for (;;) {
            quint32 header[2];
            if (!read(client, reinterpret_cast<char*>(header), sizeof header))
                return;
            const quint32 length = ntohl(header[0]), code = ntohl(header[1]);
            if (code == 80877103 || code == 80877104) {
                if (::send(client, "N", 1, MSG_NOSIGNAL) != 1)
                    return;
                continue;
            }
            if (length < 8 || length > 10000)
                return;
            std::string rest(length - 8, '\0');
            if (!read(client, rest.data(), rest.size()))
                return;
            break;
        }
        // AuthenticationCleartextPassword.
        const char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        if (::send(client, ask, sizeof ask, MSG_NOSIGNAL) != sizeof ask)
            return;
        char type = 0;
        quint32 length = 0;
        if (!read(client, &type, 1) || !read(client, reinterpret_cast<char*>(&length), 4) || type != 'p')
            return;
        std::string password(ntohl(length) - 4, '\0');
        if (!read(client, password.data(), password.size()))
            return;
        std::lock_guard lock(mutex_);
        passwords_ << QString::fromStdString(password).remove(QChar(0));
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
    mutable std::mutex mutex_;
    QStringList passwords_;
    std::thread thread_;
};

} // namespace

TEST(ServerAddress, APasswordGoesOverTcpOnlyUnderTlsHoweverTheAddressLeadsThere)
{
    PasswordCatcher squatter;
    nimo::test::TempFolder folder;
    const QString port = QString::number(squatter.port());
    const QString noSocket = folder.file("none");
    const QString encodedNoSocket = QString(noSocket).replace(QLatin1Char('/'), QStringLiteral("%2F"));
    const QStringList addresses = {
        QStringLiteral("127.0.0.1:%1/nimo").arg(port),
        QStringLiteral("localhost:%1/nimo").arg(port),
        QStringLiteral("postgresql:///nimo?host=127.0.0.1&port=%1").arg(port),
        QStringLiteral("postgresql://%1/nimo?hostaddr=127.0.0.1&port=%2").arg(encodedNoSocket, port),
        QStringLiteral("postgresql://%1:%2,127.0.0.1:%2/nimo").arg(encodedNoSocket, port),
        QStringLiteral("host=%1,127.0.0.1 port=%2 dbname=nimo").arg(noSocket, port),
        QStringLiteral("localhost/host=127.0.0.1 port=%1").arg(port),
    };
    for (const QString& address : addresses) {
        const auto connected =
            PostgresCloudServer::connect(address, QStringLiteral("anna"), QStringLiteral("annas-secret"), [] {});
        EXPECT_FALSE(connected) << address.toStdString();
        EXPECT_EQ(squatter.passwords(), QStringList()) << address.toStdString();
    }
    EXPECT_GE(squatter.clients(), 6) << "the addresses lead to it";
}

TEST(ServerAddress, TheAddressDecidesTlsForEveryHostItNamesAndMayNotNameTheLogin)
{
    const struct {
        const char* address;
        const char* sslmode; // none: refused
    } cases[] = {
        {"sync.example.net", "verify-full"},
        {"sync.example.net:6432/family", "verify-full"},
        {"[::1]:5432/nimo", "verify-full"},
        {"/var/run/postgresql", "prefer"},
        {"postgresql:///nimo?host=/var/run/postgresql", "prefer"},
        {"postgresql:///nimo?host=/var/run/postgresql&hostaddr=192.0.2.2", "verify-full"},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql,sync.example.net/nimo", "verify-full"},
        {"host=/var/run/postgresql dbname=nimo", "prefer"},
        {"postgresql://sync.example.net/nimo?sslmode=require", "require"},
        {"postgresql://sync.example.net/nimo?sslmode=prefer", nullptr},
        {"host=sync.example.net sslmode=disable", nullptr},
        {"postgresql://sync.example.net/nimo?sslmode=allow", nullptr},
        {"postgresql://bob@sync.example.net/nimo", nullptr},
        {"postgresql://sync.example.net/nimo?password=x", nullptr},
        {"postgresql://sync.example.net/nimo?service=household", nullptr},
        {"postgresql://sync.example.net/nimo?options=-c%20statement_timeout%3D0", nullptr},
        {"sync.example.net/nimo extra", nullptr},
        {"not an address", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = ServerAddress::parse(QString::fromLatin1(c.address));
        ASSERT_EQ(parsed.ok(), c.sslmode != nullptr) << c.address;
        if (!parsed)
            continue;
        const auto mode = std::find_if(parsed->keywords.begin(), parsed->keywords.end(),
                                       [](const auto& keyword) { return keyword.first == "sslmode"; });
        ASSERT_NE(mode, parsed->keywords.end()) << c.address;
        EXPECT_EQ(mode->second, QByteArray(c.sslmode)) << c.address;
    }
    // An account is the same however its server's address is written.
    EXPECT_EQ(ServerAddress::parse(QStringLiteral("sync.example.net"))->destination,
              ServerAddress::parse(QStringLiteral("postgresql://sync.example.net:5432/nimo?sslrootcert=/ca.pem"))
                  ->destination);
    EXPECT_NE(ServerAddress::parse(QStringLiteral("sync.example.net"))->destination,
              ServerAddress::parse(QStringLiteral("sync.example.net/family"))->destination);
}
