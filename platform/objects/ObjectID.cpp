/*
 * Makes object IDs and turns permanent ones into URIs and back. The store identifier is
 * lower-cased for the URI's host and upper-cased again by fromUri(), so the round trip gives an
 * equal ID only for identifiers without lower-case letters.
 */
#include "platform/objects/ObjectID.h"

#include <QRegularExpression>
#include <atomic>

namespace platform {

namespace {
constexpr char kScheme[] = "objects";
constexpr char kTemporaryHost[] = "temporary";
} // namespace

ObjectID ObjectID::permanent(const QString& storeIdentifier, const QString& entity, qint64 key)
{
    ObjectID id;
    id.store_ = storeIdentifier;
    id.entity_ = entity;
    id.key_ = key;
    return id;
}

ObjectID ObjectID::temporary(const QString& entity)
{
    // One atomic counter for the whole process, so IDs made on different threads never share a
    // key; the first is 1.
    static std::atomic<qint64> next{0};
    ObjectID id;
    id.entity_ = entity;
    id.key_ = ++next;
    id.temporary_ = true;
    return id;
}

QUrl ObjectID::uriRepresentation() const
{
    if (isNull())
        return {};
    QUrl url;
    url.setScheme(QLatin1String(kScheme));
    url.setHost(temporary_ ? QLatin1String(kTemporaryHost) : store_.toLower());
    url.setPath(
        QStringLiteral("/%1/%2%3").arg(entity_, temporary_ ? QStringLiteral("t") : QStringLiteral("p")).arg(key_));
    return url;
}

ObjectID ObjectID::fromUri(const QUrl& uri)
{
    // At most 18 digits, which fit a qint64, so toLongLong() cannot overflow. "p42" gives key 42;
    // "p0", "p042" and the temporary "t42" do not match.
    static const QRegularExpression path(QStringLiteral("^/([A-Za-z_][A-Za-z0-9_]*)/p([1-9][0-9]{0,17})$"));
    if (!uri.isValid() || uri.scheme() != QLatin1String(kScheme) || uri.host().isEmpty() ||
        uri.host() == QLatin1String(kTemporaryHost) || uri.hasQuery() || uri.hasFragment() ||
        !uri.userInfo().isEmpty() || uri.port() != -1)
        return {};
    const auto match = path.match(uri.path());
    if (!match.hasMatch())
        return {};
    return permanent(uri.host().toUpper(), match.captured(1), match.captured(2).toLongLong());
}

} // namespace platform
