#include "framework/ui/Image.h"

#include "framework/ui/PictureReader.h"
#include "platform/pdf/PdfPage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QSizeF>
#include <QStringDecoder>
#include <cmath>

namespace pantry {

struct Image::State {
    mutable QMutex mutex;
    // How the bytes the pixels come from are read, kept until they are decoded even when the
    // original bytes are dropped.
    std::optional<PictureReader> reader;
    std::optional<QByteArray> originalData;
    size_t dataHash = 0;
    mutable QImage bitmap;
    mutable bool decoded = false;
};

namespace {

// The size within the pixel cap, proportions kept.
QSize withinPixelCap(const QSize& size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    if (pixels <= Image::maxDecodedPixels)
        return size;
    const double scale = std::sqrt(double(Image::maxDecodedPixels) / double(pixels));
    return {qMax(1, int(size.width() * scale)), qMax(1, int(size.height() * scale))};
}

// The size scaled down so that its larger side is at most maxSide pixels.
QSize largerSideAtMost(const QSize& size, double maxSide)
{
    const double ratio = maxSide / double(qMax(size.width(), size.height()));
    if (maxSide <= 0 || ratio >= 1)
        return size;
    return {qMax(1, qRound(size.width() * ratio)), qMax(1, qRound(size.height() * ratio))};
}

// The picture decoded upright with its stored size bounded to `stored`; none without pixels.
std::optional<Image> drawn(const PictureReader& reader, const QSize& stored)
{
    const QSize bounded = withinPixelCap(stored);
    const QImage bitmap = reader.read(reader.turned() ? bounded.transposed() : bounded);
    if (bitmap.isNull())
        return std::nullopt;
    return Image(bitmap);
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
    PictureReader reader(bytes);
    if (!reader.usable())
        return std::nullopt;
    auto state = std::make_shared<State>();
    state->reader = std::move(reader);
    state->originalData = bytes;
    state->dataHash = qHash(bytes);
    return Image(std::move(state));
}

bool Image::readsHere(const QByteArray& data)
{
    return !Data::isPDF(data) && PictureReader::readsHeaderHere(data);
}

std::optional<Image> Image::normalizedImage(const QByteArray& data, std::optional<double> preferredWidth)
{
    const PictureReader reader(Data::imageData(data));
    if (!reader.usable())
        return std::nullopt;
    const QSize size = reader.storedSize();
    const double w = size.width();
    const double h = size.height();
    double maxSide = qMax(w, h);
    if (preferredWidth)
        maxSide = w >= h ? *preferredWidth : *preferredWidth / w * h;
    return drawn(reader, largerSideAtMost(size, maxSide));
}

std::optional<Image> Image::resizedImage(const QByteArray& data, const QSizeF& preferredSize, double scale)
{
    const PictureReader reader(Data::imageData(data));
    if (!reader.usable())
        return std::nullopt;
    const QSize size = reader.storedSize();
    const double w = size.width();
    const double h = size.height();
    const double aspect = w > h ? w / h : (w < h ? h / w : 1.0);
    const double maxSide = std::floor(qMax(preferredSize.width(), preferredSize.height()) * aspect * scale);
    if (maxSide < 1)
        return std::nullopt;
    return drawn(reader, largerSideAtMost(size, maxSide));
}

bool Image::isNull() const
{
    return naturalSize().isEmpty();
}

QImage Image::bitmap() const
{
    QMutexLocker lock(&state_->mutex);
    if (!state_->decoded) {
        if (state_->reader)
            state_->bitmap = state_->reader->read(withinPixelCap(state_->reader->uprightSize()));
        state_->decoded = true;
    }
    return state_->bitmap;
}

QImage Image::bitmap(const QSize& covering) const
{
    std::optional<PictureReader> reader;
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->decoded)
            reader = state_->reader;
    }
    QImage pixels;
    if (!reader) {
        pixels = bitmap();
    } else {
        // Decoded straight at the size that covers `covering`: JPEG decodes a fraction of its
        // size in a fraction of the time.
        const QSize upright = withinPixelCap(reader->uprightSize());
        const QSize cover = upright.scaled(covering, Qt::KeepAspectRatioByExpanding);
        pixels = reader->read(!covering.isEmpty() && cover.width() < upright.width() ? cover : upright);
    }
    if (pixels.isNull() || covering.isEmpty())
        return pixels;
    const QSize cover = pixels.size().scaled(covering, Qt::KeepAspectRatioByExpanding);
    return cover == pixels.size() ? pixels : pixels.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QSize Image::naturalSize() const
{
    QMutexLocker lock(&state_->mutex);
    if (!state_->decoded && state_->reader)
        return withinPixelCap(state_->reader->uprightSize());
    return state_->bitmap.isNull() ? QSize(0, 0) : state_->bitmap.size();
}

bool Image::drawsHere() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->decoded || !state_->reader || state_->reader->readsPixelsHere();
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
    state_->reader.reset();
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
