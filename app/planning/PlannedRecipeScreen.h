#pragma once

#include "app/library/RecipeControllerBase.h"
#include "app/shell/RecipeScreen.h"

#include <functional>

namespace pantry {
class BarButton;
}

namespace nimo {

// The recipe screen beside the meal plan: the planned recipe, and the calendar notes of the
// selected meal, edited in place. It creates no recipes of its own. A narrow window shows it
// over the whole layout, with a button back to the plan.
class PlannedRecipeScreen : public RecipeControllerBase, public RecipeScreen {
    Q_OBJECT
public:
    explicit PlannedRecipeScreen(QWidget* parent = nullptr);

    // Told about every change the user makes to the calendar notes.
    std::function<void(const QString& text)> calendarNotesEdited;
    // Shows calendar notes without reporting them as edited.
    void setCalendarNotes(const QString& text);

    // Covers the narrow window's layout and its tabs; nothing happens in a wide window.
    void pushOverLayout(bool animated);
    bool isPushedOverLayout() const;
    // Back to the plan of the narrow window, unless an edit is in progress.
    void close();
    pantry::BarButton* backButton() const { return backButton_; }

    QWidget* screenWidget() override { return this; }
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing) override;
    void save() override { RecipeViewController_Recipe::save(); }
    void saveEditing(std::function<void(bool saved)> finished) override
    {
        RecipeViewController_Recipe::saveEditing(std::move(finished));
    }
    void add() override { RecipeViewController_Recipe::add(); }
    void deleteRecipe() override { RecipeViewController_Recipe::deleteRecipe(); }
    bool canOpenInBrowser() const override;
    void openInBrowser() override;
    void addToGroceries() override;
    void print() override { }
    bool isEditingRecipe() const override { return RecipeViewController_Recipe::isEditingRecipe(); }
    void setEditingRecipe(bool editing) override;
    bool hasEditingChanges() const override { return RecipeViewController_Recipe::hasEditingChanges(); }
    std::shared_ptr<pantry::Recipe> recipe() const override { return RecipeViewController_Recipe::recipe(); }
    void cancel() override { RecipeViewController_Recipe::cancel(); }
    // Calendar notes are the meal's, not the recipe's: they are no edit of the recipe.
    void textViewDidChange(pantry::TextViewBase* view) override;

protected:
    void viewWillAppear(bool animated) override;

private:
    void updateBackButton();

    pantry::BarButton* backButton_;
    bool settingNotes_ = false;
};

} // namespace nimo
