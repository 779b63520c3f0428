#include "platform/cloud/MirroringContainer.h"

#include "platform/cloud/AccountMirrors.h"
#include "platform/cloud/CloudServer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/log/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "platform/objects/SqliteStore.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QRegularExpression>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <utility>

namespace platform {

const QString MirroringContainer::eventChangedNotification = QStringLiteral("MirroringContainer.eventChanged");
const QString MirroringContainer::eventKey = QStringLiteral("event");
const QString MirroringContainer::changesRefusedNotification = QStringLiteral("MirroringContainer.changesRefused");
const QString MirroringContainer::keptChangesSentNotification = QStringLiteral("MirroringContainer.keptChangesSent");
const QString MirroringContainer::countKey = QStringLiteral("count");
const QString MirroringContainer::codeKey = QStringLiteral("code");
const QString MirroringContainer::reasonKey = QStringLiteral("reason");
const QString MirroringContainer::undoneKey = QStringLiteral("undone");
const QString MirroringContainer::sharedKey = QStringLiteral("shared");
const QString MirroringContainer::objectsKey = QStringLiteral("objects");
const QString MirroringContainer::titlesKey = QStringLiteral("titles");
const QString MirroringContainer::incomingKey = QStringLiteral("incoming");
const QString MirroringContainer::zoneName = QStringLiteral("objects.mirror");
const QString MirroringContainer::mirroringAuthor = QStringLiteral("objects.mirroring");
qint64 MirroringContainer::mostChangesPerSync = 1'000'000;
double MirroringContainer::unsureSaveSeconds = 2.0;

namespace {

// The embedded cloud tells nobody of changes: devices look every so often.
constexpr double kPollSeconds = 30.0;
// A cloud out of reach is tried again after a while that doubles up to a limit.
constexpr double kFirstRetrySeconds = 1.0;
constexpr double kLongestRetrySeconds = 60.0;
// Changes the cloud kept back for the account's limits go with every later sync, and on their
// own after a while that doubles up to a limit: a limit is raised by a person, not in seconds,
// and each try sends the changes' pictures again.
constexpr double kFirstKeptRetrySeconds = 120.0;
constexpr double kLongestKeptRetrySeconds = 3600.0;
// How many of them a sync sends first, to learn whether the account takes them now.
constexpr int kKeptProbe = 8;
// How many times a save goes whose answer is lost each time, before it waits for the device's
// next change: a server that takes it and cuts its answer would otherwise have it again and
// again, each time telling every desktop, this one too, of a change.
constexpr int kUnsureSends = 4;
// Records per request, so that memory stays bounded however large the library.
constexpr int kExportBatch = 250;
constexpr int kImportBatch = 500;
// Pictures that came down are put into their objects a batch at a time, each batch while the
// next one comes: two batches of at most so many bytes are held at once.
constexpr qint64 kPictureBatchBytes = 8 * 1024 * 1024;
// A batch of more pictures would take longer to save than the next one to come down a fast line.
constexpr size_t kPictureBatch = 500;
// From this many changes on, a page reads which objects the store holds for all records at
// once rather than record by record.
constexpr size_t kReadAllRecordsFrom = 100;
// Times a page of cloud changes is applied again when local saves keep landing on it; the
// next save asks for another run anyway.
constexpr int kApplyAttempts = 5;
const QString kExported = QStringLiteral("mirror.exported");
const QString kDevice = QStringLiteral("mirror.device");

// The last history transaction the store sent to the cloud.
qint64 exportedUpTo(SqliteStore& store)
{
    return store.metadata(kExported).value(kExported).toLongLong();
}

QString idKey(const ObjectID& id)
{
    return QStringLiteral("mirror.id.%1.%2").arg(id.entityName()).arg(id.key());
}
const QString kRecordPrefix = QStringLiteral("mirror.rec.");
QString recordKey(const QString& recordName)
{
    return kRecordPrefix + recordName;
}
QString importedKey(const CloudZoneID& zone)
{
    return QStringLiteral("mirror.imported.%1/%2").arg(zone.ownerName, zone.zoneName);
}
QString shareKey(const CloudZoneID& zone)
{
    return QStringLiteral("mirror.share.%1/%2").arg(zone.ownerName, zone.zoneName);
}
// An object's changes that the cloud kept back for the account's limits.
const QString kKeptPrefix = QStringLiteral("mirror.kept.");
QString keptKey(const ObjectID& id)
{
    return kKeptPrefix + QStringLiteral("%1.%2").arg(id.entityName()).arg(id.key());
}
// A record the cloud may still hold of an object that went here with another one the cloud
// deleted (a recipe's picture with its recipe).
const QString kOrphanPrefix = QStringLiteral("mirror.orphan.");
QString orphanKey(const QString& recordName)
{
    return kOrphanPrefix + recordName;
}

// A picture an object's value is to become, which comes after the object's record: where
// it is, its digest and size, and whether the user was told that it could not come.
const QString kWantPrefix = QStringLiteral("mirror.want.");
QString wantKey(const ObjectID& id, const QString& attribute)
{
    return kWantPrefix + QStringLiteral("%1.%2.%3").arg(id.entityName()).arg(id.key()).arg(attribute);
}
// The records an object's relationship names that have not come yet, one name a line: records
// come in the order of their last change, so a picture may come pages or syncs before its
// recipe, and a recipe before its categories. The object is linked to each as it comes.
const QString kLinkPrefix = QStringLiteral("mirror.link.");
QString linkKey(const ObjectID& id, const QString& relationship)
{
    return kLinkPrefix + QStringLiteral("%1.%2.%3").arg(id.entityName()).arg(id.key()).arg(relationship);
}
// Whether a picture's name from the cloud is a digest, as the file it waits in is named by it.
bool isDigest(const QString& hash)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    return digest.match(hash).hasMatch();
}
struct Wanted {
    CloudZoneID zone;
    QString hash;
    qint64 size = -1;
    bool told = false;

    QString text() const
    {
        return QStringList{zone.ownerName, zone.zoneName, hash, QString::number(size), told ? "told" : ""}.join('\n');
    }
    static std::optional<Wanted> fromText(const QString& text)
    {
        const QStringList parts = text.split(QLatin1Char('\n'));
        if (parts.size() != 5)
            return std::nullopt;
        return Wanted{{parts[1], parts[0]}, parts[2], parts[3].toLongLong(), !parts[4].isEmpty()};
    }
};

// Where an object lives in the cloud, and the version of it this device last saw there.
struct Mapping {
    CloudRecordID recordID;
    qint64 changeTag = 0;
};

QString mappingValue(const CloudRecordID& id, qint64 changeTag = 0)
{
    return id.zoneID.ownerName + QLatin1Char('\n') + id.zoneID.zoneName + QLatin1Char('\n') + id.recordName +
           QLatin1Char('\n') + QString::number(changeTag);
}

std::optional<Mapping> parseMapping(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('\n'));
    if (parts.size() < 3)
        return std::nullopt;
    return Mapping{CloudRecordID{parts[2], {parts[1], parts[0]}}, parts.size() > 3 ? parts[3].toLongLong() : 0};
}

// The mirroring's bookkeeping in the store file, read a key at a time (a library has tens of
// thousands of keys) and remembered with what this reader wrote.
class Bookkeeping {
public:
    explicit Bookkeeping(SqliteStore& store) : store_(store) { }

    QString value(const QString& key)
    {
        const auto known = cache_.constFind(key);
        if (known != cache_.cend())
            return *known;
        for (const QString& prefix : std::as_const(whole_))
            if (key.startsWith(prefix))
                return {};
        const QString read = store_.metadata(key).value(key);
        cache_.insert(key, read);
        return read;
    }

    // Reads every key that starts with a prefix in one go: cheaper than a key at a time when a
    // reader asks for many of them. Once read, they are known from what this reader writes.
    void readAll(const QString& prefix)
    {
        if (whole_.contains(prefix))
            return;
        const QHash<QString, QString> read = store_.metadata(prefix);
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            cache_.insert(it.key(), it.value());
        whole_ << prefix;
    }

    // False when the store did not take it: this reader then knows nothing of it either.
    bool write(const QHash<QString, QString>& values, const QStringList& removals = {})
    {
        if (values.isEmpty() && removals.isEmpty())
            return true;
        if (!store_.setMetadata(values, removals))
            return false;
        remember({values, removals});
        return true;
    }

    // What a save wrote into the store with its objects.
    void remember(const StoreNotes& notes)
    {
        for (auto it = notes.values.cbegin(); it != notes.values.cend(); ++it)
            cache_.insert(it.key(), it.value());
        for (const QString& key : notes.removals)
            cache_.insert(key, QString());
    }

private:
    SqliteStore& store_;
    QHash<QString, QString> cache_;
    QStringList whole_;
};

// A save of an import (a page of the cloud's changes, a batch of pictures) on a thread of its
// own, while the cloud queue brings the next one down. Whoever leaves waits for it: nothing of
// an import outlives it.
class Underway {
public:
    using Work = std::function<std::optional<CloudError>()>;

    Underway() = default;
    Underway(const Underway&) = delete;
    Underway& operator=(const Underway&) = delete;
    ~Underway() { (void)wait(); }

    void start(Work work) { running_ = std::async(std::launch::async, std::move(work)); }
    bool running() const
    {
        return running_.valid() && running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    }
    // What became of the save under way; nothing when none is.
    std::optional<CloudError> wait() { return running_.valid() ? running_.get() : std::nullopt; }
    // What ends the import once the save under way is done: `error`, unless that save failed.
    CloudError after(const CloudError& error)
    {
        const auto failed = wait();
        return failed ? *failed : error;
    }

private:
    std::future<std::optional<CloudError>> running_;
};

CloudError unreachable(const Error& error)
{
    return CloudError::from(error);
}

// The answer to a request: as the cloud gave it, or, when the cloud refused it as a whole (this
// login may not make it, or it is beyond the account's limits), each of its items refused so.
// Other failures (the cloud out of reach, a timeout) leave the changes to be sent again.
template<class Items, class IdOf> Result<std::vector<CloudServer::ItemResult>>
orEachRefused(Result<std::vector<CloudServer::ItemResult>> results, const Items& items, IdOf idOf)
{
    if (results)
        return results;
    const CloudError error = CloudError::from(results.error());
    if (error.code != CloudError::PermissionFailure && error.code != CloudError::QuotaExceeded &&
        error.code != CloudError::LimitExceeded)
        return results;
    std::vector<CloudServer::ItemResult> each;
    for (const auto& item : items)
        each.push_back({idOf(item), error, 0, {}});
    return each;
}

QString encodeShare(const CloudRecord& share)
{
    QVariantList participants;
    for (const auto& p : share.participants)
        participants << QVariantMap{{"user", p.userName},
                                    {"role", int(p.role)},
                                    {"permission", int(p.permission)},
                                    {"accepted", p.accepted}};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QVariantMap{{"zone", share.recordID.zoneID.zoneName},
                       {"owner", share.recordID.zoneID.ownerName},
                       {"fields", share.fields},
                       {"participants", participants}};
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<CloudRecord> decodeShare(const QString& text)
{
    QVariantMap map;
    QDataStream in(QByteArray::fromBase64(text.toLatin1()));
    in >> map;
    if (in.status() != QDataStream::Ok || map.isEmpty())
        return std::nullopt;
    CloudRecord share = CloudRecord::zoneWideShare({map.value("zone").toString(), map.value("owner").toString()});
    share.fields = map.value("fields").toMap();
    for (const QVariant& v : map.value("participants").toList()) {
        const QVariantMap p = v.toMap();
        share.participants.push_back({p.value("user").toString(), CloudParticipant::Role(p.value("role").toInt()),
                                      CloudParticipant::Permission(p.value("permission").toInt()),
                                      p.value("accepted").toBool()});
    }
    return share;
}

} // namespace

