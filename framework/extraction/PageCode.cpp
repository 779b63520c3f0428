#include "framework/extraction/PageCode.h"

#include "framework/text/HtmlAttributes.h"

#include <QSet>
#include <QStringView>
#include <QVarLengthArray>
#include <algorithm>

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

// Whether the name is the expected one, written in lower case ASCII, in any case. Pages hold
// thousands of tags and attributes, each compared with several names.
bool is(QStringView name, QStringView expected)
{
    if (name.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (c != expected[i].unicode() && !(c >= u'A' && c <= u'Z' && c + 32 == expected[i].unicode()))
            return false;
    }
    return true;
}

// The class names, ids and attribute names of a page's elements, as written.
struct TagNames {
    QSet<QStringView> classes, ids, attributes;
    bool referenced = false;
};

// The tag whose name starts at nameStart; its names go to names when given.
Tag readTag(QStringView html, qsizetype nameStart, TagNames* names = nullptr)
{
    Tag tag;
    qsizetype end = nameStart;
    while (end < html.size() && !isTagSpace(html[end]) && html[end] != u'/' && html[end] != u'>')
        ++end;
    tag.name = html.mid(nameStart, end - nameStart);
    const bool script = is(tag.name, u"script");
    if (!script && !names) {
        tag.end = String::scanTagAttributes(html, end);
        return tag;
    }
    tag.end = String::scanTagAttributes(html, end, [&](QStringView name, QStringView value) {
        if (script && !tag.type && is(name, u"type"))
            tag.type = value.toString();
        if (!names)
            return;
        names->attributes.insert(name);
        if (name.size() > 5)
            return;
        const bool isClass = is(name, u"class");
        if (isClass || is(name, u"id")) {
            names->referenced = names->referenced || value.contains(u'&');
            (isClass ? names->classes : names->ids).insert(value);
        }
    });
    return tag;
}

// Where the two characters next occur from `from`, -1 when they do not: scripts and style
// sheets are long, and a search for one character is far quicker than for a string.
qsizetype indexOfPair(QStringView text, qsizetype from, char16_t first, char16_t second)
{
    for (qsizetype at = text.indexOf(QChar(first), from); at >= 0 && at + 1 < text.size();
         at = text.indexOf(QChar(first), at + 1)) {
        if (text[at + 1] == second)
            return at;
    }
    return -1;
}

