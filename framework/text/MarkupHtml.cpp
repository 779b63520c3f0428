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

bool isHeadingSkip(QChar c)
{
    return c == u'#' || CharacterSet::whitespaces().contains(c.unicode());
}

// A line whose first character after white space is "#".
bool isHeading(QStringView line)
{
    for (QChar c : line) {
        if (!CharacterSet::whitespacesAndNewlines().contains(c.unicode()))
            return c == u'#';
    }
    return false;
}

void appendEncoded(QString& out, QStringView text)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'&' && c != u'<' && c != u'>')
            continue;
        out += text.mid(run, i - run);
        out += c == u'&' ? QLatin1String("&amp;") : c == u'<' ? QLatin1String("&lt;") : QLatin1String("&gt;");
        run = i + 1;
    }
    out += text.mid(run);
}

std::optional<std::pair<QString, QString>> tagsFor(const MarkdownParser::ControlCharacter& open)
{
    static const QString strongItalic = QStringLiteral("<strong><i>"), strongItalicEnd = QStringLiteral("</i></strong>"),
                         strong = QStringLiteral("<strong>"), strongEnd = QStringLiteral("</strong>"),
                         italic = QStringLiteral("<i>"), italicEnd = QStringLiteral("</i>"),
                         linkEnd = QStringLiteral("</a>");
    const bool isBold = open.isBold(), isItalic = open.isItalic();
    if (isBold && isItalic)
        return std::pair{strongItalic, strongItalicEnd};
    if (isBold)
        return std::pair{strong, strongEnd};
    if (isItalic)
        return std::pair{italic, italicEnd};
    if (!open.isLink())
        return std::nullopt;
    const std::optional<QString> target = open.link ? open.link : open.rizidodLink;
    if (!target || !isLinkableTarget(*target))
        return std::nullopt;
    return std::pair{QStringLiteral("<a href=\"") + xmlEncoded(*target) + QStringLiteral("\">"), linkEnd};
}

void appendMarkupContent(QString& out, QStringView line, bool linksOnly)
{
    const bool hasMarkup = std::any_of(line.begin(), line.end(), [&](QChar c) {
        return c == u'[' || c == u']' || (!linksOnly && (c == u'*' || c == u'_'));
    });
    if (!hasMarkup) {
        appendEncoded(out, line);
        return;
    }
    // The parser reads the line in place; it lives no longer than this call.
    MarkdownParser parser(QString::fromRawData(line.data(), line.size()), linksOnly, 0);
    parser.parse();
    QList<Replacement> replacements;
    replacements.reserve(2 * parser.controlCharacterGroups().size());
    for (const auto& open : parser.controlCharacterGroups()) {
        // The opening record keeps its partner alive.
        const MarkdownParser::ControlCharacter* close = open->associatedControlCharacter().get();
        if (!close || open->indexes.isEmpty() || close->indexes.isEmpty())
            continue;
        auto tags = tagsFor(*open);
        if (!tags)
            continue;
        replacements.append({open->indexes.first(), open->indexes.size(), std::move(tags->first)});
        replacements.append({close->indexes.first(), close->indexes.size(), std::move(tags->second)});
    }
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    qsizetype position = 0;
    for (const Replacement& r : replacements) {
        // Sides never overlap in well-formed pairs; a side that would is left out.
        if (r.location < position)
            continue;
        appendEncoded(out, line.mid(position, r.location - position));
        out += r.tag;
        position = std::min(line.size(), r.location + r.length);
    }
    appendEncoded(out, line.mid(position));
}

void appendLine(QString& out, QStringView line, bool markdown, bool linksOnly, ContentContainer container,
                bool heading)
{
    if (heading) {
        qsizetype start = 0;
        while (start < line.size() && isHeadingSkip(line[start]))
            ++start;
        out += QLatin1String("<h3>");
        appendEncoded(out, line.mid(start));
        out += QLatin1String("</h3>");
        return;
    }
    const bool list = container == ContentContainer::list;
    out += list ? QLatin1String("<li>") : QLatin1String("<p>");
    if (markdown)
        appendMarkupContent(out, line, linksOnly);
    else
        appendEncoded(out, line);
    out += list ? QLatin1String("</li>") : QLatin1String("</p>");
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

bool isLinkableTarget(const QString& target)
{
    const QString lower = target.left(8).toLower();
    return lower.startsWith(u"http://") || lower.startsWith(u"https://") || lower.startsWith(u"recipe:") ||
           lower.startsWith(u"timer:");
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
    QString out;
    appendLine(out, line, markdown, linksOnly, container, markdown && isHeading(line));
    return out;
}

QString html(const QString& text, bool markdown, bool linksOnly, ContentContainer container)
{
    if (empty(text))
        return QString();
    const bool list = container == ContentContainer::list;
    QString out;
    // Tags and entities make the page about twice the text: one allocation serves.
    out.reserve(2 * text.size());
    bool previousIsItem = false;
    for (QStringView paragraph : paragraphs(text)) {
        const bool heading = markdown && isHeading(paragraph);
        const bool isItem = list && !heading;
        if (isItem && !previousIsItem)
            out += QLatin1String("<ol>");
        else if (previousIsItem && heading)
            out += QLatin1String("</ol>");
        appendLine(out, paragraph, markdown, linksOnly, container, heading);
        previousIsItem = isItem;
    }
    if (list && previousIsItem)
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
