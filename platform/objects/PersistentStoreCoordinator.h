#pragma once

#include "platform/objects/ObjectID.h"
#include "platform/objects/StoreDescription.h"
#include "platform/objects/StoreError.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform {

class Context;
class Model;
class PersistentStore;
struct SavedChanges;

// The stores of one container, side by side, in the order they were added. Contexts of
// the same coordinator learn of each other's saves through it.
class PersistentStoreCoordinator : public std::enable_shared_from_this<PersistentStoreCoordinator> {
public:
    // Posted on a thread of the object store's own, soon after another process committed to
    // a store loaded with remoteChangeNotifications; object: the coordinator. userInfo:
    // "storeURL" (the file's path), "storeUUID" and "historyToken" (the last transaction's).
    // Observers hop to the main queue before they touch contexts or let go of the container.
    static const QString storeRemoteChangeNotification;

    explicit PersistentStoreCoordinator(std::shared_ptr<const Model> model);
    ~PersistentStoreCoordinator();

    const Model& model() const { return *model_; }
    std::shared_ptr<const Model> sharedModel() const { return model_; }

    // Opens (creating or bringing forward) the store file of a description.
    std::shared_ptr<PersistentStore> addPersistentStore(const StoreDescription& description,
                                                        std::optional<StoreError>& error);
    bool removePersistentStore(const std::shared_ptr<PersistentStore>& store);

    std::vector<std::shared_ptr<PersistentStore>> persistentStores() const;
    std::shared_ptr<PersistentStore> persistentStore(const QString& path) const;
    std::shared_ptr<PersistentStore> persistentStoreWithIdentifier(const QString& identifier) const;
    // The first store whose configuration holds the entity.
    std::shared_ptr<PersistentStore> firstStoreFor(const QString& entity) const;

    // The ID a URI names; null for URIs of stores not loaded here, unknown entities,
    // temporary IDs and text that is not an object URI.
    ObjectID managedObjectID(const QUrl& uri) const;

    // Used by contexts: registration and the fan-out of saves.
    void registerContext(const std::shared_ptr<Context>& context);
    void contextDidSave(const Context* origin, const SavedChanges& changes);

private:
    std::shared_ptr<const Model> model_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<PersistentStore>> stores_;
    std::vector<std::weak_ptr<Context>> contexts_;
};

} // namespace platform
