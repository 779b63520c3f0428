#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

// What unpacking an archive from outside may cost: an archive that asks for more is refused
// as a whole, so a small file can never fill the disk.
struct ArchiveLimits {
    qint64 maxEntries = 100000;
    // No recipe file is read beyond this size, so a larger entry is of no use.
    qint64 maxEntrySize = 256LL * 1024 * 1024;
    qint64 maxTotalSize = 8LL * 1024 * 1024 * 1024;
    // Unpacked bytes per packed byte; recipe files with pictures stay far below it.
    double maxRatio = 200;
    // Ratios are only judged past this many unpacked bytes: tiny entries compress wildly.
    qint64 ratioFloor = 1024 * 1024;

    bool exceedsRatio(qint64 unpacked, qint64 packed) const
    {
        return unpacked > ratioFloor && double(unpacked) > maxRatio * double(qMax<qint64>(packed, 1));
    }

    // What unpacking a whole archive file of this size may write, all entries and every way
    // of reading it together: entries that lie about themselves or share their bytes cannot
    // multiply it.
    qint64 budgetFor(qint64 archiveSize) const
    {
        return qMin(maxTotalSize, qMax(ratioFloor, qint64(qMin(maxRatio * double(archiveSize), 9e18))));
    }
};

// Error codes of the archive readers.
enum ArchiveError {
    ArchiveUnreadable = 1, // not an archive this reader knows, or damaged beyond use
    ArchiveTooLarge = 2,   // asks for more than the limits allow
    ArchiveUnsupported = 3,
    ArchiveWriteFailed = 4,
};

// The entry name as a relative path inside the destination: "\" read as "/", empty and "."
// parts dropped. None for names that would leave it (a ".." part, an absolute path, a drive
// letter) or hold control characters.
std::optional<QString> safeRelativePath(const QString& entryName);

} // namespace platform
