#pragma once

// The cloud's side as one signed-in client sees it: an embedded SQLite file for one machine,
// or a PostgreSQL server that several machines reach. The server knows who the client is and
// checks every read and write against the zones' shares, so a participant's rights hold
// whatever the client sends. Used by the cloud containers, not by the app.

#include "platform/cloud/CloudTypes.h"
#include "platform/result/Result.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

class CloudServer {
public:
    struct Change {
        qint64 sequence = 0;
        CloudRecordID recordID;            // with the real owner name
        std::optional<CloudRecord> record; // none: deleted, unless unreadable
        QString device;
        // Why the record could not be read: the device keeps its copy as it is.
        QString unreadable;
    };
    struct ItemResult {
        CloudRecordID recordID;
        std::optional<CloudError> error;
        qint64 changeTag = 0; // of a saved record
        // A save made against an older version: the record as merged on the server.
        std::optional<CloudRecord> merged;
    };

    // What a server takes, checked again by the client before sending: one record's fields
    // as JSON text, and one picture; and in one call, this many records in this many bytes.
    static constexpr qsizetype maxRecordBytes = 8 * 1024 * 1024;
    static constexpr qsizetype maxAssetBytes = 16 * 1024 * 1024;
    static constexpr int maxBatchRecords = 500;
    static constexpr qsizetype maxBatchBytes = 16 * 1024 * 1024;

    virtual ~CloudServer() = default;

    // The account the server signed this client in as.
    virtual QString userName() const = 0;
    // Whether the server still answers (reconnecting when it was lost).
    virtual Result<void> check() { return {}; }

    // Zones the user owns (private) or takes part in through an accepted share (shared).
    virtual Result<std::vector<CloudZoneID>> zones(int scope) = 0;
    // None when the record does not exist or the user may not read it.
    virtual Result<std::optional<CloudRecord>> fetch(const CloudRecordID& id) = 0;
    // Saves send only the keys they change; assets are the bytes the saved records refer to.
    // Each item succeeds or fails on its own; the whole fails only when the server is lost.
    virtual Result<std::vector<ItemResult>> modify(const std::vector<CloudRecord>& saves,
                                                   const std::vector<CloudRecordID>& deletions,
                                                   const QHash<QString, QByteArray>& assets, const QString& device) = 0;
    // The latest change of each record changed after a sequence number, oldest first, at most
    // `limit` of them; fewer when they hold more than the server sends at once, none when
    // nothing changed since.
    virtual Result<std::vector<Change>> changes(const CloudZoneID& zone, qint64 after, int limit) = 0;
    virtual Result<QHash<QString, QByteArray>> assets(const CloudZoneID& zone, const QStringList& hashes) = 0;

    // Small pictures fetched whole, several in one go, those of them the zone holds and the line
    // carried in time: `bytes`, what their records say they hold together, bounds what the
    // answer may hold. One call each would spend a first sync of many pictures on round trips.
    virtual Result<QHash<QString, QByteArray>> fetchAssets(const CloudZoneID& zone, const QStringList& hashes,
                                                           qint64 bytes)
    {
        (void)bytes;
        return assets(zone, hashes);
    }
    // How many bytes of pictures one fetchAssets() is to bring down: what the line carries in
    // a share of a statement's bound.
    virtual qsizetype fetchAssetsBytes() { return 1024 * 1024; }

    // What became of a picture fetched on its own: it came whole, the zone holds no such
    // picture, or the line did not carry even the smallest piece of it in time.
    enum class Fetched { Whole, Missing, TooSlow };
    // Fetches a picture of `size` bytes into a file that holds the bytes of it that came
    // before, so that a download cut short goes on from there (a file longer than the picture
    // starts again). The caller checks what came against the picture's digest.
    virtual Result<Fetched> fetchAsset(const CloudZoneID& zone, const QString& hash, qint64 size, QFile& into)
    {
        (void)size;
        const auto found = assets(zone, {hash});
        if (!found)
            return found.error();
        if (!found->contains(hash))
            return Fetched::Missing;
        const QByteArray bytes = found->value(hash);
        if (!into.resize(0) || !into.seek(0) || into.write(bytes) != bytes.size())
            return Error{into.errorString(), int(CloudError::InternalError)};
        return Fetched::Whole;
    }
    // The number of a zone's latest change, up to which a sync reads: changes made meanwhile
    // wait for the next one. None when the server does not tell.
    virtual Result<std::optional<qint64>> lastChange(const CloudZoneID& zone)
    {
        (void)zone;
        return std::optional<qint64>();
    }
    // How many changes of a zone lie after `after` and up to `upTo`, as the server counts
    // them: the most a sync reads to get there. None when the server does not tell.
    virtual Result<std::optional<qint64>> changesBetween(const CloudZoneID& zone, qint64 after, qint64 upTo)
    {
        (void)zone;
        (void)after;
        (void)upTo;
        return std::optional<qint64>();
    }

    // Joins a share the user was named in by its owner.
    virtual Result<void> accept(const CloudRecordID& share) = 0;
    // Invitations to the owner's zone that anyone signed in may accept: the token is the only
    // secret, single-use or good until revoked.
    virtual Result<QString> createInvitation(const QString& zoneName, CloudParticipant::Permission permission,
                                             bool singleUse) = 0;
    virtual Result<CloudRecordID> acceptInvitation(const QString& token) = 0;
    virtual Result<void> revokeInvitation(const QString& token) = 0;

    // Whether watch() tells of other clients' changes; else the caller looks from time to time.
    virtual bool pushesChanges() const { return false; }
    // Calls back, from a thread of the server's, after another client changed a zone this
    // user can read, and after a lost connection came back.
    virtual void watch(std::function<void()> changed) { (void)changed; }

    // The zone's owner when the ID names the current user.
    static CloudZoneID resolve(const CloudZoneID& zone, const QString& user)
    {
        return zone.ownerName == CloudZoneID::currentUser ? CloudZoneID{zone.zoneName, user} : zone;
    }
};

} // namespace platform
