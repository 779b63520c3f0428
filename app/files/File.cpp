#include "app/files/File.h"

#include "platform/archive/AppleArchive.h"
#include "platform/archive/ZipArchiveReader.h"
#include "platform/log/Categories.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <unzip.h>
#include <zip.h>

namespace nimo::File {

using platform::ArchiveLimits;
using platform::Error;
using platform::Result;

namespace {

constexpr uLong kUtf8NameFlag = 1 << 11;
constexpr int kUnixHost = 3;
constexpr uLong kFileTypeMask = 0170000;
constexpr uLong kSymbolicLink = 0120000;
constexpr qint64 kChunk = 256 * 1024;

// Says what is wrong with the file, not which it is: whoever tells the user names it (the path
// may be a copy the user never chose).
Error unreadable(const QString& why)
{
    return Error{QStringLiteral("not a readable ZIP archive: %1").arg(why), platform::ArchiveUnreadable};
}

Error tooLarge(const QString& why)
{
    return Error{why, platform::ArchiveTooLarge};
}

// ZIP names are UTF-8 when flagged so, and in practice often UTF-8 unflagged; else the
// old PC code page, of which Latin-1 is the closest Qt knows.
QString entryName(const QByteArray& raw, uLong flags)
{
    if (flags & kUtf8NameFlag)
        return QString::fromUtf8(raw);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(raw);
    return decoder.hasError() ? QString::fromLatin1(raw) : text;
}

// The entry the archive stands at, and its name as its header spells it; none when the header
// is damaged.
std::optional<QString> currentEntry(unzFile zip, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    QByteArray raw(qsizetype(info.size_filename) + 1, '\0');
    unzGetCurrentFileInfo64(zip, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr, 0);
    raw.truncate(qsizetype(info.size_filename));
    return entryName(raw, info.flag);
}

bool isLink(const unz_file_info64& info)
{
    return (info.version >> 8) == kUnixHost && ((info.external_fa >> 16) & kFileTypeMask) == kSymbolicLink;
}

// An archive read through windows of its bytes. The ZIP library seeks before each header it
// reads, and the C library drops its buffer at every seek: an archive of thousands of entries
// would take a read of the disk for each field. Two windows serve the walk of the directory
// and the entries it points to side by side; a seek within either costs nothing. Plain
// reads, not a mapping: a file cut short while it is read gives short reads, not a crash.
class WindowedStream {
public:
    static constexpr qint64 kWindow = 16 * 1024;

    static const zlib_filefunc64_def& functions()
    {
        static const zlib_filefunc64_def defined = [] {
            zlib_filefunc64_def functions{};
            functions.zopen64_file = &WindowedStream::open;
            functions.zread_file = &WindowedStream::read;
            functions.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
            functions.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
                return ZPOS64_T(static_cast<WindowedStream*>(stream)->position_);
            };
            functions.zseek64_file = &WindowedStream::seek;
            functions.zclose_file = [](voidpf, voidpf stream) -> int {
                delete static_cast<WindowedStream*>(stream);
                return 0;
            };
            functions.zerror_file = [](voidpf, voidpf stream) -> int {
                return static_cast<WindowedStream*>(stream)->failed_ ? 1 : 0;
            };
            return functions;
        }();
        return defined;
    }

private:
    struct Window {
        QByteArray bytes;
        qint64 start = 0;
        bool holds(qint64 position) const { return position >= start && position < start + bytes.size(); }
    };

