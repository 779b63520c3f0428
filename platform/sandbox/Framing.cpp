#include "platform/sandbox/Framing.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <cstring>
#include <limits>

namespace platform::Sandbox {

QByteArray pictureBytes(const QImage& image)
{
    const int line = int((qint64(image.width()) * image.depth() + 7) / 8);
    QByteArray bytes;
    // Grown once: a photo's pixels are tens of megabytes.
    bytes.reserve(12 + qsizetype(line) * image.height());
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(image.width()) << qint32(image.height()) << qint32(image.format());
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), line);
    return bytes;
}

std::optional<QImage> readPicture(const QByteArray& bytes, qsizetype& at)
{
    constexpr qsizetype headerSize = 12;
    if (at < 0 || bytes.size() - at < headerSize)
        return std::nullopt;
    const auto field = [&](int index) { return qFromBigEndian<qint32>(bytes.constData() + at + 4 * index); };
    const qint32 width = field(0), height = field(1), format = field(2);
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return std::nullopt;
    const int depth = QImage(1, 1, QImage::Format(format)).depth();
    const qint64 line = (qint64(width) * depth + 7) / 8;
    const qsizetype start = at + headerSize;
    if (depth <= 0 || line > std::numeric_limits<int>::max() || (bytes.size() - start) / line < height)
        return std::nullopt;
    at = start + line * height;
    const uchar* pixels = reinterpret_cast<const uchar*>(bytes.constData() + start);
    if (quintptr(pixels) % 4 == 0 && line % 4 == 0)
        return QImage(
            pixels, width, height, qsizetype(line), QImage::Format(format),
            [](void* held) { delete static_cast<QByteArray*>(held); }, new QByteArray(bytes));
    QImage image(width, height, QImage::Format(format));
    if (image.isNull())
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), pixels + line * y, size_t(line));
    return image;
}

} // namespace platform::Sandbox
