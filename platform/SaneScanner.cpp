#include "platform/SaneScanner.h"

#include "platform/vision/ScannerReply.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <sane/sane.h>
#include <sane/saneopts.h>

namespace platform::Vision::Sane {

namespace {

class Session {
public:
    Session() { ready_ = sane_init(nullptr, nullptr) == SANE_STATUS_GOOD; }
    ~Session()
    {
        if (ready_)
            sane_exit();
    }
    bool ready() const { return ready_; }

private:
    bool ready_ = false;
};

Error failure(const QString& message, int code = DocumentScanner::scanFailed)
{
    return Error{message, code};
}

QString saneText(SANE_String_Const text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// An open device, closed when it goes.
class OpenDevice {
public:
    explicit OpenDevice(SANE_Handle handle) : handle_(handle) { }
    ~OpenDevice()
    {
        sane_cancel(handle_);
        sane_close(handle_);
    }
    SANE_Handle handle() const { return handle_; }

    std::pair<int, const SANE_Option_Descriptor*> option(const char* name) const
    {
        SANE_Int count = 0;
        if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return {-1, nullptr};
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
            if (d && d->name && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap) &&
                SANE_OPTION_IS_SETTABLE(d->cap))
                return {i, d};
        }
        return {-1, nullptr};
    }

    // The first value of a string option's list that the test picks; none when none does.
    std::optional<QString> choice(const char* name, const std::function<bool(const QString&)>& wanted) const
    {
        const auto [index, d] = option(name);
        if (!d || d->type != SANE_TYPE_STRING || d->constraint_type != SANE_CONSTRAINT_STRING_LIST)
            return std::nullopt;
        for (const SANE_String_Const* value = d->constraint.string_list; *value; ++value)
            if (wanted(saneText(*value)))
                return saneText(*value);
        return std::nullopt;
    }

    void setString(const char* name, const QString& value) const
    {
        const auto [index, d] = option(name);
        if (!d || d->type != SANE_TYPE_STRING)
            return;
        QByteArray buffer = value.toUtf8();
        buffer.resize(std::max<qsizetype>(d->size, buffer.size() + 1), '\0');
        sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buffer.data(), nullptr);
    }

    // Sets a resolution option to the nearest value it allows.
    void setResolution(int dpi) const
    {
        const auto [index, d] = option(SANE_NAME_SCAN_RESOLUTION);
        if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
            return;
        const bool fixed = d->type == SANE_TYPE_FIXED;
        SANE_Word value = fixed ? SANE_FIX(dpi) : dpi;
        if (d->constraint_type == SANE_CONSTRAINT_RANGE)
            value = std::clamp(value, d->constraint.range->min, d->constraint.range->max);
        else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list[0] > 0) {
            SANE_Word best = d->constraint.word_list[1];
            for (SANE_Word i = 1; i <= d->constraint.word_list[0]; ++i)
                if (std::abs(d->constraint.word_list[i] - value) < std::abs(best - value))
                    best = d->constraint.word_list[i];
            value = best;
        }
        sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, &value, nullptr);
    }

private:
    SANE_Handle handle_;
};