struct MirroringContainer::Engine : std::enable_shared_from_this<MirroringContainer::Engine> {
    struct Mirror {
        std::shared_ptr<PersistentStore> store;
        int scope = CloudOptions::Private;
        QString device;
        // Syncs that sent changes kept back first.
        qsizetype keptRound = 0;
        // A save whose answer was lost: how many times in a row, the device's own history it
        // went up to, whether its wait is over, and the objects the cloud has not answered for
        // since.
        struct Unsure {
            int times = 0;
            qint64 upTo = 0;
            bool due = false;
            QSet<ObjectID> objects;
        };
        Unsure unsure = {};
    };
    // What a device changed in one object since its last export.
    struct Pending {
        bool whole = false;
        QSet<QString> keys;

        void add(const Pending& other)
        {
            whole = whole || other.whole;
            keys.unite(other.keys);
        }
        QString text() const
        {
            return whole ? QStringLiteral("*") : QStringList(keys.cbegin(), keys.cend()).join('\n');
        }
        static Pending fromText(const QString& text)
        {
            if (text == QLatin1String("*"))
                return {true, {}};
            const QStringList keys = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return {false, QSet<QString>(keys.cbegin(), keys.cend())};
        }
    };
    using Changes = std::vector<CloudServer::Change>;

    // Records the cloud did not take, the objects they mirror, and why; for objects gone here,
    // the record's title where it has one.
    struct Refusal {
        CloudRecordID recordID;
        CloudError error;
        ObjectID object;
        QString title = {};
    };

    // Changes the cloud did not take now but may later: beyond the account's limits (which
    // may be raised), or pictures and records a slow line could not carry in time. They stay
    // on the device and go again. What never fits (larger than the cloud takes) is refused.
    static bool keptBackFor(CloudError::Code code)
    {
        return code == CloudError::QuotaExceeded || code == CloudError::NetworkFailure;
    }

    const void* owner = nullptr;
    std::shared_ptr<CloudContainer> cloud;
    // The account the mirrors belong to: nothing is sent or fetched for another one.
    QString account;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::shared_ptr<Context> context;
    std::vector<Mirror> mirrors; // used on the cloud queue
    std::atomic<bool> alive{true};
    std::atomic<bool> runQueued{false};
    // Runs again after pauses that double up to a limit, while a run asks for it.
    struct Backoff {
        double first;
        double longest;
        double delay = first;
        bool scheduled = false;
    };
    Backoff retry{kFirstRetrySeconds, kLongestRetrySeconds};
    Backoff keptRetry{kFirstKeptRetrySeconds, kLongestKeptRetrySeconds};
    // Notes posted of what a server ended or did not answer in time, and whether the user was
    // told of a sync it ended since the last one it did not.
    int toldOfServer = 0;
    bool toldOfEnd = false;
    NotificationCenter::Token saves;
    NotificationCenter::Token remoteChanges;

    void post(MirroringEvent event)
    {
        NotificationCenter::default_().post(eventChangedNotification, owner, {{eventKey, QVariant::fromValue(event)}});
    }

    // Runs one step of the mirroring as an event: started, then ended with its outcome.
    std::optional<CloudError> asEvent(MirroringEvent::Type type, const Mirror& mirror,
                                      const std::function<std::optional<CloudError>()>& step)
    {
        MirroringEvent event{
            type, mirror.store->identifier(), QDateTime::currentDateTimeUtc(), std::nullopt, false, std::nullopt};
        post(event);
        event.error = step();
        event.endDate = QDateTime::currentDateTimeUtc();
        event.succeeded = !event.error;
        post(event);
        return event.error;
    }

    CloudZoneID privateZone() const { return {zoneName, CloudZoneID::currentUser}; }

    Result<std::shared_ptr<CloudServer>> server() { return cloud->server(); }

    std::optional<CloudZoneID> zoneFor(const Mirror& mirror, Bookkeeping& meta, const ObjectID& id,
                                       const std::vector<CloudZoneID>& sharedZones)
    {
        if (auto mapped = parseMapping(meta.value(idKey(id))))
            return mapped->recordID.zoneID;
        if (mirror.scope == CloudOptions::Private)
            return privateZone();
        return sharedZones.empty() ? std::nullopt : std::optional<CloudZoneID>(sharedZones.front());
    }

    // The record of an object with the keys that changed (all of them for a whole one);
    // references to related objects by record name, pictures by their hash.
    CloudRecord record(const ManagedObject& object, const Mapping& mapping, const Pending& pending, Bookkeeping& meta,
                       QHash<QString, QString>& newMappings, QHash<QString, QByteArray>& assets)
    {
        const auto recordNameOf = [&](const ObjectID& target) {
            const QString key = idKey(target);
            if (auto mapped = parseMapping(newMappings.contains(key) ? newMappings.value(key) : meta.value(key)))
                return mapped->recordID.recordName;
            const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
            newMappings.insert(key, mappingValue({name, mapping.recordID.zoneID}));
            newMappings.insert(recordKey(name), QStringLiteral("%1.%2").arg(target.entityName()).arg(target.key()));
            return name;
        };
        const auto wanted = [&](const QString& key) { return pending.whole || pending.keys.contains(key); };
        CloudRecord record;
        record.recordID = mapping.recordID;
        record.changeTag = mapping.changeTag;
        record.recordType = object.entityName();
        for (const auto& attribute : object.entity().attributes()) {
            if (!wanted(attribute.name))
                continue;
            QVariant value = object.value(attribute.name);
            if (attribute.type == AttributeType::Binary && value.isValid()) {
                const QByteArray bytes = value.toByteArray();
                const QString hash = CloudAsset::hashOf(bytes);
                assets.insert(hash, bytes);
                value = CloudAsset::reference(hash, bytes.size());
            }
            record.fields.insert(attribute.name, value);
        }
        for (const auto& relationship : object.entity().relationships()) {
            if (!wanted(relationship.name))
                continue;
            if (!relationship.toMany) {
                const auto target = object.toOne(relationship.name);
                record.fields.insert(relationship.name, target ? recordNameOf(target->objectID()) : QString());
                continue;
            }
            const Entity* destination = coordinator->model().entityNamed(relationship.destination);
            if (!destination->relationship(relationship.inverse)->toMany ||
                !SqliteStore::ownsLink(object.entity(), relationship))
                continue;
            QStringList names;
            for (const ObjectID& member : object.toManyIDs(relationship.name))
                names << recordNameOf(member);
            names.sort();
            record.fields.insert(relationship.name, names);
        }
        return record;
    }

    // The store's saves since the last export, as whole objects or changed keys.
    void collect(Mirror& mirror, qint64 token, const ObjectIDList& forced,
                 std::vector<HistoryTransaction>& transactions, QHash<ObjectID, Pending>& upserts,
                 QSet<ObjectID>& deletions)
    {
        transactions = forced.isEmpty() ? mirror.store->engine().history(token) : std::vector<HistoryTransaction>();
        for (const ObjectID& id : forced)
            upserts[id].whole = true;
        for (const auto& transaction : transactions) {
            if (transaction.author == mirroringAuthor)
                continue;
            for (const auto& change : transaction.changes) {
                if (change.kind == HistoryTransaction::Change::Delete) {
                    upserts.remove(change.id);
                    deletions.insert(change.id);
                    continue;
                }
                Pending& pending = upserts[change.id];
                if (change.kind == HistoryTransaction::Change::Insert || change.keys.isEmpty())
                    pending.whole = true;
                for (const QString& key : change.keys)
                    pending.keys.insert(key);
            }
        }
    }

