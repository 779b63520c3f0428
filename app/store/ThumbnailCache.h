#pragma once

#include "framework/ui/Cache.h"
#include "framework/ui/Image.h"

#include <QSizeF>
#include <QString>

namespace nimo {

// List thumbnails of stored pictures, one per image object and size.
class ThumbnailCache {
public:
    static ThumbnailCache& thumbnails();

    std::optional<pantry::Image> value(const QString& key) const { return cache_.value(key); }
    // Makes the thumbnail of the bytes (its shorter side the larger requested side), keeps
    // it under the key and returns it; none when the bytes are no picture.
    std::optional<pantry::Image> cache(const QString& key, const QByteArray& data, const QSizeF& size);
    void removeAll() { cache_.removeAll(); }

private:
    pantry::Cache<QString, pantry::Image> cache_{2000};
};

} // namespace nimo
