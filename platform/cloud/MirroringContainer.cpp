#include "platform/cloud/MirroringContainer.h"

#include "platform/cloud/CloudServer.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "platform/objects/SqliteStore.h"

#include <QDataStream>
#include <QIODevice>
#include <QUuid>
#include <atomic>

namespace platform {

const QString MirroringContainer::eventChangedNotification = QStringLiteral("MirroringContainer.eventChanged");
const QString MirroringContainer::eventKey = QStringLiteral("event");
const QString MirroringContainer::zoneName = QStringLiteral("objects.mirror");
const QString MirroringContainer::mirroringAuthor = QStringLiteral("objects.mirroring");

namespace {

constexpr double kPollSeconds = 30.0;
const QString kExported = QStringLiteral("mirror.exported");
const QString kDevice = QStringLiteral("mirror.device");

QString idKey(const ObjectID& id) { return QStringLiteral("mirror.id.%1.%2").arg(id.entityName()).arg(id.key()); }
QString recordKey(const QString& recordName) { return QStringLiteral("mirror.rec.") + recordName; }
QString importedKey(const CloudZoneID& zone) { return QStringLiteral("mirror.imported.%1/%2").arg(zone.ownerName, zone.zoneName); }
QString shareKey(const CloudZoneID& zone) { return QStringLiteral("mirror.share.%1/%2").arg(zone.ownerName, zone.zoneName); }

QString mappingValue(const CloudRecordID& id)
{
    return id.zoneID.ownerName + QLatin1Char('\n') + id.zoneID.zoneName + QLatin1Char('\n') + id.recordName;
}

std::optional<CloudRecordID> parseMapping(const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('\n'));
    if (parts.size() != 3)
        return std::nullopt;
    return CloudRecordID{parts[2], {parts[1], parts[0]}};
}

QString encodeShare(const CloudRecord& share)
{
    QVariantList participants;
    for (const auto& p : share.participants)
        participants << QVariantMap{{"user", p.userName}, {"role", int(p.role)}, {"permission", int(p.permission)},
                                    {"accepted", p.accepted}};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QVariantMap{{"zone", share.recordID.zoneID.zoneName}, {"owner", share.recordID.zoneID.ownerName},
                       {"fields", share.fields}, {"participants", participants}};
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
                                      CloudParticipant::Permission(p.value("permission").toInt()), p.value("accepted").toBool()});
    }
    return share;
}

} // namespace

struct MirroringContainer::Engine : std::enable_shared_from_this<MirroringContainer::Engine> {
    struct Mirror {
        std::shared_ptr<PersistentStore> store;
        int scope = CloudOptions::Private;
        QString device;
    };

    const void* owner = nullptr;
    std::shared_ptr<CloudContainer> cloud;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    std::shared_ptr<Context> context;
    std::vector<Mirror> mirrors; // used on the cloud queue
    std::atomic<bool> alive{true};
    NotificationCenter::Token saves;

    void post(MirroringEvent event)
    {
        NotificationCenter::default_().post(eventChangedNotification, owner, {{eventKey, QVariant::fromValue(event)}});
    }

    // Runs one step of the mirroring as an event: started, then ended with its outcome.
    void asEvent(MirroringEvent::Type type, const Mirror& mirror, const std::function<std::optional<CloudError>()>& step)
    {
        MirroringEvent event{type, mirror.store->identifier(), QDateTime::currentDateTimeUtc(), std::nullopt, false, std::nullopt};
        post(event);
        event.error = step();
        event.endDate = QDateTime::currentDateTimeUtc();
        event.succeeded = !event.error;
        post(event);
    }

    CloudZoneID privateZone() const { return {zoneName, CloudZoneID::currentUser}; }

    std::optional<CloudZoneID> zoneFor(const Mirror& mirror, const QHash<QString, QString>& meta, const ObjectID& id,
                                       const std::shared_ptr<CloudServer>& server)
    {
        if (auto mapped = parseMapping(meta.value(idKey(id))))
            return mapped->zoneID;
        if (mirror.scope == CloudOptions::Private)
            return privateZone();
        const auto zones = server->zones(cloud->account().userName, CloudOptions::Shared);
        return zones.empty() ? std::nullopt : std::optional<CloudZoneID>(zones.front());
    }