    // The changes of objects that the cloud kept back for the account's limits.
    static QHash<ObjectID, Pending> keptBack(const Mirror& mirror)
    {
        QHash<ObjectID, Pending> kept;
        const QHash<QString, QString> stored = mirror.store->engine().metadata(kKeptPrefix);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QStringList parts = it.key().mid(kKeptPrefix.size()).split(QLatin1Char('.'));
            if (parts.size() == 2)
                kept.insert(ObjectID::permanent(mirror.store->identifier(), parts[0], parts[1].toLongLong()),
                            Pending::fromText(it.value()));
        }
        return kept;
    }

    // Sends the store's saves since the last export (or, when given, only some objects whole),
    // with the changes the cloud kept back before. Objects the cloud refuses are brought back
    // to the cloud's version; changes beyond the account's limits stay here, kept back.
    std::optional<CloudError> exportStore(Mirror& mirror, const ObjectIDList& forced = {})
    {
        const auto connected = server();
        if (!connected)
            return unreachable(connected.error());
        const auto& server = *connected;
        SqliteStore& engine = mirror.store->engine();
        Bookkeeping meta(engine);
        meta.readAll(kWantPrefix);
        std::vector<HistoryTransaction> transactions;
        QHash<ObjectID, Pending> upserts;
        QSet<ObjectID> deletions;
        const qint64 exported = exportedUpTo(engine);
        collect(mirror, exported, forced, transactions, upserts, deletions);
        qint64 ownUpTo = exported;
        for (const auto& transaction : transactions)
            if (transaction.author != mirroringAuthor)
                ownUpTo = transaction.token;
        if (forced.isEmpty() && !mayGoAgain(mirror.unsure, ownUpTo))
            return std::nullopt;
        const ObjectIDList fresh(upserts.keyBegin(), upserts.keyEnd());
        const QHash<ObjectID, Pending> kept = keptBack(mirror);
        QStringList removals;
        ObjectIDList keptOnly;
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (deletions.contains(it.key())) {
                removals << keptKey(it.key());
                continue;
            }
            if (!upserts.contains(it.key()))
                keptOnly << it.key();
            upserts[it.key()].add(it.value());
        }
        std::vector<CloudZoneID> sharedZones;
        if (mirror.scope == CloudOptions::Shared && !upserts.isEmpty()) {
            const auto zones = server->zones(CloudOptions::Shared);
            if (!zones)
                return unreachable(zones.error());
            sharedZones = *zones;
        }

        CloudError partial{CloudError::PartialFailure,
                           QStringLiteral("Some changes were not accepted by the cloud"),
                           {}};
        std::vector<Refusal> refused, newlyKept, neverFits;
        int sentAfterAll = 0;
        Changes merged;
        const auto send = [&](const ObjectIDList& ids) -> std::optional<CloudError> {
            QHash<QString, QString> newMappings;
            QHash<QString, QByteArray> assets;
            std::vector<CloudRecord> batch;
            std::vector<ObjectID> batchIDs;
            std::vector<Pending> batchChanges;
            context->performAndWait([&] {
                context->reset();
                for (const ObjectID& id : ids) {
                    auto object = context->existingObject(id);
                    if (!object && kept.contains(id))
                        removals << keptKey(id);
                    const auto zone = object ? zoneFor(mirror, meta, id, sharedZones) : std::nullopt;
                    if (!zone)
                        continue;
                    Pending pending = upserts.value(id);
                    const QString key = idKey(id);
                    auto mapping = parseMapping(newMappings.contains(key) ? newMappings.value(key) : meta.value(key));
                    if (!mapping) {
                        // New to the cloud: its name is kept before it is sent, so a retry
                        // after a lost answer saves the same record again, not a second one.
                        mapping = Mapping{{QUuid::createUuid().toString(QUuid::WithoutBraces), *zone}, 0};
                        newMappings.insert(key, mappingValue(mapping->recordID));
                        newMappings.insert(recordKey(mapping->recordID.recordName),
                                           QStringLiteral("%1.%2").arg(id.entityName()).arg(id.key()));
                    }
                    if (mapping->changeTag == 0)
                        pending.whole = true;
                    batch.push_back(record(*object, *mapping, pending, meta, newMappings, assets));
                    batchIDs.push_back(id);
                    batchChanges.push_back(pending);
                }
                context->reset();
            });
            // Names not noted would be new ones again next time: the cloud would hold the
            // records twice.
            if (!meta.write(newMappings))
                return notNoted(mirror);
            if (batch.empty())
                return std::nullopt;
            const auto results = orEachRefused(server->modify(batch, {}, assets, mirror.device), batch,
                                               [](const CloudRecord& record) { return record.recordID; });
            if (!results) {
                const CloudError error = unreachable(results.error());
                std::vector<Refusal> stay;
                for (size_t i = 0; i < batch.size(); ++i)
                    stay.push_back({batch[i].recordID, error, batchIDs[i]});
                // A server that answered what no server would ends the save: the user learns
                // which changes stay here, as of those the cloud did not take.
                if (error.code == CloudError::InternalError)
                    tell(mirror, stay, false);
                if (error.code == CloudError::ServerResponseLost)
                    goAgainLater(mirror, ownUpTo, stay);
                return error;
            }
            // What went and what stays kept back is written with the record's version, so
            // that a sync cut short here neither loses a kept change nor sends one twice.
            QHash<QString, QString> written;
            QStringList settled;
            for (size_t i = 0; i < results->size() && i < batch.size(); ++i) {
                const auto& result = (*results)[i];
                const bool wasKept = kept.contains(batchIDs[i]);
                if (result.error && keptBackFor(result.error->code)) {
                    // Kept back, it was not saved, which says nothing of the save whose answer
                    // was lost: that stays unsure.
                    partial.partialErrors.insert(result.recordID.recordName, result.error->code);
                    written.insert(keptKey(batchIDs[i]), batchChanges[i].text());
                    if (!wasKept)
                        newlyKept.push_back({batch[i].recordID, *result.error, batchIDs[i]});
                    continue;
                }
                mirror.unsure.objects.remove(batchIDs[i]);
                if (wasKept)
                    settled << keptKey(batchIDs[i]);
                // What never fits stays here as it is, unsent until it changes again: undoing
                // it would lose it, and keeping it back would send it again for nothing.
                if (result.error) {
                    partial.partialErrors.insert(result.recordID.recordName, result.error->code);
                    (result.error->code == CloudError::LimitExceeded ? neverFits : refused)
                        .push_back({batch[i].recordID, *result.error, batchIDs[i]});
                    continue;
                }
                sentAfterAll += wasKept ? 1 : 0;
                written.insert(idKey(batchIDs[i]), mappingValue(batch[i].recordID, result.changeTag));
                // A picture changed here went with the record: the cloud's earlier one, still to
                // come down, is no longer wanted and must not come over it.
                for (const QString& key : batchChanges[i].keys)
                    if (!meta.value(wantKey(batchIDs[i], key)).isEmpty())
                        settled << wantKey(batchIDs[i], key);
                if (result.merged)
                    merged.push_back({result.changeTag, result.recordID, result.merged, QString(), QString()});
            }
            if (!meta.write(written, settled))
                return notNoted(mirror);
            return std::nullopt;
        };
        const auto sendAll = [&](const ObjectIDList& ids) -> std::optional<CloudError> {
            ObjectIDList request;
            for (const ObjectIDList& group : withTheirParts(ids)) {
                if (!request.isEmpty() && request.size() + group.size() > kExportBatch) {
                    if (auto failed = send(request))
                        return failed;
                    request.clear();
                }
                request << group;
            }
            return request.isEmpty() ? std::nullopt : send(request);
        };
        if (auto failed = sendAll(fresh))
            return failed;
        // Changes kept back alone go once some of them, sent first, were taken: while the
        // account is still beyond its limits, a sync costs those few, not all of them again.
        // Each sync sends the next few first, so that none holds back the others for good.
        if (!keptOnly.isEmpty()) {
            std::sort(keptOnly.begin(), keptOnly.end(), [](const ObjectID& a, const ObjectID& b) {
                return std::pair(a.entityName(), a.key()) < std::pair(b.entityName(), b.key());
            });
            std::rotate(keptOnly.begin(), keptOnly.begin() + (mirror.keptRound++ * kKeptProbe) % keptOnly.size(),
                        keptOnly.end());
            const int sentBefore = sentAfterAll;
            if (auto failed = send(keptOnly.mid(0, kKeptProbe)))
                return failed;
            if (sentAfterAll > sentBefore)
                if (auto failed = sendAll(keptOnly.mid(kKeptProbe)))
                    return failed;
        }

        std::vector<Mapping> removed;
        QHash<CloudRecordID, ObjectID> removedObjects;
        for (const ObjectID& id : std::as_const(deletions))
            if (auto mapping = parseMapping(meta.value(idKey(id)))) {
                removed.push_back(*mapping);
                removedObjects.insert(mapping->recordID, id);
            }
        std::vector<Refusal> overwritten;
        for (size_t first = 0; first < removed.size(); first += kExportBatch) {
            std::vector<CloudRecordID> batch;
            std::vector<Mapping> seen(removed.begin() + qsizetype(first),
                                      removed.begin() + qsizetype(std::min(removed.size(), first + kExportBatch)));
            for (const Mapping& mapping : seen)
                batch.push_back(mapping.recordID);
            auto changed = changedElsewhere(server, seen);
            if (!changed)
                return unreachable(changed.error());
            const auto results = orEachRefused(server->modify({}, batch, {}, mirror.device), batch,
                                               [](const CloudRecordID& id) { return id; });
            if (!results)
                return unreachable(results.error());
            for (size_t i = 0; i < results->size() && i < batch.size(); ++i) {
                const auto& result = (*results)[i];
                if (result.error && result.error->code != CloudError::UnknownItem) {
                    partial.partialErrors.insert(batch[i].recordName, result.error->code);
                    refused.push_back({batch[i], *result.error, removedObjects.value(batch[i])});
                    continue;
                }
                removals << idKey(removedObjects.value(batch[i])) << recordKey(batch[i].recordName);
                if (!result.error && changed->contains(batch[i]))
                    overwritten.push_back({batch[i],
                                           {CloudError::ServerRecordChanged,
                                            QStringLiteral("Another device changed it since this one last saw it"),
                                            {}},
                                           removedObjects.value(batch[i]),
                                           changed->value(batch[i])});
            }
        }
        meta.write({}, removals);
        const qint64 sent = transactions.empty() ? exported : transactions.back().token;
        if (auto failed = restore(mirror, server, merged, refused, sent))
            return failed;
        tell(mirror, newlyKept, false);
        tell(mirror, neverFits, false);
        tell(mirror, overwritten, false);
        if (sentAfterAll > 0)
            NotificationCenter::default_().post(
                keptChangesSentNotification, owner,
                {{countKey, sentAfterAll}, {sharedKey, mirror.scope == CloudOptions::Shared}});
        // The mirroring's own imports alone are settled by the next import, in its own save:
        // noting them here would cost every sync after another device's edit more commits.
        if (ownUpTo > exported)
            engine.pruneHistory(transactions.back().token, {{kExported, QString::number(transactions.back().token)}});
        if (mirror.unsure.objects.isEmpty())
            mirror.unsure = {};
        return partial.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(partial);
    }

    // Whether the device's changes may go now after a save whose answer was lost: once its wait
    // is over, a few times at most, or at once with a later change of the device's own, which
    // takes the earlier along.
    static bool mayGoAgain(Mirror::Unsure& unsure, qint64 ownUpTo)
    {
        if (ownUpTo > unsure.upTo)
            unsure = {};
        return unsure.times == 0 || (unsure.times < kUnsureSends && unsure.due);
    }

    // A save whose answer was lost on its way back, which the cloud may hold or not: told once,
    // and sent again after a wait that doubles each time.
    void goAgainLater(Mirror& mirror, qint64 ownUpTo, const std::vector<Refusal>& stay)
    {
        Mirror::Unsure& unsure = mirror.unsure;
        if (unsure.times++ == 0)
            tell(mirror, stay, false);
        for (const Refusal& refusal : stay)
            unsure.objects.insert(refusal.object);
        unsure.upTo = ownUpTo;
        unsure.due = false;
        if (unsure.times >= kUnsureSends)
            return;
        std::weak_ptr<Engine> weak = shared_from_this();
        cloud->queue().after(unsureSaveSeconds * double(1 << (unsure.times - 1)),
                             [weak, store = mirror.store->identifier()] {
                                 auto engine = weak.lock();
                                 if (!engine || !engine->alive)
                                     return;
                                 for (auto& waiting : engine->mirrors)
                                     if (waiting.store->identifier() == store)
                                         waiting.unsure.due = true;
                                 engine->run();
                             });
    }

    // The objects to send, in groups that no request splits: an object with the parts it owns
    // (those its deletion takes along: a recipe's pictures) that go too, so that a sync cut short
    // never leaves the cloud with a part and not its owner, or the other way round.
    std::vector<ObjectIDList> withTheirParts(const ObjectIDList& ids)
    {
        const QSet<ObjectID> going(ids.cbegin(), ids.cend());
        QHash<ObjectID, ObjectIDList> parts;
        QSet<ObjectID> owned;
        context->performAndWait([&] {
            context->reset();
            for (const ObjectID& id : ids) {
                const Entity* entity = coordinator->model().entityNamed(id.entityName());
                if (!entity)
                    continue;
                for (const auto& relationship : entity->relationships()) {
                    if (!relationship.toMany || relationship.deleteRule != DeleteRule::Cascade)
                        continue;
                    const auto object = context->existingObject(id);
                    for (const ObjectID& part : object ? object->toManyIDs(relationship.name) : ObjectIDList())
                        if (going.contains(part) && !owned.contains(part)) {
                            parts[id] << part;
                            owned.insert(part);
                        }
                }
            }
            context->reset();
        });
        const std::function<void(const ObjectID&, ObjectIDList&)> gather = [&](const ObjectID& id,
                                                                                ObjectIDList& group) {
            group << id;
            for (const ObjectID& part : parts.value(id))
                gather(part, group);
        };
        std::vector<ObjectIDList> groups;
        for (const ObjectID& id : ids)
            if (!owned.contains(id))
                gather(id, groups.emplace_back());
        return groups;
    }

    // The records about to be deleted that another device changed since this one last saw
    // them, by their titles: the deletion takes those changes along, which is told here, as
    // the other device cannot know that its changes were never seen.
    Result<QHash<CloudRecordID, QString>> changedElsewhere(const std::shared_ptr<CloudServer>& server,
                                                          const std::vector<Mapping>& seen)
    {
        QHash<CloudRecordID, QString> changed;
        for (const Mapping& mapping : seen) {
            // (A record never confirmed here has no version this device saw.)
            if (mapping.changeTag == 0)
                continue;
            const auto fetched = server->fetch(mapping.recordID);
            if (!fetched && fetched.error().code != CloudError::ServerRejectedRequest)
                return fetched.error();
            if (fetched && *fetched && (*fetched)->changeTag != mapping.changeTag)
                changed.insert(mapping.recordID, (*fetched)->fields.value(QStringLiteral("title")).toString());
        }
        return changed;
    }

    // Tells that the cloud did not take some records, once for each reason: undone (brought
    // back to the cloud's version) or left on this device; or, incoming, that pictures of the
    // cloud's records did not come.
    void tell(const Mirror& mirror, const std::vector<Refusal>& refusals, bool undone, bool incoming = false)
    {
        std::map<int, std::vector<const Refusal*>> byReason;
        for (const auto& refusal : refusals)
            byReason[refusal.error.code].push_back(&refusal);
        toldOfServer +=
            int(std::ranges::count_if(byReason, [](const auto& reason) { return endedByServer(reason.first); }));
        for (const auto& [code, some] : byReason) {
            qCWarning(lcCloud) << some.size() << "changes were refused by the cloud" << (undone ? "and undone" : "")
                               << ":" << some.front()->error.message;
            ObjectIDList objects;
            QStringList titles;
            // A sync that stopped is told with no change of its own.
            int count = 0;
            for (const Refusal* refusal : some) {
                if (!refusal->object.isNull())
                    objects << refusal->object;
                if (!refusal->title.isEmpty())
                    titles << refusal->title;
                count += refusal->object.isNull() && refusal->title.isEmpty() && refusal->recordID.recordName.isEmpty()
                             ? 0
                             : 1;
            }
            NotificationCenter::default_().post(changesRefusedNotification, owner,
                                                {{countKey, count},
                                                 {codeKey, code},
                                                 {reasonKey, some.front()->error.message},
                                                 {undoneKey, undone},
                                                 {sharedKey, mirror.scope == CloudOptions::Shared},
                                                 {objectsKey, QVariant::fromValue(objects)},
                                                 {titlesKey, titles},
                                                 {incomingKey, incoming}});
        }
    }

    // Applies what the cloud holds for records it merged or refused; refused objects go back
    // to the cloud's version (or away, when the cloud has none) and the user is told. Saves
    // made after the history up to `sent` was read are not in what the cloud sent back, so
    // they stay.
    std::optional<CloudError> restore(Mirror& mirror, const std::shared_ptr<CloudServer>& server, Changes merged,
                                      const std::vector<Refusal>& refused, qint64 sent)
    {
        for (const auto& refusal : refused) {
            const CloudRecordID& id = refusal.recordID;
            const auto fetched = server->fetch(id);
            if (!fetched && fetched.error().code == CloudError::ServerRejectedRequest) {
                qCWarning(lcCloud) << fetched.error().message;
                continue;
            }
            if (!fetched)
                return unreachable(fetched.error());
            merged.push_back({0, id, *fetched, QString(), QString()});
        }
        QHash<CloudZoneID, Changes> byZone;
        for (auto& change : merged)
            byZone[change.recordID.zoneID].push_back(std::move(change));
        Bookkeeping meta(mirror.store->engine());
        for (auto it = byZone.begin(); it != byZone.end(); ++it)
            if (auto failed = importChanges(mirror, meta, server->userName(), it.key(), it.value(), true, sent))
                return failed;
        tell(mirror, refused, true);
        return std::nullopt;
    }

    Result<std::vector<CloudZoneID>> zonesOf(const Mirror& mirror, const std::shared_ptr<CloudServer>& server)
    {
        if (mirror.scope == CloudOptions::Private)
            return std::vector<CloudZoneID>{CloudZoneID{zoneName, server->userName()}};
        return server->zones(CloudOptions::Shared);
    }

    // Applies the cloud's changes of other devices to the store, a page at a time, up to where
    // each zone stood when the import began (changes made meanwhile wait for the next one, so
    // that a cloud that keeps changing cannot keep a sync going); a device that was away
    // continues after the last change it took. The pictures the records refer to follow them.
    std::optional<CloudError> importStore(Mirror& mirror)
    {
        const auto connected = server();
        if (!connected)
            return unreachable(connected.error());
        const auto& server = *connected;
        const auto zones = zonesOf(mirror, server);
        if (!zones)
            return unreachable(zones.error());
        CloudError unreadable{CloudError::PartialFailure,
                              QStringLiteral("Some records of the cloud could not be read and were left as they are"),
                              {}};
        // The bookkeeping is read once for all pages, not again for each: a page's goes in
        // through it, and nothing else writes it while the import runs on the cloud queue.
        Bookkeeping meta(mirror.store->engine());
        const QString user = server->userName();
        for (const CloudZoneID& zone : *zones) {
            const auto last = server->lastChange(zone);
            if (!last)
                return unreachable(last.error());
            const qint64 from =
                mirror.store->engine().metadata(importedKey(zone)).value(importedKey(zone)).toLongLong();
            // As many changes as the server counts up to where the zone stands, and no more: a
            // server that tells of a zone far ahead cannot keep the sync reading pages it makes up.
            // A zone no further ahead than a page holds is not counted: its changes come in order
            // above the last one taken and none past where it stands, so no more than a page of
            // them can come, and the sync after each edit is spared a round trip.
            std::optional<qint64> toCome;
            if (*last && **last - from > kImportBatch) {
                const auto counted = server->changesBetween(zone, from, **last);
                if (!counted)
                    return unreachable(counted.error());
                toCome = *counted;
            }
            // Each page is applied while the next one comes down: the line and the disk work at
            // once. A page is applied only once the one before it was. Meanwhile the small
            // pictures the page before wants come down too, to go in with the next page, for as
            // long as they come sooner than a page is applied: on a line slower than the disk the
            // records come first, and their pictures after them all.
            std::vector<Want> noted;
            std::vector<Came> riding;
            bool ride = true;
            // Last, so that it waits for the page under way before what that page writes goes.
            Underway applying;
            qint64 after = from;
            qint64 read = 0;
            for (;;) {
                if (*last && after >= **last)
                    break;
                auto changes = server->changes(zone, after, kImportBatch);
                if (!changes)
                    return applying.after(unreachable(changes.error()));
                if (auto wrong = pageFault(*changes, after, kImportBatch))
                    return applying.after(*wrong);
                if (*last)
                    std::erase_if(*changes, [&](const CloudServer::Change& change) { return change.sequence > **last; });
                if (changes->empty())
                    break;
                if (toCome && (*toCome -= qint64(changes->size())) < 0)
                    return applying.after(CloudError{
                        CloudError::InternalError,
                        QStringLiteral("The cloud sent more changes of zone %1 than it holds: the sync stops here")
                            .arg(zone.zoneName),
                        {}});
                // However far ahead the cloud says the zone stands and however many changes it
                // counts, one sync reads no more than an account may hold; a later one goes on.
                if ((read += qint64(changes->size())) > mostChangesPerSync)
                    return applying.after(CloudError{
                        CloudError::InternalError,
                        QStringLiteral("The cloud sent more changes of zone %1 than an account holds: the sync stops "
                                       "here")
                            .arg(zone.zoneName),
                        {}});
                for (const auto& change : *changes)
                    if (!change.unreadable.isEmpty()) {
                        qCWarning(lcCloud) << "The record" << change.recordID.recordName
                                           << "of the cloud cannot be read:" << change.unreadable;
                        unreadable.partialErrors.insert(change.recordID.recordName, CloudError::ServerRejectedRequest);
                    }
                if (auto failed = applying.wait())
                    return failed;
                const std::vector<Want> wanted = std::exchange(noted, {});
                after = changes->back().sequence;
                auto apply = [this, &mirror, &meta, &user, &noted, zone, page = std::move(*changes),
                              placing = std::move(riding)] {
                    return importChanges(mirror, meta, user, zone, page, false, exportedUpTo(mirror.store->engine()),
                                         {{importedKey(zone), QString::number(page.back().sequence)}}, placing, &noted);
                };
                riding.clear();
                // The zone's last page, with no pictures to bring down meanwhile, is applied on
                // this thread: nothing would go on beside it, and the sync after each edit is
                // spared handing it to another.
                if (*last && after >= **last && wanted.empty()) {
                    if (auto failed = apply())
                        return failed;
                    continue;
                }
                applying.start(std::move(apply));
                if (ride && !wanted.empty()) {
                    riding = fetchRiding(*server, wanted);
                    ride = applying.running();
                }
            }
            if (auto failed = applying.wait())
                return failed;
            if (auto failed = putPictures(mirror, riding))
                return failed;
        }
        if (auto failed = fetchPictures(mirror, server))
            return failed;
        if (auto failed = removeOrphans(mirror, server))
            return failed;
        return unreadable.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(unreadable);
    }

    // Where pictures coming down wait, beside the store, until they came whole.
    static QString comingFolder(const Mirror& mirror) { return mirror.store->path() + QStringLiteral(".pictures"); }

    // A picture an object waits for, as the bookkeeping notes it under `key`.
    struct Want {
        QString key;
        ObjectID id;
        QString attribute;
        Wanted wanted;
    };

    // A picture that came whole, waiting with others to be put into its object.
    struct Came {
        ObjectID id;
        QString attribute;
        QByteArray bytes;
        QString hash;
        QString wantKey;
        // Whether it came into the folder, rather than with others straight into memory.
        bool inFolder = false;
    };

    // Fetches the pictures that records brought here refer to and this device lacks, each in
    // pieces the line carries and on from what came of it before, and puts them into their
    // objects once they came whole as the pictures their digests name, a batch of bounded size
    // at a time. One that the line does not carry in time, or that the cloud does not hold, is
    // told once and fetched again with later syncs; after one the line was too slow for, the
    // others wait for a later sync too.
    std::optional<CloudError> fetchPictures(Mirror& mirror, const std::shared_ptr<CloudServer>& server)
    {
        SqliteStore& engine = mirror.store->engine();
        const QHash<QString, QString> noted = engine.metadata(kWantPrefix);
        // Read once: small pictures are looked for ahead among them again and again.
        std::vector<Want> wants;
        wants.reserve(size_t(noted.size()));
        QStringList unreadable;
        for (auto it = noted.cbegin(); it != noted.cend(); ++it) {
            const QStringList parts = it.key().mid(kWantPrefix.size()).split(QLatin1Char('.'));
            auto wanted = Wanted::fromText(it.value());
            if (parts.size() != 3 || !wanted) {
                unreadable << it.key();
                continue;
            }
            wants.push_back({it.key(),
                             ObjectID::permanent(mirror.store->identifier(), parts[0], parts[1].toLongLong()),
                             parts[2], std::move(*wanted)});
        }
        if (!unreadable.isEmpty())
            engine.setMetadata({}, unreadable);
        const QSet<QString> begun = dropUnwanted(mirror, wants);
        if (wants.empty() || !QDir().mkpath(comingFolder(mirror)))
            return std::nullopt;
        std::vector<Came> batch;
        qint64 batchBytes = 0;
        // The batch's pictures by digest: one that two objects share comes once.
        QHash<QString, QByteArray> held;
        Underway saving;
        // What came before a sync stops is kept: it is not fetched again.
        const auto stop = [&](std::optional<CloudError> error) {
            auto failed = saving.wait();
            if (!failed)
                failed = putPictures(mirror, batch);
            return failed ? failed : error;
        };
        Bookkeeping meta(engine);
        // Small pictures fetched ahead with others, those of them that came as their digests
        // name, and the digests looked for that way.
        QHash<QString, QByteArray> together;
        QSet<QString> sound;
        QSet<QString> tried;
        // The user learns once, by their recipes, of the pictures of `asked` that did not
        // come, and why.
        QSet<QString> told;
        const auto tellOnce = [&](const std::vector<const Want*>& asked, const CloudError& error) {
            std::vector<Refusal> refusals;
            QHash<QString, QString> marks;
            for (const Want* want : asked) {
                if (want->wanted.told || told.contains(want->key))
                    continue;
                told.insert(want->key);
                Wanted marked = want->wanted;
                marked.told = true;
                marks.insert(want->key, marked.text());
                const auto mapping = parseMapping(meta.value(idKey(want->id)));
                refusals.push_back({mapping ? mapping->recordID : CloudRecordID{}, error, want->id});
            }
            if (refusals.empty())
                return;
            engine.setMetadata(marks);
            tell(mirror, refusals, false, true);
        };
        for (auto it = wants.cbegin(); it != wants.cend(); ++it) {
            const Wanted& wanted = it->wanted;
            if (const auto same = held.constFind(wanted.hash); same != held.cend()) {
                batch.push_back({it->id, it->attribute, *same, wanted.hash, it->key, false});
                continue;
            }
            // A server that answered for pictures what no server would ends the sync, and the
            // user learns of them as well.
            const auto wrongAnswer = [&](const std::vector<const Want*>& asked, const CloudError& error) {
                if (error.code == CloudError::InternalError)
                    tellOnce(asked, error);
                return stop(error);
            };
            if (!tried.contains(wanted.hash)) {
                const QSet<QString> triedBefore = tried;
                if (auto failed = fetchTogether(*server, it, wants.cend(), begun, together, sound, tried)) {
                    std::vector<const Want*> asked;
                    for (const Want& other : wants)
                        if (tried.contains(other.wanted.hash) && !triedBefore.contains(other.wanted.hash))
                            asked.push_back(&other);
                    return wrongAnswer(asked, *failed);
                }
                tried.insert(wanted.hash);
            }
            QFile coming(comingFolder(mirror) + QLatin1Char('/') + wanted.hash);
            QByteArray bytes = together.take(wanted.hash);
            const bool fromFolder = bytes.isEmpty();
            const bool checked = !fromFolder && sound.contains(wanted.hash);
            if (fromFolder) {
                if (!coming.open(QIODevice::ReadWrite))
                    return stop(CloudError{
                        CloudError::InternalError,
                        QStringLiteral("A picture cannot be kept while it comes: %1").arg(coming.errorString()),
                        {}});
                const auto fetched = server->fetchAsset(wanted.zone, wanted.hash, wanted.size, coming);
                if (!fetched)
                    return wrongAnswer({&*it}, unreachable(fetched.error()));
                if (*fetched != CloudServer::Fetched::Whole) {
                    tellOnce({&*it}, notFetched(*fetched));
                    if (*fetched == CloudServer::Fetched::TooSlow)
                        break;
                    continue;
                }
                coming.seek(0);
                bytes = coming.readAll();
            }
            if (!checked && CloudAsset::hashOf(bytes) != wanted.hash) {
                coming.remove();
                return wrongAnswer({&*it}, CloudError{
                    CloudError::InternalError,
                    QStringLiteral("The cloud sent picture %1 as bytes that are not it: the sync stops here")
                        .arg(wanted.hash),
                    {}});
            }
            batchBytes += bytes.size();
            held.insert(wanted.hash, bytes);
            batch.push_back({it->id, it->attribute, std::move(bytes), wanted.hash, it->key, fromFolder});
            if (batchBytes >= kPictureBatchBytes || batch.size() >= kPictureBatch) {
                if (auto failed = saving.wait())
                    return failed;
                saving.start([this, &mirror, full = std::move(batch)]() mutable { return putPictures(mirror, full); });
                batch.clear();
                batchBytes = 0;
                held.clear();
            }
        }
        return stop(std::nullopt);
    }

    // Fetches small pictures of one zone that have not begun to come, from `from` on, several
    // in one go, as many as the line carries down in one statement. Those that do not come so
    // (the line was too slow for them all, the cloud lacks them) are then fetched on their own,
    // in pieces and with what becomes of them told. Those that came as their digests name join
    // `sound`; the others are found out when they are put to use.
    static std::optional<CloudError> fetchTogether(CloudServer& server, std::vector<Want>::const_iterator from,
                                                   std::vector<Want>::const_iterator end, const QSet<QString>& begun,
                                                   QHash<QString, QByteArray>& together, QSet<QString>& sound,
                                                   QSet<QString>& tried)
    {
        // As many as the server sends in one call; past kLookedAt, the pictures looked over are
        // mostly too large to go with others.
        constexpr int kMostTogether = CloudServer::maxBatchRecords;
        constexpr int kLookedAt = 5 * kMostTogether;
        const qint64 budget = server.fetchAssetsBytes();
        const CloudZoneID zone = from->wanted.zone;
        QStringList hashes;
        qint64 bytes = 0;
        for (int looked = 0; from != end && looked < kLookedAt && hashes.size() < kMostTogether; ++from, ++looked) {
            const Wanted& wanted = from->wanted;
            if (wanted.zone != zone || wanted.size <= 0 || wanted.size > budget - bytes ||
                tried.contains(wanted.hash) || begun.contains(wanted.hash))
                continue;
            hashes.append(wanted.hash);
            tried.insert(wanted.hash);
            bytes += wanted.size;
        }
        if (hashes.size() < 2)
            return std::nullopt;
        auto came = server.fetchAssets(zone, hashes, bytes);
        if (!came)
            return unreachable(came.error());
        together.insert(*came);
        sound.unite(CloudAsset::soundOf(*came));
        return std::nullopt;
    }

    // Removes what came of pictures no object wants any more (the cloud's record changed to
    // another picture meanwhile), and tells the pictures of which some part came before.
    static QSet<QString> dropUnwanted(const Mirror& mirror, const std::vector<Want>& wants)
    {
        QSet<QString> wanted;
        for (const Want& want : wants)
            wanted.insert(want.wanted.hash);
        QSet<QString> begun;
        QDir folder(comingFolder(mirror));
        for (const QString& name : folder.entryList(QDir::Files))
            if (!wanted.contains(name))
                folder.remove(name);
            else
                begun.insert(name);
        return begun;
    }

    // The store did not take the sync's bookkeeping (a full disk): the sync ends rather than
    // go on as though it had.
    static CloudError notNoted(const Mirror& mirror)
    {
        return CloudError{CloudError::InternalError,
                          QStringLiteral("What the sync took cannot be noted in the store: %1").arg(mirror.store->path()),
                          {}};
    }

    static CloudError notFetched(CloudServer::Fetched fetched)
    {
        return fetched == CloudServer::Fetched::TooSlow
                   ? CloudError{CloudError::NetworkFailure,
                                QStringLiteral("The picture could not come from the cloud in time: the connection is "
                                               "too slow for it"),
                                {}}
                   : CloudError{CloudError::UnknownItem, QStringLiteral("The cloud does not hold the picture"), {}};
    }

    // Reads objects of the mirrored store into the context, each kind in one fetch: a look-up
    // of each would ask the store once an object. Those gone are left out.
    std::optional<StoreError> readObjects(const Mirror& mirror, const ObjectIDList& ids,
                                          QHash<ObjectID, ManagedObject::Ptr>& into)
    {
        QHash<QString, ObjectIDList> byKind;
        for (const ObjectID& id : ids)
            if (!into.contains(id))
                byKind[id.entityName()].append(id);
        for (auto it = byKind.cbegin(); it != byKind.cend(); ++it) {
            FetchRequest request(it.key());
            request.predicate = Predicate::oneOf(it.value());
            request.affectedStores = std::vector<std::shared_ptr<PersistentStore>>{mirror.store};
            auto fetched = context->fetch(request);
            if (fetched.error)
                return fetched.error;
            for (auto& object : fetched.objects)
                into.insert(object->objectID(), std::move(object));
        }
        return std::nullopt;
    }

    // Puts pictures that came into their objects in one save (as place() does), and empties the
    // batch. The history since the last export is read once for them all; when it holds the
    // mirroring's own saves alone, the export mark moves past it, so that the next batch does
    // not read those again.
    std::optional<CloudError> putPictures(Mirror& mirror, std::vector<Came>& batch)
    {
        if (batch.empty())
            return std::nullopt;
        SqliteStore& engine = mirror.store->engine();
        for (int attempt = 1;; ++attempt) {
            std::optional<StoreError> saveError;
            qint64 settled = 0;
            context->performAndWait([&] {
                context->reset();
                // The objects are read before the history, as a page of changes is applied.
                ObjectIDList ids;
                for (const Came& picture : batch)
                    ids.append(picture.id);
                QHash<ObjectID, ManagedObject::Ptr> loaded;
                // A store that cannot be read keeps the pictures wanted for the next sync.
                if ((saveError = readObjects(mirror, ids, loaded)))
                    return;
                std::vector<HistoryTransaction> transactions;
                QHash<ObjectID, Pending> unexported;
                QSet<ObjectID> deletions;
                collect(mirror, exportedUpTo(engine), {}, transactions, unexported, deletions);
                if (unexported.isEmpty() && deletions.isEmpty() && !transactions.empty())
                    settled = transactions.back().token;
                const QHash<ObjectID, Pending> kept = keptBack(mirror);
                for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                    unexported[it.key()].add(it.value());
                StoreNotes notes;
                place(batch, loaded, unexported, notes);
                if (settled)
                    notes.values.insert(kExported, QString::number(settled));
                saveError = context->save(mirror.store, [&](const auto&) { return notes; });
                context->reset();
            });
            if (!saveError) {
                if (settled)
                    engine.pruneHistory(settled);
                for (const Came& picture : batch)
                    if (picture.inFolder)
                        QFile::remove(comingFolder(mirror) + QLatin1Char('/') + picture.hash);
                batch.clear();
                return std::nullopt;
            }
            if (saveError->code != StoreError::MergeConflict || attempt == kApplyAttempts)
                return CloudError{CloudError::InternalError, saveError->message, {}};
        }
    }

    // Puts pictures that came into their objects, read into `objects` before, save those whose
    // value a save here changed since the last export (`unexported`: the next export sends
    // that) and those of objects gone; the wants of all of them end.
    static void place(const std::vector<Came>& pictures, const QHash<ObjectID, ManagedObject::Ptr>& objects,
                      const QHash<ObjectID, Pending>& unexported, StoreNotes& notes)
    {
        for (const Came& picture : pictures) {
            const auto object = objects.value(picture.id);
            const Pending local = unexported.value(picture.id);
            if (object && !object->isDeleted() && object->entity().attribute(picture.attribute) && !local.whole &&
                !local.keys.contains(picture.attribute))
                object->setValue(picture.attribute, picture.bytes);
            notes.removals << picture.wantKey;
        }
    }

    // The small pictures that a page just saved wants, fetched together in one statement of
    // what the line carries, those of them that came as their digests name. Those that did not
    // come so are left to fetchPictures(), which tells what becomes of them.
    static std::vector<Came> fetchRiding(CloudServer& server, const std::vector<Want>& wants)
    {
        QHash<QString, QByteArray> together;
        QSet<QString> sound;
        QSet<QString> tried;
        std::vector<Came> came;
        if (wants.empty() || fetchTogether(server, wants.cbegin(), wants.cend(), {}, together, sound, tried))
            return came;
        for (const Want& want : wants)
            if (sound.contains(want.wanted.hash))
                came.push_back(
                    {want.id, want.attribute, together.value(want.wanted.hash), want.wanted.hash, want.key, false});
        return came;
    }

    // Why a page of changes cannot be taken: more of them than were asked for, or numbers that
    // do not rise past the last one taken, which would keep the device fetching the same page
    // for ever. The sync ends there; the device's own changes have gone before.
    static std::optional<CloudError> pageFault(const Changes& changes, qint64 after, int asked)
    {
        if (changes.size() > size_t(asked))
            return CloudError{CloudError::InternalError,
                              QStringLiteral("The cloud sent %1 changes where %2 were asked for: the sync stops here")
                                  .arg(changes.size())
                                  .arg(asked),
                              {}};
        for (const auto& change : changes) {
            if (change.sequence <= after)
                return CloudError{CloudError::InternalError,
                                  QStringLiteral("The cloud sent change %1 after change %2: the sync stops here")
                                      .arg(change.sequence)
                                      .arg(after),
                                  {}};
            after = change.sequence;
        }
        return std::nullopt;
    }

    // Applies a page of the cloud's changes. Saves made here after `exported` (the history the
    // last export took) win over the cloud's values for the same keys: the next export sends
    // them, and the cloud merges them with what it holds. The page's bookkeeping, with
    // `alsoWrite`, goes in with its objects in one transaction: a store that does not take it
    // (a full disk) takes nothing of the page, and the next sync applies it again whole.
    // `user`: the account's name on the server. Pictures that came for pages before, `placing`,
    // go into their objects with the page, save into those that the page changes (they are
    // fetched again); `noted` takes the pictures the page leaves wanted.
    std::optional<CloudError> importChanges(Mirror& mirror, Bookkeeping& meta, const QString& user,
                                            const CloudZoneID& zone, const Changes& changes, bool includeOwn,
                                            qint64 exported, const QHash<QString, QString>& alsoWrite = {},
                                            const std::vector<Came>& placing = {}, std::vector<Want>* noted = nullptr)
    {
        if (changes.size() >= kReadAllRecordsFrom)
            meta.readAll(kRecordPrefix);
        meta.readAll(kWantPrefix);
        const CloudZoneID localZone =
            zone.ownerName == user ? CloudZoneID{zone.zoneName, CloudZoneID::currentUser} : zone;
        for (int attempt = 1;; ++attempt) {
            StoreNotes notes{alsoWrite, {}};
            qint64 settled = exported;
            const auto saveError =
                applyChanges(mirror, meta, localZone, changes, includeOwn, exported, placing, notes, settled, noted);
            if (!saveError) {
                meta.remember(notes);
                // The history read held the mirroring's own imports alone: the next page need
                // not read them again.
                if (settled > exported)
                    mirror.store->engine().pruneHistory(settled);
                return std::nullopt;
            }
            // A save made here changed objects of the page after they were read: apply the
            // page again on top of that save.
            if (saveError->code != StoreError::MergeConflict || attempt == kApplyAttempts)
                return CloudError{CloudError::InternalError, saveError->message, {}};
        }
    }

    // `notes` comes with what the page's save notes besides; it leaves with all it noted.
    std::optional<StoreError> applyChanges(Mirror& mirror, Bookkeeping& meta, const CloudZoneID& zone,
                                           const Changes& changes, bool includeOwn, qint64 exported,
                                           const std::vector<Came>& placing, StoreNotes& notes, qint64& settled,
                                           std::vector<Want>* noted)
    {
        QHash<QString, QString>& updates = notes.values;
        QStringList& removals = notes.removals;
        const QString storeID = mirror.store->identifier();
        const auto idOf = [&](const QString& recordName) -> std::optional<ObjectID> {
            const QStringList parts = meta.value(recordKey(recordName)).split(QLatin1Char('.'));
            if (parts.size() != 2)
                return std::nullopt;
            return ObjectID::permanent(storeID, parts[0], parts[1].toLongLong());
        };
        const auto lookup = [&](const QString& recordName) -> ManagedObject::Ptr {
            const auto id = idOf(recordName);
            return id ? context->existingObject(*id) : nullptr;
        };
        const auto taken = [&](const CloudServer::Change& change) {
            return (includeOwn || change.device != mirror.device) &&
                   change.recordID.recordName != CloudRecord::zoneWideShareName;
        };
        std::optional<StoreError> saveError;
        context->performAndWait([&] {
            context->reset();
            // The objects are read before the history: a local save that lands before an object
            // is read is in that history, and one that lands after makes this save fail on the
            // object's version instead of being written over.
            const QHash<QString, QString> stored = mirror.store->engine().metadata(kLinkPrefix);
            const std::vector<Link> waiting = waitingFor(mirror, stored, changes);
            QHash<ObjectID, ManagedObject::Ptr> read;
            // What cannot be read so is looked up on its own below.
            ObjectIDList named = namedBy(changes, taken, waiting, idOf);
            for (const Came& picture : placing)
                named.append(picture.id);
            (void)readObjects(mirror, named, read);
            QHash<QString, ManagedObject::Ptr> loaded;
            for (const auto& change : changes)
                if (taken(change))
                    loaded.insert(change.recordID.recordName, lookup(change.recordID.recordName));
            QHash<QString, ManagedObject::Ptr> waiters;
            for (const Link& link : waiting)
                waiters.insert(link.key, context->existingObject(link.object));
            QHash<ObjectID, Pending> unexported;
            {
                std::vector<HistoryTransaction> transactions;
                QSet<ObjectID> deletions;
                collect(mirror, exported, {}, transactions, unexported, deletions);
                if (unexported.isEmpty() && deletions.isEmpty() && !transactions.empty())
                    settled = transactions.back().token;
            }
            // Changes kept back for the account's limits are this device's as much.
            const QHash<ObjectID, Pending> kept = keptBack(mirror);
            for (auto it = kept.cbegin(); it != kept.cend(); ++it)
                unexported[it.key()].add(it.value());
            QSet<QString> deletedHere;
            QHash<QString, ManagedObject::Ptr> touched;
            QSet<ObjectID> touchedIDs;
            QHash<QString, qint64> tags;
            struct Written {
                ManagedObject::Ptr object;
                const CloudRecord* record;
                Pending local;
            };
            std::vector<Written> written;
            // The pictures the objects' values are to become, or none once a value came.
            struct Wants {
                ManagedObject::Ptr object;
                QString attribute;
                std::optional<Wanted> picture;
            };
            std::vector<Wants> wanted;
            for (const auto& change : changes) {
                if (!includeOwn && change.device == mirror.device)
                    continue;
                const QString name = change.recordID.recordName;
                if (name == CloudRecord::zoneWideShareName) {
                    if (change.record)
                        updates.insert(shareKey(zone), encodeShare(*change.record));
                    else
                        removals << shareKey(zone);
                    continue;
                }
                if (!change.unreadable.isEmpty())
                    continue;
                auto object = loaded.value(name);
                if (!change.record) {
                    deletedHere.insert(name);
                    removals << orphanKey(name);
                    if (object) {
                        removals << idKey(object->objectID()) << recordKey(name);
                        context->delete_(object);
                    }
                    continue;
                }
                const Entity* entity = coordinator->model().entityNamed(change.record->recordType);
                if (!entity || !mirror.store->holds(entity->name()))
                    continue;
                if (!object) {
                    object = context->insert(entity->name());
                    context->assign(object, mirror.store);
                }
                const Pending local =
                    object->objectID().isTemporaryID() ? Pending{} : unexported.value(object->objectID());
                const auto keptLocally = [&local](const QString& key) {
                    return local.whole || local.keys.contains(key);
                };
                for (const auto& attribute : entity->attributes()) {
                    if (!change.record->fields.contains(attribute.name) || keptLocally(attribute.name))
                        continue;
                    const QVariant value = change.record->fields.value(attribute.name);
                    // A picture comes after the records: it is wanted unless held here already.
                    if (const auto hash = CloudAsset::referencedHash(value)) {
                        if (!isDigest(*hash))
                            continue;
                        if (CloudAsset::hashOf(object->value(attribute.name).toByteArray()) != *hash)
                            wanted.push_back({object, attribute.name,
                                              Wanted{zone, *hash, CloudAsset::referencedSize(value).value_or(-1)}});
                        continue;
                    }
                    object->setValue(attribute.name, value);
                    if (attribute.type == AttributeType::Binary)
                        wanted.push_back({object, attribute.name, std::nullopt});
                }
                touched.insert(name, object);
                touchedIDs.insert(object->objectID());
                tags.insert(name, change.record->changeTag);
                written.push_back({object, &*change.record, local});
            }
            // The object a record name stands for, when it is of the kind the relationship holds;
            // a record that has not come yet is waited for.
            const auto resolve = [&](const QString& recordName, const Relationship& relationship,
                                     QStringList& notYet) -> ManagedObject::Ptr {
                if (deletedHere.contains(recordName))
                    return nullptr;
                auto object = touched.value(recordName);
                if (!object)
                    object = lookup(recordName);
                if (!object)
                    notYet << recordName;
                return object && object->entityName() == relationship.destination ? object : nullptr;
            };
            std::vector<Waits> waits;
            QSet<QString> rewritten;
            for (const auto& [object, record, local] : written) {
                for (const auto& relationship : object->entity().relationships()) {
                    if (!record->fields.contains(relationship.name) || local.whole ||
                        local.keys.contains(relationship.name))
                        continue;
                    QStringList notYet;
                    if (!relationship.toMany) {
                        const QString target = record->fields.value(relationship.name).toString();
                        object->setToOne(relationship.name,
                                         target.isEmpty() ? nullptr : resolve(target, relationship, notYet));
                    } else {
                        std::vector<ManagedObject::Ptr> members;
                        for (const QString& target : record->fields.value(relationship.name).toStringList())
                            if (auto member = resolve(target, relationship, notYet))
                                members.push_back(member);
                        object->setToMany(relationship.name, members);
                    }
                    if (!object->objectID().isTemporaryID())
                        rewritten << linkKey(object->objectID(), relationship.name);
                    waits.push_back({object, relationship.name, notYet});
                }
            }
            for (const Link& link : waiting) {
                if (rewritten.contains(link.key))
                    continue;
                // The value saved here since the last export wins, as it does over the record's.
                const auto object = waiters.value(link.key);
                const Pending local = unexported.value(link.object);
                if (!object || object->isDeleted() || local.whole || local.keys.contains(link.relationship))
                    removals << link.key;
                else
                    waits.push_back({object, link.relationship, linkArrived(*object, link, touched, deletedHere)});
            }
            std::vector<Came> arrived;
            for (const Came& picture : placing) {
                if (touchedIDs.contains(picture.id))
                    continue;
                arrived.push_back(picture);
                // One the fetch above did not read is looked up on its own: only one that is gone
                // stops wanting its picture without it.
                if (!read.contains(picture.id))
                    if (auto object = context->existingObject(picture.id))
                        read.insert(picture.id, object);
            }
            place(arrived, read, unexported, notes);
            noteOrphans(meta, deletedHere, updates, removals);
            QSet<ObjectID> gone;
            for (const auto& object : context->deletedObjects())
                gone.insert(object->objectID());
            if (settled > exported)
                updates.insert(kExported, QString::number(settled));
            // A value that came ends the wait for a picture; only an object stored before can
            // have waited.
            for (const auto& [object, attribute, picture] : wanted)
                if (const ObjectID id = object->objectID();
                    !picture && !id.isTemporaryID() && !meta.value(wantKey(id, attribute)).isEmpty())
                    removals << wantKey(id, attribute);
            const StoreNotes before = notes;
            saveError = context->save(mirror.store, [&](const auto& permanent) {
                notes = before;
                if (noted)
                    noted->clear();
                for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
                    const ObjectID id = permanent(it.value()->objectID());
                    updates.insert(idKey(id), mappingValue({it.key(), zone}, tags.value(it.key())));
                    updates.insert(recordKey(it.key()), QStringLiteral("%1.%2").arg(id.entityName()).arg(id.key()));
                }
                for (const auto& [object, attribute, picture] : wanted) {
                    if (!picture)
                        continue;
                    const ObjectID id = permanent(object->objectID());
                    updates.insert(wantKey(id, attribute), picture->text());
                    if (noted)
                        noted->push_back({wantKey(id, attribute), id, attribute, *picture});
                }
                noteLinks(waits, gone, stored, permanent, updates, removals);
                return notes;
            });
            context->reset();
        });
        return saveError;
    }

    // A relationship of an object that names records not here yet, as the bookkeeping keeps it.
    struct Link {
        QString key;
        ObjectID object;
        QString relationship;
        QStringList names;
    };
    // What a page left an object's relationship waiting for (nothing: it waits no more).
    struct Waits {
        ManagedObject::Ptr object;
        QString relationship;
        QStringList names;
    };

    // The objects here a page names: its records', those their relationships refer to, and
    // those waiting for its records.
    template<class Taken, class IdOf>
    ObjectIDList namedBy(const Changes& changes, const Taken& taken, const std::vector<Link>& waiting,
                         const IdOf& idOf) const
    {
        ObjectIDList ids;
        const auto add = [&](const QString& name) {
            if (const auto id = idOf(name))
                ids.append(*id);
        };
        for (const auto& change : changes) {
            if (!taken(change))
                continue;
            add(change.recordID.recordName);
            const Entity* entity = change.record ? coordinator->model().entityNamed(change.record->recordType) : nullptr;
            if (!entity)
                continue;
            for (const auto& relationship : entity->relationships()) {
                const QVariant names = change.record->fields.value(relationship.name);
                for (const QString& name : relationship.toMany ? names.toStringList() : QStringList{names.toString()})
                    if (!name.isEmpty())
                        add(name);
            }
        }
        for (const Link& link : waiting)
            ids.append(link.object);
        return ids;
    }

    // The relationships that wait for a record of the page, or for one the page deletes.
    static std::vector<Link> waitingFor(const Mirror& mirror, const QHash<QString, QString>& stored,
                                        const Changes& changes)
    {
        if (stored.isEmpty())
            return {};
        QSet<QString> names;
        for (const auto& change : changes)
            names.insert(change.recordID.recordName);
        std::vector<Link> found;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const QStringList parts = it.key().mid(kLinkPrefix.size()).split(QLatin1Char('.'));
            const QStringList waitFor = it.value().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (parts.size() != 3 ||
                std::none_of(waitFor.cbegin(), waitFor.cend(), [&](const QString& n) { return names.contains(n); }))
                continue;
            found.push_back({it.key(), ObjectID::permanent(mirror.store->identifier(), parts[0], parts[1].toLongLong()),
                             parts[2], waitFor});
        }
        return found;
    }

    // Links an object to the records it waited for that the page brought; the names of those
    // still to come. A record the page deleted, or one of another kind, is waited for no more.
    static QStringList linkArrived(ManagedObject& object, const Link& link,
                                   const QHash<QString, ManagedObject::Ptr>& touched, const QSet<QString>& deletedHere)
    {
        const Relationship* relationship = object.entity().relationship(link.relationship);
        if (!relationship)
            return {};
        QStringList notYet;
        for (const QString& name : link.names) {
            const auto target = touched.value(name);
            if (!target) {
                if (!deletedHere.contains(name))
                    notYet << name;
                continue;
            }
            if (target->entityName() != relationship->destination)
                continue;
            if (relationship->toMany)
                object.addTo(link.relationship, target);
            else
                object.setToOne(link.relationship, target);
        }
        return notYet;
    }

    // Keeps what the saved page left waiting, by the objects' permanent IDs, and forgets what
    // waits no more, and the waiting of objects the page deleted.
    void noteLinks(const std::vector<Waits>& waits, const QSet<ObjectID>& gone, const QHash<QString, QString>& stored,
                   const std::function<ObjectID(const ObjectID&)>& permanent, QHash<QString, QString>& updates,
                   QStringList& removals)
    {
        QSet<QString> dropped;
        for (const ObjectID& id : gone)
            if (const Entity* entity = coordinator->model().entityNamed(id.entityName()))
                for (const auto& relationship : entity->relationships())
                    if (stored.contains(linkKey(id, relationship.name)))
                        dropped.insert(linkKey(id, relationship.name));
        int fresh = 0;
        for (const auto& [object, relationship, names] : waits) {
            const ObjectID id = permanent(object->objectID());
            const QString key = linkKey(id, relationship);
            if (gone.contains(id) || dropped.contains(key))
                continue;
            if (names.isEmpty()) {
                if (stored.contains(key))
                    dropped.insert(key);
                continue;
            }
            fresh += stored.contains(key) ? 0 : 1;
            updates.insert(key, names.join(QLatin1Char('\n')));
        }
        removals << QStringList(dropped.cbegin(), dropped.cend());
        if (fresh > 0)
            qCInfo(lcCloud) << "Records that refer to records of the cloud not here yet are kept and linked when "
                               "those come:"
                            << fresh;
    }

    // Objects that went here with an object the cloud deleted (a recipe's pictures with their
    // recipe) and whose records the page does not delete: this device may have sent them
    // after the other one deleted what they belong to, so they are looked at once the
    // import is done (removeOrphans).
    void noteOrphans(Bookkeeping& meta, const QSet<QString>& deletedHere, QHash<QString, QString>& updates,
                     QStringList& removals)
    {
        for (const auto& gone : context->deletedObjects()) {
            const auto mapping = parseMapping(meta.value(idKey(gone->objectID())));
            if (!mapping || deletedHere.contains(mapping->recordID.recordName))
                continue;
            removals << idKey(gone->objectID()) << recordKey(mapping->recordID.recordName);
            updates.insert(orphanKey(mapping->recordID.recordName), mappingValue(mapping->recordID));
        }
    }

    // Whether a record belongs to another one (its to-one relationship whose inverse deletes
    // it along) that the cloud no longer holds.
    Result<bool> ownerIsGone(const std::shared_ptr<CloudServer>& server, const CloudRecord& record)
    {
        const Model& model = coordinator->model();
        const Entity* entity = model.entityNamed(record.recordType);
        if (!entity)
            return false;
        for (const auto& relationship : entity->relationships()) {
            const Entity* destination = model.entityNamed(relationship.destination);
            const Relationship* inverse = destination ? destination->relationship(relationship.inverse) : nullptr;
            const QString owner = record.fields.value(relationship.name).toString();
            if (relationship.toMany || !inverse || inverse->deleteRule != DeleteRule::Cascade || owner.isEmpty())
                continue;
            const auto fetched = server->fetch({owner, record.recordID.zoneID});
            if (!fetched)
                return fetched.error();
            if (!*fetched)
                return true;
        }
        return false;
    }

    // Deletes from the cloud the records noted by noteOrphans whose owner the cloud no longer
    // holds; the others stay (the cloud gave them another owner, which an import brings).
    std::optional<CloudError> removeOrphans(Mirror& mirror, const std::shared_ptr<CloudServer>& server)
    {
        const QHash<QString, QString> noted = mirror.store->engine().metadata(kOrphanPrefix);
        std::vector<CloudRecordID> orphans;
        for (auto it = noted.cbegin(); it != noted.cend(); ++it) {
            const auto mapping = parseMapping(it.value());
            if (!mapping)
                continue;
            const auto fetched = server->fetch(mapping->recordID);
            if (!fetched && fetched.error().code != CloudError::ServerRejectedRequest)
                return unreachable(fetched.error());
            if (!fetched || !*fetched)
                continue;
            const auto gone = ownerIsGone(server, **fetched);
            if (!gone)
                return unreachable(gone.error());
            if (*gone)
                orphans.push_back(mapping->recordID);
        }
        if (!orphans.empty()) {
            const auto deleted = server->modify({}, orphans, {}, mirror.device);
            if (!deleted)
                return unreachable(deleted.error());
        }
        mirror.store->engine().setMetadata({}, noted.keys());
        return std::nullopt;
    }

    // Whether the cloud is still signed in to the account the mirrors belong to.
    bool signedIn() const { return !account.isEmpty() && cloud->accountIdentity() == account; }

    void run()
    {
        if (!alive || !signedIn())
            return;
        std::optional<CloudError> lost;
        std::optional<CloudError> ended;
        const Mirror* endedIn = nullptr;
        const int toldBefore = toldOfServer;
        for (auto& mirror : mirrors) {
            for (auto type : {MirroringEvent::Type::Export, MirroringEvent::Type::Import}) {
                const auto error = asEvent(type, mirror, [&] {
                    return type == MirroringEvent::Type::Export ? exportStore(mirror) : importStore(mirror);
                });
                if (error && (error->isTransient() || error->code == CloudError::NotAuthenticated))
                    lost = error;
                if (error && endedByServer(error->code) && !ended) {
                    ended = error;
                    endedIn = &mirror;
                }
            }
            if (lost)
                break;
        }
        tellEnd(endedIn, ended, toldOfServer != toldBefore);
        // A sync the server ended does not show the account available: the login it ended may
        // have been cut off, which leaves the account out of reach until one gets in.
        if (lost || !ended)
            cloud->noteOutcome(lost);
        if (lost && lost->isTransient())
            schedule(retry);
        else if (!lost)
            retry.delay = retry.first;
        if (lost)
            return;
        if (std::any_of(mirrors.begin(), mirrors.end(), [](const Mirror& m) {
                return !keptBack(m).isEmpty() || !m.store->engine().metadata(kWantPrefix).isEmpty();
            }))
            schedule(keptRetry);
        else
            keptRetry.delay = keptRetry.first;
    }

    // Whether an error tells that the server answered what no server would, or not in time,
    // and the sync stopped there.
    static bool endedByServer(int code)
    {
        return code == CloudError::InternalError || code == CloudError::NetworkFailure;
    }

    // A sync that the server ended is told once, with no objects, unless what it held back was
    // told already; once a sync ends otherwise, the next one it ends is told again.
    void tellEnd(const Mirror* mirror, const std::optional<CloudError>& error, bool toldAlready)
    {
        if (!error) {
            toldOfEnd = false;
            return;
        }
        if (toldAlready || toldOfEnd)
            return;
        toldOfEnd = true;
        tell(*mirror, {Refusal{{}, *error, {}}}, false, true);
    }

    // Asks for one run on the cloud queue; asks made while one is waiting join it.
    void request()
    {
        if (runQueued.exchange(true))
            return;
        std::weak_ptr<Engine> weak = shared_from_this();
        cloud->queue().async([weak] {
            if (auto engine = weak.lock()) {
                engine->runQueued = false;
                engine->run();
            }
        });
    }

    void schedule(Backoff& backoff)
    {
        if (backoff.scheduled)
            return;
        backoff.scheduled = true;
        std::weak_ptr<Engine> weak = shared_from_this();
        cloud->queue().after(backoff.delay, [weak, &backoff] {
            if (auto engine = weak.lock(); engine && engine->alive) {
                backoff.scheduled = false;
                engine->run();
            }
        });
        backoff.delay = std::min(backoff.delay * 2, backoff.longest);
    }

    void schedulePoll()
    {
        std::weak_ptr<Engine> weak = shared_from_this();
        cloud->queue().after(kPollSeconds, [weak] {
            auto engine = weak.lock();
            if (!engine || !engine->alive)
                return;
            // A server that tells of changes needs no looking; one out of reach is retried.
            if (const auto connected = engine->server(); connected && !(*connected)->pushesChanges())
                engine->run();
            engine->schedulePoll();
        });
    }

    Mirror* mirrorOf(const ObjectID& id)
    {
        for (auto& mirror : mirrors)
            if (mirror.store->identifier() == id.storeIdentifier())
                return &mirror;
        return nullptr;
    }
};

