// The Plan and Groceries sections in a narrow window, driven through the program's own window
// as a user does: a meal opens over the whole window and back again, notes, moves and removals,
// links, grocery items typed, ticked and cleared, and the window crossing the compact width
// while a meal is open or something is being typed.
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeSelector.h"
#include "app/library/RecipesContent.h"
#include "app/planning/CalendarContent.h"
#include "app/planning/CreateNotesController.h"
#include "app/planning/Install.h"
#include "app/planning/PlannedRecipeScreen.h"
#include "app/planning/ShoppingContent.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SheetViewController.h"
#include "app/shell/URLHandler.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "framework/viewer/LabeledStackView.h"
#include "tests/app/planning/screens/PlanningFixture.h"
#include "tests/app/library/screens/SeenButtons.h"
#include "tests/support/LiveWidgets.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace nimo;
using namespace nimo::test;

namespace {

constexpr int narrowWidth = 390;
constexpr int wideWidth = 1100;

class CompactPlanning : public PlanningFixture {
protected:
    void SetUp() override
    {
        PlanningFixture::SetUp();
        installPlanning();
    }

    void TearDown() override
    {
        delete root;
        pantry::Appearance::prefersCompactAppearance() = false;
        PlanningFixture::TearDown();
    }

    void showWindow(int width)
    {
        root = new RootViewController;
        root->resize(width, 700);
        root->show();
        flush();
    }

    void resizeWindow(int width)
    {
        root->resize(width, 700);
        flush();
    }

    static void flush()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // The screen that covers the narrow window's layout, if any.
    QWidget* onTop() const
    {
        WindowNavigationController* stack = root->compactContainerController();
        return stack ? stack->topContentController() : nullptr;
    }

    // Clicks the tab button of the sheet bar with that title.
    void clickTab(const QString& title)
    {
        ASSERT_TRUE(root->compactController());
        for (auto* button : root->compactController()->sheetBar()->findChildren<SheetBarButton*>())
            if (button->item().title == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                flush();
                return;
            }
        FAIL() << "no tab " << title.toStdString();
    }

    // Goes to a section: its tab in a narrow window, its sidebar entry in a wide one. The
    // section's list is returned once its first fetch is on screen.
    template<class List> List* reach(const QString& tab, Content& section, List* (*list)())
    {
        if (root->compactController())
            clickTab(tab);
        else
            section.makeCurrent();
        flush();
        List* shown = list();
        EXPECT_TRUE(shown && waitFor([shown] { return shown->isReady(); }));
        flush();
        return shown;
    }

    CalendarController* openPlan()
    {
        return reach(
            QStringLiteral("Plan"), Content::calendar(),
            +[] { return static_cast<CalendarContent&>(Content::calendar()).calendar(); });
    }

    ShoppingListController* openGroceries()
    {
        return reach(
            QStringLiteral("Groceries"), Content::shopping(),
            +[] { return static_cast<ShoppingContent&>(Content::shopping()).list(); });
    }

    // The planned recipe screen's round button back to the plan, when it shows one.
    QAbstractButton* backButton() const
    {
        pantry::FullScreenButton* close = planSection().recipe()->closeButton();
        return close->isVisible() && close->imageName() == u"chevron.left" ? close : nullptr;
    }

    void clickBack()
    {
        QAbstractButton* back = backButton();
        ASSERT_TRUE(back);
        QTest::mouseClick(back, Qt::LeftButton);
        flush();
    }

    // What the planned recipe screen shows as its title; empty when it shows nothing.
    QString shownTitle() const
    {
        PlannedRecipeScreen* screen = planSection().recipe();
        return screen->placeholder()->isVisible() ? QString() : screen->titleView()->string();
    }

    // Chooses an entry of a meal row's menu, the one a right click opens.
    static void chooseFromRowMenu(CalendarController* list, const PlanEntry& entry, const QString& title)
    {
        QWidget* viewport = list->collectionView()->viewport();
        list->collectionView()->scrollTo(list->modelIndex(entry));
        const QPoint at = list->collectionView()->visualRect(list->modelIndex(entry)).center();
        bool chosen = false;
        QTimer::singleShot(0, [&chosen, title] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            QAction* action = menuAction(menu, title);
            chosen = action != nullptr;
            if (action)
                action->trigger();
            menu->close();
        });
        QContextMenuEvent press(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &press);
        EXPECT_TRUE(chosen) << "no " << title.toStdString() << " in the meal's menu";
        QApplication::processEvents();
    }