    // The record of an object, with references to the records of related objects.
    CloudRecord record(const ManagedObject& object, const CloudRecordID& id, const QHash<QString, QString>& meta,
                       QHash<QString, QString>& newMappings)
    {
        const auto recordNameOf = [&](const ObjectID& target) {
            const QString key = idKey(target);
            if (auto mapped = parseMapping(newMappings.value(key, meta.value(key))))
                return mapped->recordName;
            const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const CloudRecordID targetID{name, id.zoneID};
            newMappings.insert(key, mappingValue(targetID));
            newMappings.insert(recordKey(name), QStringLiteral("%1.%2").arg(target.entityName()).arg(target.key()));
            return name;
        };
        CloudRecord record;
        record.recordID = id;
        record.recordType = object.entityName();
        for (const auto& attribute : object.entity().attributes())
            record.fields.insert(attribute.name, object.value(attribute.name));
        for (const auto& relationship : object.entity().relationships()) {
            if (!relationship.toMany) {
                const auto target = object.toOne(relationship.name);
                record.fields.insert(relationship.name, target ? recordNameOf(target->objectID()) : QString());
                continue;
            }
            const Entity* destination = coordinator->model().entityNamed(relationship.destination);
            if (!destination->relationship(relationship.inverse)->toMany || !SqliteStore::ownsLink(object.entity(), relationship))
                continue;
            QStringList names;
            for (const ObjectID& member : object.toManyIDs(relationship.name))
                names << recordNameOf(member);
            names.sort();
            record.fields.insert(relationship.name, names);
        }
        return record;
    }

    // Sends the store's saves since the last export (or, when given, only some objects).
    std::optional<CloudError> exportStore(Mirror& mirror, const ObjectIDList& forced = {})
    {
        const auto server = cloud->server();
        if (!server)
            return CloudError{CloudError::NotAuthenticated, QStringLiteral("No cloud account"), {}};
        SqliteStore& engine = mirror.store->engine();
        const QHash<QString, QString> meta = engine.metadata(QStringLiteral("mirror."));
        const qint64 token = meta.value(kExported).toLongLong();
        const auto transactions = forced.isEmpty() ? engine.history(token) : std::vector<HistoryTransaction>();
        QSet<ObjectID> upserts(forced.cbegin(), forced.cend()), deletions;
        for (const auto& transaction : transactions) {
            if (transaction.author == mirroringAuthor)
                continue;
            for (const auto& change : transaction.changes) {
                if (change.kind == HistoryTransaction::Change::Delete) {
                    upserts.remove(change.id);
                    deletions.insert(change.id);
                } else {
                    upserts.insert(change.id);
                }
            }
        }
        QHash<QString, QString> newMappings;
        QStringList removals;
        if (!transactions.empty())
            newMappings.insert(kExported, QString::number(transactions.back().token));
        std::vector<CloudRecord> saves;
        std::vector<CloudRecordID> removed;
        context->performAndWait([&] {
            context->reset();
            for (const ObjectID& id : std::as_const(upserts)) {
                auto object = context->existingObject(id);
                const auto zone = object ? zoneFor(mirror, meta, id, server) : std::nullopt;
                if (!zone)
                    continue;
                const QString key = idKey(id);
                auto recordID = parseMapping(newMappings.value(key, meta.value(key)));
                if (!recordID) {
                    recordID = CloudRecordID{QUuid::createUuid().toString(QUuid::WithoutBraces), *zone};
                    newMappings.insert(key, mappingValue(*recordID));
                    newMappings.insert(recordKey(recordID->recordName), QStringLiteral("%1.%2").arg(id.entityName()).arg(id.key()));
                }
                saves.push_back(record(*object, *recordID, meta, newMappings));
            }
            context->reset();
        });
        for (const ObjectID& id : std::as_const(deletions))
            if (auto recordID = parseMapping(meta.value(idKey(id)))) {
                removed.push_back(*recordID);
                removals << idKey(id) << recordKey(recordID->recordName);
            }
        if (saves.empty() && removed.empty()) {
            engine.setMetadata(newMappings, removals);
            return std::nullopt;
        }
        const auto results = server->modify(cloud->account().userName, saves, removed, mirror.device);
        engine.setMetadata(newMappings, removals);
        CloudError partial{CloudError::PartialFailure, QStringLiteral("Some changes were not accepted by the cloud"), {}};
        for (const auto& result : results)
            if (result.error)
                partial.partialErrors.insert(result.recordID.recordName, result.error->code);
        return partial.partialErrors.isEmpty() ? std::nullopt : std::optional<CloudError>(partial);
    }

    std::vector<CloudZoneID> zonesOf(const Mirror& mirror, const std::shared_ptr<CloudServer>& server)
    {
        const QString user = cloud->account().userName;
        if (mirror.scope == CloudOptions::Private)
            return {CloudZoneID{zoneName, user}};
        return server->zones(user, CloudOptions::Shared);
    }

