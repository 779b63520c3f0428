#include "framework/text/MarkupHtml.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/HtmlEntities.h"
#include "framework/text/MarkdownParser.h"
#include "framework/text/StringHelpers.h"

#include <algorithm>

namespace pantry::String {

namespace {
struct Replacement {
    qsizetype location;
    qsizetype length;
    QString tag;
};

void appendEncoded(QString& out, QStringView text)
{
    for (QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
}

// Targets that may become links: web pages and the system's own recipe and timer links.
// Anything else (script addresses, relative paths) stays text.
bool isAllowedTarget(const QString& target)
{
    const QString lower = target.left(8).toLower();
    return lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"recipe:") ||
           lower.startsWith(u"timer:");
}

std::optional<std::pair<QString, QString>> tagsFor(const MarkdownParser::ControlCharacter& open)
{
    const bool bold = open.isBold(), italic = open.isItalic();
    if (bold && italic)
        return std::pair{QStringLiteral("<strong><i>"), QStringLiteral("</i></strong>")};
    if (bold)
        return std::pair{QStringLiteral("<strong>"), QStringLiteral("</strong>")};
    if (italic)
        return std::pair{QStringLiteral("<i>"), QStringLiteral("</i>")};
    if (!open.isLink())
        return std::nullopt;
    const std::optional<QString> target = open.link ? open.link : open.rizidodLink;
    if (!target || !isAllowedTarget(*target))
        return std::nullopt;
    return std::pair{QStringLiteral("<a href=\"") + xmlEncoded(*target) + QStringLiteral("\">"), QStringLiteral("</a>")};
}

QString markupContent(const QString& line, bool linksOnly)
{
    MarkdownParser parser(line, linksOnly, 0);
    parser.parse();
    QList<Replacement> replacements;
    for (const auto& open : parser.controlCharacterGroups()) {
        const auto close = open->associatedControlCharacter();
        if (!close || open->indexes.isEmpty() || close->indexes.isEmpty())
            continue;
        const auto tags = tagsFor(*open);
        if (!tags)
            continue;
        replacements.append({open->indexes.first(), open->indexes.size(), tags->first});
        replacements.append({close->indexes.first(), close->indexes.size(), tags->second});
    }
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    QString out;
    out.reserve(line.size() + line.size() / 4);
    qsizetype position = 0;
    for (const Replacement& r : replacements) {
        // Sides never overlap in well-formed pairs; a side that would is left out.
        if (r.location < position)
            continue;
        appendEncoded(out, QStringView(line).mid(position, r.location - position));
        out += r.tag;
        position = std::min(line.size(), r.location + r.length);
    }
    appendEncoded(out, QStringView(line).mid(position));
    return out;
}

bool isHeadingSkip(QChar c)
{
    return c == u'#' || CharacterSet::whitespaces().contains(c.unicode());
}

bool isParagraphSeparator(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2029);
}

QList<QStringView> paragraphs(QStringView text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isParagraphSeparator(text[i]))
            continue;
        result.append(text.mid(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        result.append(text.mid(start));
    return result;
}
} // namespace

QString rawValue(ContentContainer container)
{
    return container == ContentContainer::paragraph ? QStringLiteral("p") : QStringLiteral("ol");
}

std::optional<ContentContainer> contentContainer(const QString& rawValue)
{
    if (rawValue == u"p")
        return ContentContainer::paragraph;
    if (rawValue == u"ol")
        return ContentContainer::list;
    return std::nullopt;
}

QString htmlEncoded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEncoded(out, text);
    return out;
}

QString htmlFromLine(const QString& line, bool markdown, bool linksOnly, ContentContainer container)
{
    if (markdown && trimmed(line).startsWith(u'#')) {
        qsizetype start = 0;
        while (start < line.size() && isHeadingSkip(line[start]))
            ++start;
        return QStringLiteral("<h3>") + htmlEncoded(QStringView(line).mid(start)) + QStringLiteral("</h3>");
    }
    const QString content = markdown ? markupContent(line, linksOnly) : htmlEncoded(line);
    if (container == ContentContainer::list)
        return QStringLiteral("<li>") + content + QStringLiteral("</li>");
    return QStringLiteral("<p>") + content + QStringLiteral("</p>");
}

QString html(const QString& text, bool markdown, bool linksOnly, ContentContainer container)
{
    if (empty(text))
        return QString();
    QString out;
    QString previous;
    for (QStringView paragraph : paragraphs(text)) {
        const QString line = htmlFromLine(paragraph.toString(), markdown, linksOnly, container);
        if (container == ContentContainer::list) {
            if (line.startsWith(u"<li") && !previous.startsWith(u"<li"))
                out += QStringLiteral("<ol>");
            else if (line.startsWith(u"<h3") && previous.startsWith(u"<li"))
                out += QStringLiteral("</ol>");
        }
        out += line;
        previous = line;
    }
    if (container == ContentContainer::list && previous.startsWith(u"<li"))
        out += QStringLiteral("</ol>");
    return out;
}

void reverseEnumerateMarkdown(const QString& text, std::optional<NSRange> isSubstring,
                              const std::function<void(const MarkdownGroup&, const MarkdownGroup&)>& block)
{
    const qsizetype offset = isSubstring ? isSubstring->location : 0;
    QList<MarkdownGroup> runs;
    qsizetype previousPosition = -2;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'*' && text[i] != u'_')
            continue;
        if (i != previousPosition + 1 || runs.isEmpty())
            runs.append(MarkdownGroup());
        runs.last().chars.append(QString(text[i]));
        runs.last().indexes.append(i + offset);
        previousPosition = i;
    }
    auto kept = [](const MarkdownGroup& run) {
        const auto& c = run.chars;
        return c.size() == 1 || (c.size() == 2 && c[0] == c[1]) || (c.size() == 3 && (c[0] == c[1] || c[1] == c[2]));
    };
    QList<std::pair<MarkdownGroup, MarkdownGroup>> pairs;
    std::optional<MarkdownGroup> pending;
    for (const MarkdownGroup& run : runs) {
        if (!kept(run))
            continue;
        if (pending) {
            QList<QString> reversed = pending->chars;
            std::reverse(reversed.begin(), reversed.end());
            if (reversed == run.chars) {
                pairs.append({*pending, run});
                pending.reset();
                continue;
            }
        }
        pending = run;
    }
    for (auto pair = pairs.crbegin(); pair != pairs.crend(); ++pair)
        block(pair->first, pair->second);
}

} // namespace pantry::String
