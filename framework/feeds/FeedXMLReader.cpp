#include "framework/feeds/FeedXMLReader.h"

#include <cstring>

namespace pantry {

namespace {

QByteArray lowered(QByteArrayView name)
{
    return name.toByteArray().toLower();
}

// Names compare without regard to ASCII case, so that pubDate and PUBDATE read alike.
bool is(QByteArrayView name, QByteArrayView lowerCase)
{
    return name.size() == lowerCase.size() && name.compare(lowerCase, Qt::CaseInsensitive) == 0;
}

bool isDate(const XMLName& name)
{
    return is(name.local, "published") || is(name.local, "pubdate") || is(name.local, "issued") ||
           is(name.qualified, "dc:date");
}

// A start tag written again; `escaped` writes its values as markup needs them.
QString markupOf(const QByteArray& name, const XMLAttributeList& attributes, bool escaped)
{
    QString markup = u'<' + QString::fromUtf8(name);
    if (!attributes.isEmpty()) {
        QStringList parts;
        for (const auto& attribute : attributes) {
            const QString value = QString::fromUtf8(attribute.value);
            parts.append(QString::fromUtf8(attribute.name) + QStringLiteral("=\"") +
                         (escaped ? value.toHtmlEscaped() : value) + u'"');
        }
        markup += u' ' + parts.join(u' ');
    }
    return markup + u'>';
}

// Atom's inline XHTML, whose markup arrives as elements and whose text arrives unescaped.
bool isInlineMarkup(const std::optional<QString>& type, const std::optional<QString>& mode)
{
    const QString t = type.value_or(QString()).toLower();
    const QString m = mode.value_or(QString()).toLower();
    return (t == u"xhtml" || t.endsWith(u"xhtml+xml")) && m != u"escaped" && m != u"base64";
}

// Whether a title that names no type of its own holds markup: a tag or a character reference.
// "We <3 soup" does not.
bool looksLikeHtml(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        const QChar next = text[i + 1];
        if (text[i] == u'<' && (next.isLetter() || next == u'/' || next == u'!'))
            return true;
        if (text[i] == u'&' && (next.isLetter() || next == u'#')) {
            qsizetype end = i + 1;
            while (end < text.size() && end - i < 40 && (text[end].isLetterOrNumber() || text[end] == u'#'))
                ++end;
            if (end < text.size() && text[end] == u';')
                return true;
        }
    }
    return false;
}

// How many entries the document may hold, up to the most a feed reads: entries are large, and
// a list that grows one at a time moves them again and again.
qsizetype expectedEntries(const QByteArray& data)
{
    qsizetype count = 0;
    const char* at = data.constData();
    const char* end = at + data.size();
    while (count < FeedXMLReader::maximumEntries) {
        at = static_cast<const char*>(std::memchr(at, '<', end - at));
        if (!at)
            break;
        ++at;
        const QByteArrayView rest(at, std::min<qsizetype>(end - at, 5));
        if (rest.startsWith("item") || rest.startsWith("entry"))
            ++count;
    }
    return count;
}

} // namespace

platform::Result<void> FeedXMLReader::read(const QByteArray& data, CoreParser::Feed& feed)
{
    FeedXMLReader reader(feed);
    reader.expectedEntries_ = expectedEntries(data);
    XMLEventParser parser(data);
    parser.setDelegate(&reader);
    return parser.parse();
}

void FeedXMLReader::parserDidStartDocument(XMLEventParser&)
{
    feed_ = initial_;
    root_ = true;
    containerDepth_ = 1;
    entrySeen_ = false;
    inEntry_ = false;
    entryDepth_ = 0;
    entry_ = ParsedFeed::Entry();
    lockedTag_.reset();
    capture_ = Capture::none;
    characters_.clear();
}

void FeedXMLReader::didStartElement(XMLEventParser& parser, const XMLName& name, const XMLAttributeList& attributes)
{
    if (root_) {
        const QByteArray full = lowered(name.qualified);
        if (!full.contains("rss") && !full.contains("feed")) {
            parser.abortParsing();
            return;
        }
        root_ = false;
    }
    if (lockedTag_) {
        appendCaptured(markupOf(lowered(name.qualified), attributes, inlineMarkup_));
        return;
    }
    const int depth = parser.depth();
    if (depth == 2 && is(name.local, "channel"))
        containerDepth_ = 2;
    if ((is(name.local, "item") || is(name.local, "entry")) && !inEntry_) {
        entry_ = ParsedFeed::Entry();
        entrySeen_ = true;
        inEntry_ = true;
        entryDepth_ = depth;
        parser.markSkippable();
        return;
    }
    if (inEntry_) {
        if (depth != entryDepth_ + 1)
            return;
        if (isDate(name))
            capture(parser, name, Capture::entryPublished, attributes);
        else if (is(name.local, "updated"))
            capture(parser, name, Capture::entryUpdated, attributes);
        else if (is(name.local, "link"))
            capture(parser, name, Capture::entryLink, attributes);
        return;
    }
    if (depth != containerDepth_ + 1)
        return;
    parser.markSkippable();
    // After the first entry, the feed's own elements are no longer read.
    if (entrySeen_)
        return;
    if (is(name.local, "title"))
        capture(parser, name, Capture::feedTitle, attributes);
    else if (is(name.local, "link"))
        capture(parser, name, Capture::feedLink, attributes);
}