MirroringContainer::MirroringContainer(QString name, std::shared_ptr<const Model> model,
                                       std::shared_ptr<CloudContainer> cloud)
    : Container(std::move(name), std::move(model)), cloud_(std::move(cloud)), engine_(std::make_shared<Engine>())
{
    engine_->owner = this;
    engine_->cloud = cloud_;
    engine_->coordinator = persistentStoreCoordinator();
    engine_->context = newBackgroundContext();
    engine_->context->setTransactionAuthor(mirroringAuthor);
    // An import that would write over a local save made after it read the object fails and
    // is applied again, so that the save is not lost.
    engine_->context->setMergePolicy(MergePolicy::Error);
    std::weak_ptr<Engine> weak = engine_;
    const auto coordinator = persistentStoreCoordinator().get();
    engine_->saves = NotificationCenter::default_().addObserver(
        Context::didSaveObjectsNotification, nullptr, [weak, coordinator](const Notification& notification) {
            const auto* context = static_cast<const Context*>(notification.object);
            if (!context || context->coordinator().get() != coordinator ||
                context->transactionAuthor() == mirroringAuthor)
                return;
            if (auto engine = weak.lock())
                engine->request();
        });
    engine_->remoteChanges = NotificationCenter::default_().addObserver(CloudContainer::remoteChangeNotification,
                                                                        cloud_.get(), [weak](const Notification&) {
                                                                            if (auto engine = weak.lock())
                                                                                engine->request();
                                                                        });
}

