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
        const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
        heif_image* decoded = nullptr;
        if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr)
                .code != heif_error_Ok)
            return {};
        std::unique_ptr<heif_image, ImageDeleter> image(decoded);
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
        const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
        if (!plane || width <= 0 || height <= 0)
            return {};
        const QImage view(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (scaledSize.isValid() && scaledSize != view.size())
            return view.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return view.copy();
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
        return picture_.open(device()->read(kMaxFileBytes));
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
