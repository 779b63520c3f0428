/*
 * Makes a recipe-list thumbnail while the caller waits, keeps it when decoding worked, and posts
 * the outcome to the main queue.
 */
#include "framework/ui/ImageCache.h"

#include "platform/dispatch/Queue.h"

#include <QSizeF>

namespace pantry {

ImageCache& ImageCache::thumbnails()
{
    static ImageCache shared;
    return shared;
}

void ImageCache::cache(const QString& key, const QByteArray& data, const QSizeF& size,
                       std::function<void(std::optional<Image>, bool)> handler)
{
    std::optional<Image> thumbnail = Image::resizedImage(data, size, 3);
    // After a failed decode an older entry under the key stays, and the handler gets none.
    if (thumbnail)
        insert(key, *thumbnail);
    platform::Queue::main().async(
        [handler = std::move(handler), thumbnail = std::move(thumbnail)] { handler(thumbnail, true); });
}

} // namespace pantry
