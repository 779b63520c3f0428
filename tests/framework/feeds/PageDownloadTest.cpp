/*
 * Exercises the two ways of loading over HTTP: PageDownload::html, which answers through a
 * callback and remembers the last good page, and Read::fetch, which blocks its thread and returns
 * data, response and error together. Callback results are collected in an Outcome by download(),
 * while blocking reads go through fetchOnWorker(). The remembered page is reached through static
 * functions and outlives a single call, so the order of downloads within a test matters.
 */
#include "framework/feeds/PageDownload.h"
#include "framework/feeds/FeedSession.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/LogLines.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <future>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::LocalHttpServer;

using nimo::test::waitFor;

namespace {

struct Outcome {
    bool called = false;
    int calls = 0;
    std::optional<QString> text;
    std::optional<URLResponse> response;
    std::optional<URLError> error;
};

// The handler keeps a reference to the outcome, so the outcome must stay alive until the handler
// has run.
NSURLSession::PageDownload::Handler recordInto(Outcome& outcome)
{
    return [&outcome](auto text, auto response, auto error) {
        outcome.called = true;
        ++outcome.calls;
        outcome.text = std::move(text);
        outcome.response = std::move(response);
        outcome.error = std::move(error);
    };
}

// Waits for the answer and also checks that the handler ran exactly once, so each caller gets that
// check without repeating it.
Outcome download(const QUrl& url)
{
    Outcome outcome;
    NSURLSession::PageDownload::html(url, recordInto(outcome));
    EXPECT_TRUE(waitFor([&] { return outcome.called; }));
    EXPECT_EQ(outcome.calls, 1);
    return outcome;
}

URLResponse responseWithCharset(const QString& charset)
{
    URLResponse response;
    response.mimeType = QStringLiteral("text/html");
    response.textEncodingName = charset;
    return response;
}

// Read::fetch refuses to run on the main thread, as RefusesToBlockTheMainQueue shows, hence the
// separate thread. The caller blocks in get() until the read is over, so its own event loop stands
// still meanwhile.
Read::Result fetchOnWorker(const URLRequest& request)
{
    return std::async(std::launch::async, [request] { return Read::fetch(request); }).get();
}

class PageDownloadTest : public ::testing::Test {
protected:
    LocalHttpServer server;
    QUrl url(const QByteArray& path) const { return QUrl(QString::fromLatin1(server.url(path))); }
};

} // namespace

// The two version strings are independent inputs, and each one that is empty is written as 1.0.
TEST(UserAgent, NamesBothVersionsAndFallsBackToOnePointZero)
{
    EXPECT_EQ(NSURLSession::userAgentFor("102.0", "2.3"), "Mozilla/5.0 AppleWebKit/102.0 Nimo/2.3");
    EXPECT_EQ(NSURLSession::userAgentFor({}, {}), "Mozilla/5.0 AppleWebKit/1.0 Nimo/1.0");
    EXPECT_TRUE(NSURLSession::userAgent().startsWith("Mozilla/5.0 AppleWebKit/"));
}

