/*
 * Opens the local database file and hands out the two contexts through which the app reads and
 * writes it. Everything is built lazily: asking for a context asks for the container, and the
 * first request for the container also loads the store file. A load failure is logged and
 * remembered, so callers still get a container back. Saves go through Store::saveContext, and
 * compaction runs as work of the background context.
 */
#include "app/store/LocalStore.h"

#include "app/store/AppGroupPaths.h"
#include "app/store/Store.h"
#include "app/store/StoreModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/memory/FreedMemory.h"
#include "platform/objects/Container.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"

#include <QDebug>

namespace nimo {

namespace {

std::shared_ptr<LocalStore>& sharedLocalStore()
{
    // Held by pointer so that setShared can swap the store; after a null pointer is put in, the
    // next shared() call builds a new one.
    static std::shared_ptr<LocalStore> instance;
    return instance;
}

} // namespace

void reportUnresolvedError(const platform::StoreError& error)
{
    QString info;
    // The QDebug temporary writes into info and is destroyed at the end of this statement, so the
    // text is complete before the next statement reads it.
    QDebug(&info).noquote().nospace() << error.userInfo;
    qCWarning(lcStore).noquote() << QStringLiteral("Unresolved error ") + error.description() + QStringLiteral(", ") +
                                        info;
}

LocalStore& LocalStore::shared()
{
    auto& instance = sharedLocalStore();
    if (!instance)
        instance = std::make_shared<LocalStore>();
    return *instance;
}

void LocalStore::setShared(std::shared_ptr<LocalStore> store)
{
    sharedLocalStore() = std::move(store);
}

platform::Container& LocalStore::persistentContainer()
{
    if (persistentContainer_)
        return *persistentContainer_;
    // Kept before loading is tried, so a failed load is not repeated: later calls return this same
    // container, and loadError_ still tells why.
    persistentContainer_ = std::make_shared<platform::Container>(QStringLiteral("Pantry"), StoreModel::local());
    auto& descriptions = persistentContainer_->persistentStoreDescriptions();
    if (descriptions.empty())
        qFatal("###persistentContainer: Failed to retrieve a persistent store description.");
    const auto folder = AppGroupPaths::storeFolderURL();
    if (!folder) {
        // Left without a store, as one that failed to load: what uses it finds nothing.
        loadError_ = AppGroupPaths::noStoreFolder();
        reportUnresolvedError(*loadError_);
        return *persistentContainer_;
    }
    // The path must be set before the load, which works from this description.
    descriptions.front().path = *folder + QStringLiteral("/Pantry.sqlite");
    persistentContainer_->loadPersistentStores(
        [this](const platform::StoreDescription&, const std::optional<platform::StoreError>& error) {
            if (error) {
                reportUnresolvedError(*error);
                loadError_ = error;
            }
        });
    return *persistentContainer_;
}

std::shared_ptr<platform::Context> LocalStore::viewContext()
{
    if (!viewContext_) {
        viewContext_ = persistentContainer().viewContext();
        viewContext_->setAutomaticallyMergesChangesFromParent(true);
        // Feed merging and imports change these objects in the background while the
        // screens edit and delete them here; the edits made here win, nothing fails.
        viewContext_->setMergePolicy(platform::MergePolicy::PropertyObjectTrump);
    }
    return viewContext_;
}

std::shared_ptr<platform::Context> LocalStore::backgroundContext()
{
    if (!backgroundContext_) {
        backgroundContext_ = persistentContainer().newBackgroundContext();
        backgroundContext_->setMergePolicy(platform::MergePolicy::PropertyObjectTrump);
    }
    return backgroundContext_;
}

platform::Result<void> LocalStore::saveViewContext()
{
    return Store::saveContext(*viewContext());
}

platform::Result<void> LocalStore::saveBackgroundContext()
{
    return Store::saveContext(*backgroundContext());
}

void LocalStore::compact()
{
    auto context = backgroundContext();
    // The coordinator is taken in the capture, so the lazily made container is looked up on the
    // calling thread and the background work does not touch this object's members.
    context->perform([coordinator = persistentContainer().persistentStoreCoordinator()] {
        // A store that fails to compact is logged and the loop goes on to the next one.
        for (const auto& store : coordinator->persistentStores())
            if (const auto failed = store->compact())
                qCWarning(lcStore).noquote() << failed->description();
        // On the main queue, once the work that led here has let go of its memory there too.
        platform::Queue::main().async(platform::giveBackFreedMemory);
    });
}

} // namespace nimo
