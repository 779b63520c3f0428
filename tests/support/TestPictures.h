#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

namespace nimo::test {

inline QByteArray encodedPicture(int width, int height, const char* format = "png", QColor color = Qt::red)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A PNG picture of noise, which does not compress: its file takes about three bytes a pixel.
inline QByteArray noisePicture(int side)
{
    QImage image(side, side, QImage::Format_RGB888);
    QRandomGenerator random(side);
    for (int y = 0; y < side; ++y)
        random.fillRange(reinterpret_cast<quint32*>(image.scanLine(y)), image.bytesPerLine() / 4);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A red 40 x 30 picture written at `path`, a file of this machine that hostile pictures try to
// show; its path, or none when it could not be written.
inline QString secretPicture(const QString& path)
{
    QFile file(path);
    const QByteArray bytes = encodedPicture(40, 30, "png", Qt::red);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

// A PDF of pages of the given size in points, padded past the 1024 bytes a PDF must have. Each
// page has a blue top-left quarter.
inline QByteArray pdfDocument(double widthPoints, double heightPoints, int pages = 1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(widthPoints, heightPoints), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.fillRect(QRectF(0, 0, widthPoints / 2, heightPoints / 2), Qt::blue);
            painter.drawText(QPointF(10, 20), QStringLiteral("Recipe"));
        }
    }
    while (bytes.size() <= 1024)
        bytes.append("\n% padding to make the document long enough\n");
    return bytes;
}

} // namespace nimo::test
