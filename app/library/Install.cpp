#include "app/library/Install.h"

#include "app/library/DayTracker.h"
#include "app/library/EditCategoryController.h"
#include "app/library/RecipesContent.h"
#include "app/shell/AppServices.h"
#include "app/store/RecipeObject.h"

namespace nimo {

void installLibrary()
{
    Content::registerSection(Content::Id::recipes, [] { return std::make_unique<RecipesContent>(); });
    AppServices& services = AppServices::shared();
    services.startDayTracker = [] { DayTracker::shared(); };
    services.makeCategoryEditor = [](const std::shared_ptr<platform::ManagedObject>& category,
                                     std::function<void()> willSave) -> QWidget* {
        auto* editor = new EditCategoryController(std::dynamic_pointer_cast<RecipeTag>(category), nullptr);
        editor->willSaveHandler = std::move(willSave);
        return editor;
    };
}

} // namespace nimo
