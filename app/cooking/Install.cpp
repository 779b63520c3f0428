#include "app/cooking/Install.h"

#include "app/cooking/CookingController.h"
#include "app/cooking/CookingTimers.h"
#include "app/cooking/ScreenLock.h"
#include "app/cooking/TimerManager.h"
#include "app/shell/AppServices.h"
#include "framework/model/Recipe.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/viewer/RecipeViewerLayer.h"
#include "platform/usernotifications/UserNotificationCenter.h"

namespace nimo {

void installCooking()
{
    AppServices& services = AppServices::shared();
    // The manager answers the notification centre from now on; the centre has already
    // brought back the timers of the last run from its file.
    services.startTimers = [] { (void)TimerManager::shared(); };
    services.removeDeliveredNotifications = [] {
        platform::UserNotificationCenter::current().removeAllDeliveredNotifications();
    };
    services.updateLiveActivities = [] { CookingTimers::shared().updateLiveActivitiesIfEnabled(); };
    services.updateIdleTimer = [] { updateIdleTimer(); };
    services.cookRecipe = [](const std::shared_ptr<pantry::Recipe>& recipe, QWidget* presenter) {
        if (!recipe)
            return;
        // The texts as the recipe screen shows them, scaled and converted; the stored ones
        // when cook mode is asked for from elsewhere.
        QString ingredients = recipe->ingredients().value_or(QString());
        QString instructions = recipe->instructions().value_or(QString());
        if (const auto* screen = dynamic_cast<const pantry::RecipeViewController_Viewer*>(presenter)) {
            ingredients = screen->ingredientsView()->string();
            instructions = screen->instructionsView()->string();
        }
        CookingController& cookMode = CookingController::shared();
        cookMode.cook(recipe, ingredients, instructions);
        cookMode.presentOver(presenter);
    };
}

} // namespace nimo
