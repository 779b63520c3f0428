// The Recipes section in a narrow window, driven as a user does: a recipe opens over the whole
// window and back again, new recipes, cancelling, deleting, links, dragging the recipe away, and
// the window crossing the compact width with a recipe open or in an edit.
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/AppServices.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/WindowNavigationController.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/Localized.h"
#include "platform/ui/Animator.h"
#include "platform/ui/CardTransition.h"
#include "platform/ui/SnapshotListView.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

constexpr int narrow = 390;
constexpr int wide = 1100;

class CompactLibraryTest : public test::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        savedServices = AppServices::shared();
        auto& defaults = platform::Defaults::standard();
        for (const QString& key : defaults.dictionaryRepresentation().keys())
            if (key.startsWith(QStringLiteral("state.")))
                defaults.remove(key);
        alerts = &test::RecordingAlerts::install();
        for (int day = 0; day < 4; ++day)
            make({QStringLiteral("Soup %1").arg(day), {}, false, false, {}, {}, day});
        saveAll();
        Content::reset();
        installLibrary();
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_NE(content, nullptr);
    }

    void TearDown() override
    {
        delete root;
        Content::reset();
        pantry::Appearance::prefersCompactAppearance() = false;
        test::RecordingAlerts::uninstall();
        AppServices::shared() = savedServices;
        LibraryFixture::TearDown();
    }

    void show(int width)
    {
        root = new RootViewController;
        root->resize(width, 700);
        root->show();
        flush();
        list = content->list();
        screen = content->recipe();
    }

    void resize(int width)
    {
        root->resize(width, 700);
        flush();
    }

    void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            driver->runPending();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The screen that covers the narrow window's layout, if any.
    QWidget* onTop() const
    {
        WindowNavigationController* stack = root->compactContainerController();
        return stack ? stack->topContentController() : nullptr;
    }

    QString uriOf(const QString& title) const
    {
        for (const QString& uri : list->rows()->snapshot().itemIdentifiers())
            if (list->object(uri)->title() == title)
                return uri;
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }

    void clickRow(const QString& title)
    {
        auto* view = list->rows()->collectionView();
        const QModelIndex index = list->rows()->modelIndex(uriOf(title));
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        flush();
    }

    void clickBack()
    {
        ASSERT_TRUE(screen->leftButton()->isVisible());
        QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
        flush();
    }

    QString shownTitle() const
    {
        const auto recipe = screen->recipe();
        return recipe && !screen->isEmpty() ? recipe->title().value_or(QString()) : QString();
    }

    QString storedSelection() const
    {
        return platform::Defaults::standard().value(list->selectionStateKey()).toString();
    }

    // The texts of the buttons the screen's bar shows, in order.
    std::string barTitles() const
    {
        QStringList titles;
        for (const auto& item : screen->navigationItem().trailingItems)
            if (auto* button = qobject_cast<QAbstractButton*>(item.data()))
                titles << button->text();
        return titles.join(QStringLiteral(", ")).toLower().toStdString();
    }

    static QAction* find(QMenu* menu, const QString& title)
    {
        for (QAction* each : menu->actions())
            if (each->text() == title)
                return each;
        return nullptr;
    }

    AppServices savedServices;
    test::RecordingAlerts* alerts = nullptr;
    RecipesContent* content = nullptr;
    QPointer<RootViewController> root;
    RecipeListController* list = nullptr;
    RecipeController* screen = nullptr;
};

TEST_F(CompactLibraryTest, aRecipeCoversTheWindowAndGoingBackLeavesNothingChosen)
{
    show(narrow);
    ASSERT_TRUE(root->compactController());
    clickRow(QStringLiteral("Soup 2"));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 2"));
    EXPECT_FALSE(root->compactController()->sheetBar()->isVisible()) << "the recipe replaces the tabs";
    EXPECT_EQ(storedSelection(), uriOf(QStringLiteral("Soup 2")));

    // The back swipe goes back while reading, not while editing: there it only stretches, and
    // only Cancel and Save lead away from an edit.
    WindowNavigationController* stack = root->compactContainerController();
    EXPECT_TRUE(stack->gestureRecognizerShouldBegin({}));
    EXPECT_TRUE(stack->canPop());
    screen->add();
    EXPECT_FALSE(screen->leftButton()->isVisible());
    EXPECT_FALSE(stack->canPop());
    screen->cancel();
    flush();
    EXPECT_EQ(onTop(), screen) << "cancelling the edit of a stored recipe stays on it";

    clickBack();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_FALSE(stack->gestureRecognizerShouldBegin({})) << "nothing to go back to";
    EXPECT_TRUE(root->compactController()->sheetBar()->isVisible());
    EXPECT_TRUE(list->rows()->selectedItems().isEmpty());
    EXPECT_TRUE(screen->isEmpty());
    EXPECT_TRUE(storedSelection().isEmpty());

    // The same row opens it again, and so does another one after going back once more.
    clickRow(QStringLiteral("Soup 2"));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 2"));
    clickBack();
    clickRow(QStringLiteral("Soup 0"));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 0"));
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(QStringLiteral("Soup 0"))}));
}

