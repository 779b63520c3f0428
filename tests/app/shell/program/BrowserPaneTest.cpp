// The browser of the whole program with the recipe found on its page: the recipe beside the
// page cooks and goes onto the grocery list as a library recipe does, reads at a width the user
// can change and that is kept, an address opened from elsewhere shows its page without an edit
// of the address, a page without a title is remembered under "-", and beside a page without a
// recipe the pane shows its empty state.
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserSearchBar.h"
#include "app/browser/BrowserView.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/EditBookmarkController.h"
#include "app/browser/PreferredBrowserView.h"
#include "app/browser/Sites.h"
#include "app/cooking/CookingController.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/ui/Button.h"
#include "framework/viewer/InfoView.h"
#include "platform/defaults/Defaults.h"
#include "platform/ui/SplitView.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/LocalHttpServer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QWindow>

using namespace nimo;

namespace {

class BrowserPaneTest : public test::WholeProgram {
protected:
    BrowserContent& browser() const { return static_cast<BrowserContent&>(Content::browser()); }
    RecipeController* pane() const { return browser().recipe(); }

    static QByteArray recipePage(const QByteArray& title)
    {
        return "<html><head><title>" + title +
               "</title><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
               "\"@type\":\"Recipe\",\"name\":\"" +
               title +
               "\",\"recipeIngredient\":[\"2 tablespoons lemon juice\",\"1 cup buttermilk\",\"100 g flour\"],"
               "\"recipeInstructions\":[\"Whisk everything.\",\"Fry thin pancakes.\"]}</script></head><body><h1>" +
               title + "</h1><p>Pancakes for a weekend.</p></body></html>";
    }

    // The page opened in the browser as other screens open it, once the recipe beside it (or
    // behind the found-recipe button in a narrow window) is the page's.
    void openRecipePage(const QByteArray& title)
    {
        const QByteArray path = "/" + title.toLower().replace(' ', '-');
        server.route(path, 200, "text/html; charset=utf-8", recipePage(title));
        AppServices::shared().openURLInBrowser(QUrl(QString::fromLatin1(server.url(path))));
        ASSERT_TRUE(test::waitFor(
            [&] {
                const auto shown = pane()->recipe();
                return shown && shown->title() == QString::fromLatin1(title);
            },
            60000))
            << "no recipe found on the page";
        settle();
    }

