/*
 * Keeps zones, records, share participants, assets and invitations in one SQLite file and decides
 * for a named user what may be read or written. Public methods take mutex_, while the private
 * helpers expect it to be held already. Most requests go through access() before touching rows. A
 * save or deletion adds a row to the changes table, and the sequence number of a save's row
 * becomes the record's version tag. Devices ask for the changes after a number they already know.
 * Other processes opening the same file are kept apart by SQLite's own locks, not by the mutex.
 */
#include "platform/cloud/SqliteCloudServer.h"

#include "platform/objects/FileLayer.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QRandomGenerator>
#include <sqlite3.h>

namespace platform {

namespace {

// Fifteen seconds is how long a statement keeps trying for a lock held by another connection
// before SQLite reports it as busy.
constexpr int kBusyTimeoutMs = 15000;

// Binds values and reads rows of one statement.
class Query {
public:
    // A statement that fails to prepare leaves stmt_ null, and step() and run() then return false,
    // so a bad query looks like one with no rows.
    Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Parameters are numbered by call order: the first bind() fills the first question mark, the
    // next one the second. The chain must therefore follow the SQL text exactly. Enums and
    // booleans are cast to qint64 by the callers to pick the integer overload.
    Query& bind(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because utf8 is
        // gone when this function returns.
        sqlite3_bind_text(stmt_, ++index_, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Query& bind(qint64 value)
    {
        sqlite3_bind_int64(stmt_, ++index_, value);
        return *this;
    }
    Query& bind(const QByteArray& bytes)
    {
        sqlite3_bind_blob64(stmt_, ++index_, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there to read. The end of the rows and an error both give false, so a
    // loop over step() cannot tell them apart.
    bool step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // For statements that return no rows: true means the statement ran to its end.
    bool run() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray blob(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, column)),
                          sqlite3_column_bytes(stmt_, column));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

// The stream version is fixed so that files stay readable whichever Qt version the program is
// built with. decode() must use the same one, and changing it affects records already stored.
QByteArray encode(const QVariantMap& fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << fields;
    return bytes;
}

QVariantMap decode(const QByteArray& bytes)
{
    QVariantMap fields;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    in >> fields;
    // A blob that ends early or does not parse gives an empty map rather than the fields read up
    // to that point.
    return in.status() == QDataStream::Ok ? fields : QVariantMap();
}

// The failure of a single record, carried in its ItemResult while the rest of the call goes on.
// error() below is for a call that fails as a whole.
CloudError zoneFailure(CloudError::Code code, const QString& message)
{
    return CloudError{code, message, {}};
}

Error error(CloudError::Code code, const QString& message)
{
    return Error{message, int(code)};
}

// Invitations are stored and looked up under this SHA-256 value, 64 hex digits long, so the table
// never holds the token itself.
QString digest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

// Opens or creates the file and brings its tables up to date. SQLITE_OPEN_CREATE makes a missing
// file but not a missing folder, hence the check that comes first.
Result<std::shared_ptr<CloudServer>> SqliteCloudServer::open(const QString& path, const QString& user)
{
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return error(CloudError::NetworkUnavailable,
                     QStringLiteral("The folder of the cloud file %1 is not there").arg(path));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        FileLayer::forFile(path)) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and it has to be closed
        // all the same.
        sqlite3_close_v2(db);
        return error(CloudError::NetworkUnavailable, QStringLiteral("The cloud file %1 cannot be opened").arg(path));
    }
    // From here the server owns the connection, so the early return below closes it through the
    // destructor. The constructor is private, which rules out make_shared.
    std::shared_ptr<SqliteCloudServer> server(new SqliteCloudServer(db, user));
    // Set before the schema runs, because switching the journal mode and creating tables may
    // already have to wait for another process.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // IF NOT EXISTS lets each opening run the whole schema again. AUTOINCREMENT on changes.seq
    // means a number is not used twice, even after rows are deleted, so a position remembered by a
    // device keeps its meaning.
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS zones(owner TEXT NOT NULL, zone TEXT NOT NULL, PRIMARY KEY(owner, zone));"
        "CREATE TABLE IF NOT EXISTS records(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
        " fields BLOB, modified INTEGER, PRIMARY KEY(owner, zone, name));"
        "CREATE TABLE IF NOT EXISTS participants(owner TEXT NOT NULL, zone TEXT NOT NULL, user TEXT NOT NULL,"
        " role INTEGER, permission INTEGER, accepted INTEGER, PRIMARY KEY(owner, zone, user));"
        "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL,"
        " zone TEXT NOT NULL, name TEXT NOT NULL, deleted INTEGER NOT NULL, device TEXT);"
        "CREATE TABLE IF NOT EXISTS assets(owner TEXT NOT NULL, zone TEXT NOT NULL, hash TEXT NOT NULL, data BLOB,"
        " PRIMARY KEY(owner, zone, hash));"
        "CREATE TABLE IF NOT EXISTS invitations(digest TEXT PRIMARY KEY, owner TEXT NOT NULL, zone TEXT NOT NULL,"
        " permission INTEGER NOT NULL, single_use INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0,"
        " revoked INTEGER NOT NULL DEFAULT 0);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return error(CloudError::ServiceUnavailable, QStringLiteral("The cloud file %1 cannot be read").arg(path));
    // Files made before records carried their version gain the column; it is there otherwise.
    sqlite3_exec(db, "ALTER TABLE records ADD COLUMN tag INTEGER NOT NULL DEFAULT 0", nullptr, nullptr, nullptr);
    return std::shared_ptr<CloudServer>(server);
}

SqliteCloudServer::~SqliteCloudServer()
{
    sqlite3_close_v2(db_);
}

// Rows come in the order they were inserted, which after saveParticipants() is the order of the
// saved share, with the owner last if the share did not list them.
std::vector<CloudParticipant> SqliteCloudServer::participants(const CloudZoneID& zone)
{
    std::vector<CloudParticipant> list;
    Query q(db_,
            "SELECT user, role, permission, accepted FROM participants WHERE owner = ? AND zone = ? ORDER BY rowid");
    q.bind(zone.ownerName).bind(zone.zoneName);
    while (q.step())
        list.push_back({q.text(0), CloudParticipant::Role(q.integer(1)), CloudParticipant::Permission(q.integer(2)),
                        q.integer(3) != 0});
    return list;
}

// The owner may write without any row being looked up, which is what lets modify() create a zone
// on its first save. Anyone else needs a participant row. The owner name is compared as it is, so
// callers pass the zone through resolve() first.
SqliteCloudServer::Access SqliteCloudServer::access(const CloudZoneID& zone)
{
    if (zone.ownerName == user_)
        return Access::Write;
    Query q(db_, "SELECT permission, accepted FROM participants WHERE owner = ? AND zone = ? AND user = ?");
    q.bind(zone.ownerName).bind(zone.zoneName).bind(user_);
    // A participant who is listed but has not accepted yet gets nothing, not even reading.
    if (!q.step() || q.integer(1) == 0)
        return Access::None;
    switch (CloudParticipant::Permission(q.integer(0))) {
    case CloudParticipant::Permission::ReadWrite:
        return Access::Write;
    case CloudParticipant::Permission::ReadOnly:
        return Access::Read;
    default:
        return Access::None;
    }
}

// Scope 2 lists the zones the user owns; any other value lists the zones of others that the user
// has accepted.
Result<std::vector<CloudZoneID>> SqliteCloudServer::zones(int scope)
{
    std::lock_guard lock(mutex_);
    std::vector<CloudZoneID> list;
    if (scope == 2) {
        Query q(db_, "SELECT zone FROM zones WHERE owner = ? ORDER BY zone");
        q.bind(user_);
        while (q.step())
            list.push_back({q.text(0), user_});
    } else {
        // The owner is stored as an accepted participant of their own share. Without the owner <>
        // user condition their zones would show up here as shared by someone else.
        Query q(
            db_,
            "SELECT owner, zone FROM participants WHERE user = ? AND accepted = 1 AND owner <> user ORDER BY owner, zone");
        q.bind(user_);
        while (q.step())
            list.push_back({q.text(1), q.text(0)});
    }
    return list;
}

// Neither locks nor checks access: callers hold mutex_, which is not recursive, and decide
// beforehand whether the user may see the record. nullopt means there is no such row.
std::optional<CloudRecord> SqliteCloudServer::readRecord(const CloudRecordID& id)
{
    Query q(db_, "SELECT type, fields, modified, tag FROM records WHERE owner = ? AND zone = ? AND name = ?");
    q.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName);
    if (!q.step())
        return std::nullopt;
    CloudRecord record;
    record.recordID = id;
    record.recordType = q.text(0);
    record.fields = decode(q.blob(1));
    record.modificationDate = QDateTime::fromMSecsSinceEpoch(q.integer(2), Qt::UTC);
    record.changeTag = q.integer(3);
    // The participants of a share live in their own table and not in the fields blob, so they are
    // added on each read and show the current acceptance.
    if (record.isShare())
        record.participants = participants(id.zoneID);
    return record;
}

Result<std::optional<CloudRecord>> SqliteCloudServer::fetch(const CloudRecordID& requested)
{
    std::lock_guard lock(mutex_);
    const CloudRecordID id{requested.recordName, resolve(requested.zoneID, user_)};
    // A zone the user cannot read gives the same empty answer as a record that does not exist.
    if (access(id.zoneID) == Access::None)
        return std::optional<CloudRecord>();
    return readRecord(id);
}

// The row inserted here receives the next sequence number. Callers that need it as a version tag
// read sqlite3_last_insert_rowid() before any other insert replaces that value.
void SqliteCloudServer::logChange(const CloudRecordID& id, bool deleted, const QString& device)
{
    Query q(db_, "INSERT INTO changes(owner, zone, name, deleted, device) VALUES (?, ?, ?, ?, ?)");
    q.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName).bind(qint64(deleted)).bind(device);
    q.run();
}

// Replaces the participant rows of the zone with those of the share, so whoever is no longer
// listed loses access. Acceptance comes from the old rows and not from the record sent. If B had
// accepted and the owner saves B and C, B stays accepted and C starts as not accepted.
void SqliteCloudServer::saveParticipants(const CloudRecord& share)
{
    const CloudZoneID& zone = share.recordID.zoneID;
    Query previous(db_, "SELECT user, accepted FROM participants WHERE owner = ? AND zone = ?");
    previous.bind(zone.ownerName).bind(zone.zoneName);
    // Has to be filled before the DELETE below, which removes the only place where acceptance is
    // kept.
    QHash<QString, bool> acceptedBefore;
    while (previous.step())
        acceptedBefore.insert(previous.text(0), previous.integer(1) != 0);
    Query clear(db_, "DELETE FROM participants WHERE owner = ? AND zone = ?");
    clear.bind(zone.ownerName).bind(zone.zoneName).run();
    const auto add = [&](const QString& user, CloudParticipant::Role role, CloudParticipant::Permission permission,
                         bool accepted) {
        Query q(
            db_,
            "INSERT OR REPLACE INTO participants(owner, zone, user, role, permission, accepted) VALUES (?, ?, ?, ?, ?, ?)");
        q.bind(zone.ownerName)
            .bind(zone.zoneName)
            .bind(user)
            .bind(qint64(role))
            .bind(qint64(permission))
            .bind(qint64(accepted))
            .run();
    };
    for (const auto& p : share.participants) {
        // Only the invited user can accept; the owner is part of the share from the start.
        const bool owner = p.userName == zone.ownerName;
        add(p.userName, owner ? CloudParticipant::Role::Owner : CloudParticipant::Role::PrivateUser,
            owner ? CloudParticipant::Permission::ReadWrite : p.permission,
            owner || acceptedBefore.value(p.userName, false));
    }
    // A share saved without its owner in the list still gets the owner's row, with write
    // permission and accepted.
    if (!share.participant(zone.ownerName))
        add(zone.ownerName, CloudParticipant::Role::Owner, CloudParticipant::Permission::ReadWrite, true);
}

// Runs all saves and then all deletions in one transaction and returns one result per item in that
// order. An item that is refused gets its own failure and the others go on. The call as a whole
// fails only when the transaction cannot begin or commit.
Result<std::vector<CloudServer::ItemResult>> SqliteCloudServer::modify(const std::vector<CloudRecord>& saves,
                                                                       const std::vector<CloudRecordID>& deletions,
                                                                       const QHash<QString, QByteArray>& assets,
                                                                       const QString& device)
{
    std::lock_guard lock(mutex_);
    std::vector<ItemResult> results;
    // IMMEDIATE takes the write lock at the start. The merge below reads a record and then writes
    // it, and no other process can change it between the two steps.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return error(CloudError::NetworkUnavailable, QStringLiteral("The cloud file is busy"));
    for (const auto& requested : saves) {
        CloudRecord record = requested;
        record.recordID.zoneID = resolve(record.recordID.zoneID, user_);
        const CloudZoneID& zone = record.recordID.zoneID;
        // A participant with write permission may change ordinary records, but the share record,
        // and with it who has access, belongs to the owner alone.
        if (access(zone) != Access::Write || (record.isShare() && zone.ownerName != user_)) {
            results.push_back({record.recordID,
                               zoneFailure(CloudError::PermissionFailure,
                                           QStringLiteral("%1 may not change records of this zone").arg(user_)),
                               0,
                               {}});
            continue;
        }
        Query zoneRow(db_, "INSERT OR IGNORE INTO zones(owner, zone) VALUES (?, ?)");
        zoneRow.bind(zone.ownerName).bind(zone.zoneName).run();
        QVariantMap fields = record.fields;
        const auto existing = readRecord(record.recordID);
        if (existing) {
            // Only the keys sent change; the others keep what another device wrote.
            QVariantMap merged = existing->fields;
            // With a=1 and b=2 stored, sending b=3 and c=4 gives a=1, b=3 and c=4. Leaving a key
            // out therefore does not remove it.
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                merged.insert(it.key(), it.value());
            fields = merged;
        } else if (requested.changeTag) {
            // A nonzero tag says the device knew an earlier version, so the record has been
            // deleted since. Refusing the save keeps a late edit from bringing it back. A tag of 0
            // is taken as a new record.
            results.push_back({record.recordID,
                               zoneFailure(CloudError::UnknownItem, QStringLiteral("The record was deleted")),
                               0,
                               {}});
            continue;
        }
        // Stores the sent bytes that the record refers to. The key is the hash, so an asset
        // already present in the zone is kept as it is, and sent assets that no field refers to
        // are not stored.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            if (auto hash = CloudAsset::referencedHash(it.value()); hash && assets.contains(*hash)) {
                Query asset(db_, "INSERT OR IGNORE INTO assets(owner, zone, hash, data) VALUES (?, ?, ?, ?)");
                asset.bind(zone.ownerName).bind(zone.zoneName).bind(*hash).bind(assets.value(*hash)).run();
            }
        logChange(record.recordID, false, device);
        // Must be read right after logChange(): the insert into records below sets a new last row
        // id, which is not the sequence number.
        const qint64 tag = sqlite3_last_insert_rowid(db_);
        Query write(
            db_,
            "INSERT OR REPLACE INTO records(owner, zone, name, type, fields, modified, tag) VALUES (?, ?, ?, ?, ?, ?, ?)");
        write.bind(zone.ownerName)
            .bind(zone.zoneName)
            .bind(record.recordID.recordName)
            .bind(record.recordType)
            .bind(encode(fields))
            .bind(QDateTime::currentMSecsSinceEpoch())
            .bind(tag)
            .run();
        if (record.isShare())
            saveParticipants(record);
        ItemResult result{record.recordID, std::nullopt, tag, {}};
        // The sender's copy is out of date when its tag differs from the stored one. If it sends
        // tag 5 while 7 is stored, the result carries the whole merged record; with matching tags
        // the new tag alone is enough.
        if (existing && existing->changeTag != requested.changeTag)
            result.merged = readRecord(record.recordID);
        results.push_back(std::move(result));
    }
    for (const auto& requested : deletions) {
        const CloudRecordID id{requested.recordName, resolve(requested.zoneID, user_)};
        // A deletion brings only an ID and no record type, so the share is recognised by its fixed
        // name.
        const bool isShare = id.recordName == CloudRecord::zoneWideShareName;
        if (access(id.zoneID) != Access::Write || (isShare && id.zoneID.ownerName != user_)) {
            results.push_back({id,
                               zoneFailure(CloudError::PermissionFailure,
                                           QStringLiteral("%1 may not delete records of this zone").arg(user_)),
                               0,
                               {}});
            continue;
        }
        // Deleting something that is not there is reported for that item and leaves no entry in
        // the changes.
        if (!readRecord(id)) {
            results.push_back({id, zoneFailure(CloudError::UnknownItem, QStringLiteral("Record not found")), 0, {}});
            continue;
        }
        Query remove(db_, "DELETE FROM records WHERE owner = ? AND zone = ? AND name = ?");
        remove.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName).run();
        // Removing the share ends access for its participants in the same transaction, and tokens
        // handed out for the zone no longer match a row.
        if (isShare) {
            for (const char* sql : {"DELETE FROM participants WHERE owner = ? AND zone = ?",
                                    "DELETE FROM invitations WHERE owner = ? AND zone = ?"}) {
                Query q(db_, sql);
                q.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).run();
            }
        }
        logChange(id, true, device);
        results.push_back({id, std::nullopt, 0, {}});
    }
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN fail, so it
    // is rolled back. The results collected so far are dropped because none of those writes
    // lasted.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error(CloudError::NetworkUnavailable, QStringLiteral("The cloud file could not be written"));
    }
    return results;
}