    // Clicks a row of the narrow window's pull-up sheet.
    void clickSheetRow(const QString& id)
    {
        SheetViewController* sheet = root->compactController()->sheetBar()->contentController();
        platform::SnapshotListView* view = sheet->list()->view();
        const auto& rows = sheet->list()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].kind == ItemList::Row::Kind::item && rows[i].item.id == id) {
                const QRect rect = view->visualRect(view->model()->index(i, 0));
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
                flush();
                return;
            }
        FAIL() << "no row " << id.toStdString() << " in the sheet";
    }

    static QAbstractButton* buttonTitled(QWidget* screen, const QString& title)
    {
        for (auto* button : screen->findChildren<pantry::BarButton*>())
            if (button->title() == title && button->isVisible())
                return button;
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }

    // The names of the buttons the grocery list's bar shows, left to right.
    static QStringList barNames(ShoppingListController* list)
    {
        QStringList names;
        for (const auto& item : list->navigationItem().trailingItems)
            if (item && item->isVisible())
                names.append(item->objectName());
        return names;
    }

    // The grocery list's bar button with that name.
    static QAbstractButton* barButton(ShoppingListController* list, const QString& name)
    {
        for (const auto& item : list->navigationItem().trailingItems)
            if (item && item->objectName() == name)
                return qobject_cast<QAbstractButton*>(item.data());
        return nullptr;
    }

    CalendarContent& planSection() const { return static_cast<CalendarContent&>(Content::calendar()); }
    ShoppingContent& grocerySection() const { return static_cast<ShoppingContent&>(Content::shopping()); }

    QPointer<RootViewController> root;
};

