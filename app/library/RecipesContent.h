#pragma once

#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/shell/Sections.h"

#include <QPointer>

namespace pantry {
class NavigationController;
}

namespace nimo {

// The Recipes section: its entries, actions and category rows, the list of the selected
// entry and the recipe screen beside it (or pushed over it in the compact layout).
class RecipesContent : public StandInContent {
    Q_OBJECT
public:
    RecipesContent();
    ~RecipesContent() override;

    void loadControllers() override;
    QWidget* supplementaryViewController() override;
    QWidget* secondaryViewController() override;
    QWidget* compactViewController() override;
    bool searchable() const override { return true; }
    QWidget* searchController() override;
    void deactivateSearch() override;
    RecipeScreen* recipeController() const override;
    void openLink(const QUrl& url) override;
    void newRecipe(bool animated) override;
    QList<std::shared_ptr<const pantry::Recipe>> selectedRecipes() const override;

    RecipeListController* list() const { return list_; }
    RecipeController* recipe() const { return recipe_; }

    // In the compact layout, puts the recipe screen over the whole layout (once).
    void pushScreen(bool animated);

private:
    void performAction(const Source::Item& item);
    QPointer<RecipeListController> list_;
    QPointer<RecipeController> recipe_;
    QPointer<pantry::NavigationController> listNavigation_, recipeNavigation_;
    platform::NotificationCenter::Token actionObserver_, reloadObserver_;
};

} // namespace nimo
