#include "platform/cloud/ServerAddress.h"

#include "platform/cloud/CloudTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <libpq-fe.h>
#include <map>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// What only the account and the program decide.
const QStringList refusedKeywords = {QStringLiteral("user"),     QStringLiteral("password"),
                                     QStringLiteral("passfile"), QStringLiteral("service"),
                                     QStringLiteral("options"),  QStringLiteral("replication")};
// The TLS modes an address may ask for over TCP: each keeps the password under TLS.
const QStringList tlsModes = {QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};

using Keywords = std::map<QString, QString>;

Error refused(const QString& why)
{
    return Error{QStringLiteral("The sync server's address cannot be used: %1").arg(why),
                 CloudError::ServiceUnavailable};
}

// libpq's own reading of a postgresql:// address or a key/value string.
Result<Keywords> parsed(const QString& address)
{
    char* error = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(address.toUtf8().constData(), &error), PQconninfoFree);
    if (!options) {
        const QString why = error ? QString::fromUtf8(error).trimmed() : QStringLiteral("it cannot be read");
        PQfreemem(error);
        return refused(why);
    }
    Keywords keywords;
    for (const PQconninfoOption* option = options.get(); option->keyword; ++option)
        if (option->val && *option->val)
            keywords[QString::fromUtf8(option->keyword)] = QString::fromUtf8(option->val);
    return keywords;
}

// "host[:port][/database]", or a socket folder.
Result<Keywords> shorthand(const QString& address)
{
    if (address.startsWith(QLatin1Char('/')))
        return Keywords{{QStringLiteral("host"), address}};
    static const QRegularExpression form(QStringLiteral(
        R"(^(?<host>[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(:(?<port>[0-9]{1,5}))?(/(?<db>[A-Za-z0-9_.-]+))?$)"));
    const auto match = form.match(address);
    if (!match.hasMatch())
        return refused(QStringLiteral("it is not of the form host:port/database"));
    QString host = match.captured(u"host");
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    Keywords keywords{{QStringLiteral("host"), host}};
    if (match.hasCaptured(u"port"))
        keywords[QStringLiteral("port")] = match.captured(u"port");
    if (match.hasCaptured(u"db"))
        keywords[QStringLiteral("dbname")] = match.captured(u"db");
    return keywords;
}

// What libpq would take for a keyword the address leaves out: the environment, a service
// file the environment names, or its own default.
QString fallback(const char* keyword)
{
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> defaults(PQconndefaults(), PQconninfoFree);
    for (const PQconninfoOption* option = defaults.get(); option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0 && option->val)
            return QString::fromUtf8(option->val);
    return {};
}

// The user a PostgreSQL server runs as where it is installed as a system package.
const QString packagedServerUser = QStringLiteral("postgres");

// How the hosts of the lists are reached: the socket folders they name (an empty host is
// libpq's own socket folder) and whether any of them is reached over TCP (one with an address,
// or named by something other than a socket folder).
struct Reach {
    QStringList socketFolders;
    bool overTcp = false;
    bool abstractName = false;
};

Reach reachOf(const QStringList& hosts, const QStringList& addresses)
{
    Reach reach;
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        const QString host = hosts.value(i).trimmed();
        if (!addresses.value(i).trimmed().isEmpty())
            reach.overTcp = true;
        else if (host.startsWith(QLatin1Char('@')))
            reach.abstractName = true;
        else if (host.isEmpty() || host.startsWith(QLatin1Char('/')))
            reach.socketFolders << host;
        else
            reach.overTcp = true;
    }
    return reach;
}

// The operating-system user that the server listening in a socket folder runs as: the folder's
// owner, when nobody else can have put the folder there or a socket in it. A folder every user
// may write, one in a folder that others than root and that owner may write (anyone could have
// made it first), one of root (which no server runs as) and libpq's own folder say nothing of
// it: then the packaged server's user.
QString serverUserOf(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    struct stat info { };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || info.st_uid == 0 ||
        (info.st_mode & S_IWOTH))
        return packagedServerUser;
    for (QDir above(path); above.cdUp();) {
        struct stat parent { };
        if (::stat(QFile::encodeName(above.path()).constData(), &parent) != 0 ||
            (parent.st_uid != 0 && parent.st_uid != info.st_uid) || (parent.st_mode & (S_IWGRP | S_IWOTH)))
            return packagedServerUser;
    }
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return packagedServerUser;
    return QString::fromLocal8Bit(found->pw_name);
}