MirroringContainer::~MirroringContainer()
{
    engine_->alive = false;
    engine_->saves.reset();
    engine_->remoteChanges.reset();
    cloud_->queue().sync([] {});
}

void MirroringContainer::loadPersistentStores(const LoadHandler& handler)
{
    // Stores mirror while an account is set, reachable or not: what cannot be sent now is
    // sent when the cloud is back. Each account has a mirror of its own.
    const QString account = cloud_->accountIdentity();
    QSet<QString> mirrored;
    for (const auto& description : persistentStoreDescriptions()) {
        if (!description.cloudOptions || account.isEmpty())
            continue;
        if (persistentStoreCoordinator()->persistentStore(description.path))
            mirrored.insert(description.path);
        else if (auto brought = AccountMirrors::bringIn(description.path, account); !brought)
            qCWarning(lcCloud) << "The store is not mirrored:" << brought.error().message;
        else
            mirrored.insert(description.path);
    }
    Container::loadPersistentStores(handler);
    std::vector<Engine::Mirror> mirrors;
    for (const auto& description : persistentStoreDescriptions()) {
        const auto store = persistentStoreCoordinator()->persistentStore(description.path);
        if (!store || !mirrored.contains(description.path))
            continue;
        SqliteStore& engine = store->engine();
        const QString bound = engine.metadata(AccountMirrors::accountKey).value(AccountMirrors::accountKey);
        QString device = engine.metadata(kDevice).value(kDevice);
        if (!bound.isEmpty() && bound != account) {
            qCWarning(lcCloud) << "The store" << description.path << "mirrors another account and is not mirrored";
            continue;
        }
        // The device's name is the account's own: the server binds a name to the first account
        // that saves under it.
        if (bound.isEmpty() || device.isEmpty()) {
            device = QUuid::createUuid().toString(QUuid::WithoutBraces);
            engine.setMetadata({{AccountMirrors::accountKey, account}, {kDevice, device}});
        }
        mirrors.push_back({store, description.cloudOptions->databaseScope, device, 0});
    }
    if (mirrors.empty())
        return;
    auto engine = engine_;
    cloud_->queue().async([engine, mirrors, account] {
        engine->account = account;
        for (const auto& mirror : mirrors) {
            engine->mirrors.push_back(mirror);
            engine->asEvent(MirroringEvent::Type::Setup, mirror, [] { return std::optional<CloudError>(); });
        }
        engine->run();
        engine->schedulePoll();
    });
}

