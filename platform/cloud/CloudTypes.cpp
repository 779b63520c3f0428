#include "platform/cloud/CloudTypes.h"

#include <QCryptographicHash>
#include <QtConcurrent/QtConcurrentMap>

namespace platform {

const QString CloudZoneID::currentUser = QStringLiteral("__current_user__");
const QString CloudRecord::shareType = QStringLiteral("cloud.share");
const QString CloudRecord::zoneWideShareName = QStringLiteral("cloud.zoneshare");
const QString CloudRecord::shareTypeKey = QStringLiteral("shareType");
const QString CloudRecord::titleKey = QStringLiteral("title");

CloudRecord CloudRecord::zoneWideShare(const CloudZoneID& zone)
{
    CloudRecord share;
    share.recordID = {zoneWideShareName, zone};
    share.recordType = shareType;
    return share;
}

const CloudParticipant* CloudRecord::participant(const QString& userName) const
{
    for (const auto& p : participants)
        if (p.userName == userName)
            return &p;
    return nullptr;
}

CloudParticipant* CloudRecord::participant(const QString& userName)
{
    for (auto& p : participants)
        if (p.userName == userName)
            return &p;
    return nullptr;
}

namespace CloudAsset {

namespace {
const QString hashKey = QStringLiteral("$asset");
const QString sizeKey = QStringLiteral("size");
} // namespace

QString hashOf(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QSet<QString> soundOf(const QHash<QString, QByteArray>& pictures)
{
    // Digested on several cores: one at a time, a library's small pictures take longer to
    // check than to come down a fast line. The calling thread digests its share too, so a busy
    // pool only slows this down.
    const QList<QString> hashes = pictures.keys();
    const QList<bool> sound = QtConcurrent::blockingMapped<QList<bool>>(
        hashes, [&pictures](const QString& hash) { return hashOf(pictures.value(hash)) == hash; });
    QSet<QString> result;
    for (qsizetype i = 0; i < hashes.size(); ++i)
        if (sound[i])
            result.insert(hashes[i]);
    return result;
}

QVariant reference(const QString& hash, qint64 size)
{
    return QVariantMap{{hashKey, hash}, {sizeKey, size}};
}

std::optional<QString> referencedHash(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QString hash = value.toMap().value(hashKey).toString();
    return hash.isEmpty() ? std::nullopt : std::optional<QString>(hash);
}

std::optional<qint64> referencedSize(const QVariant& value)
{
    bool known = false;
    const qint64 size = value.toMap().value(sizeKey).toLongLong(&known);
    return known ? std::optional<qint64>(size) : std::nullopt;
}

} // namespace CloudAsset

} // namespace platform
