// The browser and feed screens as `make screens` draws them, each through its section's own
// controllers over a store of its own making: the first-use engine chooser, the browser on a
// page and on a page with a recipe, the address field's suggestions, the feed recipe list
// (with a recipe chosen, selecting, and empty), the add-feed sheet with the feeds it found at a
// site, and the feed editor. Pages and feeds come from a small server on this machine.
#include "screens/Gallery.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserContent.h"
#include "app/library/RecipeController.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserView.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/EditFeedController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/browser/Install.h"
#include "app/browser/Sites.h"
#include "app/library/RecipeListController.h"
#include "app/shell/RootViewController.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"
#include "framework/ui/Image.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/support/LocalHttpServer.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace {

using nimo::test::LocalHttpServer;

// A page that has loaded is drawn once it has had this long to paint.
constexpr int paintMs = 800;

// The script block states the recipe in schema.org terms, and the body repeats it as visible text.
// Served at /pancakes, this is the page on which the "browser-found-recipe" picture waits for the
// section to hold a recipe.
const char* const recipePage = R"(<html><head><title>Buttermilk Pancakes</title>
<script type="application/ld+json">{"@context":"https://schema.org","@type":"Recipe","name":"Buttermilk Pancakes",
"description":"Tall, soft pancakes for a slow Sunday.","recipeYield":"4 servings","totalTime":"PT25M",
"recipeIngredient":["2 cups flour","2 tbsp sugar","2 tsp baking powder","2 cups buttermilk","2 eggs",
"3 tbsp melted butter"],"recipeInstructions":["Whisk the dry ingredients.","Stir in buttermilk, eggs and butter.",
"Fry ladlefuls on a hot griddle until bubbles form, then turn."]}</script>
<style>body{font-family:sans-serif;margin:24px;line-height:1.5;color:#333}h1{color:#a0522d}</style></head>
<body><h1>Buttermilk Pancakes</h1><p>Tall, soft pancakes for a slow Sunday.</p><h2>Ingredients</h2><ul>
<li>2 cups flour</li><li>2 tbsp sugar</li><li>2 tsp baking powder</li><li>2 cups buttermilk</li><li>2 eggs</li>
<li>3 tbsp melted butter</li></ul><h2>Method</h2><ol><li>Whisk the dry ingredients.</li>
<li>Stir in buttermilk, eggs and butter.</li><li>Fry ladlefuls on a hot griddle until bubbles form, then turn.</li>
</ol></body></html>)";

// A page without schema.org markup, for the pictures that need no recipe. It is served at /kitchen
// and also forms the body of the home page.
const char* const plainPage = R"(<html><head><title>Example Kitchen</title>
<style>body{font-family:sans-serif;margin:24px;line-height:1.5;color:#333}h1{color:#2e6b4f}</style></head>
<body><h1>Example Kitchen</h1><p>Seasonal cooking from a small kitchen. New recipes every week.</p>
<h2>This week</h2><ul><li>Buttermilk Pancakes</li><li>Leek and Potato Soup</li><li>Lemon Tart</li></ul></body></html>)";

// The site's server: its home page names its feed, which lists the recipe page.
LocalHttpServer& server()
{
    // Kept until the program ends: the pictures load from it in any order.
    static LocalHttpServer* running = [] {
        auto* made = new LocalHttpServer;
        // The alternate link in the head is how a site announces its feed; the add-feed picture
        // searches this page and waits for feeds to turn up.
        made->route("/", 200, "text/html; charset=utf-8",
                    QByteArray("<html><head><title>Example Kitchen</title>"
                               "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"Example Kitchen\" "
                               "href=\"/feed.xml\"></head><body>") +
                        plainPage + "</body></html>");
        made->route("/kitchen", 200, "text/html; charset=utf-8", plainPage);
        made->route("/pancakes", 200, "text/html; charset=utf-8", recipePage);
        // The feed's links need the address of the running server, so the text is put together
        // here and not kept as a constant like the pages. It must use `made`: calling server() or
        // address() here would enter the static's initialiser again, which is undefined behaviour.
        made->route("/feed.xml", 200, "application/rss+xml",
                    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Example Kitchen</title><link>" +
                        made->url("/") + "</link><item><title>Buttermilk Pancakes</title><link>" +
                        made->url("/pancakes") + "</link></item></channel></rss>");
        return made;
    }();
    return *running;
}

