#include "framework/extraction/PageCode.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString html = fuzzText(data, size);
    const QString stripped = pantry::PageCode::strip(html).html;
    // Code is only ever taken out, and taking it out again finds nothing more.
    if (stripped.size() > html.size() || pantry::PageCode::strip(stripped).html != stripped)
        std::abort();
    return 0;
}
