// The Recipes section driven as a user does, over a library of 1,200 recipes: searching in
// scopes, filtering by category, sorting, marking, deleting, duplicating and editing with the
// cancel-editing guard, and dragging a recipe out.
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

constexpr int libraryCount = 1200;

class LibraryScreensTest : public test::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.item"));
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.recipe"));
        pantry::Settings::shared().setSorting(1, QStringLiteral("recipes"));
        alerts = &test::RecordingAlerts::install();
        fillLibrary();
        Content::reset();
        installLibrary();
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_NE(content, nullptr);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        layout->addWidget(content->supplementaryViewController());
        layout->addWidget(content->secondaryViewController(), 1);
        window->resize(1100, 800);
        window->show();
        list = content->list();
        screen = content->recipe();
    }

    void TearDown() override
    {
        window.reset();
        Content::reset();
        test::RecordingAlerts::uninstall();
        LibraryFixture::TearDown();
    }

    // Every recipe has a title and a date; every seventh has tomatoes, every third is a soup,
    // every tenth a favourite.
    void fillLibrary()
    {
        auto& store = Store::shared();
        const auto active = store.activePersistentStore();
        auto context = store.backgroundContext();
        context->performAndWait([&] {
            for (int i = 0; i < libraryCount; ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                recipe->setString(QStringLiteral("id"), QStringLiteral("library-%1").arg(i));
                recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe %1").arg(i, 4, 10, QLatin1Char('0')));
                recipe->setString(QStringLiteral("ingredients"),
                                  i % 7 == 0 ? QStringLiteral("3 Tomatoes\n1 onion") : QStringLiteral("1 onion"));
                recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000 + i * 60));
                recipe->setFavorite(i % 10 == 0);
                if (i % 3 == 0)
                    recipe->setCategories({QStringLiteral("Soup")}, active);
            }
            ASSERT_EQ(Store::saveContext(*context), std::nullopt);
        });
        settle();
    }

    QStringList shownTitles(int limit = 3) const
    {
        QStringList titles;
        for (const auto& object : list->objects()) {
            if (titles.size() == limit)
                break;
            titles.append(object->title().value_or(QString()));
        }
        return titles;
    }

    QString uriOf(int row) const { return list->rows()->snapshot().itemIdentifiers().value(row); }

    void typeSearch(const QString& text)
    {
        list->searchField()->setFocus();
        list->searchField()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(list->searchField(), Qt::Key_Backspace);
        else
            QTest::keyClicks(list->searchField(), text);
        ASSERT_TRUE(test::waitFor([&] { return list->currentFilter() == text.trimmed(); }));
    }

    static QAction* find(QMenu* menu, const QString& title)
    {
        for (QAction* each : menu->actions()) {
            if (each->text() == title)
                return each;
            if (each->menu())
                if (QAction* inner = find(each->menu(), title))
                    return inner;
        }
        return nullptr;
    }

    QAction* action(QMenu* menu, const QString& title)
    {
        QAction* found = find(menu, title);
        if (!found)
            ADD_FAILURE() << "no menu entry " << title.toStdString();
        return found;
    }

    void trigger(QMenu* menu, const QString& title)
    {
        if (QAction* found = action(menu, title))
            found->trigger();
        delete menu;
    }

    // Clicks the row as a user does and lets the list react.
    void clickRow(const QString& uri)
    {
        const QRect rect = list->rows()->collectionView()->visualRect(list->rows()->modelIndex(uri));
        list->rows()->collectionView()->scrollTo(list->rows()->modelIndex(uri));
        QTest::mouseClick(list->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                          list->rows()->collectionView()->visualRect(list->rows()->modelIndex(uri)).center());
        Q_UNUSED(rect);
        driver->runPending();
    }

    test::RecordingAlerts* alerts = nullptr;
    RecipesContent* content = nullptr;
    RecipeListController* list = nullptr;
    RecipeController* screen = nullptr;
    std::unique_ptr<QWidget> window;
};