void MirroringContainer::synchronize()
{
    auto engine = engine_;
    cloud_->queue().sync([engine] { engine->run(); });
}

std::vector<CloudRecord> MirroringContainer::fetchShares(const std::shared_ptr<PersistentStore>& store) const
{
    std::vector<CloudRecord> shares;
    if (!store)
        return shares;
    for (const QString& text : store->engine().metadata(QStringLiteral("mirror.share.")))
        if (auto share = decodeShare(text)) {
            share->currentUserName = cloud_->account().userName;
            shares.push_back(*share);
        }
    return shares;
}

QHash<ObjectID, CloudRecord> MirroringContainer::fetchShares(const ObjectIDList& objects) const
{
    QHash<ObjectID, CloudRecord> found;
    QHash<QString, std::shared_ptr<Bookkeeping>> books;
    for (const ObjectID& id : objects) {
        const auto store = persistentStoreCoordinator()->persistentStoreWithIdentifier(id.storeIdentifier());
        if (!store)
            continue;
        auto& meta = books[store->identifier()];
        if (!meta)
            meta = std::make_shared<Bookkeeping>(store->engine());
        const auto mapping = parseMapping(meta->value(idKey(id)));
        if (!mapping)
            continue;
        if (auto share = decodeShare(meta->value(shareKey(mapping->recordID.zoneID)))) {
            share->currentUserName = cloud_->account().userName;
            found.insert(id, *share);
        }
    }
    return found;
}

