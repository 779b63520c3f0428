/*
 * Runs the cooking time scanner over raw UTF-16 and traps when a duration overlaps the one before,
 * passes the end of the text or differs from the text at its range.
 */
#include "framework/ingredients/CookingTimeScanner.h"

#include <cstddef>
#include <cstdint>

using namespace pantry;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    qsizetype lastEnd = -1;
    for (const auto& duration : String::durations(text)) {
        // Results are in order, never overlap and lie inside the text.
        if (duration.range.location <= lastEnd || duration.range.end() > text.size() ||
            duration.string != text.mid(duration.range.location, duration.range.length))
            __builtin_trap();
        // The last covered index: a range ending at 3 leaves 2, so the next may start at 3.
        lastEnd = duration.range.end() - 1;
    }
    return 0;
}
