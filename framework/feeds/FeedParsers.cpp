#include "framework/feeds/FeedParsers.h"

namespace pantry {

namespace {

bool is(const QString& name, std::initializer_list<const char16_t*> names)
{
    for (const char16_t* candidate : names)
        if (name == QStringView(candidate))
            return true;
    return false;
}

CoreParser::Feed::Link linkFrom(const XMLAttributes& attributes, bool* hasHref)
{
    CoreParser::Feed::Link link;
    *hasHref = false;
    for (const auto& [name, value] : attributes) {
        if (name == u"href") {
            link.href = value;
            *hasHref = true;
        } else if (name == u"type") {
            link.type = value;
        } else if (name == u"rel") {
            link.rel = value;
        }
    }
    return link;
}

QString markupOf(const QString& name, const XMLAttributes& attributes)
{
    QString markup = u'<' + name;
    if (!attributes.isEmpty()) {
        QStringList parts;
        for (const auto& [key, value] : attributes)
            parts.append(key + QStringLiteral("=\"") + value + u'"');
        markup += u' ' + parts.join(u' ');
    }
    return markup + u'>';
}

} // namespace

void CoreFeedParserBase::resetFeed()
{
    feed_ = Feed();
    feed_.skimlet_url = url();
}

// XML ----------------------------------------------------------------------------------

std::optional<URLError> CoreFeedParserXML::readXML(const QByteArray& data)
{
    path_.clear();
    currentEntry_.reset();
    attributes_.clear();
    characters_.clear();
    lockedTag_.reset();
    root_ = true;
    XMLEventParser parser(data);
    parser.setDelegate(this);
    if (parser.parse())
        return std::nullopt;
    return parser.parserError();
}

void CoreFeedParserXML::parse()
{
    if (!data()) {
        finish(false, std::nullopt);
        return;
    }
    if (auto error = readXML(*data())) {
        finish(false, std::move(error));
        return;
    }
    feed_.cleanUp();
    finish(true, std::nullopt);
}

void CoreFeedParserXML::didStartElement(XMLEventParser& parser, QStringView elementName, QStringView,
                                        QStringView qualifiedName, const XMLAttributes& attributes)
{
    const QString full = (qualifiedName.isEmpty() ? elementName : qualifiedName).toString().toLower();
    const QString local = elementName.toString().toLower();
    if (root_) {
        if (!full.contains(u"rss") && !full.contains(u"feed")) {
            parser.abortParsing();
            return;
        }
        root_ = false;
    }
    if (lockedTag_) {
        characters_ += markupOf(full, attributes);
        return;
    }
    attributes_ = attributes;
    characters_.clear();
    path_.append(full);
    if (is(local, {u"item", u"entry"})) {
        currentEntry_ = Feed::Entry();
    } else if (!currentEntry_) {
        if (is(local, {u"title", u"link"}))
            lockedTag_ = full;
    } else if (is(local, {u"published", u"pubdate", u"issued"}) || full == u"dc:date") {
        lockedTag_ = full;
    } else if (is(local, {u"updated", u"link"})) {
        lockedTag_ = full;
    }
}

void CoreFeedParserXML::didEndElement(XMLEventParser&, QStringView elementName, QStringView, QStringView qualifiedName)
{
    const QString full = (qualifiedName.isEmpty() ? elementName : qualifiedName).toString().toLower();
    const QString local = elementName.toString().toLower();
    if (lockedTag_) {
        if (*lockedTag_ != full) {
            characters_ += QStringLiteral("</") + full + u'>';
            return;
        }
        lockedTag_.reset();
    }
    const auto linkOrText = [this](std::optional<QList<Feed::Link>>& links, std::optional<QString>& text) {
        bool hasHref = false;
        Feed::Link link = linkFrom(attributes_, &hasHref);
        if (hasHref) {
            if (!links)
                links.emplace();
            links->append(std::move(link));
        } else if (!characters_.trimmed().isEmpty()) {
            text = characters_;
        }
    };
    if (is(local, {u"item", u"entry"})) {
        if (currentEntry_) {
            Feed::Entry copy = *currentEntry_;
            copy.cleanUp();
            feed_.add(std::move(copy));
        }
    } else if (!currentEntry_) {
        if (local == u"title")
            feed_.title_html = characters_;
        else if (local == u"link")
            linkOrText(feed_.links, feed_.home_page_url);
    } else if (is(local, {u"published", u"pubdate", u"issued"}) || full == u"dc:date") {
        currentEntry_->date_published = characters_;
    } else if (local == u"updated") {
        currentEntry_->date_modified = characters_;
    } else if (local == u"link") {
        linkOrText(currentEntry_->links, currentEntry_->url);
    }
    // A crafted document can close more elements than it opened while a capture runs.
    if (!path_.isEmpty())
        path_.removeLast();
}

void CoreFeedParserXML::foundCharacters(XMLEventParser&, QStringView text)
{
    characters_.append(text);
}

// Parser choice ---------------------------------------------------------------------------

std::shared_ptr<CoreFeedParser> CoreFeedParser::make(const QString& id, const QString& url,
                                                     const std::optional<HeaderFields>& headers,
                                                     const QString& guessedType)
{
    std::shared_ptr<CoreFeedParser> parser(new CoreFeedParser);
    parser->streamId_ = id;
    parser->parsedType_ = guessedType;
    parser->feed_.skimlet_url = url;
    if (!parser->start(url, headers))
        return nullptr;
    return parser;
}

QString CoreFeedParser::parsedType() const
{
    return parsedType_;
}

std::optional<QString> CoreFeedParser::fallback() const
{
    return fallback_;
}

void CoreFeedParser::parse()
{
    if (!data()) {
        finish(false, std::nullopt);
        return;
    }
    if (parsedType_ == u"json") {
        fallback_ = QStringLiteral("xml");
        parseJSON(*data());
    } else {
        fallback_ = QStringLiteral("json");
        parseXML(*data());
    }
}

void CoreFeedParser::finish(bool success, std::optional<URLError> error)
{
    if (error && error->isLoadingError()) {
        CoreParser::finish(success, std::move(error));
    } else if (!success && fallback_ && data()) {
        parsedType_ = *std::exchange(fallback_, std::nullopt);
        if (parsedType_ == u"json")
            parseJSON(*data());
        else
            parseXML(*data());
    } else {
        CoreParser::finish(success, std::move(error));
    }
}

void CoreFeedParser::parseXML(const QByteArray& data)
{
    resetFeed();
    if (auto error = readXML(data)) {
        finish(false, std::move(error));
        return;
    }
    feed_.cleanUp();
    feed_.r_type = QStringLiteral("xml");
    CoreParser::finish(true, std::nullopt);
}

void CoreFeedParser::parseJSON(const QByteArray& data)
{
    resetFeed();
    QString reason;
    std::optional<Feed> decoded = Feed::decode(data, &reason);
    if (!decoded) {
        finish(false, URLError{URLError::jsonDomain, 1, reason});
        return;
    }
    decoded->skimlet_url = url();
    if (decoded->items) {
        for (Feed::Entry& entry : *decoded->items) {
            entry.skimlet_feed_url = decoded->skimlet_url;
            entry.title_html = entry.title;
            entry.cleanUp();
        }
    }
    feed_ = std::move(*decoded);
    feed_.cleanUp();
    feed_.r_type = QStringLiteral("json");
    CoreParser::finish(true, std::nullopt);
}

// Plain JSON Feed ---------------------------------------------------------------------------

std::shared_ptr<CoreFeedParserJSON> CoreFeedParserJSON::make(const QString& url, const std::optional<HeaderFields>& headers)
{
    std::shared_ptr<CoreFeedParserJSON> parser(new CoreFeedParserJSON);
    parser->feed_.skimlet_url = url;
    if (!parser->start(url, headers))
        return nullptr;
    return parser;
}

void CoreFeedParserJSON::parse()
{
    if (!data()) {
        finish(false, std::nullopt);
        return;
    }
    QString reason;
    std::optional<Feed> decoded = Feed::decode(*data(), &reason);
    if (!decoded) {
        finish(false, URLError{URLError::jsonDomain, 1, reason});
        return;
    }
    decoded->skimlet_url = feed_.skimlet_url;
    if (decoded->items) {
        for (Feed::Entry& entry : *decoded->items) {
            entry.skimlet_feed_url = decoded->skimlet_url;
            entry.cleanUp();
        }
    }
    feed_ = std::move(*decoded);
    feed_.cleanUp();
    finish(true, std::nullopt);
}

} // namespace pantry
