#pragma once

#include <memory>

namespace pantry {

class Recipe;

// What the kit needs of the recipe screen while it is being edited; the recipe screen
// implements it.
class RecipeEditing {
public:
    virtual ~RecipeEditing() = default;
    virtual bool isEditingRecipe() const = 0;
    // False ends editing.
    virtual void setEditingRecipe(bool editing) = 0;
    // A field was edited since editing began.
    virtual bool hasEditingChanges() const = 0;
    virtual std::shared_ptr<Recipe> recipe() const = 0;
    // Reverts to the stored values, ends editing and clears the undo steps.
    virtual void cancel() = 0;
};

} // namespace pantry
