/*
 * Searches a widget's tree for the recipe screen the shell's commands act on, and reads a recipe's
 * stored title; the search gathers the candidates first, since an edited screen late in the walk
 * wins over an earlier one.
 */
#include "app/shell/RecipeScreen.h"

#include "framework/model/Recipe.h"
#include "platform/objects/ManagedObject.h"

#include <QList>
#include <QWidget>

namespace nimo {

namespace {

// The recipe screens of the widget and its children in a depth-first walk, in their order.
void collectScreens(QWidget* widget, QList<RecipeScreen*>& screens)
{
    if (auto* screen = dynamic_cast<RecipeScreen*>(widget))
        screens.append(screen);
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (childWidget && !childWidget->isWindow())
            collectScreens(childWidget, screens);
    }
}

} // namespace

RecipeScreen* recipeViewController(QWidget* widget)
{
    if (!widget)
        return nullptr;
    QList<RecipeScreen*> screens;
    collectScreens(widget, screens);
    for (RecipeScreen* screen : std::as_const(screens))
        if (screen->isEditingRecipe())
            return screen;
    // value(0) gives null when the walk found no screen.
    return screens.value(0);
}

std::optional<QString> storedTitle(const pantry::Recipe& recipe)
{
    // A store of another kind, or none, falls back to the recipe's own title.
    if (const auto stored = std::dynamic_pointer_cast<platform::ManagedObject>(recipe.store()))
        return stored->string(QStringLiteral("title"));
    return recipe.title();
}

} // namespace nimo
