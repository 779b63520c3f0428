#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace pantry {

// Where a picture's bytes are read, decided by what their reader does rather than by the
// format's name. The program reads them itself only where Qt's allocation limit bounds the
// reader's work and the reader holds nothing but its own pixels (PNG, GIF, BMP, WebP, and
// JPEGs of a few scans); HEIF pictures have their header read here and their pixels, which
// their coded data and grids decide whatever the header claims, in the decoder program; SVG
// and every other format (animations and containers that can hold JPEG data, and the rarer
// readers) are read in the decoder program altogether. Reading the header here never decodes
// pixels.
class PictureReader {
public:
    // Reads the header; refused bytes are no picture.
    explicit PictureReader(const QByteArray& bytes);

    // A picture with a size that is not absurd.
    bool usable() const { return route_ != Route::refused; }
    // The size as stored, before the picture is turned upright.
    QSize storedSize() const { return stored_; }
    bool turned() const { return turned_; }
    QSize uprightSize() const { return turned_ ? stored_.transposed() : stored_; }

    // The pixels drawn upright at exactly `upright`; null when they cannot be read.
    QImage read(const QSize& upright) const;
    // Whether reading the pixels needs no decoder program, so that it costs no more than Qt's
    // own readers do.
    bool readsPixelsHere() const { return route_ == Route::here || route_ == Route::refused; }

    // Whether the header of these bytes is read without the decoder program (or refused
    // without reading).
    static bool readsHeaderHere(const QByteArray& bytes);

private:
    enum class Route { refused, here, pixelsInDecoder, decoder };
    static Route routeOf(const QByteArray& format, const QByteArray& bytes);

    QByteArray bytes_;
    Route route_ = Route::refused;
    QSize stored_;
    bool turned_ = false;
};

} // namespace pantry
