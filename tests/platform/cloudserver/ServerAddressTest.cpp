// Where a desktop sends its account's password: a program that listens where the server should
// be and asks for the password, as one squatting on the port or the socket would, is given
// none however the address leads to it.
#include "platform/cloud/ServerAddress.h"
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/platform/cloudserver/Certificates.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cstddef>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace platform;

namespace {

// Listens where a server would, and asks each client for its password in clear: after turning
// down TLS, or, given a certificate and its key, under TLS with that certificate.
class PasswordCatcher {
public:
    // On 127.0.0.1, at a free port.
    PasswordCatcher() : PasswordCatcher(AF_INET, {}) { }
    // On a socket at a path, or, for a name starting with "@", at that abstract name.
    explicit PasswordCatcher(const QByteArray& socket) : PasswordCatcher(AF_UNIX, socket) { }

    // The loop in serve() looks at the flag between polls of at most 50 ms, so an idle thread ends
    // soon, while one inside talk() finishes with its client first. The listener is closed only
    // once the thread has ended, as serve() polls and accepts on it until then.
    ~PasswordCatcher()
    {
        stopping_ = true;
        thread_->wait();
        ::close(listener_);
    }

    // Call this before the first client connects: talk() looks at the certificate when a client
    // asks for TLS, and with none set it turns TLS down. A file that yields no certificate gives a
    // null one, with the same result.
    void serveTls(const QString& certificate, const QString& key)
    {
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        std::lock_guard lock(mutex_);
        certificate_ = QSslCertificate::fromPath(certificate).value(0);
        // The key is read as an elliptic-curve key, so the file has to hold that kind; QSslKey is
        // null for a key of another algorithm.
        key_ = QSslKey(keyFile.readAll(), QSsl::Ec);
    }

