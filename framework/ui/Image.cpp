#include "framework/ui/Image.h"

#include "framework/ui/Svg.h"
#include "platform/pdf/PdfPage.h"
#include "platform/sandbox/Sandbox.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSizeF>
#include <QStringDecoder>
#include <cmath>

namespace pantry {

struct Image::State {
    mutable QMutex mutex;
    // The bytes the pixels come from, kept until they are decoded even when the original
    // bytes are dropped.
    QByteArray source;
    std::optional<QByteArray> originalData;
    size_t dataHash = 0;
    mutable QImage bitmap;
    mutable bool decoded = false;
    // The bitmap's size as the header gives it, while the bytes are not decoded.
    mutable std::optional<QSize> headerSize;
};

namespace {

// A reader of the bytes set up to decode upright and within the pixel caps; none when the
// bytes are not a picture it can read or claim an absurd size.
namespace Jpeg {

// A progressive JPEG with more scans than this is decoded in the decoder program: each scan
// passes over the whole picture, and encoders write about ten.
constexpr int maxScansInProcess = 32;
// A progressive JPEG holds all its coefficients while decoding: two bytes a sample, and up
// to three samples a pixel.
constexpr int coefficientBytesPerPixel = 6;

// The scans of a progressive JPEG, counted up to one past `limit`; 0 for any other JPEG.
int progressiveScans(const QByteArray& bytes, int limit)
{
    const auto byte = [&](qsizetype i) { return i < bytes.size() ? quint8(bytes[i]) : 0; };
    bool progressive = false;
    int scans = 0;
    qsizetype at = 2;
    while (at + 4 <= bytes.size() && scans <= limit) {
        if (byte(at) != 0xff)
            return scans;
        const quint8 marker = byte(at + 1);
        if (marker == 0xff || (marker >= 0xd0 && marker <= 0xd7)) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        if (marker == 0xd9)
            break;
        if (marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce)
            progressive = true;
        at += 2 + (byte(at + 2) << 8 | byte(at + 3));
        if (marker != 0xda)
            continue;
        if (!progressive)
            return 0;
        ++scans;
        // The scan's coded data runs to the next marker that is not a stuffed 0xff or a restart.
        while (at + 1 < bytes.size() && !(byte(at) == 0xff && byte(at + 1) != 0 && (byte(at + 1) < 0xd0 || byte(at + 1) > 0xd7)))
            ++at;
    }
    return progressive ? scans : 0;
}

} // namespace Jpeg

struct Reader {
    QByteArray bytes;
    QBuffer buffer;
    QImageReader reader;

