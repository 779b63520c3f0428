// A recipe found on a page and a feed's recipe are read in the library's recipe screen, in both
// layouts of the whole program: they offer Add this Recipe and the recipe menu with what each may
// do (a page's recipe no delete, a feed's recipe Delete from Feed…); Add stores the recipe, Delete
// from Feed… asks and takes it out of its feed, Export writes the file, Share hands on the page
// and Copy Nimo Link puts the saved recipe's link on the clipboard.
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/library/RecipeListQuery.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/LocalStore.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Button.h"
#include "platform/ui/NavigationStack.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/FilePickers.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TempFolder.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextEdit>

using namespace nimo;

namespace {

const QStringList pageRecipeMenu = {"Add this Recipe…", "Print…", "Share", "Export"};
const QStringList feedRecipeMenu = {"Add this Recipe…", "Print…",          "Share",
                                    "Export",           "Open in Browser", "Delete from Feed…"};
// A feed's recipe with a page of its own.
const QMap<QString, QString> pancakePage = {{QStringLiteral("link"), QStringLiteral("http://127.0.0.1:1/pancakes")},
                                            {QStringLiteral("ingredients"), QStringLiteral("2 eggs\n1 cup milk")}};

class FoundRecipeScreenFlow : public test::WholeProgram {
protected:
    // The sections start with the program, not with what a test before left of them.
    void SetUp() override
    {
        Content::reset();
        WholeProgram::SetUp();
    }

    static BrowserContent& browser() { return static_cast<BrowserContent&>(Content::browser()); }
    static FeedsContent& feeds() { return static_cast<FeedsContent&>(Content::feeds()); }