    // The recipe's page in front: beside the page in a wide window, behind the found-recipe
    // button in a narrow one.
    void showPane()
    {
        if (CompactBrowserViewController* pager = browser().pager(); pager && pager->isVisible()) {
            pantry::ProminentButton* found = browser().browser()->foundRecipeButton();
            ASSERT_TRUE(test::waitFor([&] { return found->isVisible(); }));
            QTest::mouseClick(found, Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return pager->showsRecipe(); }));
        }
        ASSERT_TRUE(test::waitFor([&] { return pane()->isVisible(); }));
        settle();
    }

    // Adds the shown recipe to the library as the user does: Add (floating beside the page, in
    // the bar over it in a narrow window), then Save.
    void addShownRecipe()
    {
        RecipeBar* bar = pane()->barView();
        QAbstractButton* add =
            pane()->menuButton()->isVisible() ? static_cast<QAbstractButton*>(pane()->menuButton()) : bar->buttonAdd();
        ASSERT_TRUE(add->isVisible()) << "no Add";
        QTest::mouseClick(add, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return pane()->isEditingRecipe() && bar->buttonSave()->isVisible(); }));
        QTest::mouseClick(bar->buttonSave(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !pane()->isEditingRecipe() && pane()->recipe()->isExisting(); }));
    }

    static void clickEntry(pantry::InfoEntry* entry)
    {
        ASSERT_TRUE(entry->button()->isVisible()) << entry->label()->text().toStdString();
        QTest::mouseClick(entry->button(), Qt::LeftButton);
        settle();
    }

    static ShoppingListController* shownGroceries() { return shownWidget<ShoppingListController>(); }

    // Words of the view's text that run over the end of a line onto the next.
    static QStringList brokenWords(const QTextDocument* document)
    {
        QStringList broken;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            QTextLayout* layout = block.layout();
            for (int i = 0; layout && i + 1 < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const int end = line.textStart() + line.textLength();
                if (end > 0 && end < text.size() && !text.at(end - 1).isSpace() && !text.at(end).isSpace())
                    broken << text.mid(0, end) + QStringLiteral("/") + text.mid(end);
            }
        }
        return broken;
    }

    // The pill between the page and its recipe that resizes them.
    QWidget* dragHandle() const
    {
        for (QWidget* each : root()->regularController()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (each->isVisible() && each->cursor().shape() == Qt::SizeHorCursor)
                return each;
        return nullptr;
    }

    void restart()
    {
        closeOtherWindows();
        program.reset();
        Content::reset();
        program = std::make_unique<Program>();
        ASSERT_EQ(program->start({}), Program::Start::running);
        window = program->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    test::LocalHttpServer server;
};

TEST_F(BrowserPaneTest, theRecipeOfAPageCooksAndGoesOnTheGroceriesAsALibraryRecipeDoesBeforeAndAfterItIsSaved)
{
    int page = 0;
    for (int width : {wide, narrow}) {
        resize(width, 800);
        const QByteArray title = "Buttermilk pancakes " + QByteArray::number(++page);
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        openRecipePage(title);
        showPane();
        for (bool saved : {false, true}) {
            SCOPED_TRACE(saved ? "saved" : "not saved");
            if (saved) {
                ASSERT_NO_FATAL_FAILURE(addShownRecipe());
                settle();
            }
            pantry::InfoView* info = pane()->infoView();

            clickEntry(info->cook);
            CookingController& cookMode = CookingController::shared();
            ASSERT_TRUE(test::waitFor([&] { return cookMode.isPresented(); })) << "Cook opened nothing";
            ASSERT_TRUE(cookMode.selectedCooking());
            EXPECT_EQ(cookMode.selectedCooking()->page().title(), QString::fromLatin1(title));
            QTest::mouseClick(cookMode.closeButton(), Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return !cookMode.isPresented(); }));
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));

            clickEntry(info->groceries);
            ShoppingListController* groceries = shownGroceries();
            ASSERT_TRUE(groceries) << "Groceries opened nothing";
            QStringList items;
            for (const auto& item : groceries->items())
                items << item->title.value_or(QString());
            EXPECT_TRUE(items.contains(QStringLiteral("lemon juice"))) << items.join(u',').toStdString();
            closeOtherWindows();
        }
    }
}

TEST_F(BrowserPaneTest, theRecipeBesideThePageReadsAtAWidthTheUserChangesAndThatIsKept)
{
    resize(wide, 800);
    openRecipePage("Lemon pancakes");
    showPane();
    // The Browser in front closed the sidebar; the user opens it again beside the page.
    showSidebar(root()->regularController());
    ASSERT_TRUE(root()->regularController()->splitView()->isSidebarVisible());
    const int readable = pane()->width();
    EXPECT_GE(readable, RegularViewController::minimumSupplementaryWidth) << "beside the page and the sidebar";
    const QStringList broken = brokenWords(pane()->ingredientsView()->document());
    EXPECT_TRUE(broken.isEmpty()) << broken.join(QStringLiteral(", ")).toStdString();

    // The pill follows the pointer: the drag is told in the window's points.
    QWidget* handle = dragHandle();
    ASSERT_TRUE(handle);
    QWindow* native = window->windowHandle();
    const QPoint grip = handle->mapTo(window, handle->rect().center());
    QTest::mousePress(native, Qt::LeftButton, {}, grip);
    QTest::mouseMove(native, grip - QPoint(60, 0));
    QTest::mouseMove(native, grip - QPoint(120, 0));
    QTest::mouseRelease(native, Qt::LeftButton, {}, grip - QPoint(120, 0));
    settle();
    const int given = pane()->width();
    EXPECT_NEAR(given, readable + 120, 2);

    restart();
    resize(wide, 800);
    openRecipePage("Lemon pancakes again");
    showPane();
    showSidebar(root()->regularController());
    EXPECT_NEAR(pane()->width(), given, 2) << "the width given is kept at the next start";
}

