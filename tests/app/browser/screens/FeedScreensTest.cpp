// The Feeds and Browser sections in the window, driven as a user does in the wide and the narrow
// layout: the feed recipe list with its rows, search, filter, selection, deletion and Add to,
// the compact sheet of the Feeds section, a feed's recipe over the narrow window, the compact
// browser's two pages, and both sections crossing the compact width.
#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/EditFeedController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedRefresher.h"
#include "app/browser/FeedsContent.h"
#include "app/browser/Install.h"
#include "app/browser/OpenInBrowser.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/SidebarActions.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/FloatingToolbar.h"
#include "framework/ui/Font.h"
#include "framework/ui/Hairline.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "platform/ui/Animator.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/browser/BrowserFixture.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/LiveWidgets.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/ShownTexts.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace nimo;
using namespace nimo::test;

namespace {

// Runs the sections in a real root window whose width picks the layout: 1100 gives the wide one,
// 390 and 420 the narrow one. Feeds and their recipes are mostly written straight into the stores,
// so the screens have content without a refresh. Alerts are recorded and answered by the tests,
// and services a test replaces are put back afterwards.
class FeedScreensTest : public BrowserFixture {
protected:
    void SetUp() override
    {
        BrowserFixture::SetUp();
        // Without animations a change of screen is complete when the call returns, so frames and
        // visibility can be checked at once.
        platform::Animator::setAnimationsEnabled(false);
        test::forgetWindowState();
        // Nothing stored reads as newest first.
        pantry::Settings::shared().setSorting(0, QStringLiteral("feeds"));
        // Copied before a test puts its own functions in, some of which refer to the test's local
        // variables. TearDown writes the copy back.
        savedServices = AppServices::shared();
        installBrowser();
        pantry::Settings::shared().setSearchEngine(QStringLiteral("DuckDuckGo"));
        FeedRefresher::reset();
        alerts = &test::RecordingAlerts::install();
    }
    void TearDown() override
    {
        // A test may have deleted the window already. The pointer is then null, and deleting null
        // does nothing.
        delete root;
        test::RecordingAlerts::uninstall();
        FeedRefresher::reset();
        AppServices::shared() = savedServices;
        BrowserFixture::TearDown();
    }

    // Creates the window at the given width and runs the pending events, so the layout is in place
    // on return. An earlier window has to be deleted first: assigning the pointer does not delete
    // what it pointed to.
    void show(int width)
    {
        root = new RootViewController;
        root->resize(width, 760);
        root->show();
        QApplication::processEvents();
    }
    // Changes the width of the existing window, which is how the tests cross between the two
    // layouts. The height stays at 760.
    void resize(int width)
    {
        root->resize(width, 760);
        QApplication::processEvents();
    }

    std::shared_ptr<FeedObject> subscribe(const QString& title)
    {
        auto feed = Store::shared().viewContext()->insert<FeedObject>("FeedObject");
        feed->setString("id", "https://" + title.toLower() + ".example/feed");
        feed->setString("url", "https://" + title.toLower() + ".example/feed");
        feed->setString("title", title);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return feed;
    }

    std::shared_ptr<FeedRecipeObject> feedRecipe(const std::shared_ptr<FeedObject>& feed, const QString& title,
                                                 int daysAgo, const std::optional<QString>& link = std::nullopt)
    {
        auto recipe = LocalStore::shared().viewContext()->insert<FeedRecipeObject>("FeedRecipeObject");
        recipe->setString("id", "feed-" + title);
        recipe->setString("feedId", feed->id());
        recipe->setString("externalId", link.value_or("https://x.example/" + title));
        recipe->setString("title", title);
        recipe->setString("link", link);
        recipe->setString("ingredients", "2 eggs\n1 cup milk");
        recipe->setString("instructions", "Whisk.");
        recipe->setDate("date", QDateTime::currentDateTime().addDays(-daysAgo));
        EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
        return recipe;
    }

    // The casts are unchecked and rest on installBrowser having run, which SetUp does first and
    // some tests repeat after Content::reset.
    FeedsContent& feeds() { return static_cast<FeedsContent&>(Content::feeds()); }
    BrowserContent& browser() { return static_cast<BrowserContent&>(Content::browser()); }
    FeedRecipesController* list() { return feeds().list(); }

    // Titles in the order the list holds them, so comparing the result checks the sorting and the
    // filtering together.
    QStringList shownTitles()
    {
        QStringList titles;
        for (const auto& recipe : list()->recipes())
            titles << recipe->title().value_or(QString());
        return titles;
    }

    // Clicks the row of the recipe, as a user picks it.
    void clickRow(int row)
    {
        auto* rows = list()->rows();
        // A row past the end yields an empty id, whose rectangle is not valid, so the check below
        // stops the helper before it clicks at a wrong place.
        const QString uri = rows->snapshot().itemIdentifiers().value(row);
        auto* view = rows->collectionView();
        const QRect rect = view->visualRect(rows->modelIndex(uri));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static QAction* find(QMenu* menu, const QString& title) { return test::findAction(menu, title); }
    // Leaves the separators out, so menus are compared by their entries alone.
    static QStringList texts(QMenu* menu)
    {
        QStringList all;
        for (QAction* each : menu->actions())
            if (!each->isSeparator())
                all << each->text();
        return all;
    }

    // Gives -1 for a page that is not among the tabs, which callers rule out before they use the
    // index.
    int compactIndexOf(QWidget* page) const { return int(root->compactController()->viewControllers().indexOf(page)); }

    // Dialogs are windows of their own, so they are looked for among the application's top-level
    // widgets. The first visible one of the type is returned, or null.
    template<class T> static T* visibleTopLevelOf()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<T*>(window); found && found->isVisible())
                return found;
        return nullptr;
    }

    // The screen that covers the narrow window's layout, if any.
    QWidget* onTop() const
    {
        // The container exists in the narrow layout. In the wide one this gives null, the same
        // answer as when nothing covers the narrow layout.
        WindowNavigationController* stack = root->compactContainerController();
        return stack ? stack->topContentController() : nullptr;
    }
    // The title of the recipe shown in the browser section, or an empty string if the screen is
    // empty or has no recipe. Polling with it is therefore safe to start before the page has
    // loaded.
    QString shownFoundRecipe()
    {
        const auto recipe = browser().recipe()->recipe();
        return recipe && !browser().recipe()->isEmpty() ? recipe->title().value_or(QString()) : QString();
    }
    // The same for the Feeds section: an empty string means that no recipe is open.
    QString shownRecipe()
    {
        const auto recipe = feeds().recipe()->recipe();
        return recipe && !feeds().recipe()->isEmpty() ? recipe->title().value_or(QString()) : QString();
    }

    // Follows the window's lifetime, so it turns null when a test deletes the window itself.
    QPointer<RootViewController> root;
    test::RecordingAlerts* alerts = nullptr;
    AppServices savedServices;
};

