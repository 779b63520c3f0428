#pragma once

#include <QString>

namespace platform {

// The folder that the app and its extensions share: $XDG_DATA_HOME/<group id>/.
namespace AppGroup {

// Creates the folder when it is missing; empty when it cannot be created.
QString containerPath(const QString& groupId);
// The container's "Data" folder, where the store files live.
QString dataPath(const QString& groupId);

} // namespace AppGroup

// The XDG base folders, read from the environment on each call so that tests can move them.
namespace Xdg {
QString dataHome();
QString configHome();
QString cacheHome();
} // namespace Xdg

} // namespace platform
