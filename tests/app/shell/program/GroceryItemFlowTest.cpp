// A grocery item and its amount are typed in fields that wrap: a long item grows its row and
// shows whole while it is typed, pasted lines stay lines, shown and stored, a long amount
// wraps too, and a completed item's texts are dimmed in its fields, in the narrow window's
// list and in the wide window's columns.
#include "app/planning/ShoppingContent.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/Source.h"
#include "framework/services/Shopping.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/ui/Color.h"
#include "framework/ui/Application.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

#include <QClipboard>
#include <QFontMetricsF>

using namespace nimo;

namespace {

// The fixture works the real list with mouse and key events and then looks at two sides: what the
// row's editor draws, read through test::drawnItems, and what Shopping's reminders hold.
// startNewItem normally comes first, since it empties the store and returns the list that the
// drawing helpers take. type and finish go to whichever widget has the focus, so a step that moves
// the focus decides which field the next keys reach. Results in the store and the list may arrive
// later than the event, so they are awaited with waitFor.
class GroceryItemFlow : public test::WholeProgram {
protected:
    // Groceries opened with their link, emptied, with a new item started from the list's "+".
    ShoppingListController* startNewItem(int width)
    {
        // A function that returns a value can't use ASSERT, so failures here are EXPECTs and a
        // null return; callers must ASSERT the pointer before they use it.
        resize(width, 800);
        EXPECT_TRUE(pantry::Application::open(QUrl(QStringLiteral("nimo://groceries"))).ok());
        pantry::Shopping& shopping = pantry::Shopping::shared();
        // Emptying starts only once there is a calendar, and the wait after it makes sure that no
        // item of an earlier width or test is left. The tests compare storedTitles with a list of
        // exactly one title, so a leftover would fail them.
        EXPECT_TRUE(test::waitFor([&] { return shopping.calendar() != nullptr; }));
        // The reminders store outlives a test's program.
        shopping.deleteAll();
        EXPECT_TRUE(test::waitFor([&] { return shopping.reminders().isEmpty(); }));
        // The pointer is read once and may be null. The wait tests it before using it, and the
        // return below keeps a null from being dereferenced.
        auto* list = static_cast<ShoppingContent&>(Content::shopping()).list();
        EXPECT_TRUE(test::waitFor([&] { return list && list->isVisible() && list->isReady(); }));
        if (!list)
            return nullptr;
        // The "+" is known by its object name, not its place. Entries can be null, and the cast
        // gives null for a widget that isn't a button.
        QAbstractButton* add = nullptr;
        for (const auto& item : list->navigationItem().trailingItems)
            if (item && item->objectName() == QStringLiteral("new"))
                add = qobject_cast<QAbstractButton*>(item.data());
        EXPECT_TRUE(add && add->isVisible()) << "no + on the grocery list";
        if (!add)
            return nullptr;
        QTest::mouseClick(add, Qt::LeftButton);
        // Both are needed: addingItem shows that the list has a new row, and the visible editor
        // that there is a field to type in.
        EXPECT_TRUE(test::waitFor([&] { return list->addingItem() && list->editor()->isVisible(); }));
        settle();
        return list;
    }

    // Types into whatever has the keyboard, as a user does.
    static void type(const QString& text)
    {
        // The keys aren't sent to a named field, so focus in the wrong place shows up as text in
        // the wrong place. The ASSERT leaves only this helper; the calling test goes on.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the keyboard";
        QTest::keyClicks(focused, text);
        settle();
    }

    // The lines of the item's text the row's editor shows, top to bottom, each with whether it
    // shows whole (not cut off at the field's edges).
    static QList<std::pair<QString, bool>> shownLines(ShoppingListController* list)
    {
        // The empty amount field draws its placeholder in the same editor, where it would count as
        // a line of the item. An amount that has been typed isn't left out, so this suits rows
        // without one.
        const QString placeholder = list->editor()->amount()->placeholder().value_or(QString());
        const QFontMetricsF metrics(ShoppingListCell::titleFont());
        // Keyed by the rounded height of the text's centre, the map sorts the lines top to bottom.
        // Pieces centred at 19.8 and 20.2 both land on 20 and join into one line, in the order
        // they were drawn.
        QMap<int, std::pair<QString, bool>> lines;
        for (const test::DrawnItem& each : test::drawnItems(list->editor())) {
            if (each.kind != test::DrawnItem::Kind::text || each.text == placeholder)
                continue;
            auto& line = lines[qRound(each.rect.center().y())];
            // Two units of slack allow for rounding: a text that measures 100 counts as whole from
            // a width of 98 up. Blanks at its ends aren't measured.
            const bool whole = each.rect.width() + 2 >= metrics.horizontalAdvance(each.text.trimmed()) &&
                               each.rect.height() + 2 >= metrics.ascent() + metrics.descent();
            // A new map entry starts as an empty text and false, so the first piece ignores that
            // false. After it, one cut-off piece keeps the whole line marked as cut off.
            line = {line.first + each.text, (line.first.isEmpty() || line.second) && whole};
        }
        QList<std::pair<QString, bool>> shown;
        for (auto& each : lines)
            shown.append({each.first.trimmed(), each.second});
        return shown;
    }

