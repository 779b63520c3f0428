#include "framework/text/MarkupHtml.h"

#include "framework/text/CharacterSet.h"
#include "framework/text/MarkupPairs.h"
#include "framework/text/StringHelpers.h"

#include <algorithm>

namespace pantry::String {

namespace {
// `text` drops a pair's mark-up and keeps its words: a link whose target is refused reads as
// its text, never as "[text](target)".
enum class Tag : quint8 { strongItalic, strong, italic, link, text };

// One side of a pair that becomes a tag: the positions it replaces in the line.
struct Replacement {
    qsizetype location;
    qsizetype length;
    Tag tag;
    bool closing;
    // The pair whose target a link's opening tag carries.
    const MarkupPairs::Pair* target;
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

// What stands for a character that must not appear as it is in HTML text, or with
// `inAttribute` in a quoted attribute; empty for every other character.
QLatin1StringView entity(QChar c, bool inAttribute)
{
    switch (c.unicode()) {
    case u'&':
        return QLatin1StringView("&amp;");
    case u'<':
        return QLatin1StringView("&lt;");
    case u'>':
        return QLatin1StringView("&gt;");
    case u'"':
        return inAttribute ? QLatin1StringView("&quot;") : QLatin1StringView();
    default:
        return QLatin1StringView();
    }
}

// The first position from `from` on whose code unit is `wanted`, or the text's size. Blocks
// of units are tested with no early exit, which the compiler turns into vector instructions
// for the long stretches of text that hold none.
template<typename Wanted> qsizetype findUnit(QStringView text, qsizetype from, Wanted wanted)
{
    constexpr qsizetype kBlock = 16;
    const char16_t* units = text.utf16();
    qsizetype i = from;
    for (; i + kBlock <= text.size(); i += kBlock) {
        bool any = false;
        for (qsizetype j = 0; j < kBlock; ++j)
            any |= wanted(units[i + j]);
        if (any)
            break;
    }
    while (i < text.size() && !wanted(units[i]))
        ++i;
    return i;
}

void appendEncoded(QString& out, QStringView text, bool inAttribute = false)
{
    const auto needsEntity = [inAttribute](char16_t c) {
        return (c == u'&') | (c == u'<') | (c == u'>') | (inAttribute & (c == u'"'));
    };
    qsizetype run = 0;
    for (qsizetype i = findUnit(text, 0, needsEntity); i < text.size(); i = findUnit(text, i + 1, needsEntity)) {
        out += text.mid(run, i - run);
        out += entity(text[i], inAttribute);
        run = i + 1;
    }
    out += text.mid(run);
}

// The tag a merged pair becomes, or none when it stays text.
std::optional<Tag> tagFor(const MarkupPairs& scanned, const MarkupPairs::Group& group)
{
    const MarkupPairs::Characters joined = scanned.openCharacters(group);
    const QStringView characters(joined.data(), joined.size());
    const bool bold = Markers::hasBold(characters), italic = !Markers::italic(characters).isNull();
    if (bold || italic)
        return bold && italic ? Tag::strongItalic : bold ? Tag::strong : Tag::italic;
    if (!Markers::hasLink(characters))
        return std::nullopt;
    const MarkupPairs::Pair& innermost = scanned.pairs()[group.begin];
    const QStringView target = scanned.target(innermost);
    switch (innermost.kind) {
    case MarkupPairs::Pair::Kind::webLink:
        return isLinkableTarget(target) ? Tag::link : Tag::text;
    case MarkupPairs::Pair::Kind::recipeLink:
        return scanned.rizidodLink(innermost) ? Tag::link : Tag::text;
    case MarkupPairs::Pair::Kind::emphasis:
        break;
    }
    return std::nullopt;
}

void appendTag(QString& out, const MarkupPairs& scanned, const Replacement& r)
{
    switch (r.tag) {
    case Tag::strongItalic:
        out += r.closing ? QLatin1String("</i></strong>") : QLatin1String("<strong><i>");
        return;
    case Tag::strong:
        out += r.closing ? QLatin1String("</strong>") : QLatin1String("<strong>");
        return;
    case Tag::italic:
        out += r.closing ? QLatin1String("</i>") : QLatin1String("<i>");
        return;
    case Tag::text:
        return;
    case Tag::link:
        break;
    }
    if (r.closing) {
        out += QLatin1String("</a>");
        return;
    }
    out += QLatin1String("<a href=\"");
    if (r.target->kind == MarkupPairs::Pair::Kind::webLink)
        appendEncoded(out, scanned.target(*r.target), true);
    else
        // "recipe:" and Base64: nothing in it needs encoding.
        out += *scanned.rizidodLink(*r.target);
    out += QLatin1String("\">");
}

void appendMarkupContent(QString& out, QStringView line, bool linksOnly)
{
    // The scan reads the line in place; it lives no longer than this call.
    const MarkupPairs scanned(QString::fromRawData(line.data(), line.size()), linksOnly);
    QVarLengthArray<Replacement, 32> replacements;
    for (const MarkupPairs::Group& group : scanned.groups()) {
        const auto tag = tagFor(scanned, group);
        if (!tag)
            continue;
        const MarkupPairs::Pair* innermost = &scanned.pairs()[group.begin];
        replacements.append({group.openStart, group.openCount, *tag, false, innermost});
        replacements.append({group.closeStart, group.closeCount, *tag, true, innermost});
    }
    // Each side starts on a token of its own: no two share a location.
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.location < b.location; });
    qsizetype position = 0;
    for (const Replacement& r : replacements) {
        // Sides never overlap in well-formed pairs; a side that would is left out.
        if (r.location < position)
            continue;
        appendEncoded(out, line.mid(position, r.location - position));
        appendTag(out, scanned, r);
        position = std::min(line.size(), r.location + r.length);
    }
    appendEncoded(out, line.mid(position));
}

void appendLine(QString& out, QStringView line, bool markdown, bool linksOnly, ContentContainer container, bool heading)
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

bool isParagraphSeparator(char16_t c)
{
    return (c == u'\n') | (c == u'\r') | (c == u'\u2029');
}

QList<QStringView> paragraphs(QStringView text)
{
    QList<QStringView> result;
    qsizetype start = 0;
    for (qsizetype i = findUnit(text, 0, isParagraphSeparator); i < text.size();
         i = findUnit(text, start, isParagraphSeparator)) {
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

bool isLinkableTarget(QStringView target)
{
    // Only ASCII letters count: Unicode folding would take "ſ" for "s".
    const auto startsWith = [&](QLatin1StringView scheme) {
        if (target.size() < scheme.size())
            return false;
        for (qsizetype i = 0; i < scheme.size(); ++i) {
            const char16_t c = target[i].unicode();
            if ((c >= u'A' && c <= u'Z' ? c + 32 : c) != scheme[i].unicode())
                return false;
        }
        return true;
    };
    return startsWith(QLatin1StringView("http://")) || startsWith(QLatin1StringView("https://")) ||
           startsWith(QLatin1StringView("recipe:")) || startsWith(QLatin1StringView("timer:"));
}

QString htmlEncoded(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEncoded(out, text);
    return out;
}

QString xmlEncoded(const QString& text)
{
    QString out;
    out.reserve(text.size());
    appendEncoded(out, text, true);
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