TEST(PageDecoding, UsesTheNamedCharsetAndNeverFallsBackToUtf8)
{
    // The same word in two encodings: è is the single byte E8 in Latin-1 but the pair C3 A8 in
    // UTF-8. Charset names match regardless of case, and UTF-8 is assumed when the response names
    // no charset or there is no response.
    const QByteArray latin1 = "Cr\xe8me br\xfbl\xe9";
    const QByteArray utf8 = "Cr\xc3\xa8me";
    EXPECT_EQ(NSURLSession::PageDownload::string(latin1, responseWithCharset("iso-8859-1")),
              QString::fromUtf8("Crème brûlé"));
    EXPECT_EQ(NSURLSession::PageDownload::string(latin1, responseWithCharset("ISO-8859-1")),
              QString::fromUtf8("Crème brûlé"));
    EXPECT_EQ(NSURLSession::PageDownload::string(utf8, responseWithCharset({})), QString::fromUtf8("Crème"));
    EXPECT_EQ(NSURLSession::PageDownload::string(utf8, std::nullopt), QString::fromUtf8("Crème"));
    // The explicit length covers the two bytes that together form one Shift JIS character.
    EXPECT_EQ(NSURLSession::PageDownload::string(QByteArray("\x82\xa0", 2), responseWithCharset("shift_jis")),
              QString::fromUtf8("あ"));
    EXPECT_EQ(NSURLSession::PageDownload::string(QByteArray("\x93\x61"), responseWithCharset("windows-1252")),
              QString::fromUtf8("“a"));
    // Bytes that are not valid in the named encoding give no text, not a UTF-8 reading.
    EXPECT_FALSE(NSURLSession::PageDownload::string(QByteArray("\xff\xfe\xfd"), responseWithCharset("utf-8")));
    // One bad byte rejects the whole text: the readable "abc" before it is not returned as a
    // partial result.
    EXPECT_FALSE(NSURLSession::PageDownload::string(QByteArray("abc\x80\x20"), responseWithCharset("shift_jis")));
    // Without a charset these bytes are read as UTF-8, where E8 must be followed by continuation
    // bytes. The letter m follows instead, so there is no text, and Latin-1 is not tried.
    EXPECT_FALSE(NSURLSession::PageDownload::string(latin1, responseWithCharset({})));
    EXPECT_FALSE(NSURLSession::PageDownload::string(QByteArray("abc"), responseWithCharset("no-such-charset")));
    EXPECT_FALSE(NSURLSession::PageDownload::string(std::nullopt, responseWithCharset({})));
    // An empty body is a valid empty text, unlike the missing body above, which gives no value at
    // all.
    EXPECT_EQ(NSURLSession::PageDownload::string(QByteArray(), std::nullopt), QString());
}

// Being XML is not enough: application/xml passes while the Atom and RSS types are refused, and so
// is a response with an empty type.
TEST(PageHeadCheck, AcceptsTextLikeTypesByPrefixOnly)
{
    const std::pair<const char*, bool> cases[] = {
        {"text/html", true},
        {"text/plain", true},
        {"application/xhtml+xml", true},
        {"application/xml", true},
        {"application/atom+xml", false},
        {"application/rss+xml", false},
        {"application/json", false},
        {"image/jpeg", false},
        {"", false},
    };
    for (const auto& [type, accepted] : cases) {
        URLResponse response;
        response.mimeType = QString::fromLatin1(type);
        EXPECT_EQ(NSURLSession::PageDownload::acceptsHead(response), accepted) << type;
    }
}

// There is room for one page, keyed by the address that was requested. After /moved redirects to
// /a, the response carries the address of /a, yet the page is remembered under /moved.
TEST_F(PageDownloadTest, RemembersTheLastPageUnderTheAddressAskedFor)
{
    server.route("/a", 200, "text/html; charset=utf-8", "<html>A</html>");
    server.route("/b", 200, "text/html", "<html>B</html>");
    LocalHttpServer::Reply redirect;
    redirect.status = 302;
    redirect.headers.emplaceBack("Location", "/a");
    server.route("/moved", redirect);

    const Outcome first = download(url("/a"));
    ASSERT_EQ(first.text, "<html>A</html>");
    EXPECT_FALSE(first.error);
    EXPECT_EQ(first.response->textEncodingName, "utf-8");
    EXPECT_EQ(server.requests().value(0).header("User-Agent"), NSURLSession::userAgent().toUtf8());

    // html() is called directly here because download() waits, which would hide whether the
    // handler ran before the call returned.
    Outcome again;
    NSURLSession::PageDownload::html(url("/a"), recordInto(again));
    EXPECT_TRUE(again.called) << "a cached page is answered inside the call";
    EXPECT_EQ(again.text, "<html>A</html>");
    EXPECT_FALSE(again.error);
    EXPECT_EQ(server.requestCount("/a"), 1);

    // Loading /b replaces the remembered /a, so the next download of /a has to reach the server
    // again and its count goes from 1 to 2.
    EXPECT_EQ(download(url("/b")).text, "<html>B</html>");
    EXPECT_EQ(download(url("/a")).text, "<html>A</html>");
    EXPECT_EQ(server.requestCount("/a"), 2);

    const Outcome moved = download(url("/moved"));
    EXPECT_EQ(moved.text, "<html>A</html>");
    EXPECT_EQ(moved.response->url, url("/a"));
    ASSERT_TRUE(NSURLSession::PageDownload::lastPage());
    EXPECT_EQ(NSURLSession::PageDownload::lastPage()->url, url("/moved"));
}

