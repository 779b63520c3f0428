/*
 * Checks how feeds are found from an address: the address itself, its /feed/ address and the
 * alternate links of the page. The searches go through discover, which runs a checker and hands
 * back what its handler received, while feedLinks is tested directly on page text. The main event
 * loop has to keep running during a search, since the handler is expected on the main thread.
 */
#include "framework/feeds/FeedServices.h"
#include "tests/framework/feeds/FeedTestSupport.h"

#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;

namespace {

struct Discovery {
    int calls = 0;
    bool onMain = false;
    QList<CoreParser::Feed> feeds;

    QStringList addresses() const
    {
        QStringList list;
        // A feed without an address gives an empty string, so the list keeps one place for each
        // feed.
        for (const auto& feed : feeds)
            list.append(feed.skimlet_url.value_or(QString()));
        return list;
    }
};

// Runs one search to its end and checks the rules a search must keep: one handler call, made on
// the main thread, and then the checker's release. The handler writes to the local result, so the
// wait for it comes first.
Discovery discover(const QString& url)
{
    Discovery result;
    // The shared pointer from make ends with this statement. Holding the checker weakly leaves it
    // to keep itself alive during the search and lets the test see when it has gone.
    std::weak_ptr<Feed::Checker> checker = Feed::Checker::make(url, [&result](QList<CoreParser::Feed> feeds) {
        ++result.calls;
        result.onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        result.feeds = std::move(feeds);
    });
    EXPECT_TRUE(waitFor([&] { return result.calls > 0; }));
    EXPECT_TRUE(waitFor([&] { return checker.expired(); })) << "the checker lets itself go";
    // Gives an unwanted second call the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(result.calls, 1);
    EXPECT_TRUE(result.onMain);
    return result;
}

class FeedCheckerTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    QString url(const QByteArray& path) const { return QString::fromLatin1(server.url(path)); }
};

} // namespace

