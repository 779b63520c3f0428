/*
 * Holds pictures that are decoded only when their pixels are needed. with() turns PDF data into an
 * image, checks that the bytes are readable and keeps a reader; bitmap() decodes once and stores
 * the result, while bitmap(covering) decodes just enough for one size and stores nothing. Encoding
 * goes the other way, from bitmap() to bytes and back through with(). Sizes taken from a reader
 * are held to a pixel cap, and the Bitmap functions do the cutting and scaling.
 */
#include "framework/ui/Image.h"

#include "framework/ui/PictureReader.h"
#include "platform/pdf/PdfPage.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QRect>
#include <QSizeF>
#include <QStringDecoder>
#include <cmath>

namespace pantry {

// The part that copies of an Image share, guarded by the mutex. Once decoded is true the bitmap is
// final, even when it is null, and the reader is no longer consulted for pixels.
struct Image::State {
    mutable QMutex mutex;
    // How the bytes the pixels come from are read, kept until they are decoded even when the
    // original bytes are dropped.
    std::optional<PictureReader> reader;
    // The bytes after any PDF conversion, absent for an image made from pixels. dataHash is 0 in
    // that case.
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
    // Both sides shrink by the same factor, hence the square root: a picture with four times the
    // allowed pixels gets 0.5, half of each side. The casts below cut off fractions, as rounding
    // up could pass the cap again.
    const double scale = std::sqrt(double(Image::maxDecodedPixels) / double(pixels));
    return {qMax(1, int(size.width() * scale)), qMax(1, int(size.height() * scale))};
}

// The pixels to draw for a size of the shape of `own` pixels: the size itself while it is within
// the pixel cap; past it, those pixels (within the cap), for the painter to stretch. Scaled up
// to the cap instead, a line of 30,000 pixels shown 100 high took a second.
QSize drawnSize(const QSize& size, const QSize& own)
{
    return qint64(size.width()) * size.height() <= Image::maxDecodedPixels ? size : withinPixelCap(own);
}

QImage scaledTo(const QImage& pixels, const QSize& size)
{
    return pixels.size() == size ? pixels : pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The size scaled down so that its larger side is at most maxSide pixels.
QSize largerSideAtMost(const QSize& size, double maxSide)
{
    const double ratio = maxSide / double(qMax(size.width(), size.height()));
    // A limit of zero or less means no limit, and a picture is never enlarged. 4000 x 1000 with a
    // limit of 1000 has a ratio of 0.25 and becomes 1000 x 250.
    if (maxSide <= 0 || ratio >= 1)
        return size;
    return {qMax(1, qRound(size.width() * ratio)), qMax(1, qRound(size.height() * ratio))};
}

// The picture decoded upright with its stored size bounded to `stored`; none without pixels.
std::optional<Image> drawn(const PictureReader& reader, const QSize& stored)
{
    const QSize bounded = withinPixelCap(stored);
    // The bound is in stored orientation but the reader takes an upright size, so a turned picture
    // stored as 4000 x 3000 is asked for as 3000 x 4000.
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
    // When the page cannot be rendered or encoded, the PDF bytes come back unchanged and the
    // caller's usable() check decides. Going through Image(page) avoids with(), which would lead
    // back here.
    const QImage page = platform::Pdf::firstPage(data, Image::maxPdfPageSide);
    if (page.isNull())
        return data;
    return Image(page).heicData().value_or(data);
}

} // namespace

Image::Image() : state_(std::make_shared<State>())
{
    // Marks that there is nothing to read, so bitmap() returns the stored pixels, here a null
    // image.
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
// A copy shares the State: decoding through one copy serves the others, and dropping the bytes
// through one drops them for all.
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
    // The limit applies to the larger side, so for a tall picture the wanted width is converted to
    // a height: 1000 x 2000 with a width of 500 gives a limit of 1000 and a result of 500 x 1000.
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
    // The ratio of the long side to the short one, at least 1. Multiplying by it lets the short
    // side still fill the larger preferred side: 3000 x 2000 for 100 x 80 at scale 2 gives 100 *
    // 1.5 * 2 = 300, hence 300 x 200.
    const double aspect = w > h ? w / h : (w < h ? h / w : 1.0);
    const double maxSide = std::floor(qMax(preferredSize.width(), preferredSize.height()) * aspect * scale);
    // Has to come before largerSideAtMost, which would take a limit of 0 as no limit.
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
    // Held during the decoding, so threads that ask at the same time wait and share one result.
    QMutexLocker lock(&state_->mutex);
    if (!state_->decoded) {
        if (state_->reader)
            state_->bitmap = state_->reader->read(withinPixelCap(state_->reader->uprightSize()));
        // Set after a failed read as well, so a broken picture is not read again on each call.
        state_->decoded = true;
    }
    return state_->bitmap;
}

QImage Image::bitmap(const QSize& covering) const
{
    if (covering.isEmpty())
        return {};
    // The reader is copied under the lock and used after it is released, so a slow decode here
    // does not block other users of the same picture. It stays empty when the pixels are already
    // stored, and those are cut instead.
    std::optional<PictureReader> reader;
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->decoded)
            reader = state_->reader;
    }
    if (!reader)
        return Bitmap::covering(bitmap(), covering);
    // Decoded straight at the least size that still covers what is shown: JPEG decodes a
    // fraction of its size in a fraction of the time. Never larger than the picture itself.
    const QSize upright = withinPixelCap(reader->uprightSize());
    // The larger ratio is the one that leaves neither side short: 4000 x 2000 covering 200 x 200
    // compares 0.05 with 0.1 and decodes at 400 x 200, from which the middle square is cut.
    const double scale = qMax(double(covering.width()) / upright.width(), double(covering.height()) / upright.height());
    const QSize decoded = scale >= 1 ? upright
                                     : QSize(qMax(1, int(std::ceil(upright.width() * scale))),
                                             qMax(1, int(std::ceil(upright.height() * scale))));
    return Bitmap::covering(reader->read(decoded), covering);
}

