// The keyboard in a new recipe: the title takes the first words typed, and Tab goes on to the
// next field.
#include "framework/model/Recipe.h"
#include "framework/textviews/TextView.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class KeyboardTest : public test::WholeProgram { };

TEST_F(KeyboardTest, aNewRecipesTitleTakesTheTypingAndTabMovesOn)
{
    for (int width : {narrow, wide}) {
        SCOPED_TRACE(width == narrow ? "narrow" : "wide");
        resize(width, 800);
        key(Qt::Key_N, Qt::ControlModifier);
        RecipeController* screen = recipeScreen();
        ASSERT_TRUE(test::waitFor([&] { return screen->isVisible() && screen->isEditingRecipe(); }));
        pantry::TextView* title = screen->titleView();
        ASSERT_TRUE(test::waitFor([&] { return QApplication::focusWidget() == title; })) << "the title has no keyboard";
        QTest::keyClicks(title, QStringLiteral("Leek Soup"));
        key(Qt::Key_Tab);
        EXPECT_EQ(title->string(), QStringLiteral("Leek Soup"));
        // The field below the title: where the recipe comes from.
        EXPECT_EQ(QApplication::focusWidget(), screen->infoView()->link->textField());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Grandmother"));
        EXPECT_EQ(screen->recipe()->link(), QStringLiteral("Grandmother"));
        screen->cancel();
        settle();
    }
}

} // namespace
