/*
 * Checks feed subscriptions from the stored feed to the screens that show its recipes, with a
 * local server handing out the feeds and pages. A refresh reads the subscriptions from the
 * synchronised store, fetches the entries and writes recipes and a log of processed pages to the
 * local store, where the fixture's helpers look them up. Routes are set up before the refresh that
 * reads them, because the number of requests per page is part of what is checked. The refresher
 * and the two stores are shared objects, so the fixture resets the refresher around each test, and
 * a test that plays another device drops the stores itself.
 */
#include "app/browser/AddFeedViewController.h"
#include "app/browser/EditFeedController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedRefresher.h"
#include "app/browser/FeedsContent.h"
#include "app/library/RecipeController.h"
#include "app/browser/Install.h"
#include "app/library/RecipeRows.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RootViewController.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "framework/model/Recipe.h"
#include "framework/text/StringHelpers.h"
#include "framework/ui/Localized.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/app/browser/BrowserFixture.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TempFolder.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace nimo;
using namespace nimo::test;

namespace {

// Adds a feed builder, helpers to store a subscription and run a refresh, readers for the local
// results and a counter of the refresher's notifications to the browser fixture.
class FeedsTest : public BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        installBrowser();
        FeedRefresher::reset();
        // Registered after the reset, so whatever the reset may post is not counted. The handler
        // captures this, and the token is kept in a member beside the counter it feeds.
        notifications = platform::NotificationCenter::default_().addObserver(
            FeedRefresher::didChangeNotification, nullptr, [this](const platform::Notification&) { ++changes; });
    }
    void TearDown() override
    {
        test::RecordingAlerts::uninstall();
        FeedRefresher::reset();
        BrowserFixture::TearDown();
        // The syncing test installs a container whose file lies in a temporary folder belonging to
        // that test. Clearing the default keeps later tests from picking it up.
        platform::CloudContainer::setDefault(nullptr);
    }

    // Builds one item per path, using the path as title and its server address as link. Repeated
    // paths are kept, so a test can list the same entry twice. The channel is titled Kitchen, a
    // word some tests replace in the finished bytes to tell feeds apart.
    QByteArray rss(const QList<QByteArray>& paths) const
    {
        QByteArray items;
        for (const QByteArray& path : paths)
            items += "<item><title>" + path + "</title><link>" + server.url(path) + "</link></item>";
        return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Kitchen</title><link>" + server.url("/") +
               "</link>" + items + "</channel></rss>";
    }

    // Stores a subscription in the synchronised store. The id is the identifiable form of the
    // address, or the address itself if there is none, so a text that is no address can be stored
    // too. The save is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::shared_ptr<FeedObject> subscribe(const QString& address, const QString& title = "Kitchen")
    {
        auto context = Store::shared().viewContext();
        auto feed = context->insert<FeedObject>("FeedObject");
        feed->setString("id", pantry::String::identifiableUrlString(address).value_or(address));
        feed->setString("url", address);
        feed->setString("title", title);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return feed;
    }

    // refreshAll returns while pages are still being fetched, so this polls until the refresher is
    // idle, for up to 60 seconds, and then lets pending work settle. A failed ASSERT here leaves
    // only this helper; the calling test goes on.
    void refreshAndWait()
    {
        FeedRefresher::shared().refreshAll();
        ASSERT_TRUE(waitFor([] { return !FeedRefresher::shared().isRefreshingAnything(); }, 60000));
        settle();
    }

    // Recipes found in feeds are kept in the local store, while the subscriptions themselves are
    // in the synchronised one.
    static std::vector<std::shared_ptr<FeedRecipeObject>> feedRecipes()
    {
        return all<FeedRecipeObject>(*LocalStore::shared().viewContext(), "FeedRecipeObject");
    }
    QString externalId(const QByteArray& path) const { return *pantry::String::identifiableUrlString(url(path)); }
    // A log row stands for a page that was processed, whether or not it held a recipe. A page
    // whose fetch failed has no row, which is why a later refresh tries it again.
    bool logged(const QByteArray& path) const
    {
        for (const auto& row : all(*LocalStore::shared().viewContext(), "FeedRecipeLog"))
            if (row->string("id") == externalId(path))
                return true;
        return false;
    }

    // Counts the refresher's change notifications. A refresh that does work posts two, and one
    // that finds nothing to fetch posts none.
    int changes = 0;
    platform::NotificationCenter::Token notifications;
};

