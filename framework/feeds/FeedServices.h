#pragma once

#include "framework/extraction/Pantry.h"
#include "framework/feeds/FeedParsers.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace pantry {

// A simple feed record; also the namespace of the feed services.
struct Feed {
    struct Item {
        std::optional<QDateTime> _date;
        std::optional<QString> _link;
    };

    class Parser;
    class XML;
    class JSON;
    class Checker;
    class Fetcher;

    QString id;
    QString link;
    QString title;
    QString url;
    QList<Item> items;
};

// Feed parsers of the simple model; their parsing is empty.
class Feed::Parser {
public:
    Parser(QString url, QByteArray data);
    virtual ~Parser() = default;
    virtual void parse() { }

    QString url;
    QByteArray data;
    std::optional<Feed> feed;
};

class Feed::XML final : public Feed::Parser {
public:
    using Parser::Parser;
};

class Feed::JSON final : public Feed::Parser {
public:
    using Parser::Parser;
};

// Finds the feeds a site offers, from a typed address: the address itself, the address
// with "/feed/" appended, then the feed links that the page at the address declares. The
// handler is called exactly once, on the main queue, with the feeds found so far; the
// checker keeps itself alive until then, so the caller need not hold it.
class Feed::Checker : public CoreParserDelegate, public std::enable_shared_from_this<Feed::Checker> {
public:
    enum class State { none, directUrlCheck, slashFeedCheck, linkTagCheck };
    using Handler = std::function<void(QList<CoreParser::Feed>)>;

    // Call on the main queue; the first stage is under way when this returns.
    static std::shared_ptr<Checker> make(const QString& url, Handler handler);

    // The feed links that a page declares: link elements with the relation "alternate"
    // and a type naming xml, rss or json (not oEmbed), their addresses made absolute
    // against the page's own base or else the site address. Only web addresses are kept.
    static QStringList feedLinks(const QString& html, const QString& siteUrl);

    State state() const { return state_; }
    const QString& url() const { return url_; }
    const QList<CoreParser::Feed>& found() const { return found_; }

    void parserDidComplete(CoreParser& parser) override;

protected:
    Checker(const QString& url, Handler handler);

    virtual void run();
    virtual void handle(CoreParser& parser);
    virtual void checkDirectUrl();
    virtual void checkSlashFeed();
    virtual void startLinkTagParsers(const QStringList& urls);
    virtual void handleLinkTagParser(CoreParser& parser);

private:
    void loadLinkTags();
    std::shared_ptr<CoreFeedParser> startParser(const QString& id, const QString& url);
    // A stage that started no parser moves on by itself, later on the main queue.
    void continueLater();

    State state_ = State::none;
    std::shared_ptr<Checker> strongSelf_;
    QString url_;
    Handler handler_;
    QList<CoreParser::Feed> found_;
    std::shared_ptr<CoreFeedParser> directUrlParser_;
    std::shared_ptr<CoreFeedParser> slashFeedParser_;
    QHash<QString, std::shared_ptr<CoreFeedParser>> linkTagParsers_;
};

// The recipe behind a feed entry's page: handed over only when its ingredient and
// instruction entries number at least two together, and only after its main image loaded.
class Feed::Fetcher {
public:
    using Handler = std::function<void(std::optional<Pantry>)>;

    Fetcher() = delete;

    // The handler is called exactly once: at once, inside this call, for an address that
    // makes no URL; otherwise when the extraction (and the image load) deliver.
    static void get(const QString& url, bool retrying, Handler handler);

private:
    static void handleExtraction(std::optional<Pantry> result, Handler handler);
};

} // namespace pantry
