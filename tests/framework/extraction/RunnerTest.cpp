/*
 * Exercises the way from a page to a finished record: decoding what the page script returns,
 * downloading and evaluating pages, remembering results, completing a recipe with the classifiers,
 * and loading its main image. Pages come from test data or inline HTML and are served by a local
 * server whose request counts show whether a result was fetched or remembered. The entry points
 * are static and work through a shared runner, which the fixture replaces before each test and
 * removes afterwards. Handlers may run during the call or later from the event loop, so the helper
 * run waits and notes which it was.
 */
#include "framework/extraction/ExtractionRunner.h"
#include "framework/extraction/PageScript.h"
#include "framework/extraction/Pantry.h"
#include "tests/framework/extraction/WebSupport.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace pantry;
using nimo::test::LocalHttpServer;
using nimo::test::waitUntil;

namespace {

QByteArray pageBytes(const QString& name)
{
    // NIMO_TEST_DATA has to be a string literal, because it is joined with "/pages/" at compile
    // time.
    QFile file(QStringLiteral(NIMO_TEST_DATA "/pages/") + name);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QVariantMap entries(const QStringList& keys)
{
    QVariantMap map;
    for (const auto& key : keys)
        map.insert(key, QVariantList());
    return map;
}

// The smallest script result that decodes: each key is present with an empty list. Tests start
// from it and change one key, so a refusal can be traced to that key.
QVariantMap scriptResult()
{
    return entries({"_link",        "_source",      "_id",           "_images",    "_title",
                    "_text",        "_ingredients", "_instructions", "_author",    "_yield",
                    "_prepTime",    "_cookTime",    "_totalTime",    "_category",  "_cuisine",
                    "_diet",        "_nutrition",   "_notes",        "_dataItems", "_noscript_redirect_",
                    "_imageWrapper"});
}

QVariantList textList(const QStringList& lines)
{
    QVariantList list;
    for (const auto& line : lines)
        list.append(QVariantMap{{"text", line}});
    return list;
}

// What run saw of a handler. An empty record alone does not say whether the handler ran, so calls
// has to be read with it: 0 means it never did.
struct Outcome {
    int calls = 0;
    std::optional<Pantry> record;
    bool synchronous = false;
};

// Runs an entry point and records its handler's calls; waits for the first one.
template<class Start> Outcome run(Start start)
{
    auto outcome = std::make_shared<Outcome>();
    // Turns true only once start has come back. A handler called from inside start still finds it
    // false and so marks the outcome as synchronous.
    bool returned = false;
    start([outcome, &returned](std::optional<Pantry> record) {
        outcome->calls += 1;
        outcome->record = std::move(record);
        outcome->synchronous = !returned;
    });
    returned = true;
    // A timeout is not reported here; the outcome then comes back with calls at 0 and no record.
    waitUntil([&] { return outcome->calls > 0; }, 30000);
    // One more pass over the event loop gives a second call that is already queued the chance to
    // be counted, which matters to tests that expect exactly one.
    QCoreApplication::processEvents();
    return *outcome;
}

// Gives each test its own server and a fresh shared runner, so that no remembered page carries
// over from one test to the next.
class Runner : public ::testing::Test {
protected:
    // With the classifiers off, a record can only come from the page script. Tests that need the
    // classifiers call use({}), whose defaults leave them on.
    void SetUp() override { use({.mlEnabled = false}); }
    void TearDown() override { ExtractionRunner::setShared(nullptr); }
    // A fresh runner with these options serves the record's entry points.
    static void use(ExtractionRunner::Options options) { ExtractionRunner::setShared(ExtractionRunner::make(options)); }
    // The outer optional says whether the address is remembered at all, the inner one whether a
    // record was found there. A page known to give nothing is therefore a filled optional holding
    // an empty one.
    static std::optional<std::optional<Pantry>> cachedResult(const QString& url)
    {
        return ExtractionRunner::shared().cachedResult(url);
    }
    LocalHttpServer server;
    QString url(const char* path) { return QString::fromLatin1(server.url(path)); }
};

TEST(RunnerDecode, AcceptsOnlyMapsOfListsOfStringMaps)
{
    // The second and third arguments are the page's address and the caller's token; both may be
    // absent.
    EXPECT_TRUE(Pantry::decode(QVariant(scriptResult()), std::nullopt, std::nullopt));
    EXPECT_FALSE(Pantry::decode(QVariant(), std::nullopt, std::nullopt));
    EXPECT_FALSE(Pantry::decode(QVariant(QStringLiteral("x")), std::nullopt, std::nullopt));
    EXPECT_FALSE(Pantry::empty());
    // Each value takes the place of _title in an otherwise valid result. One bad leaf refuses the
    // whole record instead of being skipped.
    const QList<std::pair<const char*, QVariant>> spoilt = {
        {"a number leaf", QVariantList{QVariantMap{{"text", 3}}}},
        {"a null leaf", QVariantList{QVariantMap{{"text", QVariant()}}}},
        {"a nested object", QVariantList{QVariantMap{{"text", QVariantMap()}}}},
        {"a list that is no list", QVariant(QStringLiteral("x"))},
        {"an entry without its key", QVariantList{QVariantMap{{"url", "x"}}}},
    };
    for (const auto& [name, value] : spoilt) {
        auto result = scriptResult();
        result.insert("_title", value);
        EXPECT_FALSE(Pantry::decode(QVariant(result), std::nullopt, std::nullopt)) << name;
    }
    auto missing = scriptResult();
    missing.remove("_noscript_redirect_");
    EXPECT_FALSE(Pantry::decode(QVariant(missing), std::nullopt, std::nullopt));
}

TEST(RunnerDecode, ScriptResultsAsJsonTextFollowTheSameRules)
{
    // The same map as JSON text. Numbers stay numbers in it, so a spoilt leaf is still spoilt
    // after the conversion.
    const auto asText = [](const QVariantMap& map) {
        return QVariant(QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson()));
    };
    auto titled = scriptResult();
    titled.insert("_title", textList({"Soup"}));
    titled.insert("_dataItems", QVariantList{QVariantMap{{"classes", "c"}, {"text", "t"}, {"path", "/body/p"}}});
    const auto read = Pantry::decode(asText(titled), std::nullopt, std::nullopt);
    ASSERT_TRUE(read);
    // Equality ignores the data items, so their number is checked separately below.
    EXPECT_EQ(*read, *Pantry::decode(QVariant(titled), std::nullopt, std::nullopt));
    EXPECT_EQ(read->title(), "Soup");
    EXPECT_EQ(read->_dataItems.size(), 1);
    EXPECT_TRUE(read->_imageWrapper);

    // A token comes from the caller as an argument; a result that brings its own is refused in
    // both forms.
    const QList<std::pair<const char*, QVariant>> spoilt = {
        {"a number leaf", QVariantList{QVariantMap{{"text", 3}}}},
        {"an entry without its key", QVariantList{QVariantMap{{"url", "x"}}}},
        {"a token from the page", QVariant(QStringLiteral("t"))},
    };
    for (const auto& [name, value] : spoilt) {
        auto result = scriptResult();
        // The names are plain char pointers; going through string_view compares their characters
        // instead of their addresses.
        result.insert(name == std::string_view("a token from the page") ? "token" : "_title", value);
        EXPECT_FALSE(Pantry::decode(asText(result), std::nullopt, std::nullopt)) << name;
        EXPECT_FALSE(Pantry::decode(QVariant(result), std::nullopt, std::nullopt)) << name;
    }
    auto missing = scriptResult();
    missing.remove("_noscript_redirect_");
    EXPECT_FALSE(Pantry::decode(asText(missing), std::nullopt, std::nullopt));
}

TEST(RunnerDecode, FillsLinkAndToken)
{
    // The result has an empty _link, so the address handed in takes its place.
    auto noLink = Pantry::decode(QVariant(scriptResult()), QStringLiteral("https://a.example/x"), QStringLiteral("t1"));
    ASSERT_TRUE(noLink);
    EXPECT_EQ(noLink->link(), "https://a.example/x");
    EXPECT_EQ(noLink->token, "t1");

    // A file: link is removed, and the address handed in does not replace it: _link ends up empty.
    auto local = scriptResult();
    local.insert("_link", QVariantList{QVariantMap{{"url", "file:///tmp/page.html"}}});
    auto file = Pantry::decode(QVariant(local), QStringLiteral("https://a.example/x"), std::nullopt);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->_link.isEmpty());
    EXPECT_FALSE(file->token);
}

