// Logins whose TLS handshake is long, as an honest server's may be (its certificate chain, the
// authorities it takes client certificates from) or a hostile one's, and the account's state
// after logins that were cut off.
#include "tests/platform/cloudserver/HostileLogin.h"
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/PeakMemory.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::PostgresServer;

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key newKey()
{
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `name` (its common name, under units that make it as long as an
// administrator's may be), signed by `issuer` with `issuerKey` (itself when there is none):
// an authority's, or a server's for "nimo.test".
Certificate certify(const QString& name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool authority)
{
    static long serial = 0;
    Certificate certificate(X509_new(), X509_free);
    X509* made = certificate.get();
    X509_set_version(made, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(made), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made), 2 * 86400);
    X509_NAME* subject = X509_get_subject_name(made);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Household of the tests"), -1, -1, 0);
    for (const char* unit : {"Kitchen, pantry and the cellar below the stairs on the north",
                             "Recipes that came from the family and the neighbours long ago",
                             "Cakes, breads and the pastries of every holiday of the year"})
        X509_NAME_add_entry_by_txt(subject, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(unit), -1,
                                   -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(name.toUtf8().constData()), -1, -1, 0);
    X509_set_issuer_name(made, issuer ? X509_get_subject_name(issuer) : subject);
    X509_set_pubkey(made, key);
    X509* signer = issuer ? issuer : made;
    addExtension(made, signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(made, signer, NID_key_usage, authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(made, signer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(made, signer, NID_authority_key_identifier, "keyid:always");
    if (!authority)
        addExtension(made, signer, NID_subject_alt_name, "DNS:nimo.test");
    X509_sign(made, issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

// Certificates as a PEM file; how many bytes they take in a handshake.
qint64 writeCertificates(const QString& path, const std::vector<X509*>& certificates)
{
    qint64 bytes = 0;
    BIO* file = BIO_new_file(QFile::encodeName(path).constData(), "w");
    for (X509* certificate : certificates) {
        PEM_write_bio_X509(file, certificate);
        bytes += i2d_X509(certificate, nullptr);
    }
    BIO_free(file);
    return bytes;
}

// The names of the authorities in a handshake's request for a client certificate.
qint64 namesBytes(const std::vector<X509*>& authorities)
{
    qint64 bytes = 0;
    for (X509* authority : authorities)
        bytes += i2d_X509_NAME(X509_get_subject_name(authority), nullptr) + 2;
    return bytes;
}

// What a server on another machine serves TLS with, in `folder`: "ca.pem" the authority a
// desktop trusts, "server.pem" a certificate for "nimo.test" that `links` authorities below it
// signed one after the other (the chain, the server's first), "server.key" its key, and
// "clients.pem" `clients` authorities it takes client certificates from. How many bytes the
// handshake takes for the chain and for the clients' authorities.
struct Served {
    qint64 chainBytes = 0;
    qint64 clientNamesBytes = 0;
};

Served makeServed(const QString& folder, int links, int clients)
{
    Served served;
    const Key rootKey = newKey();
    const Certificate root = certify(QStringLiteral("Root"), rootKey.get(), nullptr, nullptr, true);
    writeCertificates(folder + QStringLiteral("/ca.pem"), {root.get()});
    std::vector<Key> keys;
    std::vector<Certificate> chain;
    X509* issuer = root.get();
    EVP_PKEY* issuerKey = rootKey.get();
    for (int i = 0; i < links; ++i) {
        keys.push_back(newKey());
        chain.push_back(certify(QStringLiteral("Link %1").arg(i), keys.back().get(), issuer, issuerKey, true));
        issuer = chain.back().get();
        issuerKey = keys.back().get();
    }
    const Key serverKey = newKey();
    chain.push_back(certify(QStringLiteral("nimo.test"), serverKey.get(), issuer, issuerKey, false));
    std::vector<X509*> serverFirst;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        serverFirst.push_back(it->get());
    served.chainBytes = writeCertificates(folder + QStringLiteral("/server.pem"), serverFirst);
    BIO* file = BIO_new_file(QFile::encodeName(folder + QStringLiteral("/server.key")).constData(), "w");
    PEM_write_bio_PrivateKey(file, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free(file);
    std::vector<Certificate> authorities;
    std::vector<X509*> names;
    const Key clientsKey = newKey();
    for (int i = 0; i < clients; ++i) {
        authorities.push_back(
            certify(QStringLiteral("Authority %1").arg(i), clientsKey.get(), nullptr, nullptr, true));
        names.push_back(authorities.back().get());
    }
    if (clients > 0)
        writeCertificates(folder + QStringLiteral("/clients.pem"), names);
    served.clientNamesBytes = namesBytes(names);
    return served;
}

// A server on another machine that begins a TLS handshake and never ends it: after its hello
// it sends a certificate message of 96 KB (the TLS library takes one that long) a byte a
// record, so that the library reads on for six times that.
class EndlessHandshake {
public:
    EndlessHandshake() : listener_(listenOnLoopback(port_))
    {
        if (listener_ >= 0)
            serving_ = std::thread([this] { serve(); });
    }
    ~EndlessHandshake()
    {
        ::shutdown(listener_, SHUT_RDWR);
        if (serving_.joinable())
            serving_.join();
        ::close(listener_);
    }
    EndlessHandshake(const EndlessHandshake&) = delete;
    EndlessHandshake& operator=(const EndlessHandshake&) = delete;

    int port() const { return port_; }
    // How many handshakes it began.
    int began() const { return began_; }

private:
    static QByteArray record(const QByteArray& body)
    {
        QByteArray head("\x16\x03\x03", 3);
        head.append(char(body.size() >> 8)).append(char(body.size() & 0xff));
        return head + body;
    }

    void serve()
    {
        for (;;) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            handshake(client);
            ::close(client);
        }
    }

    // Answers the desktop's request for TLS, then its hello.
    void handshake(int client)
    {
        char head[5];
        if (!agreeToTls(client) || !readExactly(client, head, sizeof head))
            return;
        QByteArray hello(qFromBigEndian<quint16>(head + 3), Qt::Uninitialized);
        if (!readExactly(client, hello.data(), size_t(hello.size())))
            return;
        ++began_;
        // The client's first suite of TLS 1.2 (not 1.3's, nor one that only signals).
        constexpr qsizetype sessionAt = 4 + 2 + 32;
        if (hello.size() < sessionAt + 1)
            return;
        const qsizetype suitesAt = sessionAt + 1 + quint8(hello.at(sessionAt));
        if (hello.size() < suitesAt + 2)
            return;
        const QByteArray suites = hello.mid(suitesAt + 2, qFromBigEndian<quint16>(hello.constData() + suitesAt));
        QByteArray suite;
        for (qsizetype at = 0; at + 1 < suites.size() && suite.isEmpty(); at += 2)
            if (quint8(suites.at(at)) == 0xc0)
                suite = suites.mid(at, 2);
        QByteArray random(32, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), 8);
        const QByteArray serverHello = QByteArray("\x02\x00\x00\x2d\x03\x03", 6) + random + QByteArray(1, '\0') +
                                       suite + QByteArray("\x00\x00\x05\xff\x01\x00\x01\x00", 8);
        constexpr int certificateBytes = 96 * 1024;
        QByteArray sent = record(serverHello) + record(QByteArray("\x0b\x01\x80\x00", 4));
        for (int i = 0; i < certificateBytes; ++i)
            sent += record(QByteArray(1, '\x01'));
        for (qsizetype at = 0; at < sent.size();) {
            const ssize_t n = ::send(client, sent.constData() + at, size_t(sent.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }

    int port_ = 0;
    int listener_;
    std::atomic<int> began_{0};
    std::thread serving_;
};

// The account's state as the sync settings show it: asked for at first, and again each time
// the cloud tells that it changed, as the store does.
class ShownStatus {
public:
    explicit ShownStatus(std::shared_ptr<CloudContainer> cloud) : cloud_(std::move(cloud)) { ask(); }
    ~ShownStatus()
    {
        token_.reset();
        cloud_->queue().sync([] {});
    }

    CloudAccountStatus status()
    {
        std::lock_guard lock(mutex_);
        return status_;
    }
    QString reason()
    {
        std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    void ask()
    {
        cloud_->accountStatus([this](CloudAccountStatus status, const std::optional<CloudError>& error) {
            std::lock_guard lock(mutex_);
            status_ = status;
            reason_ = error ? error->message : QString();
        });
    }

    std::shared_ptr<CloudContainer> cloud_;
    std::mutex mutex_;
    CloudAccountStatus status_ = CloudAccountStatus::CouldNotDetermine;
    QString reason_;
    NotificationCenter::Token token_ = NotificationCenter::default_().addObserver(
        CloudContainer::accountChangedNotification, cloud_.get(), [this](const Notification&) { ask(); });
};

} // namespace

// A server that asks for a client certificate of one of many authorities, naming them all, or
// that sends a long chain of certificates: its handshake takes more than the rest of a login
// may, and the desktop logs in and syncs all the same.
TEST(LoginBound, AServerWithALongTlsHandshakeLetsTheDesktopIn)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    struct Case {
        const char* what;
        int links;
        int clients;
    };
    const std::vector<Case> cases = {{"authorities of client certificates", 0, 180}, {"a chain", 50, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        nimo::test::TempFolder certificates;
        const Served served = makeServed(certificates.path(), c.links, c.clients);
        std::cout << "[ handshake] chain " << served.chainBytes << " bytes, client authorities' names "
                  << served.clientNamesBytes << " bytes\n";
        ASSERT_GT(std::max(served.chainBytes, served.clientNamesBytes), 40 << 10) << "longer than a login";
        ASSERT_TRUE(server.serveTls(certificates.file("server.pem"), certificates.file("server.key"),
                                    c.clients > 0 ? certificates.file("clients.pem") : QString()))
            << server.error().toStdString();
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        nimo::test::MirroredDevice desk(
            folder.file("desk"),
            signedIn("alice", "pw-alice",
                     QStringLiteral("postgresql://nimo.test:%1/nimo?hostaddr=127.0.0.1&sslrootcert=%2")
                         .arg(server.port())
                         .arg(certificates.file("ca.pem"))));
        std::optional<CloudError> error;
        EXPECT_EQ(statusOf(*desk.cloud, &error), CloudAccountStatus::Available)
            << (error ? error->message.toStdString() : std::string());
        const QString mine = QStringLiteral("Mine over %1").arg(QLatin1String(c.what));
        addRecipe(desk, mine);
        desk.sync(driver);
        EXPECT_TRUE(titlesOnServer(server).contains(mine));
    }
}

// A server whose handshake goes on past what any honest one sends: the desktop cuts it off
// there, holding little of it, and tells why.
TEST(LoginBound, AHandshakeLongerThanAnyIsCutInBoundedMemory)
{
    EndlessHandshake hostile;
    ASSERT_GT(hostile.port(), 0);
    nimo::test::TempFolder certificates;
    (void)makeServed(certificates.path(), 0, 0);
    const nimo::test::ResidentWatch watch;
    const auto cloud =
        signedIn("alice", "pw-alice",
                 QStringLiteral("postgresql://nimo.test:%1/nimo?hostaddr=127.0.0.1&sslrootcert=%2")
                     .arg(hostile.port())
                     .arg(certificates.file("ca.pem")));
    std::optional<CloudError> error;
    EXPECT_EQ(statusOf(*cloud, &error), CloudAccountStatus::TemporarilyUnavailable);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.contains(QStringLiteral("more than a TLS handshake holds (256 KB)")))
        << error->message.toStdString();
    EXPECT_EQ(hostile.began(), 1);
    EXPECT_LT(watch.peakGrowth(), 32 << 20) << "grew by " << watch.peakGrowth();
}

// The first two logins get a notice declared a gigabyte long, which the desktop cuts off, and
// the account is shown out of reach for it; then the server lets the desktop in as a server
// does, and the account is shown available again once the desktop synced.
TEST(LoginBound, AnAccountShownOutOfReachForACutLoginIsShownAvailableOnceALoginGetsIn)
{
    BehindHostileLogin behind;
    ASSERT_TRUE(behind.ok()) << behind.server.error().toStdString();
    HostileLogin& login = *behind.login;
    login.setHostile('N', 2);
    const auto cloud = signedIn("alice", "pw-alice", login.address());
    ShownStatus shown(cloud);
    ASSERT_TRUE(nimo::test::waitFor([&] { return shown.status() == CloudAccountStatus::TemporarilyUnavailable; }));
    EXPECT_TRUE(shown.reason().contains(QStringLiteral("more than a login holds"))) << shown.reason().toStdString();
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    nimo::test::MirroredDevice desk(folder.file("desk"), cloud);

    addRecipe(desk, QStringLiteral("Mine"));
    ASSERT_TRUE(nimo::test::waitFor([&] {
        desk.sync(driver);
        return titlesOnServer(behind.server).contains(QStringLiteral("Mine"));
    }));
    EXPECT_EQ(login.answered(), 2);
    EXPECT_TRUE(nimo::test::waitFor([&] { return shown.status() == CloudAccountStatus::Available; }))
        << int(shown.status()) << " " << shown.reason().toStdString();
}
