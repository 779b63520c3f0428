/*
 * Gathers the windows, the recipe in front and the settings into a plain state, judges it in a
 * function without side effects, and writes the answer to the shared idle timer. Nothing here
 * watches for changes, so the flag is only as fresh as the last call of updateIdleTimer().
 */
#include "app/cooking/ScreenLock.h"

#include "app/cooking/CookingController.h"
#include "app/shell/Content.h"
#include "app/shell/RecipeScreen.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "platform/idle/IdleTimer.h"

#include <QApplication>
#include <algorithm>

namespace nimo {

bool keepsScreenAwake(const ScreenLockState& state)
{
    if (state.cookModePresented && state.cookModeKeepsAwake)
        return true;
    // Reached also with cook mode presented but its setting off; a recipe shown with the viewer's
    // setting on then still keeps the screen awake.
    return state.recipeShown && state.recipeScreenKeepsAwake;
}

ScreenLockState currentScreenLockState()
{
    const pantry::Settings& settings = pantry::Settings::shared();
    ScreenLockState state;
    const QWidgetList windows = QApplication::topLevelWidgets();
    state.cookModePresented = std::any_of(windows.begin(), windows.end(), [](QWidget* window) {
        const auto* cookMode = qobject_cast<CookingController*>(window);
        return cookMode && cookMode->isPresented();
    });
    state.cookModeKeepsAwake = settings.cookModeDisablesAutoLock();
    if (RecipeScreen* screen = Content::currentRecipeController()) {
        const auto recipe = screen->recipe();
        state.recipeShown = recipe && !recipe->isEmpty();
    }
    state.recipeScreenKeepsAwake = settings.dishviewDisablesAutoLock();
    return state;
}

void updateIdleTimer()
{
    platform::IdleTimer::shared().setIdleTimerDisabled(keepsScreenAwake(currentScreenLockState()));
}

} // namespace nimo