    static voidpf open(voidpf, const void* name, int mode)
    {
        if (!name || (mode & ZLIB_FILEFUNC_MODE_WRITE))
            return nullptr;
        auto stream = std::make_unique<WindowedStream>();
        stream->file_.setFileName(QFile::decodeName(static_cast<const char*>(name)));
        if (!stream->file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return nullptr;
        return stream.release();
    }

    static uLong read(voidpf, voidpf opaque, void* into, uLong size)
    {
        auto& stream = *static_cast<WindowedStream*>(opaque);
        auto* out = static_cast<char*>(into);
        uLong copied = 0;
        while (copied < size) {
            const Window* window = stream.windowAt(qint64(size - copied));
            if (!window)
                break;
            const qint64 offset = stream.position_ - window->start;
            const qint64 count = std::min<qint64>(qint64(size - copied), window->bytes.size() - offset);
            memcpy(out + copied, window->bytes.constData() + offset, size_t(count));
            copied += uLong(count);
            stream.position_ += count;
        }
        return copied;
    }

    static long seek(voidpf, voidpf opaque, ZPOS64_T offset, int origin)
    {
        auto& stream = *static_cast<WindowedStream*>(opaque);
        qint64 base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = stream.position_;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = stream.file_.size();
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        if (offset > ZPOS64_T(std::numeric_limits<qint64>::max() - base))
            return -1;
        stream.position_ = base + qint64(offset);
        return 0;
    }

    // The window holding the current position, read afresh in place of the one used longer
    // ago; none at the end of the file or when the read fails.
    const Window* windowAt(qint64 wanted)
    {
        for (int i = 0; i < 2; ++i)
            if (windows_[i].holds(position_)) {
                recent_ = i;
                return &windows_[i];
            }
        recent_ = 1 - recent_;
        Window& window = windows_[recent_];
        window.start = position_;
        window.bytes.clear();
        if (!file_.seek(position_)) {
            failed_ = true;
            return nullptr;
        }
        window.bytes = file_.read(std::max(kWindow, std::min(wanted, kChunk)));
        if (file_.error() != QFileDevice::NoError)
            failed_ = true;
        return window.bytes.isEmpty() ? nullptr : &window;
    }

    QFile file_;
    Window windows_[2];
    int recent_ = 0;
    qint64 position_ = 0;
    bool failed_ = false;
};

unzFile openArchive(const QString& path)
{
    auto functions = WindowedStream::functions();
    return unzOpen2_64(QFile::encodeName(path).constData(), &functions);
}

class UnzipFile {
public:
    explicit UnzipFile(const QString& path) : handle_(openArchive(path)) { }
    ~UnzipFile()
    {
        if (handle_)
            unzClose(handle_);
    }
    unzFile get() const { return handle_; }

private:
    unzFile handle_;
};

// Where the current entry's packed bytes lie in the archive, as its local header places them.
Result<std::pair<quint64, quint64>> packedSpan(unzFile zip, const unz_file_info64& info)
{
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(zip, &method, &level, 1) != UNZ_OK)
        return unreadable(QStringLiteral("an entry cannot be opened"));
    const quint64 start = quint64(unzGetCurrentFileZStreamPos64(zip));
    unzCloseCurrentFile(zip);
    return std::pair{start, start + quint64(info.compressed_size)};
}

// Checks what the central directory declares before anything is written.
Result<void> checkDeclaredSizes(unzFile zip, const ArchiveLimits& limits,
                                const QString& destinationParent)
{
    unz_global_info64 global;
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK)
        return unreadable(QStringLiteral("no directory of entries"));
    if (qint64(global.number_entry) > limits.maxEntries)
        return tooLarge(QStringLiteral("The archive holds %1 entries; at most %2 are read.")
                            .arg(global.number_entry)
                            .arg(limits.maxEntries));
    qint64 total = 0;
    std::vector<std::pair<quint64, quint64>> spans; // of each entry's packed bytes
    int status = unzGoToFirstFile(zip);
    for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return unreadable(QStringLiteral("a damaged entry"));
        if (auto span = packedSpan(zip, info); !span)
            return span.error();
        else if (span->second > span->first)
            spans.push_back(*span);
        const qint64 size = qint64(info.uncompressed_size);
        if (size < 0 || size > limits.maxEntrySize)
            return tooLarge(
                QStringLiteral("An entry of the archive unpacks to more than %1 bytes.").arg(limits.maxEntrySize));
        if (limits.exceedsRatio(size, qint64(info.compressed_size)))
            return tooLarge(QStringLiteral("An entry of the archive unpacks to far more than it holds."));
        total += size;
        if (total > limits.maxTotalSize)
            return tooLarge(QStringLiteral("The archive unpacks to more than %1 bytes.").arg(limits.maxTotalSize));
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return unreadable(QStringLiteral("a damaged directory of entries"));
    // Entries that share packed bytes unpack them once each: a small file would write many
    // times its size while every entry looks sound by itself.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            return tooLarge(QStringLiteral("Entries of the archive overlap."));
    const QStorageInfo storage(destinationParent);
    if (storage.isValid() && storage.bytesAvailable() >= 0 && total > storage.bytesAvailable())
        return tooLarge(QStringLiteral("The archive unpacks to %1 bytes; the disk has room for %2.")
                            .arg(total)
                            .arg(storage.bytesAvailable()));
    return {};
}

