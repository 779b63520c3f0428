// The Recipes section driven as a user does, over a library of 1,200 recipes: searching in
// scopes, filtering by category, sorting, marking, deleting, duplicating and editing with the
// cancel-editing guard, selecting several from the floating toolbar and exporting them, the
// row's hover buttons, dragging a recipe out and the list's ellipsis menu.
#include "app/filescreens/RecipeMenus.h"
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeListViewCell.h"
#include "app/library/RecipesContent.h"
#include "app/library/RowHoverButtons.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/Color.h"
#include "framework/ui/FloatingToolbar.h"
#include "framework/ui/Localized.h"
#include "framework/ui/MessageViews.h"
#include "platform/ui/Animator.h"
#include "platform/ui/SnapshotListView.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"
#include "tests/app/library/LibraryFixture.h"
#include "tests/app/shell/ShellFakes.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/RecordingAlerts.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// The expected counts in the tests derive from this number together with the remainders in
// fillLibrary(): 1200 / 3 = 400 soups, and 172 recipes with tomatoes, numbered 0, 7, 14 up to
// 1197. Changing it means changing those counts and the titles expected at the top of Most Recent.
constexpr int libraryCount = 1200;

// Drives the real list and recipe screens in one window over a generated library. Questions and
// messages go to a recorder, where a test reads them in alerts->shown and answers them with
// choose(). Work the store does in the background is waited for with settle(), and work the
// screens put off with driver->runPending(), so a check placed before the right wait may see the
// old state.
class LibraryScreensTest : public test::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        platform::Animator::setAnimationsEnabled(false);
        pantry::Appearance::prefersCompactAppearance() = false;
        savedServices = AppServices::shared();
        // The remembered entry and recipe are dropped and the order is set to 1, by title, before
        // the content is built. Otherwise a test could start in the category or order an earlier
        // one left behind.
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.item"));
        platform::Defaults::standard().remove(QStringLiteral("state.content.recipes.recipe"));
        pantry::Settings::shared().setSorting(1, QStringLiteral("recipes"));
        alerts = &test::RecordingAlerts::install();
        // The library is filled before the content exists, so the list loads it whole and does not
        // follow 1,200 insertions.
        fillLibrary();
        Content::reset();
        installLibrary();
        content = dynamic_cast<RecipesContent*>(&Content::recipes());
        ASSERT_NE(content, nullptr);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        // The list column is as wide as the window's layouts make it at the least.
        content->supplementaryViewController()->setMinimumWidth(RegularViewController::minimumSupplementaryWidth);
        layout->addWidget(content->supplementaryViewController());
        layout->addWidget(content->secondaryViewController(), 1);
        window->resize(1100, 800);
        window->show();
        list = content->list();
        screen = content->recipe();
    }

    void TearDown() override
    {
        // The window owns the screens through its layout and goes first, while the content, the
        // alert recorder and the services they use are still there. A test may already have reset
        // it; a second reset does nothing.
        window.reset();
        Content::reset();
        test::RecordingAlerts::uninstall();
        AppServices::shared() = savedServices;
        LibraryFixture::TearDown();
    }

    // Every recipe has a title and a date; every seventh has tomatoes, every third is a soup,
    // every tenth a favourite.
    void fillLibrary()
    {
        auto& store = Store::shared();
        const auto active = store.activePersistentStore();
        auto context = store.backgroundContext();
        // The numbers decide which recipe a test can use. Number 21 has tomatoes and is a soup but
        // no favourite; number 0 is all three; 1, 2 and 4 are none of them.
        context->performAndWait([&] {
            for (int i = 0; i < libraryCount; ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                recipe->setString(QStringLiteral("id"), QStringLiteral("library-%1").arg(i));
                // Four digits with leading zeros make the order by text the order by number:
                // "Recipe 0010" comes after "Recipe 0002".
                recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe %1").arg(i, 4, 10, QLatin1Char('0')));
                recipe->setString(QStringLiteral("ingredients"),
                                  i % 7 == 0 ? QStringLiteral("3 Tomatoes\n1 onion") : QStringLiteral("1 onion"));
                // Dates lie one minute apart and rise with the number, so newest first is the
                // exact reverse of the order by title, beginning with Recipe 1199.
                recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000 + i * 60));
                recipe->setFavorite(i % 10 == 0);
                if (i % 3 == 0)
                    recipe->setCategories({QStringLiteral("Soup")}, active);
            }
            ASSERT_TRUE(Store::saveContext(*context).ok());
        });
        // The recipes were written in a background context; this lets the save reach the rest of
        // the app before a screen is built.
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

    // The identifier belongs to the recipe, while the row is only its present place. A test that
    // sorts, renames or deletes should keep the identifier it got before. A row past the end gives
    // an empty string.
    QString uriOf(int row) const { return list->rows()->snapshot().itemIdentifiers().value(row); }

    void typeSearch(const QString& text)
    {
        list->searchField()->setFocus();
        list->searchField()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(list->searchField(), Qt::Key_Backspace);
        else
            QTest::keyClicks(list->searchField(), text);
        // Typing returns before the list has filtered, so this waits until the filter is the typed
        // text without its outer spaces: "  tomato " is awaited as "tomato".
        ASSERT_TRUE(test::waitFor([&] { return list->currentFilter() == text.trimmed(); }));
    }

    static QAction* find(QMenu* menu, const QString& title) { return test::findAction(menu, title); }

    QAction* action(QMenu* menu, const QString& title)
    {
        QAction* found = find(menu, title);
        if (!found)
            ADD_FAILURE() << "no menu entry " << title.toStdString();
        return found;
    }

    // Takes the menu over and deletes it even when the entry is missing, so the caller must not
    // touch it afterwards. This also holds for a menu that was fetched from a button.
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
        // The row's place is asked for again after scrolling, because visualRect() is relative to
        // the viewport and scrolling moves the row within it.
        QTest::mouseClick(list->rows()->collectionView()->viewport(), Qt::LeftButton, {},
                          list->rows()->collectionView()->visualRect(list->rows()->modelIndex(uri)).center());
        Q_UNUSED(rect);
        driver->runPending();
    }

    // Chooses Edit… in the count button's menu and waits for the editing toolbar.
    void startSelecting()
    {
        // Pending list updates are finished first, so the click meets a settled list; the second
        // run lets the list enter editing. The toolbar is then waited for, because its buttons
        // cannot be clicked before they are visible.
        driver->runPending();
        QTest::mouseClick(list->countButton(), Qt::LeftButton);
        ASSERT_TRUE(list->countButton()->menu());
        trigger(list->countButton()->menu(), nimo::localized::withEllipsis(QStringLiteral(".Edit")));
        driver->runPending();
        ASSERT_TRUE(list->isEditing());
        ASSERT_TRUE(test::waitFor([&] { return list->addToButton()->isVisible(); }));
    }

    // Opens the "Add to" menu as a click on its button does and chooses the entry.
    void addSelectionTo(const QString& title)
    {
        QTest::mouseClick(list->addToButton(), Qt::LeftButton);
        ASSERT_TRUE(list->addToButton()->menu());
        trigger(list->addToButton()->menu(), title);
        // Filing is saved in the background, so without this wait the checks that follow could
        // read the recipes too early.
        settle();
    }

    static QStringList entryTitles(const QMenu* menu)
    {
        QStringList titles;
        // Separators without a text are left out, while headings such as "ADD TO…" are separators
        // with a text and stay in the result.
        for (const QAction* each : menu->actions())
            if (!each->text().isEmpty())
                titles << each->text();
        return titles;
    }

    // Rests the pointer on the row and waits for its buttons.
    RowHoverButtons* hover(const QString& uri)
    {
        auto* view = list->rows()->collectionView();
        view->scrollTo(list->rows()->modelIndex(uri));
        QTest::mouseMove(view->viewport(), view->visualRect(list->rows()->modelIndex(uri)).center());
        // The buttons are returned whether or not they came up; their row() tells whether they now
        // stand on a row.
        return list->hoverButtons();
    }

    static QStringList toolTips(const RowHoverButtons* buttons)
    {
        QStringList tips;
        // Drops what follows the first " (" in a tip, so "Name (Key)" is compared as "Name" and
        // the tests do not depend on how shortcuts are written.
        for (const QAbstractButton* each : buttons->buttons())
            tips << each->toolTip().section(QStringLiteral(" ("), 0, 0);
        return tips;
    }

    // Gives the recipe one picture of the colour, or none, as the recipe screen's save does.
    void setPicture(RecipeObject& recipe, std::optional<QColor> color)
    {
        // Without a colour the vector stays empty, and setting an empty vector removes the
        // pictures the recipe had. An empty result from setImages() means that it worked.
        std::vector<std::shared_ptr<RecipeImageObject>> images;
        if (color)
            images.push_back(
                RecipeImageObject::make(*pantry::Image::with(test::encodedPicture(200, 200, "png", *color)), *view()));
        ASSERT_EQ(recipe.setImages(images), std::nullopt);
        saveAll();
    }

    // The row's pixels of nearly the colour, as the list draws it.
    int pixelsOf(const QString& uri, QColor color)
    {
        auto* rows = list->rows()->collectionView();
        rows->scrollTo(list->rows()->modelIndex(uri));
        const QImage shown = rows->viewport()->grab(rows->visualRect(list->rows()->modelIndex(uri))).toImage();
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                count += qAbs(pixel.red() - color.red()) + qAbs(pixel.green() - color.green()) +
                             qAbs(pixel.blue() - color.blue()) <
                         30;
            }
        return count;
    }

    AppServices savedServices;
    test::RecordingAlerts* alerts = nullptr;
    // The content, list and screen are borrowed. The last two are dead once the window is reset,
    // so a test that resets it early must not use them again.
    RecipesContent* content = nullptr;
    RecipeListController* list = nullptr;
    RecipeController* screen = nullptr;
    std::unique_ptr<QWidget> window;
};

