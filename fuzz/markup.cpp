/*
 * Parses fuzz text with and without the links-only mode, checks that the parser's marks pair up
 * and stay inside the text, then renders it as paragraph and as list and checks every tag in the
 * HTML.
 */
#include "framework/text/MarkdownParser.h"
#include "framework/text/MarkupHtml.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

namespace {
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every "<" of rendered recipe text must start one of the tags the renderer writes.
void checkOnlyOwnTags(const QString& html)
{
    static const QStringList tags = {"<p>",   "</p>", "<li>", "</li>",    "<ol>",      "</ol>", "<h3>",
                                     "</h3>", "<i>",  "</i>", "<strong>", "</strong>", "</a>",  "<a href=\""};
    for (qsizetype i = html.indexOf(u'<'); i >= 0; i = html.indexOf(u'<', i + 1)) {
        const QStringView rest = QStringView(html).mid(i);
        // The whole tag must match, closing bracket included, so "<p class" fails where "<p>"
        // passes.
        const auto tag = std::find_if(tags.begin(), tags.end(), [&](const QString& t) { return rest.startsWith(t); });
        check(tag != tags.end());
        if (*tag == u"<a href=\"") {
            // For <a href="x"> at 0 the tag is 9 long and the closing quote is at 10, so the
            // address is "x" and the two characters from 10 must be the quote and bracket.
            const qsizetype close = html.indexOf(u'"', i + tag->size());
            check(close > 0 && html.mid(i + tag->size(), close - i - tag->size()).indexOf(u'<') < 0);
            check(html.mid(close, 2) == u"\">");
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = fuzzText(data, size);
    for (bool linksOnly : {false, true}) {
        pantry::MarkdownParser parser(text, linksOnly, 7);
        parser.parse();
        qsizetype previous = -1;
        for (const auto& open : parser.controlCharacterGroups()) {
            const auto close = open->associatedControlCharacter();
            // Partners must point at each other, and both need indexes before first() and last()
            // may be called below.
            check(close && close->associatedControlCharacter() == open);
            check(!open->indexes.isEmpty() && !close->indexes.isEmpty());
            // Groups come in order of their opening mark; equal starts are allowed.
            check(open->indexes.first() >= previous);
            previous = open->indexes.first();
            check(close->indexes.last() < text.size());
        }
        for (const auto& format : parser.formatIndexes())
            check(format.index >= 0 && format.index < text.size());
        for (auto container : {pantry::String::ContentContainer::paragraph, pantry::String::ContentContainer::list})
            checkOnlyOwnTags(pantry::String::html(text, true, linksOnly, container));
    }
    return 0;
}
