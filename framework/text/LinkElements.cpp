/*
 * Turns addresses in plain text into HTML anchors, and in the other direction pulls link elements
 * out of a page. For a page, comments are cut first, then each tag's attributes are read, its href
 * is joined to the base and its sizes are parsed into pairs. The icon list is a filter and a sort
 * over that same result. The functions keep no state between calls, so they can be used in any
 * order.
 */
#include "framework/text/LinkElements.h"

#include "framework/text/HTMLContent.h"
#include "framework/text/HtmlAttributes.h"
#include "framework/text/MarkupHtml.h"
#include "framework/text/PlainKitScanner.h"
#include "framework/text/StringHelpers.h"
#include "framework/text/UrlStrings.h"

#include <QHash>
#include <algorithm>

namespace pantry::String {

namespace {
const CharacterSet& blanks()
{
    return CharacterSet::whitespacesAndNewlines();
}

// The end test must come first, as there is no current character to dereference at the end. Moves
// by whole characters, never into the middle of one.
void skipBlanks(PlainKitScanner& scanner)
{
    while (!scanner.isAtEnd() && blanks().containsAll(*scanner.currentCharacter()))
        scanner.scanLocation = scanner.characterEnd(scanner.scanLocation);
}

// Comments hide the link elements inside them; one never closed stays.
QString withoutComments(const QString& html)
{
    QString out;
    qsizetype position = 0;
    while (true) {
        const qsizetype open = html.indexOf(u"<!--", position);
        if (open < 0)
            break;
        // The search starts on the opening's own dashes, so "<!-->" at 0 is a complete comment:
        // the close is found at 2 and copying resumes at 5.
        const qsizetype close = html.indexOf(u"-->", open + 2);
        if (close < 0)
            break;
        out += QStringView(html).mid(position, open - position);
        position = close + 3;
    }
    out += QStringView(html).mid(position);
    return out;
}

QString resolved(const QString& href, const QString& base)
{
    if (href.contains(u"://"))
        return href;
    // Must be tested before the single slash, which such an address also starts with.
    if (href.startsWith(u"//"))
        return protocolUrlString(base) + href;
    if (href.startsWith(u'/'))
        return base + href;
    return base + u'/' + href;
}

// "16x16 32x32" splits into 16, 16, 32, 32 and gives two sizes. A lone word such as "any" has no
// second piece and gives none.
QList<QSizeF> sizes(const QString& value)
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        // The end of the value counts as a separator too, or the last number would be lost.
        if (i == value.size() || value[i] == u'x' || value[i] == u'X' || blanks().contains(value[i].unicode())) {
            if (i > start)
                pieces << value.mid(start, i - start);
            start = i + 1;
        }
    }
    QList<QSizeF> result;
    for (qsizetype i = 0; i + 1 < pieces.size(); i += 2) {
        const auto width = integerValue(pieces[i]), height = integerValue(pieces[i + 1]);
        if (width && height && *width > 0 && *height > 0)
            result.append(QSizeF(double(*width), double(*height)));
    }
    return result;
}

std::optional<LinkElement> element(const QHash<QString, QString>& map, const QString& base)
{
    // Only presence is tested: an empty rel or href still makes an element.
    if (!map.contains(QStringLiteral("rel")) || !map.contains(QStringLiteral("href")))
        return std::nullopt;
    LinkElement link;
    link.rel = map.value(QStringLiteral("rel"));
    link.href = resolved(map.value(QStringLiteral("href")), base);
    if (map.contains(QStringLiteral("sizes")))
        link.sizes = sizes(map.value(QStringLiteral("sizes")));
    return link;
}
} // namespace

QString detectingLinks(const QString& text)
{
    PlainKitScanner scanner(text);
    QString result;
    // Each round copies one word, then the blanks after it, and only then looks for a scheme. An
    // address that opens the text is therefore read as a word and stays plain.
    while (!scanner.isAtEnd()) {
        result += htmlEncoded(scanner.scanUpToCharacters(blanks()).value_or(QStringView()));
        const qsizetype blankStart = scanner.scanLocation;
        skipBlanks(scanner);
        result += QStringView(text).mid(blankStart, scanner.scanLocation - blankStart);
        auto scheme = scanner.scanString(u"http://");
        if (!scheme)
            scheme = scanner.scanString(u"https://");
        if (!scheme)
            continue;
        // A bare scheme that ends the text is kept as words, not linked.
        if (scanner.isAtEnd()) {
            result += *scheme;
            break;
        }
        const QString address =
            scheme->toString() + scanner.scanUpToCharacters(blanks()).value_or(QStringView()).toString();
        result += QStringLiteral("<a href=\"") + xmlEncoded(address) + QStringLiteral("\">") + htmlEncoded(address) +
                  QStringLiteral("</a>");
    }
    return result;
}

QString strippedHTML(const QString& html)
{
    return HTMLContent(html, false, std::nullopt).text;
}

QList<LinkElement> linkElements(const QString& html, const QString& baseUrlString)
{
    const QString page = withoutComments(html);
    QList<LinkElement> elements;
    for (qsizetype at = page.indexOf(u"<link", 0, Qt::CaseInsensitive); at >= 0;
         at = page.indexOf(u"<link", at, Qt::CaseInsensitive)) {
        at += 5;
        // Keeps longer names such as "<linkage" out; the search goes on from behind the five
        // characters already passed.
        if (at < page.size() && !blanks().contains(page[at].unicode()) && page[at] != u'/' && page[at] != u'>')
            continue;
        const auto tag = readTagAttributes(page, at);
        // The tag has no end, so the rest of the page is given up and the elements found so far
        // are returned.
        if (tag.end < 0)
            break;
        at = tag.end;
        if (auto link = element(tag.values, baseUrlString))
            elements.append(*link);
    }
    return elements;
}

QList<LinkElement> sortedLinkIconElements(const QString& html, const QString& baseUrlString)
{
    QList<LinkElement> icons;
    for (const LinkElement& link : linkElements(html, baseUrlString)) {
        if (link.rel.contains(u"icon"))
            icons.append(link);
    }
    // Only the first size counts, and an icon without sizes has width 0 and comes first. At equal
    // width rel sorts descending, "shortcut icon" before "icon"; full ties keep document order.
    auto width = [](const LinkElement& link) { return link.sizes.isEmpty() ? 0.0 : link.sizes.first().width(); };
    std::stable_sort(icons.begin(), icons.end(), [&](const LinkElement& a, const LinkElement& b) {
        if (width(a) != width(b))
            return width(a) < width(b);
        return a.rel > b.rel;
    });
    return icons;
}

} // namespace pantry::String