// Walks through one session step by step, each step starting from the state the last one left, so
// the order of the blocks matters.
TEST_F(LibraryScreensTest, searchScopesCategoriesAndSortNarrowAndOrderTheList)
{
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0000", "Recipe 0001", "Recipe 0002"}));
    // The trailing space makes sure that the number ends there and is not merely the beginning of
    // a longer one.
    EXPECT_TRUE(list->countButton()->text().startsWith(QLocale().toString(libraryCount) + u' '));
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search")) << "no search is open";

    typeSearch(QStringLiteral("  tomato "));
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search in All"));
    // Numbers 0, 7, 14 up to 1197 have tomatoes: 1197 / 7 = 171, and number 0 makes 172. "tomato"
    // also finds "Tomatoes", so neither case nor a longer word stands in the way.
    EXPECT_EQ(list->objects().size(), 172u) << "ingredients are searched by default";
    list->scopeButtons().at(1)->click(); // Ingredients off
    // No title contains "tomato", so with ingredients left out nothing matches and the message
    // takes the list's place.
    ASSERT_TRUE(test::waitFor([&] { return list->objects().empty(); }));
    EXPECT_TRUE(list->messageView()->isVisible());
    list->scopeButtons().at(1)->click();
    ASSERT_TRUE(test::waitFor([&] { return list->objects().size() == 172u; }));
    // The words may be found in different places: "recipe" and "0014" in the title, "tomato" in
    // the ingredients. Number 14 is a multiple of 7 and so has them.
    typeSearch(QStringLiteral("recipe 0014 tomato"));
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0014"}));
    typeSearch(QString());
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));

    // A search closed with a scope turned off opens again in the default scopes.
    list->scopeButtons().at(1)->click();
    list->searchField()->clearFocus();
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search"));
    list->searchField()->setFocus();
    EXPECT_TRUE(list->scopeButtons().at(1)->isChecked());
    EXPECT_TRUE(list->scopes()->ingredients.selected);

    const auto categories = content->childItems();
    ASSERT_EQ(categories.size(), 1);
    content->setSelectedItem(categories.first());
    // Every third of 1,200 recipes is a soup, which makes 400.
    EXPECT_EQ(list->objects().size(), 400u);
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search in Soup"));

    QTest::mouseClick(list->countButton(), Qt::LeftButton);
    ASSERT_TRUE(list->countButton()->menu());
    const QList<QAction*> entries = list->countButton()->menu()->actions();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const QAction* entry) {
        return entry->isSeparator() && entry->text() == QStringLiteral("SORT BY\u2026");
    })) << "the orders stand under their heading";
    QAction* newest =
        action(list->countButton()->menu(), pantry::localized::text(QStringLiteral("recipes.sort.newest")));
    ASSERT_TRUE(newest);
    newest->trigger();
    list->countButton()->menu()->close();
    // The category still applies under the new order. The highest multiples of 3 below 1200 are
    // 1197 and 1194, so 1199 and 1198 must not appear.
    EXPECT_EQ(shownTitles(2), QStringList({"Recipe 1197", "Recipe 1194"}));
    EXPECT_EQ(pantry::Settings::shared().sorting(QStringLiteral("recipes")), 2);

    // Most Recent has a fixed order of its own and covers the whole library again, so the newest
    // recipe of all comes first.
    content->setSelectedItem(*content->item(QStringLiteral("recipes.recent")));
    EXPECT_FALSE(list->sortable());
    EXPECT_EQ(shownTitles(1), QStringList({"Recipe 1199"}));
}

