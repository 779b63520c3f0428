#pragma once

#include "app/browser/BrowserViewController.h"
#include "app/library/RecipeControllerBase.h"
#include "app/shell/RecipeScreen.h"
#include "framework/ui/ViewController.h"

class QHBoxLayout;
class QPushButton;

namespace pantry {
class BarButton;
class RecipeStore;
} // namespace pantry

namespace nimo {

// The recipe screen of the browser and feeds sections: the framework's recipe screen with a
// bar that saves what it shows into the collection. As the browser's recipe delegate it shows
// each recipe found on the page, ready to be saved.
class BrowserRecipeScreen : public pantry::ViewControllerBase,
                            public RecipeScreen,
                            public BrowserViewControllerPantryDelegate,
                            public pantry::RecipeViewControllerDelegate {
    Q_OBJECT
public:
    explicit BrowserRecipeScreen(QWidget* parent = nullptr);

    RecipeControllerBase* viewer() const { return viewer_; }
    QPushButton* saveButton() const { return saveButton_; }
    // Goes back to the list when the screen covers the narrow window; hidden in an edit.
    pantry::BarButton* backButton() const { return back_; }
    bool isBusy() const;
    // Whether the screen shows no recipe.
    bool isEmpty() const;
    // What opens the shown recipe's page in the browser.
    std::function<void(const QUrl& url)> openLinkInBrowser;

    // RecipeScreen
    QWidget* screenWidget() override { return this; }
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing) override;
    // Shows a feed's recipe, or the library's copy once it was saved.
    void showObject(const std::shared_ptr<pantry::RecipeStore>& object, bool cancelEditing);
    void save() override;
    void saveEditing(std::function<void(bool saved)> finished) override;
    void add() override;
    void deleteRecipe() override;
    bool canOpenInBrowser() const override;
    void openInBrowser() override;
    void addToGroceries() override;
    void print() override;
    bool isEditingRecipe() const override;
    void setEditingRecipe(bool editing) override;
    bool hasEditingChanges() const override;
    std::shared_ptr<pantry::Recipe> recipe() const override;
    void cancel() override;

    // BrowserViewControllerPantryDelegate
    void browserViewControllerDidUpdate(BrowserViewController& browser,
                                        const std::optional<pantry::Pantry>& pantry) override;
    void browserViewControllerIsBusy(BrowserViewController& browser, bool busy) override;

    // RecipeViewControllerDelegate: the bar says the recipe is saved.
    void recipeDidSave(pantry::RecipeViewController_Viewer* controller) override;

protected:
    void viewWillAppear(bool animated) override;

private:
    void updateBar();
    void updateNavigationItems();
    bool isPushedOverLayout() const;

    RecipeControllerBase* viewer_;
    QWidget* bar_;
    QHBoxLayout* barRow_;
    QPushButton* saveButton_;
    pantry::BarButton* back_;
};

} // namespace nimo