TEST_F(CompactPlanning, aMealCoversTheWindowAndGoingBackLeavesNothingChosen)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    plan(QStringLiteral("note"), QStringLiteral("Buy milk"), inDays(2, 8, 0));
    planned(2);
    showWindow(narrowWidth);
    CalendarController* list = openPlan();
    PlannedRecipeScreen* screen = planSection().recipe();
    EXPECT_EQ(&Content::current(), &planSection());

    click(list, row(list, plannedTitled("Soup")));
    flush();
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup"));
    EXPECT_FALSE(root->compactController()->sheetBar()->isVisible()) << "the meal replaces the tabs";
    EXPECT_TRUE(screen->calendarNotesViewStack()->isVisible());

    clickBack();
    EXPECT_EQ(onTop(), nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(root->compactController()->sheetBar()->isVisible());
    EXPECT_FALSE(planSection().selectedEvent()) << "coming back chooses nothing";
    EXPECT_FALSE(screen->recipe() && !screen->isEmpty());

    // The same row opens it again; then a note, whose meal names the screen and whose text
    // is edited in place and saved as it is typed.
    click(list, row(list, plannedTitled("Soup")));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup"));
    // The keyboard and the mouse's back button go back too.
    QTest::keyClick(screen, Qt::Key_Left, Qt::AltModifier);
    flush();
    EXPECT_EQ(onTop(), nullptr);
    click(list, row(list, plannedTitled("Soup")));
    ASSERT_EQ(onTop(), screen);
    QTest::mouseClick(screen->titleView(), Qt::BackButton);
    flush();
    EXPECT_EQ(onTop(), nullptr);
    click(list, row(list, plannedTitled("Buy milk")));
    EXPECT_EQ(onTop(), screen);
    EXPECT_EQ(shownTitle(), QStringLiteral("Breakfast"));
    EXPECT_EQ(screen->calendarNotes()->string(), QStringLiteral("Buy milk"));
    screen->calendarNotes()->becomeFirstResponder();
    QTest::keyClick(screen->calendarNotes(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(screen->calendarNotes(), QStringLiteral(" and eggs"));
    calendars->reload();
    ASSERT_TRUE(waitFor([] { return bool(plannedTitled(QStringLiteral("Buy milk and eggs"))); }));
    clickBack();
    EXPECT_EQ(onTop(), nullptr);

    // The open meal removed (the main menu's command) leaves the plan on screen.
    click(list, row(list, plannedTitled("Soup")));
    ASSERT_EQ(onTop(), screen);
    pantry::Planning::shared().delete_(*planSection().selectedEvent());
    ASSERT_TRUE(waitFor([&] {
        flush();
        return onTop() == nullptr;
    })) << "no empty screen is left over the plan";
    EXPECT_TRUE(list->isVisible());
}

// The planned meal is read on the recipe screen in both layouts: round buttons while reading
// (back to the plan in a narrow window, full screen in a wide one) and the recipe menu, whose
// Remove from Calendar takes the meal off the plan in place of Delete and Duplicate; an edit
// shows the bar with Cancel and Save. A planned note keeps only its way back.
TEST_F(CompactPlanning, aPlannedMealOffersTheRecipeScreensButtonsAndMenuInBothLayouts)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    struct Case {
        const char* name;
        int width;
        QStringList reading, note, editing;
    };
    const QString enter = QStringLiteral("<arrow.up.left.and.arrow.down.right>");
    const Case cases[] = {
        {"narrow", narrowWidth, {"(<chevron.left>)", "(<ellipsis>)"}, {"(<chevron.left>)"}, {"cancel", "save"}},
        {"wide", wideWidth, {"(" + enter + ")", "(<ellipsis>)"}, {"(" + enter + ")"}, {"cancel", enter, "save"}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
        plan(QStringLiteral("note"), QStringLiteral("Buy milk"), inDays(2, 8, 0));
        planned(2);
        showWindow(each.width);
        CalendarController* list = openPlan();
        PlannedRecipeScreen* screen = planSection().recipe();
        click(list, row(list, plannedTitled("Soup")));
        flush();
        ASSERT_EQ(shownTitle(), QStringLiteral("Soup"));
        EXPECT_EQ(seenButtons(*screen), each.reading);

        QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
        QMenu* menu = screen->menuButton()->menu();
        ASSERT_TRUE(menu);
        EXPECT_TRUE(menuAction(menu, pantry::localized::text(QStringLiteral("plan.DeleteRecipe"))));
        EXPECT_FALSE(menuAction(menu, localized::withEllipsis(QStringLiteral(".Delete"))));
        EXPECT_FALSE(menuAction(menu, localized::withEllipsis(QStringLiteral(".Duplicate"))));
        QAction* edit = menuAction(menu, localized::withEllipsis(QStringLiteral(".Edit")));
        ASSERT_TRUE(edit);
        edit->trigger();
        menu->close();
        flush();
        EXPECT_TRUE(screen->isEditingRecipe());
        EXPECT_EQ(seenButtons(*screen), each.editing);
        QTest::mouseClick(screen->barView()->buttonCancel(), Qt::LeftButton);
        flush();
        EXPECT_EQ(seenButtons(*screen), each.reading);

        click(list, row(list, plannedTitled("Buy milk")));
        flush();
        EXPECT_EQ(shownTitle(), QStringLiteral("Breakfast"));
        EXPECT_EQ(seenButtons(*screen), each.note);
        if (each.width == narrowWidth) {
            clickBack();
            EXPECT_EQ(onTop(), nullptr);
        }

        // Removing the meal from its menu takes it off the plan and leaves the recipe stored.
        click(list, row(list, plannedTitled("Soup")));
        flush();
        QTest::mouseClick(screen->menuButton(), Qt::LeftButton);
        menu = screen->menuButton()->menu();
        ASSERT_TRUE(menu);
        QAction* remove = menuAction(menu, pantry::localized::text(QStringLiteral("plan.DeleteRecipe")));
        ASSERT_TRUE(remove);
        remove->trigger();
        menu->close();
        calendars->reload();
        EXPECT_TRUE(waitFor([] { return !plannedTitled(QStringLiteral("Soup")); }));
        EXPECT_TRUE(RecipeObject::find(QStringLiteral("soup-1")));
        EXPECT_TRUE(waitFor([&] {
            flush();
            return onTop() == nullptr;
        }));
        for (const auto& event : pantry::Planning::shared().events())
            pantry::Planning::shared().delete_(*event);
        planned(0);
        delete root;
    }
}

// A chosen meal in a wide window closes the sidebar however wide the window, whether the meal was
// chosen already or not; a note is read beside the plan with the sidebar as it was.
TEST_F(CompactPlanning, aChosenMealClosesTheSidebar)
{
    using Mode = RegularViewController::DisplayMode;
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    plan(QStringLiteral("note"), QStringLiteral("Buy milk"), inDays(2, 8, 0));
    planned(2);
    for (const int width : {800, 1400}) {
        SCOPED_TRACE(width);
        showWindow(width);
        CalendarController* list = openPlan();
        RegularViewController* regular = root->regularController();
        ASSERT_TRUE(regular);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        click(list, row(list, plannedTitled("Soup")));
        EXPECT_EQ(shownTitle(), QStringLiteral("Soup"));
        EXPECT_EQ(regular->displayMode(), Mode::oneBesideSecondary);
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        click(list, row(list, plannedTitled("Soup")));
        EXPECT_EQ(regular->displayMode(), Mode::oneBesideSecondary) << "the chosen meal again";
        regular->setDisplayMode(Mode::twoDisplaceSecondary);
        click(list, row(list, plannedTitled("Buy milk")));
        EXPECT_EQ(regular->displayMode(), Mode::twoDisplaceSecondary) << "a note closed the sidebar";
        delete root;
    }
}

// Planning, writing notes, moving and removing meals work the same in both layouts, through
// the program's own window.
TEST_F(CompactPlanning, plansWritesMovesAndRemovesMealsInBothLayouts)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    for (int width : {narrowWidth, wideWidth}) {
        SCOPED_TRACE(width);
        showWindow(width);
        CalendarController* list = openPlan();

        chooseFromAddMenu(list, inDays(3, 0, 0), QStringLiteral("Lunch…"));
        RecipeSelector* picker = nullptr;
        ASSERT_TRUE(waitFor([&] { return (picker = shown<RecipeSelector>()) != nullptr; }));
        picker->choose(0);
        auto events = planned(1);
        EXPECT_EQ(events[0]->startDate, inDays(3, 12, 0));

        // A note cancelled leaves nothing; one saved is planned at the meal's time.
        for (const bool save : {false, true}) {
            CreateNotesController* editor = openNoteEditor(list, inDays(3, 0, 0), QStringLiteral("Dinner"));
            ASSERT_TRUE(editor);
            ASSERT_TRUE(waitFor([&] { return editor->textView()->hasFocus(); }));
            QTest::keyClicks(editor->textView(), QStringLiteral("Bake bread"));
            QTest::mouseClick(save ? editor->saveButton() : buttonTitled(editor, QStringLiteral("Cancel")),
                              Qt::LeftButton);
            ASSERT_TRUE(waitFor([] { return !shown<CreateNotesController>(); }));
            flush();
            EXPECT_EQ(pantry::Planning::shared().events().size(), save ? 2 : 1);
        }
        planned(2);
        ASSERT_TRUE(waitFor([&] { return bool(row(list, plannedTitled("Bake bread"))); }));

        chooseFromRowMenu(list, row(list, plannedTitled("Soup")), QStringLiteral("Breakfast"));
        ASSERT_TRUE(waitFor([&] { return plannedTitled(QStringLiteral("Soup"))->startDate == inDays(3, 8, 0); }));
        chooseFromRowMenu(list, row(list, plannedTitled("Bake bread")), QStringLiteral("Remove from Calendar"));
        planned(1);
        EXPECT_TRUE(list->undoBar()->isVisible());
        QTest::mouseClick(list->undoBar()->findChild<QPushButton*>(QStringLiteral("undo")), Qt::LeftButton);
        planned(2);
        EXPECT_EQ(onTop(), nullptr) << "nothing opened along the way";

        for (const auto& event : pantry::Planning::shared().events())
            pantry::Planning::shared().delete_(*event);
        planned(0);
        delete root;
    }
}

// A meal's link shows the plan and opens its meal, from any section and over an open meal;
// the plan's and the groceries' own links come back to the layout first.
TEST_F(CompactPlanning, linksShowTheirSectionAndOpenTheirMealInBothLayouts)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    library(QStringLiteral("cake-1"), QStringLiteral("Cake"));
    const auto soup = plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    const auto cake = plan(QStringLiteral("cake-1"), QStringLiteral("Cake"), inDays(6, 12, 0));
    planned(2);
    for (int width : {narrowWidth, wideWidth}) {
        SCOPED_TRACE(width);
        const bool narrow = width == narrowWidth;
        showWindow(width);
        openGroceries();
        URLHandler::shared().handle(QUrl(*soup->url));
        ASSERT_TRUE(waitFor([&] {
            flush();
            return shownTitle() == QStringLiteral("Soup");
        }));
        EXPECT_EQ(&Content::current(), &planSection());
        EXPECT_EQ(planSection().selectedEvent()->title, QStringLiteral("Soup"));
        if (narrow) {
            EXPECT_EQ(onTop(), planSection().recipe());
        }

        URLHandler::shared().handle(QUrl(*cake->url));
        ASSERT_TRUE(waitFor([&] {
            flush();
            return shownTitle() == QStringLiteral("Cake");
        })) << "a second link replaces the meal";
        if (narrow) {
            EXPECT_EQ(onTop(), planSection().recipe());
        }

        URLHandler::shared().handle(QUrl(QStringLiteral("nimo://groceries")));
        flush();
        EXPECT_EQ(&Content::current(), &grocerySection());
        EXPECT_EQ(onTop(), nullptr);
        URLHandler::shared().handle(QUrl(QStringLiteral("nimo://calendar")));
        flush();
        EXPECT_EQ(&Content::current(), &planSection());
        EXPECT_EQ(onTop(), nullptr);
        delete root;
    }
}

