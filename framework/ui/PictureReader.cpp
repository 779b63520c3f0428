#include "framework/ui/PictureReader.h"

#include "framework/ui/Image.h"
#include "framework/ui/Svg.h"
#include "platform/sandbox/Sandbox.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>
#include <algorithm>

namespace pantry {

namespace {

// A JPEG of more scans than this is read in the decoder program: each scan passes over the
// whole picture, and encoders write about ten.
constexpr int maxJpegScansHere = 32;
// A JPEG of several scans holds all its coefficients while decoding, outside Qt's allocation
// limit: two bytes a sample, a sample a pixel for each component the frame declares, over the
// picture padded to whole blocks of the largest sampling.
constexpr int coefficientBytesPerSample = 2;
constexpr int largestBlockSide = 32;

// Readers that Qt's allocation limit bounds and that read nothing but their own pixels.
bool readsBoundedHere(const QByteArray& format)
{
    return format == "png" || format == "gif" || format == "bmp" || format == "webp";
}

// The most components that a frame marker anywhere in the bytes declares: a reader skips stray
// bytes between markers, so any of them may be the frame it reads.
int mostJpegComponents(const QByteArray& bytes)
{
    int most = 1;
    for (qsizetype at = bytes.indexOf('\xff'); at >= 0 && at + 9 < bytes.size(); at = bytes.indexOf('\xff', at + 1)) {
        const auto marker = quint8(bytes[at + 1]);
        // Frame markers are C0 to CF but for C4 (Huffman tables), C8 (reserved) and CC
        // (arithmetic conditioning).
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc)
            most = std::max(most, int(quint8(bytes[at + 9])));
    }
    return most;
}

qint64 paddedToBlocks(int side)
{
    return (qint64(side) + largestBlockSide - 1) / largestBlockSide * largestBlockSide;
}

// Whether a JPEG reader could decode the bytes at the cost of a few scans. A reader skips
// stray bytes between markers and finds a scan wherever its marker stands, so every scan
// marker in the bytes counts (those inside metadata too, which only errs on the safe side);
// likewise any progressive frame marker makes the picture progressive.
bool fewJpegScans(const QByteArray& bytes, const QSize& size)
{
    const qsizetype scans = bytes.count("\xff\xda");
    const bool progressive = bytes.contains("\xff\xc2") || bytes.contains("\xff\xca");
    if (!progressive && scans <= 1)
        return true;
    const qint64 coefficients = paddedToBlocks(size.width()) * paddedToBlocks(size.height()) *
                                mostJpegComponents(bytes) * coefficientBytesPerSample;
    return scans <= maxJpegScansHere && coefficients <= Image::maxAllocationMegabytes * 1048576LL;
}

// The logical screen of a GIF, which its reader decodes whole whatever its frames' sizes; empty
// where the file does not give one.
QSize gifScreen(const QByteArray& bytes)
{
    if (bytes.size() < 10)
        return {};
    return {qFromLittleEndian<quint16>(bytes.constData() + 6), qFromLittleEndian<quint16>(bytes.constData() + 8)};
}

struct Reader {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QImageReader reader;

    explicit Reader(const QByteArray& data) : bytes(data)
    {
        QImageReader::setAllocationLimit(Image::maxAllocationMegabytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
    }
};

} // namespace

PictureReader::PictureReader(const QByteArray& bytes) : bytes_(bytes)
{
    Reader reader(bytes);
    // The format is told from the first bytes; nothing is parsed yet.
    if (!reader.reader.canRead())
        return;
    const QByteArray format = reader.reader.format();
    Route route = routeOf(format, bytes);
    if (route == Route::decoder) {
        const auto header = platform::Sandbox::pictureHeader(bytes);
        if (!header)
            return;
        stored_ = header->stored;
        turned_ = header->turned;
    } else if (route != Route::refused) {
        stored_ = reader.reader.size();
        turned_ = reader.reader.transformation() & QImageIOHandler::TransformationRotate90;
        if (format == "jpeg" && !fewJpegScans(bytes, stored_))
            route = Route::pixelsInDecoder;
        if (format == "gif" && !gifScreen(bytes).isEmpty())
            stored_ = gifScreen(bytes);
        // The reader draws every frame on the whole screen before it scales: a screen past the
        // pixel cap is drawn in the decoder.
        if (format == "gif" && qint64(stored_.width()) * stored_.height() > Image::maxDecodedPixels)
            route = Route::pixelsInDecoder;
    }
    if (stored_.isEmpty() || qint64(stored_.width()) * stored_.height() > Image::maxClaimedPixels)
        return;
    route_ = route;
}

bool PictureReader::readsHeaderHere(const QByteArray& bytes)
{
    Reader reader(bytes);
    return !reader.reader.canRead() || routeOf(reader.reader.format(), bytes) != Route::decoder;
}

PictureReader::Route PictureReader::routeOf(const QByteArray& format, const QByteArray& bytes)
{
    // An SVG is checked before any reader parses it, since parsing already opens what it names.
    if (format == "svg")
        return Svg::isSelfContained(bytes) ? Route::decoder : Route::refused;
    if (format == "svgz")
        return Route::refused;
    if (readsBoundedHere(format) || format == "jpeg")
        return Route::here;
    if (format == "heic")
        return Route::pixelsInDecoder;
    return Route::decoder;
}

QImage PictureReader::read(const QSize& upright) const
{
    if (route_ == Route::refused || upright.isEmpty())
        return {};
    if (route_ != Route::here)
        return platform::Sandbox::picture(bytes_, upright, stored_).valueOr(QImage());
    Reader reader(bytes_);
    if (upright != uprightSize())
        reader.reader.setScaledSize(turned_ ? upright.transposed() : upright);
    return reader.reader.read();
}

} // namespace pantry