TEST(RunnerDecode, ClassifiersAreOffOnSearchPages)
{
    // The decision rests on the address alone, and a page without one counts as an ordinary page.
    EXPECT_FALSE(Pantry::ML_ENABLED_FOR(QStringLiteral("https://www.google.com/search?q=cake")));
    EXPECT_FALSE(Pantry::ML_ENABLED_FOR(QStringLiteral("https://duckduckgo.com/?q=cake")));
    EXPECT_TRUE(Pantry::ML_ENABLED_FOR(QStringLiteral("https://cooking.example/cake")));
    EXPECT_TRUE(Pantry::ML_ENABLED_FOR(std::nullopt));
}

TEST_F(Runner, DownloadsExtractsAndRemembers)
{
    server.route("/cake", 200, "text/html; charset=utf-8", pageBytes("jsonld.html"));
    const QString address = url("/cake");
    auto first =
        run([&](auto handler) { Pantry::withUrl(address, std::nullopt, false, QStringLiteral("one"), handler); });
    ASSERT_TRUE(first.record);
    EXPECT_EQ(first.record->title(), "Lemon & Poppy Cake");
    EXPECT_EQ(first.record->token, "one");
    EXPECT_FALSE(first.synchronous);

    // The second call asks with token "two" but gets the remembered record whole, including the
    // token "one" of the call that fetched it. It is answered before withUrl returns, and the
    // server sees no second request.
    auto second =
        run([&](auto handler) { Pantry::withUrl(address, std::nullopt, false, QStringLiteral("two"), handler); });
    EXPECT_TRUE(second.synchronous);
    ASSERT_TRUE(second.record);
    EXPECT_EQ(second.record->token, "one");
    EXPECT_EQ(server.requestCount("/cake"), 1);
}

