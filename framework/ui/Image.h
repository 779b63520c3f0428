#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

class QColor;
class QImage;
class QRect;
class QSize;
class QSizeF;

namespace pantry {

// A recipe picture. A picture made from bytes keeps those bytes (originalData) and their
// hash, so that it is written back without re-encoding; its pixels are decoded on first
// use, always upright. Copies share one picture, as references to one image object do.
class Image {
public:
    // Decoded bitmaps never exceed this many pixels; larger pictures are decoded scaled down
    // while their original bytes stay whole.
    static constexpr qint64 maxDecodedPixels = 24LL * 1000 * 1000;
    // Pictures whose header claims more pixels than this are refused outright.
    static constexpr qint64 maxClaimedPixels = 400LL * 1000 * 1000;
    // The picture readers that run in the program refuse a picture whose decoded pixels would
    // take more than this: 256 MB holds a 64-megapixel picture at four bytes a pixel, above
    // the largest phone photos, for the formats that decode at full size before scaling down.
    static constexpr int maxAllocationMegabytes = 256;
    // PDF pages are drawn no larger than this on either side.
    static constexpr int maxPdfPageSide = 4096;

    Image();
    // A picture drawn in memory: no original bytes.
    explicit Image(const QImage& bitmap);
    ~Image();
    Image(const Image&);
    Image& operator=(const Image&);

    // A picture of the bytes (a PDF gives its first page), or none when they are absent or
    // are not a picture.
    static std::optional<Image> with(const std::optional<QByteArray>& data);
    // Whether `with` reads these bytes without the decoder program: not for documents, nor for
    // pictures whose very header only that program reads. The rest takes seconds at worst and
    // belongs off the window's thread.
    static bool readsHere(const QByteArray& data);
    // Decoded upright, preferredWidth pixels wide for a landscape picture (a portrait one
    // gets that width too); full size without a preferred width. No original bytes.
    static std::optional<Image> normalizedImage(const QByteArray& data, std::optional<double> preferredWidth);
    // A thumbnail whose shorter side is the larger preferred side times the scale.
    static std::optional<Image> resizedImage(const QByteArray& data, const QSizeF& preferredSize, double scale);

    bool isNull() const;
    // The upright pixels; null when there are none or the bytes cannot be decoded.
    QImage bitmap() const;
    // The upright pixels covering a size as Bitmap::covering draws them; bytes not yet decoded
    // are decoded no larger than the size needs, and the result is not kept.
    QImage bitmap(const QSize& covering) const;
    // Width and height of the bitmap in pixels, as the header gives them until the bytes are
    // decoded; 0 x 0 without one.
    QSize naturalSize() const;
    // Whether the pixels are decoded already, or decoding them needs no decoder program.
    bool drawsHere() const;

    // The same picture object (copies of one Image are).
    bool isIdentical(const Image& other) const { return state_ == other.state_; }
    // The same picture: the same object, or equal original bytes (never a hash alone).
    bool hasSameContent(const Image& other) const;

    std::optional<QByteArray> originalData() const;
    // Hash of the original bytes; 0 without them.
    size_t dataHash() const;

    // HEIC where the platform can write it, else JPEG; none without a bitmap.
    std::optional<QByteArray> heicData() const;
    std::optional<QByteArray> jpegData() const;
    std::optional<Image> heicImage() const;
    std::optional<Image> jpegImage() const;
    // This picture when it has original bytes, else one made from its HEIC bytes.
    std::optional<Image> ensureDataAvailability() const;
    // The pictures, each with bytes to store: those drawn in memory are encoded, those that
    // give no bytes are left out.
    static QList<Image> withData(const QList<Image>& images);
    // "data:image/jpeg;base64," and the JPEG bytes in Base64.
    std::optional<QString> jpegDataUrl() const;

    // A silhouette of this picture in the colour: the colour where the picture is opaque.
    Image image(const QColor& color) const;
    // A 1 x 1 picture of the colour, the background of an opaque bar.
    static Image opaqueBarBackground(const QColor& color);
    // A hairline of the colour, 2 x inset + 1 pixels wide and one pixel high, transparent but
    // for the pixel at x = inset; stretched with inset-wide caps it keeps transparent ends.
    static Image opaqueBarShadow(const QColor& color, int inset);

    // Drops the original bytes (the pixels stay) to save memory in the extensions.
    void reduceMemoryForUseInExtensionOnly();
    // A copy no wider than maxWidth pixels; this picture when it is narrow enough already.
    Image resizedForExtension(double maxWidth) const;

private:
    struct State;
    explicit Image(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Decoded pixels drawn at the size they are shown. Neither makes more pixels than the size holds
// nor more than Image::maxDecodedPixels, whatever the picture's shape: a size past the cap gets
// the picture's own pixels in its shape, which the painter stretches. Null for no pixels or an
// empty size.
namespace Bitmap {
// The part of a picture of `picture` pixels that covers a size of `shape`, proportions kept:
// its middle, as wide or as high as the picture and at least a pixel across; empty only for an
// empty picture or shape.
QRect middle(const QSize& picture, const QSize& shape);
// The middle of the pixels at the size's shape, scaled smoothly to the size.
QImage covering(const QImage& pixels, const QSize& size);
// The pixels scaled smoothly to the largest size within `box`, proportions kept (at least a
// pixel across).
QImage fitting(const QImage& pixels, const QSize& box);
} // namespace Bitmap

// Operations on raw bytes that may hold a picture.
namespace Data {
// More than 1024 bytes that begin with "%PDF".
bool isPDF(const QByteArray& data);
// For a PDF, its first page encoded as a picture when that succeeds; otherwise the bytes.
QByteArray imageData(const QByteArray& data);
// The bytes as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> utf8(const QByteArray& data);
} // namespace Data

} // namespace pantry
