#pragma once

#include "platform/result/Result.h"

namespace platform::AppleArchive {

// Unpacks an Apple Archive into the folder. No library on this system reads the format, so
// every file is reported as unreadable and nothing is written: a half-unpacked folder is
// never handed on as if it were the archive.
Result<void> extract(const QString& archivePath, const QString& destination);

} // namespace platform::AppleArchive
