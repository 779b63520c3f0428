// The handler is compiled in and registered with Qt's picture readers as a static plugin.
#define QT_STATICPLUGIN

#include "platform/heif/HeifImageIO.h"

#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QSize>
#include <QVariant>
#include <QtPlugin>
#include <libheif/heif.h>

#include <memory>
#include <optional>

namespace platform::Heif {

namespace {

// A file is read whole before decoding; a picture file larger than this is not a photo.
constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
// libheif refuses pictures wider or higher than this before it allocates their pixels.
constexpr int kMaxSide = 32768;

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};

// One HEIF file in memory and its primary picture.
struct Picture {
    QByteArray bytes;
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;

    bool open(QByteArray data)
    {
        bytes = std::move(data);
        context.reset(heif_context_alloc());
        if (!context)
            return false;
        heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
        if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr)
                .code != heif_error_Ok)
            return false;
        heif_image_handle* primary = nullptr;
        if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
            return false;
        handle.reset(primary);
        return true;
    }

    // The size as shown, rotations and mirrors applied.
    QSize size() const
    {
        return handle ? QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()))
                      : QSize();
    }

    // Decoded at full size (libheif draws no smaller) and scaled to `scaledSize` when valid.
    // The size is what the coded data and the grid hold, whatever the size box claimed, so
    // pixels are decoded only in the decoder program, within its limits.
    QImage decode(const QSize& scaledSize) const
    {
        if (!handle)
            return {};
        // Planes of red, green and blue are what libheif puts a phone's grid of tiles together
        // in, each tile converted on a thread of its own; asked for interleaved pixels, it
        // converts the whole picture once more on one thread, which took longer than the rest.
        std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(heif_decoding_options_alloc(),
                                                                                         heif_decoding_options_free);
        options->convert_hdr_to_8bit = 1;
        heif_image* decoded = nullptr;
        if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_444, options.get()).code !=
            heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, ImageDeleter> image(decoded);
        QImage pixels = interleaved(image.get());
        // The planes go before the pixels are scaled: the two together are the decoder's peak.
        image.reset();
        if (!pixels.isNull() && scaledSize.isValid() && scaledSize != pixels.size())
            return pixels.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return pixels;
    }

private:
    struct Plane {
        const uint8_t* bytes = nullptr;
        int stride = 0;
    };

    static std::optional<Plane> plane(const heif_image* image, heif_channel channel, const QSize& size)
    {
        Plane plane;
        plane.bytes = heif_image_get_plane_readonly(image, channel, &plane.stride);
        if (!plane.bytes || heif_image_get_bits_per_pixel(image, channel) != 8 ||
            heif_image_get_width(image, channel) != size.width() ||
            heif_image_get_height(image, channel) != size.height())
            return std::nullopt;
        return plane;
    }

    // The planes of 8 bits each, and alpha where there is one, as the pixels Qt draws.
    static QImage interleaved(const heif_image* image)
    {
        const QSize size(heif_image_get_width(image, heif_channel_R), heif_image_get_height(image, heif_channel_R));
        if (size.isEmpty())
            return {};
        const auto red = plane(image, heif_channel_R, size);
        const auto green = plane(image, heif_channel_G, size);
        const auto blue = plane(image, heif_channel_B, size);
        const bool hasAlpha = heif_image_has_channel(image, heif_channel_Alpha);
        const auto alpha = hasAlpha ? plane(image, heif_channel_Alpha, size) : std::optional<Plane>(Plane{});
        if (!red || !green || !blue || !alpha)
            return {};
        QImage pixels(size, hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (pixels.isNull())
            return {};
        for (int y = 0; y < size.height(); ++y) {
            const uint8_t* r = red->bytes + qsizetype(y) * red->stride;
            const uint8_t* g = green->bytes + qsizetype(y) * green->stride;
            const uint8_t* b = blue->bytes + qsizetype(y) * blue->stride;
            const uint8_t* a = hasAlpha ? alpha->bytes + qsizetype(y) * alpha->stride : nullptr;
            auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
            for (int x = 0; x < size.width(); ++x)
                line[x] = qRgba(r[x], g[x], b[x], a ? a[x] : 0xff);
        }
        return pixels;
    }
};

class Handler : public QImageIOHandler {
public:
    bool canRead() const override
    {
        // Once the file is loaded its bytes are no longer in the device to peek at.
        const bool readable = loaded_ ? picture_.handle != nullptr : device() && Heif::canRead(device()->peek(64));
        if (!readable)
            return false;
        setFormat("heic");
        return true;
    }

    bool read(QImage* image) override
    {
        if (!load())
            return false;
        QImage decoded = picture_.decode(scaledSize_);
        if (decoded.isNull())
            return false;
        *image = std::move(decoded);
        return true;
    }

    bool supportsOption(ImageOption option) const override { return option == Size || option == ScaledSize; }

    QVariant option(ImageOption option) const override
    {
        if (option == Size && const_cast<Handler*>(this)->load())
            return picture_.size();
        if (option == ScaledSize)
            return scaledSize_;
        return {};
    }

    void setOption(ImageOption option, const QVariant& value) override
    {
        if (option == ScaledSize)
            scaledSize_ = value.toSize();
    }

private:
    // Reads the file once; the size is known before any pixel is decoded.
    bool load()
    {
        if (loaded_)
            return picture_.handle != nullptr;
        loaded_ = true;
        if (!device() || device()->size() > kMaxFileBytes)
            return false;
        // Read as long as it is: asked for the most a file may have, the device reserves all of
        // it, a quarter of the decoder's address space.
        return picture_.open(device()->read(device()->isSequential() ? kMaxFileBytes : device()->bytesAvailable()));
    }

    Picture picture_;
    QSize scaledSize_;
    bool loaded_ = false;
};

} // namespace

bool canRead(const QByteArray& head)
{
    if (head.size() < 12)
        return false;
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size())) ==
           heif_filetype_yes_supported;
}

class HeifImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heif.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "heic" || format == "heif")
            return CanRead;
        if (!format.isEmpty() || !device || !device->isReadable())
            return {};
        return Heif::canRead(device->peek(64)) ? Capabilities(CanRead) : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new Handler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArrayLiteral("heic") : format);
        return handler;
    }
};

} // namespace platform::Heif

Q_IMPORT_PLUGIN(HeifImagePlugin)

#include "HeifImageIO.moc"
