// Pictures from outside as the program first meets them: any bytes give a picture with a size
// or none, having loaded nothing else. PDF documents are left out: they are read in the
// decoder program, one process each.
#include "framework/ui/Image.h"

#include <QSize>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (pantry::Data::isPDF(bytes))
        return 0;
    if (const auto image = pantry::Image::with(bytes))
        image->naturalSize();
    return 0;
}
