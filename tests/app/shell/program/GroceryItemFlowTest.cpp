// A grocery item is typed in a field that wraps: a long item grows its row and shows whole
// while it is typed, and pasted lines stay lines, shown and stored, in the narrow window's
// list and in the wide window's open column.
#include "app/planning/ShoppingContent.h"
#include "app/planning/ShoppingListController.h"
#include "framework/services/Shopping.h"
#include "framework/ui/Application.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/DrawnItems.h"

#include <QClipboard>
#include <QFontMetricsF>

using namespace nimo;

namespace {

class GroceryItemFlow : public test::WholeProgram {
protected:
    // Groceries opened with their link, emptied, with a new item started from the list's "+".
    ShoppingListController* startNewItem(int width)
    {
        resize(width, 800);
        EXPECT_TRUE(pantry::Application::open(QUrl(QStringLiteral("nimo://groceries"))).ok());
        pantry::Shopping& shopping = pantry::Shopping::shared();
        EXPECT_TRUE(test::waitFor([&] { return shopping.calendar() != nullptr; }));
        // The reminders store outlives a test's program.
        shopping.deleteAll();
        EXPECT_TRUE(test::waitFor([&] { return shopping.reminders().isEmpty(); }));
        auto* list = static_cast<ShoppingContent&>(Content::shopping()).list();
        EXPECT_TRUE(test::waitFor([&] { return list && list->isVisible() && list->isReady(); }));
        if (!list)
            return nullptr;
        QAbstractButton* add = nullptr;
        for (const auto& item : list->navigationItem().trailingItems)
            if (item && item->objectName() == QStringLiteral("new"))
                add = qobject_cast<QAbstractButton*>(item.data());
        EXPECT_TRUE(add && add->isVisible()) << "no + on the grocery list";
        if (!add)
            return nullptr;
        QTest::mouseClick(add, Qt::LeftButton);
        EXPECT_TRUE(test::waitFor([&] { return list->addingItem() && list->editor()->isVisible(); }));
        settle();
        return list;
    }

    // Types into whatever has the keyboard, as a user does.
    static void type(const QString& text)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the keyboard";
        QTest::keyClicks(focused, text);
        settle();
    }

    // The lines of the item's text the row's editor shows, top to bottom, each with whether it
    // shows whole (not cut off at the field's edges).
    static QList<std::pair<QString, bool>> shownLines(ShoppingListController* list)
    {
        const QString placeholder = list->editor()->amount()->placeholderText();
        const QFontMetricsF metrics(ShoppingListCell::titleFont());
        QMap<int, std::pair<QString, bool>> lines;
        for (const test::DrawnItem& each : test::drawnItems(list->editor())) {
            if (each.kind != test::DrawnItem::Kind::text || each.text == placeholder)
                continue;
            auto& line = lines[qRound(each.rect.center().y())];
            const bool whole = each.rect.width() + 2 >= metrics.horizontalAdvance(each.text.trimmed()) &&
                               each.rect.height() + 2 >= metrics.ascent() + metrics.descent();
            line = {line.first + each.text, (line.first.isEmpty() || line.second) && whole};
        }
        QList<std::pair<QString, bool>> shown;
        for (auto& each : lines)
            shown.append({each.first.trimmed(), each.second});
        return shown;
    }

    static void finish() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }

    static QStringList storedTitles()
    {
        QStringList titles;
        for (const auto& item : pantry::Shopping::shared().reminders())
            titles << item->title.value_or(QString());
        return titles;
    }
};

TEST_F(GroceryItemFlow, aLongItemGrowsItsRowAndShowsWholeWhileTyped)
{
    const QString item = QStringLiteral(
        "Stone-ground wholemeal spelt flour from the mill by the river, two bags if they still have them");
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        ShoppingListController* list = startNewItem(width);
        ASSERT_TRUE(list);
        type(item.left(5));
        const int oneLine = list->rowRect(list->addingItem()).height();
        type(item.mid(5));
        const auto lines = shownLines(list);
        ASSERT_GE(lines.size(), 2) << "the item stays on one line in a list " << list->width() << " wide";
        QString shown;
        for (const auto& [line, whole] : lines) {
            EXPECT_TRUE(whole) << "\"" << line.toStdString() << "\" is cut off";
            shown += line + u' ';
        }
        EXPECT_EQ(shown.simplified(), item);
        const QRect row = list->rowRect(list->addingItem());
        EXPECT_GE(row.height(), oneLine + (lines.size() - 1) * QFontMetrics(ShoppingListCell::titleFont()).height())
            << "the row does not grow with the lines";
        EXPECT_TRUE(row.contains(list->editor()->geometry())) << "the field reaches past its row";

        finish();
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
        QApplication::clipboard()->setText(QStringLiteral("Flour\n  Sugar \r\n\nSalt"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        settle();
        QStringList shown;
        for (const auto& each : shownLines(list))
            shown << each.first;
        EXPECT_EQ(shown, (QStringList{"Flour", "Sugar", "Salt"})) << "while it is edited";

        finish();
        EXPECT_TRUE(test::waitFor([&] { return storedTitles() == QStringList{"Flour\nSugar\nSalt"}; }))
            << storedTitles().join(u'|').toStdString();
    }
}

} // namespace
