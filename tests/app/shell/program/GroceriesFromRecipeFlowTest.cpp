// A recipe's Add to Groceries folds its ingredients into the open items of the grocery list
// from the start of the program on, before the Groceries were ever shown, and again the next
// time; the grocery list's bar stands its "+" inside and the trash (wide) or the sheet's button
// (narrow) at the edge. In the wide window and the narrow one.
#include "app/planning/ShoppingContent.h"
#include "app/planning/ShoppingListController.h"
#include "framework/services/Shopping.h"
#include "framework/ui/Application.h"
#include "framework/ui/Button.h"
#include "framework/viewer/InfoView.h"
#include "tests/app/shell/program/WholeProgram.h"

using namespace nimo;

namespace {

class GroceriesFromRecipeFlow : public test::WholeProgram, public ::testing::WithParamInterface<int> {
protected:
    // The grocery list as the reminders store holds it: title and amount of each item.
    static QStringList stored()
    {
        pantry::Shopping& shopping = pantry::Shopping::shared();
        QStringList items;
        bool fetched = false;
        shopping.fetch([&](const pantry::ReminderList& list) {
            for (const auto& item : list)
                items << item->title.value_or(QString()) + u' ' + item->notes.value_or(QString());
            fetched = true;
        });
        EXPECT_TRUE(test::waitFor([&] { return fetched; }));
        return items;
    }

    // The grocery list holding only the open items given (title, amount), and the program
    // started again, as a new process that has fetched nothing of the list yet.
    void restartWithGroceries(const QList<std::pair<QString, QString>>& items)
    {
        pantry::Shopping& shopping = pantry::Shopping::shared();
        ASSERT_TRUE(test::waitFor([&] { return shopping.calendar() != nullptr; }));
        // The reminders store outlives a test's program.
        stored();
        shopping.deleteAll();
        ASSERT_TRUE(test::waitFor([] { return stored().isEmpty(); }));
        for (const auto& [title, amount] : items) {
            auto item = shopping.store()->newReminder();
            item->calendar = shopping.calendar();
            item->title = title;
            item->notes = amount;
            ASSERT_TRUE(shopping.store()->save(*item, true));
        }
        endProgram();
        pantry::Shopping::replaceShared(nullptr);
        startWithKeyboard();
        resize(GetParam(), 800);
    }

    // The recipe's ingredients added with its Add to Groceries and the sheet's Add.
    void addToGroceries(const std::shared_ptr<RecipeObject>& recipe)
    {
        openRecipe(recipe);
        QAbstractButton* groceries = recipeScreen()->infoView()->groceries->button();
        ASSERT_TRUE(test::waitFor([&] { return groceries->isVisible(); })) << "no Add to Groceries";
        QTest::mouseClick(groceries, Qt::LeftButton);
        ShoppingListController* sheet = nullptr;
        ASSERT_TRUE(test::waitFor([&] {
            sheet = shownWidget<ShoppingListController>(0);
            return sheet && sheet->mode() == ShoppingListViewController::Mode::adding && sheet->addButton() &&
                   sheet->addButton()->isVisible();
        })) << "no adding sheet";
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
        ASSERT_TRUE(test::waitFor([&] { return !shownWidget<ShoppingListController>(0); }));
    }

    // A library recipe in English with the ingredients.
    static std::shared_ptr<RecipeObject> englishRecipe(const QString& title, const QString& ingredients)
    {
        const auto recipe = libraryRecipe(title);
        recipe->setString(QStringLiteral("ingredients"), ingredients);
        recipe->setString(QStringLiteral("instructions"),
                          QStringLiteral("Beat the eggs with the flour until the batter is smooth, then let it rest "
                                         "for an hour before you fry the pancakes in a hot pan with some butter."));
        EXPECT_TRUE(Store::shared().saveViewContext().ok());
        return recipe;
    }
};

TEST_P(GroceriesFromRecipeFlow, addingFromARecipeRightAfterTheStartMergesWithTheOpenItems)
{
    restartWithGroceries({{QStringLiteral("eggs"), QStringLiteral("6")}});
    const auto pancakes = englishRecipe(QStringLiteral("Pancakes"), QStringLiteral("4 eggs\n200 g flour"));
    addToGroceries(pancakes);
    EXPECT_TRUE(test::waitFor([] {
        return stored() == QStringList{QStringLiteral("eggs 6 + 4"), QStringLiteral("flour 200 g")};
    })) << stored().join(u'|').toStdString();

    // The next time, the list holds what the first added.
    addToGroceries(englishRecipe(QStringLiteral("Crêpes"), QStringLiteral("2 eggs\n100 g flour")));
    EXPECT_TRUE(test::waitFor([] {
        return stored() == QStringList{QStringLiteral("eggs 6 + 4 + 2"), QStringLiteral("flour 200 g + 100 g")};
    })) << stored().join(u'|').toStdString();
}

TEST_P(GroceriesFromRecipeFlow, theListsBarStandsItsPlusInsideAndTheOtherButtonAtTheEdge)
{
    resize(GetParam(), 800);
    ASSERT_TRUE(pantry::Application::open(QUrl(QStringLiteral("nimo://groceries"))).ok());
    ShoppingListController* list = nullptr;
    QWidget* plus = nullptr;
    QWidget* edge = nullptr;
    const QString edgeName = GetParam() == wide ? QStringLiteral("deleteAll") : QStringLiteral("menu");
    ASSERT_TRUE(test::waitFor([&] {
        list = static_cast<ShoppingContent&>(Content::shopping()).list();
        for (const auto& item : list ? list->navigationItem().trailingItems : QList<QPointer<QWidget>>()) {
            if (item && item->objectName() == QStringLiteral("new"))
                plus = item;
            if (item && item->objectName() == edgeName)
                edge = item;
        }
        return plus && edge && plus->isVisible() && edge->isVisible();
    })) << "the bar lacks \"+\" or " << edgeName.toStdString();
    const int plusRight = plus->mapTo(window, QPoint(plus->width(), 0)).x();
    const int edgeLeft = edge->mapTo(window, QPoint(0, 0)).x();
    EXPECT_LE(plusRight, edgeLeft) << "\"+\" stands right of " << edgeName.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Layouts, GroceriesFromRecipeFlow, ::testing::Values(420, 1100),
                         [](const auto& info) { return info.param > 700 ? "wide" : "narrow"; });

} // namespace