// The first call also makes the server, since server() creates it on demand.
QString address(const QByteArray& path)
{
    return QString::fromLatin1(server().url(path));
}

// A photo of a plate of food, as a feed's page gives one: a round plate of the colour on a table.
std::optional<pantry::Image> plate(const QColor& food)
{
    // Both circles are centred on the 240-pixel square: the plate is 200 wide with a margin of 20,
    // the food 130 wide with a margin of (240 - 130) / 2 = 55.
    QImage image(240, 240, QImage::Format_RGB32);
    image.fill(QColor(0xd9, 0xc8, 0xb0));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(20, 20, 200, 200));
    painter.setBrush(food);
    painter.drawEllipse(QRectF(55, 55, 130, 130));
    painter.end();
    QByteArray jpeg;
    // The buffer writes straight into `jpeg`, so the bytes are there as soon as save() returns.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return pantry::Image::with(jpeg);
}

// Builds the id by the same rule as fillFeeds: "Quiet Bakery" becomes
// "gallery.example/quiet-bakery". The two must change together, or the lookup no longer finds the
// feeds.
std::shared_ptr<nimo::FeedObject> galleryFeed(const QString& title)
{
    return nimo::FeedObject::find(QStringLiteral("gallery.example/") + title.toLower().replace(u' ', u'-'));
}

