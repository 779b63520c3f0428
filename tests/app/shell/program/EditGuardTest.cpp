// An unsaved edit is never dropped: whatever leaves the recipe being edited asks first about
// that recipe, in the narrow window as in the wide one.
#include "app/library/RecipeBar.h"
#include "app/shell/Localized.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ShownAlert.h"

using namespace nimo;

namespace {

class EditGuardTest : public test::WholeProgram {
protected:
    // Opens the recipe from its row in the Recipes section, unless it is open already, and
    // edits its title as a user does.
    void editTitle(const std::shared_ptr<RecipeObject>& recipe, const QString& typed)
    {
        if (!showsRecipe(recipe))
            openRecipe(recipe);
        WholeProgram::editTitle(typed);
    }
};

TEST_F(EditGuardTest, leavingAnEditAsksAboutItFirst)
{
    const auto soup = libraryRecipe(QStringLiteral("Guarded Soup"));
    const auto stew = libraryRecipe(QStringLiteral("Guarded Stew"));
    const struct Case {
        const char* what;
        std::function<void()> leave;
        // While a recipe is edited in the narrow window, it covers the list.
        bool narrowToo = true;
    } cases[] = {
        {"New Recipe", [this] { key(Qt::Key_N, Qt::ControlModifier); }},
        {"a link to another recipe, handed over by a second start",
         [this, &stew] {
             EXPECT_TRUE(test::secondStart(runtime, {QStringLiteral("nimo://recipe/") + stew->id().value_or(QString())}));
         }},
        {"Scan Recipe", [this] { key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Duplicate in another recipe's menu",
         [this, &stew] {
             QWidget* rows = recipes().list()->rows()->collectionView()->viewport();
             EXPECT_TRUE(choose([&] { rightClick(rows, rowCentre(stew)); },
                                localized::withEllipsis(QStringLiteral(".Duplicate"))));
         },
         false},
    };
    for (int width : {narrow, wide}) {
        resize(width, 800);
        for (const Case& c : cases) {
            if (width == narrow && !c.narrowToo)
                continue;
            SCOPED_TRACE(std::string(width == narrow ? "narrow, " : "wide, ") + c.what);
            editTitle(soup, QStringLiteral(" with Leeks"));
            c.leave();
            const auto alert = test::shownAlert(window);
            if (!alert) {
                ADD_FAILURE() << "no question about the edit";
                // Whatever took the screen over leaves it for the next case.
                closeOtherWindows();
                if (recipeScreen()->isEditingRecipe())
                    QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton);
                settle();
                continue;
            }
            EXPECT_TRUE(alert->texts.contains(localized::text(QStringLiteral("alert.cancelediting.Title"))))
                << alert->texts.join(QLatin1Char('|')).toStdString();
            QPushButton* cancel = nullptr;
            for (QPushButton* button : alert->box->findChildren<QPushButton*>())
                if (button->text() == pantry::localized::Cancel())
                    cancel = button;
            ASSERT_TRUE(cancel) << alert->buttons.join(QLatin1Char('|')).toStdString();
            QTest::mouseClick(cancel, Qt::LeftButton);
            settle();
            EXPECT_TRUE(recipeScreen()->isEditingRecipe()) << "Cancel keeps the edit";
            EXPECT_TRUE(recipeScreen()->titleView()->string().endsWith(QStringLiteral(" with Leeks")));
            QTest::mouseClick(recipeScreen()->barView()->buttonCancel(), Qt::LeftButton);
            settle();
        }
    }
}

// A link handed over by a second start opens the recipe it names whatever screen it finds: a new
// recipe with nothing typed in it goes without a question, an edit once Don't Save was chosen.
TEST_F(EditGuardTest, aLinkHandedOverOpensItsRecipeOverWhateverScreenIsOpen)
{
    const auto soup = libraryRecipe(QStringLiteral("Left Soup"));
    const auto stew = libraryRecipe(QStringLiteral("Linked Stew"));
    const QString link = QStringLiteral("nimo://recipe/") + stew->id().value_or(QString());
    const struct {
        const char* what;
        std::function<void()> open;
        bool asks;
    } cases[] = {
        {"an empty new recipe",
         [this] {
             key(Qt::Key_N, Qt::ControlModifier);
             ASSERT_TRUE(test::waitFor([] { return recipeScreen()->isEditingRecipe(); }));
         },
         false},
        {"an edited recipe", [&] { editTitle(soup, QStringLiteral(" with Leeks")); }, true},
    };
    for (int width : {narrow, wide}) {
        resize(width, 800);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(width == narrow ? "narrow, " : "wide, ") + c.what);
            showList();
            c.open();
            if (HasFatalFailure())
                return;
            EXPECT_TRUE(test::secondStart(runtime, {link}));
            if (c.asks)
                clickAnswer(pantry::localized::DontSave());
            EXPECT_TRUE(test::waitFor([&] { return showsRecipe(stew); })) << "the linked recipe is not shown";
            settle();
            EXPECT_TRUE(showsRecipe(stew)) << "the linked recipe went again";
            EXPECT_FALSE(recipeScreen()->isEditingRecipe());
            if (width == narrow) {
                EXPECT_TRUE(recipeScreen()->isPushedOverLayout()) << "the list is shown, not the recipe";
            }
            EXPECT_FALSE(RecipeObject::findTitle(QStringLiteral("Left Soup with Leeks")));
        }
    }
}

} // namespace
