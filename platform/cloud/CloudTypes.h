#pragma once

#include "platform/result/Result.h"

#include <QDateTime>
#include <QHash>
#include <QHashFunctions>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <vector>

namespace platform {

enum class CloudAccountStatus {
    CouldNotDetermine = 0,
    Available = 1,
    Restricted = 2,
    NoAccount = 3,
    TemporarilyUnavailable = 4
};

struct CloudError {
    enum Code {
        InternalError = 1,
        PartialFailure = 2,     // some items failed: see partialErrors
        NetworkUnavailable = 3, // the server cannot be reached now
        NetworkFailure = 4,     // reached, but too slowly for a picture or record to get through in time
        ServiceUnavailable = 6, // reached, but not set up to serve this app
        RequestRateLimited = 7, // the account holds as many connections as the server allows it
        NotAuthenticated = 9,   // no account
        PermissionFailure = 10,
        UnknownItem = 11,
        ServerRecordChanged = 14,
        ServerRejectedRequest = 15, // the server cannot store or read what was sent
        QuotaExceeded = 25, // beyond the account's limits, which its administrator may raise
        ZoneNotFound = 26,
        LimitExceeded = 27, // a record or picture larger than the server takes: it never fits
        // A save reached the server and its answer was lost: the server may hold it or not.
        ServerResponseLost = 34,
    };
    Code code = InternalError;
    QString message;
    // For PartialFailure: the code of each item that failed, by record name.
    QHash<QString, int> partialErrors;

    QString localizedDescription() const { return message; }
    // Whether the failure says nothing about the data: the server was out of reach, and
    // the same request may work later.
    bool isTransient() const
    {
        return code == NetworkUnavailable || code == ServiceUnavailable || code == RequestRateLimited;
    }
    static CloudError from(const Error& error)
    {
        return CloudError{Code(error.code ? error.code : InternalError), error.message, {}};
    }
};

// A record zone: its name and its owner's user name.
struct CloudZoneID {
    // Stands for the signed-in user when naming one's own zones.
    static const QString currentUser;

    QString zoneName;
    QString ownerName = currentUser;

    friend bool operator==(const CloudZoneID& a, const CloudZoneID& b)
    {
        return a.zoneName == b.zoneName && a.ownerName == b.ownerName;
    }
    friend size_t qHash(const CloudZoneID& id, size_t seed = 0) { return qHashMulti(seed, id.zoneName, id.ownerName); }
};

struct CloudRecordID {
    QString recordName;
    CloudZoneID zoneID;

    friend bool operator==(const CloudRecordID& a, const CloudRecordID& b)
    {
        return a.recordName == b.recordName && a.zoneID == b.zoneID;
    }
    friend size_t qHash(const CloudRecordID& id, size_t seed = 0) { return qHashMulti(seed, id.recordName, id.zoneID); }
};

struct CloudParticipant {
    enum class Role { Unknown, Owner, PrivateUser };
    enum class Permission { Unknown, None, ReadOnly, ReadWrite };
    QString userName;
    Role role = Role::PrivateUser;
    Permission permission = Permission::ReadOnly;
    bool accepted = false;
};

// A record: a type and named values (text, dates, data, numbers, booleans, lists of text).
// A share is a record of type CloudRecord::shareType with participants; a zone-wide share
// has the record name CloudRecord::zoneWideShareName and covers every record of its zone.
struct CloudRecord {
    static const QString shareType;
    static const QString zoneWideShareName;
    // Fields of a share.
    static const QString shareTypeKey; // the kind of thing shared ("recipe.nimo.Recipes")
    static const QString titleKey;

    CloudRecordID recordID;
    QString recordType;
    QVariantMap fields;
    QDateTime modificationDate;
    // The server's version of the record: a save names the version it started from, so that
    // the server can merge it with what other devices wrote meanwhile, key by key.
    qint64 changeTag = 0;
    std::vector<CloudParticipant> participants; // shares only

    // Set on shares read through a container: whose view this is.
    QString currentUserName;

    bool isShare() const { return recordType == shareType; }
    const CloudParticipant* currentUserParticipant() const { return participant(currentUserName); }
    static CloudRecord zoneWideShare(const CloudZoneID& zone);
    // The participant of the given user name; for the owner's share made locally, the owner.
    const CloudParticipant* participant(const QString& userName) const;
    CloudParticipant* participant(const QString& userName);
};

// Large values (pictures) travel and are kept apart from their records: a record's field
// holds a reference by content hash, and the bytes are fetched only when needed.
namespace CloudAsset {
QString hashOf(const QByteArray& bytes);
// The pictures, by the hashes they came for, whose bytes are what their hashes name.
QSet<QString> soundOf(const QHash<QString, QByteArray>& pictures);
QVariant reference(const QString& hash, qint64 size);
// The hash a field value refers to; none for plain values.
std::optional<QString> referencedHash(const QVariant& value);
// The size of the bytes a field value refers to, when it says.
std::optional<qint64> referencedSize(const QVariant& value);
} // namespace CloudAsset

// Sent as "event" in the userInfo of MirroringContainer::eventChangedNotification.
struct MirroringEvent {
    enum class Type { Setup, Import, Export };
    Type type = Type::Setup;
    QString storeIdentifier;
    QDateTime startDate;
    std::optional<QDateTime> endDate; // none while running
    bool succeeded = false;
    std::optional<CloudError> error;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::MirroringEvent)
Q_DECLARE_METATYPE(platform::CloudRecord)