// A meal's link that starts the program opens its meal over a narrow window once the plan
// has loaded.
TEST_F(CompactPlanning, aLinkAtLaunchOpensItsMealOverTheNarrowWindow)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    const auto soup = plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    planned(1);
    URLHandler::shared().handle(QUrl(*soup->url));
    showWindow(narrowWidth);
    ASSERT_TRUE(waitFor([&] {
        flush();
        return onTop() == planSection().recipe();
    }));
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup"));
    EXPECT_TRUE(backButton());
    clickBack();
    EXPECT_FALSE(planSection().selectedEvent());
}

// The plan's and the groceries' links over a recipe being edited ask first: staying keeps the
// edit on screen, not saving leaves it for the linked section.
TEST_F(CompactPlanning, linksAskBeforeLeavingARecipeBeingEdited)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    installLibrary();
    const struct {
        const char* link;
        Content& (*section)();
    } cases[] = {{"nimo://groceries", &Content::shopping}, {"nimo://calendar", &Content::calendar}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.link);
        showWindow(narrowWidth);
        auto& recipes = static_cast<RecipesContent&>(Content::recipes());
        recipes.openLink(*pantry::URL::url(QStringLiteral("soup-1")));
        RecipeController* screen = recipes.recipe();
        ASSERT_TRUE(waitFor([&] {
            flush();
            return onTop() == screen;
        }));
        screen->add();
        screen->recipe()->setTitle(QStringLiteral("Soup with leeks"));
        screen->setHasEditingChanges(true);
        QTest::keyClick(screen, Qt::Key_Left, Qt::AltModifier);
        flush();
        EXPECT_EQ(onTop(), screen) << "the keyboard does not leave an edit";

        URLHandler::shared().handle(QUrl(QString::fromLatin1(each.link)));
        URLHandler::shared().handle(QUrl(QString::fromLatin1(each.link)));
        ASSERT_EQ(alerts->shown.size(), 1u) << "one question for two links";
        alerts->choose(pantry::localized::Cancel());
        flush();
        EXPECT_EQ(&Content::current(), &recipes);
        EXPECT_EQ(onTop(), screen);
        EXPECT_TRUE(screen->isEditingRecipe());
        EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Soup with leeks"));

        URLHandler::shared().handle(QUrl(QString::fromLatin1(each.link)));
        ASSERT_EQ(alerts->shown.size(), 1u);
        alerts->choose(pantry::localized::DontSave());
        flush();
        EXPECT_EQ(&Content::current(), &each.section());
        EXPECT_EQ(onTop(), nullptr);
        EXPECT_FALSE(screen->isEditingRecipe());
        EXPECT_EQ(RecipeObject::find(QStringLiteral("soup-1"))->title(), QStringLiteral("Soup"));
        delete root;
    }
}

