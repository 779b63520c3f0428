// Ctrl- and Shift-clicks on the Recipes list's rows choose recipes as the list's selecting mode
// does, in the wide window and the narrow one: what the chosen rows are added to takes them all,
// a plain click still opens a recipe, and an edit with unsaved changes is never left by them.
#include "framework/ui/Button.h"
#include "tests/app/shell/program/EmptyLibrary.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class RowPickingFlow : public test::WholeProgram {
protected:
    static RecipeListController* list() { return recipes().list(); }

    static void click(const std::shared_ptr<RecipeObject>& recipe, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(list()->rows()->collectionView()->viewport(), Qt::LeftButton, modifiers,
                          rowCentre(recipe));
        settle();
    }

    static QStringList chosenTitles()
    {
        QStringList titles;
        for (const auto& recipe : list()->selectedRecipes())
            titles.append(recipe->title().value_or(QString()));
        titles.sort();
        return titles;
    }

    // The recipes in the order the list shows them, once it lists them all.
    static std::vector<std::shared_ptr<RecipeObject>> listed(std::vector<std::shared_ptr<RecipeObject>> made)
    {
        for (const auto& recipe : made)
            rowCentre(recipe);
        const auto place = [](const std::shared_ptr<RecipeObject>& recipe) {
            return list()->rows()->snapshot().itemIdentifiers().indexOf(uriOf(recipe));
        };
        std::sort(made.begin(), made.end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
        return made;
    }

    static QString uriOf(const std::shared_ptr<RecipeObject>& recipe)
    {
        for (const QString& each : list()->rows()->snapshot().itemIdentifiers())
            if (list()->object(each) == recipe)
                return each;
        return {};
    }
};

TEST_F(RowPickingFlow, ctrlAndShiftClicksChooseRowsAndAPlainClickOpens)
{
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        test::emptyLibrary();
        showList();
        const auto rows = listed({libraryRecipe(QStringLiteral("Apricot jam")), libraryRecipe(QStringLiteral("Bean stew")),
                                  libraryRecipe(QStringLiteral("Cherry pie"))});
        const auto titleOf = [&](int i) { return rows[i]->title().value_or(QString()); };

        click(rows[2], Qt::ControlModifier);
        ASSERT_TRUE(list()->isEditing()) << "a Ctrl-click did not start choosing rows";
        EXPECT_FALSE(showsRecipe(rows[2])) << "a Ctrl-click opened the recipe";
        EXPECT_EQ(chosenTitles(), QStringList{titleOf(2)});
        click(rows[0], Qt::ControlModifier);
        EXPECT_EQ(chosenTitles(), (QStringList{titleOf(0), titleOf(2)}));
        click(rows[2], Qt::ControlModifier);
        EXPECT_EQ(chosenTitles(), QStringList{titleOf(0)}) << "a second Ctrl-click keeps the row chosen";
        // A range runs from the row Ctrl-clicked last.
        click(rows[0], Qt::ControlModifier);
        click(rows[0], Qt::ControlModifier);
        click(rows[2], Qt::ShiftModifier);
        EXPECT_EQ(chosenTitles(), (QStringList{titleOf(0), titleOf(1), titleOf(2)}));

        // What the chosen rows are added to takes every one of them.
        const QString favorites = Content::recipes().item(Content::EntryId::favorites)->displayTitle();
        ASSERT_TRUE(choose([&] { QTest::mouseClick(list()->addToButton(), Qt::LeftButton); }, favorites));
        EXPECT_TRUE(test::waitFor([&] { return !list()->isEditing(); }));
        // Marks are saved on the store's background and reach the rows once stored.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(test::waitFor([&] { return rows[i]->favorite(); })) << titleOf(i).toStdString();

        click(rows[1]);
        ASSERT_TRUE(test::waitFor([&] { return showsRecipe(rows[1]); })) << "a plain click did not open the recipe";
        EXPECT_FALSE(list()->isEditing());

        // Shift-click starts from the row on screen; the narrow window closes the recipe over
        // the list first, and nothing stays chosen then.
        showList();
        click(rows[2], Qt::ShiftModifier);
        ASSERT_TRUE(list()->isEditing());
        EXPECT_EQ(chosenTitles(), width == wide ? (QStringList{titleOf(1), titleOf(2)}) : QStringList{titleOf(2)});
        QTest::mouseClick(list()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !list()->isEditing(); }));
    }
}

// Beside an open recipe a Ctrl-click adds the row to the open one's, so again after the window
// was narrow.
TEST_F(RowPickingFlow, aCtrlClickBesideAnOpenRecipeChoosesBoth)
{
    for (const char* when : {"wide", "after the window was narrow"}) {
        SCOPED_TRACE(when);
        if (std::string_view(when) != "wide")
            resize(narrow, 800);
        resize(wide, 800);
        test::emptyLibrary();
        const auto open = libraryRecipe(QStringLiteral("Apricot jam"));
        const auto other = libraryRecipe(QStringLiteral("Bean stew"));
        openRecipe(open);
        click(other, Qt::ControlModifier);
        ASSERT_TRUE(list()->isEditing());
        EXPECT_EQ(chosenTitles(), (QStringList{QStringLiteral("Apricot jam"), QStringLiteral("Bean stew")}))
            << "the open recipe was dropped from the chosen rows";
        click(open, Qt::ControlModifier);
        EXPECT_EQ(chosenTitles(), QStringList{QStringLiteral("Bean stew")}) << "a second Ctrl-click takes it out";
        QTest::mouseClick(list()->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !list()->isEditing(); }));
    }
}

TEST_F(RowPickingFlow, anUnsavedEditIsNotLeftForChoosingRows)
{
    resize(wide, 800);
    const auto edited = libraryRecipe(QStringLiteral("Plum tart"));
    const auto other = libraryRecipe(QStringLiteral("Quince paste"));
    openRecipe(edited);
    editTitle(QStringLiteral(" with cream"));

    click(other, Qt::ControlModifier);
    EXPECT_FALSE(list()->isEditing());
    EXPECT_TRUE(recipeScreen()->isEditingRecipe());
    EXPECT_TRUE(recipeScreen()->hasEditingChanges());
    EXPECT_TRUE(showsRecipe(edited));
}

} // namespace