// Two subscriptions with five recipes between them, and a third without any; a few bookmarks
// and pages in the history for the suggestions.
void fillFeeds()
{
    // Several of the picture functions call this in one run. Without the flag each call would
    // insert the feeds and recipes again.
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    nimo::RecipePersistence::install();
    pantry::Settings::shared().setSearchEngine(QStringLiteral("DuckDuckGo"));
    const auto view = nimo::Store::shared().viewContext();
    // "Quiet Bakery" gets no recipe in the table below, and the "feeds-empty" picture depends on
    // that.
    for (const char* title : {"Example Kitchen", "Weeknight Soups", "Quiet Bakery"}) {
        auto feed = view->insert<nimo::FeedObject>(QStringLiteral("FeedObject"));
        const QString name = QString::fromLatin1(title);
        feed->setString(QStringLiteral("id"), QStringLiteral("gallery.example/") + name.toLower().replace(u' ', u'-'));
        // All three feeds share the address of the one feed the server has; their ids tell them
        // apart.
        feed->setString(QStringLiteral("url"), address("/feed.xml"));
        feed->setString(QStringLiteral("title"), name);
    }
    // qFatal ends the program, so no picture is drawn over stores that were only partly filled.
    if (const auto saved = nimo::Store::shared().saveViewContext(); !saved)
        qFatal("the sample feeds could not be saved: %s", qPrintable(saved.error().message));
    // The ages grow down the table, so newest first is also the order written here. The feeds
    // alternate, which mixes them in a list of all recipes, and the empty text of the last entry
    // gives a recipe without a description.
    const struct {
        const char* title;
        const char* feed;
        const char* text;
        QColor food;
        int hoursAgo;
    } recipes[] = {
        {"Buttermilk Pancakes", "Example Kitchen", "Tall, soft pancakes for a slow Sunday.", QColor(0xe8, 0xb0, 0x5a),
         3},
        {"Leek and Potato Soup", "Weeknight Soups", "Silky and mild, ready in half an hour.", QColor(0xd8, 0xd0, 0x90),
         20},
        {"Lemon Tart", "Example Kitchen", "Sharp lemon curd in a buttery shell.", QColor(0xf2, 0xd8, 0x4c), 50},
        {"Red Lentil Soup", "Weeknight Soups", "Earthy lentils with cumin and a squeeze of lemon.",
         QColor(0xd0, 0x6a, 0x3a), 80},
        {"Herb Focaccia", "Example Kitchen", "", QColor(0xc8, 0xa0, 0x60), 150},
    };
    const auto local = nimo::LocalStore::shared().viewContext();
    for (const auto& each : recipes) {
        auto recipe = local->insert<nimo::FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
        const QString title = QString::fromUtf8(each.title);
        recipe->setString(QStringLiteral("id"), QStringLiteral("gallery-feed-") + title);
        // Each feed name in the table must be one of the three inserted above, because the result
        // of the lookup is dereferenced directly.
        recipe->setString(QStringLiteral("feedId"), galleryFeed(QString::fromLatin1(each.feed))->id());
        // The title makes this differ from recipe to recipe, while the link below sends all five
        // to the single recipe page on the server.
        recipe->setString(QStringLiteral("externalId"), address("/") + title);
        recipe->setString(QStringLiteral("link"), address("/pancakes"));
        recipe->setString(QStringLiteral("title"), title);
        recipe->setString(QStringLiteral("text"), QString::fromUtf8(each.text));
        recipe->setString(QStringLiteral("ingredients"), QStringLiteral("2 cups flour\n2 eggs\n1 cup milk"));
        recipe->setString(QStringLiteral("instructions"), QStringLiteral("Whisk everything.\nBake until golden."));
        // Hours become negative seconds: 3 hours ago is -10800. The dates are relative to now, so
        // the recipes have the same ages whenever the pictures are drawn.
        recipe->setDate(QStringLiteral("date"), QDateTime::currentDateTime().addSecs(-3600 * each.hoursAgo));
        recipe->setImage(plate(each.food));
    }
    if (const auto saved = nimo::LocalStore::shared().saveViewContext(); !saved)
        qFatal("the sample feed recipes could not be saved: %s", qPrintable(saved.error().message));
    // These go in through Sites and not by direct inserts, so they get their dates and visit
    // counts just as pages met in browsing do.
    nimo::Sites::saveBookmark(address("/kitchen"), QStringLiteral("Example Kitchen"), false);
    nimo::Sites::saveBookmark(QStringLiteral("https://www.example.org/bread"), QStringLiteral("Bread Basics"), false);
    nimo::Sites::addToHistory(address("/pancakes"), QStringLiteral("Buttermilk Pancakes"));
    nimo::Sites::addToHistory(QStringLiteral("https://soups.example.net/leek"), QStringLiteral("Leek and Potato Soup"));
}

// Fresh sections over the filled stores, the browser opening at the page.
void freshSections(const QString& startPage)
{
    // The stores are filled once per run, but the sections are made again for each picture that
    // calls this, so that no selection or page carries over from the one before.
    fillFeeds();
    // The page is handed over through the stored setting under the controller's own key, so it has
    // to be written before the sections are installed and a browser is made.
    platform::Defaults::standard().set(nimo::BrowserViewController::urlKey, QUrl(startPage));
    platform::Defaults::standard().remove(QStringLiteral("browser.crashed"));
    nimo::Content::reset();
    nimo::installBrowser();
}

// The section's screens as the window's layout places them: the sidebar, the list and the
// recipe in columns, or the narrow window with the section's tab in front and a chosen feed
// recipe over it.
QWidget* sectionScreens(nimo::Content& section)
{
    // The section is loaded and made current before the window's controller is built. Callers ask
    // the section for its browser or list only after this has returned.
    section.loadIfNeeded();
    nimo::Content::setCurrent(section);
    return new nimo::RootViewController;
}

nimo::BrowserContent& browserSection()
{
    // The cast is unchecked, so Content::browser() must hold the BrowserContent that freshSections
    // sets up.
    return static_cast<nimo::BrowserContent&>(nimo::Content::browser());
}

nimo::FeedsContent& feedsSection()
{
    // Unchecked in the same way as browserSection(): call it only after freshSections.
    return static_cast<nimo::FeedsContent&>(nimo::Content::feeds());
}

