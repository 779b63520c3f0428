// Instruction lines of any text.
#include "framework/extraction/Pantry.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // Empty lines stay in the list: "a\n\nb" arrives as three entries, the middle one empty.
    pantry::Pantry::instructionsText(text.split(QLatin1Char('\n')));
    return 0;
}
