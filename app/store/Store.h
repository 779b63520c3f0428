#pragma once

#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/StoreError.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class Container;
class Context;
class ManagedObject;
class PersistentStore;
}

namespace nimo {

// The synchronised store: the recipe collection, feed subscriptions and bookmarks in a
// private store ("Larder.sqlite") and, while an account is signed in and sync is on, the
// collection shared with the user ("Shared.sqlite"). Used on the main queue; its background
// context only through perform calls. The app and the share extension each run one over
// the same files.
class Store : public std::enable_shared_from_this<Store> {
public:
    static const QString didReloadNotification;                        // "Store.didReload"
    static const QString cloudAccountAvailabilityDidChangeNotification; // "Store.CloudAccountAvailabilityDidChange"

    // The process's store, made on first use. Tests may put another in its place.
    static Store& shared();
    static void setShared(std::shared_ptr<Store> store);
    // A new store, set up and observing the sync switch.
    static std::shared_ptr<Store> make();

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The container, made and loaded on first use.
    platform::Container& persistentContainer();
    std::shared_ptr<platform::Context> viewContext();
    // One batch context per load; the same one until the next load.
    std::shared_ptr<platform::Context> backgroundContext();

    std::shared_ptr<platform::PersistentStore> privatePersistentStore();
    std::shared_ptr<platform::PersistentStore> sharedPersistentStore();
    // The shared store while the user takes part in someone else's collection and it is
    // loaded, else the private store. Null when the private store could not be opened.
    std::shared_ptr<platform::PersistentStore> activePersistentStore();
    // Why the private store could not be opened at the last load; none when it was.
    const std::optional<platform::StoreError>& loadError() const { return loadError_; }

    // (Re)opens the stores: in the given container, or in a new one when none is given.
    void loadStore(std::shared_ptr<platform::Container> container, bool postNotification);
    void removeStores();

    // Each saves when there are changes and returns the failure, which is also logged.
    std::optional<platform::StoreError> saveViewContext();
    // Only from inside a perform call of the background context.
    std::optional<platform::StoreError> saveBackgroundContext();

    // Saves a context of either store on its own queue when it has changes; a failure is
    // logged and returned. A background context then drops its unsaved changes, so that
    // the next batch does not fail on them again.
    static std::optional<platform::StoreError> saveContext(platform::Context& context);

    const QString& appTransactionAuthorName() const { return appTransactionAuthorName_; }

    // Records every save of the background context in the app group's defaults for the app
    // to merge (set by the share extension before it saves). Follows the background context
    // across reloads.
    bool postsContextDidChangeToUserDefaults() const { return postsContextDidChangeToUserDefaults_; }
    void setPostsContextDidChangeToUserDefaults(bool value);
    // Brings the share extension's recorded saves into the view context.
    void mergeExtensionSaves();

    // Gives every recipe of the active store an id of the current form, once per process kind.
    void migrateRecipeIds();

    // Hands a newly made object to the collection's share while the shared store is active.
    void shareIfNeeded(const std::shared_ptr<platform::ManagedObject>& object);

private:
    Store();
    void setUp();
    void observeBackgroundSaves();

    std::optional<platform::StoreError> loadError_;
    std::weak_ptr<platform::PersistentStore> privateStore_;
    std::weak_ptr<platform::PersistentStore> sharedStore_;
    const QString appTransactionAuthorName_;
    std::shared_ptr<platform::Context> backgroundContext_;
    std::shared_ptr<platform::Container> persistentContainer_;
    bool postsContextDidChangeToUserDefaults_ = false;
    platform::NotificationCenter::Token backgroundSaveObserver_;
};

} // namespace nimo