// Crossing the compact width keeps the open meal on screen and the notes typed into it.
TEST_F(CompactPlanning, crossingTheCompactWidthKeepsTheOpenMealAndItsNotes)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    // A note is titled by the meal of its end, 11:00.
    plan(QStringLiteral("note"), QStringLiteral("Buy milk"), inDays(2, 10, 0));
    planned(2);
    struct Case {
        const char* name;
        int start;
        const char* meal;
        QString title;
        bool typing;
    };
    for (const Case& each : {Case{"narrow, a recipe", narrowWidth, "Soup", "Soup", false},
                             Case{"narrow, a note", narrowWidth, "Buy milk", "Lunch", false},
                             Case{"narrow, typing notes", narrowWidth, "Soup", "Soup", true},
                             Case{"wide, a recipe", wideWidth, "Soup", "Soup", false},
                             Case{"wide, a note", wideWidth, "Buy milk", "Lunch", false},
                             Case{"wide, typing notes", wideWidth, "Soup", "Soup", true}}) {
        SCOPED_TRACE(each.name);
        showWindow(each.start);
        CalendarController* list = openPlan();
        PlannedRecipeScreen* screen = planSection().recipe();
        click(list, row(list, plannedTitled(each.meal)));
        ASSERT_EQ(shownTitle(), each.title);
        QString notes = screen->calendarNotes()->string();
        if (each.typing) {
            screen->calendarNotes()->becomeFirstResponder();
            QTest::keyClicks(screen->calendarNotes(), QStringLiteral("less salt"));
            notes = QStringLiteral("less salt");
        }
        const int other = each.start == narrowWidth ? wideWidth : narrowWidth;
        for (int width : {other, each.start, other}) {
            SCOPED_TRACE(width);
            resizeWindow(width);
            EXPECT_EQ(&Content::current(), &planSection());
            EXPECT_EQ(shownTitle(), each.title);
            EXPECT_EQ(screen->calendarNotes()->string(), notes);
            ASSERT_TRUE(planSection().selectedEvent());
            EXPECT_EQ(planSection().selectedEvent()->title, QString::fromUtf8(each.meal));
            EXPECT_TRUE(screen->isVisible());
            if (width == narrowWidth)
                EXPECT_EQ(onTop(), screen);
            else
                EXPECT_TRUE(root->regularController()->isAncestorOf(screen));
            EXPECT_EQ(bool(backButton()), width == narrowWidth);
            const auto* notesStack = screen->calendarNotesViewStack();
            EXPECT_LE(notesStack->textView()->y(),
                      notesStack->label()->geometry().bottom() + notesStack->label()->height() + 1)
                << "the notes follow their title";
        }
        if (each.typing) {
            calendars->reload();
            EXPECT_TRUE(waitFor([] { return plannedTitled(QStringLiteral("Soup"))->notes == u"less salt"; }));
            screen->calendarNotes()->setString(QString());
            screen->textViewDidChange(screen->calendarNotes());
        }
        delete root;
    }
}

