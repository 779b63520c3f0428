#pragma once

#include <functional>

class QWidget;

namespace nimo {

// What the settings pages ask of other parts of the app: the export of the whole
// collection, the review of the user's private recipes before they go into a shared
// collection, the screen-lock policy and the cooking live activities. The program fills
// them as it starts; an empty one does nothing.
struct PreferencesHooks {
    static PreferencesHooks& shared();

    // Writes every recipe into one collection file and offers it for saving.
    std::function<void(QWidget* presenter)> exportCollection;
    // Shows the user's private recipes for review, from which they are copied into the
    // shared collection; false when there are none.
    std::function<bool(QWidget* presenter)> reviewMyRecipes;
    // Brings the screen lock in line with the prevent-sleep settings.
    std::function<void()> updateIdleTimer;
    // Brings the cooking timers' live activities in line with the colour setting.
    std::function<void()> updateLiveActivities;
};

} // namespace nimo