TEST_F(LibraryScreensTest, searchScopesCategoriesAndSortNarrowAndOrderTheList)
{
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0000", "Recipe 0001", "Recipe 0002"}));
    EXPECT_TRUE(list->countButton()->text().startsWith(QLocale().toString(libraryCount) + u' '));
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search in All"));

    typeSearch(QStringLiteral("  tomato "));
    EXPECT_EQ(list->objects().size(), 172u) << "ingredients are searched by default";
    list->scopeButtons().at(1)->click(); // Ingredients off
    ASSERT_TRUE(test::waitFor([&] { return list->objects().empty(); }));
    EXPECT_TRUE(list->messageView()->isVisible());
    list->scopeButtons().at(1)->click();
    ASSERT_TRUE(test::waitFor([&] { return list->objects().size() == 172u; }));
    typeSearch(QStringLiteral("recipe 0014 tomato"));
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0014"}));
    typeSearch(QString());
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));

    const auto categories = content->childItems();
    ASSERT_EQ(categories.size(), 1);
    content->setSelectedItem(categories.first());
    EXPECT_EQ(list->objects().size(), 400u);
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search in Soup"));

    QTest::mouseClick(list->countButton(), Qt::LeftButton);
    ASSERT_TRUE(list->countButton()->menu());
    QAction* newest =
        action(list->countButton()->menu(), pantry::localized::text(QStringLiteral("recipes.sort.newest")));
    ASSERT_TRUE(newest);
    newest->trigger();
    list->countButton()->menu()->close();
    EXPECT_EQ(shownTitles(2), QStringList({"Recipe 1197", "Recipe 1194"}));
    EXPECT_EQ(pantry::Settings::shared().sorting(QStringLiteral("recipes")), 2);

    content->setSelectedItem(*content->item(QStringLiteral("recipes.recent")));
    EXPECT_FALSE(list->sortable());
    EXPECT_EQ(shownTitles(1), QStringList({"Recipe 1199"}));
}

TEST_F(LibraryScreensTest, marksAndDeletionAreSavedAtOnceAndDeletionAsksFirst)
{
    const QString uri = uriOf(1);
    const auto recipe = std::dynamic_pointer_cast<RecipeObject>(list->object(uri));
    ASSERT_TRUE(recipe);
    trigger(list->makeContextMenu(recipe, list), pantry::localized::text(QStringLiteral("recipe.Favorite")));
    trigger(list->makeContextMenu(recipe, list), pantry::localized::text(QStringLiteral("recipe.WantToCook")));
    EXPECT_TRUE(recipe->favorite() && recipe->wantToCook());
    EXPECT_FALSE(view()->hasChanges());
    content->setSelectedItem(*content->item(QStringLiteral("recipes.want-to-cook")));
    driver->runPending();
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0001"}));

    trigger(list->makeContextMenu(recipe, list), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_EQ(list->objects().size(), 1u);

    trigger(list->makeContextMenu(recipe, list), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Delete")));
    driver->runPending();
    EXPECT_TRUE(list->objects().empty());
    EXPECT_TRUE(list->messageView()->isVisible());
    EXPECT_EQ(RecipeObject::find(QStringLiteral("library-1")), nullptr);
}

TEST_F(LibraryScreensTest, unsavedEditsAreNeverDroppedWithoutAsking)
{
    clickRow(uriOf(0));
    ASSERT_TRUE(screen->recipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
    screen->add();
    screen->setHasEditingChanges(true);

    // Another row: the question comes first, Cancel keeps the edit and its row.
    clickRow(uriOf(2));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(0)}));

    // A search that hides the recipe and a sort change leave the edit alone.
    typeSearch(QStringLiteral("0007"));
    list->setSort(2);
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    typeSearch(QString());

    // Duplicate asks too; Don't Save gives an edit of a copy without an id.
    const auto other = std::dynamic_pointer_cast<RecipeObject>(list->object(uriOf(5)));
    trigger(list->makeContextMenu(other, list), nimo::localized::withEllipsis(QStringLiteral(".Duplicate")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::DontSave());
    driver->runPending();
    ASSERT_TRUE(screen->recipe());
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->recipe()->title(), other->title());
    EXPECT_FALSE(screen->recipe()->id());
    EXPECT_FALSE(screen->recipe()->isExisting());

    // Cancelling the copy leaves an empty screen offering a new recipe.
    screen->cancel();
    EXPECT_FALSE(screen->isEditingRecipe());
    EXPECT_EQ(screen->mode(), RecipeController::Mode::new_);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(LibraryScreensTest, aNewRecipeIsSavedIntoTheLibraryAndShownInMostRecent)
{
    content->setSelectedItem(*content->item(QStringLiteral("recipes.favorites")));
    list->newRecipe();
    driver->runPending();
    ASSERT_TRUE(screen->isEditingRecipe());
    screen->recipe()->setTitle(QStringLiteral("Fresh Bread"));
    screen->setHasEditingChanges(true);
    screen->save();
    settle();
    ASSERT_TRUE(test::waitFor([&] {
        driver->runPending();
        return !screen->isEditingRecipe() && !list->objects().empty() &&
               list->objects().front()->title() == QStringLiteral("Fresh Bread");
    }));
    EXPECT_EQ(content->selectedItem()->id, QStringLiteral("recipes.recent"));
    EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(0)}));
}

TEST_F(LibraryScreensTest, aDraggedRowCarriesItsRecipeAsDocumentAndFile)
{
    std::unique_ptr<QMimeData> data(list->dragData(uriOf(3)));
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->text().contains(QStringLiteral("Recipe 0003")));
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_TRUE(data->urls().first().toLocalFile().endsWith(QStringLiteral("/Recipe 0003.nimorecipe")));
    data.reset();
    EXPECT_TRUE(leftovers().isEmpty());
}

} // namespace