    int port() const { return port_; }
    // Counted as soon as a connection is accepted, even if the client then sends nothing.
    int clients() const { return clients_; }
    // Clients it is done with.
    int served() const { return served_; }
    // Bytes that clients sent, TLS handshakes included.
    int bytes() const { return bytes_; }
    // Counts finished handshakes only: a client that asks for TLS and then gives up on the
    // certificate before the handshake ends is not in it.
    int encrypted() const { return encrypted_; }
    QStringList passwords() const
    {
        std::lock_guard lock(mutex_);
        return passwords_;
    }

private:
    // The thread starts last, when the socket already listens and port_ is set. So port() needs no
    // lock, and a client may connect as soon as the constructor returns: the backlog holds it
    // until serve() accepts it.
    PasswordCatcher(int family, const QByteArray& socket)
    {
        listener_ = ::socket(family, SOCK_STREAM, 0);
        bool bound = false;
        if (family == AF_INET) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            // The address still has port 0 here, which lets the system choose a free one;
            // getsockname() then writes the chosen port into the same struct.
            bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
            port_ = ntohs(address.sin_port);
        } else {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QByteArray path = socket;
            // On Linux a zero first byte puts the name in the abstract namespace, where no file is
            // made. "@" is the way to write that byte in text, as in libpq's addresses.
            if (path.startsWith('@'))
                path[0] = '\0';
            memcpy(address.sun_path, path.constData(), size_t(std::min<qsizetype>(path.size(), 107)));
            bound = ::bind(listener_, reinterpret_cast<sockaddr*>(&address),
                           socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + 1)) == 0;
        }
        if (!bound || ::listen(listener_, 8) != 0)
            ADD_FAILURE() << "cannot listen";
        thread_.reset(QThread::create([this] { serve(); }));
        thread_->start();
    }

    void serve()
    {
        while (!stopping_) {
            // The time limit is what lets the loop see stopping_ again when no client comes; a
            // plain accept() would block and the destructor would wait with it.
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            ++clients_;
            // Clients are talked to one at a time on this thread, and the next ones wait in the
            // backlog. served_ goes up after talk() returns, so once served() counts a client, its
            // bytes and password are already recorded.
            talk(client);
            ++served_;
        }
    }

    // Reads exactly `size` bytes, or fails after a while without them.
    bool read(int client, char* into, size_t size)
    {
        // A stream may hand over a message in pieces: if 3 of 8 header bytes come first, `into`
        // moves on by 3 and the loop asks for the other 5. The five seconds apply to each wait,
        // not to the whole message.
        while (size > 0) {
            pollfd waiting{client, POLLIN, 0};
            if (::poll(&waiting, 1, 5000) <= 0)
                return false;
            const ssize_t got = ::recv(client, into, size, 0);
            // Zero means the client closed the connection, which is how one that refuses to go on
            // is seen here.
            if (got <= 0)
                return false;
            bytes_ += int(got);
            into += got;
            size -= size_t(got);
        }
        return true;
    }

    // One client: TLS or GSS requests get "no" (or TLS, with a certificate), then the startup
    // message, then the request for the password.
    void talk(int client)
    {
        std::unique_ptr<QSslSocket> tls;
        // Once there is a QSslSocket it owns the descriptor and closes it when destroyed, so
        // closing it here too could hit a descriptor that something else has since been given. The
        // guard is declared after tls, so it runs while tls can still be looked at.
        const auto closed = qScopeGuard([&] {
            if (!tls)
                ::close(client);
        });
        // Reads from the client as it talks now: in clear, or under TLS.
        const auto receive = [&](char* into, size_t size) {
            if (!tls)
                return read(client, into, size);
            // QSslSocket counts decrypted bytes here. The thread runs no event loop, so data
            // arrives only while a wait function runs.
            while (tls->bytesAvailable() < qint64(size))
                if (!tls->waitForReadyRead(nimo::test::stepLimitMs))
                    return false;
            return tls->read(into, qint64(size)) == qint64(size);
        };
        const auto send = [&](const char* data, size_t size) {
            // Without MSG_NOSIGNAL, writing to a client that has already hung up would raise
            // SIGPIPE and end the whole test program.
            if (!tls)
                return ::send(client, data, size, MSG_NOSIGNAL) == ssize_t(size);
            // write() only queues the bytes; with no event loop on this thread, the wait is what
            // sends them.
            return tls->write(data, qint64(size)) == qint64(size) && tls->waitForBytesWritten(nimo::test::stepLimitMs);
        };
        // Each pass reads one 8-byte header: a length, which counts the header itself, and a code.
        // A request for encryption is the header alone, so after the answer the client starts over
        // with a new header; a startup message has more behind it and ends the loop.
        for (;;) {
            quint32 header[2];
            if (!receive(reinterpret_cast<char*>(header), sizeof header))
                return;
            const quint32 length = ntohl(header[0]), code = ntohl(header[1]);
            // Guards certificate_ and key_, which serveTls() sets from the test's thread. The lock
            // ends with each pass, so the one taken below for passwords_ does not meet it;
            // std::mutex can't be locked twice by the same thread.
            std::lock_guard lock(mutex_);
            // A second request for TLS inside TLS falls through to the "N" below, because tls is
            // already set.
            if (code == 80877103 && !certificate_.isNull() && !tls) {
                if (!send("S", 1))
                    return;
                // Made here and not in the constructor, since a QObject belongs to the thread that
                // creates it and this one is used on the serving thread.
                tls = std::make_unique<QSslSocket>();
                tls->setSocketDescriptor(client);
                tls->setLocalCertificate(certificate_);
                tls->setPrivateKey(key_);
                tls->startServerEncryption();
                if (!tls->waitForEncrypted(5000))
                    return;
                ++encrypted_;
                // The client now sends its startup message again from the beginning, and `receive`
                // reads it decrypted because tls is set.
                continue;
            }
            if (code == 80877103 || code == 80877104) {
                if (!send("N", 1))
                    return;
                continue;
            }
            // The lower bound keeps the unsigned subtraction below from wrapping: a length of 7
            // would ask for about four billion bytes. The upper one limits what a client can make
            // the test allocate.
            if (length < 8 || length > 10000)
                return;
            // The contents are not looked at, but they have to be taken off the stream, or they
            // would be read as the password message.
            std::string rest(length - 8, '\0');
            if (!receive(rest.data(), rest.size()))
                return;
            break;
        }
        // AuthenticationCleartextPassword, then the password message.
        const char ask[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        char type = 0;
        // This length counts its own four bytes but not the type byte before it. For
        // "annas-secret" it is 17: 4, the 12 characters and the closing zero, which is removed
        // before the password is listed.
        quint32 length = 0;
        if (!send(ask, sizeof ask) || !receive(&type, 1) || !receive(reinterpret_cast<char*>(&length), 4) ||
            type != 'p' || ntohl(length) < 4 || ntohl(length) > 10000)
            return;
        std::string password(ntohl(length) - 4, '\0');
        if (!receive(password.data(), password.size()))
            return;
        std::lock_guard lock(mutex_);
        passwords_ << QString::fromStdString(password).remove(QChar(0));
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> clients_{0};
    std::atomic<int> served_{0};
    std::atomic<int> bytes_{0};
    std::atomic<int> encrypted_{0};
    QSslCertificate certificate_;
    QSslKey key_;
    // Mutable so that passwords(), which is const, can lock it.
    mutable std::mutex mutex_;
    QStringList passwords_;
    // Declared last, so the members that serve() uses are set up before the thread is made.
    std::unique_ptr<QThread> thread_;
};

// The catcher never completes a sign-in, so against it this fails whether or not the password was
// sent. What tells the two apart is passwords() and bytes(), which the tests check next to it.
Result<std::shared_ptr<CloudServer>> signIn(const QString& address)
{
    return PostgresCloudServer::connect(address, QStringLiteral("anna"), QStringLiteral("annas-secret"), [] {});
}

QString myName()
{
    // The result points to storage that a later lookup may overwrite, so the name is copied out. A
    // user without an entry gives an empty name.
    const passwd* me = getpwuid(geteuid());
    return me ? QString::fromLocal8Bit(me->pw_name) : QString();
}

} // namespace

