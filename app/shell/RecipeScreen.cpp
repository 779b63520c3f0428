#include "app/shell/RecipeScreen.h"

#include <QWidget>

namespace nimo {

RecipeScreen* recipeViewController(QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (auto* screen = dynamic_cast<RecipeScreen*>(widget))
        return screen;
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (!childWidget || childWidget->isWindow())
            continue;
        if (RecipeScreen* found = recipeViewController(childWidget))
            return found;
    }
    return nullptr;
}

} // namespace nimo
