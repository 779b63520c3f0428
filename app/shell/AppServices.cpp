#include "app/shell/AppServices.h"

namespace nimo {

AppServices& AppServices::shared()
{
    static AppServices services;
    return services;
}

} // namespace nimo