// The certificate authorities of the system, as one file for libpq.
QString systemCertificates()
{
    for (const char* path : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                             "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"})
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    return {};
}

} // namespace

Result<ServerAddress> ServerAddress::parse(const QString& address)
{
    const bool full = address.startsWith(QLatin1String("postgresql://")) ||
                      address.startsWith(QLatin1String("postgres://")) || address.contains(QLatin1Char('='));
    auto read = full ? parsed(address) : shorthand(address);
    if (!read)
        return read.error();
    Keywords keywords = std::move(*read);
    for (const QString& keyword : refusedKeywords)
        if (keywords.count(keyword))
            return refused(QStringLiteral("it names %1, which the account and the program decide").arg(keyword));
    for (const char* keyword : {"host", "hostaddr", "port"})
        if (const QString key = QString::fromLatin1(keyword); !keywords.count(key))
            if (const QString value = fallback(keyword); !value.isEmpty())
                keywords[key] = value;
    if (!keywords.count(QStringLiteral("dbname")))
        keywords[QStringLiteral("dbname")] = QStringLiteral("nimo");

    const Reach reach = reachOf(keywords[QStringLiteral("host")].split(QLatin1Char(',')),
                                keywords[QStringLiteral("hostaddr")].split(QLatin1Char(',')));
    if (reach.abstractName)
        return refused(QStringLiteral("an abstract socket name (@…) belongs to whoever takes it first"));
    if (reach.overTcp && !reach.socketFolders.isEmpty())
        return refused(QStringLiteral("it names both sockets of this machine and hosts over the network, which "
                                      "prove themselves in different ways: name one kind"));
    // GSS encryption would stand in for TLS, unchecked.
    keywords[QStringLiteral("gssencmode")] = QStringLiteral("disable");
    const auto mode = keywords.find(QStringLiteral("sslmode"));
    if (reach.overTcp) {
        if (mode != keywords.end() && !tlsModes.contains(mode->second))
            return refused(QStringLiteral("over TCP the password travels only under TLS (sslmode=%1 would let it "
                                          "travel in clear)")
                               .arg(mode->second));
        if (mode == keywords.end()) {
            keywords[QStringLiteral("sslmode")] = QStringLiteral("verify-full");
            if (!keywords.count(QStringLiteral("sslrootcert")))
                if (const QString store = systemCertificates(); !store.isEmpty())
                    keywords[QStringLiteral("sslrootcert")] = store;
        }
        // The server proves that it holds the password's secret over this very TLS session
        // (SCRAM with channel binding), so that a stand-in whose certificate the mode let
        // through learns nothing and is never handed the password itself.
        const auto binding = keywords.find(QStringLiteral("channel_binding"));
        if (binding != keywords.end() && binding->second != QLatin1String("require"))
            return refused(QStringLiteral("over TCP the server must prove itself through channel binding "
                                          "(channel_binding=%1 would let a stand-in ask for the password)")
                               .arg(binding->second));
        keywords[QStringLiteral("channel_binding")] = QStringLiteral("require");
    } else {
        if (mode == keywords.end())
            keywords[QStringLiteral("sslmode")] = QStringLiteral("prefer");
        // Anyone may listen on a socket in a folder they can write: the password goes only to
        // the server's own user, checked before anything is sent.
        if (!keywords.count(QStringLiteral("requirepeer"))) {
            std::set<QString> users;
            for (const QString& folder : reach.socketFolders)
                users.insert(serverUserOf(folder));
            if (users.size() > 1)
                return refused(QStringLiteral("its socket folders belong to different users: name the server's "
                                              "with requirepeer"));
            keywords[QStringLiteral("requirepeer")] = *users.begin();
        }
    }

    ServerAddress result;
    result.destination = QStringLiteral("%1|%2:%3/%4")
                             .arg(keywords[QStringLiteral("host")], keywords[QStringLiteral("hostaddr")],
                                  keywords[QStringLiteral("port")], keywords[QStringLiteral("dbname")]);
    for (const auto& [key, value] : keywords)
        if (!value.isEmpty())
            result.keywords.emplace_back(key.toUtf8(), value.toUtf8());
    return result;
}

} // namespace platform