TEST_F(CompactLibraryTest, theListsEllipsisOpensTheSheetAndAnotherSectionForgetsTheChosenRecipe)
{
    show(narrow);
    SheetBar* sheet = root->compactController()->sheetBar();
    ASSERT_FALSE(sheet->isExpanded());
    QTest::mouseClick(list->moreButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(sheet->isExpanded()) << "the sheet lists New, Scan and Import";
    EXPECT_FALSE(list->moreButton()->menu());
    sheet->close();
    flush();

    clickRow(QStringLiteral("Soup 1"));
    ASSERT_FALSE(storedSelection().isEmpty());
    Content::calendar().makeCurrent();
    flush();
    EXPECT_TRUE(storedSelection().isEmpty());
    EXPECT_EQ(onTop(), nullptr);
}

TEST_F(CompactLibraryTest, aNewRecipeOpensInTheEditorAndCancellingOrDeletingReturnsToTheList)
{
    show(narrow);
    root->newRecipe();
    flush();
    EXPECT_EQ(onTop(), screen);
    EXPECT_TRUE(screen->isEditingRecipe()) << "the first New Recipe of a narrow window edits";
    EXPECT_FALSE(screen->placeholder()->isVisible());
    EXPECT_EQ(barTitles(), "save, cancel");
    EXPECT_FALSE(screen->leftButton()->isVisible());

    screen->cancel();
    flush();
    EXPECT_EQ(onTop(), nullptr) << "no empty screen is left over the list";
    EXPECT_FALSE(screen->isEditingRecipe());
    EXPECT_TRUE(root->compactController()->isVisible());

    // A new recipe saved lands in the list and stays on screen as a stored recipe.
    root->newRecipe();
    flush();
    screen->recipe()->setTitle(QStringLiteral("Fresh Bread"));
    screen->setHasEditingChanges(true);
    screen->save();
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return !screen->isEditingRecipe() && list->objects().size() == 5;
    }));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
    EXPECT_TRUE(screen->leftButton()->isVisible());

    // Deleting the shown recipe from its menu asks, then goes back to the list.
    std::unique_ptr<QMenu> menu(screen->makeMenu(screen));
    QAction* remove = find(menu.get(), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
    ASSERT_TRUE(remove);
    remove->trigger();
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Delete")));
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return list->objects().size() == 4;
    }));
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(screen->isEmpty());
}

TEST_F(CompactLibraryTest, aRecipeLinkOpensTheRecipeOverTheListOfRecipes)
{
    show(narrow);
    Content::setCurrent(Content::browser());
    flush();
    const auto link = pantry::URL::url(QStringLiteral("id-Soup 1"));
    ASSERT_TRUE(link);
    content->openLink(*link);
    flush();
    EXPECT_EQ(&Content::current(), content);
    EXPECT_FALSE(list->isEnabled()) << "the list takes no click while the stack settles";
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return onTop() == screen;
    }));
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
    EXPECT_TRUE(list->isEnabled());

    // A second link replaces the recipe on top; an unknown one only says so.
    content->openLink(*pantry::URL::url(QStringLiteral("id-Soup 3")));
    ASSERT_TRUE(test::waitFor([&] {
        flush();
        return shownTitle() == QStringLiteral("Soup 3") && onTop() == screen;
    }));
    content->openLink(*pantry::URL::url(QStringLiteral("missing")));
    flush();
    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].alertSpec.title, nimo::localized::text(QStringLiteral("recipe.notFoundInCollection")));
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 3"));
}

