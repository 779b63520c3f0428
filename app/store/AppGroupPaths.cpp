/*
 * Turns the app group's container path into the folder for the store files; an empty path becomes
 * no value, and storeFolderURL passes that absence on, so one check by the caller covers both.
 */
#include "app/store/AppGroupPaths.h"

#include "framework/model/SharedDefaults.h"
#include "platform/appgroup/AppGroup.h"

#include <QDir>

namespace nimo {

std::optional<QString> AppGroupPaths::containerURL()
{
    const QString path = platform::AppGroup::containerPath(pantry::appGroupIdentifier);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> AppGroupPaths::storeFolderURL()
{
    const auto container = containerURL();
    if (!container)
        return std::nullopt;
    const QString folder = *container + QStringLiteral("/Data");
    // Runs on each call: mkpath also succeeds when the folder is already there.
    QDir().mkpath(folder);
    return folder;
}

platform::StoreError AppGroupPaths::noStoreFolder()
{
    return platform::StoreError{
        platform::StoreError::Unreachable,
        QStringLiteral("The app group container is unavailable: there is no folder for the store files."),
        {}};
}

} // namespace nimo
