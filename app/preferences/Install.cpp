#include "app/preferences/Install.h"

#include "app/preferences/PreferencesController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/shell/AppServices.h"
#include "app/shell/Content.h"
#include "app/shell/Source.h"

namespace nimo {

namespace {

// The pages call on other parts through their hooks; those parts fill their services as
// they install, in any order, so the hooks are taken over when the window opens.
void adoptServices()
{
    const AppServices& services = AppServices::shared();
    PreferencesHooks& hooks = PreferencesHooks::shared();
    hooks.exportCollection = nullptr;
    if (services.exportItem)
        hooks.exportCollection = [](QWidget* presenter) {
            // The whole collection is the sidebar's entry of all recipes.
            Source::Item all;
            all.id = Content::EntryId::allRecipes;
            if (const auto& run = AppServices::shared().exportItem)
                run(presenter, all, false, nullptr);
        };
    hooks.reviewMyRecipes = services.reviewMyRecipes;
    hooks.updateIdleTimer = services.updateIdleTimer;
    hooks.updateLiveActivities = services.updateLiveActivities;
}

} // namespace

void installPreferences()
{
    AppServices::shared().makePreferences = [](const QString& page) -> QWidget* {
        adoptServices();
        return PreferencesController::make(page);
    };
}

} // namespace nimo