TEST_F(Runner, FallbacksAndWhatIsNotRemembered)
{
    Pantry fallback;
    fallback._title = {{"Fallback"}};
    // An address without a scheme is not fetched: the handler gets the fallback at once, and
    // nothing is remembered for it.
    auto bare = run([&](auto handler) { Pantry::withUrl("example.com/cake", fallback, false, std::nullopt, handler); });
    EXPECT_TRUE(bare.synchronous);
    EXPECT_EQ(bare.record->title(), "Fallback");
    EXPECT_FALSE(cachedResult("example.com/cake"));

    // The body holds a complete recipe, with two ingredients and a step, so only the status 404
    // can be the reason for the fallback.
    server.route(
        "/gone", 404, "text/html",
        "<html><body><script type=\"application/ld+json\">{\"@type\": \"Recipe\", \"recipeIngredient\": [\"a\", \"b\"], \"recipeInstructions\": [\"c\"]}</script></body></html>");
    auto missing = run([&](auto handler) { Pantry::withUrl(url("/gone"), fallback, false, std::nullopt, handler); });
    EXPECT_EQ(missing.record->title(), "Fallback");
    EXPECT_FALSE(cachedResult(url("/gone")));
    // Asked again only for the request count: 2 shows that the failed download was not taken as
    // the page's result.
    run([&](auto handler) { Pantry::withUrl(url("/gone"), fallback, false, std::nullopt, handler); });
    EXPECT_EQ(server.requestCount("/gone"), 2);

    // The download succeeds, but its type is not a page, and without a fallback there is no
    // record.
    server.route("/image", 200, "image/png", "not really");
    auto image = run([&](auto handler) { Pantry::withUrl(url("/image"), std::nullopt, false, std::nullopt, handler); });
    EXPECT_FALSE(image.record);
}

