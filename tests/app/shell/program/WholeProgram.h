#pragma once

#include "app/Features.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedsContent.h"
#include "app/cooking/CookingController.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeRows.h"
#include "app/library/RecipesContent.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/ItemList.h"
#include "app/shell/Program.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/SourceViewController.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/ImagesView.h"
#include "framework/viewer/InfoView.h"
#include "platform/objects/Context.h"
#include "platform/ui/Animator.h"
#include "platform/ui/SnapshotListView.h"
#include "platform/ui/SplitView.h"
#include "tests/app/shell/program/OwnRuntimeFolder.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/Wait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <functional>
#include <gtest/gtest.h>

namespace nimo::test {

// The program as its main() builds it, every part installed, in a window of the given size
// that has the keyboard; driven by clicks, keys and menus as a user drives it.
class WholeProgram : public ::testing::Test {
protected:
    static constexpr int narrow = 420;
    static constexpr int wide = 1100;

    void SetUp() override
    {
        platform::Animator::setAnimationsEnabled(false);
        forgetWindowState();
        // Sections a test of a bare program in the same run left behind are not this program's.
        Content::reset();
        startWithKeyboard();
    }

    void TearDown() override { endProgram(); }

    // Starts the program as its main() does, on the stores and state there are, once its
    // window shows.
    void startProgram()
    {
        installFeatures();
        program = std::make_unique<Program>();
        ASSERT_EQ(program->start({}), Program::Start::running);
        window = program->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // Ends the program as the user does, its windows closed.
    void endProgram()
    {
        closeOtherWindows();
        program.reset();
        AppServices::shared() = AppServices();
        Content::reset();
    }

    // Ends the program as the process ends, and starts it again on what its store files hold.
    void restartProgram()
    {
        endProgram();
        Store::shared().finishPendingWork();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        settle();
        startWithKeyboard();
    }

    // Starts the program, its window with the keyboard.
    void startWithKeyboard()
    {
        startProgram();
        if (HasFatalFailure())
            return;
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    RootViewController* root() const { return program->root(); }

    // Closes every shown window but the program's own: dialogs, sheets, a scanner.
    void closeOtherWindows()
    {
        for (QWidget* each : QApplication::topLevelWidgets())
            if (each != window && each->isVisible())
                each->close();
        settle();
    }

    // Resizes the window and waits for the layout that width shows.
    void resize(int width, int height)
    {
        window->resize(width, height);
        ASSERT_TRUE(waitFor([&] {
            return RootViewController::isCompactWidth(root()->width()) ? root()->compactController() != nullptr
                                                                       : root()->regularController() != nullptr;
        }));
        settle();
    }

    // Lets queued work, deferred deletions and layouts run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A key pressed in the program's window, which has the keyboard back once the dialogs
    // over it have closed, as a window manager gives it back.
    void key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        }
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && focused->window() == window ? focused : window, Qt::Key(key), modifiers);
        settle();
    }

    // The visible top-level window of the class, once one is up.
    template<class Widget> static Widget* shownWindow(int ms = 10000)
    {
        return shownAmong<Widget>(&QApplication::topLevelWidgets, ms);
    }

    // The visible widget of the class, top-level or presented inside the program's window, once
    // one is up.
    template<class Widget> static Widget* shownWidget(int ms = 10000)
    {
        return shownAmong<Widget>(&QApplication::allWidgets, ms);
    }

    template<class Widget> static Widget* shownAmong(QWidgetList (*widgets)(), int ms)
    {
        Widget* found = nullptr;
        waitFor(
            [&] {
                for (QWidget* each : widgets())
                    if (auto* widget = qobject_cast<Widget*>(each); widget && widget->isVisible())
                        found = widget;
                return found != nullptr;
            },
            ms);
        return found;
    }