TEST(ServerAddress, APasswordGoesOverTcpOnlyUnderTlsHoweverTheAddressLeadsThere)
{
    PasswordCatcher squatter;
    nimo::test::TempFolder folder;
    const QString port = QString::number(squatter.port());
    const QString noSocket = folder.file("none");
    // A slash would end the host part of a URI, so the socket folder is written with %2F. The
    // addresses below must fill in their places with a single arg(a, b): with chained calls, the
    // "%2" of "%2F" would itself be taken for a place to fill.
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
        EXPECT_FALSE(signIn(address)) << address.toStdString();
        // The catcher lists a password before it closes the connection, so a sign-in that fails
        // because of that close finds it already in the list.
        EXPECT_EQ(squatter.passwords(), QStringList()) << address.toStdString();
    }
    // An empty list of passwords would also come from addresses that never reach the catcher, so
    // this makes sure that enough of them did.
    EXPECT_GE(squatter.clients(), 4) << "the addresses lead to it";
}

TEST(ServerAddress, UnderTlsWithoutTheCertificateCheckAStandInIsNotSentThePassword)
{
    nimo::test::TempFolder folder;
    ASSERT_TRUE(nimo::test::cloudserver::makeCertificates(folder.path()));
    PasswordCatcher standIn;
    standIn.serveTls(folder.file("server.pem"), folder.file("server.key"));
    // A certificate of its own, and one of the household's authority for another name.
    for (const QString& options : {QStringLiteral("sslmode=require"),
                                   QStringLiteral("sslmode=verify-ca&sslrootcert=") + folder.file("ca.pem")}) {
        EXPECT_FALSE(signIn(QStringLiteral("postgresql://127.0.0.1:%1/nimo?%2").arg(standIn.port()).arg(options)))
            << options.toStdString();
    }
    // Two handshakes are one for each set of options. They show that the password was held back
    // after encryption was up, when the catcher asked for it, and not because the connection
    // failed earlier.
    EXPECT_GE(standIn.encrypted(), 2) << "the desktop took the stand-in's certificate, as the address let it";
    EXPECT_EQ(standIn.passwords(), QStringList());
}

