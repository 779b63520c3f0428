/*
 * Checks what happens between asking for a feed and parsing it: which replies are screened out,
 * which headers are sent, how many downloads run together and when the delegate is told. The
 * fixture serves prepared replies from a local server and runParser returns a finished run, while
 * the last two tests make their own parsers to control their lifetime and timing.
 */
#include "tests/framework/feeds/FeedTestSupport.h"

#include <QThreadPool>
#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;

namespace {

class FeedDownloadTest : public ::testing::Test {
protected:
    LocalHttpServer server;

    // The counter gives each reply a path of its own, /run1, /run2 and so on, so one test can
    // serve many replies without replacing an earlier route.
    FinishedParser serve(const QByteArray& body, int status = 200, const QByteArray& type = "application/xml")
    {
        const QByteArray path = "/run" + QByteArray::number(++served_);
        server.route(path, status, type, body);
        return runParser(server.url(path));
    }

private:
    int served_ = 0;
};

// 72 bytes long, which leaves room for the padding to 99 below; a longer feed would break that
// sum.
const QByteArray tinyFeed = "<rss><channel><item><link>https://a.test/1</link></item></channel></rss>";

} // namespace

TEST_F(FeedDownloadTest, ScreensTheReplyBeforeParsing)
{
    // 27 blanks bring the 72 bytes to 99, one below the size at which a reply goes to the parsers
    // whatever it holds.
    const QByteArray ninetyNine = tinyFeed + QByteArray(99 - tinyFeed.size(), ' ');
    ASSERT_EQ(ninetyNine.size(), 99);
    const struct {
        const char* name;
        QByteArray body;
        int status;
        bool success;
        bool hasError;
        bool parsed;
        // The form tried last. It tells screening from parsing: 99 blanks stop before any parser
        // and leave "xml", while 100 blanks fail as XML, are tried as JSON and end with "json" and
        // an error.
        const char* parsedType;
    } cases[] = {
        {"not modified ends the run", fixture("rss2.xml"), 304, true, false, false, "xml"},
        {"99 bytes of feed are parsed", ninetyNine, 200, true, false, true, "xml"},
        {"99 blanks", QByteArray(99, '\n'), 200, false, false, false, "xml"},
        {"100 blanks go to the parsers", QByteArray(100, ' '), 200, false, true, false, "json"},
        {"50 bytes that are not UTF-8", QByteArray(50, '\xff'), 200, false, false, false, "xml"},
        {"an error page is a failed download", QByteArray(2000, 'x'), 404, false, true, false, "xml"},
        {"a server error likewise", tinyFeed + QByteArray(200, ' '), 503, false, true, false, "xml"},
    };
    for (const auto& c : cases) {
        // A screened reply can end without success and without an error, so the two are checked
        // apart. For 304 the run succeeds although the feed in the body is ignored.
        const auto run = serve(c.body, c.status);
        EXPECT_EQ(run.delegate->calls, 1) << c.name;
        EXPECT_EQ(run.parser->success(), c.success) << c.name;
        EXPECT_EQ(bool(run.parser->error()), c.hasError) << c.name;
        EXPECT_EQ(bool(run.feed().r_type), c.parsed) << c.name;
        EXPECT_EQ(run.parser->parsedType(), c.parsedType) << c.name;
    }
    // Without a body, 304 still gives a feed that knows its address; its items are absent rather
    // than an empty list.
    const auto notModified = serve({}, 304);
    EXPECT_EQ(notModified.parser->response()->statusCode, 304);
    EXPECT_FALSE(notModified.feed().items);
    EXPECT_EQ(notModified.feed().skimlet_url, notModified.parser->url());

    // The body is long enough for the parsers, so it is the status alone that stops it. A parsing
    // error would have led to a JSON attempt and changed parsedType.
    const auto missing = serve("<html>" + QByteArray(2000, 'x') + "</html>", 404, "text/html");
    ASSERT_TRUE(missing.parser->error());
    EXPECT_TRUE(missing.parser->error()->isLoadingError()) << "no second attempt in the other form";
    EXPECT_EQ(missing.parser->parsedType(), "xml");
}

