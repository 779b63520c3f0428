#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace pantry {

class Recipe;

// What the kit needs of the recipe screen while it is being edited; the recipe screen
// implements it.
class RecipeEditing {
public:
    virtual ~RecipeEditing() = default;
    // The screen itself; the kit holds it weakly, as it may go while a question is up.
    virtual QWidget* screenWidget() = 0;
    virtual bool isEditingRecipe() const = 0;
    // False ends editing.
    virtual void setEditingRecipe(bool editing) = 0;
    // A field was edited since editing began.
    virtual bool hasEditingChanges() const = 0;
    // Leaving now would lose what was typed.
    bool hasUnsavedEdit() const { return isEditingRecipe() && hasEditingChanges(); }
    virtual std::shared_ptr<Recipe> recipe() const = 0;
    // Saves as the screen's Save does, with its checks. `finished` gets true once the store
    // holds the recipe and editing has ended, false when the save was refused or failed (the
    // screen has told the user why and stays in editing).
    virtual void saveEditing(std::function<void(bool saved)> finished) = 0;
    // Reverts to the stored values, ends editing and clears the undo steps.
    virtual void cancel() = 0;
    // A Save has begun and the store has not answered yet.
    virtual bool isSaving() const { return false; }
    // Runs `finished` once the Save under way has ended, with whether the store holds the recipe
    // now; without one at once, with false.
    virtual void afterSave(std::function<void(bool saved)> finished) { finished(false); }
};

} // namespace pantry
