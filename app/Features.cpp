/*
 * Runs the seven install functions one after another, in a fixed order, so a later part can count
 * on what earlier ones registered.
 */
#include "app/Features.h"

#include "app/browser/Install.h"
#include "app/cooking/Install.h"
#include "app/filescreens/Install.h"
#include "app/library/Install.h"
#include "app/planning/Install.h"
#include "app/preferences/Install.h"
#include "app/scanner/Install.h"

namespace nimo {

void installFeatures()
{
    installLibrary();
    installBrowser();
    installPlanning();
    installFiles();
    installPreferences();
    installCooking();
    installScanner();
}

} // namespace nimo
