#include "app/planning/Install.h"
#include "app/planning/ShoppingContent.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/RootViewController.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/ui/Button.h"
#include "tests/app/planning/screens/PlanningFixture.h"

#include <QLineEdit>

using namespace nimo;
using namespace nimo::test;
using Mode = ShoppingListViewController::Mode;

namespace {

using GroceryScreens = PlanningFixture;

TEST_F(GroceryScreens, EachModeShowsItsItemsAndANewItemGoesAfterTheLastOpenOne)
{
    stock({{"milk", "1 l", false}, {"eggs", "6", true}, {"bread", "", false}});
    const struct {
        Mode mode;
        QStringList shown;
        QStringList typing;
    } cases[] = {
        {Mode::all, {"milk", "bread", "eggs ✓"}, {"milk", "bread", "<new>", "eggs ✓"}},
        {Mode::open, {"milk", "bread"}, {"milk", "bread", "<new>"}},
        {Mode::completed, {"eggs ✓"}, {"eggs ✓"}},
    };
    for (const auto& each : cases) {
        auto* list = showList(new ShoppingListController(each.mode));
        EXPECT_EQ(titles(list), each.shown) << int(each.mode);
        list->addItem({});
        EXPECT_EQ(titles(list), each.typing) << int(each.mode);
        list->cancelAdding();
        ASSERT_TRUE(waitFor([&] { return titles(list) == each.shown; })) << "a blank new item leaves";
        delete list;
    }
    auto* list = showList(new ShoppingListController(Mode::open));
    list->setMode(Mode::all);
    EXPECT_EQ(titles(list), (QStringList{"milk", "bread", "eggs ✓"})) << "a mode change shows the whole list";
    delete list;
}

// Rows are divided from where the item's text begins, never under the tick, left to right and
// right to left.
TEST_F(GroceryScreens, RowsAreDividedFromTheirText)
{
    stock({{"milk", "1 l", false}, {"bread", "", false}});
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
        auto* list = new ShoppingListController(Mode::open);
        list->setLayoutDirection(direction);
        showList(list);
        const QRect row = list->rowRect(titled(list, QStringLiteral("milk")));
        ASSERT_TRUE(row.isValid());
        const int text = ShoppingListCell::textRect(row).left() - row.left();
        EXPECT_FALSE(dividedAt(list->collectionView(), row, text / 2)) << "a line under the tick";
        EXPECT_TRUE(dividedAt(list->collectionView(), row, text + 10));
        delete list;
    }
}

TEST_F(GroceryScreens, TypesNewItemsOneAfterAnotherAndEditsInPlace)
{
    stock({{"milk", "", false}, {"eggs", "6", true}});
    auto* list = showList(new ShoppingListController(Mode::all));
    list->createItem();
    ASSERT_TRUE(waitFor([list] { return list->editor()->title()->hasFocus(); }));
    QTest::keyClicks(list->editor()->title(), QStringLiteral("flour"));
    QTest::keyClick(list->editor()->title(), Qt::Key_Return);
    EXPECT_TRUE(list->editor()->amount()->hasFocus());
    QTest::keyClicks(list->editor()->amount(), QStringLiteral("500 g"));
    QTest::keyClick(list->editor()->amount(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("flour|500 g")); }));
    ASSERT_TRUE(waitFor([list] { return list->editor()->title()->hasFocus() && list->addingItem(); }))
        << "return in the amount starts the next item";
    QTest::keyClicks(list->editor()->title(), QStringLiteral("   "));
    QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {}, QPoint(200, 590));
    ASSERT_TRUE(waitFor([list] { return !list->addingItem() && titles(list).size() == 3; }));
    EXPECT_EQ(titles(list), (QStringList{"milk", "flour", "eggs ✓"}));

    QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                      ShoppingListCell::textRect(list->rowRect(titled(list, "milk"))).topLeft() + QPoint(20, 8));
    ASSERT_TRUE(list->editor()->isVisible());
    list->editor()->amount()->setFocus();
    QTest::keyClicks(list->editor()->amount(), QStringLiteral("2 l"));
    list->finishEditing();
    ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("milk|2 l")); }));
    delete list;
}

// An amount emptied leaves the item without one in the reminders file, not with an empty
// property that readers refuse with an error line of their own, one more at every save.
TEST_F(GroceryScreens, AnEmptiedAmountLeavesNoEmptyPropertyInTheFile)
{
    stock({{"eggs", "6", false}});
    auto* list = showList(new ShoppingListController(Mode::all));
    for (const QString& amount : {QStringLiteral("12"), QStringLiteral("2")}) {
        SCOPED_TRACE(amount.toStdString());
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                          ShoppingListCell::textRect(list->rowRect(titled(list, "eggs"))).topLeft() + QPoint(20, 8));
        ASSERT_TRUE(list->editor()->isVisible());
        list->editor()->amount()->setFocus();
        QTest::keyClick(list->editor()->amount(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(list->editor()->amount(), Qt::Key_Backspace);
        list->finishEditing();
        ASSERT_TRUE(waitFor([] { return listed() == QStringList{QStringLiteral("eggs|")}; }));
        calendars->reload();
        ASSERT_TRUE(waitFor([] { return listed() == QStringList{QStringLiteral("eggs|")}; }));
        const QByteArray written = calendarFiles();
        EXPECT_FALSE(written.contains("DESCRIPTION")) << written.toStdString();
        EXPECT_FALSE(written.contains("X-LIC-ERROR")) << written.toStdString();
        // An amount again, for the next emptying.
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {},
                          ShoppingListCell::textRect(list->rowRect(titled(list, "eggs"))).topLeft() + QPoint(20, 8));
        list->editor()->amount()->setFocus();
        QTest::keyClicks(list->editor()->amount(), amount);
        list->finishEditing();
        ASSERT_TRUE(waitFor([&] { return listed() == QStringList{QStringLiteral("eggs|") + amount}; }));
    }
    delete list;
}

