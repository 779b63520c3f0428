#include "app/cooking/Install.h"

#include "app/cooking/CookingController.h"
#include "app/cooking/CookingTimers.h"
#include "app/cooking/TimerManager.h"
#include "app/shell/AppServices.h"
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
    services.openCookMode = [](const std::shared_ptr<pantry::Recipe>& recipe, const QString& ingredients,
                               const QString& instructions, QWidget* presenter) {
        CookingController& cookMode = CookingController::shared();
        cookMode.cook(recipe, ingredients, instructions);
        cookMode.presentOver(presenter);
    };
}

} // namespace nimo