    // Applies the cloud's changes of other devices to the store, through the mirroring's context.
    std::optional<CloudError> importStore(Mirror& mirror)
    {
        const auto server = cloud->server();
        if (!server)
            return CloudError{CloudError::NotAuthenticated, QStringLiteral("No cloud account"), {}};
        const QString user = cloud->account().userName;
        for (const CloudZoneID& zone : zonesOf(mirror, server)) {
            const QHash<QString, QString> meta = mirror.store->engine().metadata(QStringLiteral("mirror."));
            const auto changes = server->changes(user, zone, meta.value(importedKey(zone)).toLongLong());
            if (changes.empty())
                continue;
            const CloudZoneID localZone = zone.ownerName == user ? CloudZoneID{zone.zoneName, CloudZoneID::currentUser} : zone;
            QHash<QString, QString> updates{{importedKey(zone), QString::number(changes.back().sequence)}};
            QStringList removals;
            if (auto error = applyChanges(mirror, localZone, changes, meta, updates, removals))
                return error;
            mirror.store->engine().setMetadata(updates, removals);
        }
        return std::nullopt;
    }

    std::optional<CloudError> applyChanges(Mirror& mirror, const CloudZoneID& zone, const std::vector<CloudServer::Change>& changes,
                                           const QHash<QString, QString>& meta, QHash<QString, QString>& updates,
                                           QStringList& removals)
    {
        const QString storeID = mirror.store->identifier();
        const auto lookup = [&](const QString& recordName) -> ManagedObject::Ptr {
            const QStringList parts = meta.value(recordKey(recordName)).split(QLatin1Char('.'));
            if (parts.size() != 2)
                return nullptr;
            return context->existingObject(ObjectID::permanent(storeID, parts[0], parts[1].toLongLong()));
        };
        std::optional<StoreError> saveError;
        context->performAndWait([&] {
            context->reset();
            QHash<QString, ManagedObject::Ptr> touched;
            std::vector<std::pair<ManagedObject::Ptr, const CloudRecord*>> written;
            for (const auto& change : changes) {
                if (change.device == mirror.device)
                    continue;
                const QString name = change.recordID.recordName;
                if (name == CloudRecord::zoneWideShareName) {
                    if (change.record)
                        updates.insert(shareKey(zone), encodeShare(*change.record));
                    else
                        removals << shareKey(zone);
                    continue;
                }
                auto object = lookup(name);
                if (!change.record) {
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
                for (const auto& attribute : entity->attributes())
                    if (change.record->fields.contains(attribute.name))
                        object->setValue(attribute.name, change.record->fields.value(attribute.name));
                touched.insert(name, object);
                written.emplace_back(object, &*change.record);
            }
            const auto resolve = [&](const QString& recordName) {
                auto object = touched.value(recordName);
                return object ? object : lookup(recordName);
            };
            for (const auto& [object, record] : written) {
                for (const auto& relationship : object->entity().relationships()) {
                    if (!record->fields.contains(relationship.name))
                        continue;
                    if (!relationship.toMany) {
                        const QString target = record->fields.value(relationship.name).toString();
                        object->setToOne(relationship.name, target.isEmpty() ? nullptr : resolve(target));
                        continue;
                    }
                    std::vector<ManagedObject::Ptr> members;
                    for (const QString& target : record->fields.value(relationship.name).toStringList())
                        if (auto member = resolve(target))
                            members.push_back(member);
                    object->setToMany(relationship.name, members);
                }
            }
            saveError = context->save();
            if (!saveError)
                for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
                    const ObjectID id = it.value()->objectID();
                    updates.insert(idKey(id), mappingValue({it.key(), zone}));
                    updates.insert(recordKey(it.key()), QStringLiteral("%1.%2").arg(id.entityName()).arg(id.key()));
                }
            context->reset();
        });
        if (saveError)
            return CloudError{CloudError::InternalError, saveError->message, {}};
        return std::nullopt;
    }

    void run()
    {
        if (!alive || !cloud->server())
            return;
        for (auto& mirror : mirrors) {
            asEvent(MirroringEvent::Type::Export, mirror, [&] { return exportStore(mirror); });
            asEvent(MirroringEvent::Type::Import, mirror, [&] { return importStore(mirror); });
        }
    }

