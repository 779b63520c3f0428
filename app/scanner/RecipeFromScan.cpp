#include "app/scanner/RecipeFromScan.h"

#include "app/shell/Content.h"
#include "app/shell/RecipeScreen.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/ui/ImagesView.h"
#include "framework/viewer/RecipeEditorLayer.h"
#include "platform/log/Categories.h"

namespace nimo {

void apply(pantry::RecipeViewController_Viewer& viewer, const TextExtractor::Scan& scan)
{
    if (scan.image)
        viewer.imagesView()->append({*scan.image}, false);
    auto* editor = dynamic_cast<pantry::RecipeViewController_Editor*>(&viewer);
    const std::pair<const std::optional<QString>&, pantry::TextView*> fields[] = {
        {scan.title, viewer.titleView()},
        {scan.description, viewer.descriptionView()},
        {scan.ingredients, viewer.ingredientsView()},
        {scan.instructions, viewer.instructionsView()},
        {scan.notes, viewer.notesView()},
        {scan.nutrition, viewer.nutritionView()},
    };
    for (const auto& [text, view] : fields) {
        if (!text || !view)
            continue;
        view->setString(*text);
        if (editor)
            editor->textDidChange(view);
    }
}

void openScanAsNewRecipe(const TextExtractor::Scan& scan)
{
    Content& recipes = Content::recipes();
    recipes.loadIfNeeded();
    recipes.makeCurrent();
    recipes.newRecipe(false);
    RecipeScreen* screen = recipes.recipeController();
    QWidget* widget = screen ? screen->screenWidget() : nullptr;
    auto* viewer = qobject_cast<pantry::RecipeViewController_Viewer*>(widget);
    if (!viewer && widget)
        viewer = widget->findChild<pantry::RecipeViewController_Viewer*>();
    if (!viewer) {
        qCWarning(lcScanner) << "The recipes section shows no recipe screen to fill from the scan.";
        return;
    }
    apply(*viewer, scan);
}

} // namespace nimo
