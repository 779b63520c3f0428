/*
 * Keeps the loaded stores and the contexts that work on them, both lists guarded by one mutex.
 * Adding a store checks its configuration, opens the engine, refuses a copy of a loaded store and,
 * if asked, starts a watcher that posts a notification about commits made elsewhere. Lookups
 * return shared pointers, so a store outlives its removal while someone still holds it. After a
 * save, contextDidSave() passes the changes to the other contexts that merge automatically.
 */
#include "platform/objects/PersistentStoreCoordinator.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/RemoteChangeWatcher.h"
#include "platform/objects/SqliteStore.h"

#include <QFileInfo>

namespace platform {

const QString PersistentStoreCoordinator::storeRemoteChangeNotification = QStringLiteral("ObjectStore.remoteChange");

PersistentStore::PersistentStore(StoreDescription description, QStringList entities,
                                 std::unique_ptr<SqliteStore> engine)
    : description_(std::move(description)), entities_(std::move(entities)), engine_(std::move(engine))
{
}

// Defaulted here because the header only forward-declares the engine and watcher classes, and
// unique_ptr needs the full types to destroy them.
PersistentStore::~PersistentStore() = default;

const QString& PersistentStore::identifier() const
{
    return engine_->identifier();
}

std::optional<StoreError> PersistentStore::compact() const
{
    return engine_->compact();
}

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const Model> model) : model_(std::move(model))
{
    if (const QString problem = model_->validate(); !problem.isEmpty())
        qFatal("object model %s: %s", qPrintable(model_->name()), qPrintable(problem));
}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::addPersistentStore(const StoreDescription& description,
                                                                                std::optional<StoreError>& error)
{
    // Clears what an earlier call left behind, so a value afterwards belongs to this call.
    error.reset();
    if (!model_->hasConfiguration(description.configuration)) {
        error = StoreError{
            StoreError::UnknownConfiguration,
            QStringLiteral("The model %1 has no configuration %2").arg(model_->name(), description.configuration),
            {}};
        return nullptr;
    }
    // A path that is already loaded gives back its store, without comparing the rest of the
    // description. The lookup locks the mutex itself, and std::mutex is not recursive, so it must
    // run before the lock below.
    if (auto existing = persistentStore(description.path))
        return existing;
    const QStringList entities = model_->entityNames(description.configuration);
    auto engine = SqliteStore::open(description, *model_, entities, error);
    if (!engine)
        return nullptr;
    // Taken only after the file is open, so other threads' lookups do not wait for the opening.
    std::lock_guard lock(mutex_);
    // The identifier lives in the file, so a file copied on disk carries the same one. With both
    // loaded, an ObjectID could not tell which store it means, and persistentStoreWithIdentifier()
    // would find only the first.
    for (const auto& store : stores_)
        if (store->identifier() == engine->identifier()) {
            error = StoreError{
                StoreError::OpenFailed,
                QStringLiteral("The store %1 is a copy of the loaded store %2").arg(description.path, store->path()),
                {}};
            return nullptr;
        }
    // The constructor is private and open to this class as a friend; make_shared could not call
    // it.
    auto store = std::shared_ptr<PersistentStore>(new PersistentStore(description, entities, std::move(engine)));
    if (description.remoteChangeNotifications) {
        // A raw pointer, because capturing the shared store would let it own itself through its
        // watcher and never be freed. The engine belongs to the same store and is destroyed after
        // the watcher.
        SqliteStore* watched = &store->engine();
        const void* coordinator = this; // an identity for observers only: never followed
        store->watcher_ = std::make_unique<RemoteChangeWatcher>(
            description.path, [watched] { return watched->committedElsewhere(); },
            [watched, coordinator, path = description.path] {
                NotificationCenter::default_().post(storeRemoteChangeNotification, coordinator,
                                                    {{QStringLiteral("storeURL"), path},
                                                     {QStringLiteral("storeUUID"), watched->identifier()},
                                                     {QStringLiteral("historyToken"), watched->historyToken()}});
            });
    }
    stores_.push_back(store);
    return store;
}

bool PersistentStoreCoordinator::removePersistentStore(const std::shared_ptr<PersistentStore>& store)
{
    std::lock_guard lock(mutex_);
    const auto it = std::find(stores_.begin(), stores_.end(), store);
    if (it == stores_.end())
        return false;
    // Drops only the coordinator's reference; the engine goes when the last holder lets go of the
    // store.
    stores_.erase(it);
    return true;
}

std::vector<std::shared_ptr<PersistentStore>> PersistentStoreCoordinator::persistentStores() const
{
    std::lock_guard lock(mutex_);
    return stores_;
}

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::persistentStore(const QString& path) const
{
    // Paths are compared as absolute text, so "a.db" matches its full path, but symbolic links are
    // not resolved.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    std::lock_guard lock(mutex_);
    for (const auto& store : stores_)
        if (QFileInfo(store->path()).absoluteFilePath() == wanted)
            return store;
    return nullptr;
}

std::shared_ptr<PersistentStore>
PersistentStoreCoordinator::persistentStoreWithIdentifier(const QString& identifier) const
{
    std::lock_guard lock(mutex_);
    for (const auto& store : stores_)
        if (store->identifier() == identifier)
            return store;
    return nullptr;
}

std::shared_ptr<PersistentStore> PersistentStoreCoordinator::firstStoreFor(const QString& entity) const
{
    std::lock_guard lock(mutex_);
    // Stores are asked in the order they were added, so that order decides where an entity held by
    // several is found.
    for (const auto& store : stores_)
        if (store->holds(entity))
            return store;
    return nullptr;
}

ObjectID PersistentStoreCoordinator::managedObjectID(const QUrl& uri) const
{
    const ObjectID id = ObjectID::fromUri(uri);
    if (id.isNull())
        return {};
    // Only the store and entity are checked, not the object: a well-formed URI with an unused key
    // still gives an ID.
    const auto store = persistentStoreWithIdentifier(id.storeIdentifier());
    if (!store || !store->holds(id.entityName()))
        return {};
    return id;
}

void PersistentStoreCoordinator::registerContext(const std::shared_ptr<Context>& context)
{
    std::lock_guard lock(mutex_);
    // Dead contexts are dropped on each registration, which keeps the list from growing.
    // Duplicates are not looked for: a context registered twice would merge each save twice.
    std::erase_if(contexts_, [](const auto& weak) { return weak.expired(); });
    contexts_.push_back(context);
}

void PersistentStoreCoordinator::contextDidSave(const Context* origin, const SavedChanges& changes)
{
    // Targets are gathered under the lock but called after it is released, since work started by
    // perform() may come back to this coordinator and would deadlock on the mutex.
    std::vector<std::shared_ptr<Context>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : contexts_)
            if (auto context = weak.lock();
                context && context.get() != origin && context->automaticallyMergesChangesFromParent())
                targets.push_back(std::move(context));
    }
    for (const auto& context : targets) {
        std::weak_ptr<Context> weak = context;
        // The changes are copied because the caller's reference may be gone when the work runs.
        // The weak pointer keeps queued work from prolonging the context's life.
        context->perform([weak, changes] {
            if (auto target = weak.lock())
                target->mergeSaved(changes);
        });
    }
}

} // namespace platform