    explicit Reader(const QByteArray& data) : bytes(data), buffer(&bytes)
    {
        QImageReader::setAllocationLimit(Image::maxAllocationMegabytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
    }

    bool usable()
    {
        if (!reader.canRead() || !selfContained())
            return false;
        const QSize size = reader.size();
        if (!size.isValid())
            return true;
        return qint64(size.width()) * size.height() <= Image::maxClaimedPixels;
    }

    // Scales the decoding so that the larger side is at most maxSide pixels.
    void limitLargerSide(double maxSide)
    {
        const QSize size = reader.size();
        if (!size.isValid() || maxSide <= 0)
            return;
        const double ratio = maxSide / double(qMax(size.width(), size.height()));
        if (ratio < 1)
            reader.setScaledSize(QSize(qMax(1, qRound(size.width() * ratio)), qMax(1, qRound(size.height() * ratio))));
    }

    void limitPixels()
    {
        const QSize size = reader.scaledSize().isValid() ? reader.scaledSize() : reader.size();
        if (!size.isValid())
            return;
        const qint64 pixels = qint64(size.width()) * size.height();
        if (pixels <= Image::maxDecodedPixels)
            return;
        const double scale = std::sqrt(double(Image::maxDecodedPixels) / double(pixels));
        reader.setScaledSize(QSize(qMax(1, int(size.width() * scale)), qMax(1, int(size.height() * scale))));
    }

    QImage read()
    {
        if (!boundedInProcess())
            return platform::Sandbox::picture(bytes, reader.scaledSize()).valueOr(QImage());
        return reader.read();
    }

    // The size the header gives, within the pixel caps and upright, as decoding gives it.
    QSize uprightSize()
    {
        limitPixels();
        const QSize size = reader.scaledSize().isValid() ? reader.scaledSize() : reader.size();
        return turned() ? size.transposed() : size;
    }

    // Decodes straight at the size that covers `pixels`: JPEG decodes a fraction of its
    // size in a fraction of the time.
    QImage readCovering(const QSize& pixels)
    {
        const QSize upright = uprightSize();
        if (!upright.isValid())
            return read();
        const QSize target = upright.scaled(pixels, Qt::KeepAspectRatioByExpanding);
        if (target.width() < upright.width())
            reader.setScaledSize(turned() ? target.transposed() : target);
        return read();
    }

private:
    // Checked before the reader parses anything, since parsing SVG already opens what it names.
    bool selfContained()
    {
        const QByteArray format = reader.format();
        if (format == "svgz")
            return false;
        return format != "svg" || Svg::isSelfContained(bytes);
    }

    // Qt's readers stop at the allocation limit, but a JPEG's progressive scans each pass over
    // the whole picture however many there are, and an SVG draws whatever it describes: such
    // pictures are decoded in the decoder program, within its time and memory.
    bool boundedInProcess()
    {
        const QByteArray format = reader.format();
        if (format == "svg")
            return false;
        if (format != "jpeg")
            return true;
        const int scans = Jpeg::progressiveScans(bytes, Jpeg::maxScansInProcess);
        const QSize size = reader.size();
        const qint64 coefficients = qint64(size.width()) * size.height() * Jpeg::coefficientBytesPerPixel;
        return scans == 0 || (scans <= Jpeg::maxScansInProcess && coefficients <= Image::maxAllocationMegabytes * 1048576LL);
    }

    bool turned() { return reader.transformation() & QImageIOHandler::TransformationRotate90; }
};

QImage decode(const QByteArray& bytes)
{
    Reader reader(bytes);
    if (!reader.usable())
        return {};
    reader.limitPixels();
    return reader.read();
}

std::optional<QByteArray> encode(const QImage& bitmap, const char* format)
{
    if (bitmap.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(bitmap))
        return std::nullopt;
    return bytes;
}

bool canWriteHeic()
{
    static const bool supported = QImageWriter::supportedImageFormats().contains("heic");
    return supported;
}

QByteArray pdfAsImageData(const QByteArray& data)
{
    const QImage page = platform::Pdf::firstPage(data, Image::maxPdfPageSide);
    if (page.isNull())
        return data;
    return Image(page).heicData().value_or(data);
}

} // namespace

Image::Image() : state_(std::make_shared<State>())
{
    state_->decoded = true;
}

Image::Image(const QImage& bitmap) : Image()
{
    state_->bitmap = bitmap;
}

Image::Image(std::shared_ptr<State> state) : state_(std::move(state))
{
}

Image::~Image() = default;
Image::Image(const Image&) = default;
Image& Image::operator=(const Image&) = default;

std::optional<Image> Image::with(const std::optional<QByteArray>& data)
{
    if (!data)
        return std::nullopt;
    const QByteArray bytes = Data::imageData(*data);
    Reader reader(bytes);
    if (!reader.usable())
        return std::nullopt;
    auto state = std::make_shared<State>();
    state->source = bytes;
    state->originalData = bytes;
    state->dataHash = qHash(bytes);
    if (!reader.reader.size().isValid()) {
        // Without a size in the header the bytes must be decoded to know they are a picture.
        state->bitmap = reader.read();
        state->decoded = true;
        if (state->bitmap.isNull())
            return std::nullopt;
    }
    return Image(std::move(state));
}

std::optional<Image> Image::normalizedImage(const QByteArray& data, std::optional<double> preferredWidth)
{
    Reader reader(Data::imageData(data));
    if (!reader.usable())
        return std::nullopt;
    const QSize size = reader.reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const double w = size.width();
    const double h = size.height();
    double maxSide = qMax(w, h);
    if (preferredWidth)
        maxSide = w >= h ? *preferredWidth : *preferredWidth / w * h;
    reader.limitLargerSide(maxSide);
    reader.limitPixels();
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        return std::nullopt;
    return Image(bitmap);
}

std::optional<Image> Image::resizedImage(const QByteArray& data, const QSizeF& preferredSize, double scale)
{
    Reader reader(Data::imageData(data));
    if (!reader.usable())
        return std::nullopt;
    const QSize size = reader.reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const double w = size.width();
    const double h = size.height();
    const double aspect = w > h ? w / h : (w < h ? h / w : 1.0);
    const double maxSide = std::floor(qMax(preferredSize.width(), preferredSize.height()) * aspect * scale);
    if (maxSide < 1)
        return std::nullopt;
    reader.limitLargerSide(maxSide);
    reader.limitPixels();
    const QImage bitmap = reader.read();
    if (bitmap.isNull())
        return std::nullopt;
    return Image(bitmap);
}

bool Image::isNull() const
{
    return bitmap().isNull();
}

QImage Image::bitmap() const
{
    QMutexLocker lock(&state_->mutex);
    if (!state_->decoded) {
        state_->bitmap = decode(state_->source);
        state_->decoded = true;
    }
    return state_->bitmap;
}

QImage Image::bitmap(const QSize& covering) const
{
    QByteArray source;
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->decoded)
            source = state_->source;
    }
    QImage pixels;
    if (source.isEmpty()) {
        pixels = bitmap();
    } else if (Reader reader(source); reader.usable()) {
        pixels = reader.readCovering(covering);
    }
    if (pixels.isNull() || covering.isEmpty())
        return pixels;
    const QSize cover = pixels.size().scaled(covering, Qt::KeepAspectRatioByExpanding);
    return cover == pixels.size() ? pixels : pixels.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize Image::naturalSize() const
{
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->decoded) {
            if (!state_->headerSize) {
                Reader reader(state_->source);
                state_->headerSize = reader.usable() ? reader.uprightSize() : QSize();
            }
            if (state_->headerSize->isValid())
                return *state_->headerSize;
        }
    }
    const QImage pixels = bitmap();
    return pixels.isNull() ? QSize(0, 0) : pixels.size();
}