    // A page with the recipe opened in the browser, its recipe in front: beside the page in a
    // wide window, behind the found-recipe button in a narrow one.
    void openRecipePage(const QString& title)
    {
        const QByteArray path = "/" + title.toLower().replace(u' ', u'-').toUtf8();
        server.route(path, 200, "text/html; charset=utf-8",
                     "<html><head><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
                     "\"@type\":\"Recipe\",\"name\":\"" +
                         title.toUtf8() +
                         "\",\"recipeIngredient\":[\"2 eggs\",\"1 cup buttermilk\",\"100 g flour\"],"
                         "\"recipeInstructions\":[\"Whisk everything.\",\"Fry thin pancakes.\"]}</script></head>"
                         "<body><h1>" +
                         title.toUtf8() + "</h1></body></html>");
        AppServices::shared().openURLInBrowser(QUrl(QString::fromLatin1(server.url(path))));
        RecipeController* screen = browser().recipe();
        ASSERT_TRUE(
            test::waitFor([&] { return screen && screen->recipe() && screen->recipe()->title() == title; }, 60000))
            << "no recipe found on the page";
        if (CompactBrowserViewController* pager = browser().pager(); pager && pager->isVisible()) {
            pantry::ProminentButton* found = browser().browser()->foundRecipeButton();
            ASSERT_TRUE(test::waitFor([&] { return found->isVisible(); }));
            QTest::mouseClick(found, Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return pager->showsRecipe(); }));
        }
        ASSERT_TRUE(test::waitFor([&] { return screen->isVisible(); }));
        settle();
    }

    static QStringList storedFeedTitles()
    {
        QStringList titles;
        const auto stored = LocalStore::shared().viewContext()->fetch<FeedRecipeObject>(
            platform::FetchRequest(QStringLiteral("FeedRecipeObject")));
        for (const auto& each : stored.objects)
            titles << each->title().value_or(QString());
        return titles;
    }

    // The Feeds section in front with all its recipes, whatever feed an earlier flow left chosen,
    // the recipe's row clicked.
    void openFeedRecipe(const std::shared_ptr<FeedRecipeObject>& recipe)
    {
        Content::setCurrent(feeds());
        feeds().setSelectedItem(feeds().entryAll());
        settle();
        RecipeRows* rows = feeds().list()->rows();
        const QString uri = objectUriText(recipe->objectID());
        ASSERT_TRUE(test::waitFor([&] { return rows->snapshot().itemIdentifiers().contains(uri); }));
        clickIndex(rows->collectionView(), rows->modelIndex(uri));
        RecipeController* screen = feeds().recipe();
        ASSERT_TRUE(test::waitFor(
            [&] { return screen->isVisible() && screen->recipe() && screen->recipe()->store() == recipe; }));
        settle();
    }

    // Where the screen has no text and no button of its own, the pointer's menu is the recipe's.
    static std::pair<QWidget*, QPoint> plainSpot(RecipeController* screen)
    {
        for (int y = screen->height() / 2; y < screen->height() - 4; y += 7)
            for (int x : {2, 6, screen->width() - 3}) {
                QWidget* hit = screen->childAt(x, y);
                bool plain = hit != nullptr;
                for (QWidget* each = hit; plain && each && each != screen; each = each->parentWidget())
                    plain = !qobject_cast<QTextEdit*>(each) && !qobject_cast<QLineEdit*>(each) &&
                            !qobject_cast<QAbstractButton*>(each);
                if (plain)
                    return {hit, hit->mapFrom(screen, QPoint(x, y))};
            }
        return {screen, QPoint(2, screen->height() / 2)};
    }

    // Right-clicks the screen and follows the entries through the submenus they open, clicking
    // the last.
    static bool chooseFromScreen(RecipeController* screen, const QStringList& path)
    {
        const auto [widget, at] = plainSpot(screen);
        qsizetype next = 0;
        QMenu* last = nullptr;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || menu == last)
                return;
            last = menu;
            if (++next == path.size())
                watch.stop();
            clickEntry(menu, path[next - 1]);
        });
        watch.start();
        rightClick(widget, at);
        test::waitFor([&] { return next == path.size(); }, 10000);
        watch.stop();
        settle();
        return next == path.size();
    }

    // The entries of the recipe's menu as the pointer opens it over the screen.
    static QStringList menuEntries(RecipeController* screen)
    {
        const auto [widget, at] = plainSpot(screen);
        rightClick(widget, at);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return {QStringLiteral("(no menu)")};
        QStringList entries;
        for (QAction* each : menu->actions())
            if (!each->isSeparator() && each->isVisible())
                entries << each->text().remove(u'&');
        menu->close();
        settle();
        return entries;
    }

    // What adds the shown recipe: the round button over a recipe read with the bar hidden, the
    // bar's Add where the bar shows.
    static QAbstractButton* addButton(RecipeController* screen)
    {
        if (screen->menuButton()->isVisible())
            return screen->menuButton();
        return screen->barView()->isVisible() ? screen->barView()->buttonAdd() : nullptr;
    }

    // Add, then the bar's Save, as the user adds a recipe to the library.
    static void addShown(RecipeController* screen)
    {
        QAbstractButton* add = addButton(screen);
        ASSERT_TRUE(add && add->isVisible()) << "no Add";
        QTest::mouseClick(add, Qt::LeftButton);
        RecipeBar* bar = screen->barView();
        ASSERT_TRUE(test::waitFor([&] { return screen->isEditingRecipe() && bar->buttonSave()->isVisible(); }));
        QTest::mouseClick(bar->buttonSave(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !screen->isEditingRecipe() && screen->recipe()->isExisting(); }));
        settle();
    }

    // The screen offers to add its recipe: titled beside the page or list, a plus over the narrow
    // window, Add in the bar over the narrow browser's page.
    static void expectAddOffered(RecipeController* screen, bool wideWindow, bool inBar)
    {
        ASSERT_TRUE(test::waitFor([&] { return addButton(screen) != nullptr; }));
        if (inBar) {
            EXPECT_TRUE(screen->barView()->buttonAdd()->title().value_or(QString()).contains(
                QStringLiteral("Add this Recipe")));
            EXPECT_FALSE(screen->menuButton()->isVisible()) << "the bar is shown: nothing floats";
            return;
        }
        pantry::FullScreenButton* add = screen->menuButton();
        EXPECT_TRUE(screen->closeButton()->isVisible()) << "the round buttons float over the recipe";
        EXPECT_EQ(add->toolTip(), QStringLiteral("Add this Recipe"));
        EXPECT_EQ(add->imageName(), wideWindow ? QStringLiteral("plus.circle") : QStringLiteral("plus"));
        EXPECT_EQ(add->text(), wideWindow ? QStringLiteral("Add this Recipe") : QString());
    }

    test::LocalHttpServer server;
    test::TempFolder files;
};

TEST_F(FoundRecipeScreenFlow, aPagesRecipeIsAddedFromTheLibrarysScreenWithItsMenuInBothLayouts)
{
    int page = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString title = QStringLiteral("Found buttermilk pancakes %1").arg(++page);
        ASSERT_NO_FATAL_FAILURE(openRecipePage(title));
        RecipeController* screen = browser().recipe();
        ASSERT_NO_FATAL_FAILURE(expectAddOffered(screen, width == wide, width == narrow));
        EXPECT_EQ(menuEntries(screen), pageRecipeMenu);

        // Export writes the recipe where the user puts it.
        const QString exported = files.file(QStringLiteral("export %1.md").arg(page));
        ASSERT_TRUE(chooseFromScreen(screen, {QStringLiteral("Export"), QStringLiteral("Markdown…")}));
        auto* picker = shownWindow<QFileDialog>();
        ASSERT_TRUE(picker) << "Export asked for no place";
        test::typeIntoPicker(picker, exported);
        ASSERT_TRUE(test::waitFor([&] { return QFileInfo::exists(exported); }));
        QFile written(exported);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(written.readAll()).contains(title));

        ASSERT_NO_FATAL_FAILURE(addShown(screen));
        const auto stored = RecipeObject::findTitle(title);
        ASSERT_TRUE(stored) << "Add stored nothing";
        EXPECT_EQ(screen->recipe()->store(), stored) << "the screen shows the library's recipe";
        ASSERT_TRUE(chooseFromScreen(screen, {QStringLiteral("Copy Nimo Link")}));
        EXPECT_EQ(QApplication::clipboard()->text(), pantry::URL::url(*stored->id())->toString());
    }
}