// Where the end tag of a raw text element starts, as the tokenizer finds it; -1 when the
// element runs to the end of the page.
qsizetype endTagStart(QStringView html, qsizetype from, QStringView name)
{
    for (qsizetype at = indexOfPair(html, from, u'<', u'/'); at >= 0; at = indexOfPair(html, at + 2, u'<', u'/')) {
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
    for (qsizetype dashes = indexOfPair(html, at + 4, u'-', u'-'); dashes >= 0;
         dashes = indexOfPair(html, dashes + 1, u'-', u'-')) {
        const QStringView after = html.mid(dashes + 2);
        if (after.startsWith(u">"))
            return dashes + 3;
        if (after.startsWith(u"!>"))
            return dashes + 4;
    }
    return -1;
}

// The page script reads the scripts whose type holds "ld+json" and no other: every other
// script is code or data of the page's own. A type spelt with character references is kept,
// since it may read "ld+json" once decoded.
bool isReadByPageScript(const std::optional<QString>& type)
{
    return type && (type->contains(u"ld+json") || type->contains(u'&'));
}

// The attributes the page script reads, in its selectors and of the elements it visits, and
// those that change how a page is built or shown without styles (an input's type decides
// whether a table keeps it, open and hidden what shows). Each one an element carries costs the
// parser and the web process's memory; pages carry many that nothing reads (sizes, loading
// hints, handlers, data for their own scripts, drawing boxes). Addresses and alternative
// picture sources, which it reads of some elements only, are told apart where they occur.
bool isRead(QStringView name)
{
    static const QStringView read[] = {u"alt",    u"aria-label", u"class", u"content",  u"cs-content", u"data-testid",
                                       u"hidden", u"http-equiv", u"id",    u"itemprop", u"itemtype",   u"name",
                                       u"open",   u"property",   u"role",  u"src",      u"style",      u"title",
                                       u"type",   u"typeof",     u"vocab"};
    for (const QStringView known : read) {
        if (is(name, known))
            return true;
    }
    return false;
}

// A link to the site's home ("/", "https://site.example/"), whose text the script reads as the
// name of the site.
bool isSiteRoot(QStringView address)
{
    const QStringView trimmed = address.trimmed();
    if (trimmed == u"/")
        return true;
    const qsizetype scheme = trimmed.indexOf(u"://");
    if (scheme <= 0)
        return false;
    QStringView host = trimmed.sliced(scheme + 3);
    if (host.endsWith(u'/'))
        host.chop(1);
    return !host.isEmpty() && std::none_of(host.begin(), host.end(), [](QChar c) {
        return c == u'/' || c == u'?' || c == u'#' || c.isSpace();
    });
}

// Elements whose content the tokenizer reads as text up to their end tag.
bool isRawText(QStringView name)
{
    for (const char16_t* raw :
         {u"script", u"style", u"title", u"textarea", u"xmp", u"iframe", u"noembed", u"noframes"}) {
        if (is(name, raw))
            return true;
    }
    return false;
}

// Past these the parser reads scripts another way (as foreign content, or not as scripts at
// all): the rest of the page is left as it is.
bool changesScriptReading(QStringView name)
{
    return is(name, u"math") || is(name, u"frameset") || is(name, u"plaintext");
}

// Tags that end foreign content in the parser, or whose content it reads as HTML again: past
// one inside a picture, where the picture ends can no longer be told simply.
bool leavesForeignContent(QStringView name)
{
    static const QList<QStringView> names = {u"b",          u"big",
                                             u"blockquote", u"body",
                                             u"br",         u"center",
                                             u"code",       u"dd",
                                             u"div",        u"dl",
                                             u"dt",         u"em",
                                             u"embed",      u"h1",
                                             u"h2",         u"h3",
                                             u"h4",         u"h5",
                                             u"h6",         u"head",
                                             u"hr",         u"i",
                                             u"img",        u"li",
                                             u"listing",    u"menu",
                                             u"meta",       u"nobr",
                                             u"ol",         u"p",
                                             u"pre",        u"ruby",
                                             u"s",          u"small",
                                             u"span",       u"strong",
                                             u"strike",     u"sub",
                                             u"sup",        u"table",
                                             u"tt",         u"u",
                                             u"ul",         u"var",
                                             u"font",       u"foreignobject",
                                             u"math"};
    for (const auto& candidate : names) {
        if (is(name, candidate))
            return true;
    }
    return false;
}

// Whether the text of this raw text element is code. Inside a select list the parser drops a
// style tag and reads what follows as text, so styles there stay.
bool isCode(const Tag& tag, bool inSelect)
{
    if (is(tag.name, u"script"))
        return !isReadByPageScript(tag.type);
    return is(tag.name, u"style") && !inSelect;
}

// Walks the page the way the HTML tokenizer does, as far as telling markup from text needs,
// and copies it without what the page script never reads: the text of scripts and style
// sheets, the text of comments, the drawing inside inline pictures (SVG) and the attributes
// it does not read.
class CodeRemover {
public:
    explicit CodeRemover(const QString& html) : html_(html), page_(html) { }

    Stripped run()
    {
        qsizetype at = page_.indexOf(u'<');
        while (at >= 0 && at + 1 < page_.size()) {
            const qsizetype resume = step(at);
            if (resume < 0) {
                naming_ = false;
                break;
            }
            at = page_.indexOf(u'<', resume);
        }
        Stripped stripped;
        if (naming_ && !names_.referenced)
            stripped.names = Names{joined(names_.classes), joined(names_.ids), joined(names_.attributes)};
        if (copied_ == 0) {
            stripped.html = html_;
            return stripped;
        }
        out_ += page_.mid(copied_);
        stripped.html = std::move(out_);
        return stripped;
    }

private:
    // Reads the markup at `at` and answers where to go on, or -1 to leave the rest as it is.
    qsizetype step(qsizetype at)
    {
        const QChar next = page_[at + 1];
        if (page_.mid(at, 4) == u"<!--") {
            const qsizetype end = commentEnd(page_, at);
            // The comment stays, empty: its node still separates what stands around it.
            const qsizetype contentEnd = end < 0 ? -1 : end - (page_.mid(end - 4, 4) == u"--!>" ? 4 : 3);
            if (contentEnd > at + 4)
                drop(at + 4, contentEnd);
            return end;
        }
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
        const Tag tag = readTag(page_, at + 1, naming_ ? &names_ : nullptr);
        if (tag.end < 0 || changesScriptReading(tag.name))
            return -1;
        if (is(tag.name, u"select"))
            inSelect_ = true;
        if (is(tag.name, u"svg")) {
            dropUnreadAttributes(tag.name, at + 1 + tag.name.size(), tag.end);
            return skipPicture(tag);
        }
        if (isRawText(tag.name))
            return skipRawText(tag);
        dropUnreadAttributes(tag.name, at + 1 + tag.name.size(), tag.end);
        return tag.end;
    }

    // Leaves out the attributes of a start tag that the page script never reads (see isRead),
    // the alternative sources of a picture that names its source, and an address the script
    // reads only of a microdata or RDFa value (or of the page's base element), on any other
    // element: pages link hundreds of times.
    void dropUnreadAttributes(QStringView tagName, qsizetype from, qsizetype end)
    {
        // When an attribute isRead does not name is read after all.
        enum class ReadWhen { Never, NoSource, Value };
        struct Extent {
            qsizetype start, end;
            ReadWhen when;
        };
        QVarLengthArray<Extent, 8> unread;
        bool hasSource = false, sourceSeen = false, isValue = is(tagName, u"base");
        String::scanTagAttributes(page_.first(end), from, [&](QStringView name, QStringView value) {
            const qsizetype start = name.data() - page_.data();
            // The parser keeps the first of a repeated attribute.
            if (is(name, u"src") && !sourceSeen) {
                hasSource = !value.trimmed().isEmpty();
                sourceSeen = true;
            }
            isValue = isValue || is(name, u"itemprop") || is(name, u"property");
            ReadWhen when = ReadWhen::Never;
            if (is(name, u"srcset") || is(name, u"sizes"))
                when = ReadWhen::NoSource;
            else if (is(name, u"href") && !isSiteRoot(value))
                when = ReadWhen::Value;
            else if (is(name, u"href"))
                return;
            else if (isRead(name))
                return;
            qsizetype stop = start + name.size();
            if (!value.isNull()) {
                const qsizetype valueStart = value.data() - page_.data();
                stop = valueStart + value.size();
                if (stop < end && valueStart > 0 && (page_[stop] == u'"' || page_[stop] == u'\'') &&
                    page_[valueStart - 1] == page_[stop])
                    ++stop;
            } else {
                // "name=>" has no value to hand over: such an attribute stays.
                qsizetype after = stop;
                while (after < end && isTagSpace(page_[after]))
                    ++after;
                if (after < end && page_[after] == u'=')
                    return;
            }
            unread.append({start, stop, when});
        });
        for (const Extent& extent : unread) {
            const bool read =
                (extent.when == ReadWhen::NoSource && !hasSource) || (extent.when == ReadWhen::Value && isValue);
            if (!read)
                drop(extent.start, extent.end);
        }
    }

    // Leaves out the text between from and to.
    void drop(qsizetype from, qsizetype to)
    {
        out_.reserve(html_.size());
        out_ += page_.mid(copied_, from - copied_);
        copied_ = to;
    }

    // An inline picture keeps its own tags and loses its content; -1 when its end cannot be
    // told as simply as the parser tells it.
    qsizetype skipPicture(const Tag& tag)
    {
        if (page_[tag.end - 2] == u'/')
            return tag.end;
        int depth = 1;
        for (qsizetype at = page_.indexOf(u'<', tag.end); at >= 0 && at + 1 < page_.size();
             at = page_.indexOf(u'<', at + 1)) {
            if (page_.mid(at, 4) == u"<!--") {
                at = commentEnd(page_, at);
                if (at < 0)
                    return -1;
                --at;
                continue;
            }
            if (page_.mid(at, 9) == u"<![CDATA[") {
                at = page_.indexOf(u"]]>", at + 9);
                if (at < 0)
                    return -1;
                continue;
            }
            const bool closing = page_[at + 1] == u'/';
            const qsizetype nameStart = at + (closing ? 2 : 1);
            if (nameStart >= page_.size() || !isAsciiLetter(page_[nameStart]))
                continue;
            const Tag inner = readTag(page_, nameStart);
            if (inner.end < 0 || leavesForeignContent(inner.name))
                return -1;
            // A picture's title and description are read as HTML: plain text only, up to
            // their own end tag.
            if (!closing && (is(inner.name, u"title") || is(inner.name, u"desc"))) {
                const qsizetype close = page_.indexOf(u'<', inner.end);
                if (close < 0 || close + 1 >= page_.size() || page_[close + 1] != u'/' ||
                    page_.mid(close + 2, inner.name.size()).compare(inner.name, Qt::CaseInsensitive) != 0)
                    return -1;
                at = close;
                continue;
            }
            if (is(inner.name, u"svg")) {
                if (closing)
                    --depth;
                else if (page_[inner.end - 2] != u'/')
                    ++depth;
                if (depth == 0) {
                    if (at > tag.end)
                        drop(tag.end, at);
                    return at;
                }
            }
            at = inner.end - 1;
        }
        return -1;
    }

    qsizetype skipRawText(const Tag& tag)
    {
        const qsizetype close = endTagStart(page_, tag.end, tag.name);
        if (close < 0 || !isCode(tag, inSelect_))
            return close;
        // A script holding "<!--" may end elsewhere than at its first end tag.
        if (is(tag.name, u"script") && page_.mid(tag.end, close - tag.end).contains(u"<!--"))
            return -1;
        if (close > tag.end)
            drop(tag.end, close);
        return close;
    }

    static QString joined(const QSet<QStringView>& names)
    {
        QString out;
        for (const QStringView name : names) {
            out += name;
            out += u' ';
        }
        return out;
    }

    const QString& html_;
    const QStringView page_;
    QString out_;
    qsizetype copied_ = 0;
    bool inSelect_ = false;
    // Whether every tag the parser reads has been read so far, and their names.
    bool naming_ = true;
    TagNames names_;
};

} // namespace

Stripped strip(const QString& html)
{
    return CodeRemover(html).run();
}

} // namespace pantry::PageCode
