#pragma once

#include "framework/feeds/ParsedFeed.h"
#include "platform/result/Result.h"

namespace pantry {

// Holds the feed that a parser builds.
class CoreFeedParserBase : public CoreParser {
public:
    const Feed& feed() const { return feed_; }

protected:
    // A new feed that names the address it is read from.
    void resetFeed();
    Feed feed_;
};

// Reads RSS and Atom (any XML document whose root element's name holds "rss" or "feed"):
// the feed's title, site address and links, and each entry's address, links and dates.
class CoreFeedParserXML : public CoreFeedParserBase {
public:
    void parse() override;

protected:
    // Reads the bytes into `feed_` (FeedXMLReader.h).
    platform::Result<void> readXML(const QByteArray& data);
};

// The feed parser that callers create: reads the body in the form the caller guesses
// ("json" for JSON Feed, anything else for XML) and, when that fails for a reason other
// than the download, once in the other form.
class CoreFeedParser : public CoreFeedParserXML {
public:
    // Starts the download at once; none for address text that makes no URL.
    static std::shared_ptr<CoreFeedParser> make(const QString& id, const QString& url,
                                                const std::optional<HeaderFields>& headers, const QString& guessedType);

    const QString& streamId() const { return streamId_; }
    // The form of the last attempt; the caller's guess until a body was read.
    QString parsedType() const;
    std::optional<int> page;
    std::optional<QString> fallback() const;

    void parse() override;
    void finish(bool success, std::optional<URLError> error) override;

    void parseXML(const QByteArray& data);
    void parseJSON(const QByteArray& data);

private:
    QString streamId_;
    QString parsedType_;
    std::optional<QString> fallback_;
};

// A JSON Feed parser with no second attempt.
class CoreFeedParserJSON : public CoreFeedParserBase {
public:
    static std::shared_ptr<CoreFeedParserJSON> make(const QString& url, const std::optional<HeaderFields>& headers);
    void parse() override;
};

} // namespace pantry