    // Clicks an entry of a shown menu as a hand does: the pointer on it, pressed and released.
    static void clickEntry(QMenu* menu, const QString& title)
    {
        for (QAction* each : menu->actions())
            if (each->text().remove(QLatin1Char('&')) == title) {
                const QPoint at = menu->actionGeometry(each).center();
                QTest::mouseMove(menu, at);
                QTest::mouseClick(menu, Qt::LeftButton, {}, at);
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString() << " in the menu";
        menu->close();
    }

    // Runs `open`, which shows a menu, and hands the menu to `handle` once it is up, which is to
    // close it; false when no menu came.
    static bool withMenu(const std::function<void()>& open, const std::function<void(QMenu*)>& handle)
    {
        const bool shown = test::withMenu(open, handle);
        settle();
        return shown;
    }

    // Runs `open`, which shows a menu, and clicks the entry once the menu is up.
    static bool choose(const std::function<void()>& open, const QString& title)
    {
        return withMenu(open, [&](QMenu* menu) { clickEntry(menu, title); });
    }

    // The menu bar's menu with the title, chosen from the bar with a click, then its entry.
    bool chooseFromMenuBar(const QString& menuTitle, const QString& entry)
    {
        QMenuBar* bar = window->menuBar();
        for (QAction* each : bar->actions())
            if (each->text().remove(QLatin1Char('&')) == menuTitle)
                return choose([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(each).center()); },
                              entry);
        ADD_FAILURE() << "no menu " << menuTitle.toStdString();
        return false;
    }

    // A click at a point of the window, taken by whatever widget lies there on top, as the
    // system delivers it.
    void clickAt(QPoint inWindow, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget* target = window->childAt(inWindow);
        if (!target)
            target = window;
        QTest::mouseClick(target, button, {}, target->mapFrom(window, inWindow));
        settle();
    }

    // A click on the button with the title of the question the program asks.
    static void clickAnswer(const QString& title)
    {
        auto* box = shownWindow<QMessageBox>();
        ASSERT_TRUE(box) << "no question came";
        for (QAbstractButton* each : box->buttons())
            if (each->text().remove(u'&') == title) {
                QTest::mouseClick(each, Qt::LeftButton);
                settle();
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }

    // A right-click as the system delivers it: the press, the request for the context menu
    // at that point, the release.
    static void rightClick(QWidget* widget, QPoint at)
    {
        QTest::mousePress(widget, Qt::RightButton, {}, at);
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &request);
        QTest::mouseRelease(widget, Qt::RightButton, {}, at);
        settle();
    }

    // Both clicks of a double-click as the system delivers them: press, release, the second
    // press as a double-click, release.
    static void doubleClick(QWidget* widget, QPoint at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
        settle();
    }