TEST(ServerAddress, OnASocketThePasswordGoesOnlyToTheServersOwnUser)
{
    nimo::test::TempFolder folder;
    const QString me = myName();
    struct Case {
        const char* what;
        QString folder;
        // What the folder is made: its mode and, when not -1, its owner.
        mode_t mode;
        // uid_t(-1) stands for no change of owner, the meaning chown() itself gives to -1.
        uid_t owner;
        QString options;
        bool reached; // the listener is the one the desktop takes for the server
    };
    const passwd* nobody = getpwnam("nobody");
    std::vector<Case> cases = {
        {"a folder every user may write", folder.file("open"), 0777, uid_t(-1), {}, false},
        {"a folder of one's own in one every user may write", folder.file("mine"), 0700, uid_t(-1), {}, false},
        {"the address names the listener's user", folder.file("named"), 0700, uid_t(-1),
         QStringLiteral("&requirepeer=") + me, true},
    };
    // Only root can give a folder away; the server in it is then another user's.
    if (geteuid() == 0 && nobody)
        cases.push_back({"a folder of another user", folder.file("theirs"), 0755, nobody->pw_uid, {}, false});
    for (const auto& c : cases) {
        // A socket folder that tells nothing else about its owner makes the desktop expect the
        // user postgres, as the table in the next test shows. Run as that user, the listener would
        // pass the check and get the password.
        if (me == QLatin1String("postgres") && !c.reached)
            continue; // the listener would be the server's user indeed
        ASSERT_TRUE(QDir().mkpath(c.folder));
        // The mode is set apart from mkpath(), whose result depends on the umask; 0777 would
        // usually lose its write bits for others.
        ASSERT_EQ(::chmod(QFile::encodeName(c.folder).constData(), c.mode), 0);
        // libpq puts the socket's name together from the folder and the port, so 5433 here has to
        // match the port in the address below.
        PasswordCatcher listener(QFile::encodeName(c.folder) + "/.s.PGSQL.5433");
        if (c.owner != uid_t(-1)) {
            ASSERT_EQ(::chown(QFile::encodeName(c.folder).constData(), c.owner, gid_t(-1)), 0);
        }
        const auto address = QStringLiteral("postgresql:///nimo?host=%1&port=5433%2").arg(c.folder, c.options);
        EXPECT_FALSE(signIn(address)) << c.what;
        // A connection to a socket succeeds as soon as it is in the backlog, so the sign-in may
        // have failed before the catcher's thread even accepts it. Waiting for served() makes the
        // checks below read final values.
        EXPECT_TRUE(nimo::test::waitFor([&] { return listener.served() >= 1; }))
            << c.what << ": the address leads to it";
        if (c.reached) {
            // The counterpart to the other cases: when the listener runs as the user the address
            // names, the password does go out, so the empty results elsewhere come from the check
            // of the user.
            EXPECT_EQ(listener.passwords(), QStringList{"annas-secret"}) << c.what;
        } else {
            // Stricter than an empty list of passwords: not even the startup message, which
            // carries the login's name, may arrive.
            EXPECT_EQ(listener.bytes(), 0) << c.what << ": nothing is sent before the desktop knows who listens";
        }
    }

    // The folder's owner is the server's user where only root and that owner can have made the
    // folder (only root can make such a folder for another user here).
    const auto peerOf = [](const QString& folder) {
        // Gives the user the desktop would insist on, or an empty string when the address is
        // refused or names none. The conditional makes a copy of the keywords, which lives as long
        // as the loop does.
        const auto parsed = ServerAddress::parse(folder);
        for (const auto& [key, value] : parsed ? parsed->keywords : decltype(parsed->keywords){})
            if (key == "requirepeer")
                return QString::fromUtf8(value);
        return QString();
    };
    // The folder is removed when the if statement ends. Run as another user than root, these
    // checks are skipped, since giving a folder away takes root.
    if (QTemporaryDir safe(QStringLiteral("/run/nimo-test-XXXXXX")); geteuid() == 0 && nobody && safe.isValid()) {
        ASSERT_EQ(::chown(QFile::encodeName(safe.path()).constData(), nobody->pw_uid, gid_t(-1)), 0);
        EXPECT_EQ(peerOf(safe.path()), QString::fromLocal8Bit(nobody->pw_name));
        // Relies on the loop above having made "theirs" and given it to nobody, which it does
        // under the same conditions. The owner is the same as in the check before; only the place
        // of the folder differs.
        EXPECT_EQ(peerOf(folder.file("theirs")), QStringLiteral("postgres")) << "made in a folder anyone may write";
    }

    // An abstract name belongs to whoever takes it first: it is not even tried.
    const QByteArray name = "@nimo-test-" + QByteArray::number(getpid());
    PasswordCatcher squatter(name + "/.s.PGSQL.5433");
    EXPECT_FALSE(signIn(QStringLiteral("postgresql:///nimo?host=%1&port=5433").arg(QString::fromLatin1(name))));
    // The first folder is an ordinary one, but a single abstract name in the list is enough to
    // refuse the whole address.
    EXPECT_FALSE(signIn(QStringLiteral("host=%1,%2 port=5433 dbname=nimo").arg(folder.file("named"), name)));
    EXPECT_EQ(squatter.clients(), 0);
}

