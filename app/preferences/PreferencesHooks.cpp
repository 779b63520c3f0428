#include "app/preferences/PreferencesHooks.h"

namespace nimo {

PreferencesHooks& PreferencesHooks::shared()
{
    static PreferencesHooks hooks;
    return hooks;
}

} // namespace nimo
