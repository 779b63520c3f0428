#pragma once

// Photos as phones write them, made here rather than kept: a picture with the grain, soft
// gradients and edges of a photo, encoded by libheif's own encoders. HEIC is written as phones
// write it, a grid of 512 x 512 tiles each coded on its own; AVIF as one coded picture.

#include "tests/support/HostilePictures.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace nimo::test {

// Blobs of soft colour over a gradient, with a few hard edges and the grain of a sensor: a
// picture that codes at the size and cost of a photo rather than of a flat fill.
inline QImage photographicPicture(const QSize& size, quint32 seed = 7)
{
    QRandomGenerator random(seed);
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(120, 160, 210));
    sky.setColorAt(1, QColor(190, 150, 110));
    painter.fillRect(picture.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::max(size.width(), size.height());
    for (int i = 0; i < 60; ++i) {
        const QPointF centre(random.bounded(size.width()), random.bounded(size.height()));
        const qreal radius = side * (0.02 + random.bounded(0.15));
        QRadialGradient blob(centre, radius);
        const QColor colour = QColor::fromHsv(random.bounded(360), 80 + random.bounded(150), 60 + random.bounded(190));
        blob.setColorAt(0, colour);
        blob.setColorAt(1, QColor(colour.red(), colour.green(), colour.blue(), 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(blob);
        painter.drawEllipse(centre, radius, radius);
    }
    for (int i = 0; i < 40; ++i) {
        painter.setPen(
            QPen(QColor::fromHsv(random.bounded(360), 120, random.bounded(256)), 1 + random.bounded(side / 300)));
        painter.drawLine(random.bounded(size.width()), random.bounded(size.height()), random.bounded(size.width()),
                         random.bounded(size.height()));
    }
    painter.end();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int grain = int(random.bounded(13)) - 6;
            const QRgb p = line[x];
            line[x] = qRgb(std::clamp(qRed(p) + grain, 0, 255), std::clamp(qGreen(p) + grain, 0, 255),
                           std::clamp(qBlue(p) + grain, 0, 255));
        }
    }
    return picture;
}

namespace detail {

inline void check(heif_error error)
{
    if (error.code != heif_error_Ok)
        throw std::runtime_error(error.message);
}

inline heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The picture coded by the encoder for the format, as a whole HEIF file.
inline QByteArray encoded(const QImage& picture, heif_compression_format format, int quality,
                          const QList<std::pair<const char*, const char*>>& parameters)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* image = nullptr;
    check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    check(heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(context, format, &encoder));
    check(heif_encoder_set_lossy_quality(encoder, quality));
    for (const auto& [name, value] : parameters)
        check(heif_encoder_set_parameter(encoder, name, value));
    check(heif_context_encode_image(context, image, encoder, nullptr, nullptr));
    heif_encoder_release(encoder);
    heif_image_release(image);
    QByteArray file;
    heif_writer writer{1, appendTo};
    check(heif_context_write(context, &writer, &file));
    heif_context_free(context);
    return file;
}

// A box with its version and flags.
inline QByteArray fullBox(const char* type, quint8 version, quint32 flags, const QByteArray& body)
{
    QByteArray head = bigEndian32(flags);
    head[0] = char(version);
    return box(type, head + body);
}

} // namespace detail

