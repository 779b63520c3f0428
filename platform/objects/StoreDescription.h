#pragma once

#include <QString>
#include <optional>

namespace platform {

// Mirroring of a store to the cloud: the container and the database it mirrors
// (2 private, 3 shared).
struct CloudOptions {
    enum Scope { Private = 2, Shared = 3 };
    QString containerIdentifier;
    int databaseScope = Private;
};

// How to open one store of a container. A plain value: copy it to derive another.
struct StoreDescription {
    QString path;          // the store file
    QString configuration; // empty: the model's default configuration (every entity)
    bool historyTracking = false;
    bool remoteChangeNotifications = false;
    std::optional<CloudOptions> cloudOptions;
};

} // namespace platform