// /ok is loaded first so that a remembered page exists. Every failure afterwards must leave it in
// place, which shows both that failures are not stored and that they do not clear the last good
// page.
TEST_F(PageDownloadTest, FailuresGiveNoTextAndAreNotCached)
{
    server.route("/ok", 200, "text/html", "<html>ok</html>");
    server.route("/image", 200, "image/jpeg", QByteArray(5000, 'x'));
    server.route("/missing", 404, "text/html", "<html>not found</html>");
    server.route("/broken", 500, "text/html", "<html>oops</html>");
    // E9 starts a multi-byte sequence in UTF-8, but the body ends there, so it cannot be decoded
    // under the charset it declares.
    server.route("/latin", 200, "text/html; charset=utf-8", "caf\xe9");
    LocalHttpServer::Reply toFile;
    toFile.status = 302;
    toFile.headers.emplaceBack("Location", "file:///etc/passwd");
    server.route("/to-file", toFile);
    download(url("/ok"));

    // Even the failing cases deliver a response beside the error. The image is refused for its
    // type and reported as cancelled, while a redirect to a file address counts as an unsupported
    // URL.
    const struct {
        const char* path;
        int code;
        bool hasResponse;
    } cases[] = {
        {"/image", URLError::cancelled, true},
        {"/missing", URLError::badServerResponse, true},
        {"/broken", URLError::badServerResponse, true},
        {"/to-file", URLError::unsupportedURL, true},
    };
    // A reply that fails on its own is not stopped a second time (the network layer complains
    // of an error reported twice).
    nimo::test::LogLines twice(QStringLiteral("QNetworkReplyImplPrivate::error"));
    for (const auto& c : cases) {
        const Outcome outcome = download(url(c.path));
        EXPECT_FALSE(outcome.text) << c.path;
        ASSERT_TRUE(outcome.error) << c.path;
        EXPECT_EQ(outcome.error->code, c.code) << c.path;
        EXPECT_EQ(bool(outcome.response), c.hasResponse) << c.path;
        EXPECT_EQ(NSURLSession::PageDownload::lastPage()->url, url("/ok")) << c.path;
    }
    EXPECT_EQ(twice.count(), 0);

    // A transfer that succeeds but cannot be decoded gives neither text nor error, so callers
    // cannot take a missing error as proof that there is text.
    const Outcome undecodable = download(url("/latin"));
    EXPECT_FALSE(undecodable.text);
    EXPECT_FALSE(undecodable.error);
    EXPECT_EQ(NSURLSession::PageDownload::lastPage()->url, url("/ok"));
}

