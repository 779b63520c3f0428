// An unsaved edit is never dropped: whatever leaves the recipe being edited asks first about
// that recipe, in the narrow window as in the wide one.
#include "app/library/RecipeBar.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeRows.h"
#include "app/library/RecipesContent.h"
#include "app/shell/Localized.h"
#include "app/shell/SceneDelegate.h"
#include "framework/model/Recipe.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/ShownAlert.h"

using namespace nimo;

namespace {

class EditGuardTest : public test::WholeProgram {
protected:
    RecipesContent& recipes() const { return static_cast<RecipesContent&>(Content::recipes()); }
    RecipeController* screen() const { return recipes().recipe(); }

    QString uriOf(const std::shared_ptr<RecipeObject>& recipe) const
    {
        RecipeListController* list = recipes().list();
        for (const QString& uri : list->rows()->snapshot().itemIdentifiers())
            if (list->object(uri) == recipe)
                return uri;
        return {};
    }

    // Opens the recipe from its row in the Recipes section, unless it is open already, and
    // edits its title as a user does.
    void editTitle(const std::shared_ptr<RecipeObject>& recipe, const QString& typed)
    {
        const auto shown = [&] {
            return screen() && screen()->isVisible() && screen()->recipe() && screen()->recipe()->store() == recipe;
        };
        if (!shown()) {
            Content::setCurrent(recipes());
            settle();
            RecipeListController* list = recipes().list();
            QString uri;
            ASSERT_TRUE(test::waitFor([&] { return !(uri = uriOf(recipe)).isEmpty(); }));
            clickIndex(list->rows()->collectionView(), list->rows()->modelIndex(uri));
            ASSERT_TRUE(test::waitFor(shown));
        }
        key(Qt::Key_E, Qt::ControlModifier);
        ASSERT_TRUE(screen()->isEditingRecipe());
        pantry::TextView* title = screen()->titleView();
        QTest::mouseClick(title->viewport(), Qt::LeftButton, {}, title->viewport()->rect().bottomRight() - QPoint(4, 4));
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, typed);
        settle();
        ASSERT_TRUE(screen()->hasEditingChanges());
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
        {"a link to another recipe",
         [this, &stew] {
             program->scene()->openURLs({QUrl(QStringLiteral("nimo://recipe/") + stew->id().value_or(QString()))});
         }},
        {"Scan Recipe", [this] { key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"Duplicate in another recipe's menu",
         [this, &stew] {
             RecipeRows* rows = recipes().list()->rows();
             const QPoint at = rows->collectionView()->visualRect(rows->modelIndex(uriOf(stew))).center();
             EXPECT_TRUE(choose([&] { rightClick(rows->collectionView()->viewport(), at); },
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
            EXPECT_TRUE(screen()->isEditingRecipe()) << "Cancel keeps the edit";
            EXPECT_TRUE(screen()->titleView()->string().endsWith(QStringLiteral(" with Leeks")));
            QTest::mouseClick(screen()->barView()->buttonCancel(), Qt::LeftButton);
            settle();
        }
    }
}

} // namespace
