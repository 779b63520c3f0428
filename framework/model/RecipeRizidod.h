#pragma once

#include "framework/model/RecipeJSON.h"

namespace pantry {

// One recipe exported by the Rizidod app (".rizidodrecipe": gzip-compressed JSON). Read only;
// nimofied() turns it into the system's own document.
class Recipe::JSON::Rizidod {
public:
    struct Photo {
        std::optional<QString> data;
    };

    // Compressed files and their inflated JSON larger than this are not read.
    static constexpr qint64 maxFileSize = 64LL * 1024 * 1024;
    static constexpr qint64 maxInflatedSize = 64LL * 1024 * 1024;

    // The recipe in a file; none when it cannot be read, is not a gzip or zlib stream, is
    // too large or does not decode.
    static std::optional<Rizidod> with(const QString& filePath);
    // The recipe in compressed bytes.
    static std::optional<Rizidod> withCompressed(const QByteArray& bytes);
    // The recipe in JSON text.
    static std::optional<Rizidod> decode(const QByteArray& json);

    JSON nimofied() const;

    std::optional<QString> uid;
    std::optional<QString> name;
    std::optional<QList<Photo>> photos;
    std::optional<QString> photo_data;
    std::optional<QString> source_url;
    std::optional<QString> source;
    std::optional<QString> servings;
    std::optional<QString> cook_time;
    std::optional<QString> prep_time;
    std::optional<QString> total_time;
    std::optional<QString> description;
    std::optional<QString> ingredients;
    std::optional<QString> directions;
    std::optional<QStringList> categories;
    std::optional<QString> notes;
    std::optional<QString> nutritional_info;
    // Local date and time written as "yyyy-MM-dd HH:mm:ss".
    std::optional<QString> created;
};

// Inflates a gzip or zlib stream (the header tells which); none when the bytes are not one
// or inflate to more than maxSize bytes.
std::optional<QByteArray> inflated(const QByteArray& compressed, qint64 maxSize);

} // namespace pantry