// The page has loaded and had time to paint.
bool painted(nimo::BrowserViewController* browser)
{
    // Before notePainting's timer has fired the property does not exist; Qt then returns an
    // invalid QVariant, which reads as false. A missing browser also counts as not painted.
    return browser && browser->browserView()->property("galleryPainted").toBool();
}

// Must be called before the page finishes loading. A loadFinished sent earlier is not seen, and
// painted() would stay false until another load ends.
void notePainting(nimo::BrowserViewController* browser)
{
    nimo::BrowserView* view = browser->browserView();
    // The view is the context object of both the connection and the timer, so neither lambda runs
    // once the view is gone. The load's result is ignored: a failed load also counts as finished.
    QObject::connect(view, &QWebEngineView::loadFinished, view, [view](bool) {
        QTimer::singleShot(paintMs, view, [view] { view->setProperty("galleryPainted", true); });
    });
}

QWidget* chooser(QSize window)
{
    // With no engine stored, the new browser controller starts with the first-use chooser.
    pantry::NSUserDefaults::nimo().remove(pantry::Settings::searchEngineKey);
    auto* browser = new nimo::BrowserViewController;
    browser->resize(window);
    return browser;
}

enum class BrowserState { page, recipe, suggestions };

QWidget* browserWindow(BrowserState state)
{
    // Only the recipe state opens the page with recipe markup; the page and suggestions states
    // both use /kitchen.
    freshSections(address(state == BrowserState::recipe ? "/pancakes" : "/kitchen"));
    nimo::BrowserContent& section = browserSection();
    QWidget* screens = sectionScreens(section);
    notePainting(section.browser());
    if (state == BrowserState::suggestions) {
        // The field begins editing as a click into it does, once the window shows it (a window
        // drawn offscreen never takes the keyboard focus itself).
        QPointer<nimo::BrowserViewController> browser(section.browser());
        // The zero timer fires only when control is back in the event loop, after this function
        // has returned the screens. With the browser as its context it is dropped if the browser
        // is destroyed first.
        QTimer::singleShot(0, browser, [browser] { emit browser->searchController()->searchBar()->editingBegan(); });
    }
    return screens;
}

bool browserReady(BrowserState state)
{
    nimo::BrowserContent& section = browserSection();
    if (!painted(section.browser()))
        return false;
    // painted() says nothing about the recipe, so the recipe state waits for that as well; the
    // other states are ready once the page is painted.
    return state != BrowserState::recipe || (section.recipe() && !section.recipe()->isEmpty());
}

enum class FeedsState { list, recipe, selecting, empty };

QWidget* feedsWindow(FeedsState state)
{
    freshSections(address("/kitchen"));
    nimo::FeedsContent& section = feedsSection();
    // Only the empty state selects a single feed, the one without recipes; the other states select
    // entryAll(). The selection is made before the screens are built.
    const auto selected = state == FeedsState::empty ? galleryFeed(QStringLiteral("Quiet Bakery")) : nullptr;
    section.setSelectedItem(selected ? nimo::Source::feedItem(selected, section.entryAll()) : section.entryAll());
    QWidget* screens = sectionScreens(section);
    // Rows are chosen once the window shows the list, as a click would.
    QPointer<nimo::FeedRecipesController> list(section.list());
    QTimer::singleShot(0, list, [list, state] {
        const auto& shown = list->recipes();
        // The second recipe is shown, and the size test guards the index. With fewer than two
        // recipes the list stays as it is.
        if (state == FeedsState::recipe && shown.size() > 1) {
            list->showRecipe(shown[1]);
        } else if (state == FeedsState::selecting) {
            list->setEditing(true);
            const auto items = list->rows()->snapshot().itemIdentifiers();
            // Choosing the first and third rows leaves an unselected one between them, so the
            // picture shows both looks. A row beyond the end of the snapshot is skipped.
            for (int row : {0, 2})
                if (row < items.size())
                    list->rows()->selectItem(items[row]);
        }
    });
    return screens;
}

