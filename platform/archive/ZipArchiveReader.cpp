#include "platform/archive/ZipArchiveReader.h"

#include <QFile>
#include <archive.h>
#include <archive_entry.h>

namespace platform {

namespace {

Error readError(struct archive* handle, const QString& what)
{
    const char* reason = archive_error_string(handle);
    return Error{what + (reason ? QStringLiteral(": ") + QString::fromLocal8Bit(reason) : QString()),
                 ArchiveUnreadable};
}

Error tooLarge(const QString& what)
{
    return Error{what, ArchiveTooLarge};
}

} // namespace

ZipArchiveReader::ZipArchiveReader(struct archive* handle, const ArchiveLimits& limits)
    : archive_(handle), limits_(limits)
{
}

ZipArchiveReader::~ZipArchiveReader()
{
    archive_read_free(archive_);
}

Result<std::unique_ptr<ZipArchiveReader>> ZipArchiveReader::open(const QString& path, const ArchiveLimits& limits)
{
    struct archive* handle = archive_read_new();
    archive_read_support_format_zip_streamable(handle);
    if (archive_read_open_filename(handle, QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        Error error = readError(handle, QStringLiteral("The archive could not be opened"));
        archive_read_free(handle);
        return error;
    }
    return std::unique_ptr<ZipArchiveReader>(new ZipArchiveReader(handle, limits));
}

Result<std::optional<ZipArchiveReader::Entry>> ZipArchiveReader::next()
{
    if (finished_)
        return std::optional<Entry>();
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) {
        finished_ = true;
        return std::optional<Entry>();
    }
    if (status < ARCHIVE_WARN) {
        finished_ = true;
        return readError(archive_, QStringLiteral("The archive is damaged"));
    }
    if (++entries_ > limits_.maxEntries) {
        finished_ = true;
        return tooLarge(QStringLiteral("The archive holds more than %1 entries.").arg(limits_.maxEntries));
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* local = utf8 ? nullptr : archive_entry_pathname(entry);
    Entry result;
    result.path = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(local ? local : "");
    result.isFile = archive_entry_filetype(entry) == AE_IFREG;
    return std::optional<Entry>(std::move(result));
}

Result<void> ZipArchiveReader::extract(const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Error{QStringLiteral("“%1” could not be written: %2").arg(filePath, file.errorString()),
                     ArchiveWriteFailed};
    const auto fail = [&](Error error) -> Result<void> {
        file.remove();
        if (error.code == ArchiveTooLarge)
            finished_ = true;
        return error;
    };
    qint64 size = 0;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t count = archive_read_data(archive_, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0)
            return fail(readError(archive_, QStringLiteral("An entry of the archive is damaged")));
        size += count;
        written_ += count;
        if (size > limits_.maxEntrySize)
            return fail(tooLarge(
                QStringLiteral("An entry of the archive unpacks to more than %1 bytes.").arg(limits_.maxEntrySize)));
        if (written_ > limits_.maxTotalSize)
            return fail(
                tooLarge(QStringLiteral("The archive unpacks to more than %1 bytes.").arg(limits_.maxTotalSize)));
        if (limits_.exceedsRatio(written_, archive_filter_bytes(archive_, -1)))
            return fail(tooLarge(QStringLiteral("The archive unpacks to far more than it holds.")));
        if (file.write(buffer, count) != count)
            return fail(Error{QStringLiteral("“%1” could not be written: %2").arg(filePath, file.errorString()),
                              ArchiveWriteFailed});
    }
    if (!file.flush())
        return fail(Error{QStringLiteral("“%1” could not be written: %2").arg(filePath, file.errorString()),
                          ArchiveWriteFailed});
    return {};
}

} // namespace platform