// Lists what changed in a zone after a sequence number, oldest first and at most limit entries. If
// record A changed at 4 and 6 and B at 5, asking after 3 gives B with 5 and then A with 6. A
// caller reads on by passing the last sequence it received. Without access the list is empty, not
// an error.
Result<std::vector<CloudServer::Change>> SqliteCloudServer::changes(const CloudZoneID& requested, qint64 after,
                                                                    int limit)
{
    std::lock_guard lock(mutex_);
    std::vector<Change> list;
    const CloudZoneID zone = resolve(requested, user_);
    if (access(zone) == Access::None)
        return list;
    // Only the latest change of each record matters; older ones are skipped.
    Query q(db_, "SELECT max(seq), name, device FROM changes WHERE owner = ? AND zone = ? AND seq > ? GROUP BY name"
                 " ORDER BY max(seq) LIMIT ?");
    // In SQLite a plain column beside max() comes from the row holding the maximum, so device
    // names whoever made the latest change.
    q.bind(zone.ownerName).bind(zone.zoneName).bind(after).bind(qint64(limit));
    while (q.step()) {
        Change change;
        change.sequence = q.integer(0);
        change.recordID = {q.text(1), zone};
        change.device = q.text(2);
        // Stays empty when the record has been deleted; the deleted column of the table is not
        // consulted here.
        change.record = readRecord(change.recordID);
        list.push_back(std::move(change));
    }
    return list;
}