TEST_F(FeedsTest, ARefreshStoresRecipesLogsEmptyPagesAndRetriesFailedOnes)
{
    // Each path stands for one outcome: a page with a recipe, one without, one the server refuses
    // with 503, and a repeat of the first.
    server.route("/feed.xml", 200, "application/rss+xml", rss({"/soup", "/plain", "/down", "/soup"}));
    serve("/soup", recipePage("Soup"));
    serve("/plain", plainPage("Plain"));
    server.route("/down", 503, "text/html", "busy");
    subscribe(url("/feed.xml"));

    refreshAndWait();
    // Of the four entries only the soup yields a recipe: the plain page has none, the third failed
    // and the fourth is the first again.
    ASSERT_EQ(feedRecipes().size(), 1u);
    EXPECT_EQ(feedRecipes()[0]->title(), "Soup");
    EXPECT_EQ(feedRecipes()[0]->string("externalId"), externalId("/soup"));
    EXPECT_TRUE(logged("/soup"));
    EXPECT_TRUE(logged("/plain"));
    EXPECT_FALSE(logged("/down"));
    EXPECT_EQ(server.requestCount("/soup"), 1); // the repeated link is fetched once
    EXPECT_EQ(changes, 2);                      // started, finished

    // The server is back; only the entry that failed is fetched again.
    serve("/down", recipePage("Stew"));
    refreshAndWait();
    EXPECT_EQ(feedRecipes().size(), 2u);
    EXPECT_EQ(server.requestCount("/soup"), 1);
    EXPECT_EQ(server.requestCount("/plain"), 1);
    // One request answered with 503 in the first refresh and one answered with the recipe in the
    // second.
    EXPECT_EQ(server.requestCount("/down"), 2);
}

TEST_F(FeedsTest, ADeletedFeedRecipeStaysDeletedAfterTheNextRefresh)
{
    server.route("/feed.xml", 200, "application/rss+xml", rss({"/soup"}));
    serve("/soup", recipePage("Soup"));
    auto feed = subscribe(url("/feed.xml"));
    refreshAndWait();
    ASSERT_EQ(feedRecipes().size(), 1u);

    ASSERT_TRUE(deleteFeedRecipes({feedRecipes()[0]}).ok());
    EXPECT_TRUE(feedRecipes().empty());
    // The deletion is recorded twice, on the feed in the synchronised store and on its counterpart
    // in the local store. Later tests rely on either record being able to restore the other.
    EXPECT_TRUE(deletedIdSet(*feed).contains(externalId("/soup")));
    EXPECT_TRUE(deletedIdSet(*localObjectOf(*feed)).contains(externalId("/soup")));

    // Even with the log gone (a fresh device), the record keeps the entry out.
    for (const auto& row : all(*LocalStore::shared().viewContext(), "FeedRecipeLog"))
        LocalStore::shared().viewContext()->delete_(row);
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    // Starts over with a new refresher, so the next run has to decide from what the stores hold.
    FeedRefresher::reset();
    refreshAndWait();
    EXPECT_TRUE(feedRecipes().empty());
    // The single request dates from the first refresh. The second one skips the entry before
    // fetching it, not after.
    EXPECT_EQ(server.requestCount("/soup"), 1);
}

