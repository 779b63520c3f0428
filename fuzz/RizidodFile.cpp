// The other recipe app's files: compressed or not, any bytes give a record or nothing.
#include "framework/model/RecipeRizidod.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto record = pantry::Recipe::JSON::Rizidod::withCompressed(bytes))
        record->nimofied();
    if (const auto record = pantry::Recipe::JSON::Rizidod::decode(bytes))
        record->nimofied();
    return 0;
}