// Hashes that are not stored in this zone are simply missing from the answer, so the caller has to
// compare it with what was asked for.
Result<QHash<QString, QByteArray>> SqliteCloudServer::assets(const CloudZoneID& requested, const QStringList& hashes)
{
    std::lock_guard lock(mutex_);
    QHash<QString, QByteArray> found;
    const CloudZoneID zone = resolve(requested, user_);
    if (access(zone) == Access::None)
        return found;
    for (const QString& hash : hashes) {
        Query q(db_, "SELECT data FROM assets WHERE owner = ? AND zone = ? AND hash = ?");
        q.bind(zone.ownerName).bind(zone.zoneName).bind(hash);
        if (q.step())
            found.insert(hash, q.blob(0));
    }
    return found;
}

// Only marks a row that saveParticipants() or an invitation has put there; it cannot add the user.
// Accepting a second time also succeeds, since the row still matches.
Result<void> SqliteCloudServer::accept(const CloudRecordID& share)
{
    std::lock_guard lock(mutex_);
    Query q(db_, "UPDATE participants SET accepted = 1 WHERE owner = ? AND zone = ? AND user = ?");
    q.bind(share.zoneID.ownerName).bind(share.zoneID.zoneName).bind(user_);
    // The run() test comes first because sqlite3_changes() keeps the count of an earlier statement
    // when this one fails.
    if (!q.run() || sqlite3_changes(db_) == 0)
        return error(CloudError::UnknownItem, QStringLiteral("No invitation for %1").arg(user_));
    return {};
}