TEST_F(Runner, APageKnownToGiveNothingStillLeavesTheCallersFallback)
{
    const QString script = Pantry::pantry();
    // This script runs without error but returns a string, which decode refuses. That is a valid
    // answer of "no recipe" and is remembered, unlike a script that throws.
    Pantry::setPantry(QStringLiteral("'no record here'"));
    server.route("/page", 200, "text/html", "<html><body><p>Words.</p></body></html>");
    auto first = run([&](auto handler) { Pantry::withUrl(url("/page"), std::nullopt, false, std::nullopt, handler); });
    EXPECT_EQ(first.calls, 1);
    EXPECT_FALSE(first.record);
    ASSERT_TRUE(cachedResult(url("/page")));
    EXPECT_FALSE(*cachedResult(url("/page")));

    // The fallback is applied when the remembered answer is read and is not part of it, so a
    // caller who brings one gets it although the first caller got nothing. The request count stays
    // at 1.
    Pantry fallback;
    fallback._title = {{"Mine"}};
    auto again = run([&](auto handler) { Pantry::withUrl(url("/page"), fallback, false, std::nullopt, handler); });
    EXPECT_TRUE(again.synchronous);
    ASSERT_TRUE(again.record);
    EXPECT_EQ(again.record->title(), "Mine");
    EXPECT_EQ(server.requestCount("/page"), 1);
    Pantry::setPantry(script);
}

TEST_F(Runner, AScriptThatFailsIsNotRemembered)
{
    const QString script = Pantry::pantry();
    server.route("/page", 200, "text/html", pageBytes("jsonld.html"));
    Pantry fallback;
    fallback._title = {{"Mine"}};
    // An exception says nothing about the page, so the caller gets the fallback and the address
    // stays open for another try.
    Pantry::setPantry(QStringLiteral("(function () { throw new Error('broken'); })()"));
    auto failed = run([&](auto handler) { Pantry::withUrl(url("/page"), fallback, false, std::nullopt, handler); });
    ASSERT_TRUE(failed.record);
    EXPECT_EQ(failed.record->title(), "Mine");
    EXPECT_FALSE(cachedResult(url("/page")));

    // The recipe can only come from evaluating the page a second time.
    Pantry::setPantry(script);
    auto again = run([&](auto handler) { Pantry::withUrl(url("/page"), fallback, false, std::nullopt, handler); });
    ASSERT_TRUE(again.record);
    EXPECT_EQ(again.record->title(), "Lemon & Poppy Cake");
    EXPECT_TRUE(cachedResult(url("/page")));
}

TEST_F(Runner, FollowsANoscriptRefreshOnce)
{
    server.route("/moved", 200, "text/html", pageBytes("noscript.html"));
    server.route("/real-page", 200, "text/html", pageBytes("jsonld.html"));
    auto result =
        run([&](auto handler) { Pantry::withUrl(url("/moved"), std::nullopt, false, std::nullopt, handler); });
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->title(), "Lemon & Poppy Cake");
    // The record comes from the second page, but the address first asked for is remembered as well
    // as the one it led to.
    EXPECT_TRUE(cachedResult(url("/moved")));
    EXPECT_TRUE(cachedResult(url("/real-page")));
}

TEST_F(Runner, AnIncompleteLivePageTakesACompleteDownload)
{
    server.route("/cake", 200, "text/html", pageBytes("jsonld.html"));
    // The classifiers are on here, so the check on isML below shows that the complete download
    // made them unnecessary.
    use({});
    const QString live =
        "<html><body><script type=\"application/ld+json\">{\"@type\": \"Recipe\", \"name\": \"Live\", "
        "\"recipeIngredient\": [\"one\"], \"recipeInstructions\": [\"Stir it.\"]}</script></body></html>";
    // The live page has one ingredient, which counts as missing, so its address is downloaded and
    // the record found there replaces the one named "Live". The classifier tests below pass false
    // as the third argument and are answered from the HTML they hand in.
    auto result = run([&](auto handler) { Pantry::withHtml(live, url("/cake"), true, false, std::nullopt, handler); });
    ASSERT_TRUE(result.record);
    EXPECT_EQ(result.record->title(), "Lemon & Poppy Cake");
    EXPECT_FALSE(result.record->isML());
}

