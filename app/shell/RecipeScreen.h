#pragma once

#include "framework/ui/RecipeEditing.h"

#include <QString>
#include <memory>
#include <optional>

class QWidget;

namespace pantry {
class Recipe;
}

namespace nimo {

// What the shell asks of a recipe screen: the menus' recipe commands, the links that open a
// recipe, the cancel-editing guard and the grocery drop. The app's recipe screen implements
// it; the shell finds it among the window's widgets.
class RecipeScreen : public pantry::RecipeEditing {
public:
    // Shows the recipe; with cancelEditing a running edit ends without asking.
    virtual void show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing) = 0;
    // Saves the recipe being edited.
    virtual void save() = 0;
    // Starts editing: a stored recipe, or one not yet in the collection.
    virtual void add() = 0;
    // Deletes the shown recipe and shows none.
    virtual void deleteRecipe() = 0;
    virtual bool canOpenInBrowser() const = 0;
    virtual void openInBrowser() = 0;
    virtual void addToGroceries() = 0;
    virtual void print() = 0;
    // The wide window enters or leaves full-screen reading: the screen hides or shows its
    // bars. fullScreen is false while the recipe is being edited.
    virtual void updateBars(bool /*fullScreen*/, bool /*animated*/) { }
};

// The recipe screen among the widget and its children that holds an edit; without one, the
// first in a depth-first walk in their order. A window keeps a screen for each section, shown
// or not, and only the one being edited has anything to lose. Windows of their own (sheets,
// alerts) are not searched.
RecipeScreen* recipeViewController(QWidget* widget);

// The recipe's title as its store holds it, whatever an edit has typed since: what the question
// about deleting the recipe names, from whichever command it comes.
std::optional<QString> storedTitle(const pantry::Recipe& recipe);

} // namespace nimo