// Crossing the compact width back and forth with a meal open frees what each layout put around
// the plan's and the groceries' screens: as many widgets after twenty crossings as after two.
TEST_F(CompactPlanning, crossingTheCompactWidthAgainAndAgainKeepsNoLeftoverScreens)
{
    library(QStringLiteral("soup-1"), QStringLiteral("Soup"));
    plan(QStringLiteral("soup-1"), QStringLiteral("Soup"), inDays(1, 18, 0));
    planned(1);
    showWindow(narrowWidth);
    openGroceries();
    CalendarController* list = openPlan();
    click(list, row(list, plannedTitled("Soup")));
    resizeWindow(wideWidth);
    resizeWindow(narrowWidth);
    const auto settled = liveWidgets();
    for (int i = 0; i < 10; ++i) {
        resizeWindow(wideWidth);
        resizeWindow(narrowWidth);
    }
    EXPECT_EQ(widgetsGrownSince(settled), WidgetCounts());
    EXPECT_EQ(onTop(), planSection().recipe());
    EXPECT_EQ(shownTitle(), QStringLiteral("Soup"));
}

// A note being written stays in its sheet, with its text, while the window crosses the
// compact width, and is saved afterwards.
TEST_F(CompactPlanning, aNoteBeingWrittenSurvivesTheWindowCrossingTheCompactWidth)
{
    showWindow(narrowWidth);
    CalendarController* list = openPlan();
    CreateNotesController* editor = openNoteEditor(list, inDays(1, 0, 0), QStringLiteral("Lunch"));
    ASSERT_TRUE(editor);
    ASSERT_TRUE(waitFor([&] { return editor->textView()->hasFocus(); }));
    QTest::keyClicks(editor->textView(), QStringLiteral("Picnic"));
    QPointer<CreateNotesController> kept(editor);
    for (int width : {wideWidth, narrowWidth}) {
        resizeWindow(width);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(kept->isVisible());
        EXPECT_EQ(kept->textView()->toPlainText(), QStringLiteral("Picnic"));
    }
    QTest::mouseClick(kept->saveButton(), Qt::LeftButton);
    const auto events = planned(1);
    EXPECT_EQ(events[0]->title, QStringLiteral("Picnic"));
    EXPECT_EQ(events[0]->startDate, inDays(1, 12, 0));
}

