#pragma once

#include "framework/ui/Cache.h"
#include "framework/ui/Image.h"

#include <QString>
#include <functional>

class QSizeF;

namespace pantry {

// The process-wide memory cache of recipe-list thumbnails, keyed by a text the caller builds.
class ImageCache : public Cache<QString, Image> {
public:
    static constexpr qsizetype thumbnailLimit = 100;

    ImageCache() : Cache(thumbnailLimit) { }

    static ImageCache& thumbnails();

    // Decodes a thumbnail of the data on the calling thread, stores it under the key and
    // hands it (or none) to the handler later on the main queue; the flag tells the handler
    // that the answer came asynchronously and is always true here.
    void cache(const QString& key, const QByteArray& data, const QSizeF& size,
               std::function<void(std::optional<Image>, bool)> handler);
};

} // namespace pantry