TEST_F(Runner, ClassifiersCompleteAPageWithoutStructuredRecipe)
{
    use({});
    auto result = run([&](auto handler) {
        Pantry::withHtml(QString::fromUtf8(pageBytes("plain.html")), QStringLiteral("https://example.com/crumble"),
                         false, false, QStringLiteral("t"), handler);
    });
    ASSERT_TRUE(result.record);
    EXPECT_TRUE(result.record->isML());
    EXPECT_EQ(result.record->title(), "Grandma's Apple Crumble");
    // An absent field becomes an empty string here, so the check below fails with a message
    // instead of reading an empty optional.
    const QString ingredients = result.record->ingredients().value_or(QString());
    const QString instructions = result.record->instructions().value_or(QString());
    EXPECT_TRUE(ingredients.contains("150 g flour")) << ingredients.toStdString();
    EXPECT_TRUE(instructions.contains("Heat the oven to 190 °C")) << instructions.toStdString();
    // An ingredient line must not turn up among the steps as well.
    EXPECT_FALSE(instructions.contains("150 g flour"));
}

TEST_F(Runner, ATeaserInPlaceOfTheMethodLeavesTheClassifiersTheirTextBlocks)
{
    use({});
    auto result = run([&](auto handler) {
        Pantry::withHtml(QString::fromUtf8(pageBytes("teaser.html")), QStringLiteral("https://example.com/loaf"), false,
                         false, std::nullopt, handler);
    });
    ASSERT_TRUE(result.record);
    // The flag shows that the classifiers had a part in the record, and the oven sentence that
    // they reached the real method.
    EXPECT_TRUE(result.record->isML());
    const QString instructions = result.record->instructions().value_or(QString());
    EXPECT_TRUE(instructions.contains("Preheat the oven to 180 °C")) << instructions.toStdString();
    EXPECT_EQ(result.record->_ingredients.size(), 5);
}

TEST_F(Runner, PagesExtractedAtOnceEachGetTheirOwnRecord)
{
    // The first page appears twice, under addresses ending in 0 and 4, so equal content must still
    // reach two separate handlers.
    const QStringList names = {"jsonld.html", "microdata.html", "plugin.html", "siterule.html", "jsonld.html"};
    QMap<int, QString> titles;
    int calls = 0;
    for (int i = 0; i < names.size(); ++i) {
        // The index is captured by value because the loop has moved on when a handler runs. The
        // other captures are references, and the wait below keeps them alive until the calls are
        // in.
        Pantry::withHtml(QString::fromUtf8(pageBytes(names[i])), QStringLiteral("https://example.com/%1").arg(i), false,
                         false, QString::number(i), [&, i](std::optional<Pantry> record) {
                             ++calls;
                             // A title is stored only if the token matches this call, so a record
                             // delivered to the wrong handler leaves a gap and the final
                             // comparison fails.
                             if (record && record->token == QString::number(i))
                                 titles[i] = record->title().value_or(QString());
                         });
    }
    ASSERT_TRUE(waitUntil([&] { return calls == names.size(); }, 60000));
    // QMap returns its values in key order, so the order in which the pages finish does not
    // matter.
    EXPECT_EQ(titles.values(), (QStringList{"Lemon & Poppy Cake", "Green Pea Soup", "Tomato Pasta", "Rule Title",
                                            "Lemon & Poppy Cake"}));
}