TEST_F(FeedScreensTest, RowsShowPictureFeedAndDateAndSearchNarrowsThemInBothLayouts)
{
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    feedRecipe(kitchen, "Tomato Soup", 3);
    for (int width : {1100, 420}) {
        SCOPED_TRACE(width);
        show(width);
        Content::setCurrent(feeds());
        QApplication::processEvents();
        ASSERT_TRUE(list()->isVisible());
        EXPECT_EQ(shownTitles(), (QStringList{"Pancakes", "Tomato Soup"})) << "newest first by default";

        // Fills a cell by hand and reads its fields, which checks a row's content without looking
        // at drawn pixels. Index 1 is the older of the two recipes.
        RecipeListViewCell cell;
        list()->rows()->fill(cell, list()->rows()->snapshot().itemIdentifiers().value(1));
        EXPECT_EQ(cell.title, "Tomato Soup");
        ASSERT_FALSE(cell.info.isEmpty());
        EXPECT_EQ(cell.info.first().text, "Kitchen");
        // The expected line is built by the same function from a time three days before now, so
        // the check does not depend on how dates are written.
        EXPECT_EQ(cell.info, FeedRecipesController::infoLine(QStringLiteral("Kitchen"),
                                                            QDateTime::currentDateTime().addDays(-3)));
        EXPECT_EQ(list()->countButton()->text(), recipeCountTitle(2));

        // The click gives the field the focus through the window, as a user would, before keys are
        // sent to it.
        QTest::mouseClick(list()->searchField(), Qt::LeftButton);
        QApplication::processEvents();
        QTest::keyClicks(list()->searchField(), "tomato");
        EXPECT_EQ(shownTitles(), QStringList{"Tomato Soup"});
        EXPECT_TRUE(feeds().recipe()->isEmpty()) << "typing opens no recipe";
        // The field now reads tomatoes, which neither title contains, so the rows give way to the
        // message.
        QTest::keyClicks(list()->searchField(), "es");
        EXPECT_EQ(list()->searchField()->text(), "tomatoes");
        EXPECT_TRUE(list()->recipes().empty());
        EXPECT_TRUE(list()->messageView()->isVisible());
        EXPECT_FALSE(list()->rows()->isVisible());
        list()->searchField()->clear();
        EXPECT_EQ(shownTitles().size(), 2);
        // The next round builds its own window over the same stored recipes, so this one has to go
        // first.
        delete root;
    }
    // With neither a name nor a date, the line is empty. A name of spaces counts as no name.
    EXPECT_TRUE(FeedRecipesController::infoLine(std::nullopt, std::nullopt).isEmpty());
    EXPECT_TRUE(FeedRecipesController::infoLine(QStringLiteral("  "), std::nullopt).isEmpty());
}

TEST_F(FeedScreensTest, AnEmptyListSaysSoAndTheSearchCommandFocusesItsField)
{
    // The feed exists but has no recipes, so the list is empty for both the whole section and the
    // chosen feed.
    auto kitchen = subscribe("Kitchen");
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    EXPECT_TRUE(list()->messageView()->isVisible());
    EXPECT_FALSE(list()->floatingToolbar()->isVisible());
    feeds().select(kitchen);
    const QStringList shown = ShownTexts::of(list());
    EXPECT_TRUE(shown.contains(localized::text("recipes.noRecipesInList"))) << shown.join('|').toStdString();
    EXPECT_TRUE(shown.contains("Kitchen")) << "names the feed it shows";
    EXPECT_TRUE(feeds().searchable());
    // Search… of the window menu is enabled in the section and lands in the list's field.
    QAction* search = nullptr;
    // The command is recognised by its standard Find shortcut, independent of its text and its
    // place among the commands.
    for (QAction* command : root->keyCommands())
        if (command->shortcut() == QKeySequence::Find)
            search = command;
    ASSERT_TRUE(search);
    EXPECT_TRUE(root->allows(search));
    // Runs what the command stands for. The focus must end in the list's field, not just in the
    // section.
    root->filter();
    EXPECT_EQ(QApplication::focusWidget(), list()->searchField());
}

TEST_F(FeedScreensTest, TheFilterMenuSwitchesFeedsAndTheSortMenuReordersAtOnce)
{
    // The feeds are stored in the reverse of the order expected in the menu, so a menu that listed
    // them as they were added would fail.
    auto beta = subscribe("beta");
    auto alpha = subscribe("Alpha");
    feedRecipe(alpha, "Apple Pie", 1);
    feedRecipe(beta, "Bean Stew", 2);
    feedRecipe(beta, "Cabbage Rolls", 0);
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();

    // Made without a parent, so the test owns the menu and frees it.
    std::unique_ptr<QMenu> filter(list()->makeFilterMenu(nullptr));
    EXPECT_EQ(texts(filter.get()), (QStringList{localized::withEllipsis("feeds.Add"), localized::text(".Feeds"),
                                                "Alpha", "beta"}));
    find(filter.get(), "beta")->trigger();
    EXPECT_EQ(feeds().selectedItem()->representedObject, beta);
    // The two beta recipes are 0 and 2 days old, which puts Cabbage Rolls first while newest first
    // applies.
    EXPECT_EQ(shownTitles(), (QStringList{"Cabbage Rolls", "Bean Stew"}));
    EXPECT_EQ(list()->windowTitle(), "beta");
    EXPECT_EQ(&Content::current(), &feeds());

    std::unique_ptr<QMenu> more(list()->makeMoreMenu(nullptr));
    QAction* oldest = find(more.get(), localized::text("recipes.sort.oldest"));
    ASSERT_TRUE(oldest);
    EXPECT_FALSE(oldest->isChecked());
    oldest->trigger();
    EXPECT_EQ(shownTitles(), (QStringList{"Bean Stew", "Cabbage Rolls"}));
    // The order is stored under the key of the feeds, apart from those of other lists.
    EXPECT_EQ(pantry::Settings::shared().sorting("feeds"), 3);
    // The check mark is looked for in a newly made menu, which has to take it from the stored
    // order.
    more.reset(list()->makeMoreMenu(nullptr));
    EXPECT_TRUE(find(more.get(), localized::text("recipes.sort.oldest"))->isChecked());

    filter.reset(list()->makeFilterMenu(nullptr));
    find(filter.get(), localized::text(".Feeds"))->trigger();
    EXPECT_EQ(feeds().selectedItem()->id, "feeds.all");
    EXPECT_EQ(shownTitles().size(), 3);
}

TEST_F(FeedScreensTest, SelectedRowsAreRemovedFromTheirFeedsOrAddedToTheLibrary)
{
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    feedRecipe(kitchen, "Waffles", 1);
    feedRecipe(kitchen, "Crepes", 2);
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();

    std::unique_ptr<QMenu> more(list()->makeMoreMenu(nullptr));
    find(more.get(), localized::withEllipsis(".Edit"))->trigger();
    ASSERT_TRUE(list()->isEditing());
    EXPECT_EQ(list()->windowTitle(), localized::text("recipes.Select"));
    // While editing, a click adds its row to the selection. Two clicks therefore give two selected
    // rows and open no recipe.
    clickRow(0);
    clickRow(1);
    EXPECT_EQ(list()->windowTitle(), localized::text(".SelectedN").replace("%d", "2"));
    // The button only asks. The rows go once the recorded alert has been answered, and editing
    // ends with them.
    QTest::mouseClick(list()->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(localized::text(".Delete"));
    settle();
    EXPECT_FALSE(list()->isEditing());
    EXPECT_EQ(shownTitles(), QStringList{"Crepes"});
    // The removal is recorded: the refresher never brings them back.
    const auto deleted = deletedIdSet(*FeedObject::find(*kitchen->id()));
    EXPECT_TRUE(deleted.contains("https://x.example/Pancakes"));
    EXPECT_TRUE(deleted.contains("https://x.example/Waffles"));

    // Select All now covers the one recipe that is left, so a single copy is expected in the
    // library.
    list()->setEditing(true);
    QTest::mouseClick(list()->selectAllButton(), Qt::LeftButton);
    std::unique_ptr<QMenu> addTo(list()->makeAddToMenu(nullptr));
    // The entry of the library's sidebar supplies the title under which the Add to menu lists it.
    const auto favorites = Content::recipes().item("recipes.favorites");
    ASSERT_TRUE(favorites);
    find(addTo.get(), favorites->displayTitle())->trigger();
    // Copying into the library goes on after the menu entry has returned, so the test waits for
    // the first stored recipe.
    ASSERT_TRUE(waitFor([] { return !all(*Store::shared().viewContext(), "RecipeObject").empty(); }));
    settle();
    const auto library = all<RecipeObject>(*Store::shared().viewContext(), "RecipeObject");
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0]->title(), QString("Crepes"));
    // The favourite mark may arrive after the copy itself, so it gets a wait of its own.
    EXPECT_TRUE(waitFor([&] { return library[0]->favorite(); }));
    EXPECT_FALSE(list()->isEditing());
    EXPECT_EQ(shownTitles(), QStringList{"Crepes"}) << "adding to the library keeps the feed's copy";
}