// A chosen recipe in a wide window makes room beside the list only when the sidebar squeezes it,
// whether the row was chosen already or not.
TEST_F(CompactLibraryTest, aChosenRowClosesOnlyASqueezingSidebar)
{
    using Mode = RegularViewController::DisplayMode;
    for (const auto& [width, closes] : {std::pair{800, true}, std::pair{1400, false}}) {
        SCOPED_TRACE(width);
        show(width);
        RegularViewController* regular = root->regularController();
        ASSERT_TRUE(regular);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        clickRow(QStringLiteral("Soup 1"));
        EXPECT_EQ(regular->displayMode(), closes ? Mode::oneBesideSecondary : Mode::twoDisplaceSecondary);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        clickRow(QStringLiteral("Soup 1"));
        EXPECT_EQ(regular->displayMode(), closes ? Mode::oneBesideSecondary : Mode::twoDisplaceSecondary);
        EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
        delete root;
    }
}

// In a wide window the bar's left button reads the recipe full screen and back; the screen's
// own menu opens where the pointer asks, except in an edit.
TEST_F(CompactLibraryTest, theLeftButtonReadsFullScreenAndTheScreenOffersItsMenu)
{
    show(wide);
    clickRow(QStringLiteral("Soup 1"));
    RegularViewController* regular = root->regularController();
    ASSERT_TRUE(screen->leftButton()->isVisible());
    QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(regular->isFullScreen());
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(screen->isVisible());
    QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(regular->isFullScreen());
    EXPECT_TRUE(list->isVisible());

    const auto openMenu = [&] {
        QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(5, 5), screen->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(screen, &press);
        return screen->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    };
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(find(menu, nimo::localized::withEllipsis(QStringLiteral(".Delete"))));
    menu->close();
    flush();
    screen->add();
    EXPECT_FALSE(openMenu()) << "no recipe menu in an edit";
    screen->cancel();
}

// Crossing the compact width keeps what the user reads or edits and shows it in the new layout.
TEST_F(CompactLibraryTest, crossingTheCompactWidthKeepsTheRecipeAndTheEdit)
{
    struct Case {
        const char* name;
        int start;
        bool editing;
    };
    for (const Case& each : {Case{"narrow, reading", narrow, false}, Case{"narrow, editing", narrow, true},
                             Case{"wide, reading", wide, false}, Case{"wide, editing", wide, true}}) {
        SCOPED_TRACE(each.name);
        show(each.start);
        if (each.start == narrow)
            clickRow(QStringLiteral("Soup 1"));
        else
            list->select(list->object(uriOf(QStringLiteral("Soup 1"))));
        flush();
        if (each.editing) {
            screen->add();
            screen->recipe()->setTitle(QStringLiteral("Soup 1 with leeks"));
            screen->setHasEditingChanges(true);
        }
        const QString title = shownTitle();
        for (int width : {each.start == narrow ? wide : narrow, each.start, each.start == narrow ? wide : narrow}) {
            resize(width);
            EXPECT_EQ(shownTitle(), title);
            EXPECT_EQ(screen->isEditingRecipe(), each.editing);
            EXPECT_EQ(screen->hasEditingChanges(), each.editing);
            EXPECT_TRUE(screen->isVisible()) << "at " << width;
            if (width == narrow)
                EXPECT_EQ(onTop(), screen);
            else
                EXPECT_TRUE(root->regularController()->isAncestorOf(screen));
        }
        if (each.editing)
            screen->cancel();
        flush();
        delete root;
        Content::reset();
        installLibrary();
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
    }
}

// A drag to the right over the recipe that covers a narrow window moves it as a card with the
// pointer; letting go goes back to the list when it went far or fast enough, else it springs back.
TEST_F(CompactLibraryTest, aDragTakesTheRecipeAwayOnlyWhenFarOrFastEnough)
{
    show(narrow);
    const struct {
        const char* name;
        int to, steps, stepMs, restMs;
        bool back;
    } drags[] = {
        {"a slow, short drag springs back", 190, 18, 50, 0, false},
        {"a drag across the whole window goes back", narrow + 30, 40, 50, 300, true},
        {"a flick goes back", 90, 4, 8, 0, true},
    };
    for (const auto& each : drags) {
        SCOPED_TRACE(each.name);
        clickRow(QStringLiteral("Soup 2"));
        ASSERT_EQ(onTop(), screen);
        // Beside the title, where nothing else takes a drag.
        const int y = screen->titleView()->mapTo(root, screen->titleView()->rect().center()).y();
        test::drag(root, {{8, y}, {each.to, y}, each.steps, each.stepMs, each.restMs}, [&] {
            auto* card = root->findChild<platform::CardTransitionView*>();
            ASSERT_TRUE(card && card->isVisible()) << "the card follows the pointer";
            EXPECT_LT(card->progress(), 1.0);
        });
        flush();
        EXPECT_FALSE(root->findChild<platform::CardTransitionView*>()) << "no card is left behind";
        EXPECT_EQ(onTop(), each.back ? nullptr : screen);
        EXPECT_EQ(list->isVisible(), each.back);
        EXPECT_EQ(screen->titleView()->isVisible(), !each.back);
        EXPECT_EQ(list->objects().size(), 4u);
        if (!each.back) {
            EXPECT_EQ(screen->titleView()->string(), QStringLiteral("Soup 2"));
            clickBack();
        }
    }
}