TEST_F(FeedsTest, DeleteFromFeedInTheWindowMenuWritesTheFeedsRecordToo)
{
    server.route("/feed.xml", 200, "application/rss+xml", rss({"/soup", "/stew"}));
    serve("/soup", recipePage("Soup"));
    serve("/stew", recipePage("Stew"));
    // The id is kept as text because the store the feed object belongs to is dropped further down,
    // and the feed is looked up again by this id.
    const QString feedId = *subscribe(url("/feed.xml"))->id();
    refreshAndWait();
    ASSERT_EQ(feedRecipes().size(), 2u);

    auto& alerts = test::RecordingAlerts::install();
    auto window = std::make_unique<QMainWindow>();
    auto* root = new RootViewController;
    window->setCentralWidget(root);
    auto menu = std::make_unique<MainMenu>(window->menuBar(), root);
    window->resize(1100, 700);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto& section = static_cast<FeedsContent&>(Content::feeds());
    Content::setCurrent(section);
    // The result is not used. The call is made for its effect on the section before its list is
    // read.
    section.supplementaryViewController();
    FeedRecipesController* list = section.list();
    ASSERT_TRUE(waitFor([&] { return list->recipes().size() == 2; }));
    RecipeRows* rows = list->rows();
    auto* view = rows->collectionView();
    const QRect first = view->visualRect(rows->modelIndex(rows->snapshot().itemIdentifiers().value(0)));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, first.center());
    // Which of the two recipes comes first is not fixed here, so the test remembers the title that
    // was opened and states its later expectations relative to it.
    const QString shown = section.recipe()->recipe()->title().value_or(QString());
    ASSERT_FALSE(shown.isEmpty());

    // Emitting the signal by hand brings the menu's texts up to date without opening a popup that
    // would hold the test.
    emit menu->recipeMenu()->aboutToShow();
    EXPECT_EQ(menu->action(MainMenu::Command::delete_)->text(), "Delete from Feed\u2026");
    emit menu->recipeMenu()->aboutToHide();
    menu->action(MainMenu::Command::delete_)->trigger();
    ASSERT_EQ(alerts.shown.size(), 1u) << "the menu asks first";
    alerts.choose(pantry::localized::text(".Delete"));
    settle();
    ASSERT_EQ(feedRecipes().size(), 1u);
    EXPECT_NE(feedRecipes()[0]->title(), shown);
    // Entry titles come from the pages, so the path of the deleted entry follows from the title
    // that was shown.
    const QByteArray gone = shown == "Soup" ? "/soup" : "/stew";

    // Another desktop: the synchronised store's file as this one wrote it, and a local store
    // of its own that has never seen the feed.
    menu.reset();
    // The menu goes before the window, since it was built on the window's menu bar and on the root
    // that the window owns.
    window.reset();
    Content::reset();
    Store::setShared(nullptr);
    LocalStore::setShared(nullptr);
    // The wildcard also takes the side files SQLite may keep next to a database, so no part of the
    // old local store is left to be read back.
    for (const QString& name : QDir(*AppGroupPaths::storeFolderURL()).entryList({"Pantry.sqlite*"}))
        ASSERT_TRUE(QFile::remove(*AppGroupPaths::storeFolderURL() + "/" + name));
    ASSERT_TRUE(FeedObject::find(feedId));
    // The feed is read from the file again, which shows that the deletion was saved and not just
    // held in memory.
    EXPECT_EQ(deletedIdSet(*FeedObject::find(feedId)), QSet<QString>{externalId(gone)});
    FeedRefresher::reset();
    refreshAndWait();
    ASSERT_EQ(feedRecipes().size(), 1u);
    EXPECT_NE(feedRecipes()[0]->title(), shown);
    EXPECT_EQ(server.requestCount(gone), 1) << "the deleted entry is not even fetched";
}