TEST_F(FeedScreensTest, ARowsMenuAndSwipeOfferWhatItsRecipeAllows)
{
    auto kitchen = subscribe("Kitchen");
    auto linked = feedRecipe(kitchen, "Pancakes", 0, QStringLiteral("https://kitchen.example/pancakes"));
    // This link is plain text and no web address. It is stored like any other, and the menu has to
    // notice the difference.
    auto unlinked = feedRecipe(kitchen, "Waffles", 1, QStringLiteral("kitchen notes"));
    QStringList printed;
    // Takes the place of the printing service and notes the title, so no print dialog opens.
    AppServices::shared().printRecipe = [&](const std::shared_ptr<const pantry::Recipe>& recipe, QWidget*) {
        printed << recipe->title().value_or(QString());
    };
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();

    std::unique_ptr<QMenu> menu(list()->makeContextMenu(linked, nullptr));
    EXPECT_TRUE(find(menu.get(), localized::text("recipe.OpenInBrowser")));
    find(menu.get(), localized::withEllipsis(".Print"))->trigger();
    EXPECT_EQ(printed, QStringList{"Pancakes"});
    menu.reset(list()->makeContextMenu(unlinked, nullptr));
    EXPECT_FALSE(find(menu.get(), localized::text("recipe.OpenInBrowser"))) << "no web address";

    // The swipe springs back at once; the recipe goes only once the user says so.
    const auto actions = list()->rowActions(unlinked, false);
    // The second argument picks the side of the row: one side offers the deletion, the other
    // offers nothing.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0].style, pantry::ContextualAction::Style::destructive);
    EXPECT_TRUE(list()->rowActions(unlinked, true).isEmpty());
    std::optional<bool> performed;
    pantry::ContextualAction swipe = actions[0];
    // The action reports false at once, since nothing has been deleted yet, and both rows are
    // still listed. The deletion follows from the answer to the alert, apart from this callback.
    swipe.perform([&](bool done) { performed = done; });
    EXPECT_EQ(performed, false);
    EXPECT_EQ(shownTitles().size(), 2);
    alerts->choose(localized::text(".Delete"));
    settle();
    EXPECT_EQ(shownTitles(), QStringList{"Pancakes"});

    // Opening the page moves to the browser.
    menu.reset(list()->makeContextMenu(linked, nullptr));
    find(menu.get(), localized::text("recipe.OpenInBrowser"))->trigger();
    EXPECT_EQ(&Content::current(), &browser());
    EXPECT_EQ(browser().browser()->currentUrl(), QUrl("https://kitchen.example/pancakes"));
}

TEST_F(FeedScreensTest, ADraggedRowCarriesTheLibrarysCopyWhenThereIsOne)
{
    auto kitchen = subscribe("Kitchen");
    auto pancakes = feedRecipe(kitchen, "Pancakes", 0);
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    // The caller owns the drag data, hence the unique pointer. Reading it back through the
    // sidebar's drop code checks both ends of a drag together.
    std::unique_ptr<QMimeData> data(list()->dragData(pancakes));
    ASSERT_TRUE(data);
    auto carried = SidebarDrop::objects(data.get());
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0], pancakes);

    auto copy = Store::shared().viewContext()->insert<RecipeObject>("RecipeObject");
    // The shared id is what ties the library's copy to the feed's recipe. The title differs on
    // purpose, since it plays no part in the match.
    copy->setString("id", *pancakes->id());
    copy->setString("title", "Pancakes (mine)");
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    data.reset(list()->dragData(pancakes));
    carried = SidebarDrop::objects(data.get());
    ASSERT_EQ(carried.size(), 1u);
    // The same drag now carries the library's object in place of the feed's.
    EXPECT_EQ(carried[0], copy);
}