void MirroringContainer::share(const std::vector<ManagedObject::Ptr>& objects,
                               const std::optional<CloudRecord>& existing, ShareCompletion completion)
{
    ObjectIDList ids;
    for (const auto& object : objects)
        if (object)
            ids << object->objectID();
    share(ids, existing, std::move(completion));
}

void MirroringContainer::share(const ObjectIDList& ids, const std::optional<CloudRecord>& existing,
                               ShareCompletion completion)
{
    auto engine = engine_;
    auto cloud = cloud_;
    cloud_->queue().async([engine, cloud, ids, existing, completion = std::move(completion)] {
        const auto fail = [&](const CloudError& error) {
            if (completion)
                completion(std::nullopt, std::nullopt, nullptr, error);
        };
        if (!engine->signedIn())
            return fail(CloudError{CloudError::NotAuthenticated,
                                   QStringLiteral("The cloud is signed in to another account than the store's"),
                                   {}});
        const auto server = cloud->server();
        if (!server)
            return fail(CloudError::from(server.error()));
        CloudRecord share = existing ? *existing : CloudRecord::zoneWideShare(engine->privateZone());
        if (!existing) {
            const QString user = (*server)->userName();
            share.currentUserName = user;
            share.participants.push_back(
                {user, CloudParticipant::Role::Owner, CloudParticipant::Permission::ReadWrite, true});
            const auto results = (*server)->modify({share}, {}, {}, QString());
            if (!results)
                return fail(CloudError::from(results.error()));
            if (results->front().error)
                return fail(*results->front().error);
            for (auto& mirror : engine->mirrors)
                if (mirror.scope == CloudOptions::Private)
                    mirror.store->engine().setMetadata({{shareKey(engine->privateZone()), encodeShare(share)}});
        }
        // Objects already in the share's zone only need their pending changes sent.
        std::optional<CloudError> error;
        for (auto& mirror : engine->mirrors) {
            ObjectIDList mine;
            for (const ObjectID& id : ids)
                if (id.storeIdentifier() == mirror.store->identifier())
                    mine << id;
            if (!mine.isEmpty())
                if (auto failed = engine->exportStore(mirror, mine))
                    error = failed;
        }
        if (completion)
            completion(error ? std::nullopt : std::optional<ObjectIDList>(ids), share, cloud, error);
    });
}

void MirroringContainer::acceptShareInvitation(const CloudRecordID& share,
                                               std::function<void(const std::optional<CloudError>&)> completion)
{
    auto engine = engine_;
    auto cloud = cloud_;
    cloud_->queue().async([engine, cloud, share, completion = std::move(completion)] {
        const auto server = cloud->server();
        Result<void> accepted = server ? (*server)->accept(share) : Result<void>(server.error());
        if (accepted)
            engine->run();
        if (completion)
            completion(accepted ? std::nullopt : std::optional<CloudError>(CloudError::from(accepted.error())));
    });
}

void MirroringContainer::acceptShareInvitation(const QString& token,
                                               std::function<void(const std::optional<CloudError>&)> completion)
{
    auto engine = engine_;
    auto cloud = cloud_;
    cloud_->queue().async([engine, cloud, token, completion = std::move(completion)] {
        const auto server = cloud->server();
        const auto accepted = server ? (*server)->acceptInvitation(token) : Result<CloudRecordID>(server.error());
        if (accepted)
            engine->run();
        if (completion)
            completion(accepted ? std::nullopt : std::optional<CloudError>(CloudError::from(accepted.error())));
    });
}

} // namespace platform