TEST_F(BrowserPaneTest, openInBrowserShowsThePageWithTheKeyboardAndNoEditOfItsAddress)
{
    int page = 0;
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QByteArray path = "/soup/" + QByteArray::number(++page);
        const QString title = QStringLiteral("Soup page %1").arg(page);
        server.route(path, 200, "text/html; charset=utf-8",
                     "<html><head><title>" + title.toUtf8() + "</title></head><body><p>Soup</p></body></html>");
        openRecipe(libraryRecipe(title, QString::fromLatin1(server.url(path))));
        key(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        BrowserViewController* shown = browser().browser();
        ASSERT_TRUE(test::waitFor([&] { return shown && shown->isVisible() && shown->browserView()->title() == title; },
                                  60000));
        settle();
        EXPECT_FALSE(shown->searchController()->isActive()) << "the address is being edited";
        EXPECT_FALSE(shown->isShowingSuggestions()) << "suggestions cover the page";
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused && (focused == shown->browserView() || shown->browserView()->isAncestorOf(focused)))
            << "the keyboard is with " << (focused ? focused->metaObject()->className() : "nothing");
    }
}

TEST_F(BrowserPaneTest, aPageWithoutATitleIsRememberedUnderADash)
{
    resize(wide, 800);
    server.route("/untitled", 200, "text/html; charset=utf-8", "<html><body><p>Soup without a name</p></body></html>");
    const QString address = QString::fromLatin1(server.url("/untitled"));
    AppServices::shared().openURLInBrowser(QUrl(address));
    BrowserViewController* shown = browser().browser();
    ASSERT_TRUE(test::waitFor(
        [&] {
            return shown->browserView()->url().path() == QStringLiteral("/untitled") &&
                   shown->searchController()->searchBar()->progress() >= 1;
        },
        60000));

    std::optional<Sites::Site> visit;
    Sites::Entries entries([&](const QList<Sites::Site>&, const QList<Sites::Site>& history) {
        for (const Sites::Site& site : history)
            if (site.url == address)
                visit = site;
    });
    ASSERT_TRUE(test::waitFor([&] { return visit.has_value(); })) << "the visit is not in the history";
    EXPECT_EQ(visit->label.toStdString(), "-");

    BrowserSearchBar* bar = shown->searchController()->searchBar();
    QTest::mouseClick(bar->imageButton(), Qt::LeftButton);
    EditBookmarkController* editor = shownWidget<EditBookmarkController>();
    ASSERT_TRUE(editor) << "no bookmark sheet";
    EXPECT_EQ(editor->textField()->text().toStdString(), "-");
}