// An archive whose directory passed its checks before anything is written.
Result<std::unique_ptr<UnzipFile>> openChecked(const QString& path, const ArchiveLimits& limits)
{
    auto zip = std::make_unique<UnzipFile>(path);
    if (!zip->get())
        return unreadable(QStringLiteral("not a ZIP archive"));
    if (auto checked = checkDeclaredSizes(zip->get(), limits, TemporaryFolder::temporaryPath()); !checked)
        return checked.error();
    return zip;
}

// Hands each entry of the archive in its directory's order to visit, with its name as written,
// its place in a folder (none where it would lie outside one) and its header; visit may end the
// walk with an error.
using EntryVisit =
    std::function<Result<void>(const QString& name, const std::optional<QString>& place, const unz_file_info64&)>;

Result<void> walkEntries(unzFile zip, const EntryVisit& visit)
{
    int status = unzGoToFirstFile(zip);
    for (; status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info;
        const auto named = currentEntry(zip, info);
        if (!named)
            return unreadable(QStringLiteral("a damaged entry"));
        if (auto visited = visit(*named, platform::safeRelativePath(*named), info); !visited)
            return visited;
    }
    if (status != UNZ_END_OF_LIST_OF_FILE)
        return unreadable(QStringLiteral("a damaged directory of entries"));
    return {};
}

// The file entries the archive's directory lists, in its order; none when it has no directory
// that can be read.
std::optional<QStringList> directoryFiles(const QString& path, const ArchiveLimits& limits)
{
    UnzipFile zip(path);
    unz_global_info64 global;
    if (!zip.get() || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK)
        return std::nullopt;
    QStringList names;
    int status = unzGoToFirstFile(zip.get());
    for (; status == UNZ_OK && names.size() < limits.maxEntries; status = unzGoToNextFile(zip.get())) {
        unz_file_info64 info;
        const auto named = currentEntry(zip.get(), info);
        if (!named)
            return std::nullopt;
        const QString& name = *named;
        if (!name.endsWith(QLatin1Char('/')) && !name.endsWith(QLatin1Char('\\')))
            names << name;
    }
    return names;
}