    // Escape ends the editing and keeps the text: the tests expect what was typed to be in the
    // store afterwards.
    static void finish() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }

    // The texts one of the row editor's fields shows, in reading order, with their colours.
    static QList<test::DrawnItem> shownIn(ShoppingListController* list, const QWidget* field)
    {
        // A text belongs to the field that holds its centre, so one that slightly overlaps the
        // neighbour isn't counted twice. The placeholder isn't left out here: an empty field
        // yields its placeholder.
        QList<test::DrawnItem> shown;
        for (const test::DrawnItem& each : test::drawnItems(list->editor()))
            if (each.kind == test::DrawnItem::Kind::text && field->geometry().contains(each.rect.center().toPoint()))
                shown.append(each);
        return shown;
    }

    // The added space and simplified() make the result independent of where the lines wrap: "two
    // bags " and "of flour" give "two bags of flour". Runs of blanks are therefore not told apart
    // from single ones.
    static QString joined(const QList<test::DrawnItem>& items)
    {
        QString text;
        for (const test::DrawnItem& each : items)
            text += each.text + u' ';
        return text.simplified();
    }

    // The first item with exactly this title, or null if there is none yet, which lets a wait use
    // the result as its condition.
    static Grocery stored(const QString& title)
    {
        for (const auto& item : pantry::Shopping::shared().reminders())
            if (item->title == title)
                return item;
        return nullptr;
    }

    // The point is in the coordinates of the collection view's viewport; callers derive it from
    // rowRect.
    static void click(ShoppingListController* list, const QPoint& at)
    {
        QTest::mouseClick(list->collectionView()->viewport(), Qt::LeftButton, {}, at);
        settle();
    }

    // An item without a title is listed as an empty text, so a stray blank item makes an exact
    // comparison fail and doesn't go unnoticed.
    static QStringList storedTitles()
    {
        QStringList titles;
        for (const auto& item : pantry::Shopping::shared().reminders())
            titles << item->title.value_or(QString());
        return titles;
    }
};

// The parameter is the window's width. startNewItem is of no use here, because it waits for the
// list to be ready and so would miss the moment this test is after.
class FirstGroceryFlow : public GroceryItemFlow, public ::testing::WithParamInterface<int> {};

// Groceries chosen for the first time after a start (the narrow window's tab, the wide one's
// sidebar row), the list's "+" clicked as soon as it shows, before the list has come from the
// reminders: the new row stays once the list is in, and what is typed there is stored.
TEST_P(FirstGroceryFlow, theFirstPlusBeforeTheListIsInMakesARow)
{
    resize(GetParam(), 800);
    // The layout is asked of the program, not worked out from the width: a compact controller
    // means the tab bar is there to be clicked.
    if (auto* layout = root()->compactController()) {
        // The tab buttons are taken to stand in the order of Source::contents(). indexOf gives -1
        // for a section that isn't there, which the range check catches before the list is
        // indexed.
        const qsizetype tab = Source::contents().indexOf(&Content::shopping());
        const QList<SheetBarButton*> tabs = layout->sheetBar()->findChildren<SheetBarButton*>();
        ASSERT_TRUE(tab >= 0 && tab < tabs.size());
        QTest::mouseClick(tabs[tab], Qt::LeftButton);
    } else {
        ASSERT_TRUE(pantry::Application::open(QUrl(QStringLiteral("nimo://groceries"))).ok());
    }
    ShoppingListController* list = nullptr;
    QAbstractButton* add = nullptr;
    // The list is fetched again on each try, as it may not exist at first; until then the loop
    // runs over an empty list. The condition leaves out isReady on purpose, so that the click can
    // come early.
    ASSERT_TRUE(test::waitFor([&] {
        list = static_cast<ShoppingContent&>(Content::shopping()).list();
        for (const auto& item : list ? list->navigationItem().trailingItems : QList<QPointer<QWidget>>())
            if (item && item->objectName() == QStringLiteral("new"))
                add = qobject_cast<QAbstractButton*>(item.data());
        return add && add->isVisible() && add->isEnabled();
    }));
    // Read before the click, and used only in the failure message. If the list was quick to come
    // in, the test still holds for a click after that.
    const bool early = !list->isReady();
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(test::waitFor([&] { return list->isReady() && list->addingItem() && list->editor()->isVisible(); }))
        << (early ? "clicked before the list was in" : "clicked after the list was in");
    settle();
    // Checked again after settling, since rows that come in late could push out the new item that
    // the wait has just seen.
    ASSERT_TRUE(list->addingItem());
    // The list can remember an adding item that has no row, so the model is asked as well.
    EXPECT_TRUE(list->modelIndex(list->addingItem()).isValid()) << "no row for the new item";
    type(QStringLiteral("Buttermilk"));
    finish();
    // The store isn't emptied in this test, so it looks for the title among whatever else is
    // stored.
    EXPECT_TRUE(test::waitFor([&] { return storedTitles().contains(QStringLiteral("Buttermilk")); }))
        << storedTitles().join(u'|').toStdString();
}

