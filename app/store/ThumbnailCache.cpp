/*
 * Scales picture bytes to list thumbnails and keeps them in one process-wide cache; a failed
 * conversion stores nothing, so it can be retried.
 */
#include "app/store/ThumbnailCache.h"

namespace nimo {

ThumbnailCache& ThumbnailCache::thumbnails()
{
    static ThumbnailCache instance;
    return instance;
}

std::optional<pantry::Image> ThumbnailCache::cache(const QString& key, const QByteArray& data, const QSizeF& size)
{
    auto thumbnail = pantry::Image::resizedImage(data, size, 1.0);
    if (thumbnail)
        cache_.insert(key, *thumbnail);
    return thumbnail;
}

} // namespace nimo