// Refused schemes still answer through the handler, once, with unsupportedURL; download() would
// otherwise wait in vain.
TEST_F(PageDownloadTest, FetchesOnlyWebAddresses)
{
    for (const char* address : {"file:///etc/passwd", "ftp://127.0.0.1/x", "data:text/html,hi", "about:blank"}) {
        const Outcome outcome = download(QUrl(QString::fromLatin1(address)));
        EXPECT_FALSE(outcome.text) << address;
        ASSERT_TRUE(outcome.error) << address;
        EXPECT_EQ(outcome.error->code, URLError::unsupportedURL) << address;
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// Unlike a real request, a missing one may be passed on the calling thread, since the function
// returns without an error there.
TEST(ReadFetch, WithoutRequestReturnsThreeEmptyValuesAtOnce)
{
    const Read::Result result = Read::fetch(std::nullopt);
    EXPECT_FALSE(result.data);
    EXPECT_FALSE(result.response);
    EXPECT_FALSE(result.error);
}

// Two reads of the same request reach the server twice, so nothing is reused between them. A 304
// counts as success, whereas a 410 sets an error and still hands over the response, so the status
// code stays readable.
TEST_F(PageDownloadTest, ReadFetchesWithoutCacheAndReportsStatusFailures)
{
    server.route("/feed", 200, "application/rss+xml", "<rss/>");
    server.route("/same", 304, {}, {});
    server.route("/gone", 410, "text/html", "<html>gone</html>");

    URLRequest request(url("/feed"));
    request.addValue("Accept", "text/xml");
    const Read::Result feed = fetchOnWorker(request);
    EXPECT_EQ(feed.data, "<rss/>");
    EXPECT_EQ(feed.response->statusCode, 200);
    EXPECT_FALSE(feed.error);
    EXPECT_EQ(fetchOnWorker(request).data, "<rss/>");
    EXPECT_EQ(server.requestCount("/feed"), 2);
    const auto sent = server.requests().value(0);
    EXPECT_EQ(sent.header("Accept"), "text/xml");
    EXPECT_EQ(sent.header("User-Agent"), NSURLSession::userAgent().toUtf8());

    const Read::Result same = fetchOnWorker(URLRequest(url("/same")));
    EXPECT_EQ(same.response->statusCode, 304);
    EXPECT_FALSE(same.error);

    const Read::Result gone = fetchOnWorker(URLRequest(url("/gone")));
    EXPECT_EQ(gone.response->statusCode, 410);
    ASSERT_TRUE(gone.error);
    EXPECT_TRUE(gone.error->isLoadingError());
    EXPECT_EQ(gone.error->code, URLError::badServerResponse);
}

// Covers two kinds of stall: /stall begins a body and never finishes it, and /slow holds its reply
// back. Both must end as timedOut under a limit of 0.3 seconds.
TEST_F(PageDownloadTest, ReadEndsStalledAndOversizedTransfers)
{
    LocalHttpServer::Reply stall;
    stall.headers.emplaceBack("Content-Type", "application/rss+xml");
    stall.body = "<rss>";
    stall.neverEnd = true;
    server.route("/stall", stall);
    LocalHttpServer::Reply slow;
    // Far later than the reads below wait, however slow the machine.
    slow.delayMs = nimo::test::stepLimitMs;
    server.route("/slow", slow);
    // 17 * 1024 * 1024 is 17,825,792 bytes, enough to exceed the size that a read accepts. The
    // request below sets no timeout of its own, and the expected error is about length, not time.
    server.route("/huge", 200, "application/rss+xml", QByteArray(17 * 1024 * 1024, ' '));

    QElapsedTimer clock;
    clock.start();
    const Read::Result stalled = fetchOnWorker(URLRequest(url("/stall"), 0.3));
    ASSERT_TRUE(stalled.error);
    EXPECT_EQ(stalled.error->code, URLError::timedOut);
    const Read::Result late = fetchOnWorker(URLRequest(url("/slow"), 0.3));
    ASSERT_TRUE(late.error);
    EXPECT_EQ(late.error->code, URLError::timedOut);
    EXPECT_LT(clock.elapsed(), slow.delayMs) << "the reads ended before the late reply came";

    const Read::Result huge = fetchOnWorker(URLRequest(url("/huge")));
    ASSERT_TRUE(huge.error);
    EXPECT_EQ(huge.error->code, URLError::dataLengthExceedsMaximum);
}

// Called directly instead of through fetchOnWorker(), so that the read starts on the thread it
// must refuse. The refusal is an error without a response.
TEST(ReadFetch, RefusesToBlockTheMainQueue)
{
    const Read::Result result = Read::fetch(URLRequest(QUrl("http://127.0.0.1:9/")));
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.response);
}
