// A category's name comes back whole from an edit, whatever it holds: a name with a comma in it
// (as a recipe file or another device may bring) shows as one category while the recipe is
// edited, and the recipe saved with another category added keeps both. Wide and narrow.
#include "framework/ui/TokenField.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QPushButton>

using namespace nimo;

namespace {

class CategoryNamesFlowTest : public test::WholeProgram { };

TEST_F(CategoryNamesFlowTest, aNameWithACommaStaysOneCategoryThroughAnEdit)
{
    const QString seasoned = QStringLiteral("Salt, pepper");
    for (int width : {wide, narrow}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        const QString added = width == narrow ? QStringLiteral("Soup") : QStringLiteral("Stew");
        auto recipe = libraryRecipe(QStringLiteral("Seasoned ") + added);
        recipe->setCategories({seasoned});
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
        const QString id = recipe->id().value_or(QString());
        resize(width, 800);
        openRecipe(recipe);
        if (HasFatalFailure())
            return;
        key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(test::waitFor([&] { return recipeScreen()->isEditingRecipe(); }));

        pantry::TokenField* field = recipeScreen()->infoView()->categories->tokenField();
        ASSERT_TRUE(test::waitFor([&] { return field->isVisible(); })) << "no categories to edit";
        QStringList chips;
        for (const QPushButton* chip : field->tokenButtons())
            if (chip->isVisible())
                chips << chip->text();
        EXPECT_EQ(chips, QStringList{seasoned});

        QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
        QTest::keyClicks(field->lineEdit(), added);
        QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        settle();
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(test::waitFor([&] { return !recipeScreen()->isEditingRecipe(); })) << "the recipe was not saved";

        restartProgram();
        if (HasFatalFailure())
            return;
        const auto stored = RecipeObject::find(id);
        ASSERT_TRUE(stored);
        QStringList categories = stored->categories();
        categories.sort();
        EXPECT_EQ(categories, (QStringList{seasoned, added}));
    }
}

} // namespace
