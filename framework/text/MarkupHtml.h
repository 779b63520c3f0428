#pragma once

#include "framework/text/NSRange.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace pantry {

// One run of emphasis characters: each "*" or "_" and its UTF-16 position.
struct MarkdownGroup {
    QList<QString> chars;
    QList<qsizetype> indexes;
    bool operator==(const MarkdownGroup&) const = default;
};

namespace String {

// What wraps each line of a rendered text: "p" paragraphs or "ol" list items.
enum class ContentContainer { paragraph, list };
QString rawValue(ContentContainer container);
std::optional<ContentContainer> contentContainer(const QString& rawValue);

// Targets that may become links: web pages and the system's own recipe and timer links.
// Anything else (script addresses, relative paths) stays text.
bool isLinkableTarget(QStringView target);
// "&", "<" and ">" as entities; quotes stay.
QString htmlEncoded(QStringView text);
// As htmlEncoded, and the double quote too: fit for text and double-quoted attributes.
QString xmlEncoded(const QString& text);
// One line as one element: a "#" line is a heading; otherwise the line with its bold,
// italic and link mark-up as tags, wrapped in the container's element. Only web, "recipe:"
// and "timer:" targets become links; all text from the line is encoded.
QString htmlFromLine(const QString& line, bool markdown, bool linksOnly, ContentContainer container);
// A whole text, paragraph by paragraph; list items between headings share one "<ol>".
QString html(const QString& text, bool markdown, bool linksOnly, ContentContainer container);
// Calls the block once per matching pair of emphasis runs, the last pair in the text first.
void reverseEnumerateMarkdown(const QString& text, std::optional<NSRange> isSubstring,
                              const std::function<void(const MarkdownGroup& open, const MarkdownGroup& close)>& block);

} // namespace String

} // namespace pantry
