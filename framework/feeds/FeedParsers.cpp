/*
 * Turns downloaded bytes into a feed, as XML, as JSON, or as one and then the other.
 * `CoreFeedParser` records the untried form in `fallback_` before reading; a failed read goes to
 * its own `finish`, which starts the second attempt instead of reporting. A successful read calls
 * `CoreParser::finish` directly. All the parsers fill the shared `feed_`, which has to carry its
 * address again whenever it is replaced.
 */
#include "framework/feeds/FeedParsers.h"

#include "framework/feeds/FeedXMLReader.h"

namespace pantry {

namespace {

URLError xmlError(const platform::Error& error)
{
    return URLError{URLError::xmlDomain, error.code, error.message};
}

} // namespace

void CoreFeedParserBase::resetFeed()
{
    // Clears whatever a failed first attempt left behind, so the second form starts from a feed
    // holding just its address.
    feed_ = Feed();
    feed_.skimlet_url = url();
}

// XML ----------------------------------------------------------------------------------

platform::Result<void> CoreFeedParserXML::readXML(const QByteArray& data)
{
    // The reader keeps fields already in `feed_` unless the document sets them, so an address
    // stored beforehand survives.
    return FeedXMLReader::read(data, feed_);
}

void CoreFeedParserXML::parse()
{
    if (!data()) {
        finish(false, std::nullopt);
        return;
    }
    if (const auto read = readXML(*data()); !read) {
        finish(false, xmlError(read.error()));
        return;
    }
    feed_.cleanUp();
    finish(true, std::nullopt);
}

// Parser choice ---------------------------------------------------------------------------

std::shared_ptr<CoreFeedParser> CoreFeedParser::make(const QString& id, const QString& url,
                                                     const std::optional<HeaderFields>& headers,
                                                     const QString& guessedType)
{
    std::shared_ptr<CoreFeedParser> parser(new CoreFeedParser);
    // These fields are set before `start`, because a worker may reach `parse` before this function
    // returns.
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
    // The comparison is exact: "JSON" in capitals is read as XML first. The fallback must be set
    // before the read, since a failing read consults it in `finish`.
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
    // A download failure is reported at once, as the other form could not help.
    if (error && error->isLoadingError()) {
        CoreParser::finish(success, std::move(error));
    } else if (!success && fallback_ && data()) {
        // Taking the fallback also clears it, which limits a run to two attempts. For an RSS body
        // guessed as "json", `parseJSON` fails, `parsedType_` becomes "xml" and `parseXML` runs;
        // if that fails too, this branch is skipped and the XML error is the one reported.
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
    if (const auto read = readXML(data); !read) {
        finish(false, xmlError(read.error()));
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
    // The decoded feed replaces `feed_` whole, so the address stored by `resetFeed` would be lost
    // without this.
    decoded->skimlet_url = url();
    if (decoded->items) {
        for (Feed::Entry& entry : *decoded->items) {
            entry.skimlet_feed_url = decoded->skimlet_url;
            // Copied before `cleanUp`, so `title_html` receives the title as decoded.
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

std::shared_ptr<CoreFeedParserJSON> CoreFeedParserJSON::make(const QString& url,
                                                             const std::optional<HeaderFields>& headers)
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
    // Must be read before the move below overwrites `feed_`, which has held the address since
    // `make`.
    decoded->skimlet_url = feed_.skimlet_url;
    if (decoded->items) {
        for (Feed::Entry& entry : *decoded->items) {
            entry.skimlet_feed_url = decoded->skimlet_url;
            entry.cleanUp();
        }
    }
    feed_ = std::move(*decoded);
    // The entries were cleaned one by one above, before the feed as a whole.
    feed_.cleanUp();
    finish(true, std::nullopt);
}

} // namespace pantry
