// A recipe edited and saved while the window changes between wide and narrow: the screen takes
// the rules of the layout it ends up in, whatever the layout it was edited in left pending.
#include "framework/ui/Button.h"
#include "tests/app/shell/program/WholeProgram.h"

#include <QElapsedTimer>
#include <QThread>

using namespace nimo;

namespace {

class LayoutSwitchTest : public test::WholeProgram {
protected:
    // Save pressed, and the window's new size delivered in the turn that brings the save's
    // answer: until the edit has ended only the program's main queue runs (the store answers
    // on it), then the window resizes before the screen's own follow-up work gets its turn.
    void saveAndResize(int width)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QElapsedTimer clock;
        clock.start();
        while (recipeScreen()->isEditingRecipe() && clock.elapsed() < test::stepLimitMs) {
            QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
            QThread::msleep(1);
        }
        ASSERT_FALSE(recipeScreen()->isEditingRecipe()) << "the save did not answer";
        resize(width, 800);
    }

    // The Recipes list is on screen with the recipe's row among its rows.
    static bool showsListWith(const std::shared_ptr<RecipeObject>& recipe)
    {
        QAbstractItemView* rows = recipes().list()->rows()->collectionView();
        if (!rows->isVisible())
            return false;
        const QModelIndex index = rows->indexAt(rowCentre(recipe));
        return index.isValid() && rows->viewport()->rect().intersects(rows->visualRect(index));
    }

    // The recipe's round button does what it does in the layout of the window's width: in a
    // narrow window it goes back to the list the recipe covers; in a wide one it reads the
    // recipe alone, and a second press brings the list back beside it.
    void pressRoundButton(const std::shared_ptr<RecipeObject>& recipe)
    {
        pantry::FullScreenButton* round = recipeScreen()->closeButton();
        ASSERT_TRUE(test::waitFor([&] { return round->isVisible(); }));
        QTest::mouseClick(round, Qt::LeftButton);
        if (RootViewController::isCompactWidth(root()->width())) {
            EXPECT_TRUE(test::waitFor([&] { return showsListWith(recipe) && !recipeScreen()->isVisible(); }))
                << "the recipe still covers the list";
            return;
        }
        ASSERT_TRUE(test::waitFor([&] { return !recipes().list()->isVisible(); })) << "the list stays beside the recipe";
        EXPECT_TRUE(showsRecipe(recipe));
        ASSERT_TRUE(test::waitFor([&] { return round->isVisible(); }));
        QTest::mouseClick(round, Qt::LeftButton);
        EXPECT_TRUE(test::waitFor([&] { return showsListWith(recipe) && showsRecipe(recipe); }));
    }
};

TEST_F(LayoutSwitchTest, aRecipeSavedAcrossAResizeKeepsTheRoundButtonOfTheLayoutItEndsIn)
{
    const struct Case {
        const char* what;
        int editedAt;
        int savedAt;
        // The window changes width while the edit is open rather than in the save's turn.
        bool resizedWhileEditing;
    } cases[] = {
        {"saved in the wide window as it narrows", wide, narrow, false},
        {"narrowed while edited, then saved", wide, narrow, true},
        {"saved in the narrow window as it widens", narrow, wide, false},
        {"widened while edited, then saved", narrow, wide, true},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resize(c.editedAt, 800);
        const QString title = QStringLiteral("Switched soup %1").arg(++made);
        const auto recipe = libraryRecipe(title);
        openRecipe(recipe);
        editTitle(QStringLiteral(" with Leeks"));
        if (c.resizedWhileEditing) {
            resize(c.savedAt, 800);
            ASSERT_TRUE(recipeScreen()->isEditingRecipe());
        }
        saveAndResize(c.savedAt);
        EXPECT_EQ(recipe->title().value_or(QString()), title + QStringLiteral(" with Leeks"));
        ASSERT_TRUE(showsRecipe(recipe));
        pressRoundButton(recipe);
    }
}

} // namespace
