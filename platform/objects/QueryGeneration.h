#pragma once

#include "platform/objects/SqliteStore.h"
#include "platform/objects/StoreError.h"

#include <memory>
#include <optional>
#include <vector>

namespace platform {

class PersistentStore;

// The state of the stores that a pinned context reads: a snapshot of each store, taken
// together and moved to the newest state together. Used on the context's queue.
class QueryGeneration {
public:
    // Moves to the newest state of the stores (taking snapshots of stores new to it and
    // letting go of those no longer given). The first failure is returned; its store is read
    // as it is until a later read manages to take its snapshot.
    std::optional<StoreError> renew(const std::vector<std::shared_ptr<PersistentStore>>& stores);

    // Makes the reads of a store on this thread go through the generation while it lives. No
    // generation (an unpinned context) or no store: the store's reads see every commit.
    class Reading {
    public:
        Reading(QueryGeneration* generation, const std::shared_ptr<PersistentStore>& store);

    private:
        SqliteStore::Snapshot::Use use_;
    };

private:
    struct Pinned {
        std::weak_ptr<PersistentStore> store;
        std::unique_ptr<SqliteStore::Snapshot> snapshot;
    };
    SqliteStore::Snapshot* snapshotOf(const std::shared_ptr<PersistentStore>& store);

    std::vector<Pinned> pinned_;
};

} // namespace platform
