/*
 * Parses fuzz text as a page with a base address, checks the collapsed text and the images found,
 * then sends the content through its JSON form and the text through both link finders.
 */
#include "framework/text/HTMLContent.h"
#include "framework/text/LinkElements.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);
    const pantry::HTMLContent content(text, false, QStringLiteral("https://site/dir/page"));
    // The collapsed text has no block-break marks and no double blanks left.
    if (content.text.contains(u'\r') || content.text.contains(QStringLiteral("  ")))
        std::abort();
    // An image is listed only if it has at least one source and a main address that is not blank.
    for (const auto& image : content.images) {
        if (image.sources.isEmpty() || image.main.trimmed().isEmpty())
            std::abort();
    }
    pantry::HTMLContent::fromJson(content.encode());
    pantry::String::linkElements(text, QStringLiteral("https://site"));
    pantry::String::detectingLinks(text);
    return 0;
}