// Writes the current entry to the file; the running total counts across entries.
Result<void> writeEntry(unzFile zip, const unz_file_info64& info, const QString& filePath, const ArchiveLimits& limits,
                        qint64& total)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Error{QStringLiteral("“%1” could not be written: %2").arg(filePath, file.errorString()),
                     platform::ArchiveWriteFailed};
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return unreadable(QStringLiteral("an entry cannot be opened"));
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 size = 0;
    for (;;) {
        const int count = unzReadCurrentFile(zip, buffer.data(), unsigned(buffer.size()));
        if (count == 0)
            break;
        if (count < 0) {
            unzCloseCurrentFile(zip);
            return unreadable(QStringLiteral("a damaged entry"));
        }
        size += count;
        total += count;
        // The declared sizes were checked; an entry that unpacks to more lies about itself.
        if (size > qint64(info.uncompressed_size)) {
            unzCloseCurrentFile(zip);
            return tooLarge(QStringLiteral("An entry of the archive unpacks to more than it declares."));
        }
        if (total > limits.maxTotalSize) {
            unzCloseCurrentFile(zip);
            return tooLarge(QStringLiteral("The archive unpacks to more than %1 bytes.").arg(limits.maxTotalSize));
        }
        if (file.write(buffer.constData(), count) != count) {
            unzCloseCurrentFile(zip);
            return Error{QStringLiteral("“%1” could not be written: %2").arg(filePath, file.errorString()),
                         platform::ArchiveWriteFailed};
        }
    }
    if (unzCloseCurrentFile(zip) != UNZ_OK)
        return unreadable(QStringLiteral("an entry fails its checksum"));
    return {};
}

// The file name an entry gets when entries are read one by one: its index and the last
// "."-separated piece of its path.
std::optional<QString> flattenedName(int index, const QString& entryPath)
{
    const QString extension = entryPath.section(QLatin1Char('.'), -1);
    if (extension.contains(QLatin1Char('/')) || extension.contains(QLatin1Char('\\')))
        return std::nullopt;
    return QString::number(index) + QLatin1Char('.') + extension;
}

qint64 leadingNumber(const QString& name)
{
    qsizetype end = 0;
    while (end < name.size() && name.at(end).isDigit() && name.at(end).unicode() < 128)
        ++end;
    bool ok = false;
    const qint64 number = name.left(end).toLongLong(&ok);
    return ok ? number : -1;
}

class ZipWriter {
public:
    explicit ZipWriter(const QString& path)
        : handle_(zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE))
    {
    }
    ~ZipWriter()
    {
        if (handle_)
            zipClose(handle_, nullptr);
    }
    zipFile get() const { return handle_; }
    bool close()
    {
        const int status = zipClose(handle_, nullptr);
        handle_ = nullptr;
        return status == ZIP_OK;
    }

private:
    zipFile handle_;
};

Result<void> addStoredEntry(zipFile zip, const QString& filePath, const QString& name)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return Error{QStringLiteral("“%1” could not be read: %2").arg(filePath, file.errorString()),
                     platform::ArchiveWriteFailed};
    const QDateTime now = QDateTime::currentDateTime();
    zip_fileinfo info{};
    info.tmz_date.tm_year = uInt(now.date().year());
    info.tmz_date.tm_mon = uInt(now.date().month() - 1);
    info.tmz_date.tm_mday = uInt(now.date().day());
    info.tmz_date.tm_hour = uInt(now.time().hour());
    info.tmz_date.tm_min = uInt(now.time().minute());
    info.tmz_date.tm_sec = uInt(now.time().second());
    info.external_fa = uLong(0100644) << 16;
    const QByteArray utf8 = name.toUtf8();
    const int zip64 = file.size() >= 0xffffffffLL ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip, utf8.constData(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, (kUnixHost << 8) | 45, kUtf8NameFlag,
                                zip64) != ZIP_OK)
        return Error{QStringLiteral("The entry “%1” could not be added to the archive.").arg(name),
                     platform::ArchiveWriteFailed};
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 count = file.read(buffer.data(), buffer.size());
        if (count < 0 || (count > 0 && zipWriteInFileInZip(zip, buffer.constData(), unsigned(count)) != ZIP_OK)) {
            zipCloseFileInZip(zip);
            return Error{QStringLiteral("The entry “%1” could not be written into the archive.").arg(name),
                         platform::ArchiveWriteFailed};
        }
        if (count == 0)
            break;
    }
    if (zipCloseFileInZip(zip) != ZIP_OK)
        return Error{QStringLiteral("The entry “%1” could not be finished.").arg(name), platform::ArchiveWriteFailed};
    return {};
}

} // namespace