// What uses a drag itself keeps it: the picture strip pages, and in an edit the title's text is
// selected and nothing moves while typing. The strip's first 30 points belong to the drag: it
// only stretches an edit and springs back, and takes a recipe that is read away.
TEST_F(CompactLibraryTest, aDragOverPicturesOrTextIsTheirsAndAnEditOnlyStretches)
{
    auto soup = RecipeObject::find(QStringLiteral("id-Soup 2"));
    std::vector<std::shared_ptr<RecipeImageObject>> images;
    for (QColor color : {QColor(Qt::red), QColor(Qt::blue)})
        images.push_back(
            RecipeImageObject::make(*pantry::Image::with(test::encodedPicture(400, 300, "png", color)), *view()));
    ASSERT_EQ(soup->setImages(images), std::nullopt);
    saveAll();
    show(narrow);
    clickRow(QStringLiteral("Soup 2"));
    ASSERT_EQ(onTop(), screen);
    pantry::ImagesView* strip = screen->imagesView();
    ASSERT_TRUE(strip && strip->isVisible());
    const auto noCard = [&] { EXPECT_FALSE(root->findChild<platform::CardTransitionView*>()); };
    const auto stripY = [&] { return strip->mapTo(root, strip->rect().center()).y(); };

    test::drag(root, {{300, stripY()}, {100, stripY()}}, noCard);
    flush();
    EXPECT_GT(strip->contentOffset(), 0) << "the second picture";
    test::drag(root, {{100, stripY()}, {300, stripY()}}, noCard);
    flush();
    EXPECT_EQ(strip->contentOffset(), 0) << "back to the first picture, not to the list";
    EXPECT_EQ(onTop(), screen);

    screen->add();
    flush();
    pantry::TextView* title = screen->titleView();
    ASSERT_TRUE(title->becomeFirstResponder());
    title->selectAll();
    QTest::keyClicks(title, QStringLiteral("Soup with leeks"));
    const int titleY = title->mapTo(root, title->rect().center()).y();
    test::drag(root, {{45, titleY}, {120, titleY}}, noCard);
    EXPECT_TRUE(title->textCursor().hasSelection()) << "the drag selected part of the title";
    test::drag(root, {{3, titleY}, {narrow + 30, titleY}, 8, 5}, noCard);
    EXPECT_EQ(onTop(), screen) << "nothing moves while typing";

    title->clearFocus();
    ASSERT_TRUE(strip->isVisible());
    double reached = 0;
    test::drag(root, {{15, stripY()}, {narrow + 30, stripY()}, 8, 5}, [&] {
        auto* card = root->findChild<platform::CardTransitionView*>();
        ASSERT_TRUE(card);
        reached = 1 - card->progress();
    });
    flush();
    EXPECT_GT(reached, 0.2);
    EXPECT_LT(reached, 0.4) << "a fast drag across the window only stretches the edit";
    noCard();
    EXPECT_EQ(onTop(), screen);
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_TRUE(screen->hasEditingChanges());
    EXPECT_EQ(title->string(), QStringLiteral("Soup with leeks"));

    screen->cancel();
    flush();
    test::drag(root, {{15, stripY()}, {200, stripY()}, 8, 5});
    flush();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(strip->contentOffset(), 0);
}

// A wide window shows the recipe beside the list, with nothing to drag away; turning narrow
// again brings the drag back.
TEST_F(CompactLibraryTest, aDragTakesTheRecipeAwayOnlyInANarrowWindowAcrossResizes)
{
    show(narrow);
    clickRow(QStringLiteral("Soup 2"));
    const auto dragAcross = [&] {
        const int y = screen->titleView()->mapTo(root, screen->titleView()->rect().center()).y();
        const int left = screen->mapTo(root, QPoint(0, 0)).x();
        test::drag(root, {{left + 8, y}, {left + 300, y}, 4, 8});
        flush();
    };
    resize(wide);
    dragAcross();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 2"));
    EXPECT_FALSE(root->findChild<platform::CardTransitionView*>());

    resize(narrow);
    ASSERT_EQ(onTop(), screen);
    dragAcross();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(screen->isVisible());
}

} // namespace