TEST_F(BrowserPaneTest, besideAPageWithoutARecipeThePaneShowsItsEmptyState)
{
    // Its one line of method is found, which is no recipe.
    server.route("/no-recipe", 200, "text/html; charset=utf-8",
                 "<html><head><title>About our kitchen</title><script type=\"application/ld+json\">"
                 "{\"@context\":\"https://schema.org\",\"@type\":\"Recipe\",\"name\":\"About our kitchen\","
                 "\"recipeInstructions\":[\"We cook on Sundays.\"]}</script></head><body><h1>About our kitchen</h1>"
                 "<p>We cook on Sundays.</p></body></html>");
    for (int width : {wide, narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        const QString before = width == wide ? QStringLiteral("Lemon pancakes") : QStringLiteral("Buttermilk pancakes");
        openRecipePage(before.toLatin1());
        AppServices::shared().openURLInBrowser(QUrl(QString::fromLatin1(server.url("/no-recipe"))));
        QWidget* placeholder = pane()->findChild<QWidget*>(QStringLiteral("RecipePlaceholder"));
        ASSERT_TRUE(placeholder);
        // Until the page has been read: its recipe, or the page loaded, the recipe of the page
        // before gone from the pane (the page is read a moment after it loads) and the pane done
        // waiting.
        BrowserViewController* shown = browser().browser();
        const auto showing = [&](const QString& title) { return pane()->recipe() && pane()->recipe()->title() == title; };
        const auto titled = [&] { return showing(QStringLiteral("About our kitchen")); };
        ASSERT_TRUE(test::waitFor(
            [&] {
                return titled() || (shown->browserView()->title() == QStringLiteral("About our kitchen") &&
                                    shown->searchController()->searchBar()->progress() >= 1 && !showing(before) &&
                                    !pane()->isIndicatorSpinning());
            },
            60000));
        settle();
        EXPECT_FALSE(titled()) << "the pane shows the page as a recipe";
        EXPECT_TRUE(placeholder->isVisibleTo(pane())) << "the pane's empty state is hidden";
        EXPECT_FALSE(browser().browser()->foundRecipeButton()->isVisible());
        if (width == wide) {
            EXPECT_TRUE(placeholder->isVisible()) << "the empty state is not seen beside the page";
        }
    }
}

// The address field holds the keyboard only while the address is edited: after the program
// started again with the Browser in front, and after a bookmark was saved from its sheet, a
// click into it shows the editing face with the whole address to type over, and Escape leaves
// the page as it was. Wide and narrow.
TEST_F(BrowserPaneTest, aClickInTheAddressAfterARestartOrASavedBookmarkEditsTheWholeAddress)
{
    server.route("/kitchen", 200, "text/html; charset=utf-8",
                 "<html><head><title>Kitchen</title></head><body><p>Pots and pans</p></body></html>");
    const QString address = QString::fromLatin1(server.url("/kitchen"));
    // With an engine chosen, the next start opens the page again rather than the chooser.
    pantry::Settings::shared().setSearchEngine(QStringLiteral("DuckDuckGo"));
    for (int width : {wide, narrow})
        for (const char* after : {"a restart", "a saved bookmark"}) {
            SCOPED_TRACE(std::string(width == wide ? "wide, after " : "narrow, after ") + after);
            resize(width, 800);
            AppServices::shared().openURLInBrowser(QUrl(address));
            const auto loaded = [&] {
                BrowserViewController* shown = browser().browser();
                return shown && shown->isVisible() && shown->browserView()->title() == QStringLiteral("Kitchen") &&
                       shown->searchController()->searchBar()->progress() >= 1;
            };
            ASSERT_TRUE(test::waitFor(loaded, 60000));
            if (std::string_view(after) == "a restart") {
                // A page whose reading never finished is not opened again.
                ASSERT_TRUE(test::waitFor(
                    [] { return !platform::Defaults::standard().value(BrowserView::crashedKey).toBool(); }, 60000));
                restartProgram();
                resize(width, 800);
                ASSERT_TRUE(test::waitFor(loaded, 60000)) << "the Browser is not in front again";
            } else {
                QTest::mouseClick(browser().browser()->searchController()->searchBar()->imageButton(), Qt::LeftButton);
                EditBookmarkController* sheet = shownWidget<EditBookmarkController>();
                ASSERT_TRUE(sheet) << "no bookmark sheet";
                QPointer<EditBookmarkController> open(sheet);
                QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
                ASSERT_TRUE(test::waitFor([&] { return !open || !open->isVisible(); }));
            }
            // The window in front again, as the desktop gives it back once the sheet is gone.
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            settle();
            BrowserViewController* shown = browser().browser();
            BrowserSearchController* search = shown->searchController();
            BrowserSearchBar* bar = search->searchBar();
            EXPECT_FALSE(bar->field()->hasFocus() && !search->isActive())
                << "the address field holds the keyboard without an edit";

            QTest::mouseClick(bar->field(), Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return search->isActive(); })) << "the click starts no edit";
            settle();
            EXPECT_TRUE(bar->cancelButton()->isVisible());
            EXPECT_TRUE(shown->isShowingSuggestions());
            EXPECT_EQ(bar->field()->text(), address);
            QTest::keyClicks(bar->field(), QStringLiteral("soup"));
            EXPECT_EQ(bar->field()->text(), QStringLiteral("soup")) << "the typing went into the address";
            QTest::keyClick(bar->field(), Qt::Key_Escape);
            settle();
            EXPECT_FALSE(search->isActive());
            EXPECT_FALSE(shown->isShowingSuggestions());
            EXPECT_EQ(bar->field()->text(), QStringLiteral("127.0.0.1"));
            EXPECT_EQ(shown->browserView()->url().toString(QUrl::FullyEncoded), address);
        }
}