// The search field's magnifying glass is drawn in the tertiary text colour, in light and dark.
TEST_F(LibraryScreensTest, theSearchFieldsGlassIsInTheTertiaryTextColour)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        platform::AppearanceState::shared().setDarkOverride(dark);
        QLineEdit* field = list->searchField();
        ASSERT_FALSE(field->actions().isEmpty());
        // Converted to plain ARGB so that the colour channels are not multiplied by alpha and can
        // be compared with those of the expected colour.
        const QImage glass = field->actions().first()->icon().pixmap(16).toImage().convertToFormat(QImage::Format_ARGB32);
        // The edges of the glass are smoothed and partly transparent. The pixel with the highest
        // alpha comes closest to the colour the symbol was drawn in, so that one is compared.
        QColor strongest(Qt::transparent);
        for (int y = 0; y < glass.height(); ++y)
            for (int x = 0; x < glass.width(); ++x)
                if (const QColor pixel = glass.pixelColor(x, y); pixel.alpha() > strongest.alpha())
                    strongest = pixel;
        const QColor tertiary = pantry::Color::tertiaryText().resolved(field);
        EXPECT_LE(std::abs(strongest.alpha() - tertiary.alpha()), 12) << "the glass is as faint as the colour";
        EXPECT_LE(std::abs(strongest.red() - tertiary.red()) + std::abs(strongest.green() - tertiary.green()) +
                      std::abs(strongest.blue() - tertiary.blue()),
                  12)
            << strongest.name().toStdString() << " for " << tertiary.name().toStdString();
    }
    // The appearance is shared by the whole process, so the override is lifted before other tests
    // run.
    platform::AppearanceState::shared().setDarkOverride(std::nullopt);
}

TEST_F(LibraryScreensTest, marksAndDeletionAreSavedAtOnceAndDeletionAsksFirst)
{
    // Kept as an identifier because the entry shown changes below, and row 1 would then mean
    // something else. Number 1 starts without either mark.
    const QString uri = uriOf(1);
    const auto recipe = std::dynamic_pointer_cast<RecipeObject>(list->object(uri));
    ASSERT_TRUE(recipe);
    trigger(list->makeContextMenu(recipe, list), pantry::localized::text(QStringLiteral("recipe.Favorite")));
    trigger(list->makeContextMenu(recipe, list), pantry::localized::text(QStringLiteral("recipe.WantToCook")));
    // Marks and deletes are stored on the background.
    settle();
    EXPECT_TRUE(recipe->favorite() && recipe->wantToCook());
    EXPECT_FALSE(view()->hasChanges());
    content->setSelectedItem(*content->item(QStringLiteral("recipes.want-to-cook")));
    driver->runPending();
    // fillLibrary() marks nothing as wanted to cook, so the recipe just marked is the only one in
    // this entry.
    EXPECT_EQ(shownTitles(), QStringList({"Recipe 0001"}));

    trigger(list->makeContextMenu(recipe, list), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_EQ(list->objects().size(), 1u);

    trigger(list->makeContextMenu(recipe, list), nimo::localized::withEllipsis(QStringLiteral(".Delete")));
    // Again exactly one alert: choosing Cancel took the first one out of the record, so this is a
    // new question.
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Delete")));
    settle();
    // The deleted recipe was the only one in Want to Cook, so its going also has to bring up the
    // message for an empty list.
    EXPECT_TRUE(list->objects().empty());
    EXPECT_TRUE(list->messageView()->isVisible());
    EXPECT_EQ(RecipeObject::find(QStringLiteral("library-1")), nullptr);
}

// Opens an edit with changes and then tries the ways of leaving it one after another. Each may end
// the edit only after a question was answered with Don't Save.
TEST_F(LibraryScreensTest, unsavedEditsAreNeverDroppedWithoutAsking)
{
    clickRow(uriOf(0));
    ASSERT_TRUE(screen->recipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
    screen->add();
    // add() alone starts an edit without changes; this flag is what gives the guard a reason to
    // ask.
    screen->setHasEditingChanges(true);

    // Another row: the question comes first, Cancel keeps the edit and its row.
    clickRow(uriOf(2));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    // The click had moved to another row, so Cancel also has to bring the selection back to the
    // recipe still being edited.
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(0)}));

    // A search that hides the recipe and a sort change leave the edit alone.
    typeSearch(QStringLiteral("0007"));
    list->setSort(2);
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(screen->recipe()->title(), QStringLiteral("Recipe 0000"));
    // The full list is needed again for the next step. It is now ordered newest first, so row 5 is
    // no longer Recipe 0005; the checks therefore compare with the title of the recipe fetched.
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
    // A copy that kept the id, or counted as existing, could be saved over the recipe it was made
    // from.
    EXPECT_FALSE(screen->recipe()->id());
    EXPECT_FALSE(screen->recipe()->isExisting());

    // Cancelling the copy leaves an empty screen offering a new recipe.
    screen->cancel();
    EXPECT_FALSE(screen->isEditingRecipe());
    EXPECT_EQ(screen->mode(), RecipeController::Mode::new_);
    EXPECT_TRUE(alerts->shown.empty());
}