Result<void> Archiver::zip(const QString& archivePath) const
{
    QStringList names = QDir(path()).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return leadingNumber(a) < leadingNumber(b); });
    const auto fail = [&](Error error) -> Result<void> {
        QFile::remove(archivePath);
        return error;
    };
    ZipWriter writer(archivePath);
    if (!writer.get())
        return fail(Error{QStringLiteral("The archive “%1” could not be made.").arg(archivePath),
                          platform::ArchiveWriteFailed});
    for (const QString& name : names) {
        if (auto added = addStoredEntry(writer.get(), path() + QLatin1Char('/') + name, name); !added)
            return fail(added.error());
    }
    if (!writer.close())
        return fail(Error{QStringLiteral("The archive “%1” could not be finished.").arg(archivePath),
                          platform::ArchiveWriteFailed});
    return {};
}

QString Unarchiver::unarchivedPath()
{
    return TemporaryFolder::temporaryPath() + QStringLiteral("/unarchived");
}

void Unarchiver::removeLeftovers()
{
    TemporaryFolder::removeAbandoned(unarchivedPath());
}

Result<std::shared_ptr<TemporaryFolder>> Unarchiver::unzip(Unread* unread) const
{
    ArchiveLimits limits = limits_;
    limits.maxTotalSize = limits_.budgetFor(QFileInfo(path()).size());
    qint64 written = 0;
    auto whole = unzipWhole(limits, written);
    if (whole || whole.error().code == platform::ArchiveTooLarge)
        return whole;
    qCInfo(lcApp) << "Reading the archive entry by entry:" << whole.error().message;
    limits.maxTotalSize = std::max<qint64>(limits.maxTotalSize - written, 0);
    return unzipEntries(limits, unread);
}

Result<std::shared_ptr<TemporaryFolder>> Unarchiver::unarchive() const
{
    auto folder = TemporaryFolder::makeHeld(unarchivedPath());
    if (!folder)
        return folder.error();
    if (auto extracted = platform::AppleArchive::extract(path(), (*folder)->path()); !extracted)
        return extracted.error();
    return folder;
}

Result<std::shared_ptr<TemporaryFolder>> Unarchiver::unzipWhole(const ArchiveLimits& limits, qint64& total) const
{
    auto zip = openChecked(path(), limits);
    if (!zip)
        return zip.error();
    auto made = TemporaryFolder::makeHeld(unarchivedPath());
    if (!made)
        return made.error();
    const std::shared_ptr<TemporaryFolder> folder = *made;
    const QDir destination(folder->path());
    const auto write = [&](const QString& name, const std::optional<QString>& relative,
                           const unz_file_info64& info) -> Result<void> {
        if (!relative || isLink(info)) {
            qCWarning(lcApp) << "Skipped the archive entry" << name << (relative ? "(a link)" : "(outside the folder)");
            return {};
        }
        if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
            destination.mkpath(*relative);
            return {};
        }
        const QString filePath = destination.filePath(*relative);
        if (!QFileInfo(filePath).dir().mkpath(QStringLiteral(".")) || QFileInfo(filePath).isDir()) {
            qCWarning(lcApp) << "Skipped the archive entry" << name << "(its folder cannot be made)";
            return {};
        }
        return writeEntry((*zip)->get(), info, filePath, limits, total);
    };
    if (auto walked = walkEntries((*zip)->get(), write); !walked)
        return walked.error();
    return folder;
}