std::optional<QByteArray> Image::originalData() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->originalData;
}

bool Image::hasSameContent(const Image& other) const
{
    if (isIdentical(other))
        return true;
    if (dataHash() != other.dataHash())
        return false;
    const auto mine = originalData();
    const auto theirs = other.originalData();
    return mine && theirs && *mine == *theirs;
}

size_t Image::dataHash() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->dataHash;
}

std::optional<QByteArray> Image::heicData() const
{
    return encode(bitmap(), canWriteHeic() ? "heic" : "jpeg");
}

std::optional<QByteArray> Image::jpegData() const
{
    return encode(bitmap(), "jpeg");
}

std::optional<Image> Image::heicImage() const
{
    return with(heicData());
}

std::optional<Image> Image::jpegImage() const
{
    return with(jpegData());
}

std::optional<Image> Image::ensureDataAvailability() const
{
    if (originalData())
        return *this;
    return with(heicData());
}

std::optional<QString> Image::jpegDataUrl() const
{
    const auto data = jpegData();
    if (!data)
        return std::nullopt;
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(data->toBase64());
}

Image Image::image(const QColor& color) const
{
    const QImage pixels = bitmap();
    if (pixels.isNull())
        return *this;
    QImage silhouette(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(Qt::transparent);
    QPainter painter(&silhouette);
    painter.drawImage(0, 0, pixels);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(silhouette.rect(), color);
    painter.end();
    return Image(silhouette);
}

Image Image::opaqueBarBackground(const QColor& color)
{
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(color);
    return Image(pixel);
}

Image Image::opaqueBarShadow(const QColor& color, int inset)
{
    if (inset < 0)
        return Image();
    QImage line(2 * inset + 1, 1, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    line.setPixelColor(inset, 0, color);
    return Image(line);
}

void Image::reduceMemoryForUseInExtensionOnly()
{
    bitmap();
    QMutexLocker lock(&state_->mutex);
    state_->originalData.reset();
    state_->source.clear();
    state_->dataHash = 0;
}

Image Image::resizedForExtension(double maxWidth) const
{
    const QImage pixels = bitmap();
    if (pixels.isNull() || pixels.width() == 0 || maxWidth / pixels.width() >= 1)
        return *this;
    const double ratio = maxWidth / pixels.width();
    const QSize size(qMax(1, qRound(maxWidth)), qMax(1, qRound(ratio * pixels.height())));
    const QImage smaller = pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return smaller.isNull() ? *this : Image(smaller);
}

namespace Data {

bool isPDF(const QByteArray& data)
{
    return data.size() > 1024 && data.startsWith("%PDF");
}

QByteArray imageData(const QByteArray& data)
{
    return isPDF(data) ? pdfAsImageData(data) : data;
}

std::optional<QString> utf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace Data

} // namespace pantry