// Save in the question about unsaved edits is the screen's own Save: a blank title is refused
// there as on the bar's button, and a screen that goes while its save runs lets nothing follow.
TEST_F(LibraryScreensTest, theQuestionsSaveIsTheScreensSave)
{
    clickRow(uriOf(0));
    screen->add();
    QWidget* saveButton = screen->barView()->buttonSave();
    EXPECT_TRUE(saveButton->isEnabled()) << "nothing changed yet: Save ends the edit";
    // Three spaces are not empty, so this shows that the title is judged without its white space.
    screen->recipe()->setTitle(QStringLiteral("   "));
    screen->setHasEditingChanges(true);
    EXPECT_FALSE(saveButton->isEnabled()) << "no Save for a recipe without a title";

    clickRow(uriOf(2));
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::Save());
    settle();
    // The question was taken out of the record when it was answered, so the one alert here is the
    // refusal, as its message confirms.
    ASSERT_EQ(alerts->shown.size(), 1u) << "the refusal says why";
    EXPECT_EQ(alerts->shown[0].alertSpec.message, pantry::localized::text(QStringLiteral("recipe.TitleRequired")));
    alerts->shown.clear();
    EXPECT_TRUE(screen->isEditingRecipe());
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(0)}));
    EXPECT_EQ(shownTitles(1), QStringList{QStringLiteral("Recipe 0000")}) << "nothing was stored";

    screen->recipe()->setTitle(QStringLiteral("Recipe 0000 with garlic"));
    screen->setHasEditingChanges(true);
    EXPECT_TRUE(saveButton->isEnabled());
    // An optional tells "not answered yet" from "answered no". The first check wants it empty, the
    // last one wants it to hold false.
    std::optional<bool> answer;
    pantry::Alert::confirmCancelEditingIfNeeded(window.get(), screen, [&](bool proceed) { answer = proceed; });
    // Save only starts the work here. The answer may come once the store is done, which leaves a
    // moment in which the window can go.
    alerts->choose(pantry::localized::Save());
    EXPECT_FALSE(answer) << "no answer before the store has the recipe";
    window.reset(); // the screen goes while its save runs
    settle();
    // With the screen gone the guard answers no, so whatever waited for the answer does not go
    // ahead, and no alert is raised for a window that no longer exists.
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(LibraryScreensTest, aNewRecipeIsSavedIntoTheLibraryAndShownInMostRecent)
{
    // Starts in Favorites, where a new recipe without that mark would not be listed. The section
    // therefore has to change to Most Recent by itself for the recipe to be seen.
    content->setSelectedItem(*content->item(QStringLiteral("recipes.favorites")));
    list->newRecipe();
    driver->runPending();
    ASSERT_TRUE(screen->isEditingRecipe());
    screen->recipe()->setTitle(QStringLiteral("Fresh Bread"));
    screen->setHasEditingChanges(true);
    screen->save();
    settle();
    // Leaving the edit, reloading the list and placing the recipe on top need not happen at the
    // same moment, so all three are awaited together while pending work is run.
    ASSERT_TRUE(test::waitFor([&] {
        driver->runPending();
        return !screen->isEditingRecipe() && !list->objects().empty() &&
               list->objects().front()->title() == QStringLiteral("Fresh Bread");
    }));
    EXPECT_EQ(content->selectedItem()->id, QStringLiteral("recipes.recent"));
    EXPECT_EQ(screen->mode(), RecipeController::Mode::edit);
    EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uriOf(0)}));
}

// One long session with the floating toolbar: filing into a category, setting a mark, filing
// nothing, selecting all and cancelling. Every round starts with startSelecting(), because each
// one before it must have ended selecting.
TEST_F(LibraryScreensTest, severalSelectedRecipesAreFiledFromTheFloatingToolbar)
{
    // A recipe is opened first, so that the empty recipe screen below is shown to come from
    // starting to select.
    clickRow(uriOf(0));
    ASSERT_TRUE(screen->recipe());
    EXPECT_FALSE(list->floatingToolbar()->isEditing());

    startSelecting();
    EXPECT_TRUE(list->floatingToolbar()->isEditing());
    EXPECT_EQ(screen->mode(), RecipeController::Mode::new_) << "the recipe screen is empty while selecting";
    EXPECT_TRUE(list->rows()->selectedItems().isEmpty());
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Select Recipes"));
    for (int row : {1, 2, 4})
        clickRow(uriOf(row));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("3 Selected"));
    // A second click takes the row out of the selection again, so recipe 4 must be left alone by
    // the filing below.
    clickRow(uriOf(4));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("2 Selected"));
    EXPECT_EQ(screen->mode(), RecipeController::Mode::new_) << "a tap selects; it opens nothing";

    QTest::mouseClick(list->addToButton(), Qt::LeftButton);
    ASSERT_TRUE(list->addToButton()->menu());
    const QString wantToCook = content->item(QStringLiteral("recipes.want-to-cook"))->displayTitle();
    const QString favorites = content->item(QStringLiteral("recipes.favorites"))->displayTitle();
    EXPECT_EQ(entryTitles(list->addToButton()->menu()),
              QStringList({QStringLiteral("ADD TO…"), QStringLiteral("Soup"), wantToCook, favorites}));
    list->addToButton()->menu()->close();
    addSelectionTo(QStringLiteral("Soup"));
    EXPECT_FALSE(list->isEditing()) << "filing ends selecting";
    EXPECT_FALSE(list->floatingToolbar()->isEditing());
    EXPECT_FALSE(view()->hasChanges()) << "saved at once";
    // Numbers 1, 2 and 4 are no multiples of 3 and were not in Soup before, so membership can only
    // come from this filing.
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("library-1"))->categories().contains(QStringLiteral("Soup")));
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("library-2"))->categories().contains(QStringLiteral("Soup")));
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("library-4"))->categories().contains(QStringLiteral("Soup")));

    startSelecting();
    clickRow(uriOf(5));
    clickRow(uriOf(7));
    addSelectionTo(wantToCook);
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("library-5"))->wantToCook());
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("library-7"))->wantToCook());
    // Recipe 6 lies between the two rows clicked; it shows that the clicks pick single rows and
    // not the range between them.
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("library-6"))->wantToCook());

    // Nothing selected: nothing is filed, and selecting still ends.
    startSelecting();
    addSelectionTo(favorites);
    EXPECT_FALSE(list->isEditing());
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("library-1"))->favorite());

    // Select all, then Delete… asks; Cancel keeps everything and ends selecting.
    startSelecting();
    // Its symbol is not the Edit entry's, which starts selecting.
    EXPECT_EQ(list->selectAllButton()->imageName(), QStringLiteral("checklist.checked"));
    QTest::mouseClick(list->selectAllButton(), Qt::LeftButton);
    // The title has the plain number, "1200 Selected", unlike the count button, which groups the
    // digits as the locale does.
    EXPECT_EQ(list->windowTitle(), QStringLiteral("%1 Selected").arg(libraryCount));
    QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));

    startSelecting();
    clickRow(uriOf(3));
    QTest::mouseClick(list->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(list->isEditing());
    EXPECT_TRUE(list->rows()->selectedItems().isEmpty());
    // Leaving by the cancel button gives the title of the section's entry back in place of the
    // number selected.
    EXPECT_EQ(list->windowTitle(), QStringLiteral("All"));
}