// Items are typed one after another, ticked and kept when the list leaves the screen, in the
// narrow window's one list of all items and in the wide window's open column.
TEST_F(CompactPlanning, groceriesAreTypedTickedAndKeptWhenTheListLeavesTheScreen)
{
    using Mode = ShoppingListViewController::Mode;
    const struct {
        int width;
        Mode mode;
        QStringList bar, shown, typed;
    } cases[] = {
        {narrowWidth, Mode::all, {"new", "menu"}, {"milk", "eggs ✓"}, {"milk", "flour", "butter", "eggs ✓"}},
        {wideWidth, Mode::open, {"new", "deleteAll"}, {"milk"}, {"milk", "flour", "butter"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.width);
        stock({{"milk", "", false}, {"eggs", "6", true}});
        showWindow(each.width);
        ShoppingListController* list = openGroceries();
        EXPECT_EQ(list->mode(), each.mode);
        EXPECT_EQ(titles(list), each.shown);
        EXPECT_EQ(barNames(list), each.bar);

        QTest::mouseClick(barButton(list, QStringLiteral("new")), Qt::LeftButton);
        ASSERT_TRUE(waitFor([list] { return list->editor()->title()->hasFocus(); }));
        QTest::keyClicks(list->editor()->title(), QStringLiteral("flour"));
        QTest::keyClick(list->editor()->title(), Qt::Key_Return);
        QTest::keyClicks(list->editor()->amount(), QStringLiteral("500 g"));
        QTest::keyClick(list->editor()->amount(), Qt::Key_Return);
        ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("flour|500 g")); }));
        ASSERT_TRUE(waitFor([list] { return list->editor()->title()->hasFocus() && list->addingItem(); }));
        // Going to another section while typing keeps what was typed.
        QTest::keyClicks(list->editor()->title(), QStringLiteral("butter"));
        openPlan();
        ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("butter|")); }));
        openGroceries();
        ASSERT_TRUE(waitFor([&] { return titles(list) == each.typed; })) << titles(list).join(", ").toStdString();

        clickTick(list, titled(list, "milk"));
        ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("milk| ✓")); }));
        if (each.mode == Mode::all) {
            EXPECT_TRUE(titled(list, "milk")) << "a ticked item stays in the whole list";
        } else {
            ASSERT_TRUE(waitFor([&] { return !titled(list, "milk") && titled(grocerySection().completed(), "milk"); }))
                << "a ticked item moves to the completed column";
        }
        delete root;
        pantry::Shopping::shared().deleteAll();
        ASSERT_TRUE(waitFor([] { return pantry::Shopping::shared().reminders().isEmpty(); }));
    }
}

