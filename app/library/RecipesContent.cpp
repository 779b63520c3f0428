/*
 * Builds the recipe list and the recipe screen once, joins them to each other and hands them to
 * whichever layout asks: side by side in a wide window, or the recipe over the list in a compact
 * one. The screens and their navigation controllers are held by QPointer, so a pointer reads null
 * once its widget is gone, and the code checks for that before using the list. Methods that must
 * have the list call loadIfNeeded() first, while deactivateSearch() and selectedRecipes() make do
 * with what exists. Links and menu actions also end up at these same two screens.
 */
#include "app/library/RecipesContent.h"

#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/NavigationController.h"

#include <QLineEdit>
#include <QTimer>
#include <QUrl>

namespace nimo {

namespace {
// A link opened in the narrow window waits for the stack to settle on the list.
constexpr int compactSelectionDelay = 300;
} // namespace

// The first observer hears only notifications sent for this section and passes on items of type
// action. The second accepts a store reload from any sender, and leaves the selection alone if
// there is no entry for all recipes.
RecipesContent::RecipesContent() : StandInContent(standInDescription(Id::recipes))
{
    actionObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, this, [this](const platform::Notification& note) {
            const auto item = note.userInfo.value(QStringLiteral("item")).value<Source::Item>();
            if (item.type == Source::ItemType::action)
                performAction(item);
        });
    // Another store holds other categories: the list starts again from All.
    reloadObserver_ = platform::NotificationCenter::default_().addObserver(
        Store::didReloadNotification, nullptr, [this](const platform::Notification&) {
            if (const auto all = item(QStringLiteral("recipes.all")))
                setSelectedItem(*all);
        });
}

// A navigation controller may take the screen inside it along when it is deleted. The QPointer is
// null by then and deleting null does nothing, so a screen is freed once whether or not it was
// ever put into a layout.
RecipesContent::~RecipesContent()
{
    delete listNavigation_.data();
    delete recipeNavigation_.data();
    delete list_.data();
    delete recipe_.data();
}

void RecipesContent::loadControllers()
{
    // A second call keeps the existing pair, along with the list's filter and the shown recipe.
    if (list_)
        return;
    list_ = new RecipeListController;
    recipe_ = new RecipeController;
    recipe_->opensInBrowser = true;
    recipe_->prefersFullScreenInCompactAppearance = true;
    list_->setRecipeController(recipe_);
    recipe_->list = list_;
    // The two screens and this callback are connected before either view loads, so whatever
    // loading sets off already finds the other side in place.
    list_->recipeShown = [this] {
        pushScreen(true);
        // A wide window makes room for the recipe beside the list.
        RootViewController* root = RootViewController::shared();
        // The sidebar gives way only when the list sits inside the wide layout; with no root, no
        // wide layout or a list placed elsewhere, nothing is closed.
        if (RegularViewController* regular = root ? root->regularController() : nullptr)
            if (regular->isAncestorOf(list_))
                regular->closeSqueezingSidebar();
    };
    list_->loadViewIfNeeded();
    recipe_->loadViewIfNeeded();
}

QWidget* RecipesContent::supplementaryViewController()
{
    loadIfNeeded();
    if (!listNavigation_)
        listNavigation_ = new pantry::NavigationController;
    // The controllers are set again on every request because supplementaryViewController() and
    // compactViewController() share this one navigation controller, and its stack may have changed
    // in between.
    listNavigation_->setViewControllers({list_});
    return listNavigation_;
}

QWidget* RecipesContent::secondaryViewController()
{
    loadIfNeeded();
    if (!recipeNavigation_)
        recipeNavigation_ = new pantry::NavigationController;
    recipeNavigation_->setViewControllers({recipe_});
    return recipeNavigation_;
}

QWidget* RecipesContent::compactViewController()
{
    loadIfNeeded();
    if (!listNavigation_)
        listNavigation_ = new pantry::NavigationController;
    listNavigation_->setViewControllers({list_});
    listNavigation_->setRepresentedContent(QVariant::fromValue<QObject*>(this));
    // A recipe on screen when the window turns narrow stays in front of the list.
    if (recipe_ && !recipe_->isEmpty())
        pushScreen(false);
    return listNavigation_;
}

