// The browser's road from a loaded page to its found-recipe button, and a refresh of twenty
// feeds of fifty entries each from a local server.
#include "app/browser/BrowserView.h"
#include "app/browser/FeedRefresher.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "bench/BenchMain.h"
#include "framework/extraction/ExtractionRunner.h"
#include "platform/objects/Context.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

using nimo::test::LocalHttpServer;

// Both benchmarks fetch pages from an HTTP server started inside the benchmark, and both serve the
// page built here, padded to a chosen size. The first times the gap between the web view's
// loadFinished signal and the delegate call that brings a non-empty pantry, so it reports its own
// clock. The second stores the feeds once, then in each round clears the stored entries and lets
// the shared refresher fetch them all again. It works on process-wide shared objects, so it drops
// the old ones before its first use of them and clears them at the end.
QByteArray benchRecipePage(int kilobytes)
{
    QByteArray filler;
    // Whole paragraphs are added until the size is reached, so the filler overshoots by less than
    // one paragraph: 20 gives at least 20480 bytes, and 0 gives none.
    while (filler.size() < kilobytes * 1024)
        filler += "<p>Our family has made these pancakes every Sunday for years; the batter rests while the pan heats "
                  "and the kitchen fills with the smell of butter.</p>\n";
    // The recipe stands in the head as JSON-LD, ahead of the filler, so the page's size can change
    // without the recipe changing.
    return "<html><head><title>Pancakes</title><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
           "\"@type\":\"Recipe\",\"name\":\"Pancakes\",\"recipeIngredient\":[\"2 eggs\",\"250 ml milk\",\"120 g "
           "flour\"],\"recipeInstructions\":[\"Whisk.\",\"Rest the batter.\",\"Fry.\"]}</script></head><body><h1>"
           "Pancakes</h1>" +
           filler + "</body></html>";
}

struct FoundRecorder : nimo::BrowserViewPantryDelegate {
    bool found = false;
    void browserViewDidUpdate(nimo::BrowserView&, const std::optional<pantry::Pantry>& pantry) override
    {
        // Once set, the flag holds: a later update without a pantry, or with an empty one, does
        // not undo it. The benchmark clears it before each load.
        found = found || (pantry && !pantry->isEmpty());
    }
    void browserViewIsBusy(nimo::BrowserView&, bool) override { }
};

void BM_LoadFinishedToFoundRecipe(benchmark::State& state)
{
    LocalHttpServer server;
    // A prefix route answers every numbered address that the loop asks for with the same page.
    server.routePrefix("/pancakes", {200, {{"Content-Type", "text/html; charset=utf-8"}}, benchRecipePage(300)});
    nimo::BrowserView view;
    FoundRecorder recorder;
    view.pantryDelegate = &recorder;
    view.resize(1024, 768);
    // On screen, as a browser is when its button matters: the web engine runs a page that is
    // never shown in a background process of low priority, which on a busy machine takes
    // seconds longer to read the page.
    view.show();
    // Counts across rounds, so each load has an address not used before in this run (n=1, n=2 and
    // so on).
    int page = 0;
    for (auto _ : state) {
        recorder.found = false;
        bool finished = false;
        QElapsedTimer clock;
        // The clock starts when the page has loaded, not when the load is asked for, so the
        // transfer is left out of the figure.
        auto connection = QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) {
            finished = true;
            clock.start();
        });
        view.load(QUrl(QString::fromLatin1(server.url("/pancakes?n=" + QByteArray::number(++page)))));
        // Both conditions are needed: the recipe may be found before loadFinished arrives, and
        // then the time is close to zero. The wait gives up after 30 seconds.
        nimo::test::waitFor([&] { return finished && recorder.found; }, 30000);
        // If loadFinished never came, the clock is invalid and 0 is reported instead of a
        // meaningless reading. Otherwise nanoseconds become seconds: 250,000,000 gives 0.25.
        state.SetIterationTime(clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0);
        // The lambda holds references to this round's locals, so it must be disconnected before
        // they go out of scope.
        QObject::disconnect(connection);
        if (!recorder.found)
            state.SkipWithError("no recipe was found");
    }
}
BENCHMARK(BM_LoadFinishedToFoundRecipe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

long benchPeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in KiB and is a high-water mark: it never falls when memory is released.
    return usage.ru_maxrss;
}

