#include "framework/extraction/PageCode.h"

#include "framework/text/HtmlAttributes.h"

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
    if (!is(tag.name, u"script")) {
        tag.end = String::scanTagAttributes(html, end);
        return tag;
    }
    tag.end = String::scanTagAttributes(html, end, [&tag](QStringView name, QStringView value) {
        if (!tag.type && name.compare(u"type", Qt::CaseInsensitive) == 0)
            tag.type = value.toString();
    });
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

// Whether the text of this raw text element is code. Inside a select list the parser drops a
// style tag and reads what follows as text, so styles there stay.
bool isCode(const Tag& tag, bool inSelect)
{
    if (is(tag.name, u"script"))
        return isJavaScript(tag.type);
    return is(tag.name, u"style") && !inSelect;
}

// Walks the page the way the HTML tokenizer does, as far as telling markup from text needs,
// and copies it without the text of code elements.
class CodeRemover {
public:
    explicit CodeRemover(const QString& html) : html_(html), page_(html) {}

    QString run()
    {
        qsizetype at = page_.indexOf(u'<');
        while (at >= 0 && at + 1 < page_.size()) {
            const qsizetype resume = step(at);
            if (resume < 0)
                break;
            at = page_.indexOf(u'<', resume);
        }
        if (copied_ == 0)
            return html_;
        out_ += page_.mid(copied_);
        return out_;
    }

private:
    // Reads the markup at `at` and answers where to go on, or -1 to leave the rest as it is.
    qsizetype step(qsizetype at)
    {
        const QChar next = page_[at + 1];
        if (page_.mid(at, 4) == u"<!--")
            return commentEnd(page_, at);
        if (next == u'/' && at + 2 < page_.size() && isAsciiLetter(page_[at + 2])) {
            // An end tag's attributes are read like a start tag's, quotes included.
            const Tag tag = readTag(page_, at + 2);
            if (is(tag.name, u"select"))
                inSelect_ = false;
            return tag.end;
        }
        if (next == u'!' || next == u'?' || next == u'/') {
            // Doctypes and bogus comments end at the first ">".
            const qsizetype close = page_.indexOf(u'>', at + 2);
            return close < 0 ? -1 : close + 1;
        }
        if (!isAsciiLetter(next))
            return at + 1;
        const Tag tag = readTag(page_, at + 1);
        if (tag.end < 0 || changesScriptReading(tag.name))
            return -1;
        if (is(tag.name, u"select"))
            inSelect_ = true;
        return isRawText(tag.name) ? skipRawText(tag) : tag.end;
    }

    qsizetype skipRawText(const Tag& tag)
    {
        const qsizetype close = endTagStart(page_, tag.end, tag.name);
        if (close < 0 || !isCode(tag, inSelect_))
            return close;
        // A script holding "<!--" may end elsewhere than at its first end tag.
        if (is(tag.name, u"script") && page_.mid(tag.end, close - tag.end).contains(u"<!--"))
            return -1;
        if (close > tag.end) {
            out_.reserve(html_.size());
            out_ += page_.mid(copied_, tag.end - copied_);
            copied_ = close;
        }
        return close;
    }

    const QString& html_;
    const QStringView page_;
    QString out_;
    qsizetype copied_ = 0;
    bool inSelect_ = false;
};

} // namespace

QString withoutCode(const QString& html)
{
    return CodeRemover(html).run();
}

} // namespace pantry::PageCode
