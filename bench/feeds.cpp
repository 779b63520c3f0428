// Feed reading: a 2 MB RSS feed and a JSON Feed of the same size with 1,000 entries each (one
// of them with markup full of quoted attributes, escaped in JSON), and a refresh of 100
// subscribed feeds that all answer "not modified".
#include "bench/BenchMain.h"
#include "framework/feeds/FeedParsers.h"
#include "tests/support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <mutex>

using namespace pantry;

namespace {

// The builders and the default count in parse() share this number. The benchmark with one bad
// entity also depends on it: it looks for "Recipe 999", the title of the last entry when there are
// 1,000.
constexpr int entries = 1000;

QByteArray description(int i)
{
    // About 1.9 KB of markup per entry, as recipe blogs put whole posts in their feeds.
    QByteArray text = "<p>Entry " + QByteArray::number(i) + ": a recipe with its story.</p>";
    // The size is tested before each paragraph is added, so the text ends a little over the limit.
    // Entry 0 starts at 40 bytes and takes 23 paragraphs of 78, which gives 1,834.
    while (text.size() < 1800)
        text += "<p>Chop the onions, warm the oil &amp; stir until golden; season to taste.</p>";
    return text;
}

QByteArray rssFeed()
{
    // The dc prefix has to be declared here because every item uses dc:creator; without it the
    // feed would break the XML namespace rules.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel><title>Bench Kitchen</title>"
                     "<link>https://bench.test/</link><description>Recipes</description>\n";
    for (int i = 0; i < entries; ++i) {
        // CDATA lets the markup go in unescaped. This holds only while description() never yields
        // "]]>", which would end the section early.
        xml += "<item><title>Recipe " + QByteArray::number(i) + "</title><link>https://bench.test/recipe-" +
               QByteArray::number(i) + "/</link><guid>bench-" + QByteArray::number(i) +
               "</guid><pubDate>Tue, 05 Mar 2024 10:30:00 +0100</pubDate><dc:creator>Cook</dc:creator>"
               "<category>Dinner</category><description><![CDATA[" +
               description(i) + "]]></description></item>\n";
    }
    return xml + "</channel></rss>\n";
}

// Markup whose every element carries attributes, so that the JSON text is dense with \".
QByteArray quotedDescription(int i)
{
    // The quotes are plain here and gain their backslashes only when jsonFeed() serialises the
    // text. Entry 0 takes 21 paragraphs of six quotes each, plus four in this tag, so 130 quotes
    // each grow by one byte.
    QByteArray text = "<div class=\"recipe\" id=\"r" + QByteArray::number(i) + "\">";
    while (text.size() < 1800)
        text += "<p class=\"step\" data-step=\"1\">Whisk the eggs, add the \"good\" cheese &amp; fold in.</p>";
    return text + "</div>";
}

// The content function is called once per entry with its index, so two feeds can differ in their
// markup while ids, links and dates stay the same.
QByteArray jsonFeed(QByteArray (*content)(int) = description)
{
    QJsonArray items;
    for (int i = 0; i < entries; ++i) {
        items.append(QJsonObject{{"id", QString::number(i)},
                                 {"url", QStringLiteral("https://bench.test/recipe-%1/").arg(i)},
                                 {"title", QStringLiteral("Recipe %1").arg(i)},
                                 {"content_html", QString::fromUtf8(content(i))},
                                 {"date_published", "2024-03-05T10:30:00+01:00"}});
    }
    return QJsonDocument(QJsonObject{{"version", "https://jsonfeed.org/version/1.1"},
                                     {"title", "Bench Kitchen"},
                                     {"home_page_url", "https://bench.test/"},
                                     {"items", items}})
        .toJson(QJsonDocument::Compact);
}

// `expected`: the entries the feed must give, or -1 where mending leaves some out.
void parse(benchmark::State& state, const QByteArray& body, bool json, int expected = entries)
{
    // The body goes straight to the parser with a made-up 200 response, so no network time is
    // measured. Each iteration makes a new parser, and no parsed state carries over from the one
    // before.
    URLResponse response;
    response.statusCode = 200;
    for (auto _ : state) {
        if (json) {
            auto parser = std::make_shared<CoreFeedParserJSON>();
            parser->didLoad(body, response, std::nullopt);
            benchmark::DoNotOptimize(parser->feed().items->size());
            if (!parser->success() || (expected >= 0 && parser->feed().items->size() != expected))
                state.SkipWithError("the feed did not parse");
        } else {
            auto parser = std::make_shared<CoreFeedParser>();
            parser->didLoad(body, response, std::nullopt);
            benchmark::DoNotOptimize(parser->feed().items->size());
            if (!parser->success() || (expected >= 0 && parser->feed().items->size() != expected))
                state.SkipWithError("the feed did not parse");
        }
    }
    // The library divides this total by the measured time to give a rate, so it has to cover all
    // iterations, while the "bytes" counter below is the size of one feed.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
    state.counters["bytes"] = double(body.size());
}

void BM_ParseRss2MB(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count.
    // Being static, the feed is built on the first call only, and outside the timed loop.
    static const QByteArray body = rssFeed();
    parse(state, body, false);
}
BENCHMARK(BM_ParseRss2MB)->Unit(benchmark::kMillisecond);

void BM_ParseJsonFeed2MB(benchmark::State& state)
{
    static const QByteArray body = jsonFeed();
    parse(state, body, true);
}
BENCHMARK(BM_ParseJsonFeed2MB)->Unit(benchmark::kMillisecond);

void BM_ParseJsonFeedEscapedQuotes2MB(benchmark::State& state)
{
    static const QByteArray body = jsonFeed(quotedDescription);
    parse(state, body, true);
}
BENCHMARK(BM_ParseJsonFeedEscapedQuotes2MB)->Unit(benchmark::kMillisecond);

// Lets one thread wait until a whole batch of parsers has finished. Each completion lowers the
// count under the mutex, and the one that reaches zero wakes the waiter. The mutex guards both the
// count and the success flag.
class Countdown final : public CoreParserDelegate {
public:
    void parserDidComplete(CoreParser& parser) override
    {
        std::lock_guard lock(mutex);
        // The flag can only go from true to false, so one bad answer marks the whole run. The
        // response is tested before its status is read, which makes a parser that ends without one
        // count as failed.
        allSucceeded = allSucceeded && parser.success() && parser.response() && parser.response()->statusCode == 304;
        if (--left == 0)
            done.notify_all();
    }
    std::mutex mutex;
    std::condition_variable done;
    // Has to be set to the number of parsers before each batch. The wait has no time limit, so a
    // parser that never reported would hold up the benchmark for good.
    int left = 0;
    bool allSucceeded = true;
};

void BM_NotModifiedRefresh100(benchmark::State& state)
{
    nimo::test::LocalHttpServer server;
    nimo::test::LocalHttpServer::Reply notModified;
    notModified.status = 304;
    // One prefix route answers all 100 addresses, from /feeds/0 to /feeds/99.
    server.routePrefix("/feeds/", notModified);
    auto countdown = std::make_shared<Countdown>();
    for (auto _ : state) {
        // Set before the first parser is made, because completions count down from it and a later
        // reset would wipe out those already counted.
        countdown->left = 100;
        // Holds a reference to every parser until the wait below is over; the vector is destroyed
        // only at the end of the iteration.
        std::vector<std::shared_ptr<CoreFeedParser>> parsers;
        for (int i = 0; i < 100; ++i) {
            parsers.push_back(CoreFeedParser::make(QString::number(i),
                                                   QString::fromLatin1(server.url("/feeds/" + QByteArray::number(i))),
                                                   std::nullopt, QStringLiteral("xml")));
            parsers.back()->setDelegate(countdown);
        }
        std::unique_lock lock(countdown->mutex);
        // The condition is checked before sleeping, so the wait returns at once if the last parser
        // finished before this thread got here, even though that notification had no listener.
        countdown->done.wait(lock, [&] { return countdown->left == 0; });
    }
    // The flag is not reset between iterations, so a failure in any of them is reported here.
    if (!countdown->allSucceeded)
        state.SkipWithError("a refresh did not end as not modified");
    state.counters["most_at_once"] = server.maximumConcurrent();
}
// By default the library goes by the CPU time of the main thread, which here spends much of the
// refresh asleep in the wait. Wall-clock time covers the requests too.
BENCHMARK(BM_NotModifiedRefresh100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Atom, a feed that must be mended, and a flood of entries ---------------------------------

QByteArray escaped(QByteArray html)
{
    // The ampersand has to go first, or the ones brought in by "&lt;" and "&gt;" would be escaped
    // again, turning "<" into "&amp;lt;". An "&amp;" already in the markup becomes "&amp;amp;", so
    // decoding the XML once gives back the original HTML.
    return html.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

// About 2.5 MB: 1,000 entries with escaped HTML content, as blogs publish them.
QByteArray atomFeed()
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
                     "<title type=\"text\">Bench Kitchen</title><link rel=\"alternate\" href=\"https://bench.test/\"/>"
                     "<link rel=\"self\" href=\"https://bench.test/feed.atom\"/><id>https://bench.test/</id>"
                     "<updated>2024-03-05T10:30:00Z</updated>\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Escaping adds 16 bytes to each repeated paragraph, 12 for its four angle brackets and 4
        // for its ampersand, which is much of why this feed is larger than the RSS one.
        xml += "<entry><title type=\"html\">Recipe " + n +
               "</title><link rel=\"alternate\" type=\"text/html\" "
               "href=\"https://bench.test/recipe-" +
               n + "/\"/><id>tag:bench.test,2024:" + n +
               "</id>"
               "<published>2024-03-05T10:30:00Z</published><updated>2024-03-06T08:00:00Z</updated>"
               "<author><name>Cook</name></author><category term=\"Dinner\"/>"
               "<content type=\"html\">" +
               escaped(description(i)) + "</content></entry>\n";
    }
    return xml + "</feed>\n";
}

void BM_ParseAtom2_5MB(benchmark::State& state)
{
    static const QByteArray body = atomFeed();
    parse(state, body, false);
}
BENCHMARK(BM_ParseAtom2_5MB)->Unit(benchmark::kMillisecond);

// One undefined entity in the last entry: the feed is read a second time, mended.
void BM_ParseRss2MBWithOneBadEntity(benchmark::State& state)
{
    // XML predefines only five entities, and nbsp is not among them. The trailing "<" ties the
    // match to the title. All 1,000 entries are still expected, so mending must not lose the
    // damaged one.
    static const QByteArray body = QByteArray(rssFeed()).replace("Recipe 999<", "Recipe&nbsp;999<");
    parse(state, body, false);
}
BENCHMARK(BM_ParseRss2MBWithOneBadEntity)->Unit(benchmark::kMillisecond);

// An unclosed element in every entry: each entry is left out, and mending starts again after
// it, a thousand times.
void BM_ParseRss2MBWithAMistakeInEveryEntry(benchmark::State& state)
{
    // Each item has exactly one category, so each gets one open b element, and its closing item
    // tag then no longer matches. Passing -1 turns off the count check and leaves only the check
    // for success.
    static const QByteArray body = QByteArray(rssFeed()).replace("</category>", "</category><b>");
    parse(state, body, false, -1);
}
BENCHMARK(BM_ParseRss2MBWithAMistakeInEveryEntry)->Unit(benchmark::kMillisecond);

// 32 MB of a million tiny items: reading stops at the most entries a feed may hold.
void BM_ParseMillionTinyItems32MB(benchmark::State& state)
{
    // The lambda runs once, when the static is first set up. An item is 27 bytes plus the digits
    // of its number, so a million come to about 33 million bytes.
    static const QByteArray body = [] {
        QByteArray xml = "<rss><channel>";
        for (int i = 0; i < 1000000; ++i)
            xml += "<item><link>/" + QByteArray::number(i) + "</link></item>";
        return xml + "</channel></rss>";
    }();
    URLResponse response;
    response.statusCode = 200;
    for (auto _ : state) {
        auto parser = std::make_shared<CoreFeedParser>();
        parser->didLoad(body, response, std::nullopt);
        // Only success and the presence of a list are checked, not the number of entries, so a
        // change to the parser's limit does not fail this benchmark.
        if (!parser->success() || !parser->feed().items)
            state.SkipWithError("the feed did not parse");
    }
    // Counts the whole body although reading stops early, so this rate can't be compared with
    // those of the other feeds.
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
    state.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_ParseMillionTinyItems32MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QCoreApplication>(argc, argv);
}