// Choosing the Browser in the wide window's sidebar shows its page, or on first use the engine
// chooser, with no edit of the address and no suggestions over them.
TEST_F(BrowserPaneTest, choosingTheBrowserInTheSidebarStartsNoEditOfTheAddress)
{
    pantry::NSUserDefaults::nimo().remove(pantry::Settings::searchEngineKey);
    restartProgram();
    resize(wide, 800);
    const auto recipe = libraryRecipe(QStringLiteral("Leek soup"));
    for (const char* when : {"first use", "with an engine chosen"}) {
        SCOPED_TRACE(when);
        // The user was reading the library: a recipe chosen in its list.
        openRecipe(recipe);
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {},
                          rowCentre(rows, localized::text(QStringLiteral(".Browser"))));
        ASSERT_TRUE(test::waitFor([&] { return browser().browser() && browser().browser()->isVisible(); }));
        settle();
        BrowserViewController* shown = browser().browser();
        BrowserSearchController* search = shown->searchController();
        EXPECT_FALSE(search->isActive()) << "the address is being edited";
        EXPECT_FALSE(shown->isShowingSuggestions()) << "suggestions cover the page";
        EXPECT_FALSE(search->searchBar()->field()->hasFocus()) << "the address field has the keyboard";
        if (std::string_view(when) == "first use") {
            auto* chooser = shownWidget<PreferredBrowserView>();
            ASSERT_TRUE(chooser) << "no chooser on first use";
            QAbstractButton* engine = nullptr;
            for (QAbstractButton* each : chooser->findChildren<QAbstractButton*>())
                if (each->isVisible())
                    engine = each;
            ASSERT_TRUE(engine);
            const QWidget* onTop = window->childAt(engine->mapTo(window, engine->rect().center()));
            EXPECT_TRUE(onTop == engine || engine->isAncestorOf(onTop)) << "the engines are covered";
            QTest::mouseClick(engine, Qt::LeftButton);
            ASSERT_TRUE(test::waitFor([&] { return pantry::Settings::shared().hasPreferredSearchEngine(); }));
        }
    }
}

// On a small screen's window, wide and narrow, the first-use engine chooser shows its heading
// and each engine's title and host whole: what the browser has no room for scrolls.
TEST_F(BrowserPaneTest, theEngineChooserShowsEveryEngineWholeInASmallWindow)
{
    pantry::NSUserDefaults::nimo().remove(pantry::Settings::searchEngineKey);
    restartProgram();
    for (const int width : {1016, narrow}) {
        SCOPED_TRACE(width);
        resize(width, 508);
        Content::setCurrent(browser());
        settle();
        auto* chooser = shownWidget<PreferredBrowserView>();
        ASSERT_TRUE(chooser) << "no chooser on first use";
        auto* scroller = chooser->findChild<QScrollArea*>();
        QWidget* sight = scroller ? scroller->viewport() : chooser;
        for (QLabel* label : chooser->findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            if (scroller)
                scroller->ensureWidgetVisible(label, 0, 0);
            settle();
            const QRect shown(label->mapTo(sight, QPoint(0, 0)), label->size());
            EXPECT_TRUE(sight->rect().contains(shown)) << label->text().toStdString() << " out of sight";
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << label->text().toStdString() << " is squeezed";
        }
    }
}

} // namespace