TEST_F(Runner, BrowserPageResults)
{
    // Two ingredients and one step make the record complete, so it is handed over at once and its
    // address is never requested.
    auto complete = scriptResult();
    complete.insert("_ingredients", textList({"a", "b"}));
    complete.insert("_instructions", textList({"Do it."}));
    auto direct =
        run([&](auto handler) { Pantry::withPage(QVariant(complete), url("/never"), std::nullopt, handler); });
    EXPECT_TRUE(direct.synchronous);
    EXPECT_EQ(server.requestCount("/never"), 0);

    // One ingredient is too few, but without an address there is nothing to download, so the
    // record is returned as it is.
    auto incomplete = scriptResult();
    incomplete.insert("_ingredients", textList({"a"}));
    auto noUrl =
        run([&](auto handler) { Pantry::withPage(QVariant(incomplete), std::nullopt, std::nullopt, handler); });
    EXPECT_TRUE(noUrl.synchronous);
    ASSERT_TRUE(noUrl.record);
    EXPECT_EQ(noUrl.record->_ingredients.size(), 1);

    server.route("/cake", 200, "text/html", pageBytes("jsonld.html"));
    // The same incomplete result with an address is replaced by the downloaded recipe.
    auto downloaded =
        run([&](auto handler) { Pantry::withPage(QVariant(incomplete), url("/cake"), std::nullopt, handler); });
    ASSERT_TRUE(downloaded.record);
    EXPECT_EQ(downloaded.record->title(), "Lemon & Poppy Cake");
}

TEST_F(Runner, LoadsTheMainImageOnce)
{
    // Drawn here rather than read from a file, so its size of 4 by 3 is known and can be checked
    // after loading.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    server.route("/a.png", 200, "image/png", png);

    Pantry record;
    record._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    record._images = {{url("/a.png")}};
    // Taken before loading; the copy sees the image because both records share the wrapper.
    const Pantry copy = record;
    int calls = 0;
    record.load([&] { ++calls; });
    waitUntil([&] { return calls > 0; });
    ASSERT_EQ(copy.allImages().size(), 1);
    EXPECT_EQ(copy.allImages().first().naturalSize(), QSize(4, 3));
    bool synchronous = false;
    // The wrapper already holds the image, so the callback runs inside load and no request is
    // made.
    record.load([&] { synchronous = true; });
    EXPECT_TRUE(synchronous);

    Pantry inline_;
    inline_._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    // The picture is part of the address itself and is decoded from there without the server.
    inline_._images = {{"data:image/png;base64," + QString::fromLatin1(png.toBase64())}};
    calls = 0;
    inline_.load([&] { ++calls; });
    waitUntil([&] { return calls > 0; });
    EXPECT_EQ(inline_.allImages().size(), 1);

    Pantry local;
    local._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    // A file: address gives no image, but the callback still has to run, or a caller would wait
    // for ever.
    local._images = {{"file:///etc/passwd"}};
    calls = 0;
    local.load([&] { ++calls; });
    waitUntil([&] { return calls > 0; });
    EXPECT_TRUE(local.allImages().isEmpty());

    // In this mode load calls back at once and fetches nothing. The count of 1 below therefore
    // covers all the loads in this test: only the first one reached the server.
    use({.devMode = true});
    Pantry later;
    later._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    later._images = {{url("/a.png")}};
    synchronous = false;
    later.load([&] { synchronous = true; });
    EXPECT_TRUE(synchronous);
    EXPECT_EQ(server.requestCount("/a.png"), 1);
}

// A page's structured data names its picture inline: an SVG that draws a file of this machine
// through a second SVG is no picture.
TEST_F(Runner, AnInlineMainImageDrawsNoFileOfThisMachine)
{
    nimo::test::TempFolder folder;
    const QString secret = nimo::test::secretPicture(folder.file(QStringLiteral("secret.png")));
    // The picture has to exist; otherwise an empty result at the end would prove nothing.
    ASSERT_FALSE(secret.isEmpty());
    Pantry record;
    record._imageWrapper = std::make_shared<Pantry::ImageWrapper>();
    record._images = {{"data:image/svg+xml;base64," +
                       QString::fromLatin1(nimo::test::svgSmugglingFile(secret).toBase64())}};
    int calls = 0;
    record.load([&] { ++calls; });
    // Waiting for the callback makes sure that loading has finished, so the empty list is its
    // result and not just an early look.
    waitUntil([&] { return calls > 0; });
    EXPECT_TRUE(record.allImages().isEmpty());
}

} // namespace