TEST(ServerAddress, TheAddressDecidesTlsForEveryHostItNamesAndMayNotNameTheLogin)
{
    const struct {
        const char* address;
        const char* sslmode; // none: refused
        // What else keeps the password from a stand-in: channel binding over TCP, the
        // server's user on a socket.
        const char* keyword;
        const char* value;
    } cases[] = {
        {"sync.example.net", "verify-full", "channel_binding", "require"},
        {"sync.example.net:6432/family", "verify-full", "channel_binding", "require"},
        {"[::1]:5432/nimo", "verify-full", "channel_binding", "require"},
        {"/var/run/postgresql", "prefer", "requirepeer", "postgres"},
        {"/tmp", "prefer", "requirepeer", "postgres"},
        {"postgresql:///nimo?host=/var/run/postgresql", "prefer", "requirepeer", "postgres"},
        {"postgresql:///nimo?host=/run/nimo&requirepeer=nimo", "prefer", "requirepeer", "nimo"},
        {"postgresql:///nimo?host=/var/run/postgresql&hostaddr=192.0.2.2", "verify-full", "channel_binding", "require"},
        {"host=/var/run/postgresql dbname=nimo", "prefer", "requirepeer", "postgres"},
        {"postgresql://sync.example.net/nimo?sslmode=require", "require", "channel_binding", "require"},
        {"postgresql://sync.example.net/nimo?sslmode=require&channel_binding=require", "require", "channel_binding",
         "require"},
        {"postgresql://sync.example.net/nimo?channel_binding=prefer", nullptr, nullptr, nullptr},
        {"host=sync.example.net channel_binding=disable", nullptr, nullptr, nullptr},
        {"postgresql://%2Fvar%2Frun%2Fpostgresql,sync.example.net/nimo", nullptr, nullptr, nullptr},
        {"host=@nimo dbname=nimo", nullptr, nullptr, nullptr},
        {"postgresql:///nimo?host=/var/run/postgresql,@nimo", nullptr, nullptr, nullptr},
        {"postgresql://sync.example.net/nimo?sslmode=prefer", nullptr, nullptr, nullptr},
        {"host=sync.example.net sslmode=disable", nullptr, nullptr, nullptr},
        {"postgresql://sync.example.net/nimo?sslmode=allow", nullptr, nullptr, nullptr},
        {"postgresql://bob@sync.example.net/nimo", nullptr, nullptr, nullptr},
        {"postgresql://sync.example.net/nimo?password=x", nullptr, nullptr, nullptr},
        {"postgresql://sync.example.net/nimo?service=household", nullptr, nullptr, nullptr},
        {"postgresql://sync.example.net/nimo?options=-c%20statement_timeout%3D0", nullptr, nullptr, nullptr},
        {"sync.example.net/nimo extra", nullptr, nullptr, nullptr},
        {"not an address", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto parsed = ServerAddress::parse(QString::fromLatin1(c.address));
        // Stops the test at the first mismatch, because the lines below read the parsed address.
        ASSERT_EQ(parsed.ok(), c.sslmode != nullptr) << c.address;
        if (!parsed)
            continue;
        const auto valueOf = [&](const char* keyword) {
            const auto found = std::find_if(parsed->keywords.begin(), parsed->keywords.end(),
                                            [&](const auto& pair) { return pair.first == keyword; });
            // "(none)" is no expected value in the table, so a missing keyword fails the
            // comparison with a readable message.
            return found == parsed->keywords.end() ? QByteArray("(none)") : found->second;
        };
        EXPECT_EQ(valueOf("sslmode"), QByteArray(c.sslmode)) << c.address;
        EXPECT_EQ(valueOf(c.keyword), QByteArray(c.value)) << c.address;
    }
    // An account is the same however its server's address is written.
    EXPECT_EQ(ServerAddress::parse(QStringLiteral("sync.example.net"))->destination,
              ServerAddress::parse(QStringLiteral("postgresql://sync.example.net:5432/nimo?sslrootcert=/ca.pem"))
                  ->destination);
    // The database is part of the destination: an address without one means nimo, as the pair
    // above shows, so /family is another place.
    EXPECT_NE(ServerAddress::parse(QStringLiteral("sync.example.net"))->destination,
              ServerAddress::parse(QStringLiteral("sync.example.net/family"))->destination);
}