// The narrow window's bar opens the sheet with the list's actions: Clear Completed at once,
// Delete All after asking.
TEST_F(CompactPlanning, theSheetClearsCompletedGroceriesAndDeletesAllAfterAsking)
{
    stock({{"milk", "", false}, {"eggs", "6", true}});
    showWindow(narrowWidth);
    ShoppingListController* list = openGroceries();
    SheetBar* sheet = root->compactController()->sheetBar();
    QTest::mouseClick(barButton(list, QStringLiteral("menu")), Qt::LeftButton);
    flush();
    ASSERT_TRUE(sheet->isExpanded());
    clickSheetRow(QStringLiteral("shopping-clear-completed"));
    ASSERT_TRUE(waitFor([] { return listed() == QStringList{"milk|"}; }));
    ASSERT_TRUE(waitFor([list] { return titles(list) == QStringList{"milk"}; }));
    ASSERT_TRUE(waitFor([sheet] { return !sheet->isExpanded(); }));

    QTest::mouseClick(barButton(list, QStringLiteral("menu")), Qt::LeftButton);
    flush();
    clickSheetRow(QStringLiteral("shopping-clear-all"));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(QStringLiteral("Cancel"));
    EXPECT_EQ(listed(), QStringList{"milk|"});
    QTest::mouseClick(barButton(list, QStringLiteral("menu")), Qt::LeftButton);
    flush();
    clickSheetRow(QStringLiteral("shopping-clear-all"));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(QStringLiteral("Delete All"));
    ASSERT_TRUE(waitFor([list] { return pantry::Shopping::shared().reminders().isEmpty() && titles(list).isEmpty(); }));
}

// Crossing the compact width while a grocery item is being typed keeps what was typed, and
// the lists show what their layout asks for.
TEST_F(CompactPlanning, crossingTheCompactWidthKeepsTheGroceryBeingTyped)
{
    using Mode = ShoppingListViewController::Mode;
    stock({{"milk", "", false}, {"eggs", "6", true}});
    for (int start : {narrowWidth, wideWidth}) {
        SCOPED_TRACE(start);
        showWindow(start);
        ShoppingListController* list = openGroceries();
        QTest::mouseClick(barButton(list, QStringLiteral("new")), Qt::LeftButton);
        ASSERT_TRUE(waitFor([list] { return list->editor()->title()->hasFocus(); }));
        const QString item = start == narrowWidth ? QStringLiteral("rice") : QStringLiteral("oats");
        QTest::keyClicks(list->editor()->title(), item);
        const int other = start == narrowWidth ? wideWidth : narrowWidth;
        for (int width : {other, start}) {
            SCOPED_TRACE(width);
            resizeWindow(width);
            const bool narrow = width == narrowWidth;
            EXPECT_EQ(list->mode(), narrow ? Mode::all : Mode::open);
            EXPECT_EQ(barNames(list), narrow ? QStringList({"new", "menu"}) : QStringList({"new", "deleteAll"}));
            // The lists fill from the reminders once they show.
            EXPECT_TRUE(waitFor([&] { return bool(titled(list, "eggs")) == narrow; }))
                << "the completed item shows in the one narrow list";
            if (!narrow) {
                EXPECT_EQ(grocerySection().completed()->mode(), Mode::completed);
                EXPECT_TRUE(waitFor([&] { return titled(grocerySection().completed(), "eggs") != nullptr; }));
            }
            EXPECT_TRUE(list->isVisible());
            EXPECT_TRUE(waitFor([&] { return titled(list, item) || list->editor()->title()->string() == item; }))
                << "typed text kept";
        }
        list->finishEditing();
        ASSERT_TRUE(waitFor([&] { return listed().count(item + QStringLiteral("|")) == 1; }))
            << listed().join(", ").toStdString();
        delete root;
    }
}

} // namespace