TEST_F(FeedsTest, DeletionRecordsOfTwoDevicesMergeAndApplyOnlyWhatWasProcessed)
{
    auto feed = subscribe("https://kitchen.example/feed");
    auto context = LocalStore::shared().viewContext();
    // The recipes are inserted directly, without a refresh, so no server is needed and no log rows
    // exist for them.
    for (const char* link : {"https://kitchen.example/a", "https://kitchen.example/b"}) {
        auto recipe = context->insert("FeedRecipeObject");
        recipe->setString("id", QString::fromLatin1(link));
        recipe->setString("feedId", feed->id());
        recipe->setString("externalId", pantry::String::identifiableUrlString(QString::fromLatin1(link)));
    }
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());

    // This device deleted "a"; another device's write of the record, with only "b", won.
    ASSERT_TRUE(deleteFeedRecipes({std::dynamic_pointer_cast<FeedRecipeObject>(all(*context, "FeedRecipeObject")[0])}).ok());
    const QString a = *pantry::String::identifiableUrlString("https://kitchen.example/a");
    const QString b = *pantry::String::identifiableUrlString("https://kitchen.example/b");
    ASSERT_TRUE(deletedIdSet(*feed).contains(a));
    // Replaces the whole set, as a write from another device would: the synchronised record now
    // holds b alone, while the local counterpart still holds a.
    setDeletedIdSet(*feed, {b});
    ASSERT_TRUE(Store::shared().saveViewContext().ok());

    // Joins the two records, {a} from the local store and {b} from the synchronised one, into {a,
    // b}, writes the result to both and removes the recipe of b, which was still stored.
    applyDeletedFeedRecipes(*feed);
    EXPECT_EQ(deletedIdSet(*feed), QSet<QString>({a, b}));
    EXPECT_TRUE(feedRecipes().empty());
    EXPECT_EQ(deletedIdSet(*localObjectOf(*feed)), QSet<QString>({a, b}));

    // A record that does not read counts as empty.
    feed->setData("deletedIds", QByteArray("{broken"));
    EXPECT_TRUE(deletedIdSet(*feed).isEmpty());
}

TEST_F(FeedsTest, AnAddressThatIsNoFeedAddressNeverKeepsRefreshing)
{
    subscribe("no address at all");
    // There is no waiting afterwards: the checks hold directly after the call, so the feed was
    // passed over and not started and then failed.
    FeedRefresher::shared().refreshAll();
    EXPECT_FALSE(FeedRefresher::shared().isRefreshingAnything());
    EXPECT_FALSE(FeedRefresher::shared().isRefreshing());
    EXPECT_EQ(changes, 0);
}

TEST_F(FeedsTest, AtMostThreePagesAreExtractedAtOnce)
{
    QList<QByteArray> paths;
    for (int index = 0; index < 8; ++index)
        paths << "/entry-" + QByteArray::number(index);
    // Four feeds of eight entries each give 32 pages. The feed's number is part of every path, so
    // no entry is taken for a repeat of another feed's.
    for (int feedIndex = 0; feedIndex < 4; ++feedIndex) {
        const QByteArray path = "/feed-" + QByteArray::number(feedIndex) + ".xml";
        QList<QByteArray> own;
        for (const QByteArray& entry : paths)
            own << entry + "-" + QByteArray::number(feedIndex);
        server.route(path, 200, "application/rss+xml", rss(own));
        subscribe(url(path), "Feed " + QString::number(feedIndex));
    }
    int fetched = 0;
    // Replaces the page fetch by a timer that answers after 5 ms. Answering within the call would
    // end each page before the next began, and the limit would never be put to the test.
    FeedRefresher::shared().fetchEntry = [&](const QString&, FeedRefresher::EntryHandler handler) {
        ++fetched;
        QTimer::singleShot(5, [handler] { handler(FeedRefresher::EntryOutcome::noRecipe, std::nullopt); });
    };
    refreshAndWait();
    EXPECT_EQ(fetched, 32);
    EXPECT_LE(FeedRefresher::shared().mostPagesInFlight(), 3);
    // The lower bound shows that pages do overlap; a refresher taking one page at a time would
    // meet the upper bound as well.
    EXPECT_GE(FeedRefresher::shared().mostPagesInFlight(), 2);
}

