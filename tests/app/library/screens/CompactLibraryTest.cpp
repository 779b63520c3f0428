// The Recipes section in a narrow window, driven as a user does: a recipe opens over the whole
// window and back again, new recipes, cancelling, deleting, links, dragging the recipe away, and
// the window crossing the compact width with a recipe open or in an edit; and in both layouts the
// recipe screen's round buttons while reading and its bar while editing.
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
#include "framework/extraction/Pantry.h"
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
#include "tests/app/library/screens/SeenButtons.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/ForgetWindowState.h"
#include "tests/support/PointerDrags.h"
#include "tests/support/LiveWidgets.h"
#include "tests/support/Printers.h"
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
        test::forgetWindowState();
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

    // The round button at the top left leads back to the list.
    void clickBack()
    {
        ASSERT_TRUE(test::onScreen(screen->closeButton()));
        ASSERT_EQ(screen->closeButton()->imageName(), QStringLiteral("chevron.left"));
        QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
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
    flush();
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", "save"})) << "no way back but Cancel and Save";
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
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", "save"}));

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
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(<chevron.left>)", "(<ellipsis>)"}));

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

// A chosen recipe in a wide window closes the sidebar however wide the window, whether the row
// was chosen already or not.
TEST_F(CompactLibraryTest, aChosenRowClosesTheSidebar)
{
    using Mode = RegularViewController::DisplayMode;
    for (const int width : {800, 1400}) {
        SCOPED_TRACE(width);
        show(width);
        RegularViewController* regular = root->regularController();
        ASSERT_TRUE(regular);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        clickRow(QStringLiteral("Soup 1"));
        EXPECT_EQ(regular->displayMode(), Mode::oneBesideSecondary);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        clickRow(QStringLiteral("Soup 1"));
        EXPECT_EQ(regular->displayMode(), Mode::oneBesideSecondary) << "the row chosen again";
        EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
        delete root;
    }
}

// In a wide window the round button at the top left reads the recipe full screen and back, and
// so does the bar's left button beside Cancel while editing; the screen's own menu opens where
// the pointer asks, except in an edit.
TEST_F(CompactLibraryTest, theRoundButtonAndTheBarsLeftButtonReadFullScreenAndTheScreenOffersItsMenu)
{
    show(wide);
    clickRow(QStringLiteral("Soup 1"));
    RegularViewController* regular = root->regularController();
    const QString enter = QStringLiteral("<arrow.up.left.and.arrow.down.right>");
    const QString leave = QStringLiteral("<arrow.down.forward.and.arrow.up.backward>");
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + enter + ")", "(<ellipsis>)"})) << "reading hides the bar";
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(regular->isFullScreen());
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + leave + ")", "(<ellipsis>)"}));
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(regular->isFullScreen());
    EXPECT_TRUE(list->isVisible());

    screen->add();
    flush();
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", enter, "save"}));
    QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(regular->isFullScreen());
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", leave, "save"})) << "the edit keeps its bar";
    QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(regular->isFullScreen());
    QTest::mouseClick(screen->leftButton(), Qt::LeftButton);
    flush();
    screen->cancel();
    flush();
    EXPECT_TRUE(regular->isFullScreen()) << "the edit ends where it was read";
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + leave + ")", "(<ellipsis>)"}));
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(regular->isFullScreen());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + enter + ")", "(<ellipsis>)"}));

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

const QString enterFullScreen = QStringLiteral("<arrow.up.left.and.arrow.down.right>");

// A recipe found on a page, not in the library.
std::shared_ptr<pantry::Pantry> pageRecipe(const QString& title)
{
    pantry::Pantry page;
    page._title = {{title}};
    page._ingredients = {{QStringLiteral("1 cup peas")}};
    page._instructions = {{QStringLiteral("Simmer the peas.")}};
    return std::make_shared<pantry::Pantry>(page);
}

