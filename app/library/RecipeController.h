#pragma once

#include "app/library/RecipeCommands.h"
#include "app/library/RecipeControllerBase.h"
#include "app/library/RecipeListController.h"
#include "app/shell/RecipeScreen.h"

#include <QPointer>

class QMenu;

namespace pantry {
class BarButton;
}

namespace nimo {

class RegularViewController;

// The recipe screen of the Recipes section: shows the list's recipe, edits it, and offers
// the recipe commands in its bar. A recipe not in the library yet can be added; an empty
// screen offers a new recipe.
class RecipeController : public RecipeControllerBase, public RecipeScreen {
    Q_OBJECT
public:
    // new: the screen is empty; edit: a library recipe; add: one not in the library yet.
    enum class Mode { unknown, new_, edit, add };

    explicit RecipeController(QWidget* parent = nullptr);

    Mode mode() const;
    // The list beside the screen, told about saves and duplicates.
    QPointer<RecipeListController> list;

    // RecipeScreen
    QWidget* screenWidget() override { return this; }
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing) override;
    bool isEditingRecipe() const override { return RecipeViewController_Editor::isEditingRecipe(); }
    void setEditingRecipe(bool editing) override;
    bool hasEditingChanges() const override { return RecipeViewController_Recipe::hasEditingChanges(); }
    std::shared_ptr<pantry::Recipe> recipe() const override { return RecipeViewController_Recipe::recipe(); }
    void cancel() override;
    void save() override;
    void saveEditing(std::function<void(bool saved)> finished) override;
    void add() override;
    void deleteRecipe() override;
    bool canOpenInBrowser() const override { return opensInBrowser; }
    void openInBrowser() override;
    void addToGroceries() override;
    void print() override;
    void presentCooker() override;

    // A copy of the shown recipe, with no id and no pictures of its own, in a new edit.
    void duplicate();
    // The menu of the bar's ellipsis button, built anew at each opening.
    QMenu* makeMenu(QWidget* parent);

    // Save is offered only for a recipe with a title.
    void validateSaveButton() override;

    // Shown over the narrow window's whole layout, in place of the list and the tabs.
    bool isPushedOverLayout() const;
    // Back to the list of the narrow window; out of full-screen reading in a wide one.
    void close();
    // The bar's left button: back to the list over a narrow window, full-screen reading
    // on and off in a wide one.
    pantry::BarButton* leftButton() const { return leftButton_; }

protected:
    void recipeDidChange() override;
    void recipeDidSave() override;
    void recipeDidDelete() override;
    void viewWillAppear(bool animated) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateBar();
    // Runs a command of the menu; those of the library need the recipe's library object.
    void perform(RecipeCommands::Command command, const std::shared_ptr<RecipeObject>& object);
    void updateLeftButton(bool editing);
    void leftButtonAction();
    RegularViewController* regularLayout() const;
    void leaveIfEmpty();
    pantry::BarButton* newButton_;
    pantry::BarButton* addButton_;
    pantry::BarButton* menuButton_;
    pantry::BarButton* cancelButton_;
    pantry::BarButton* saveButton_;
    pantry::BarButton* leftButton_;
    bool wasNew_ = false;
};

} // namespace nimo