    void schedulePoll()
    {
        std::weak_ptr<Engine> weak = shared_from_this();
        cloud->queue().after(kPollSeconds, [weak] {
            if (auto engine = weak.lock(); engine && engine->alive) {
                engine->run();
                engine->schedulePoll();
            }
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

MirroringContainer::MirroringContainer(QString name, std::shared_ptr<const Model> model, std::shared_ptr<CloudContainer> cloud)
    : Container(std::move(name), std::move(model)), cloud_(std::move(cloud)), engine_(std::make_shared<Engine>())
{
    engine_->owner = this;
    engine_->cloud = cloud_;
    engine_->coordinator = persistentStoreCoordinator();
    engine_->context = newBackgroundContext();
    engine_->context->setTransactionAuthor(mirroringAuthor);
    engine_->context->setMergePolicy(MergePolicy::PropertyObjectTrump);
    std::weak_ptr<Engine> weak = engine_;
    const auto coordinator = persistentStoreCoordinator().get();
    engine_->saves = NotificationCenter::default_().addObserver(
        Context::didSaveObjectsNotification, nullptr, [weak, coordinator](const Notification& notification) {
            const auto* context = static_cast<const Context*>(notification.object);
            if (!context || context->coordinator().get() != coordinator || context->transactionAuthor() == mirroringAuthor)
                return;
            if (auto engine = weak.lock())
                engine->cloud->queue().async([weak] {
                    if (auto e = weak.lock())
                        e->run();
                });
        });
}

MirroringContainer::~MirroringContainer()
{
    engine_->alive = false;
    engine_->saves.reset();
    cloud_->queue().sync([] {});
}

void MirroringContainer::loadPersistentStores(const LoadHandler& handler)
{
    Container::loadPersistentStores(handler);
    const bool signedIn = bool(cloud_->server());
    std::vector<Engine::Mirror> mirrors;
    for (const auto& description : persistentStoreDescriptions()) {
        const auto store = persistentStoreCoordinator()->persistentStore(description.path);
        if (!store || !description.cloudOptions || !signedIn)
            continue;
        SqliteStore& engine = store->engine();
        QString device = engine.metadata(kDevice).value(kDevice);
        if (device.isEmpty()) {
            device = QUuid::createUuid().toString(QUuid::WithoutBraces);
            engine.setMetadata({{kDevice, device}});
        }
        mirrors.push_back({store, description.cloudOptions->databaseScope, device});
    }
    if (mirrors.empty())
        return;
    auto engine = engine_;
    cloud_->queue().async([engine, mirrors] {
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
    for (const ObjectID& id : objects) {
        const auto store = persistentStoreCoordinator()->persistentStoreWithIdentifier(id.storeIdentifier());
        if (!store)
            continue;
        const auto meta = store->engine().metadata(QStringLiteral("mirror."));
        const auto mapping = parseMapping(meta.value(idKey(id)));
        if (!mapping)
            continue;
        if (auto share = decodeShare(meta.value(shareKey(mapping->zoneID)))) {
            share->currentUserName = cloud_->account().userName;
            found.insert(id, *share);
        }
    }
    return found;
}

void MirroringContainer::share(const std::vector<ManagedObject::Ptr>& objects, const std::optional<CloudRecord>& existing,
                               ShareCompletion completion)
{
    ObjectIDList ids;
    for (const auto& object : objects)
        if (object)
            ids << object->objectID();
    auto engine = engine_;
    auto cloud = cloud_;
    cloud_->queue().async([engine, cloud, ids, existing, completion = std::move(completion)] {
        const auto fail = [&](CloudError::Code code, const QString& message) {
            if (completion)
                completion(std::nullopt, std::nullopt, nullptr, CloudError{code, message, {}});
        };
        const auto server = cloud->server();
        if (!server)
            return fail(CloudError::NotAuthenticated, QStringLiteral("No cloud account"));
        CloudRecord share = existing ? *existing : CloudRecord::zoneWideShare(engine->privateZone());
        if (!existing) {
            const QString user = cloud->account().userName;
            share.currentUserName = user;
            share.participants.push_back({user, CloudParticipant::Role::Owner, CloudParticipant::Permission::ReadWrite, true});
            const auto results = server->modify(user, {share}, {}, QString());
            if (results.front().error)
                return fail(CloudError::Code(results.front().error->code), results.front().error->message);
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

void MirroringContainer::acceptShareInvitation(const CloudRecordID& share, std::function<void(const std::optional<CloudError>&)> completion)
{
    auto engine = engine_;
    auto cloud = cloud_;
    cloud_->queue().async([engine, cloud, share, completion = std::move(completion)] {
        const auto server = cloud->server();
        auto error = server ? server->accept(cloud->account().userName, share)
                            : std::optional<CloudError>(CloudError{CloudError::NotAuthenticated, QStringLiteral("No cloud account"), {}});
        if (!error)
            engine->run();
        if (completion)
            completion(error);
    });
}

} // namespace platform