// Every row's picture has arrived from the store.
bool picturesArrived()
{
    nimo::FeedRecipesController* list = feedsSection().list();
    if (!list)
        return true;
    for (const QString& uri : list->rows()->snapshot().itemIdentifiers()) {
        // A scratch cell is filled through the list's own fill(), so the test sees what a drawn
        // row would get. One missing thumbnail is enough to keep waiting, while a list without
        // rows has nothing to wait for.
        nimo::RecipeListViewCell cell;
        list->rows()->fill(cell, uri);
        if (cell.thumbnail.isNull())
            return false;
    }
    return true;
}

QWidget* addFeedSheet(QSize window)
{
    fillFeeds();
    auto* sheet = new nimo::AddFeedViewController;
    sheet->textField()->setText(address("/"));
    // The sheet is returned with its search just begun; the readiness test in addFeedEntry waits
    // for the outcome.
    sheet->search(sheet->textField()->text());
    // The sheet is at most 460 by 420 and shrinks with a smaller window: 390 by 844 gives 390 by
    // 420.
    sheet->resize(qMin(window.width(), 460), qMin(window.height(), 420));
    return sheet;
}

QWidget* feedEditor(QSize window)
{
    fillFeeds();
    auto* editor = new nimo::EditFeedController(galleryFeed(QStringLiteral("Example Kitchen")));
    editor->resize(qMin(window.width(), 420), 160);
    return editor;
}

using nimo::screens::Registration;

// Nothing reads these constants by name. Each does its work by being constructed as the program
// starts, from the picture's name, the function that makes the widget and, for content that
// arrives later, a test of readiness.
const Registration chooserEntry(QStringLiteral("browser-engine-chooser"), chooser);
const Registration browserEntry(
    QStringLiteral("browser"), [](QSize) { return browserWindow(BrowserState::page); }, 0,
    [](QWidget*) { return browserReady(BrowserState::page); });
const Registration foundEntry(
    QStringLiteral("browser-found-recipe"), [](QSize) { return browserWindow(BrowserState::recipe); }, 0,
    [](QWidget*) { return browserReady(BrowserState::recipe); });
const Registration suggestionsEntry(
    QStringLiteral("browser-suggestions"), [](QSize) { return browserWindow(BrowserState::suggestions); }, 0,
    [](QWidget*) {
        // The order matters: browserReady is false when there is no browser, so the call after it
        // never goes through a null pointer.
        return browserReady(BrowserState::suggestions) &&
               browserSection().browser()->isShowingSuggestions();
    });
const Registration feedListEntry(
    QStringLiteral("feeds-list"), [](QSize) { return feedsWindow(FeedsState::list); }, 0,
    [](QWidget*) { return picturesArrived(); });
const Registration feedRecipeEntry(
    QStringLiteral("feeds-recipe"), [](QSize) { return feedsWindow(FeedsState::recipe); }, 0,
    [](QWidget*) { return picturesArrived(); });
const Registration feedSelectingEntry(
    QStringLiteral("feeds-selecting"), [](QSize) { return feedsWindow(FeedsState::selecting); }, 0,
    [](QWidget*) { return picturesArrived(); });
// There is no readiness test, because a list without recipes has no pictures to wait for.
const Registration feedEmptyEntry(QStringLiteral("feeds-empty"), [](QSize) { return feedsWindow(FeedsState::empty); });
const Registration addFeedEntry(QStringLiteral("feeds-add-feed"), addFeedSheet, 0, [](QWidget* content) {
    // The cast relies on addFeedSheet returning an AddFeedViewController. A search that has ended
    // without finding a feed does not count as ready.
    auto* sheet = static_cast<nimo::AddFeedViewController*>(content);
    return !sheet->isSearching() && !sheet->feeds().isEmpty();
});
const Registration feedEditorEntry(QStringLiteral("feeds-edit-feed"), feedEditor);

} // namespace
