/*
 * Finds the feeds of a site in up to three steps: the address itself as a feed, then its /feed/
 * path, then the feed links in the page's HTML. state_ names the step last started, and run()
 * starts the next one or, after the last, hands found_ to the handler. Parsers report through
 * parserDidComplete, which hops to the main queue, where handle() keeps the result and calls run()
 * once the step is done. A feed at the address itself ends the search; one at /feed/ does not.
 */
#include "framework/feeds/FeedServices.h"

#include "framework/feeds/PageDownload.h"
#include "framework/text/HtmlAttributes.h"
#include "platform/dispatch/Queue.h"

#include <QSet>

namespace pantry {

namespace {

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Whether the tag at `at` (just after "<") has the name, case-insensitively.
bool tagNamed(const QString& html, qsizetype at, QLatin1StringView name)
{
    // mid() cuts the view short at the end of the text, so a truncated tag simply fails to match.
    if (QStringView(html).mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
        return false;
    // The character after the name must end it, or "<linkage" would pass for "link". A name that
    // ends the text counts as a match.
    const qsizetype after = at + name.size();
    return after >= html.size() || isSpace(html[after]) || html[after] == u'>' || html[after] == u'/';
}

// Elements whose content is text, not markup, in a parsed page.
constexpr QLatin1StringView rawTextElements[] = {QLatin1StringView("script"),   QLatin1StringView("style"),
                                                 QLatin1StringView("textarea"), QLatin1StringView("title"),
                                                 QLatin1StringView("template"), QLatin1StringView("xmp")};

QString addressOf(const QString& siteUrl)
{
    if (siteUrl.startsWith(u"https://") || siteUrl.startsWith(u"http://"))
        return siteUrl;
    return QStringLiteral("https://") + siteUrl;
}

} // namespace

Feed::Parser::Parser(QString url_, QByteArray data_) : url(std::move(url_)), data(std::move(data_))
{
}

// Scans the markup once and resolves the links only afterwards, because a base tag applies to
// links before it as well. For a site at /blog/ with base "/news/", the href "feed.xml" becomes
// /news/feed.xml. Repeated links stay in the list; startLinkTagParsers drops them.
QStringList Feed::Checker::feedLinks(const QString& html, const QString& siteUrl)
{
    struct Candidate {
        QString href;
    };
    QList<Candidate> candidates;
    std::optional<QString> pageBase;
    const qsizetype end = html.size();
    qsizetype at = 0;
    while (at < end) {
        const qsizetype open = html.indexOf(u'<', at);
        if (open < 0)
            break;
        at = open + 1;
        if (QStringView(html).mid(at, 3) == u"!--") {
            const qsizetype close = html.indexOf(QStringLiteral("-->"), at + 3);
            // An unclosed comment swallows the rest of the page, as does an unclosed raw text
            // element below.
            at = close < 0 ? end : close + 3;
            continue;
        }
        // Lets the inner loop, whose own continue reaches only the next name, move the outer loop
        // on to the next tag.
        bool skipped = false;
        for (QLatin1StringView raw : rawTextElements) {
            if (!tagNamed(html, at, raw))
                continue;
            const qsizetype contentStart = String::scanTagAttributes(html, at + raw.size());
            const qsizetype close =
                contentStart < 0 ? -1 : html.indexOf(QStringLiteral("</") + raw, contentStart, Qt::CaseInsensitive);
            // Resumes just past the "</" of the closing tag, so links written inside a script or
            // template are not taken for the page's own.
            at = close < 0 ? end : close + 2;
            skipped = true;
            break;
        }
        if (skipped)
            continue;
        if (tagNamed(html, at, QLatin1StringView("base"))) {
            const auto tag = String::readTagAttributes(html, at + 4);
            if (tag.end < 0)
                break;
            at = tag.end;
            const auto& attributes = tag.values;
            // Only the first base tag with an href counts.
            if (!pageBase && attributes.contains(QStringLiteral("href")))
                pageBase = attributes.value(QStringLiteral("href")).trimmed();
        } else if (tagNamed(html, at, QLatin1StringView("link"))) {
            const auto tag = String::readTagAttributes(html, at + 4);
            if (tag.end < 0)
                break;
            at = tag.end;
            const auto& attributes = tag.values;
            const QString type = attributes.value(QStringLiteral("type")).toLower();
            // rel has to be exactly "alternate", apart from case; a list such as "alternate
            // stylesheet" is passed over.
            if (attributes.value(QStringLiteral("rel")).toLower() != u"alternate" ||
                !attributes.contains(QStringLiteral("href")))
                continue;
            // The oembed test is needed because "application/json+oembed" also contains "json" but
            // describes an embed, not a feed.
            if ((type.contains(u"xml") || type.contains(u"rss") || type.contains(u"json")) && !type.contains(u"oembed"))
                candidates.append({attributes.value(QStringLiteral("href")).trimmed()});
        }
    }
    const QUrl site(addressOf(siteUrl));
    const QUrl base = pageBase ? site.resolved(QUrl(*pageBase)) : site;
    QStringList links;
    for (const Candidate& candidate : candidates) {
        const QUrl resolved = base.resolved(QUrl(candidate.href));
        if (isWebURL(resolved))
            links.append(resolved.toString(QUrl::FullyEncoded));
    }
    return links;
}

std::shared_ptr<Feed::Checker> Feed::Checker::make(const QString& url, Handler handler)
{
    // The handler is not called from within make: even when no parser starts, the next step goes
    // through the main queue.
    std::shared_ptr<Checker> checker(new Checker(url, std::move(handler)));
    checker->run();
    return checker;
}

Feed::Checker::Checker(const QString& url, Handler handler) : url_(addressOf(url)), handler_(std::move(handler))
{
}

void Feed::Checker::run()
{
    // parserDidComplete holds only a weak reference, so this one keeps the checker alive between
    // steps if the caller drops the pointer from make.
    strongSelf_ = shared_from_this();
    switch (state_) {
    case State::none:
        checkDirectUrl();
        break;
    case State::directUrlCheck:
        checkSlashFeed();
        break;
    case State::slashFeedCheck:
        // Set before the call, since startLinkTagParsers calls run() directly when it has nothing
        // to wait for, and that call must reach the case below instead of this one again.
        state_ = State::linkTagCheck;
        loadLinkTags();
        break;
    case State::linkTagCheck: {
        // Ends the self-ownership, yet keeps the checker alive until the handler returns. Taking
        // handler_ out as well means it is called at most once.
        auto keep = std::move(strongSelf_);
        Handler handler = std::exchange(handler_, nullptr);
        if (handler)
            handler(found_);
        break;
    }
    }
}

std::shared_ptr<CoreFeedParser> Feed::Checker::startParser(const QString& id, const QString& url)
{
    auto parser = CoreFeedParser::make(id, url, std::nullopt, QStringLiteral("xml"));
    if (parser)
        parser->setDelegate(shared_from_this());
    return parser;
}

void Feed::Checker::continueLater()
{
    // Takes the place of the completion that a parser which did not start cannot send; the strong
    // capture keeps the checker alive until then.
    platform::Queue::main().async([self = shared_from_this()] { self->run(); });
}

void Feed::Checker::checkDirectUrl()
{
    state_ = State::directUrlCheck;
    directUrlParser_ = startParser(QStringLiteral("directUrl"), url_);
    if (!directUrlParser_)
        continueLater();
}

void Feed::Checker::checkSlashFeed()
{
    state_ = State::slashFeedCheck;
    // Both "/blog" and "/blog/" give "/blog/feed/", and "/blog/feed" gains only its slash, so the
    // path is not doubled.
    QString address = url_;
    if (!address.endsWith(u'/'))
        address += u'/';
    if (!address.endsWith(u"/feed/"))
        address += QStringLiteral("feed/");
    slashFeedParser_ = startParser(QStringLiteral("slashFeed"), address);
    if (!slashFeedParser_)
        continueLater();
}

void Feed::Checker::parserDidComplete(CoreParser& parser)
{
    // The parser is captured strongly because handle() may remove the checker's own reference to
    // it.
    platform::Queue::main().async([weak = weak_from_this(), finished = parser.shared_from_this()] {
        if (auto self = weak.lock())
            self->handle(*finished);
    });
}

void Feed::Checker::handle(CoreParser& parser)
{
    auto* feedParser = dynamic_cast<CoreFeedParser*>(&parser);
    switch (state_) {
    case State::directUrlCheck:
        if (feedParser && feedParser->success()) {
            found_ = {feedParser->feed()};
            // Skips the remaining steps: run() now goes straight to the handler with this single
            // feed.
            state_ = State::linkTagCheck;
        }
        run();
        break;
    case State::slashFeedCheck:
        if (feedParser && feedParser->success())
            found_.append(feedParser->feed());
        // Runs on success and failure alike, so the link tags are searched even after /feed/ gave
        // a feed.
        run();
        break;
    case State::linkTagCheck:
        handleLinkTagParser(parser);
        break;
    case State::none:
        break;
    }
}

void Feed::Checker::loadLinkTags()
{
    // Reuses what the first parser downloaded, so the page is not fetched again. Without data or
    // readable text the list is empty and the search finishes with what it has.
    std::optional<QString> page;
    if (directUrlParser_ && directUrlParser_->data())
        page = NSURLSession::PageDownload::string(directUrlParser_->data(), directUrlParser_->response());
    startLinkTagParsers(page ? feedLinks(*page, url_) : QStringList());
}

void Feed::Checker::startLinkTagParsers(const QStringList& urls)
{
    // Keeps a feed already found at /feed/ from being loaded and listed again when the page links
    // to it too.
    QSet<QString> known;
    for (const auto& feed : found_)
        if (const auto address = feed.r_url())
            known.insert(*address);
    QSet<QString> addresses;
    for (const QString& address : urls)
        if (!known.contains(address))
            addresses.insert(address);
    for (const QString& address : addresses) {
        // The key has to equal what parser.url() reports, as handleLinkTagParser removes by it.
        // Completions are queued on the main queue, where this loop runs, so none can empty the
        // map before the loop is through.
        if (auto parser = startParser(address, address))
            linkTagParsers_.insert(address, std::move(parser));
        else
            linkTagParsers_.remove(address);
    }
    if (linkTagParsers_.isEmpty())
        run();
}

void Feed::Checker::handleLinkTagParser(CoreParser& parser)
{
    auto* feedParser = dynamic_cast<CoreFeedParser*>(&parser);
    if (feedParser && feedParser->success())
        found_.append(feedParser->feed());
    // A failed parser is removed too, since an emptied map is what ends the search. Feeds are
    // therefore listed in the order their parsers finish, not in page order.
    linkTagParsers_.remove(parser.url());
    if (linkTagParsers_.isEmpty())
        run();
}

} // namespace pantry
