/*
 * Decodes entities in fuzz text and aborts if a NUL appears that the input did not have. The other
 * decoder and the XML encoder run only to show that they finish.
 */
#include "framework/text/HtmlEntities.h"
#include "framework/text/MarkupHtml.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString decoded = pantry::String::decodingEntities(text);
    // References never bring a NUL into text.
    if (!text.contains(QChar(0)) && decoded.contains(QChar(0)))
        std::abort();
    pantry::String::decoded(text);
    pantry::String::xmlEncoded(text);
    return 0;
}
