#include "app/planning/Install.h"

#include "app/planning/CalendarContent.h"
#include "app/planning/CalendarController.h"
#include "app/planning/ShoppingContent.h"
#include "app/planning/ShoppingListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/RootViewController.h"
#include "framework/ui/NavigationController.h"

namespace nimo {

void installPlanning()
{
    Content::registerSection(Content::Id::calendar, [] { return std::make_unique<CalendarContent>(); });
    Content::registerSection(Content::Id::shopping, [] { return std::make_unique<ShoppingContent>(); });
    AppServices& services = AppServices::shared();
    services.addToGroceries = [](const QString& ingredients, const std::optional<QString>& language) {
        RootViewController* root = RootViewController::shared();
        pantry::Shopping::shared().whenAuthorized(root, [root, ingredients, language] {
            auto* sheet = new ShoppingListController(ShoppingListViewController::Mode::adding, ingredients);
            sheet->language = language;
            if (root)
                root->present(sheet->wrapInNavigationController(), true);
            else
                delete sheet;
        });
    };
    services.addToCalendar = [](const std::shared_ptr<platform::ManagedObject>& recipe) {
        RootViewController* root = RootViewController::shared();
        pantry::Planning::shared().whenAuthorized(root, [root, recipe] {
            auto* planner = new CalendarController(recipe);
            if (root)
                root->present(planner->wrapInNavigationController(), true);
            else
                delete planner;
        });
    };
}

} // namespace nimo
