#pragma once

#include "platform/objects/StoreError.h"

#include <QString>
#include <optional>

namespace nimo {

// Where the store files of both stores live: the app group's container and its "Data"
// folder.
namespace AppGroupPaths {

// None when the app group's container cannot be had.
std::optional<QString> containerURL();
// The container's "Data" folder, created when missing (a failure to create it is left to
// the store that opens a file there); none exactly when there is no container.
std::optional<QString> storeFolderURL();
// What a store says when there is no "Data" folder to open its file in: the container's folder
// cannot be made or reached (a network folder that is down), which a later start may find again.
platform::StoreError noStoreFolder();

} // namespace AppGroupPaths

} // namespace nimo