void FeedXMLReader::capture(XMLEventParser& parser, const XMLName& name, Capture what,
                            const XMLAttributeList& attributes)
{
    lockedTag_ = lowered(name.qualified);
    capture_ = what;
    characters_.clear();
    href_ = attributes.value("href");
    type_ = attributes.value("type");
    rel_ = attributes.value("rel");
    mode_ = attributes.value("mode");
    inlineMarkup_ = what == Capture::feedTitle && isInlineMarkup(type_, mode_);
    parser.setWantsText(true);
}

void FeedXMLReader::didEndElement(XMLEventParser& parser, const XMLName& name)
{
    if (lockedTag_) {
        if (!is(name.qualified, *lockedTag_)) {
            appendCaptured(QStringLiteral("</") + QString::fromUtf8(lowered(name.qualified)) + u'>');
            return;
        }
        endCapture(parser);
        return;
    }
    if (!inEntry_ || parser.depth() != entryDepth_)
        return;
    inEntry_ = false;
    entry_.cleanUp();
    if (!feed_.items) {
        feed_.items.emplace();
        feed_.items->reserve(expectedEntries_);
    }
    feed_.add(std::move(entry_));
    if (feed_.items->size() >= maximumEntries)
        parser.stopParsing();
}

void FeedXMLReader::endCapture(XMLEventParser& parser)
{
    lockedTag_.reset();
    parser.setWantsText(false);
    switch (std::exchange(capture_, Capture::none)) {
    case Capture::feedTitle:
        endTitle(parser);
        break;
    case Capture::feedLink:
        endLink(feed_.links, feed_.home_page_url);
        break;
    case Capture::entryLink:
        endLink(entry_.links, entry_.url);
        break;
    case Capture::entryPublished:
        entry_.date_published = characters_;
        break;
    case Capture::entryUpdated:
        entry_.date_modified = characters_;
        break;
    case Capture::none:
        break;
    }
    characters_.clear();
}

namespace {

// Atom 1.0 carries content of a media type that is neither text nor XML in base64, as Atom 0.3
// says with its mode.
bool isBase64(const QString& type, const QString& mode)
{
    if (!mode.isEmpty())
        return mode == u"base64";
    return type.contains(u'/') && !type.startsWith(u"text/") && !type.endsWith(u"+xml") && !type.endsWith(u"/xml");
}

} // namespace

// Atom text constructs say what they hold ("text", "html", "xhtml"; in Atom 0.3 a media type
// and a mode, which may be "escaped" or "base64"); a title without a type is markup only when
// it looks like markup.
void FeedXMLReader::endTitle(const XMLEventParser& parser)
{
    const QString type = type_.value_or(QString()).toLower();
    const QString mode = mode_.value_or(QString()).toLower();
    QString content = characters_;
    if (isBase64(type, mode))
        content = parser.decodedBytes(QByteArray::fromBase64(content.toLatin1()));
    const bool plain = type == u"text" || type == u"text/plain";
    const bool markup = type == u"html" || type == u"text/html" || type == u"xhtml" || type.endsWith(u"xhtml+xml") ||
                        mode == u"escaped";
    feed_.title_html = content;
    feed_.title.reset();
    if (plain || (!markup && !looksLikeHtml(content))) {
        const QString text = content.simplified();
        if (!text.isEmpty())
            feed_.title = text;
    }
}

void FeedXMLReader::endLink(std::optional<QList<ParsedFeed::Link>>& links, std::optional<QString>& text)
{
    if (href_) {
        if (!links)
            links.emplace();
        if (links->size() < maximumLinks)
            links->append({*href_, type_, rel_});
    } else if (!characters_.trimmed().isEmpty()) {
        text = characters_;
    }
}

void FeedXMLReader::foundCharacters(XMLEventParser&, QByteArrayView text)
{
    if (characters_.size() >= maximumText)
        return;
    const QString part = QString::fromUtf8(text.first(std::min(text.size(), maximumText)));
    // Inline markup is kept as markup, so its text must stay text: "a &lt; b" is no tag.
    appendCaptured(inlineMarkup_ ? part.toHtmlEscaped() : part);
}

void FeedXMLReader::appendCaptured(const QString& text)
{
    characters_ += QStringView(text).first(std::min(text.size(), maximumText - characters_.size()));
}

void FeedXMLReader::didSkipElement(XMLEventParser& parser)
{
    lockedTag_.reset();
    capture_ = Capture::none;
    characters_.clear();
    parser.setWantsText(false);
    if (inEntry_ && parser.depth() < entryDepth_) {
        inEntry_ = false;
        entry_ = ParsedFeed::Entry();
    }
}

} // namespace pantry
