#include "platform/cloud/ServerAddress.h"

#include "platform/cloud/CloudTypes.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <libpq-fe.h>
#include <map>
#include <memory>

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

// Whether any host of the lists is reached over TCP: one with an address, or named by
// something other than a socket folder (an empty host is libpq's own socket folder).
bool reachesOverTcp(const QStringList& hosts, const QStringList& addresses)
{
    for (qsizetype i = 0; i < std::max(hosts.size(), addresses.size()); ++i) {
        const QString host = hosts.value(i).trimmed();
        if (!addresses.value(i).trimmed().isEmpty())
            return true;
        if (!host.isEmpty() && !host.startsWith(QLatin1Char('/')) && !host.startsWith(QLatin1Char('@')))
            return true;
    }
    return false;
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

    const QStringList hosts = keywords[QStringLiteral("host")].split(QLatin1Char(','));
    const QStringList addresses = keywords[QStringLiteral("hostaddr")].split(QLatin1Char(','));
    // GSS encryption would stand in for TLS, unchecked.
    keywords[QStringLiteral("gssencmode")] = QStringLiteral("disable");
    const auto mode = keywords.find(QStringLiteral("sslmode"));
    if (reachesOverTcp(hosts, addresses)) {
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
    } else if (mode == keywords.end()) {
        keywords[QStringLiteral("sslmode")] = QStringLiteral("prefer");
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