void RecipesContent::pushScreen(bool animated)
{
    // Back on the layout: the list comes on screen again without a recipe chosen.
    WindowNavigationController::cover(*this, recipe_, animated, [this] {
        // The callback can run after the list has been destroyed, hence the check.
        if (list_)
            list_->screenDidClose();
    });
}

QWidget* RecipesContent::searchController()
{
    loadIfNeeded();
    return list_ ? list_->searchField() : nullptr;
}

void RecipesContent::deactivateSearch()
{
    // Without an active filter there is no refetch. With one, the field is emptied before the
    // reset so that the text on screen agrees with the unfiltered list.
    if (list_ && !list_->currentFilter().isEmpty()) {
        list_->searchField()->clear();
        list_->resetFilterAndRefetch();
    }
}

RecipeScreen* RecipesContent::recipeController() const
{
    return recipe_;
}

// Looks the recipe up before anything on screen changes, so a failed lookup ends in an alert and
// leaves the current view alone. A link without a recipe id gets an empty result and stops there
// too. The switch itself runs inside the editing guard, which may call back later; self is
// therefore checked again.
void RecipesContent::openLink(const QUrl& url)
{
    loadIfNeeded();
    const auto id = pantry::URL::recipeId(url.toString());
    const auto found = id ? RecipeObject::lookUp(*id) : RecipeObject::Found{};
    const auto object = found.recipe;
    if (!object) {
        // A library that could not be read says nothing of the recipe: told that it is not there,
        // the user would look for it elsewhere, or make it again.
        pantry::Alert::inform(RootViewController::shared(),
                              localized::text(found.error ? QStringLiteral("recipe.libraryUnreachable")
                                                          : QStringLiteral("recipe.notFoundInCollection")),
                              QString(), localized::text(QStringLiteral(".OK")));
        return;
    }
    QPointer<RecipesContent> self(this);
    CancelEditingGuard::run(RootViewController::shared(), [self, object] {
        if (!self)
            return;
        const bool compact = pantry::Appearance::prefersCompactAppearance();
        if (compact)
            if (auto* root = RootViewController::shared())
                root->popCompactToRoot(false);
        // The section becomes current before the recipe is selected, and in the compact layout
        // after the stack has been popped to its root. The wide layout can select at once, having
        // no stack to wait for.
        setCurrent(*self);
        if (!self->list_)
            return;
        if (!compact) {
            self->list_->select(object);
            return;
        }
        // The list takes no touch while the stack settles, then opens the recipe over it.
        self->list_->setEnabled(false);
        // The section is the timer's context, so the callback is dropped if the section is
        // destroyed during the 300 ms. The list may still go on its own, which is why it is
        // checked again.
        QTimer::singleShot(compactSelectionDelay, self, [self, object] {
            if (!self->list_)
                return;
            self->list_->select(object);
            self->list_->setEnabled(true);
        });
    });
}

QList<std::shared_ptr<const pantry::Recipe>> RecipesContent::selectedRecipes() const
{
    // Does not build the screens just to answer: before the list exists, the selection is empty.
    return list_ ? list_->selectedRecipes() : QList<std::shared_ptr<const pantry::Recipe>>();
}

void RecipesContent::newRecipe(bool)
{
    loadIfNeeded();
    if (list_)
        list_->newRecipe();
}

// Items are told apart by id, and an unknown id does nothing. Scanning needs a root controller and
// importing needs a document picker to be installed; without them the action is silently passed
// over.
void RecipesContent::performAction(const Source::Item& item)
{
    if (item.id == u"recipes.new") {
        newRecipe(true);
    } else if (item.id == u"recipes.scan") {
        if (auto* root = RootViewController::shared())
            root->scanRecipe();
    } else if (item.id == u"recipes.import") {
        if (const auto& pick = AppServices::shared().pickDocuments)
            pick(list_);
    }
}

} // namespace nimo