TEST_F(FoundRecipeScreenFlow, aFeedsRecipeIsAddedOrDeletedFromItsFeedThroughTheLibrarysScreenInBothLayouts)
{
    const auto feed = subscribedFeed(QStringLiteral("Weekend pancakes"));
    for (int width : {wide, narrow}) {
        const char* layout = width == wide ? "wide" : "narrow";
        SCOPED_TRACE(layout);
        resize(width, 800);
        const auto unwanted = feedRecipe(feed, QStringLiteral("Burnt pancakes %1").arg(layout), pancakePage);
        const auto wanted = feedRecipe(feed, QStringLiteral("Feed pancakes %1").arg(layout), pancakePage);

        ASSERT_NO_FATAL_FAILURE(openFeedRecipe(unwanted));
        RecipeController* screen = feeds().recipe();
        ASSERT_NO_FATAL_FAILURE(expectAddOffered(screen, width == wide, false));
        EXPECT_EQ(menuEntries(screen), feedRecipeMenu);
        ASSERT_TRUE(chooseFromScreen(screen, {QStringLiteral("Delete from Feed…")}));
        auto* question = shownWindow<QMessageBox>();
        ASSERT_TRUE(question) << "the delete asked nothing";
        EXPECT_TRUE(storedFeedTitles().contains(*unwanted->title())) << "deleted before the answer";
        QAbstractButton* confirm = nullptr;
        for (QAbstractButton* each : question->buttons())
            if (each->text().remove(u'&') == QStringLiteral("Delete"))
                confirm = each;
        ASSERT_TRUE(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !storedFeedTitles().contains(*unwanted->title()); }))
            << "the recipe stayed in its feed";
        EXPECT_TRUE(test::waitFor([&] { return screen->isEmpty(); })) << "the deleted recipe is still read";

        ASSERT_NO_FATAL_FAILURE(openFeedRecipe(wanted));
        // Share hands on the recipe's page.
        QApplication::clipboard()->clear();
        ASSERT_TRUE(
            chooseFromScreen(screen, {QStringLiteral("Share"), QStringLiteral("Link…"), QStringLiteral("Copy Link")}));
        EXPECT_TRUE(test::waitFor([] {
            return QApplication::clipboard()->text() == QStringLiteral("http://127.0.0.1:1/pancakes");
        })) << QApplication::clipboard()->text().toStdString();
        ASSERT_NO_FATAL_FAILURE(addShown(screen));
        EXPECT_TRUE(RecipeObject::findTitle(*wanted->title())) << "Add stored nothing";
    }
}

} // namespace

namespace {

class FoundRecipeBarFlow : public FoundRecipeScreenFlow { };

// The narrow window's bar over every section: none, unless a screen there shows its own.
bool containerBarShown(RootViewController* root)
{
    WindowNavigationController* container = root->compactContainerController();
    return container && container->stack()->bar()->isVisible();
}

// Back from a found recipe to its page in the narrow browser, the other sections and the recipes
// they open keep no bar of the browser's recipe: a recipe is read with its round buttons alone,
// and again after a second visit.
TEST_F(FoundRecipeBarFlow, theNarrowBrowsersRecipeLeavesNoBarOverTheOtherSections)
{
    resize(narrow, 800);
    const auto soup = libraryRecipe(QStringLiteral("Lentil soup"));
    for (const QString& title : {QStringLiteral("Buttermilk pancakes"), QStringLiteral("Potato pancakes")}) {
        SCOPED_TRACE(title.toStdString());
        openRecipePage(title);
        RecipeController* found = browser().recipe();
        ASSERT_TRUE(found->leftButton()->isVisible()) << "the way back to the page";
        QTest::mouseClick(found->leftButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !browser().pager()->showsRecipe(); }));
        settle();

        showList();
        EXPECT_FALSE(containerBarShown(root())) << "an empty bar over the Recipes list";
        openRecipe(soup);
        RecipeController* screen = recipeScreen();
        ASSERT_TRUE(screen->isPushedOverLayout());
        EXPECT_FALSE(containerBarShown(root())) << "a bar with a back arrow over the recipe";
        EXPECT_TRUE(screen->closeButton()->isVisible());
        EXPECT_TRUE(screen->menuButton()->isVisible());
        const QRect back = screen->closeButton()->geometry();
        EXPECT_LT(back.top(), 20) << "the round back button sits at the window's top";
        showList();
        Content::setCurrent(browser());
        settle();
    }
}

} // namespace