TEST_F(FeedDownloadTest, SendsTheCallersHeadersButNotIfModifiedSince)
{
    server.route("/h", 200, "application/xml", tinyFeed);
    // Only If-Modified-Since is held back; the other condition, If-None-Match, goes out even when
    // the caller writes it in lower case.
    runParser(server.url("/h"), QStringLiteral("xml"),
              HeaderFields{{"If-Modified-Since", "Sat, 01 Jan 2000 00:00:00 GMT"},
                           {"Accept", "application/rss+xml"},
                           {"if-none-match", "\"abc\""}});
    const auto request = server.requests().value(0);
    EXPECT_EQ(request.count("If-Modified-Since"), 0);
    EXPECT_EQ(request.header("Accept"), "application/rss+xml");
    EXPECT_EQ(request.header("If-None-Match"), "\"abc\"");
}

TEST_F(FeedDownloadTest, AddressesThatMakeNoUrlGiveNoParser)
{
    // Two "://" or none make no parser at all. A file address is well formed, so it does get a
    // parser, and the refusal comes later as the error of a finished run.
    EXPECT_FALSE(CoreFeedParser::make("x", "https://a.test/://b", std::nullopt, "xml"));
    EXPECT_FALSE(CoreFeedParser::make("x", "no scheme here", std::nullopt, "xml"));
    const auto local = runParser("file:///etc/passwd");
    ASSERT_TRUE(local.parser);
    EXPECT_FALSE(local.parser->success());
    EXPECT_EQ(local.parser->error()->code, URLError::unsupportedURL);
}

TEST_F(FeedDownloadTest, RunsAtMostThreeDownloadsAtOnce)
{
    LocalHttpServer::Reply slow;
    slow.headers.emplaceBack("Content-Type", "application/xml");
    slow.body = tinyFeed;
    // The delay makes the ten downloads overlap; with instant replies the server might never see
    // two at once.
    slow.delayMs = 150;
    server.routePrefix("/slow/", slow);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Keeps the parsers alive until the end, because a released parser does not report and the
    // count would not reach ten.
    std::vector<std::shared_ptr<CoreFeedParser>> parsers;
    for (int i = 0; i < 10; ++i) {
        parsers.push_back(CoreFeedParser::make("s", QString::fromLatin1(server.url("/slow/" + QByteArray::number(i))),
                                               std::nullopt, "xml"));
        parsers.back()->setDelegate(delegate);
    }
    ASSERT_TRUE(waitFor([&] { return delegate->calls == 10; }));
    EXPECT_LE(server.maximumConcurrent(), 3);
    // A machine with fewer than three threads may run fewer downloads together, so the lower bound
    // follows it: two threads ask for at least two.
    EXPECT_GE(server.maximumConcurrent(), std::min(3, QThread::idealThreadCount()));
}

TEST_F(FeedDownloadTest, ReleasedParsersTellNobodyAndLateDelegatesAreStillTold)
{
    LocalHttpServer::Reply slow;
    slow.headers.emplaceBack("Content-Type", "application/xml");
    slow.body = tinyFeed;
    slow.delayMs = 200;
    server.route("/slow", slow);
    server.route("/fast", 200, "application/xml", tinyFeed);

    auto delegate = std::make_shared<RecordingDelegate>();
    {
        // The only owner goes at the closing brace, while the reply is still held back by its 200
        // ms.
        auto released = CoreFeedParser::make("r", QString::fromLatin1(server.url("/slow")), std::nullopt, "xml");
        released->setDelegate(delegate);
    }
    auto early = CoreFeedParser::make("e", QString::fromLatin1(server.url("/fast")), std::nullopt, "xml");
    // Makes sure the released parser's download had really begun; otherwise its silence would
    // prove nothing.
    ASSERT_TRUE(waitFor([&] { return server.requestCount("/slow") == 1; }));
    // Waits for the pool's work itself, since neither parser can report its end: one is gone and
    // the other has no delegate yet.
    CoreParser::queue().waitForDone(5000);
    EXPECT_EQ(delegate->calls, 0);

    // The call comes from within setDelegate, with no event loop in between, so the count is right
    // on the next line. Setting the delegate again does not repeat it.
    early->setDelegate(delegate);
    EXPECT_EQ(delegate->calls, 1) << "the run ended before the delegate was set";
    EXPECT_TRUE(early->success());
    early->setDelegate(delegate);
    EXPECT_EQ(delegate->calls, 1);
}
