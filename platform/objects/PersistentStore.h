#pragma once

#include "platform/objects/StoreDescription.h"
#include "platform/objects/StoreError.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace platform {

class RemoteChangeWatcher;
class SqliteStore;

// One loaded store file. Its identifier is made when the file is created and kept in it,
// so it is the same in every process and after every restart.
class PersistentStore {
public:
    ~PersistentStore();
    PersistentStore(const PersistentStore&) = delete;
    PersistentStore& operator=(const PersistentStore&) = delete;

    const QString& identifier() const;
    const QString& path() const { return description_.path; }
    const QString& configurationName() const { return description_.configuration; }
    const StoreDescription& description() const { return description_; }
    bool holds(const QString& entity) const { return entities_.contains(entity); }
    const QStringList& entityNames() const { return entities_; }

    SqliteStore& engine() const { return *engine_; }
    // Gives the room of deleted objects back to the disk once they fill much of the file.
    // Holds the store's saves meanwhile: for a background queue.
    std::optional<StoreError> compact() const;

private:
    friend class PersistentStoreCoordinator;
    PersistentStore(StoreDescription description, QStringList entities, std::unique_ptr<SqliteStore> engine);
    StoreDescription description_;
    QStringList entities_;
    std::unique_ptr<SqliteStore> engine_;
    std::unique_ptr<RemoteChangeWatcher> watcher_; // goes before the engine it asks
};

} // namespace platform