void BM_RefreshTwentyFeeds(benchmark::State& state)
{
    QTemporaryDir home;
    // The data folder is set before the shared stores are dropped and asked for again, so that
    // stores created from here on meet the new folder.
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    nimo::Store::setShared(nullptr);
    nimo::LocalStore::setShared(nullptr);
    nimo::RecipePersistence::install();
    pantry::ExtractionRunner::setShared(pantry::ExtractionRunner::make({.mlEnabled = false}));
    LocalHttpServer server;
    server.routePrefix("/entry", {200, {{"Content-Type", "text/html; charset=utf-8"}}, benchRecipePage(20)});
    auto context = nimo::Store::shared().viewContext();
    for (int feedIndex = 0; feedIndex < 20; ++feedIndex) {
        QByteArray items;
        // Every link is distinct, such as /entry-3-7 for entry 7 of feed 3, so a round has 1,000
        // different pages to fetch although one route answers them all.
        for (int entry = 0; entry < 50; ++entry)
            items += "<item><title>E</title><link>" +
                     server.url("/entry-" + QByteArray::number(feedIndex) + "-" + QByteArray::number(entry)) +
                     "</link></item>";
        const QByteArray path = "/feed-" + QByteArray::number(feedIndex) + ".xml";
        server.route(path, 200, "application/rss+xml",
                     "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title>" + items +
                         "</channel></rss>");
        auto feed = context->insert("FeedObject");
        feed->setString("id", "feed-" + QString::number(feedIndex));
        feed->setString("url", QString::fromLatin1(server.url(path)));
        feed->setString("title", "Feed " + QString::number(feedIndex));
    }
    if (const auto saved = nimo::Store::shared().saveViewContext(); !saved)
        qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
    int entries = 0;
    int round = 0;
    long peakAfterFirst = 0;
    for (auto _ : state) {
        // Each round forgets what the last one stored, so every entry is fetched again.
        state.PauseTiming();
        nimo::FeedRefresher::reset();
        auto local = nimo::LocalStore::shared().viewContext();
        // Both kinds of record are deleted and saved while the clock is paused, so clearing up
        // does not count towards the refresh.
        for (const char* entity : {"FeedRecipeObject", "FeedRecipeLog"})
            for (const auto& object : local->fetch(platform::FetchRequest(entity)).objects)
                local->delete_(object);
        if (const auto saved = nimo::LocalStore::shared().saveViewContext(); !saved)
            qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
        state.ResumeTiming();
        nimo::FeedRefresher::shared().refreshAll();
        // refreshAll() may return with work still going on, so the round lasts until nothing is
        // refreshing, for at most ten minutes.
        nimo::test::waitFor([] { return !nimo::FeedRefresher::shared().isRefreshingAnything(); }, 600000);
        // Twenty feeds of fifty entries. Three rounds make 3,000 items for the rate.
        entries += 1000;
        state.counters["most pages at once"] = nimo::FeedRefresher::shared().mostPagesInFlight();
        // The first round's peak is the baseline. As the peak can only rise, the growth reported
        // below is what the later rounds added on top of it.
        if (++round == 1)
            peakAfterFirst = benchPeakKilobytes();
    }
    state.SetItemsProcessed(entries);
    state.counters["peak growth after the first refresh (KiB)"] = double(benchPeakKilobytes() - peakAfterFirst);
    // The shared objects are let go before the temporary home is removed on return.
    nimo::FeedRefresher::reset();
    nimo::Store::setShared(nullptr);
    nimo::LocalStore::setShared(nullptr);
    pantry::ExtractionRunner::setShared(nullptr);
}
BENCHMARK(BM_RefreshTwentyFeeds)->Unit(benchmark::kSecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true});
}
