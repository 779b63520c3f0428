#pragma once

#include "app/files/TemporaryFolder.h"
#include "platform/archive/ArchiveLimits.h"
#include "platform/result/Result.h"

#include <QString>
#include <memory>
#include <vector>

namespace nimo::File {

// A folder or file worked on.
class Base {
public:
    explicit Base(QString path) : path_(std::move(path)) { }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// Makes a collection file (".nimorecipes") from the files of a folder.
class Archiver : public Base {
public:
    using Base::Base;

    // A ZIP archive at `archivePath` holding every file directly inside the folder as a
    // top-level entry, stored uncompressed, in the order of their leading numbers. Any
    // failure removes the partial archive.
    platform::Result<void> zip(const QString& archivePath) const;
};

// The entries of a ZIP archive read where it lies, without unpacking it: their paths, and
// their contents on any thread.
class ArchiveEntries {
public:
    struct Entry {
        // A relative path, as unpacking would place the entry.
        QString path;
        bool isFolder = false;
        qint64 size = 0;
        quint64 directoryPosition = 0;
        quint64 number = 0;
    };
    // Reads entries through an open handle of its own: one per thread.
    class Reader {
    public:
        explicit Reader(const ArchiveEntries& entries);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // The entry's bytes, checked against its checksum and its declared size.
        platform::Result<QByteArray> read(const Entry& entry);

    private:
        const ArchiveEntries& entries_;
        void* handle_;
    };

    const QString& path() const { return path_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    friend class Unarchiver;
    QString path_;
    std::vector<Entry> entries_;
};

// Unpacks a collection file into a new folder under the temporary folder's "unarchived".
class Unarchiver : public Base {
public:
    using Base::Base;

    // What reading a damaged archive entry by entry left out.
    struct Unread {
        // Entries that were damaged or cut off, and those the archive's directory lists past
        // where reading stopped.
        QStringList entries;
        // The archive has no directory to read (its end is cut off or damaged): what followed
        // the last entry read is not known.
        bool rest = false;
    };

    // First the whole archive with its entries at their paths; failing that, entry by entry
    // from the local headers, each entry flattened to "<index>.<extension>". Entries whose
    // names leave the folder are skipped, as are links. ArchiveTooLarge when the archive
    // asks for more than the limits, its entries overlap, or what is written in all would
    // pass the budget of the archive's size; no fallback is tried then. `unread` gets what
    // reading entry by entry left out.
    platform::Result<std::shared_ptr<TemporaryFolder>> unzip(Unread* unread = nullptr) const;
    // The entries of an archive the ZIP library reads whole, without unpacking it: what unzip()
    // would write first, under the same limits and leaving out the same entries, in the
    // archive's order and with each path once (the last entry of a path wins, as when unpacked).
    // An error where unzip() would fall back to reading entry by entry, or refuse.
    platform::Result<ArchiveEntries> entries() const;
    // Apple Archive: unsupported here, so always an error.
    platform::Result<std::shared_ptr<TemporaryFolder>> unarchive() const;

    const platform::ArchiveLimits& limits() const { return limits_; }
    void setLimits(const platform::ArchiveLimits& limits) { limits_ = limits; }

    // Where unpacked folders go: the temporary folder + "/unarchived".
    static QString unarchivedPath();
    // Removes this user's folders there that no running import holds: a run killed while
    // importing leaves its unpacked folder behind, however large.
    static void removeLeftovers();

private:
    // Both count what they write in `written`, against the budget in `limits.maxTotalSize`.
    platform::Result<std::shared_ptr<TemporaryFolder>> unzipWhole(const platform::ArchiveLimits& limits,
                                                                  qint64& written) const;
    platform::Result<std::shared_ptr<TemporaryFolder>> unzipEntries(const platform::ArchiveLimits& limits,
                                                                    Unread* unread) const;

    platform::ArchiveLimits limits_;
};

} // namespace nimo::File