// While a recipe is read the bar is hidden and the round buttons stand in: the menu for a
// library recipe, which starts an edit, and Add for a recipe from a page, whose edit a save
// puts into the library. The mode button fades out of the edit's bar.
TEST_F(CompactLibraryTest, theRoundButtonsOfferWhatSuitsTheRecipeAndStartItsEdit)
{
    struct Case {
        const char* name;
        int width;
        QStringList library, page, editing;
    };
    const Case cases[] = {
        {"wide",
         wide,
         {"(" + enterFullScreen + ")", "(<ellipsis>)"},
         {"(" + enterFullScreen + ")", "(add this recipe)"},
         {"cancel", enterFullScreen, "save"}},
        {"narrow",
         narrow,
         {"(<chevron.left>)", "(<ellipsis>)"},
         {"(<chevron.left>)", "(<plus>)"},
         {"cancel", "save"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        show(each.width);
        const size_t stored = list->objects().size();
        clickRow(QStringLiteral("Soup 1"));
        EXPECT_EQ(test::seenButtons(*screen), each.library);

        QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
        QMenu* menu = screen->menuButton()->menu();
        ASSERT_TRUE(menu);
        QAction* edit = find(menu, nimo::localized::withEllipsis(QStringLiteral(".Edit")));
        ASSERT_TRUE(edit);
        edit->trigger();
        menu->close();
        flush();
        EXPECT_TRUE(screen->isEditingRecipe());
        EXPECT_EQ(test::seenButtons(*screen), each.editing);
        EXPECT_FALSE(test::onScreen(screen->barView()->buttonEdit())) << "the mode button faded out";
        QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
        flush();
        EXPECT_FALSE(screen->isEditingRecipe());
        EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
        EXPECT_EQ(test::seenButtons(*screen), each.library);

        screen->showObject(pageRecipe(QStringLiteral("Pea Soup")), true);
        flush();
        EXPECT_EQ(screen->mode(), RecipeController::Mode::add);
        EXPECT_EQ(test::seenButtons(*screen), each.page);
        EXPECT_EQ(screen->menuButton()->toolTip(), nimo::localized::text(QStringLiteral("recipe.AddThis")));
        QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
        flush();
        EXPECT_TRUE(screen->isEditingRecipe());
        EXPECT_EQ(test::seenButtons(*screen), each.editing);
        QTest::mouseClick(screen->barView()->buttonSave(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] {
            flush();
            return !screen->isEditingRecipe() && list->objects().size() == stored + 1;
        }));
        EXPECT_TRUE(RecipeObject::find(*screen->recipe()->id())) << "the page's recipe is in the library";
        EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
        EXPECT_EQ(test::seenButtons(*screen), each.library);

        delete root;
        Content::reset();
        installLibrary();
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
    }
}

// Reading full screen ends by the round button even after the window was hidden and shown
// again, and when the recipe's page opens in the browser, which comes with its list.
TEST_F(CompactLibraryTest, fullScreenReadingEndsByTheRoundButtonAfterTheWindowCameBackAndByOpeningThePage)
{
    make({QStringLiteral("Pea Soup"), {}, false, false, {}, QStringLiteral("https://example.com/peas"), 9});
    saveAll();
    QList<QUrl> opened;
    AppServices::shared().openURLInBrowser = [&](const QUrl& url) { opened << url; };
    show(wide);
    clickRow(QStringLiteral("Pea Soup"));
    RegularViewController* regular = root->regularController();
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    ASSERT_TRUE(regular->isFullScreen());
    root->hide();
    flush();
    root->show();
    flush();
    EXPECT_TRUE(regular->isFullScreen());
    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    EXPECT_FALSE(regular->isFullScreen());

    QTest::mouseClick(screen->closeButton(), Qt::LeftButton);
    flush();
    ASSERT_TRUE(regular->isFullScreen());
    std::unique_ptr<QMenu> menu(screen->makeMenu(screen));
    QAction* open = find(menu.get(), nimo::localized::text(QStringLiteral("recipe.OpenInBrowser")));
    ASSERT_TRUE(open);
    open->trigger();
    flush();
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.com/peas"))}));
    EXPECT_FALSE(regular->isFullScreen());
}

// An empty screen in a wide window offers a new recipe; cancelling it gives the empty screen back.
TEST_F(CompactLibraryTest, anEmptyScreensRoundButtonStartsANewRecipe)
{
    show(wide);
    ASSERT_TRUE(screen->isEmpty());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + enterFullScreen + ")", "(new recipe)"}));
    QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_FALSE(screen->placeholder()->isVisible());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", enterFullScreen, "save"}));
    EXPECT_FALSE(screen->barView()->buttonSave()->isEnabled()) << "no Save before the recipe has a title";
    QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
    flush();
    EXPECT_TRUE(screen->isEmpty());
    EXPECT_TRUE(screen->placeholder()->isVisible());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"(" + enterFullScreen + ")", "(new recipe)"}));
    EXPECT_EQ(list->objects().size(), 4u);
}

// Crossing the compact width both ways, reading and editing: the round buttons and the bar take
// the new layout's form, and the edit goes on until Cancel.
TEST_F(CompactLibraryTest, theRoundButtonsAndTheBarFollowTheWindowAcrossTheCompactWidth)
{
    const QStringList wideReading = {"(" + enterFullScreen + ")", "(<ellipsis>)"};
    const QStringList narrowReading = {"(<chevron.left>)", "(<ellipsis>)"};
    show(wide);
    list->select(list->object(uriOf(QStringLiteral("Soup 1"))));
    flush();
    EXPECT_EQ(test::seenButtons(*screen), wideReading);
    resize(narrow);
    ASSERT_EQ(onTop(), screen);
    EXPECT_EQ(test::seenButtons(*screen), narrowReading);

    screen->add();
    flush();
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", "save"}));
    resize(wide);
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", enterFullScreen, "save"}));
    resize(narrow);
    EXPECT_EQ(test::seenButtons(*screen), QStringList({"cancel", "save"}));
    QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
    flush();
    EXPECT_EQ(test::seenButtons(*screen), narrowReading);
    resize(wide);
    EXPECT_EQ(test::seenButtons(*screen), wideReading);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
}

// Crossing the compact width back and forth with a recipe open, and with one being edited,
// frees what each layout put around the sections' screens: the program holds as many widgets
// after twenty crossings as after the first two.
TEST_F(CompactLibraryTest, crossingTheCompactWidthAgainAndAgainKeepsNoLeftoverScreens)
{
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "editing" : "reading");
        show(narrow);
        clickRow(QStringLiteral("Soup 1"));
        if (editing)
            screen->add();
        resize(wide);
        resize(narrow);
        const auto settled = test::liveWidgets();
        for (int i = 0; i < 10; ++i) {
            resize(wide);
            resize(narrow);
        }
        EXPECT_EQ(test::widgetsGrownSince(settled), test::WidgetCounts());
        EXPECT_EQ(onTop(), screen);
        EXPECT_EQ(shownTitle(), QStringLiteral("Soup 1"));
        EXPECT_EQ(screen->isEditingRecipe(), editing);
        if (editing)
            screen->cancel();
        delete root;
    }
}

} // namespace
