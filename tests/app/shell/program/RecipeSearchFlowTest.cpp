// The search of the Recipes list, wide and narrow: every field it can look in is a pill seen
// whole in the list's column, none left to a sideways scroll, and a pill the user clicks on
// widens what the search finds.
#include "app/library/SearchScopeBar.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QAbstractButton>
#include <QLineEdit>

using namespace nimo;

namespace {

class RecipeSearchFlow : public test::WholeProgram {
protected:
    static RecipeListController* list() { return recipes().list(); }

    static QStringList shownTitles()
    {
        QStringList titles;
        for (const auto& recipe : list()->objects())
            titles << recipe->title().value_or(QString());
        titles.sort();
        return titles;
    }

    static QAbstractButton* scopeButton(const QString& title)
    {
        for (QAbstractButton* each : list()->scopeButtons())
            if (each->text().trimmed() == title)
                return each;
        ADD_FAILURE() << "no scope " << title.toStdString();
        return nullptr;
    }

    static bool scopesShown()
    {
        const QList<QAbstractButton*> buttons = list()->scopeButtons();
        return !buttons.isEmpty() && std::all_of(buttons.begin(), buttons.end(), [](auto* b) { return b->isVisible(); });
    }
};

TEST_F(RecipeSearchFlow, everyScopeIsSeenWholeAndAClickedOneIsSearched)
{
    const auto soup = libraryRecipe(QStringLiteral("Leek soup"));
    soup->setString(QStringLiteral("notes"), QStringLiteral("A pinch of saffron at the end."));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    libraryRecipe(QStringLiteral("Saffron rice"));

    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        showList();
        QLineEdit* field = list()->searchField();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([] { return scopesShown(); })) << "the open search shows no scopes";
        settle();

        // Each pill whole inside the list's column and on screen: nothing is clipped by the bar,
        // the column or the window.
        const auto* bar = list()->findChild<SearchScopeBar*>();
        ASSERT_TRUE(bar);
        const QRect column = list()->rect();
        for (QAbstractButton* each : list()->scopeButtons()) {
            const QRect inBar(each->mapTo(bar, QPoint()), each->size());
            const QRect inColumn(each->mapTo(list(), QPoint()), each->size());
            EXPECT_TRUE(bar->rect().contains(inBar) && column.contains(inColumn))
                << each->text().trimmed().toStdString() << " at " << inColumn.x() << "," << inColumn.y() << " in a "
                << column.width() << " wide list";
            EXPECT_EQ(each->visibleRegion().boundingRect(), each->rect()) << each->text().trimmed().toStdString();
        }

        QTest::keyClicks(field, QStringLiteral("saffron"));
        EXPECT_TRUE(test::waitFor([] { return shownTitles() == QStringList{QStringLiteral("Saffron rice")}; }));
        QAbstractButton* notes = scopeButton(QStringLiteral("Notes"));
        ASSERT_TRUE(notes);
        EXPECT_FALSE(notes->isChecked()) << "a search starts in Title and Ingredients";
        clickAt(notes->mapTo(window, notes->rect().center()));
        EXPECT_TRUE(notes->isChecked()) << "the click did not reach the pill";
        EXPECT_TRUE(field->hasFocus()) << "the click took the keyboard from the field";
        EXPECT_TRUE(test::waitFor([] {
            return shownTitles() == QStringList{QStringLiteral("Leek soup"), QStringLiteral("Saffron rice")};
        })) << "the notes were not searched";

        // Emptied and left, the search closes.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        field->clearFocus();
        ASSERT_TRUE(test::waitFor([] { return !scopesShown(); }));
        // The emptied text is applied a moment later; the next search starts after it.
        ASSERT_TRUE(test::waitFor([] { return list()->currentFilter().isEmpty(); }));
        EXPECT_EQ(shownTitles().size(), 2);
    }
}

} // namespace