// A chosen row of the wide window is filled with the tint and its texts turn light over it,
// whether it was opened or picked while selecting; the rows around it keep their dark texts.
TEST_F(LibraryScreensTest, aChosenRowsTextsTurnLightOverTheTintAlsoWhileSelecting)
{
    auto* rows = list->rows()->collectionView();
    // Finds the colour of the first text drawn wholly inside the row. If there is none the result
    // is an invalid colour, which equals neither of the expected ones, so a row that was not drawn
    // fails the check.
    const auto titleColour = [&](const QString& uri) {
        const QRect row = rows->visualRect(list->rows()->modelIndex(uri));
        for (const test::DrawnItem& item : test::drawnItems(rows->viewport()))
            if (item.kind == test::DrawnItem::Kind::text && row.contains(item.rect.toAlignedRect()))
                return item.color;
        return QColor();
    };
    const QColor light = pantry::Color::selectedTintText().resolved(rows);
    const QColor dark = pantry::Color::text().resolved(rows);
    clickRow(uriOf(1));
    EXPECT_EQ(titleColour(uriOf(1)), light) << "opened";
    EXPECT_EQ(titleColour(uriOf(2)), dark);

    startSelecting();
    for (int row : {2, 4})
        clickRow(uriOf(row));
    for (int row : {2, 4})
        EXPECT_EQ(titleColour(uriOf(row)), light) << "picked while selecting: row " << row;
    // Row 3 lies between the two picked rows and must stay dark, which shows that the light colour
    // follows each row's own state.
    EXPECT_EQ(titleColour(uriOf(3)), dark);
    clickRow(uriOf(4));
    EXPECT_EQ(titleColour(uriOf(4)), dark) << "picked again, it is no longer chosen";
    QTest::mouseClick(list->cancelButton(), Qt::LeftButton);
}

// Clicks the buttons by their place, so the order checked first is what the later indices rest on:
// 0 want to cook, 1 favourite, 2 calendar, 3 groceries, and delete at the end.
TEST_F(LibraryScreensTest, aHoveredRowOffersItsQuickActionsAsButtons)
{
    std::vector<QString> groceries;
    std::vector<std::shared_ptr<platform::ManagedObject>> planned;
    // The grocery and calendar services are replaced by recorders, so the test sees what the
    // buttons hand over. TearDown restores the real ones.
    AppServices::shared().addToGroceries = [&](const QString& ingredients, const std::optional<QString>&) {
        groceries.push_back(ingredients);
    };
    AppServices::shared().addToCalendar = [&](const std::shared_ptr<platform::ManagedObject>& recipe) {
        planned.push_back(recipe);
    };
    const QString wtc = pantry::localized::text(QStringLiteral("recipe.WantToCook"));
    const QString favorite = pantry::localized::text(QStringLiteral("recipe.Favorite"));
    const QString plan = pantry::localized::text(QStringLiteral("recipe.AddToCalendar"));
    const QString toGroceries = pantry::localized::text(QStringLiteral("recipe.AddToGroceries"));
    const QString remove = nimo::localized::withEllipsis(QStringLiteral(".Delete"));

    // Leading marks first; delete, the outermost trailing action, at the far end.
    RowHoverButtons* buttons = hover(uriOf(0));
    ASSERT_TRUE(buttons->row());
    EXPECT_EQ(toolTips(buttons), QStringList({wtc, favorite, plan, toGroceries, remove}));
    // Number 0 is a favourite from the start, so a button that changed the wrong mark, or both,
    // would be noticed.
    const auto first = RecipeObject::find(QStringLiteral("library-0"));
    ASSERT_TRUE(first->favorite());
    buttons->buttons().at(0)->click();
    settle();
    EXPECT_TRUE(first->wantToCook());
    EXPECT_TRUE(first->favorite()) << "the flag leaves the heart alone";
    EXPECT_FALSE(view()->hasChanges());
    // The second click takes the mark off again, which shows that the button toggles and does not
    // only set.
    buttons->buttons().at(0)->click();
    settle();
    EXPECT_FALSE(first->wantToCook());
    buttons->buttons().at(3)->click();
    EXPECT_EQ(groceries, std::vector<QString>({QStringLiteral("3 Tomatoes\n1 onion")}));
    buttons->buttons().at(2)->click();
    // Either outcome is accepted: the recipe is handed to the calendar service, or an alert about
    // the calendar comes up first.
    EXPECT_TRUE(test::waitFor([&] {
        driver->runPending();
        return !planned.empty() || !alerts->shown.empty();
    })) << "Plan schedules the recipe or asks for the calendar";

    // Blank ingredients offer no groceries.
    const auto blank = std::dynamic_pointer_cast<RecipeObject>(list->object(uriOf(1)));
    // Spaces and a line break only: the text is not empty, yet there is nothing to buy in it.
    blank->setString(QStringLiteral("ingredients"), QStringLiteral("  \n "));
    saveAll();
    // The calendar step may have left an alert behind, and the count of alerts below has to start
    // from zero.
    alerts->shown.clear();
    EXPECT_EQ(toolTips(hover(uriOf(1))), QStringList({wtc, favorite, plan, remove}));

    // Delete asks first; Delete removes the row.
    const QString doomed = uriOf(2);
    hover(doomed)->buttons().last()->click();
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Delete")));
    settle();
    EXPECT_EQ(RecipeObject::find(QStringLiteral("library-2")), nullptr);
    EXPECT_FALSE(list->object(doomed));

    // The keys act on the current row; no buttons while selecting.
    auto* rowsView = list->rows()->collectionView();
    rowsView->setFocus();
    // The shortcuts go by the current row, not by the pointer, which still rests where the last
    // hover put it.
    rowsView->setCurrentIndex(list->rows()->modelIndex(uriOf(0)));
    QTest::keyClick(rowsView, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    // The first entry came from the button, so the second one shows that the key reaches the same
    // service.
    EXPECT_EQ(groceries.size(), 2u);
    QTest::keyClick(rowsView, Qt::Key_Delete);
    ASSERT_EQ(alerts->shown.size(), 1u);
    alerts->choose(pantry::localized::text(QStringLiteral(".Cancel")));
    driver->runPending();
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("library-0")));
    list->setEditing(true);
    EXPECT_FALSE(hover(uriOf(0))->row());
}

} // namespace