TEST_F(GroceryScreens, TickingOffMovesAnItemToTheCompletedColumn)
{
    stock({{"milk", "", false}, {"apples", "3", false}});
    auto* open = showList(new ShoppingListController(Mode::open));
    auto* done = showList(new ShoppingListController(Mode::completed));
    clickTick(open, titled(open, "apples"));
    ASSERT_TRUE(waitFor([&] { return titles(done) == QStringList{"apples ✓"}; }));
    EXPECT_EQ(titles(open), QStringList{"milk"});
    calendars->reload();
    ASSERT_TRUE(waitFor([] { return listed().contains(QStringLiteral("apples|3 ✓")); })) << "saved";
    delete open;
    delete done;
}

TEST_F(GroceryScreens, AddsARecipesChosenIngredientsMergingWithOpenItems)
{
    stock({{"eggs", "3", false}, {"salt", "", false}});
    installPlanning();
    auto* root = new RootViewController;
    root->resize(1100, 700);
    root->show();
    AppServices::shared().addToGroceries(QStringLiteral("2 eggs\n1 pinch salt\n200 g sugar\n1 l milk"),
                                         QStringLiteral("en"));
    ShoppingListController* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = shown<ShoppingListController>()) && sheet->mode() == Mode::adding; }));
    sheet->window()->resize(420, 700);
    QApplication::processEvents();
    EXPECT_EQ(titles(sheet), (QStringList{"eggs ✓", "salt ✓", "sugar ✓", "milk ✓"})) << "all chosen at first";
    for (const QString& title : QStringList{"eggs", "salt", "sugar", "milk"})
        clickTick(sheet, titled(sheet, title));
    EXPECT_FALSE(sheet->addButton()->isEnabled()) << "nothing chosen";
    for (const QString& title : QStringList{"eggs", "salt", "milk"})
        clickTick(sheet, titled(sheet, title));
    EXPECT_TRUE(sheet->addButton()->isEnabled());
    QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return pantry::Shopping::shared().reminders().size() == 4; }));
    const QStringList all = listed();
    EXPECT_TRUE(all.contains(QStringLiteral("eggs|3 + 2"))) << all.join(", ").toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("salt|1 pinch"))) << "an open item without amount gets a second one";
    EXPECT_TRUE(all.contains(QStringLiteral("milk|1 l")));
    EXPECT_FALSE(all.join(",").contains(QStringLiteral("sugar")));
    delete root;
}

TEST_F(GroceryScreens, DeleteAllAsksFirstAndEmptiesOnlyTheListTheSettingsName)
{
    stock({{"milk", "", false}, {"eggs", "", true}});
    installPlanning();
    auto& section = static_cast<ShoppingContent&>(Content::shopping());
    const Source::Section sidebar = section.makeSourceRegular();
    ASSERT_EQ(sidebar.actions.size(), 2);
    EXPECT_EQ(sidebar.actions[0].id, QStringLiteral("shopping-clear-all"));
    section.supplementaryViewController();
    section.secondaryViewController();

    sidebar.actions[0].perform();
    ASSERT_EQ(alerts->shown.size(), 1u) << "one question however many lists are loaded";
    alerts->choose(QStringLiteral("Cancel"));
    EXPECT_EQ(pantry::Shopping::shared().reminders().size(), 2);

    sidebar.actions[1].perform();
    ASSERT_TRUE(waitFor([] { return listed() == QStringList{"milk|"}; })) << "Clear Completed asks nothing";

    // The settings name another list than the one on screen (changed behind the service's back).
    defaults.set(pantry::Settings::remindersListKey, QStringLiteral("Household"));
    sidebar.actions[0].perform();
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(QStringLiteral("Delete All"));
    calendars->reload();
    QApplication::processEvents();
    EXPECT_EQ(listed(), QStringList{"milk|"}) << "a list the settings do not name is left alone";

    defaults.set(pantry::Settings::remindersListKey, QStringLiteral("Nimo"));
    sidebar.actions[0].perform();
    alerts->choose(QStringLiteral("Delete All"));
    ASSERT_TRUE(waitFor([] { return pantry::Shopping::shared().reminders().isEmpty(); }));
}

} // namespace
