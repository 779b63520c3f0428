#include "app/browser/Install.h"

#include "app/browser/BrowserContent.h"
#include "app/browser/OpenInBrowser.h"
#include "app/shell/AppServices.h"

namespace nimo {

void installBrowser()
{
    Content::registerSection(Content::Id::browser, [] { return std::make_unique<BrowserContent>(); });
    auto& services = AppServices::shared();
    services.openURLInBrowser = [](const QUrl& url) { openURLInBrowserCheckingEdits(url); };
}

} // namespace nimo
