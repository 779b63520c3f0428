#pragma once

#include "platform/objects/StoreError.h"
#include "platform/result/Result.h"

#include <memory>
#include <optional>

namespace platform {
class Container;
class Context;
} // namespace platform

namespace nimo {

// The store that never leaves the device ("Pantry.sqlite"): browser history, feed recipes
// and the recipes of opened files awaiting import. Its view context is used on the main
// queue; its background context only through perform calls.
class LocalStore {
public:
    // The process's local store, made on first use. Tests may put another in its place.
    static LocalStore& shared();
    static void setShared(std::shared_ptr<LocalStore> store);

    LocalStore() = default;
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // Made and loaded on first use.
    platform::Container& persistentContainer();
    // Merges the background context's saves by itself.
    std::shared_ptr<platform::Context> viewContext();
    std::shared_ptr<platform::Context> backgroundContext();
    // Why the store file could not be opened, or that it was damaged and replaced by what
    // could be read of it (code Salvaged, the store is loaded); none when it opened as it was.
    const std::optional<platform::StoreError>& loadError() const { return loadError_; }

    // Each saves when there are changes and returns the failure, which is also logged.
    [[nodiscard]] platform::Result<void> saveViewContext();
    // Only from inside a perform call of the background context.
    [[nodiscard]] platform::Result<void> saveBackgroundContext();
    // After many objects were deleted (the staged rows of a large import): gives their room in
    // the file back to the disk on the background queue, then the memory freed with them back
    // to the system. A failure is logged.
    void compact();

private:
    std::shared_ptr<platform::Container> persistentContainer_;
    std::shared_ptr<platform::Context> viewContext_;
    std::shared_ptr<platform::Context> backgroundContext_;
    std::optional<platform::StoreError> loadError_;
};

// Reports a failed load or save as "Unresolved error <description>, <user info>".
void reportUnresolvedError(const platform::StoreError& error);

} // namespace nimo
