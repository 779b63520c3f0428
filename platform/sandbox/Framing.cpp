#include "platform/sandbox/Framing.h"

#include <QIODevice>

namespace platform::Sandbox {

QByteArray pictureBytes(const QImage& image)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(image.width()) << qint32(image.height()) << qint32(image.format());
    const int line = int((qint64(image.width()) * image.depth() + 7) / 8);
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), line);
    return bytes;
}

std::optional<QImage> readPicture(QDataStream& in, qint64 size)
{
    qint32 width = 0, height = 0, format = 0;
    in >> width >> height >> format;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
        return std::nullopt;
    QImage image(width, height, QImage::Format(format));
    const qint64 line = (qint64(width) * image.depth() + 7) / 8;
    if (image.isNull() || size - in.device()->pos() < line * height)
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        in.readRawData(reinterpret_cast<char*>(image.scanLine(y)), int(line));
    return image;
}

} // namespace platform::Sandbox
