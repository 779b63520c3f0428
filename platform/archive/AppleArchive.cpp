#include "platform/archive/AppleArchive.h"

#include "platform/archive/ArchiveLimits.h"

#include <QFileInfo>

namespace platform::AppleArchive {

Result<void> extract(const QString& archivePath, const QString&)
{
    return Error{
        QStringLiteral("“%1” is an Apple Archive or an unknown kind of file; it cannot be read.")
            .arg(QFileInfo(archivePath).fileName()),
        ArchiveUnsupported};
}

} // namespace platform::AppleArchive