// HEIC as a phone writes it: the picture cut into 512 x 512 tiles (those at the right and
// bottom edges padded), each coded by the HEVC encoder on its own, under a grid item that
// crops them to the picture's size.
inline QByteArray phoneHeic(const QImage& picture, int quality = 60)
{
    using namespace detail;
    constexpr int tile = 512;
    const int columns = (picture.width() + tile - 1) / tile;
    const int rows = (picture.height() + tile - 1) / tile;
    QList<int> order(rows * columns);
    std::iota(order.begin(), order.end(), 0);
    // Each tile is a file of its own from the encoder, coded side by side with the others.
    const QList<QByteArray> files = QtConcurrent::blockingMapped(order, [&](int index) {
        QImage part(tile, tile, QImage::Format_RGB32);
        part.fill(Qt::black);
        QPainter(&part).drawImage(0, 0, picture.copy(index % columns * tile, index / columns * tile, tile, tile));
        return encoded(part, heif_compression_HEVC, quality, {{"preset", "fast"}, {"chroma", "420"}});
    });
    QByteArray hvcC, colr, data;
    QList<std::pair<quint32, quint32>> extents;
    for (const QByteArray& file : files) {
        const QByteArray config = heifBoxBody(file, "hvcC");
        if (config.isEmpty() || (!hvcC.isEmpty() && config != hvcC))
            throw std::runtime_error("the tiles were coded with different configurations");
        hvcC = config;
        if (file.contains("colr"))
            colr = heifBoxBody(file, "colr");
        const QByteArray coded = heifBoxBody(file, "mdat");
        extents.append({quint32(data.size()), quint32(coded.size())});
        data += coded;
    }
    const int tiles = rows * columns;
    const quint16 gridId = quint16(tiles + 1);
    QByteArray infos;
    for (int i = 1; i <= tiles; ++i)
        infos += fullBox("infe", 2, 1, bigEndian16(quint16(i)) + bigEndian16(0) + "hvc1" + QByteArray(1, '\0'));
    infos += fullBox("infe", 2, 0, bigEndian16(gridId) + bigEndian16(0) + "grid" + QByteArray(1, '\0'));
    const QByteArray grid = QByteArray("\0\1", 2) + char(rows - 1) + char(columns - 1) +
                            bigEndian32(quint32(picture.width())) + bigEndian32(quint32(picture.height()));
    // Properties: 1 hvcC, 2 the tiles' size, 3 the picture's size, 4 the colours if given.
    const QByteArray colours = colr.isEmpty() ? QByteArray() : QByteArray(1, char(4));
    const QByteArray ipco =
        box("ipco",
            box("hvcC", hvcC) + fullBox("ispe", 0, 0, bigEndian32(tile) + bigEndian32(tile)) +
                fullBox("ispe", 0, 0, bigEndian32(quint32(picture.width())) + bigEndian32(quint32(picture.height()))) +
                (colr.isEmpty() ? QByteArray() : box("colr", colr)));
    QByteArray associations = bigEndian32(quint32(tiles + 1));
    for (int i = 1; i <= tiles; ++i)
        associations += bigEndian16(quint16(i)) + char(2 + colours.size()) + char(0x81) + char(2) + colours;
    associations += bigEndian16(gridId) + char(1 + colours.size()) + char(3) + colours;
    const QByteArray iprp = box("iprp", ipco + fullBox("ipma", 0, 0, associations));
    QByteArray dimg = bigEndian16(gridId) + bigEndian16(quint16(tiles));
    for (int i = 1; i <= tiles; ++i)
        dimg += bigEndian16(quint16(i));
    const QByteArray iref = fullBox("iref", 0, 0, box("dimg", dimg));
    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heicmiaf", 20));
    const auto meta = [&](quint32 dataOffset) {
        QByteArray locations = bigEndian16(quint16(tiles + 1));
        for (int i = 0; i < tiles; ++i)
            locations += bigEndian16(quint16(i + 1)) + bigEndian16(0) + bigEndian16(0) + bigEndian32(0) +
                         bigEndian16(1) + bigEndian32(dataOffset + extents[i].first) + bigEndian32(extents[i].second);
        locations += bigEndian16(gridId) + bigEndian16(1) + bigEndian16(0) + bigEndian32(0) + bigEndian16(1) +
                     bigEndian32(0) + bigEndian32(quint32(grid.size()));
        return fullBox("meta", 0, 0,
                       fullBox("hdlr", 0, 0, QByteArray(4, '\0') + "pict" + QByteArray(13, '\0')) +
                           fullBox("pitm", 0, 0, bigEndian16(gridId)) + box("idat", grid) +
                           fullBox("iinf", 0, 0, bigEndian16(quint16(tiles + 1)) + infos) + iprp + iref +
                           fullBox("iloc", 1, 0, QByteArray("\x44\x40", 2) + locations));
    };
    const quint32 offset = quint32(ftyp.size() + meta(0).size() + 8);
    return ftyp + meta(offset) + box("mdat", data);
}

// AVIF as one coded picture, as cameras and phones that write AVIF do.
inline QByteArray phoneAvif(const QImage& picture, int quality = 80)
{
    return detail::encoded(picture, heif_compression_AV1, quality, {{"speed", "8"}, {"chroma", "420"}});
}

} // namespace nimo::test