TEST_F(FeedsTest, TheFeedListShowsTheSelectedFeedsRecipes)
{
    server.route("/one.xml", 200, "application/rss+xml", rss({"/soup"}));
    server.route("/two.xml", 200, "application/rss+xml", rss({"/stew"}));
    serve("/soup", recipePage("Soup"));
    serve("/stew", recipePage("Stew"));
    auto one = subscribe(url("/one.xml"), "One");
    subscribe(url("/two.xml"), "Two");
    refreshAndWait();
    auto& section = static_cast<FeedsContent&>(Content::feeds());
    ASSERT_EQ(section.childItems().size(), 2);
    section.supplementaryViewController();
    FeedRecipesController* list = section.list();
    ASSERT_TRUE(waitFor([&] { return list->recipes().size() == 2; }));
    section.select(one);
    ASSERT_EQ(list->recipes().size(), 1u);
    EXPECT_EQ(list->recipes()[0]->title(), QString("Soup"));
    EXPECT_EQ(list->windowTitle(), "One");
    list->showRecipe(list->recipes()[0]);
    EXPECT_EQ(section.recipe()->recipe()->title(), QString("Soup"));

    // Deleting the selected subscription moves the selection back to all feeds. Both recipes are
    // listed then, since the local recipe is still there at this point.
    Store::shared().viewContext()->delete_(one);
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    EXPECT_EQ(section.selectedItem()->id, "feeds.all");
    EXPECT_EQ(list->recipes().size(), 2u);
}

TEST_F(FeedsTest, AddingAFeedShowsOnlyTheLatestSearchAndStoresItOnce)
{
    // The first search gets its answer after 1.5 seconds, long after the second one has finished.
    LocalHttpServer::Reply slow;
    slow.delayMs = 1500;
    slow.headers = {{"Content-Type", "application/rss+xml"}};
    slow.body = rss({"/old"}).replace("Kitchen", "Slow");
    server.route("/slow.xml", slow);
    server.route("/fast.xml", 200, "application/rss+xml",
                 rss({"/soup"}).replace("<title>Kitchen</title>", "<title>Fast</title>"));
    std::vector<std::shared_ptr<FeedObject>> selected;
    AddFeedViewController::selectHandler() = [&](const std::shared_ptr<FeedObject>& feed, QWidget*) {
        selected.push_back(feed);
    };

    AddFeedViewController sheet;
    sheet.search(url("/slow.xml"));
    sheet.search(url("/fast.xml"));
    ASSERT_TRUE(waitFor([&] { return !sheet.isSearching(); }, 30000));
    // Waits past the 1.5 seconds of the slow reply, so a late result that replaced the newer one
    // would be seen below.
    QTest::qWait(2000);
    ASSERT_EQ(sheet.feeds().size(), 1);
    EXPECT_EQ(sheet.feeds()[0].title, "Fast");
    EXPECT_TRUE(sheet.addButton()->isEnabled());

    sheet.subscribeSelectedFeed();
    settle();
    ASSERT_TRUE(waitFor([&] { return selected.size() == 1; }));
    const auto stored = all<FeedObject>(*Store::shared().viewContext(), "FeedObject");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->string("url"), url("/fast.xml"));
    EXPECT_EQ(stored[0]->id(), pantry::String::identifiableUrlString(url("/fast.xml")));
    EXPECT_EQ(stored[0]->string("type"), "xml");

    // Subscribing to the same address again reaches the select handler a second time but leaves
    // one stored feed.
    AddFeedViewController again;
    again.search(url("/fast.xml"));
    ASSERT_TRUE(waitFor([&] { return !again.isSearching(); }, 30000));
    again.subscribeSelectedFeed();
    settle();
    ASSERT_TRUE(waitFor([&] { return selected.size() == 2; }));
    EXPECT_EQ(all(*Store::shared().viewContext(), "FeedObject").size(), 1u);

    AddFeedViewController blank;
    // Text of spaces alone ends as no search: no message appears and there is nothing to add.
    blank.search("   ");
    ASSERT_TRUE(waitFor([&] { return !blank.isSearching(); }, 30000));
    EXPECT_FALSE(blank.messageView()->isVisibleTo(&blank));
    EXPECT_FALSE(blank.addButton()->isEnabled());
}