bool isFeeder(const QString& source)
{
    return source.contains(QLatin1String("ADF"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("Feeder"), Qt::CaseInsensitive);
}

// One sample of the page's data as eight bits.
uchar sample(const uchar* row, int index, int depth)
{
    if (depth == 8)
        return row[index];
    if (depth == 16) {
        quint16 value;
        std::memcpy(&value, row + 2 * index, 2);
        return uchar(value >> 8);
    }
    // One bit a pixel, set for black.
    return (row[index / 8] & (0x80 >> (index % 8))) ? 0 : 255;
}

Result<QImage> picture(const SANE_Parameters& p, const QByteArray& data)
{
    const bool rgb = p.format == SANE_FRAME_RGB;
    const int lines = int(data.size() / p.bytes_per_line);
    QImage image(p.pixels_per_line, lines, rgb ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull() || image.sizeInBytes() > ScannerReply::maximumPageBytes)
        return failure(QStringLiteral("The scanned page is too large."));
    const int channels = rgb ? 3 : 1;
    for (int y = 0; y < lines; ++y) {
        const auto* row = reinterpret_cast<const uchar*>(data.constData()) + qsizetype(y) * p.bytes_per_line;
        uchar* out = image.scanLine(y);
        for (int x = 0; x < p.pixels_per_line * channels; ++x)
            out[x] = sample(row, x, p.depth);
    }
    return image;
}

// Reads the page the scanner has started.
Result<QImage> readPage(const OpenDevice& device)
{
    SANE_Parameters p;
    if (sane_get_parameters(device.handle(), &p) != SANE_STATUS_GOOD)
        return failure(QStringLiteral("The scanner did not say what it sends."));
    const bool known =
        (p.format == SANE_FRAME_GRAY || (p.format == SANE_FRAME_RGB && p.depth != 1)) &&
        (p.depth == 1 || p.depth == 8 || p.depth == 16) && p.last_frame && p.pixels_per_line > 0 &&
        p.bytes_per_line >= (qint64(p.pixels_per_line) * (p.format == SANE_FRAME_RGB ? 3 : 1) * p.depth + 7) / 8;
    if (!known)
        return failure(QStringLiteral("The scanner sends pages in a form that cannot be read."));
    QByteArray data;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    while (true) {
        SANE_Int length = 0;
        const SANE_Status status =
            sane_read(device.handle(), reinterpret_cast<SANE_Byte*>(buffer.data()), SANE_Int(buffer.size()), &length);
        if (status == SANE_STATUS_EOF)
            break;
        if (status != SANE_STATUS_GOOD)
            return failure(QStringLiteral("The scanner stopped: %1.").arg(saneText(sane_strstatus(status))));
        data.append(buffer.constData(), length);
        if (data.size() > ScannerReply::maximumPageBytes)
            return failure(QStringLiteral("The scanned page is too large."));
    }
    return picture(p, data);
}

// Every page the open device gives: one from the glass, each sheet until the feeder is empty.
Result<void> readPages(const OpenDevice& device, const Reply& reply)
{
    if (const auto colour =
            device.choice(SANE_NAME_SCAN_MODE, [](const QString& v) { return v == QLatin1String("Color"); }))
        device.setString(SANE_NAME_SCAN_MODE, *colour);
    device.setResolution(DocumentScanner::resolution);
    // Sheets in the feeder are what the user put there to scan; an empty feeder falls back
    // to the glass.
    const auto feeder = device.choice(SANE_NAME_SCAN_SOURCE, isFeeder);
    const auto flatbed = device.choice(SANE_NAME_SCAN_SOURCE, [](const QString& v) { return !isFeeder(v); });
    if (feeder)
        device.setString(SANE_NAME_SCAN_SOURCE, *feeder);

    int pages = 0;
    bool fromFeeder = feeder.has_value();
    while (pages < (fromFeeder ? DocumentScanner::maximumPages : 1)) {
        const SANE_Status status = sane_start(device.handle());
        if (status == SANE_STATUS_NO_DOCS && pages == 0 && fromFeeder && flatbed) {
            sane_cancel(device.handle());
            device.setString(SANE_NAME_SCAN_SOURCE, *flatbed);
            fromFeeder = false;
            continue;
        }
        if (status == SANE_STATUS_NO_DOCS && pages > 0)
            break;
        if (status != SANE_STATUS_GOOD)
            return failure(QStringLiteral("The scanner did not start: %1.").arg(saneText(sane_strstatus(status))));
        const auto page = readPage(device);
        if (!page.ok())
            return page.error();
        if (!reply.page(*page))
            return failure(QStringLiteral("The scanned page could not be passed on."));
        ++pages;
    }
    return {};
}

} // namespace

void devices(const Reply& reply)
{
    Session session;
    const SANE_Device** list = nullptr;
    int found = 0;
    if (session.ready() && sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD) {
        for (; list && *list; ++list, ++found)
            if (!reply.device({saneText((*list)->name), saneText((*list)->vendor), saneText((*list)->model)}))
                return reply.finish(failure(QStringLiteral("The scanners could not be passed on.")));
    }
    if (found == 0)
        return reply.finish(failure(QStringLiteral("No document scanner was found."), DocumentScanner::noDevice));
    reply.finish({});
}

void scan(const QString& deviceName, const Reply& reply)
{
    Session session;
    SANE_Handle handle = nullptr;
    if (!session.ready() || sane_open(deviceName.toUtf8().constData(), &handle) != SANE_STATUS_GOOD)
        return reply.finish(failure(QStringLiteral("The document scanner \"%1\" was not found.").arg(deviceName),
                                    DocumentScanner::noDevice));
    const OpenDevice device(handle);
    reply.finish(readPages(device, reply));
}

} // namespace platform::Vision::Sane
