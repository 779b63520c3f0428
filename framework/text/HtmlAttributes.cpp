/*
 * Reads a tag's attributes in one forward walk that never goes back. scanTagAttributes does the
 * walking and hands out views into the caller's text, so nothing is copied until readTagAttributes
 * turns them into owned, decoded strings. The tag's end position also serves as the success flag,
 * since -1 means the tag was cut off.
 */
#include "framework/text/HtmlAttributes.h"

#include "framework/text/HtmlEntities.h"

namespace pantry::String {

namespace {

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

} // namespace

qsizetype scanTagAttributes(QStringView html, qsizetype at,
                            const std::function<void(QStringView name, QStringView value)>& attribute)
{
    const qsizetype n = html.size();
    while (at < n) {
        while (at < n && (isTagSpace(html[at]) || html[at] == u'/'))
            ++at;
        if (at >= n)
            return -1;
        if (html[at] == u'>')
            return at + 1;
        const qsizetype nameStart = at;
        // The first character is taken unchecked, so a leading "=" joins the name and every round
        // moves forward.
        ++at;
        while (at < n && !isTagSpace(html[at]) && html[at] != u'/' && html[at] != u'>' && html[at] != u'=')
            ++at;
        const QStringView name = html.mid(nameStart, at - nameStart);
        while (at < n && isTagSpace(html[at]))
            ++at;
        // White space was skipped before this test, so "a = b" is one attribute with a value,
        // while in "a b" the walk already stands on "b".
        if (at >= n || html[at] != u'=') {
            if (attribute)
                attribute(name, {});
            continue;
        }
        ++at;
        while (at < n && isTagSpace(html[at]))
            ++at;
        if (at >= n)
            return -1;
        QStringView value;
        if (html[at] == u'"' || html[at] == u'\'') {
            const qsizetype close = html.indexOf(html[at], at + 1);
            if (close < 0)
                return -1;
            value = html.mid(at + 1, close - at - 1);
            at = close + 1;
        } else if (html[at] != u'>') {
            // A slash doesn't end an unquoted value: "href=x/>" gives "x/".
            const qsizetype valueStart = at;
            while (at < n && !isTagSpace(html[at]) && html[at] != u'>')
                ++at;
            value = html.mid(valueStart, at - valueStart);
        }
        if (attribute)
            attribute(name, value);
    }
    return -1;
}

TagAttributes readTagAttributes(QStringView html, qsizetype at)
{
    TagAttributes tag;
    tag.end = scanTagAttributes(html, at, [&tag](QStringView name, QStringView value) {
        const QString key = name.toString().toLower();
        if (!tag.values.contains(key))
            tag.values.insert(key, value.contains(u'&') ? decodingEntities(value.toString()) : value.toString());
    });
    // Attributes read before the text ran out are already stored, so they must be dropped here.
    if (tag.end < 0)
        tag.values.clear();
    return tag;
}

} // namespace pantry::String