// The narrow window's width and the wide one's.
INSTANTIATE_TEST_SUITE_P(Layouts, FirstGroceryFlow, ::testing::Values(420, 1100),
                         [](const auto& info) { return info.param > 700 ? "wide" : "narrow"; });

TEST_F(GroceryItemFlow, aLongItemGrowsItsRowAndShowsWholeWhileTyped)
{
    const QString item = QStringLiteral(
        "Stone-ground wholemeal spelt flour from the mill by the river, two bags if they still have them");
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        ShoppingListController* list = startNewItem(width);
        ASSERT_TRUE(list);
        // "Stone" alone fits on one line, which gives the height of a one-line row to measure the
        // growth against.
        type(item.left(5));
        const int oneLine = list->rowRect(list->addingItem()).height();
        type(item.mid(5));
        const auto lines = shownLines(list);
        // With a single line the growth check below would ask for no growth at all, so the test
        // stops here.
        ASSERT_GE(lines.size(), 2) << "the item stays on one line in a list " << list->width() << " wide";
        QString shown;
        for (const auto& [line, whole] : lines) {
            EXPECT_TRUE(whole) << "\"" << line.toStdString() << "\" is cut off";
            shown += line + u' ';
        }
        EXPECT_EQ(shown.simplified(), item);
        const QRect row = list->rowRect(list->addingItem());
        // Each line after the first must add at least a font height: three lines need the one-line
        // height plus two more. Further spacing is allowed.
        EXPECT_GE(row.height(), oneLine + (lines.size() - 1) * QFontMetrics(ShoppingListCell::titleFont()).height())
            << "the row does not grow with the lines";
        EXPECT_TRUE(row.contains(list->editor()->geometry())) << "the field reaches past its row";

        finish();
        // The exact match also shows that wrapping put no line breaks into the stored title and
        // that no second item was made.
        EXPECT_TRUE(test::waitFor([&] { return storedTitles() == QStringList{item}; }))
            << storedTitles().join(u'|').toStdString();
    }
}

