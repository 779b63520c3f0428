#include "platform/archive/AppleArchive.h"

#include "platform/archive/ArchiveLimits.h"

namespace platform::AppleArchive {

Result<void> extract(const QString&, const QString&)
{
    // Callers name the file before the message; it names it no second time.
    return Error{QStringLiteral("an Apple Archive or an unknown kind of file, which cannot be read."),
                 ArchiveUnsupported};
}

} // namespace platform::AppleArchive