// Compares two kinds of empty list: an entry without recipes in a full library shows just its
// name, while a library without any recipe adds how to get one.
TEST_F(LibraryScreensTest, anEmptyLibrarySaysHowToAddARecipeAndAnEmptyListOnlyThatItIsEmpty)
{
    const QString howToAdd = nimo::localized::text(QStringLiteral("recipes.howToAdd"));
    content->setSelectedItem(*content->item(QStringLiteral("recipes.want-to-cook")));
    driver->runPending();
    ASSERT_TRUE(list->messageView()->isVisible());
    EXPECT_EQ(list->messageView()->text(), pantry::localized::text(QStringLiteral("recipes.WantToCook")));

    auto& store = Store::shared();
    // All recipes are deleted in a background context, so the list learns of it from the store and
    // not from an action of its own.
    auto context = store.backgroundContext();
    context->performAndWait([&] {
        for (const auto& recipe : all<RecipeObject>(*context, QStringLiteral("RecipeObject")))
            context->delete_(recipe);
        ASSERT_TRUE(Store::saveContext(*context).ok());
    });
    settle();
    content->setSelectedItem(*content->item(QStringLiteral("recipes.all")));
    driver->runPending();
    ASSERT_TRUE(list->messageView()->isVisible());
    const QString shown = list->messageView()->label()->text();
    EXPECT_TRUE(list->messageView()->text()->startsWith(pantry::localized::text(QStringLiteral("recipes.All"))));
    // The label holds rich text, so the hint is escaped in the same way before it is looked for;
    // otherwise a character such as & or < in it would not match.
    EXPECT_TRUE(shown.contains(howToAdd.toHtmlEscaped())) << shown.toStdString();
}

TEST_F(LibraryScreensTest, theCategoriesSubmenuMarksTheRecipesCategoriesAndTogglesThem)
{
    const auto recipe = RecipeObject::find(QStringLiteral("library-3"));
    ASSERT_TRUE(recipe);
    const QImage tag = platform::Symbols::icon(QStringLiteral("tag")).pixmap(16).toImage();
    // Recipe 3 is a multiple of 3 and starts in Soup. The first round finds the entry checked and
    // takes the recipe out; the second finds it unchecked and puts it back.
    for (const bool in : {true, false}) {
        // A new menu is made in each round, because its check marks should reflect the categories
        // the recipe has at that moment.
        QMenu* menu = list->makeContextMenu(recipe, list);
        QAction* soup = action(menu, QStringLiteral("Soup"));
        ASSERT_TRUE(soup);
        EXPECT_EQ(soup->isChecked(), in);
        EXPECT_EQ(soup->icon().pixmap(16).toImage(), tag) << "each category shows the symbol of categories";
        soup->trigger();
        delete menu;
        // The change is stored in the background, so the categories are read only after it is
        // done.
        settle();
        EXPECT_EQ(recipe->categories(), in ? QStringList() : QStringList{QStringLiteral("Soup")});
    }
}

TEST_F(LibraryScreensTest, aRecipesIngredientsGoToTheGroceriesInItsLanguageWhetherItIsShownOrNot)
{
    // With its language the grocery sheet folds items already on the list into the new ones.
    QList<std::optional<QString>> languages;
    AppServices::shared().addToGroceries = [&](const QString&, const std::optional<QString>& language) {
        languages << language;
    };
    clickRow(uriOf(0));
    ASSERT_TRUE(screen->recipe());
    const QString add = nimo::localized::withEllipsis(QStringLiteral("recipe.AddToGroceries"));
    // Row 0 is open on the recipe screen and row 1 is not, and the screen's own action follows.
    // That makes three calls, each expected to pass "en", although fillLibrary() stores no
    // language.
    for (int row : {0, 1})
        trigger(list->makeContextMenu(std::dynamic_pointer_cast<RecipeObject>(list->object(uriOf(row))), list), add);
    screen->addToGroceries();
    EXPECT_EQ(languages, (QList<std::optional<QString>>(3, QStringLiteral("en"))));
}

TEST_F(LibraryScreensTest, aClickInTheMiddleOfAHoveredRowSelectsItAndTouchesNoButton)
{
    // Tried in a narrow, a middle and a wide column, since the buttons cover a different share of
    // the row in each.
    for (const int width : {320, 480, 700}) {
        content->supplementaryViewController()->setFixedWidth(width);
        // Lets the new width be laid out before any position is read from the list.
        QApplication::processEvents();
        const QString uri = uriOf(1);
        const auto recipe = RecipeObject::find(QStringLiteral("library-1"));
        ASSERT_TRUE(recipe && !recipe->favorite() && !recipe->wantToCook());
        RowHoverButtons* buttons = hover(uri);
        auto* view = list->rows()->collectionView();
        const QPoint middle = view->visualRect(list->rows()->modelIndex(uri)).center();
        // Whether the buttons come up at all may depend on the width, so their place is checked
        // only when they stand on a row. The click below has to be harmless in either case.
        if (buttons->row()) {
            EXPECT_FALSE(buttons->geometry().contains(middle)) << "the buttons keep off the row's middle at " << width;
        }
        clickRow(uri);
        EXPECT_EQ(list->rows()->selectedItems(), QList<QString>({uri})) << width;
        EXPECT_FALSE(recipe->favorite() || recipe->wantToCook()) << width;
        EXPECT_TRUE(alerts->shown.empty()) << width;
        // Moves the selection away, so the next width has to select row 1 again and cannot pass on
        // the old selection.
        clickRow(uriOf(3));
    }
}

// A long title wraps onto as many lines as it needs; without thumbnails a row is as tall as its
// texts, and grows when its title is renamed longer.
TEST_F(LibraryScreensTest, aRowsTitleWrapsWholeAndARowWithoutAThumbnailFollowsItsTexts)
{
    content->supplementaryViewController()->setFixedWidth(320);
    auto* rows = list->rows()->collectionView();
    const QString uri = uriOf(1);
    // Asked anew at each use, because the height of the row is exactly what changes during the
    // test.
    const auto rowRect = [&] { return rows->visualRect(list->rows()->modelIndex(uri)); };
    const auto drawnLines = [&] {
        QStringList lines;
        for (const test::DrawnItem& item : test::drawnItems(rows->viewport()))
            if (item.kind == test::DrawnItem::Kind::text && rowRect().contains(item.rect.toAlignedRect()))
                lines << item.text;
        return lines;
    };
    pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::none);
    // "Recipe 0001" has no marks, categories, site or description: a title alone.
    ASSERT_TRUE(test::waitFor([&] { return rowRect().height() < RecipeListViewCell::thumbnailRowHeight; }));
    const int single = rowRect().height();
    EXPECT_EQ(drawnLines(), QStringList({"Recipe 0001"}));

    const QString title = QStringLiteral("Recipe 0001: Slow-Roasted Tomato and Red Pepper Soup with Garlic Croutons");
    RecipeObject::find(QStringLiteral("library-1"))->setString(QStringLiteral("title"), title);
    saveAll();
    // The longer title still begins with "Recipe 0001" and so sorts between 0000 and 0002. This
    // confirms that the row has not moved before its height is compared.
    ASSERT_EQ(uriOf(1), uri);
    EXPECT_TRUE(test::waitFor([&] { return rowRect().height() > single; })) << "the row grows with its title";
    const QStringList lines = drawnLines();
    EXPECT_GT(lines.size(), 1);
    // Lines break after spaces and hyphens.
    const auto unspaced = [](QString text) { return text.remove(u' '); };
    EXPECT_EQ(unspaced(lines.join(QString())), unspaced(title));

    pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::left);
    // With the thumbnail back, its height is the least the row may have; the whole title has to be
    // drawn in this layout as well.
    EXPECT_TRUE(test::waitFor([&] { return rowRect().height() >= RecipeListViewCell::thumbnailRowHeight; }));
    EXPECT_EQ(unspaced(drawnLines().join(QString())), unspaced(title));
}

