#include "app/library/RecipesContent.h"

#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Alert.h"
#include "framework/ui/NavigationController.h"

#include <QLineEdit>
#include <QUrl>

namespace nimo {

RecipesContent::RecipesContent() : StandInContent(standInDescription(Id::recipes))
{
    actionObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, this, [this](const platform::Notification& note) {
            const auto item = note.userInfo.value(QStringLiteral("item")).value<Source::Item>();
            if (item.type == Source::ItemType::action)
                performAction(item);
        });
}

RecipesContent::~RecipesContent()
{
    delete listNavigation_.data();
    delete recipeNavigation_.data();
    delete list_.data();
    delete recipe_.data();
}

void RecipesContent::loadControllers()
{
    if (list_)
        return;
    list_ = new RecipeListController;
    recipe_ = new RecipeController;
    recipe_->opensInBrowser = true;
    list_->setRecipeController(recipe_);
    recipe_->list = list_;
    list_->recipeShown = [this] {
        // In the compact layout the screen goes over the list.
        if (listNavigation_ && listNavigation_->isVisible() && !(recipeNavigation_ && recipeNavigation_->isVisible()) &&
            listNavigation_->topViewController() != recipe_)
            listNavigation_->pushViewController(recipe_, true);
    };
    list_->loadViewIfNeeded();
}

QWidget* RecipesContent::supplementaryViewController()
{
    loadIfNeeded();
    if (!listNavigation_)
        listNavigation_ = new pantry::NavigationController;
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
    // One navigation holds the list and, once a recipe is chosen, the screen over it.
    if (!listNavigation_)
        listNavigation_ = new pantry::NavigationController;
    QList<QWidget*> stack{list_};
    if (recipe_ && !recipe_->isEmpty())
        stack.append(recipe_);
    listNavigation_->setViewControllers(stack);
    listNavigation_->setRepresentedContent(QVariant::fromValue<QObject*>(this));
    return listNavigation_;
}

QWidget* RecipesContent::searchController()
{
    loadIfNeeded();
    return list_ ? list_->searchField() : nullptr;
}

void RecipesContent::deactivateSearch()
{
    if (list_ && !list_->currentFilter().isEmpty()) {
        list_->searchField()->clear();
        list_->resetFilterAndRefetch();
    }
}

RecipeScreen* RecipesContent::recipeController() const
{
    return recipe_;
}

void RecipesContent::openLink(const QUrl& url)
{
    loadIfNeeded();
    const auto id = pantry::URL::recipeId(url.toString());
    const auto object = id ? RecipeObject::find(*id) : nullptr;
    if (!object) {
        pantry::Alert::inform(RootViewController::shared(),
                              localized::text(QStringLiteral("recipe.notFoundInCollection")), QString(),
                              localized::text(QStringLiteral(".OK")));
        return;
    }
    CancelEditingGuard::run(RootViewController::shared(), [this, object] {
        setCurrent(*this);
        if (list_)
            list_->select(object);
    });
}

QList<std::shared_ptr<const pantry::Recipe>> RecipesContent::selectedRecipes() const
{
    return list_ ? list_->selectedRecipes() : QList<std::shared_ptr<const pantry::Recipe>>();
}

void RecipesContent::newRecipe(bool)
{
    loadIfNeeded();
    if (list_)
        list_->newRecipe();
}

void RecipesContent::performAction(const Source::Item& item)
{
    if (item.id == u"recipes.new") {
        newRecipe(true);
    } else if (item.id == u"recipes.scan") {
        if (auto* root = RootViewController::shared())
            root->scanRecipe();
    } else if (item.id == u"recipes.import") {
        if (auto* root = RootViewController::shared())
            root->importRecipes();
    }
}

} // namespace nimo
