/*
 * Builds the shared slot table on first use and runs its screen-lock slot if filled.
 */
#include "app/shell/AppServices.h"

namespace nimo {

AppServices& AppServices::shared()
{
    static AppServices services;
    return services;
}

void runScreenLockPolicy()
{
    if (const auto& update = AppServices::shared().updateIdleTimer)
        update();
}

} // namespace nimo