// Goes the whole way from the File menu to the files on disk, with a real menu and folder panel.
// Only the opening of the menu and the choice in the panel are signalled by the test.
TEST_F(LibraryScreensTest, fileExportWritesEverySelectedRecipeIntoTheChosenFolder)
{
    AppServices::shared().exportRecipe = RecipeMenus::exportMenu;
    AppServices::shared().exportRecipes = RecipeMenus::exportFolderMenu;
    RootViewController root;
    QMenuBar bar;
    MainMenu menu(&bar, &root);
    Content::setCurrent(*content);
    QMenu* file = bar.actions().first()->menu();

    startSelecting();
    QStringList expected;
    for (int row : {1, 2, 4}) {
        clickRow(uriOf(row));
        // Each exported file is expected to begin with the title as a Markdown heading, for
        // example "# Recipe 0002". That line identifies the file whatever name it was given.
        expected.append(QStringLiteral("# ") + list->objects()[size_t(row)]->title().value_or(QString()));
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The user's own file of one recipe's name stays as it was.
    const QString taken = folder.filePath(list->objects()[1]->title().value_or(QString()) + QStringLiteral(".md"));
    {
        QFile mine(taken);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("mine");
    }

    // The menu is never opened on screen, so the signal that brings its entries up to date is sent
    // by hand, and its counterpart after the choice.
    emit file->aboutToShow();
    ASSERT_TRUE(menu.exportMenu()->menuAction()->isEnabled());
    QAction* markdown = nullptr;
    for (QAction* each : menu.exportMenu()->actions())
        if (each->objectName() == u"md")
            markdown = each;
    ASSERT_TRUE(markdown);
    markdown->trigger();
    emit file->aboutToHide();
    QFileDialog* panel = nullptr;
    // The panel does not block the test and may appear a little later, so it is looked for among
    // the visible top-level windows.
    ASSERT_TRUE(test::waitFor([&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<QFileDialog*>(window); found && found->isVisible())
                panel = found;
        return panel != nullptr;
    }));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    emit panel->fileSelected(folder.path());
    panel->close();

    QStringList written;
    for (const QFileInfo& each : QDir(folder.path()).entryInfoList({QStringLiteral("*.md")}, QDir::Files)) {
        QFile saved(each.filePath());
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QString first = QString::fromUtf8(saved.readLine()).trimmed();
        // The user's file is checked for its old content and kept out of the list; every other
        // file counts as exported.
        if (each.filePath() == taken)
            EXPECT_EQ(first, QStringLiteral("mine"));
        else
            written.append(first);
    }
    // Files come in the order of their names and the expected titles in the order of clicking, so
    // both are sorted before they are compared.
    written.sort();
    expected.sort();
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(alerts->shown.empty());
}

// The list's ellipsis offers the section's actions, entries and categories; choosing one acts
// as the sidebar does, and the list keeps the chosen category's title as it is renamed.
TEST_F(LibraryScreensTest, theMoreMenuReachesTheSectionAndTheChosenCategoryFollowsItsObject)
{
    int picks = 0;
    // Replaces the document picker by a counter, so choosing Import opens no panel and can still
    // be seen to arrive exactly once.
    AppServices::shared().pickDocuments = [&](QWidget*) { ++picks; };
    QTest::mouseClick(list->moreButton(), Qt::LeftButton);
    QMenu* menu = list->moreButton()->menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(entryTitles(menu), QStringList({nimo::localized::text(QStringLiteral("recipes.New")),
                                              nimo::localized::withEllipsis(QStringLiteral("recipes.Scan")),
                                              nimo::localized::withEllipsis(QStringLiteral("recipes.Import")),
                                              QStringLiteral("All"), QStringLiteral("Most Recent"),
                                              QStringLiteral("Want to Cook"), QStringLiteral("Favorites"),
                                              QStringLiteral("Uncategorized"), QStringLiteral("Soup")}));
    action(menu, nimo::localized::withEllipsis(QStringLiteral("recipes.Import")))->trigger();
    EXPECT_EQ(picks, 1);
    action(menu, QStringLiteral("Soup"))->trigger();
    menu->close();
    EXPECT_EQ(content->selectedItem()->title, QStringLiteral("Soup"));
    EXPECT_EQ(list->objects().size(), 400u);

    // The sidebar entry carries its category object. Renaming that object, and not the entry,
    // shows that the title follows the store.
    const auto tag = content->selectedItem()->representedObject;
    tag->setString(QStringLiteral("title"), QStringLiteral("Soups and Stews"));
    saveAll();
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Soups and Stews"));
    // The search field names the category only while a search is open, and it takes the keyboard
    // focus only in an active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    list->searchField()->setFocus();
    EXPECT_EQ(list->searchField()->placeholderText(), QStringLiteral("Search in Soups and Stews"));
    EXPECT_EQ(list->objects().size(), 400u) << "the rename keeps the list";

    view()->delete_(tag);
    saveAll();
    // The chosen entry is gone with its category, so the section falls back to All. The full count
    // shows that the recipes of the category were not deleted with it.
    EXPECT_EQ(content->selectedItem()->id, QStringLiteral("recipes.all"));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("All"));
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));
}