// Works for the user's own zones only, as user_ is used for the owner, and the share record must
// exist already. The token can be had from the return value alone; the file keeps its digest.
Result<QString> SqliteCloudServer::createInvitation(const QString& zoneName, CloudParticipant::Permission permission,
                                                    bool singleUse)
{
    std::lock_guard lock(mutex_);
    if (!readRecord({CloudRecord::zoneWideShareName, {zoneName, user_}}))
        return error(CloudError::UnknownItem, QStringLiteral("The zone %1 is not shared").arg(zoneName));
    // Eight words of four bytes make 32 random bytes, which become a token of 64 hex digits.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
    Query q(db_, "INSERT INTO invitations(digest, owner, zone, permission, single_use) VALUES (?, ?, ?, ?, ?)");
    q.bind(digest(token)).bind(user_).bind(zoneName).bind(qint64(permission)).bind(qint64(singleUse));
    if (!q.run())
        return error(CloudError::InternalError, QStringLiteral("The invitation could not be stored"));
    return token;
}

// Turns a token into an accepted participant row and returns the ID of the share. A single-use
// invitation stops matching once used is 1, while a reusable one with used set to 1 still matches.
Result<CloudRecordID> SqliteCloudServer::acceptInvitation(const QString& token)
{
    std::lock_guard lock(mutex_);
    Query q(db_, "SELECT owner, zone, permission, single_use FROM invitations WHERE digest = ? AND revoked = 0"
                 " AND NOT (single_use = 1 AND used = 1)");
    q.bind(digest(token));
    if (!q.step())
        return error(CloudError::UnknownItem, QStringLiteral("The invitation is not valid"));
    const CloudZoneID zone{q.text(1), q.text(0)};
    const qint64 permission = q.integer(2);
    // Owners who open their own invitation just get the share ID back: no row is added and a
    // single-use invitation is not spent.
    if (zone.ownerName != user_) {
        // Someone who is already a participant becomes accepted but keeps the role and permission
        // they had, whatever the invitation grants.
        Query add(db_,
                  "INSERT INTO participants(owner, zone, user, role, permission, accepted) VALUES (?, ?, ?, ?, ?, 1)"
                  " ON CONFLICT(owner, zone, user) DO UPDATE SET accepted = 1");
        add.bind(zone.ownerName)
            .bind(zone.zoneName)
            .bind(user_)
            .bind(qint64(CloudParticipant::Role::PrivateUser))
            .bind(permission)
            .run();
        Query used(db_, "UPDATE invitations SET used = 1 WHERE digest = ?");
        used.bind(digest(token)).run();
        // The owner chose the permission with the invitation: their devices count the new
        // participant as seen and leave that permission as it is.
        const CloudRecordID shareID{CloudRecord::zoneWideShareName, zone};
        if (auto share = readRecord(shareID)) {
            QStringList seen = share->fields.value(QStringLiteral("participantsSeen")).toStringList();
            // Accepting again with the same user leaves the share record alone, so devices are not
            // told of a change that did not happen.
            if (!seen.contains(user_)) {
                seen << user_;
                share->fields.insert(QStringLiteral("participantsSeen"), seen);
                logChange(shareID, false, QString());
                // The tag is the sequence number from logChange() just above, as in modify(). The
                // UPDATE leaves the record's type and modification date untouched.
                Query write(db_, "UPDATE records SET fields = ?, tag = ? WHERE owner = ? AND zone = ? AND name = ?");
                write.bind(encode(share->fields))
                    .bind(sqlite3_last_insert_rowid(db_))
                    .bind(zone.ownerName)
                    .bind(zone.zoneName)
                    .bind(shareID.recordName)
                    .run();
            }
        }
    }
    return CloudRecordID{CloudRecord::zoneWideShareName, zone};
}

// Only the owner who made the invitation can revoke it. The row stays, marked as revoked, and
// people who have already joined keep their place in participants.
Result<void> SqliteCloudServer::revokeInvitation(const QString& token)
{
    std::lock_guard lock(mutex_);
    Query q(db_, "UPDATE invitations SET revoked = 1 WHERE digest = ? AND owner = ?");
    q.bind(digest(token)).bind(user_);
    if (!q.run() || sqlite3_changes(db_) == 0)
        return error(CloudError::UnknownItem, QStringLiteral("No such invitation"));
    return {};
}

} // namespace platform