Result<ArchiveEntries> Unarchiver::entries() const
{
    ArchiveLimits limits = limits_;
    limits.maxTotalSize = limits_.budgetFor(QFileInfo(path()).size());
    auto zip = openChecked(path(), limits);
    if (!zip)
        return zip.error();
    ArchiveEntries listed;
    listed.path_ = path();
    QHash<QString, size_t> places;
    const auto list = [&](const QString& name, const std::optional<QString>& relative,
                          const unz_file_info64& info) -> Result<void> {
        if (!relative || relative->isEmpty() || isLink(info))
            return {};
        unz64_file_pos position;
        if (unzGetFilePos64((*zip)->get(), &position) != UNZ_OK)
            return unreadable(QStringLiteral("a damaged entry"));
        ArchiveEntries::Entry entry{*relative, name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')),
                                    qint64(info.uncompressed_size), quint64(position.pos_in_zip_directory),
                                    quint64(position.num_of_file)};
        if (const auto known = places.constFind(entry.path); known != places.constEnd()) {
            listed.entries_[*known] = entry;
            return {};
        }
        places.insert(entry.path, listed.entries_.size());
        listed.entries_.push_back(std::move(entry));
        return {};
    };
    if (auto walked = walkEntries((*zip)->get(), list); !walked)
        return walked.error();
    return listed;
}

ArchiveEntries::Reader::Reader(const ArchiveEntries& entries) : entries_(entries), handle_(openArchive(entries.path()))
{
}

ArchiveEntries::Reader::~Reader()
{
    if (handle_)
        unzClose(handle_);
}

Result<QByteArray> ArchiveEntries::Reader::read(const Entry& entry)
{
    const unz64_file_pos position{entry.directoryPosition, entry.number};
    if (!handle_ || unzGoToFilePos64(handle_, &position) != UNZ_OK || unzOpenCurrentFile(handle_) != UNZ_OK)
        return unreadable(QStringLiteral("an entry cannot be opened"));
    QByteArray bytes(entry.size, Qt::Uninitialized);
    const int count = entry.size > 0 ? unzReadCurrentFile(handle_, bytes.data(), unsigned(bytes.size())) : 0;
    // One byte more than declared tells an entry that lies about its size.
    char beyond = 0;
    const int more = unzReadCurrentFile(handle_, &beyond, 1);
    const bool checked = unzCloseCurrentFile(handle_) == UNZ_OK;
    if (count < 0 || more < 0)
        return unreadable(QStringLiteral("a damaged entry"));
    if (more > 0)
        return tooLarge(QStringLiteral("An entry of the archive unpacks to more than it declares."));
    if (count != bytes.size())
        return unreadable(QStringLiteral("an entry is cut short"));
    if (!checked)
        return unreadable(QStringLiteral("an entry fails its checksum"));
    return bytes;
}

Result<std::shared_ptr<TemporaryFolder>> Unarchiver::unzipEntries(const ArchiveLimits& limits, Unread* unread) const
{
    auto reader = platform::ZipArchiveReader::open(path(), limits);
    if (!reader)
        return reader.error();
    auto made = TemporaryFolder::makeHeld(unarchivedPath());
    if (!made)
        return made.error();
    const std::shared_ptr<TemporaryFolder> folder = *made;
    int extracted = 0;
    qsizetype files = 0;
    for (int index = 0;; ++index) {
        auto entry = (*reader)->next();
        if (!entry) {
            if (entry.error().code == platform::ArchiveTooLarge)
                return entry.error();
            qCWarning(lcApp) << "Stopped reading the archive:" << entry.error().message;
            break;
        }
        if (!entry->has_value())
            break;
        if ((*entry)->isFile)
            ++files;
        const auto name = flattenedName(index, (*entry)->path);
        if (!(*entry)->isFile || !name)
            continue;
        auto written = (*reader)->extract(folder->file(*name));
        if (written) {
            ++extracted;
        } else if (written.error().code == platform::ArchiveTooLarge) {
            return written.error();
        } else {
            qCWarning(lcApp) << "Skipped an archive entry:" << written.error().message;
            if (unread)
                unread->entries << (*entry)->path;
        }
    }
    if (unread) {
        // The entries met are the directory's first ones: those after them were not reached.
        if (const auto listed = directoryFiles(path(), limits))
            unread->entries << listed->mid(files);
        else
            unread->rest = true;
    }
    if (extracted == 0)
        return unreadable(QStringLiteral("no entry could be read"));
    return folder;
}

} // namespace nimo::File