TEST_F(LibraryScreensTest, aStoreReloadStartsTheListAgainFromAll)
{
    content->setSelectedItem(content->childItems().first());
    ASSERT_EQ(list->objects().size(), 400u);
    // Switching the sync setting makes the store load again, whichever value it had before.
    pantry::Settings::shared().setICloudSyncEnabled(!pantry::Settings::shared().iCloudSyncEnabled());
    settle();
    // The chosen category belonged to the store as it was loaded before, so the selection starts
    // from All, while the recipes are all there again.
    EXPECT_EQ(content->selectedItem()->id, QStringLiteral("recipes.all"));
    EXPECT_EQ(list->windowTitle(), QStringLiteral("All"));
    EXPECT_EQ(list->objects().size(), size_t(libraryCount));
}

// The list keeps what it made of each recipe across entries; a recipe renamed elsewhere, shown
// or not, takes its new place.
TEST_F(LibraryScreensTest, aRecipeRenamedElsewhereTakesItsNewPlaceInEveryEntry)
{
    const auto rename = [&](const QString& id, const QString& title) {
        // The rename is saved from a background context, so the list hears of it only through the
        // store, as for a change made elsewhere.
        auto context = Store::shared().backgroundContext();
        context->performAndWait([&] {
            auto request = RecipeObject::activeStoreFetchRequest();
            request.predicate = platform::Predicate::equal(QStringLiteral("id"), id);
            const auto found = context->fetch<RecipeObject>(request).objects;
            ASSERT_EQ(found.size(), 1u);
            found.front()->setString(QStringLiteral("title"), title);
            ASSERT_TRUE(Store::saveContext(*context).ok());
        });
        settle();
    };
    ASSERT_EQ(shownTitles(1), QStringList({"Recipe 0000"}));
    const Source::Item all = *content->item(QStringLiteral("recipes.all"));
    const Source::Item recent = *content->item(QStringLiteral("recipes.recent"));

    // Shown.
    rename(QStringLiteral("library-0"), QStringLiteral("Stew"));
    // "Stew" sorts after every "Recipe", so the renamed recipe leaves the top and 0001 moves up.
    EXPECT_EQ(shownTitles(1), QStringList({"Recipe 0001"}));

    // Not in the shown category.
    content->setSelectedItem(content->childItems().first());
    rename(QStringLiteral("library-1"), QStringLiteral("Apricot tart"));
    content->setSelectedItem(all);
    EXPECT_EQ(shownTitles(2), QStringList({"Apricot tart", "Recipe 0002"}));

    // Shown in Most Recent, which lists the same recipes as All.
    content->setSelectedItem(recent);
    rename(QStringLiteral("library-2"), QStringLiteral("Almond cake"));
    // Most Recent goes by date, which a rename does not touch, so its top stays the same. The new
    // title shows its effect only in All.
    EXPECT_EQ(shownTitles(1), QStringList({"Recipe 1199"}));
    content->setSelectedItem(all);
    EXPECT_EQ(shownTitles(3), QStringList({"Almond cake", "Apricot tart", "Recipe 0003"}));
}

TEST_F(LibraryScreensTest, aRowsThumbnailFollowsItsRecipeGainingChangingAndLosingAPicture)
{
    const auto recipe = RecipeObject::find(QStringLiteral("library-0"));
    ASSERT_TRUE(recipe);
    const QString uri = uriOf(0);
    // Drawn once without a picture: the row shows its placeholder.
    EXPECT_EQ(pixelsOf(uri, Qt::red), 0);

    // Each step names the new picture and a colour that must be gone afterwards. The first step's
    // blue was never drawn; from then on it is the colour of the picture before.
    const struct {
        std::optional<QColor> picture;
        QColor before;
    } steps[] = {{QColor(Qt::red), Qt::blue}, {QColor(Qt::blue), Qt::red}, {std::nullopt, Qt::blue}};
    for (const auto& step : steps) {
        setPicture(*recipe, step.picture);
        EXPECT_TRUE(test::waitFor([&] {
            driver->runPending();
            // More than 1000 matching pixels, about a square of 32 by 32, means a picture and not
            // some stray coloured pixels. Without a new picture the wait is for the old colour to
            // vanish.
            return step.picture ? pixelsOf(uri, *step.picture) > 1000 : pixelsOf(uri, step.before) == 0;
        }));
        EXPECT_EQ(pixelsOf(uri, step.before), 0) << "the old picture is gone";
    }
    EXPECT_EQ(pixelsOf(uriOf(1), Qt::blue), 0) << "other rows keep theirs";
}

TEST_F(LibraryScreensTest, theInfoLineShowsEachMarkWithItsSymbolInOrder)
{
    auto recipe = make({.title = QStringLiteral("Borscht"),
                        .categories = {QStringLiteral("Soup"), QStringLiteral("Winter")},
                        .favorite = true,
                        .wantToCook = true,
                        .ingredients = {},
                        .link = QStringLiteral("https://www.example.org/borscht")});
    recipe->setString(QStringLiteral("totalTime"), QStringLiteral("1 h"));
    saveAll();
    const auto shownInfo = [&] {
        QStringList shown;
        for (const auto& entry : RecipeListViewCell::infoLine(*recipe))
            shown << (entry.text.isEmpty() ? entry.symbol : entry.symbol + u' ' + entry.text);
        return shown;
    };
    EXPECT_EQ(shownInfo(),
              QStringList({"heart.fill", "flag.fill", "timer 1 h", "tag Soup, Winter", "book.closed example.org"}));
    recipe->setFavorite(false);
    recipe->setCategories({});
    // A link and a time of nothing but spaces count as missing, so only the flag remains. Nothing
    // is saved here, as the line is made straight from the recipe object.
    recipe->setString(QStringLiteral("link"), QStringLiteral("  "));
    recipe->setString(QStringLiteral("totalTime"), QStringLiteral(" "));
    EXPECT_EQ(shownInfo(), QStringList({"flag.fill"}));
}

TEST_F(LibraryScreensTest, everyRowActionShowsItsSymbol)
{
    AppServices::shared().addToGroceries = [](const QString&, const std::optional<QString>&) {};
    AppServices::shared().addToCalendar = [](const std::shared_ptr<platform::ManagedObject>&) {};
    for (const int row : {0, 1}) { // marked and unmarked
        const auto object = list->object(uriOf(row));
        // Goes through the actions of both sides of the row. A symbol name that cannot be found
        // fails with the title of its action, so the culprit is named.
        for (const bool leading : {true, false})
            for (const pantry::ContextualAction& each : list->rowActions(object, leading))
                EXPECT_TRUE(platform::Symbols::exists(each.symbol)) << each.title.toStdString();
    }
}