QSize Image::naturalSize() const
{
    QMutexLocker lock(&state_->mutex);
    // Answered without decoding, with the same capped size that bitmap() asks the reader for.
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
    // The hash is a quick way to rule out a match; equal hashes can still belong to different
    // bytes, so those are compared last. Two separate images without bytes both have hash 0 and
    // end as not equal. Each getter takes and releases its own lock, so two mutexes are never held
    // together.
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
    // Without a HEIC writer these are JPEG bytes, so callers cannot rely on the format.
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

QList<Image> Image::withData(const QList<Image>& images)
{
    QList<Image> ready;
    // Images that cannot be encoded are left out, so the result may be shorter than the input and
    // positions may shift.
    for (const Image& image : images)
        if (auto encoded = image.ensureDataAvailability())
            ready.append(*encoded);
    return ready;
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
    // SourceIn keeps the alpha already drawn and replaces the colour, so a half transparent pixel
    // ends up as the new colour at half strength.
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
    // An inset of 2 gives a line of 5 pixels with only the middle one, at x = 2, coloured.
    QImage line(2 * inset + 1, 1, QImage::Format_ARGB32_Premultiplied);
    line.fill(Qt::transparent);
    line.setPixelColor(inset, 0, color);
    return Image(line);
}

void Image::reduceMemoryForUseInExtensionOnly()
{
    // Decodes while the reader is still there, as the pixels could not be had afterwards. It has
    // to run before the lock below, because bitmap() takes the same mutex and that mutex is not
    // recursive.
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
    // For a width of 300, a picture of 1200 x 800 has a ratio of 0.25 and becomes 300 x 200. The
    // new image carries pixels only, without original bytes.
    const double ratio = maxWidth / pixels.width();
    const QSize size(qMax(1, qRound(maxWidth)), qMax(1, qRound(ratio * pixels.height())));
    const QImage smaller = pixels.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return smaller.isNull() ? *this : Image(smaller);
}

namespace Bitmap {

QRect middle(const QSize& picture, const QSize& shape)
{
    if (picture.isEmpty() || shape.isEmpty())
        return {};
    // Compared crosswise in 64 bits: either side may be tens of thousands of pixels long.
    QSize part = picture;
    // A picture too wide for the shape loses width, otherwise height. 400 x 300 cut to a square
    // keeps 300 x 300, starting at x = 50.
    if (qint64(picture.width()) * shape.height() > qint64(picture.height()) * shape.width())
        part.setWidth(qMax(1, qRound(double(picture.height()) * shape.width() / shape.height())));
    else
        part.setHeight(qMax(1, qRound(double(picture.width()) * shape.height() / shape.width())));
    return {QPoint((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2), part};
}

QImage covering(const QImage& pixels, const QSize& size)
{
    if (pixels.isNull() || size.isEmpty())
        return {};
    // Cut before scaling: scaled whole to cover a square of 200, a picture of 8000 x 1 pixels
    // would be 1.6 million pixels wide.
    const QRect part = middle(pixels.size(), size);
    const QImage cut = part.size() == pixels.size() ? pixels : pixels.copy(part);
    // When the asked size is past the pixel cap, the cut keeps its own capped size, so the result
    // has the right shape but not always the asked size.
    return scaledTo(cut, drawnSize(size, cut.size()));
}

QImage fitting(const QImage& pixels, const QSize& box)
{
    if (pixels.isNull() || box.isEmpty())
        return {};
    // The smaller ratio keeps both sides inside the box: 400 x 200 in 100 x 100 gives 100 x 50.
    // Small pictures are enlarged to fit as well.
    const double scale = qMin(double(box.width()) / pixels.width(), double(box.height()) / pixels.height());
    const QSize fitted(qMax(1, qRound(pixels.width() * scale)), qMax(1, qRound(pixels.height() * scale)));
    return scaledTo(pixels, drawnSize(fitted, pixels.size()));
}

} // namespace Bitmap

namespace Data {

bool isPDF(const QByteArray& data)
{
    // Data of 1024 bytes or less never counts as a PDF and goes on unconverted.
    return data.size() > 1024 && data.startsWith("%PDF");
}

QByteArray imageData(const QByteArray& data)
{
    return isPDF(data) ? pdfAsImageData(data) : data;
}

std::optional<QString> utf8(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a proxy that converts when it is assigned to the string, so hasError means
    // something only after this line. Being stateless, the decoder counts a sequence cut off at
    // the end as an error.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace Data

} // namespace pantry