TEST_F(FeedsTest, ASubscriptionThatCannotBeSavedIsToldWithItsReason)
{
    server.route("/feed.xml", 200, "application/rss+xml", rss({"/soup"}));
    auto& alerts = test::RecordingAlerts::install();
    QWidget window;
    auto* sheet = new AddFeedViewController(&window);
    sheet->search(url("/feed.xml"));
    ASSERT_TRUE(waitFor([&] { return !sheet->isSearching(); }, 30000));
    ASSERT_EQ(sheet->feeds().size(), 1);
    // The store's file is gone from under the program.
    const auto coordinator = Store::shared().persistentContainer().persistentStoreCoordinator();
    for (const auto& store : coordinator->persistentStores())
        coordinator->removePersistentStore(store);

    sheet->subscribeSelectedFeed();
    // The alert comes from work that is still pending, so each poll lets it run before looking.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return !alerts.shown.empty();
    }));
    EXPECT_EQ(alerts.shown[0].alertSpec.title, "The subscription could not be saved.");
    EXPECT_TRUE(alerts.shown[0].alertSpec.message.contains("FeedObject")) << "the reason is given";
    // The feed that could not be saved does not stay behind in the context, where the list would
    // show it.
    EXPECT_TRUE(all(*Store::shared().viewContext(), "FeedObject").empty());
}

TEST_F(FeedsTest, ANewSubscriptionWaitsForSyncingButNotForever)
{
    // Syncing may bring the feed's deletion record, so a new subscription waits for it; a sync
    // that never ends (no network) must not keep it from ever being read.
    TempFolder cloudFolder;
    platform::CloudContainer::setDefault(std::make_shared<platform::CloudContainer>(
        "nimo.test", platform::CloudAccount{"alice", cloudFolder.file("cloud.sqlite")}));
    // Dropping the shared store makes the next access build one, which then finds the cloud
    // container set above.
    Store::setShared(nullptr);
    pantry::Settings::shared().setICloudSyncEnabled(true);
    ASSERT_TRUE(Store::shared().hasCloudAccount());
    // An event with a start and no end stands for a sync that is still running.
    platform::MirroringEvent started;
    started.startDate = QDateTime::currentDateTime();
    platform::NotificationCenter::default_().post(
        platform::MirroringContainer::eventChangedNotification, &Store::shared().persistentContainer(),
        {{platform::MirroringContainer::eventKey, QVariant::fromValue(started)}});
    ASSERT_TRUE(waitFor([] { return Store::shared().isSyncing(); }));

    // Shortens the wait to 1.5 seconds and keeps the former value, which is put back at the end
    // because the limit is static and shared with other tests.
    const double limit = std::exchange(FeedsContent::syncWaitLimitSeconds, 1.5);
    // Called for its effect: the section has to exist before the subscription is stored in order
    // to notice it.
    Content::feeds();
    server.route("/feed.xml", 200, "application/rss+xml", rss({"/soup"}));
    serve("/soup", recipePage("Soup"));
    subscribe(url("/feed.xml"));
    // Half a second lies well inside the limit of 1.5 seconds, so no request may have been made
    // yet.
    QTest::qWait(500);
    EXPECT_EQ(server.requestCount("/feed.xml"), 0) << "read while syncing";
    EXPECT_TRUE(waitFor([&] { return server.requestCount("/feed.xml") == 1; }, 20000));
    // The sync is still running, so it was the limit that let the feed be read and not the end of
    // the sync.
    EXPECT_TRUE(Store::shared().isSyncing());
    FeedsContent::syncWaitLimitSeconds = limit;
}

TEST_F(FeedsTest, TheFeedEditorSavesOnlyAChangedTitle)
{
    auto feed = subscribe("https://kitchen.example/feed", "Kitchen");
    EditFeedController editor(feed);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.textField()->setText("   ");
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // The stored title with spaces around it counts as a change, while spaces alone count as no
    // title.
    editor.textField()->setText(" Kitchen ");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.textField()->setText("Soups");
    editor.saveAndClose();
    EXPECT_EQ(FeedObject::find(*feed->id())->string("title"), "Soups");
}

} // namespace
