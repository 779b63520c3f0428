#pragma once

namespace nimo {

// What decides whether the screen may lock while the program is in front.
struct ScreenLockState {
    bool cookModePresented = false;
    // "recipe.cooker.disable.auto.lock"
    bool cookModeKeepsAwake = true;
    // A recipe with content on the recipe screen of the section in front.
    bool recipeShown = false;
    // "recipe.viewer.disable.auto.lock"
    bool recipeScreenKeepsAwake = false;
};

// True when the screen must stay awake: cook mode with its setting on, or a recipe on screen
// with the viewer's setting on.
bool keepsScreenAwake(const ScreenLockState& state);

// The state as it is now: the cook mode, the current section's recipe screen and the settings.
ScreenLockState currentScreenLockState();

// Sets the program's idle-timer flag (the screen-saver inhibition) from the current state.
void updateIdleTimer();

} // namespace nimo
