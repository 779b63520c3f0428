/*
 * Holds one snapshot per store for a context that reads from a pinned state. renew() brings the
 * snapshots forward for a given list of stores, and snapshotOf() finds one or takes it on first
 * use. Neither locks pinned_, so calls must not overlap.
 */
#include "platform/objects/QueryGeneration.h"

#include "platform/log/Categories.h"
#include "platform/objects/PersistentStore.h"

#include <algorithm>

namespace platform {

std::optional<StoreError> QueryGeneration::renew(const std::vector<std::shared_ptr<PersistentStore>>& stores)
{
    std::optional<StoreError> failure;
    // Built aside and swapped in at the end: stores missing from the list lose their snapshots
    // then.
    std::vector<Pinned> renewed;
    for (const auto& store : stores) {
        const auto held = std::find_if(pinned_.begin(), pinned_.end(),
                                       [&](const Pinned& pinned) { return pinned.store.lock() == store; });
        std::optional<StoreError> error;
        std::unique_ptr<SqliteStore::Snapshot> snapshot;
        if (held != pinned_.end()) {
            // Leaves an empty pointer in pinned_ until the swap below, so the loop must not be
            // left early.
            snapshot = std::move(held->snapshot);
            // One closed with its store, whose files broke, is taken anew.
            if ((error = snapshot->renew()))
                snapshot = store->engine().snapshot(error);
        } else {
            snapshot = store->engine().snapshot(error);
        }
        if (snapshot)
            renewed.push_back({store, std::move(snapshot)});
        // The first error is kept for the caller, and the remaining stores are still renewed.
        if (error && !failure)
            failure = error;
    }
    pinned_ = std::move(renewed);
    return failure;
}

SqliteStore::Snapshot* QueryGeneration::snapshotOf(const std::shared_ptr<PersistentStore>& store)
{
    if (!store)
        return nullptr;
    for (const auto& pinned : pinned_)
        if (pinned.store.lock() == store)
            return pinned.snapshot.get();
    // A store loaded after the context was pinned, or one whose snapshot failed earlier.
    std::optional<StoreError> error;
    auto snapshot = store->engine().snapshot(error);
    if (!snapshot) {
        qCWarning(lcObjects).noquote() << "a pinned context reads" << store->path() << "unpinned:" << error->message;
        return nullptr;
    }
    // The snapshot is owned through a pointer, so the address returned survives growth of the
    // vector, though a later renew() may destroy it.
    pinned_.push_back({store, std::move(snapshot)});
    return pinned_.back().snapshot.get();
}

QueryGeneration::Reading::Reading(QueryGeneration* generation, const std::shared_ptr<PersistentStore>& store)
    : use_(generation ? generation->snapshotOf(store) : nullptr)
{
}

} // namespace platform