TEST_F(GroceryItemFlow, pastedLinesStayLinesShownAndStored)
{
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        ShoppingListController* list = startNewItem(width);
        ASSERT_TRUE(list);
        // Four pasted lines, with an indent, a trailing blank, both kinds of line end and one
        // empty line. Three trimmed lines must remain.
        QApplication::clipboard()->setText(QStringLiteral("Flour\n  Sugar \r\n\nSalt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        settle();
        QStringList shown;
        // shownLines trims each line itself, so only the stored title below proves that the blanks
        // are gone from the text.
        for (const auto& each : shownLines(list))
            shown << each.first;
        EXPECT_EQ(shown, (QStringList{"Flour", "Sugar", "Salt"})) << "while it is edited";

        finish();
        EXPECT_TRUE(test::waitFor([&] { return storedTitles() == QStringList{"Flour\nSugar\nSalt"}; }))
            << storedTitles().join(u'|').toStdString();
    }
}

TEST_F(GroceryItemFlow, aLongAmountWrapsInItsFieldAndReturnThereStartsTheNextItem)
{
    const QString amount =
        QStringLiteral("two bags of the stone-ground kind from the mill by the river, or three of the small ones");
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        ShoppingListController* list = startNewItem(width);
        ASSERT_TRUE(list);
        type(QStringLiteral("Flour"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
        pantry::TextView* field = list->editor()->amount();
        ASSERT_TRUE(field->hasFocus()) << "Return in the item does not move on to its amount";
        // Kept to tell this row from the one that the second Return starts. The height is taken
        // while the amount is still empty.
        const Grocery first = list->addingItem();
        const int oneLine = list->rowRect(first).height();
        type(amount);
        const QList<test::DrawnItem> shown = shownIn(list, field);
        EXPECT_EQ(joined(shown), amount);
        // Several pieces can be drawn on one line; the set counts their common height once.
        QSet<int> lines;
        for (const test::DrawnItem& each : shown)
            lines.insert(qRound(each.rect.center().y()));
        EXPECT_GE(lines.size(), 2) << "the amount stays on one line in a list " << list->width() << " wide";
        EXPECT_GT(list->rowRect(first).height(), oneLine) << "the row does not grow with the amount";
        EXPECT_TRUE(list->rowRect(first).contains(list->editor()->geometry())) << "the field reaches past its row";

        // Return in the amount ends the row, unbroken, and starts the next item.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(test::waitFor([&] {
            // The amount is stored in the notes. Full equality shows that neither the wrapping nor
            // the Return left a line break in it.
            const Grocery item = stored(QStringLiteral("Flour"));
            return item && item->notes == amount;
        })) << "stored: " << storedTitles().join(u'|').toStdString();
        EXPECT_TRUE(test::waitFor([&] {
            // An adding item alone could still be the first one, so it must differ from it, with
            // the focus back in the title field.
            return list->addingItem() && list->addingItem() != first && list->editor()->title()->hasFocus();
        })) << "no new item after Return in the amount";
        finish();
    }
}

TEST_F(GroceryItemFlow, aCompletedItemIsDimmedInItsFields)
{
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        ShoppingListController* list = startNewItem(width);
        ASSERT_TRUE(list);
        type(QStringLiteral("Milk"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        type(QStringLiteral("1 l"));
        // The list is a parameter because the ticked item may be edited in another list than the
        // one it was typed in.
        const auto colours = [&](ShoppingListController* in) {
            return std::pair{shownIn(in, in->editor()->title()), shownIn(in, in->editor()->amount())};
        };
        const auto [title, amount] = colours(list);
        // Matching the text first makes sure that first() below has an element and that the colour
        // measured isn't a placeholder's.
        ASSERT_EQ(joined(title), QStringLiteral("Milk"));
        ASSERT_EQ(joined(amount), QStringLiteral("1 l"));
        // The colours are resolved for the editor they are drawn in. The item and its amount start
        // out with different ones, and both must end in the same dimmed one.
        EXPECT_EQ(title.first().color, pantry::Color::text().resolved(list->editor()));
        EXPECT_EQ(amount.first().color, pantry::Color::applicationTint().resolved(list->editor()));
        finish();
        ASSERT_TRUE(test::waitFor([&] { return stored(QStringLiteral("Milk")) != nullptr; }));

        // Ticked, it moves to the completed items (their own column in the wide window).
        const Grocery milk = stored(QStringLiteral("Milk"));
        ASSERT_TRUE(test::waitFor([&] { return list->rowRect(milk).isValid(); }));
        click(list, ShoppingListCell::tickRect(list->rowRect(milk)).center());
        ASSERT_TRUE(test::waitFor([&] { return milk->completed; })) << "the tick is not saved";
        // In the wide window the item leaves this list for the completed column; in the narrow one
        // it stays in the same list and only its row moves.
        ShoppingListController* completed =
            width == wide ? static_cast<ShoppingContent&>(Content::shopping()).completed() : list;
        ASSERT_TRUE(test::waitFor([&] { return completed->rowRect(milk).isValid(); }));
        // A little inside the corner of the text's area, clear of the tick, so that the click
        // opens the editor and doesn't untick the item.
        click(completed, ShoppingListCell::textRect(completed->rowRect(milk)).topLeft() + QPoint(10, 5));
        ASSERT_TRUE(test::waitFor([&] { return completed->editor()->isVisible(); }));
        const auto [dimTitle, dimAmount] = colours(completed);
        ASSERT_EQ(joined(dimTitle), QStringLiteral("Milk"));
        ASSERT_EQ(joined(dimAmount), QStringLiteral("1 l"));
        const QColor dimmed = pantry::Color::tertiaryText().resolved(completed->editor());
        EXPECT_EQ(dimTitle.first().color, dimmed) << "the item keeps its full colour";
        EXPECT_EQ(dimAmount.first().color, dimmed) << "the amount keeps its full colour";
        finish();
    }
}

} // namespace