TEST(FeedLinks, ReadsAlternateFeedLinksOfAPage)
{
    const QString page = QStringLiteral(R"html(<!doctype html><html><head>
        <link rel="alternate" type="application/rss+xml" title="RSS" href="/feed.rss">
        <LINK REL="ALTERNATE" TYPE="Application/Atom+XML" HREF="https://other.test/atom?a=1&amp;b=2">
        <link rel=alternate type=application/feed+json href=feed.json>
        <link rel="alternate" type="application/json+oembed" href="/oembed.json">
        <link rel="alternate" type="text/xml+oembed" href="/oembed.xml">
        <link rel="alternate stylesheet" type="text/xml" href="/style.xml">
        <link rel="alternate" href="/no-type">
        <link rel="alternate" type="application/rss+xml" href="file:///etc/passwd">
        <link rel="alternate" type="application/rss+xml" href="javascript:alert(1)">
        <!-- <link rel="alternate" type="application/rss+xml" href="/commented"> -->
        <script>var s = '<link rel="alternate" type="application/rss+xml" href="/scripted">';</script>
        </head><body><link rel="alternate" type="application/rss+xml" href="/in-body"></body></html>)html");
    // Tag names, attribute names and values match in any case, with or without quotes, and &amp;
    // is decoded. A leading slash starts at the site root, while feed.json is completed within
    // /blog/. The oembed types, the stylesheet, the link without a type, the addresses that are
    // not web addresses, and markup inside a comment or script are left out. A link in the body
    // still counts.
    EXPECT_EQ(Feed::Checker::feedLinks(page, QStringLiteral("https://site.test/blog/")),
              (QStringList{"https://site.test/feed.rss", "https://other.test/atom?a=1&b=2",
                           "https://site.test/blog/feed.json", "https://site.test/in-body"}));

    const QString based = QStringLiteral(R"(<head><base href="https://cdn.test/x/"><base href="https://late.test/">
        <link rel="alternate" type="application/rss+xml" href="rss"></head>)");
    EXPECT_EQ(Feed::Checker::feedLinks(based, QStringLiteral("site.test")), QStringList{"https://cdn.test/x/rss"});
    // A tag cut off inside its address may give one link or none; the test only requires that the
    // call returns without making up more.
    EXPECT_TRUE(
        Feed::Checker::feedLinks(QStringLiteral("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"x"),
                                 QStringLiteral("https://a.test"))
            .size() <= 1);
    EXPECT_TRUE(Feed::Checker::feedLinks(QString(), QStringLiteral("https://a.test")).isEmpty());
}

TEST_F(FeedCheckerTest, AnAddressThatIsAFeedEndsTheSearch)
{
    server.route("/feed.xml", 200, "application/rss+xml", fixture("rss2.xml"));
    const Discovery found = discover(url("/feed.xml"));
    EXPECT_EQ(found.addresses(), QStringList{url("/feed.xml")});
    EXPECT_EQ(server.requestCount("/feed.xml/feed/"), 0);
    // The one request is for the feed itself: no /feed/ address is tried and nothing is fetched
    // twice.
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(FeedCheckerTest, FindsTheSlashFeedAddressAndThePagesOwnLinks)
{
    const QByteArray page = "<html><head>"
                            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/site/feed/\">"
                            "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"/atom.xml\">"
                            "<link rel=\"alternate\" type=\"application/feed+json\" href=\"/feed.json\">"
                            "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/broken.xml\">"
                            "</head><body>" +
                            QByteArray(200, 'x') + "</body></html>";
    server.route("/site", 200, "text/html; charset=utf-8", page);
    server.route("/site/feed/", 200, "application/rss+xml", fixture("rss2.xml"));
    server.route("/atom.xml", 200, "application/atom+xml", fixture("atom.xml"));
    server.route("/feed.json", 200, "application/feed+json", fixture("feed11.json"));
    server.route("/broken.xml", 500, "text/html", "oops");

    const Discovery found = discover(url("/site"));
    // Four links lead to three feeds: /site/feed/ repeats the address already tried, /atom.xml and
    // /feed.json add two, and /broken.xml fails with 500 without spoiling the others.
    ASSERT_EQ(found.feeds.size(), 3);
    EXPECT_EQ(found.addresses().first(), url("/site/feed/")) << "the /feed/ feed comes first";
    // Just the first place is fixed; the order among the linked feeds is left open.
    EXPECT_TRUE(found.addresses().contains(url("/atom.xml")));
    EXPECT_TRUE(found.addresses().contains(url("/feed.json")));
    EXPECT_EQ(server.requestCount("/site/feed/"), 1) << "a link to a feed already found is not fetched again";
}

// A stage that cannot start a parser gets no parser callback to move it on. If it did not go on by
// itself, the handler would never run and discover would fail at its first wait.
TEST_F(FeedCheckerTest, EveryStageThatStartsNoParserStillEndsWithTheHandler)
{
    const QString addresses[] = {
        QStringLiteral("HTTP://a.test/"), // the capital scheme gets "https://" in front: two "://"
        QStringLiteral("https://a.test/x://y"),
        url("/nothing"), // a page with no feeds: every stage fails
    };
    for (const QString& address : addresses) {
        const Discovery found = discover(address);
        EXPECT_TRUE(found.feeds.isEmpty()) << address.toStdString();
    }
    // The search went past the page itself and asked for its /feed/ address exactly once.
    EXPECT_EQ(server.requestCount("/nothing/feed/"), 1);
}

TEST(FeedCheckerAddress, TypedAddressesGetAScheme)
{
    const struct {
        const char* typed;
        const char* normalised;
    } cases[] = {
        {"127.0.0.1:1", "https://127.0.0.1:1"},
        {"http://127.0.0.1:1/", "http://127.0.0.1:1/"},
        {"https://127.0.0.1:1", "https://127.0.0.1:1"},
        {"Https://127.0.0.1:1", "https://Https://127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        bool done = false;
        auto checker = Feed::Checker::make(QString::fromLatin1(c.typed), [&](auto) { done = true; });
        EXPECT_EQ(checker->url(), c.normalised);
        // The handler refers to done, so the search gets time to end before that local goes out of
        // scope.
        waitFor([&] { return done; }, 30000);
    }
}
