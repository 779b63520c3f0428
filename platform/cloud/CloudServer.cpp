/*
 * Keeps zones, records, the participants of shares and a log of changes in one SQLite file that
 * serves as the cloud for several users. Reading or writing a zone's records starts by putting the
 * user's name in place of the placeholder owner and asking access() for the user's rights.
 * modify() writes the records and their log entries in one transaction, and changes() reads that
 * log from a sequence number on. An invited user gets rights from a participants row once accept()
 * has marked it. The public calls on an open server hold one mutex throughout; the helpers they
 * share count on that and do not lock.
 */
#include "platform/cloud/CloudServer.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <sqlite3.h>

namespace platform {

const QString CloudZoneID::currentUser = QStringLiteral("__current_user__");
const QString CloudRecord::shareType = QStringLiteral("cloud.share");
const QString CloudRecord::zoneWideShareName = QStringLiteral("cloud.zoneshare");
const QString CloudRecord::shareTypeKey = QStringLiteral("shareType");
const QString CloudRecord::titleKey = QStringLiteral("title");

// The fixed record name, with the primary key of the records table, leaves room for one such share
// per zone. modify() also knows a share by this name when it is deleted.
CloudRecord CloudRecord::zoneWideShare(const CloudZoneID& zone)
{
    CloudRecord share;
    share.recordID = {zoneWideShareName, zone};
    share.recordType = shareType;
    return share;
}

// The pointer leads into the participants list and is good only until that list changes; null when
// the user is not in it.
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

namespace {

// How long a statement waits for another connection's lock on the file before it fails.
constexpr int kBusyTimeoutMs = 15000;

// Binds text and reads rows of one statement.
class Query {
public:
    // A statement that cannot be prepared leaves stmt_ null. Binding then has no effect, and
    // step() and run() both answer false.
    Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(const QString& text)
    {
        // SQLite numbers parameters from 1, hence the increment before use: calls must be chained
        // in the order of the question marks. SQLITE_TRANSIENT makes SQLite take its own copy, as
        // these bytes are gone when the function returns.
        const QByteArray utf8 = text.toUtf8();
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
    // True while there is a row to read; the end of the rows and an error both give false.
    bool step() { return stmt_ && sqlite3_step(stmt_) == SQLITE_ROW; }
    // For statements that return no rows: true only when the statement ran to its end.
    bool run() { return stmt_ && sqlite3_step(stmt_) == SQLITE_DONE; }
    QString text(int column) const
    {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray blob(int column) const
    {
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, column)), sqlite3_column_bytes(stmt_, column));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

QByteArray encode(const QVariantMap& fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is fixed so that a file written under one Qt release can be read under
    // another; decode() must name the same one.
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
    // A blob that is empty or cut short gives an empty map and not the fields read up to the
    // break.
    return in.status() == QDataStream::Ok ? fields : QVariantMap();
}

CloudError error(CloudError::Code code, const QString& message)
{
    return CloudError{code, message, {}};
}

} // namespace

std::shared_ptr<CloudServer> CloudServer::open(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The object owns the handle from here on, so each early return below closes it through the
    // destructor, including a handle that comes back from a failed open.
    auto server = std::shared_ptr<CloudServer>(new CloudServer);
    if (sqlite3_open_v2(path.toUtf8().constData(), &server->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return nullptr;
    sqlite3_busy_timeout(server->db_, kBusyTimeoutMs);
    // WAL lets other connections read while one writes, and IF NOT EXISTS lets an existing file
    // pass unchanged. AUTOINCREMENT keeps SQLite from giving out a sequence number twice, so a
    // number a reader has kept for changes() stays a valid mark.
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS zones(owner TEXT NOT NULL, zone TEXT NOT NULL, PRIMARY KEY(owner, zone));"
        "CREATE TABLE IF NOT EXISTS records(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
        " fields BLOB, modified INTEGER, PRIMARY KEY(owner, zone, name));"
        "CREATE TABLE IF NOT EXISTS participants(owner TEXT NOT NULL, zone TEXT NOT NULL, user TEXT NOT NULL,"
        " role INTEGER, permission INTEGER, accepted INTEGER, PRIMARY KEY(owner, zone, user));"
        "CREATE TABLE IF NOT EXISTS changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL,"
        " zone TEXT NOT NULL, name TEXT NOT NULL, deleted INTEGER NOT NULL, device TEXT);";
    if (sqlite3_exec(server->db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return nullptr;
    return server;
}

CloudServer::~CloudServer()
{
    // Accepts a null handle, which is what a failed open may leave.
    sqlite3_close_v2(db_);
}

// For the user "ada", a zone "Notes" of the placeholder owner becomes "Notes" of "ada"; a zone
// that names its owner is returned as it is.
CloudZoneID CloudServer::resolve(const CloudZoneID& zone, const QString& user)
{
    return zone.ownerName == CloudZoneID::currentUser ? CloudZoneID{zone.zoneName, user} : zone;
}

std::vector<CloudParticipant> CloudServer::participants(const CloudZoneID& zone)
{
    std::vector<CloudParticipant> list;
    // Row order is the order in which modify() wrote the share's list, so participants come back
    // in the order they were saved.
    Query q(db_, "SELECT user, role, permission, accepted FROM participants WHERE owner = ? AND zone = ? ORDER BY rowid");
    q.bind(zone.ownerName).bind(zone.zoneName);
    while (q.step())
        list.push_back({q.text(0), CloudParticipant::Role(q.integer(1)), CloudParticipant::Permission(q.integer(2)),
                        q.integer(3) != 0});
    return list;
}

CloudServer::Access CloudServer::access(const QString& user, const CloudZoneID& zone)
{
    // The owner needs neither a participants row nor an existing zone; this is what lets the first
    // save into a new zone through.
    if (zone.ownerName == user)
        return Access::Write;
    Query q(db_, "SELECT permission, accepted FROM participants WHERE owner = ? AND zone = ? AND user = ?");
    q.bind(zone.ownerName).bind(zone.zoneName).bind(user);
    // An invitation that has not been accepted gives no rights, whatever permission it carries.
    if (!q.step() || q.integer(1) == 0)
        return Access::None;
    switch (CloudParticipant::Permission(q.integer(0))) {
    case CloudParticipant::Permission::ReadWrite: return Access::Write;
    case CloudParticipant::Permission::ReadOnly: return Access::Read;
    default: return Access::None;
    }
}

std::vector<CloudZoneID> CloudServer::zones(const QString& user, int scope)
{
    std::lock_guard lock(mutex_);
    std::vector<CloudZoneID> list;
    // 2 is CloudDatabase::Scope::Private; any other number lists the zones others share with the
    // user.
    if (scope == 2) {
        Query q(db_, "SELECT zone FROM zones WHERE owner = ? ORDER BY zone");
        q.bind(user);
        while (q.step())
            list.push_back({q.text(0), user});
    } else {
        // The owner of a share has an accepted row too, so "owner <> user" keeps the user's own
        // zones out of this list. The columns come as owner, zone, while a CloudZoneID starts with
        // the zone's name, hence the swapped indexes below.
        Query q(db_, "SELECT owner, zone FROM participants WHERE user = ? AND accepted = 1 AND owner <> user ORDER BY owner, zone");
        q.bind(user);
        while (q.step())
            list.push_back({q.text(1), q.text(0)});
    }
    return list;
}

// Checks no rights and takes no lock; both are up to the caller, which must also have resolved the
// owner.
std::optional<CloudRecord> CloudServer::readRecord(const CloudRecordID& id)
{
    Query q(db_, "SELECT type, fields, modified FROM records WHERE owner = ? AND zone = ? AND name = ?");
    q.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName);
    if (!q.step())
        return std::nullopt;
    CloudRecord record;
    record.recordID = id;
    record.recordType = q.text(0);
    record.fields = decode(q.blob(1));
    record.modificationDate = QDateTime::fromMSecsSinceEpoch(q.integer(2), Qt::UTC);
    // The participants have a table of their own and are not in the encoded fields, so a share is
    // put together from both.
    if (record.isShare())
        record.participants = participants(id.zoneID);
    return record;
}

std::optional<CloudRecord> CloudServer::fetch(const QString& user, const CloudRecordID& requested, std::optional<CloudError>& failure)
{
    std::lock_guard lock(mutex_);
    const CloudRecordID id{requested.recordName, resolve(requested.zoneID, user)};
    // Having no rights reads exactly like a missing record, so the answer does not tell the user
    // that the record exists.
    if (access(user, id.zoneID) == Access::None) {
        failure = error(CloudError::UnknownItem, QStringLiteral("Record not found"));
        return std::nullopt;
    }
    auto record = readRecord(id);
    if (!record)
        failure = error(CloudError::UnknownItem, QStringLiteral("Record not found"));
    return record;
}

// Gives one result per item, the saves first and then the deletions, each in the order asked. An
// item that is refused is reported and skipped, and the others are still committed.
std::vector<CloudServer::ItemResult> CloudServer::modify(const QString& user, const std::vector<CloudRecord>& saves,
                                                         const std::vector<CloudRecordID>& deletions, const QString& device)
{
    std::lock_guard lock(mutex_);
    std::vector<ItemResult> results;
    // IMMEDIATE takes the write lock at once and not at the first write. No other connection can
    // then change a record between the reading of its old fields and the writing of the merged
    // ones.
    sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const auto logChange = [&](const CloudRecordID& id, bool deleted) {
        Query q(db_, "INSERT INTO changes(owner, zone, name, deleted, device) VALUES (?, ?, ?, ?, ?)");
        q.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName).bind(qint64(deleted)).bind(device);
        q.run();
    };
    for (const auto& requested : saves) {
        CloudRecord record = requested;
        record.recordID.zoneID = resolve(record.recordID.zoneID, user);
        const CloudZoneID& zone = record.recordID.zoneID;
        const Access rights = access(user, zone);
        // A share may be saved by the zone's owner alone. A participant with write access could
        // otherwise change the list of participants, and with it the rights in the zone.
        if (rights != Access::Write || (record.isShare() && zone.ownerName != user)) {
            results.push_back({record.recordID, error(CloudError::PermissionFailure,
                                                      QStringLiteral("%1 may not change records of this zone").arg(user))});
            continue;
        }
        // A zone comes into being with the first record saved in it; IGNORE passes over one that
        // is there already.
        Query zoneRow(db_, "INSERT OR IGNORE INTO zones(owner, zone) VALUES (?, ?)");
        zoneRow.bind(zone.ownerName).bind(zone.zoneName).run();
        QVariantMap fields = record.fields;
        if (auto existing = readRecord(record.recordID)) {
            // Only the keys sent change; the others keep what another device wrote.
            QVariantMap merged = existing->fields;
            // With {title: A, colour: red} stored and {title: B} sent, the record becomes {title:
            // B, colour: red}. A key left out of a save is therefore not removed.
            for (auto it = fields.cbegin(); it != fields.cend(); ++it)
                merged.insert(it.key(), it.value());
            fields = merged;
        }
        Query write(db_, "INSERT OR REPLACE INTO records(owner, zone, name, type, fields, modified) VALUES (?, ?, ?, ?, ?, ?)");
        write.bind(zone.ownerName).bind(zone.zoneName).bind(record.recordID.recordName).bind(record.recordType)
            .bind(encode(fields)).bind(QDateTime::currentMSecsSinceEpoch()).run();
        if (record.isShare()) {
            Query clear(db_, "DELETE FROM participants WHERE owner = ? AND zone = ?");
            // The accepted marks must be read before the delete below runs, as the rows are then
            // written anew from the record's list. A user who is no longer in that list loses
            // access to the zone.
            Query previous(db_, "SELECT user, accepted FROM participants WHERE owner = ? AND zone = ?");
            previous.bind(zone.ownerName).bind(zone.zoneName);
            QHash<QString, bool> acceptedBefore;
            while (previous.step())
                acceptedBefore.insert(previous.text(0), previous.integer(1) != 0);
            clear.bind(zone.ownerName).bind(zone.zoneName).run();
            for (const auto& p : record.participants) {
                // Only the invited user can accept; the owner is part of the share from the start.
                const bool accepted = p.userName == zone.ownerName || acceptedBefore.value(p.userName, false);
                // Say "ada" owns the zone, "bob" has accepted, and the new list holds "bob" and
                // "cy": "bob" stays accepted, and "cy" gets 0 and no access until accept(). Role
                // and the owner's permission follow from the owner's name and not from what the
                // record says.
                Query add(db_, "INSERT OR REPLACE INTO participants(owner, zone, user, role, permission, accepted) VALUES (?, ?, ?, ?, ?, ?)");
                add.bind(zone.ownerName).bind(zone.zoneName).bind(p.userName)
                    .bind(qint64(p.userName == zone.ownerName ? CloudParticipant::Role::Owner : CloudParticipant::Role::PrivateUser))
                    .bind(qint64(p.userName == zone.ownerName ? CloudParticipant::Permission::ReadWrite : p.permission))
                    .bind(qint64(accepted)).run();
            }
            // A list without the owner gets the owner's row added, so the stored share names its
            // owner either way.
            if (!record.participant(zone.ownerName)) {
                Query owner(db_, "INSERT OR REPLACE INTO participants(owner, zone, user, role, permission, accepted) VALUES (?, ?, ?, ?, ?, 1)");
                owner.bind(zone.ownerName).bind(zone.zoneName).bind(zone.ownerName)
                    .bind(qint64(CloudParticipant::Role::Owner)).bind(qint64(CloudParticipant::Permission::ReadWrite)).run();
            }
        }
        // Logged in the same transaction as the record, so a reader never finds one without the
        // other.
        logChange(record.recordID, false);
        results.push_back({record.recordID, std::nullopt});
    }
    for (const auto& requested : deletions) {
        const CloudRecordID id{requested.recordName, resolve(requested.zoneID, user)};
        // A deletion brings only an id and no record type, so the share is known by its fixed
        // name.
        const bool isShare = id.recordName == CloudRecord::zoneWideShareName;
        if (access(user, id.zoneID) != Access::Write || (isShare && id.zoneID.ownerName != user)) {
            results.push_back({id, error(CloudError::PermissionFailure, QStringLiteral("%1 may not delete records of this zone").arg(user))});
            continue;
        }
        // Nothing is logged for a record that is not there, so deleting one twice leaves a single
        // entry.
        if (!readRecord(id)) {
            results.push_back({id, error(CloudError::UnknownItem, QStringLiteral("Record not found"))});
            continue;
        }
        Query remove(db_, "DELETE FROM records WHERE owner = ? AND zone = ? AND name = ?");
        remove.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).bind(id.recordName).run();
        // access() reads these rows, so removing them ends the access of everyone but the owner.
        // The zone and its other records stay.
        if (isShare) {
            Query participants(db_, "DELETE FROM participants WHERE owner = ? AND zone = ?");
            participants.bind(id.zoneID.ownerName).bind(id.zoneID.zoneName).run();
        }
        logChange(id, true);
        results.push_back({id, std::nullopt});
    }
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    return results;
}

std::vector<CloudServer::Change> CloudServer::changes(const QString& user, const CloudZoneID& requested, qint64 after)
{
    std::lock_guard lock(mutex_);
    std::vector<Change> list;
    const CloudZoneID zone = resolve(requested, user);
    // No access gives an empty list, the same answer as when nothing has changed.
    if (access(user, zone) == Access::None)
        return list;
    // Only the latest change of each record matters; older ones are skipped.
    Query q(db_, "SELECT max(seq), name, device FROM changes WHERE owner = ? AND zone = ? AND seq > ? GROUP BY name ORDER BY max(seq)");
    // With the log 5: a, 6: b, 7: a and `after` = 4, the rows are 6: b and 7: a. In SQLite the
    // plain column beside max() comes from the row that holds the maximum, so the device is that
    // of the latest change.
    q.bind(zone.ownerName).bind(zone.zoneName).bind(after);
    while (q.step()) {
        Change change;
        change.sequence = q.integer(0);
        change.recordID = {q.text(1), zone};
        change.device = q.text(2);
        // Read as the record stands now, not as it was at that change; for a deleted record this
        // is empty, which is how the caller learns of the deletion.
        change.record = readRecord(change.recordID);
        list.push_back(std::move(change));
    }
    return list;
}

std::optional<CloudError> CloudServer::accept(const QString& user, const CloudRecordID& share)
{
    std::lock_guard lock(mutex_);
    Query q(db_, "UPDATE participants SET accepted = 1 WHERE owner = ? AND zone = ? AND user = ?");
    q.bind(share.zoneID.ownerName).bind(share.zoneID.zoneName).bind(user);
    // An UPDATE that matches no row still succeeds, so the count of changed rows tells whether
    // there was an invitation. A row already marked counts as well: accepting twice is no error.
    if (!q.run() || sqlite3_changes(db_) == 0)
        return error(CloudError::UnknownItem, QStringLiteral("No invitation for %1").arg(user));
    return std::nullopt;
}

} // namespace platform