    // Clicks the centre of a row of a list view, scrolled into sight first.
    static void clickIndex(QAbstractItemView* view, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton)
    {
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), button, {}, view->visualRect(index).center());
        settle();
    }

    // The wide window's sidebar row with the title, scrolled into sight: the list and the row's
    // index, invalid when there is no such row.
    std::pair<platform::SnapshotListView*, QModelIndex> sidebarRow(const QString& title) const
    {
        showSidebar(root()->regularController());
        ItemList* rows = root()->regularController()->sourceViewController()->list();
        platform::SnapshotListView* view = rows->view();
        QModelIndex index;
        for (const ItemList::Row& row : rows->rows())
            if (row.kind == ItemList::Row::Kind::item && row.item.displayTitle() == title)
                if (const auto key = rows->key(row.item.id))
                    index = view->rows()->index(view->rows()->row(*key));
        if (index.isValid())
            view->scrollTo(index);
        return {view, index};
    }

    // The wide window's sidebar opened with its button, as another section chosen closed it.
    static void showSidebar(RegularViewController* regular)
    {
        if (regular->splitView()->isSidebarVisible())
            return;
        QTest::mouseClick(sidebarButton(), Qt::LeftButton);
        EXPECT_TRUE(waitFor([&] { return regular->splitView()->isSidebarVisible(); })) << "the sidebar stays closed";
        settle();
    }

    // The rows of the sidebar the window shows: the wide window's, opened, or the narrow one's
    // sheet, raised.
    ItemList* sidebarRows()
    {
        if (auto* regular = root()->regularController()) {
            showSidebar(regular);
            return regular->sourceViewController()->list();
        }
        SheetBar* bar = root()->compactController()->sheetBar();
        if (!bar->isExpanded()) {
            bar->expand();
            EXPECT_TRUE(test::waitFor([&] { return bar->translation() == bar->maxAllowedTranslation(); }));
        }
        return bar->contentController()->list();
    }

    // The centre of the sidebar row with the title, scrolled into sight.
    QPoint rowCentre(ItemList* rows, const QString& title)
    {
        QModelIndex index;
        EXPECT_TRUE(test::waitFor([&] {
            for (const ItemList::Row& row : rows->rows())
                if (row.kind == ItemList::Row::Kind::item && row.item.displayTitle() == title)
                    if (const auto key = rows->key(row.item.id))
                        index = rows->view()->rows()->index(rows->view()->rows()->row(*key));
            return index.isValid();
        })) << "no row "
            << title.toStdString() << " in the sidebar";
        rows->view()->scrollTo(index);
        return rows->view()->visualRect(index).center();
    }

    // The wide window's list column made as wide as the handle beside it is dragged to.
    void dragListTo(QWidget* column, int width)
    {
        auto* splitter = root()->regularController()->splitView()->findChild<QSplitter*>();
        ASSERT_TRUE(splitter);
        QSplitterHandle* handle = nullptr;
        for (int i = 1; i < splitter->count(); ++i)
            if (splitter->widget(i - 1)->isAncestorOf(column) || splitter->widget(i - 1) == column)
                handle = splitter->handle(i);
        ASSERT_TRUE(handle) << "no handle after the list";
        const QPoint from = handle->mapTo(window, handle->rect().center());
        test::drag(window, {from, from + QPoint(width - column->width(), 0), 4, 16});
        settle();
    }

    static RecipesContent& recipes() { return static_cast<RecipesContent&>(Content::recipes()); }
    static RecipeController* recipeScreen() { return recipes().recipe(); }

    // The centre of the recipe's row in the Recipes list, once listed, scrolled into sight.
    static QPoint rowCentre(const std::shared_ptr<RecipeObject>& recipe)
    {
        RecipeListController* list = recipes().list();
        QString uri;
        EXPECT_TRUE(waitFor([&] {
            for (const QString& each : list->rows()->snapshot().itemIdentifiers())
                if (list->object(each) == recipe)
                    uri = each;
            return !uri.isEmpty();
        }));
        QAbstractItemView* view = list->rows()->collectionView();
        const QModelIndex index = list->rows()->modelIndex(uri);
        // Rows scrolled into view are measured as they come, which may move this one again: the
        // row is taken where it comes to rest.
        QRect shown;
        EXPECT_TRUE(waitFor([&] {
            view->scrollTo(index);
            const QRect now = view->visualRect(index);
            return std::exchange(shown, now) == now;
        })) << "the row does not come to rest";
        return shown.center();
    }

    // The Recipes section in front with its list, the recipe that covers it in the narrow
    // window closed with its round button.
    static void showList()
    {
        Content::setCurrent(recipes());
        settle();
        if (recipeScreen()->isPushedOverLayout()) {
            QTest::mouseClick(recipeScreen()->closeButton(), Qt::LeftButton);
            ASSERT_TRUE(waitFor([&] { return !recipeScreen()->isPushedOverLayout(); }));
        }
    }

    // The Recipes section in front with the recipe open, as a click on its row opens it.
    static void openRecipe(const std::shared_ptr<RecipeObject>& recipe)
    {
        showList();
        QTest::mouseClick(recipes().list()->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                          rowCentre(recipe));
        settle();
        ASSERT_TRUE(waitFor([&] { return showsRecipe(recipe); }));
    }

    // The recipe open and its edit started with the keys: its picture strip, its add button shown.
    pantry::ImagesView* editPictures(const std::shared_ptr<RecipeObject>& recipe)
    {
        openRecipe(recipe);
        key(Qt::Key_E, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
        pantry::ImagesView* strip = recipeScreen()->imagesView();
        EXPECT_TRUE(waitFor([&] { return strip->addImagesButton()->isVisible(); }));
        return strip;
    }

    // Cook mode over the shown recipe, opened with its Cook entry.
    static CookingController& startCooking()
    {
        QAbstractButton* cook = recipeScreen()->infoView()->cook->button();
        EXPECT_TRUE(waitFor([&] { return cook->isVisible(); }));
        QTest::mouseClick(cook, Qt::LeftButton);
        CookingController& cookMode = CookingController::shared();
        EXPECT_TRUE(waitFor([&] { return cookMode.isPresented(); }));
        return cookMode;
    }

    // Starts an edit of the shown recipe with its shortcut and types at the end of its title,
    // as a user does.
    void editTitle(const QString& typed)
    {
        key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return recipeScreen()->isEditingRecipe(); }));
        pantry::TextView* title = recipeScreen()->titleView();
        QTest::mouseClick(title->viewport(), Qt::LeftButton, {},
                          title->viewport()->rect().bottomRight() - QPoint(4, 4));
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, typed);
        settle();
        ASSERT_TRUE(recipeScreen()->hasEditingChanges());
    }

    static bool showsRecipe(const std::shared_ptr<RecipeObject>& recipe)
    {
        RecipeController* screen = recipeScreen();
        return screen && screen->isVisible() && screen->recipe() && screen->recipe()->store() == recipe;
    }

    // A recipe of the library, saved, with a title of its own among the tests' recipes.
    static std::shared_ptr<RecipeObject> libraryRecipe(const QString& title, const QString& link = {})
    {
        auto context = Store::shared().viewContext();
        auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        context->assign(recipe, Store::shared().activePersistentStore());
        recipe->setString(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        recipe->setString(QStringLiteral("title"), title);
        recipe->setString(QStringLiteral("ingredients"), QStringLiteral("1 onion\n2 l water"));
        if (!link.isEmpty())
            recipe->setString(QStringLiteral("link"), link);
        recipe->setDate(QStringLiteral("date"), QDateTime::currentDateTime());
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }

    // A category of the library, saved.
    static std::shared_ptr<RecipeTag> libraryCategory(const QString& title)
    {
        auto context = Store::shared().viewContext();
        auto tag = context->insert<RecipeTag>(QStringLiteral("RecipeTag"));
        context->assign(tag, Store::shared().activePersistentStore());
        tag->setString(QStringLiteral("title"), title);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return tag;
    }

    // A feed the library subscribes to, saved, at an address that never answers.
    static std::shared_ptr<FeedObject> subscribedFeed(const QString& title)
    {
        auto context = Store::shared().viewContext();
        auto feed = context->insert<FeedObject>(QStringLiteral("FeedObject"));
        context->assign(feed, Store::shared().activePersistentStore());
        feed->setString(QStringLiteral("id"), QStringLiteral("soups.example/") + QUuid::createUuid().toString());
        feed->setString(QStringLiteral("url"), QStringLiteral("http://127.0.0.1:1/feed.xml"));
        feed->setString(QStringLiteral("title"), title);
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return feed;
    }

    // A recipe of the feed, saved: its title and the other fields given (ingredients, link…).
    static std::shared_ptr<FeedRecipeObject> feedRecipe(const std::shared_ptr<FeedObject>& feed, const QString& title,
                                                        const QMap<QString, QString>& fields = {},
                                                        const QDateTime& date = QDateTime::currentDateTime())
    {
        auto recipe = LocalStore::shared().viewContext()->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        recipe->setString(QStringLiteral("id"), id);
        recipe->setString(QStringLiteral("feedId"), *feed->id());
        recipe->setString(QStringLiteral("externalId"), QStringLiteral("http://127.0.0.1:1/") + id);
        recipe->setString(QStringLiteral("title"), title);
        for (auto field = fields.begin(); field != fields.end(); ++field)
            recipe->setString(field.key(), field.value());
        recipe->setDate(QStringLiteral("date"), date);
        EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
        return recipe;
    }

    static FeedRecipesController* feedList() { return static_cast<FeedsContent&>(Content::feeds()).list(); }

    // The feed's list in front, chosen with a click on its row, the narrow window's sheet at rest.
    void chooseFeed(const QString& title)
    {
        Content::setCurrent(Content::feeds());
        settle();
        ItemList* rows = sidebarRows();
        QTest::mouseClick(rows->view()->viewport(), Qt::LeftButton, {}, rowCentre(rows, title));
        settle();
        if (SheetBar* bar = root()->compactController() ? root()->compactController()->sheetBar() : nullptr) {
            ASSERT_TRUE(waitFor([&] { return bar->translation() == 0; }));
        }
        ASSERT_TRUE(
            waitFor([&] { return feedList() && feedList()->isVisible() && feedList()->windowTitle() == title; }));
    }

    OwnRuntimeFolder runtime;
    std::unique_ptr<Program> program;
    QMainWindow* window = nullptr;
};

} // namespace nimo::test