TEST_F(FeedScreensTest, InTheNarrowWindowFeedsStayInFrontAndAChosenRecipeComesOverTheList)
{
    auto kitchen = subscribe("Kitchen");
    auto soups = subscribe("Soups");
    feedRecipe(kitchen, "Pancakes", 0);
    feedRecipe(soups, "Leek Soup", 1);
    show(390);
    auto* compact = root->compactController();
    ASSERT_TRUE(compact);
    QWidget* feedsPage = feeds().compactViewController();
    // The index is noted here and compared after the selection, which must not move the window to
    // another tab.
    const int feedsIndex = compactIndexOf(feedsPage);
    ASSERT_GE(feedsIndex, 0);

    // Choosing a subscription selects it and keeps the section in front.
    feeds().select(kitchen);
    QApplication::processEvents();
    EXPECT_EQ(&Content::current(), &feeds());
    EXPECT_EQ(compact->selectedIndex(), feedsIndex);
    EXPECT_EQ(shownTitles(), QStringList{"Pancakes"});

    clickRow(0);
    // In the narrow layout the recipe is put on the container's stack and covers the tabs, so it
    // is looked for there and not in the selected tab.
    ASSERT_EQ(onTop(), feeds().recipe());
    EXPECT_EQ(feeds().recipe()->recipe()->title(), QString("Pancakes"));
    QTest::mouseClick(feeds().recipe()->closeButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(onTop(), nullptr);

    // The list's "…" opens the sheet: its feeds filter the list, and each can be edited.
    QTest::mouseClick(list()->moreButton(), Qt::LeftButton);
    SheetBar* sheet = root->compactController()->sheetBar();
    ASSERT_TRUE(sheet->isExpanded());
    // The third group holds the subscriptions. Both sizes are checked before indexing, because a
    // missing group or row would end the test run instead of failing one test.
    const auto groups = sheet->contentController()->groups();
    ASSERT_GE(groups.size(), 3);
    ASSERT_EQ(groups[2].size(), 2);
    EXPECT_EQ(groups[2][1].displayTitle(), "Soups");
    sheet->contentController()->choose(groups[2][1]);
    EXPECT_EQ(&Content::current(), &feeds());
    EXPECT_EQ(shownTitles(), QStringList{"Leek Soup"});
    EXPECT_EQ(list()->windowTitle(), "Soups");

    QWidget* anchor = sheet->contentController();
    // The row's swipe actions are run directly. The edit action is picked by its title, so its
    // position among the others does not matter.
    for (const platform::SwipeAction& action : sidebarActions(groups[2][1], anchor, anchor))
        if (action.title == localized::withEllipsis("feeds.Edit"))
            action.perform();
    // The cast gives null if nothing or another screen is presented, which the check below
    // catches.
    auto* editor = qobject_cast<EditFeedController*>(root->presentedViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textField()->text(), "Soups");
}

TEST_F(FeedScreensTest, InTheNarrowWindowTheBrowserStaysInFrontAndItsPagesSwipe)
{
    serve("/pancakes", recipePage("Pancakes"));
    show(420);
    // Watched through a QPointer so the test can see further down that leaving the narrow layout
    // destroys this controller.
    QPointer<RootViewControllerCompactViewController> compact = root->compactController();
    // Opening an address brings the browser section to the front by itself; the test does not
    // select it.
    openURLInBrowser(QUrl(url("/pancakes")));
    QApplication::processEvents();
    EXPECT_EQ(&Content::current(), &browser());
    CompactBrowserViewController* pager = browser().pager();
    ASSERT_TRUE(pager);
    EXPECT_EQ(compact->selectedViewController(), pager);
    EXPECT_TRUE(pager->isVisible());
    // The button appears once the loaded page has been searched for a recipe, which takes an
    // unknown time after the load starts.
    ASSERT_TRUE(waitFor([&] { return browser().browser()->foundRecipeButtonVisible(); }, 30000));
    EXPECT_EQ(pager->browserTitleContainer()->findChild<QLineEdit*>(), browser().browser()->searchController()->searchBar()->field())
        << "the address field is the pager's title";

    QTest::mouseClick(browser().browser()->foundRecipeButton(), Qt::LeftButton);
    EXPECT_TRUE(pager->showsRecipe());
    // A page whose frame starts at 0 fills the window. The two pages lie side by side, and swiping
    // shifts both.
    EXPECT_EQ(pager->recipeFrame().x(), 0);
    RecipeBar* recipeBar = browser().recipe()->barView();
    EXPECT_EQ(recipeBar->parentWidget(), pager->recipeTitleContainer()) << "the recipe's bar is the pager's title";
    EXPECT_EQ(recipeBar->mode(), RecipeBar::Mode::add);
    EXPECT_DOUBLE_EQ(pager->recipeTitleAlpha(), 1);
    pantry::BarButton* back = browser().recipe()->leftButton();
    // The back button is waited for, since it may show a moment after the page has turned.
    ASSERT_TRUE(waitFor([&] { return back->isVisible(); }));
    EXPECT_EQ(back->imageName(), "arrow.left");
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_FALSE(pager->showsRecipe());
    EXPECT_EQ(pager->browserFrame().x(), 0);

    // A swipe follows the finger and settles by its last movement alone.
    const int width = pager->browserFrame().width();
    // A swipe runs through three calls: began, any number of changes with the distance moved, and
    // ended with the last movement.
    pager->panBegan();
    pager->panChanged(-width / 2.0);
    // Half a width to the left puts the browser page at -210 in a page 420 wide, and both titles
    // at half strength.
    EXPECT_EQ(pager->browserFrame().x(), -width / 2);
    EXPECT_NEAR(pager->browserTitleAlpha(), 0.5, 0.01);
    EXPECT_NEAR(pager->recipeTitleAlpha(), 0.5, 0.01);
    // A last movement of 0 falls back to the page the swipe started on, even from half-way.
    pager->panEnded(0);
    EXPECT_FALSE(pager->showsRecipe());
    EXPECT_EQ(pager->browserFrame().x(), 0);
    pager->panBegan();
    pager->panChanged(-5);
    // The pages had moved by just 5, yet the last movement of -40 turns to the recipe: direction
    // decides, not distance.
    pager->panEnded(-40);
    EXPECT_TRUE(pager->showsRecipe());
    EXPECT_EQ(pager->recipeFrame().x(), 0);

    // A sideways scroll on a touchpad is the same swipe; an upright one is the page's.
    pager->showBrowser();
    // Builds a touchpad scroll with a pixel delta and a phase and sends it to the page's view, the
    // widget that would receive it from the system.
    const auto scroll = [&](QPoint delta, Qt::ScrollPhase phase) {
        QWheelEvent wheel(QPointF(40, 80), QPointF(40, 80), delta, delta * 2, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        QApplication::sendEvent(browser().browser()->browserView(), &wheel);
    };
    // An upright scroll must not start a swipe, or reading a page would turn it.
    scroll(QPoint(0, -80), Qt::ScrollUpdate);
    EXPECT_FALSE(pager->isPanning());
    // The sideways delta is used as it is: -60 moves the browser page to -60.
    scroll(QPoint(-60, 0), Qt::ScrollBegin);
    EXPECT_TRUE(pager->isPanning());
    EXPECT_EQ(pager->browserFrame().x(), -60);
    // The end phase settles the swipe by its own delta. At -20 it still points left, so the recipe
    // comes to the front.
    scroll(QPoint(-20, 0), Qt::ScrollEnd);
    EXPECT_FALSE(pager->isPanning());
    EXPECT_TRUE(pager->showsRecipe());

    // Anything dragged over the browser page turns to the recipe; the pager takes no drop.
    pager->showBrowser();
    QMimeData text;
    text.setText("flour");
    // The event is sent straight to the pager. It turns the page but is left unaccepted, so the
    // drop stays open to the recipe beneath the pointer.
    QDragEnterEvent enter(QPoint(10, 60), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(pager, &enter);
    EXPECT_TRUE(pager->showsRecipe());
    EXPECT_FALSE(enter.isAccepted());

    // Wide and narrow again: the regular layout gets the screens and the address field back.
    resize(1100);
    // The wide layout has replaced the narrow one, whose controller is gone. The browser and
    // recipe screens belong to the section and have to survive it.
    EXPECT_FALSE(compact);
    EXPECT_EQ(&Content::current(), &browser());
    EXPECT_TRUE(browser().browser()->isVisible());
    EXPECT_TRUE(browser().browser()->searchController()->searchBar()->isVisible());
    // The address field had been moved into the pager's title, so it must be back inside the
    // browser screen.
    EXPECT_TRUE(browser().browser()->isAncestorOf(browser().browser()->searchController()->searchBar()));
    EXPECT_FALSE(browser().browser()->foundRecipeButtonVisible());
    resize(420);
    // The narrow layout is new, so its controller and the pager are asked for again and the
    // earlier pointers are not used.
    EXPECT_EQ(root->compactController()->selectedViewController(), browser().pager());
    EXPECT_TRUE(browser().pager()->isAncestorOf(browser().browser()));
    EXPECT_TRUE(browser().pager()->browserTitleContainer()->isAncestorOf(
        browser().browser()->searchController()->searchBar()));

    // The browser's "…" opens the section's sheet.
    browser().pager()->showBrowser();
    QTest::mouseClick(browser().browser()->compactMenuButton(), Qt::LeftButton);
    EXPECT_TRUE(root->compactController()->sheetBar()->isExpanded());
}

TEST_F(FeedScreensTest, TheAddressBarShowsItsButtonsAndSharingThePageOpensItsMenu)
{
    serve("/pancakes", recipePage("Pancakes"));
    serve("/plain", plainPage("Plain"));
    QList<QUrl> shared;
    // Stands in for the system's sharing: it notes the address and returns a menu, which the
    // browser screen is expected to show.
    AppServices::shared().shareLink = [&](const QUrl& url, const QString&, QWidget* presenter) {
        shared << url;
        auto* menu = new QMenu(presenter);
        menu->addAction("Copy Link");
        return menu;
    };
    show(1100);
    openURLInBrowser(QUrl(url("/plain")));
    BrowserViewController* screen = browser().browser();
    BrowserSearchBar* bar = screen->searchController()->searchBar();
    // The address is checked along with the progress so the first page is known to be in the
    // history. The second load then gives the back button something to return to.
    ASSERT_TRUE(waitFor([&] { return bar->progress() == 1 && screen->browserView()->url() == QUrl(url("/plain")); },
                        30000));
    screen->load(QUrl(url("/pancakes")));
    ASSERT_TRUE(waitFor([&] { return bar->backButton()->isEnabled(); }, 30000));
    for (QToolButton* button : {bar->backButton(), bar->forwardButton(), bar->reloadButton(), bar->imageButton()}) {
        EXPECT_TRUE(button->isVisible());
        // Drawing the icon to an image shows that its picture was found; an icon without one would
        // give an empty image.
        EXPECT_FALSE(button->icon().pixmap(17).toImage().isNull());
    }
    // Nothing lies ahead, because the test has loaded two pages and not gone back.
    EXPECT_FALSE(bar->forwardButton()->isEnabled());
    EXPECT_EQ(bar->field()->height(), BrowserSearchBar::fieldHeight(false));
    EXPECT_EQ(bar->field()->font().pixelSize(), BrowserSearchBar::fontSize(false));
    // In the wide layout the recipe has its own column: no found-recipe button, no sheet button.
    ASSERT_TRUE(waitFor([&] { return screen->foundRecipe(); }, 30000));
    EXPECT_FALSE(screen->foundRecipeButtonVisible());
    EXPECT_FALSE(screen->compactMenuButton()->isVisible());
    EXPECT_EQ(screen->foundRecipeButton()->imageName(), "book.circle.fill");
    EXPECT_EQ(screen->foundRecipeButton()->trailingImageName(), "chevron.forward");

    QTest::mouseClick(screen->shareButton(), Qt::LeftButton);
    ASSERT_EQ(shared, QList<QUrl>{QUrl(url("/pancakes"))});
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu) << "the share menu shows";
    // The menu opens under the button: its top is compared with the button's lower edge in screen
    // coordinates, give or take 4 pixels.
    EXPECT_NEAR(menu->geometry().top(), screen->shareButton()->mapToGlobal(QPoint(0, screen->shareButton()->height())).y(),
                4);
    menu->close();
    // The sidebar's Share Link acts on the same page.
    for (const Source::Item& action : browser().sourceRegular().actions)
        if (action.id == "browser-share")
            action.perform();
    // One address from the button in the bar and one from the sidebar's action.
    EXPECT_EQ(shared.size(), 2);
    if (auto* again = QApplication::activePopupWidget())
        again->close();

    // A window small both ways takes the smaller field and font.
    resize(390);
    // The helper keeps the height at 760, so the window is made low here as well. The smaller
    // field needs both dimensions to be small.
    root->resize(390, 400);
    QApplication::processEvents();
    EXPECT_EQ(bar->field()->height(), BrowserSearchBar::fieldHeight(true));
    EXPECT_EQ(bar->field()->font().pixelSize(), BrowserSearchBar::fontSize(true));
}

// Tests the pager's calculations alone. They are static functions, so no window or fixture is
// needed.
TEST(CompactBrowserPagerTest, TitlesSlideAndFadeWithThePages)
{
    // For pages 400 wide the address field fades as 1 + x/400 and moves by x/2. At -200 that gives
    // 0.5 and -100, and the recipe's title has the other half of the strength at 200 - 100 = 100.
    // Beyond 0 and -400 the values stay at those of the ends.
    const struct {
        double browserX;
        double browserAlpha, browserTitleX, recipeAlpha, recipeTitleX;
    } cases[] = {
        {0, 1, 0, 0, 200},           // at rest on the browser: the recipe's title waits half a width right
        {-200, 0.5, -100, 0.5, 100}, // half-way: both half, a quarter width either side
        {-400, 0, -200, 1, 0},       // at rest on the recipe: the address field half a width left
        {80, 1, 0, 0, 200},          // dragged right past the browser
        {-500, 0, -200, 1, 0},       // dragged left past the recipe
    };
    for (const auto& c : cases) {
        const auto layout = CompactBrowserViewController::titleLayout(c.browserX, 400);
        EXPECT_DOUBLE_EQ(layout.browserAlpha, c.browserAlpha) << c.browserX;
        EXPECT_DOUBLE_EQ(layout.browserX, c.browserTitleX) << c.browserX;
        EXPECT_DOUBLE_EQ(layout.recipeAlpha, c.recipeAlpha) << c.browserX;
        EXPECT_DOUBLE_EQ(layout.recipeX, c.recipeTitleX) << c.browserX;
    }
    using Page = CompactBrowserViewController::Page;
    // The second argument is the last movement, and its sign alone decides: negative turns to the
    // recipe, positive to the browser, and 0 keeps the given page. Even -0.1 is enough.
    EXPECT_EQ(CompactBrowserViewController::settledPage(Page::browser, 0), Page::browser);
    EXPECT_EQ(CompactBrowserViewController::settledPage(Page::recipe, 0), Page::recipe);
    EXPECT_EQ(CompactBrowserViewController::settledPage(Page::browser, -0.1), Page::recipe);
    EXPECT_EQ(CompactBrowserViewController::settledPage(Page::browser, 300), Page::browser);
    EXPECT_EQ(CompactBrowserViewController::settledPage(Page::recipe, 5), Page::browser);
}

} // namespace

// A feed's recipe covers the narrow window as the library's do: back leaves no row chosen, so
// any row opens again; an edit keeps the user on it; deleting it returns to the list.
TEST_F(FeedScreensTest, InTheNarrowWindowAFeedRecipeGoesBackOpensAgainAndIsDeleted)
{
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    feedRecipe(kitchen, "Waffles", 1);
    show(390);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    // Both are fetched once and used to the end, as the window stays narrow throughout this test.
    SheetBar* tabs = root->compactController()->sheetBar();
    RecipeController* screen = feeds().recipe();

    clickRow(0);
    ASSERT_EQ(onTop(), screen);
    EXPECT_EQ(shownRecipe(), "Pancakes");
    EXPECT_FALSE(tabs->isVisible()) << "the recipe covers the tabs";
    ASSERT_TRUE(screen->closeButton()->isVisible());
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(tabs->isVisible());
    // A row that stayed selected would not count as newly chosen when clicked again, so going back
    // has to clear the selection.
    EXPECT_TRUE(list()->rows()->selectedItems().isEmpty());

    for (const auto& [row, title] : {std::pair{0, "Pancakes"}, std::pair{1, "Waffles"}}) {
        clickRow(row);
        EXPECT_EQ(onTop(), screen) << title;
        EXPECT_EQ(shownRecipe(), title);
        // Only the first recipe is closed again. Waffles stays open for the editing steps that
        // follow.
        if (row == 0) {
            QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
            QApplication::processEvents();
        }
    }

    // An edit is left only through its own buttons.
    screen->add();
    EXPECT_TRUE(waitFor([&] { return !screen->closeButton()->isVisible(); }));
    // With the stack refusing to go back, no gesture can drop an edit that has not been saved.
    EXPECT_FALSE(root->compactContainerController()->canPop());
    screen->cancel();
    EXPECT_TRUE(waitFor([&] { return screen->closeButton()->isVisible(); }));
    EXPECT_EQ(shownRecipe(), "Waffles") << "a cancelled edit keeps the feed's recipe";
    EXPECT_EQ(onTop(), screen);

    // The menu bar stands alone, outside the window. Its commands reach the open recipe through
    // the root passed to the menu.
    QMenuBar bar;
    MainMenu menu(&bar, root);
    menu.action(MainMenu::Command::delete_)->trigger();
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(localized::text(".Delete"));
    settle();
    QApplication::processEvents();
    // The recipe that was on top no longer exists, so its screen has to leave the stack and
    // uncover the list.
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_EQ(shownTitles(), QStringList{"Pancakes"});
    // The menu's deletion writes the feed's record like the list's own, so a refresh will not
    // bring the recipe back.
    EXPECT_TRUE(deletedIdSet(*FeedObject::find(*kitchen->id())).contains("https://x.example/Waffles"));
    EXPECT_TRUE(tabs->isVisible());
}

// Crossing the compact width keeps the feed's recipe: beside the list when wide, over it when
// narrow.
TEST_F(FeedScreensTest, CrossingTheCompactWidthKeepsTheFeedRecipe)
{
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    // Starts once in each layout, because the recipe is first opened on the stack in one and
    // beside the list in the other.
    for (const int start : {390, 1100}) {
        SCOPED_TRACE(start);
        show(start);
        Content::setCurrent(feeds());
        QApplication::processEvents();
        clickRow(0);
        const int other = start == 390 ? 1100 : 390;
        // Starting at 390 the widths run 1100, 390, 1100, and starting at 1100 they run 390, 1100,
        // 390, so the recipe is carried over in both directions in each round.
        for (const int width : {other, start, other}) {
            resize(width);
            EXPECT_EQ(&Content::current(), &feeds());
            EXPECT_EQ(shownRecipe(), "Pancakes") << width;
            EXPECT_TRUE(feeds().recipe()->isVisible()) << width;
            EXPECT_TRUE(feeds().recipe()->menuButton()->isVisible()) << "Add floats over the recipe in either layout";
            // The same button serves both layouts, and its picture tells which role it has taken
            // on.
            const QString close = feeds().recipe()->closeButton()->imageName();
            if (width == 390) {
                EXPECT_EQ(onTop(), feeds().recipe());
                EXPECT_EQ(close, "chevron.left") << "back to the list";
            } else {
                EXPECT_TRUE(root->regularController()->isAncestorOf(feeds().recipe()));
                EXPECT_TRUE(list()->isVisible());
                EXPECT_EQ(close, "arrow.up.left.and.arrow.down.right") << "full-screen reading";
            }
        }
        // The window goes first, since the sections' screens sit inside it. Resetting the content
        // and installing it again gives the next round sections with nothing selected.
        delete root;
        Content::reset();
        installBrowser();
    }
}

// A feed's recipe left open in a wide window while another section is in front covers the
// narrow window once Feeds is in front again.
TEST_F(FeedScreensTest, AFeedRecipeLeftOpenBesideTheListCoversTheNarrowWindowWhenFeedsComesBack)
{
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    show(1100);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    clickRow(0);
    Content::setCurrent(browser());
    // The recipe is still open in Feeds, but it must not cover a section it does not belong to.
    resize(390);
    EXPECT_EQ(onTop(), nullptr) << "the browser is in front";

    Content::setCurrent(feeds());
    QApplication::processEvents();
    // Bringing Feeds back to the front is enough: the recipe opened in the wide layout is put over
    // the list without another click.
    EXPECT_EQ(onTop(), feeds().recipe());
    EXPECT_EQ(shownRecipe(), "Pancakes");
    QTest::mouseClick(feeds().recipe()->closeButton(), Qt::LeftButton);
    QApplication::processEvents();
    clickRow(0);
    EXPECT_EQ(onTop(), feeds().recipe()) << "the row opens again";
}

// A page opened from a feed's recipe in the narrow window comes to the front.
TEST_F(FeedScreensTest, APageOpenedFromAFeedRecipeInTheNarrowWindowComesToTheFront)
{
    serve("/pancakes", recipePage("Pancakes"));
    auto kitchen = subscribe("Kitchen");
    // The link is the page's address on the local server, which makes the command to open it
    // available.
    feedRecipe(kitchen, "Pancakes", 0, url("/pancakes"));
    show(390);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    clickRow(0);
    ASSERT_EQ(onTop(), feeds().recipe());

    QMenuBar bar;
    MainMenu menu(&bar, root);
    // The command has two effects to check: the browser comes to the front, and the recipe that
    // covered the window leaves the stack.
    menu.action(MainMenu::Command::openInBrowser)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(&Content::current(), &browser());
    EXPECT_EQ(onTop(), nullptr) << "the page is not hidden behind the recipe";
    EXPECT_EQ(root->compactController()->selectedViewController(), browser().pager());
    EXPECT_EQ(browser().browser()->currentUrl(), QUrl(url("/pancakes")));
    EXPECT_TRUE(browser().pager()->isVisible());

    // Back in the Feeds tab the list shows with nothing chosen, and the row opens again.
    Content::setCurrent(feeds());
    QApplication::processEvents();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(list()->isVisible());
    // The recipe was left for the browser and not closed by its button, yet the selection must be
    // cleared in the same way.
    EXPECT_TRUE(list()->rows()->selectedItems().isEmpty());
    clickRow(0);
    EXPECT_EQ(onTop(), feeds().recipe());
}

// Crossing the compact width keeps the page, its address and the recipe found on it, whichever
// of the narrow window's two pages was in front.
TEST_F(FeedScreensTest, CrossingTheCompactWidthKeepsThePageAndItsRecipe)
{
    serve("/pancakes", recipePage("Pancakes"));
    // A starting width, and whether the recipe page is turned to the front before the first
    // crossing.
    struct Case {
        const char* name;
        int start;
        bool recipeInFront;
    };
    for (const Case& each : {Case{"narrow, page", 420, false}, Case{"narrow, recipe", 420, true},
                             Case{"wide", 1100, false}}) {
        SCOPED_TRACE(each.name);
        show(each.start);
        openURLInBrowser(QUrl(url("/pancakes")));
        // The crossings start once the recipe has been found, so a recipe missing later was lost
        // on the way and not still being looked for.
        ASSERT_TRUE(waitFor([&] { return shownFoundRecipe() == "Pancakes"; }, 30000));
        if (each.recipeInFront)
            browser().pager()->showRecipe();
        const int other = each.start == 420 ? 1100 : 420;
        for (const int width : {other, each.start, other}) {
            resize(width);
            EXPECT_EQ(&Content::current(), &browser());
            EXPECT_EQ(browser().browser()->currentUrl(), QUrl(url("/pancakes"))) << width;
            // The field names the page's site while it is not being typed in.
            EXPECT_EQ(browser().browser()->searchController()->searchBar()->field()->text(),
                      QUrl(url("/pancakes")).host());
            EXPECT_TRUE(browser().browser()->searchController()->searchBar()->isVisible()) << width;
            EXPECT_EQ(shownFoundRecipe(), "Pancakes") << width;
            if (width == 420) {
                EXPECT_EQ(root->compactController()->selectedViewController(), browser().pager());
                // The recipe page is expected back only in the round that began with it, on return
                // to its width: 420, then 1100, then 420 again. The wide round reaches the narrow
                // layout with the page in front.
                EXPECT_EQ(browser().pager()->showsRecipe(), each.recipeInFront && width == each.start);
                // The cast gives both branches of the conditional one type, as the two screens
                // have different classes.
                EXPECT_TRUE((browser().pager()->showsRecipe() ? static_cast<QWidget*>(browser().recipe())
                                                              : browser().browser())
                                ->isVisible());
            } else {
                EXPECT_TRUE(browser().browser()->isVisible());
                EXPECT_TRUE(browser().recipe()->isVisible());
            }
        }
        delete root;
        Content::reset();
        installBrowser();
    }
}

// Crossing the compact width back and forth frees what each layout put around the sections'
// screens, with a feed's recipe open over the list or a page and its recipe in the browser: as
// many widgets after twenty crossings as after two.
TEST_F(FeedScreensTest, CrossingTheCompactWidthAgainAndAgainKeepsNoLeftoverScreens)
{
    serve("/pancakes", recipePage("Pancakes"));
    auto kitchen = subscribe("Kitchen");
    feedRecipe(kitchen, "Pancakes", 0);
    for (const bool inBrowser : {false, true}) {
        SCOPED_TRACE(inBrowser ? "browser" : "feeds");
        show(390);
        if (inBrowser) {
            openURLInBrowser(QUrl(url("/pancakes")));
            ASSERT_TRUE(waitFor([&] { return shownFoundRecipe() == "Pancakes"; }, 30000));
        } else {
            Content::setCurrent(feeds());
            QApplication::processEvents();
            clickRow(0);
        }
        // One round trip is two crossings. Deleted widgets may wait for the event loop, which the
        // test does not return to, so their deferred deletion is carried out here; otherwise they
        // would be counted as leftovers.
        const auto cross = [this] {
            resize(1100);
            resize(390);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The first round trip creates what is built once and then kept. The count is taken after
        // it, so such widgets do not look like growth.
        cross();
        const auto settled = liveWidgets();
        // Ten more round trips make twenty crossings, enough for a single widget left behind per
        // crossing to show in the counts.
        for (int i = 0; i < 10; ++i)
            cross();
        EXPECT_EQ(widgetsGrownSince(settled), WidgetCounts());
        if (inBrowser) {
            EXPECT_EQ(browser().browser()->currentUrl(), QUrl(url("/pancakes")));
            EXPECT_EQ(shownFoundRecipe(), "Pancakes");
        } else {
            EXPECT_EQ(onTop(), feeds().recipe());
            EXPECT_EQ(shownRecipe(), "Pancakes");
        }
        // Everything is rebuilt for the second round, so the browser is counted without the recipe
        // that was opened in Feeds.
        delete root;
        Content::reset();
        installBrowser();
    }
}

// Unsubscribing the chosen feed from the narrow window's sheet goes back to all feeds.
TEST_F(FeedScreensTest, InTheNarrowWindowTheChosenFeedIsDeletedFromTheSheet)
{
    auto kitchen = subscribe("Kitchen");
    auto soups = subscribe("Soups");
    feedRecipe(kitchen, "Pancakes", 0);
    feedRecipe(soups, "Leek Soup", 1);
    show(390);
    feeds().select(soups);
    QApplication::processEvents();
    ASSERT_EQ(list()->windowTitle(), "Soups");

    QTest::mouseClick(list()->moreButton(), Qt::LeftButton);
    SheetBar* sheet = root->compactController()->sheetBar();
    ASSERT_TRUE(sheet->isExpanded());
    // A missing group gives an empty list here, which the size check turns into a plain failure.
    const auto rows = sheet->contentController()->groups().value(2);
    ASSERT_EQ(rows.size(), 2);
    ASSERT_EQ(rows[1].displayTitle(), "Soups");
    QWidget* anchor = sheet->contentController();
    // Performing the action asks first, just as a swipe would; the subscription goes after the
    // alert has been answered.
    for (const platform::SwipeAction& action : sidebarActions(rows[1], anchor, anchor))
        if (action.title == localized::withEllipsis("feeds.Delete"))
            action.perform();
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(localized::text(".Delete"));
    settle();
    QApplication::processEvents();

    EXPECT_EQ(&Content::current(), &feeds());
    EXPECT_EQ(root->compactController()->selectedIndex(), 1) << "the Feeds tab";
    // The selected feed no longer exists, so the selection falls back to the entry for all feeds,
    // and the list takes that entry's title.
    EXPECT_EQ(feeds().selectedItem()->id, Content::EntryId::allFeeds);
    EXPECT_EQ(list()->windowTitle(), localized::text(".Feeds"));
    EXPECT_TRUE(shownTitles().contains("Pancakes"));
    // The sheet is still the same object, so its groups must have been brought up to date by the
    // deletion.
    EXPECT_EQ(sheet->contentController()->groups().value(2).size(), 1) << "the sheet lists the feeds left";
}

// The narrow window's sheet adds a feed: cancelling stores nothing, adding shows the new
// subscription in front, and the sheet outlives a crossing of the compact width.
// The sheet's found feeds: the chosen one's check in the tint, the others' circles in the faint
// grey, as a click moves the choice, each feed's title over its address in a small faint line,
// wide and narrow; the address is typed in the body font over a hairline across the sheet, a
// faint hint stands where the feeds will be, and a spinner turns while the site is asked.
TEST_F(FeedScreensTest, TheChosenFeedsCheckIsTintedAndTheOthersCirclesFaint)
{
    // Both feeds carry the same title, so the rows differ by their addresses alone.
    const QByteArray rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Kitchen</title></channel></rss>";
    server.route("/a.xml", 200, "application/rss+xml", rss);
    server.route("/b.xml", 200, "application/rss+xml", rss);
    // The page names its feeds in alternate links with relative addresses, which have to be
    // resolved against the server before the rows can show them.
    server.route("/site", 200, "text/html",
                 "<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/a.xml\">"
                 "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/b.xml\"></head><body></body></html>");
    // The colour most of the symbol is drawn in.
    const auto drawnIn = [](const QIcon& icon) {
        // Counts the colours of all pixels that are not fully transparent and takes the most
        // frequent. The blended pixels along the edges vary and are outnumbered by the symbol's
        // own colour.
        const QImage image = icon.pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    ++counts[image.pixel(x, y)];
        // Starts from the value 0, which is fully transparent and so was not counted; the first
        // colour found replaces it. An icon with nothing drawn gives a transparent colour.
        QRgb most = 0;
        for (auto each = counts.begin(); each != counts.end(); ++each)
            if (each.value() > counts.value(most))
                most = each.key();
        return QColor::fromRgba(most);
    };
    // Adds up the differences of the four channels and accepts a sum below 24: 5 in each channel
    // makes 20 and passes, 6 in each makes 24 and does not.
    const auto near = [](const QColor& a, const QColor& b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) +
                   qAbs(a.alpha() - b.alpha()) <
               24;
    };
    show(1100);
    for (int width : {1100, 390}) {
        SCOPED_TRACE(width);
        resize(width);
        auto* adding = new AddFeedViewController(root.data());
        adding->show();
        const QFont typed = adding->textField()->font();
        EXPECT_EQ(typed.weight(), QFont::Medium) << "the address is typed in the body's medium weight";
        EXPECT_EQ(typed.pointSizeF(), pantry::Font::preferredFont(pantry::TextStyle::body).pointSizeF());
        // Before a search the hint stands in the message's faint text colour.
        const QString hint = localized::text("feeds.SubscribeInfoText");
        const QColor hintColour = pantry::Color::tertiaryText().resolved(adding);
        // The hint is drawn in several lines, so each drawn piece of more than 10 characters found
        // within the hint counts as one. The final check makes sure the loop did not pass by
        // matching nothing.
        int hintLines = 0;
        for (const DrawnItem& item : drawnItems(adding))
            if (item.text.trimmed().size() > 10 && hint.contains(item.text.trimmed())) {
                ++hintLines;
                // Rich text keeps the alpha to a hundredth.
                EXPECT_EQ(item.color.rgb(), hintColour.rgb()) << item.text.toStdString();
                EXPECT_NEAR(item.color.alphaF(), hintColour.alphaF(), 0.01) << item.text.toStdString();
            }
        EXPECT_GT(hintLines, 0) << "no hint shown";
        const QList<pantry::Hairline*> lines = adding->findChildren<pantry::Hairline*>();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0]->geometry().left(), 0);
        EXPECT_EQ(lines[0]->width(), adding->width()) << "the hairline crosses the whole sheet";
        // The bottom of a QRect is its last row of pixels, hence the extra 1. A field from 10 to
        // 39 with the line at 64 leaves 64 - 39 - 1 = 24 pixels between them.
        EXPECT_EQ(lines[0]->y() - adding->textField()->geometry().bottom() - 1, 24);
        adding->textField()->setText(url("/site"));
        adding->search(adding->textField()->text());
        // Checked directly after the call and before any events run, so the spinner has to start
        // with the search and not with the first reply.
        EXPECT_TRUE(adding->progressView()->isVisible() && adding->progressView()->isAnimating());
        ASSERT_TRUE(waitFor([&] { return !adding->isSearching(); }, 30000));
        EXPECT_FALSE(adding->progressView()->isVisible());
        QListWidget* found = adding->feedList();
        ASSERT_EQ(found->count(), 2);
        // The rows are judged by what is drawn in the list's viewport, so colours, fonts and
        // positions are those a user sees.
        const QList<DrawnItem> rows = drawnItems(found->viewport());
        const auto title = drawnText(rows, QStringLiteral("Kitchen"));
        const auto address = drawnText(rows, url("/a.xml"));
        ASSERT_TRUE(title && address);
        EXPECT_EQ(title->color, pantry::Color::text().resolved(found));
        // Sizes are compared through QFontInfo, which gives the pixel size in use even for a font
        // set in points.
        EXPECT_EQ(QFontInfo(title->font).pixelSize(),
                  QFontInfo(pantry::Font::preferredFont(pantry::TextStyle::body)).pixelSize());
        EXPECT_EQ(title->font.weight(), QFont::Medium);
        EXPECT_EQ(address->color, pantry::Color::tertiaryText().resolved(found));
        EXPECT_EQ(QFontInfo(address->font).pixelSize(),
                  QFontInfo(pantry::Font::preferredFont(pantry::TextStyle::caption1)).pixelSize());
        EXPECT_EQ(address->font.weight(), QFont::Medium);
        // One pixel of overlap between the two text rectangles is allowed.
        EXPECT_GE(address->rect.top(), title->rect.bottom() - 1) << "the address stands under the title";
        const QColor tint = pantry::Color::applicationTint().resolved(found);
        const QColor faint = pantry::Color::quinaryText().resolved(found);
        // Each row is chosen in turn and both icons are looked at, so a check that stayed on the
        // former row would be noticed.
        for (int chosen : {0, 1}) {
            QTest::mouseClick(found->viewport(), Qt::LeftButton, {}, found->visualItemRect(found->item(chosen)).center());
            for (int row : {0, 1}) {
                const QColor shown = drawnIn(found->item(row)->icon());
                EXPECT_TRUE(near(shown, row == chosen ? tint : faint))
                    << "row " << row << " drawn in " << shown.name(QColor::HexArgb).toStdString();
            }
        }
        // Makes closing the sheet delete it. The deletion is deferred, so it is carried out below
        // before the next width gets a sheet of its own.
        adding->setAttribute(Qt::WA_DeleteOnClose);
        adding->reject();
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FeedScreensTest, InTheNarrowWindowAFeedIsAddedFromTheSheetOrCancelled)
{
    // The feed has a title and no entries, which is enough to subscribe to it and leaves no pages
    // to fetch.
    server.route("/feed.xml", 200, "application/rss+xml",
                 "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Kitchen</title><link>" +
                     server.url("/") + "</link></channel></rss>");
    show(390);
    Content::setCurrent(feeds());
    QApplication::processEvents();
    // Opens the section's sheet, chooses the entry for a new feed by its id, and returns the
    // dialog that appears, or null if none does.
    const auto openSheet = [&] {
        QTest::mouseClick(list()->moreButton(), Qt::LeftButton);
        SheetViewController* sheet = root->compactController()->sheetBar()->contentController();
        for (const auto& group : sheet->groups())
            for (const Source::Item& item : group)
                if (item.id == feeds().actionNew().id)
                    sheet->choose(item);
        QApplication::processEvents();
        return visibleTopLevelOf<AddFeedViewController>();
    };

    AddFeedViewController* adding = openSheet();
    ASSERT_TRUE(adding);
    // The dialog's parent leads back to the root window, not to a part of the narrow layout. This
    // is what lets it outlast the change of layout below.
    EXPECT_EQ(adding->window()->parentWidget()->window(), root.data()) << "the sheet stays with its window";
    adding->reject();
    QApplication::processEvents();
    // Opening the dialog and leaving it must not store a feed before one has been added.
    EXPECT_TRUE(all(*Store::shared().viewContext(), "FeedObject").empty());
    EXPECT_EQ(&Content::current(), &feeds());

    adding = openSheet();
    ASSERT_TRUE(adding);
    adding->textField()->setText(url("/feed.xml"));
    adding->search(adding->textField()->text());
    ASSERT_TRUE(waitFor([&] { return !adding->isSearching(); }, 30000));
    // There and back while a found feed is waiting to be added: the narrow layout the dialog was
    // opened from has been replaced by then.
    resize(1100);
    resize(390);
    ASSERT_TRUE(adding->isVisible()) << "the sheet outlives the crossing";
    QTest::mouseClick(adding->addButton(), Qt::LeftButton);
    // Subscribing finishes in later events, so each poll lets them run. It is done when the
    // section has the feed and the list shows it as selected.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return feeds().feeds().size() == 1 && list()->windowTitle() == "Kitchen";
    }));
    EXPECT_EQ(&Content::current(), &feeds());
    EXPECT_EQ(root->compactController()->selectedIndex(), 1) << "the Feeds tab";
    EXPECT_EQ(onTop(), nullptr);
}
