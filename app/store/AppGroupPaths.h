#pragma once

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

} // namespace AppGroupPaths

} // namespace nimo
