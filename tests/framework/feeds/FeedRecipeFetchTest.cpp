/*
 * Runs the feed fetcher against a local HTTP server and checks what its callback receives. The
 * fixture serves pages with and without usable recipe data, and fetch() turns the asynchronous
 * call into a plain result. That result holds how often the callback ran, whether it ran inside
 * the call itself, and the record it brought, if there was one.
 */
#include "framework/extraction/ExtractionRunner.h"
#include "framework/feeds/FeedServices.h"
#include "tests/framework/feeds/FeedTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

using namespace pantry;
using namespace nimo::test;

namespace {

// The arguments are spliced in as raw JSON: both lists need elements that are already quoted and
// comma-separated, and an empty argument gives an empty array.
QByteArray recipePage(const QByteArray& ingredients, const QByteArray& instructions, const QByteArray& image)
{
    return "<html><head><title>Soup</title><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
           "\"@type\":\"Recipe\",\"name\":\"Soup\",\"image\":\"" +
           image + "\",\"recipeIngredient\":[" + ingredients + "],\"recipeInstructions\":[" + instructions +
           "]}</script></head><body><p>A soup.</p></body></html>";
}

QByteArray png()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

struct Fetched {
    int calls = 0;
    bool synchronous = false;
    std::optional<Pantry> record;
};

// The callback compares against a flag set right after get() returns, so synchronous is true when
// the answer came before that point.
Fetched fetch(const QString& url)
{
    auto fetched = std::make_shared<Fetched>();
    bool returned = false;
    Feed::Fetcher::get(url, true, [fetched, &returned](std::optional<Pantry> record) {
        ++fetched->calls;
        fetched->synchronous = !returned;
        fetched->record = std::move(record);
    });
    returned = true;
    waitFor([&] { return fetched->calls > 0; }, 30000);
    // A second callback that is already queued gets its chance to run here, which would raise
    // calls to 2.
    QCoreApplication::processEvents();
    return *fetched;
}

class FeedFetcherTest : public ::testing::Test {
protected:
    // The runner is shared state, so TearDown has to clear it or it would outlast this test.
    void SetUp() override { ExtractionRunner::setShared(ExtractionRunner::make({.mlEnabled = false})); }
    void TearDown() override { ExtractionRunner::setShared(nullptr); }

    LocalHttpServer server;
    QString url(const QByteArray& path) const { return QString::fromLatin1(server.url(path)); }
};

} // namespace

TEST_F(FeedFetcherTest, HandsOverOnlyRecipesWithTheirImageLoaded)
{
    server.route("/soup.png", 200, "image/png", png());
    server.route("/two", 200, "text/html; charset=utf-8",
                 recipePage("\"1 onion\"", "\"Cook it.\"", server.url("/soup.png")));
    server.route("/one", 200, "text/html; charset=utf-8", recipePage("\"1 onion\"", "", server.url("/soup.png")));
    server.route("/none", 200, "text/html; charset=utf-8", "<html><body><p>No recipe here at all.</p></body></html>");

    const Fetched two = fetch(url("/two"));
    EXPECT_EQ(two.calls, 1);
    ASSERT_TRUE(two.record) << "one ingredient and one instruction are enough";
    EXPECT_EQ(two.record->title(), "Soup");
    ASSERT_FALSE(two.record->allImages().isEmpty()) << "the main image is loaded before the record is handed over";
    EXPECT_EQ(server.requestCount("/soup.png"), 1);

    const Fetched one = fetch(url("/one"));
    EXPECT_EQ(one.calls, 1);
    EXPECT_FALSE(one.record);

    const Fetched none = fetch(url("/none"));
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.record);
    // The count is cumulative: still 1 means that /one, which names the same image but lacks
    // instructions, did not request it either.
    EXPECT_EQ(server.requestCount("/soup.png"), 1) << "no image is fetched for a page without a recipe";

    const Fetched invalid = fetch(QStringLiteral("https://a.test/x://y"));
    EXPECT_EQ(invalid.calls, 1);
    EXPECT_TRUE(invalid.synchronous);
    EXPECT_FALSE(invalid.record);
}
