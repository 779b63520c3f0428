#include "framework/extraction/PageCode.h"

#include <QStringView>

namespace pantry::PageCode {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// A tag as the tokenizer reads it: its name, the "type" attribute of a script, and where it
// ends.
struct Tag {
    QStringView name;
    std::optional<QString> type;
    qsizetype end = -1;
};

// Reads the attributes of a tag from after its name to past its ">", honouring quotes, so a
// ">" or "<script>" inside an attribute value is not taken for markup. -1 when the tag never
// ends.
qsizetype scanAttributes(QStringView html, qsizetype at, std::optional<QString>* type)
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
        // The first character of a name may be "=", as the tokenizer allows.
        ++at;
        while (at < n && !isTagSpace(html[at]) && html[at] != u'/' && html[at] != u'>' && html[at] != u'=')
            ++at;
        const QStringView name = html.mid(nameStart, at - nameStart);
        while (at < n && isTagSpace(html[at]))
            ++at;
        if (at >= n || html[at] != u'=')
            continue;
        ++at;
        while (at < n && isTagSpace(html[at]))
            ++at;
        if (at >= n)
            return -1;
        qsizetype valueStart = at, valueEnd;
        if (html[at] == u'"' || html[at] == u'\'') {
            const qsizetype close = html.indexOf(html[at], at + 1);
            if (close < 0)
                return -1;
            valueStart = at + 1;
            valueEnd = close;
            at = close + 1;
        } else {
            while (at < n && !isTagSpace(html[at]) && html[at] != u'>')
                ++at;
            valueEnd = at;
        }
        if (type && !*type && name.compare(u"type", Qt::CaseInsensitive) == 0)
            *type = html.mid(valueStart, valueEnd - valueStart).toString();
    }
    return -1;
}

bool is(QStringView name, QStringView expected)
{
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

// The tag whose name starts at nameStart.
Tag readTag(QStringView html, qsizetype nameStart)
{
    Tag tag;
    qsizetype end = nameStart;
    while (end < html.size() && !isTagSpace(html[end]) && html[end] != u'/' && html[end] != u'>')
        ++end;
    tag.name = html.mid(nameStart, end - nameStart);
    tag.end = scanAttributes(html, end, is(tag.name, u"script") ? &tag.type : nullptr);
    return tag;
}

// Where the end tag of a raw text element starts, as the tokenizer finds it; -1 when the
// element runs to the end of the page.
qsizetype endTagStart(QStringView html, qsizetype from, QStringView name)
{
    for (qsizetype at = html.indexOf(u"</", from); at >= 0; at = html.indexOf(u"</", at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (after > html.size() || html.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (after == html.size() || isTagSpace(html[after]) || html[after] == u'/' || html[after] == u'>')
            return at;
    }
    return -1;
}

// Where the comment that starts at `at` ends, as the tokenizer ends it ("-->" or "--!>"); -1
// when it never does.
qsizetype commentEnd(QStringView html, qsizetype at)
{
    const QStringView rest = html.mid(at + 4);
    if (rest.startsWith(u">"))
        return at + 5;
    if (rest.startsWith(u"->"))
        return at + 6;
    for (qsizetype dashes = html.indexOf(u"--", at + 4); dashes >= 0; dashes = html.indexOf(u"--", dashes + 1)) {
        const QStringView after = html.mid(dashes + 2);
        if (after.startsWith(u">"))
            return dashes + 3;
        if (after.startsWith(u"!>"))
            return dashes + 4;
    }
    return -1;
}

bool isJavaScript(const std::optional<QString>& type)
{
    if (!type)
        return true;
    const QString value = type->trimmed().toLower();
    static const QStringList types = {"",
                                      "module",
                                      "text/javascript",
                                      "application/javascript",
                                      "text/ecmascript",
                                      "application/ecmascript",
                                      "application/x-javascript",
                                      "text/x-javascript"};
    return types.contains(value);
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool isRawText(QStringView name)
{
    for (const char16_t* raw : {u"script", u"style", u"title", u"textarea", u"xmp", u"iframe", u"noembed", u"noframes"}) {
        if (is(name, raw))
            return true;
    }
    return false;
}

// Past these the parser reads scripts another way (as foreign content, or not as scripts at
// all): the rest of the page is left as it is.
bool changesScriptReading(QStringView name)
{
    return is(name, u"svg") || is(name, u"math") || is(name, u"frameset") || is(name, u"plaintext");
}

} // namespace

QString withoutScriptCode(const QString& html)
{
    const QStringView page(html);
    QString out;
    qsizetype copied = 0;
    qsizetype at = page.indexOf(u'<');
    while (at >= 0 && at + 1 < page.size()) {
        const QChar next = page[at + 1];
        qsizetype resume = at + 1;
        if (page.mid(at, 4) == u"<!--") {
            resume = commentEnd(page, at);
        } else if (next == u'/' && at + 2 < page.size() && isAsciiLetter(page[at + 2])) {
            // An end tag's attributes are read like a start tag's, quotes included.
            resume = readTag(page, at + 2).end;
        } else if (next == u'!' || next == u'?' || next == u'/') {
            // Doctypes and bogus comments end at the first ">".
            const qsizetype close = page.indexOf(u'>', at + 2);
            resume = close < 0 ? -1 : close + 1;
        } else if (isAsciiLetter(next)) {
            const Tag tag = readTag(page, at + 1);
            if (tag.end < 0 || changesScriptReading(tag.name))
                break;
            resume = tag.end;
            if (isRawText(tag.name)) {
                const qsizetype close = endTagStart(page, tag.end, tag.name);
                if (close < 0)
                    break;
                const bool isCode = is(tag.name, u"script") && isJavaScript(tag.type);
                // A script holding "<!--" may end elsewhere than at its first end tag.
                if (isCode && page.mid(tag.end, close - tag.end).contains(u"<!--"))
                    break;
                if (isCode && close > tag.end) {
                    out.reserve(html.size());
                    out += page.mid(copied, tag.end - copied);
                    copied = close;
                }
                resume = close;
            }
        }
        if (resume < 0)
            break;
        at = page.indexOf(u'<', resume);
    }
    if (copied == 0)
        return html;
    out += page.mid(copied);
    return out;
}

} // namespace pantry::PageCode
