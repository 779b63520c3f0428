// Recipe files from anywhere: any bytes must give a record or nothing, and the pictures of a
// record must decode or be skipped.
#include "framework/model/RecipeJSON.h"

#include <QSize>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto record = pantry::Recipe::JSON::decode(bytes)) {
        for (const pantry::Image& image : record->allImages())
            image.naturalSize();
        record->encode();
    }
    return 0;
}
