#pragma once

#include "platform/archive/ArchiveLimits.h"
#include "platform/result/Result.h"

#include <memory>
#include <optional>

struct archive;

namespace platform {

// Reads a ZIP archive entry by entry from its local headers, without its central
// directory, so that an archive whose end is damaged still gives the entries before the
// damage. Every entry's CRC-32 is checked; the limits hold across all entries read.
class ZipArchiveReader {
public:
    struct Entry {
        QString path; // as stored, not checked: callers name the files they write
        bool isFile = false;
    };

    ~ZipArchiveReader();
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

    static Result<std::unique_ptr<ZipArchiveReader>> open(const QString& path, const ArchiveLimits& limits = {});

    // The next entry; none after the last. An error ends the reading.
    Result<std::optional<Entry>> next();
    // Writes the current entry's content to a new file; a failed entry leaves no file.
    // ArchiveTooLarge ends the reading; other errors only this entry.
    Result<void> extract(const QString& filePath);

private:
    ZipArchiveReader(struct archive* handle, const ArchiveLimits& limits);

    struct archive* archive_;
    ArchiveLimits limits_;
    qint64 entries_ = 0;
    qint64 written_ = 0;
    bool finished_ = false;
};

} // namespace platform
