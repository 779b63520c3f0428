/*
 * Connects the browser and feeds code to the rest of the app through section factories and service
 * callbacks, so that callers need only the shared registries and not these classes.
 */
#include "app/browser/Install.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserView.h"
#include "app/browser/EditFeedController.h"
#include "app/browser/FeedRefresher.h"
#include "app/browser/FeedsContent.h"
#include "app/browser/OpenInBrowser.h"
#include "app/shell/AppServices.h"
#include "app/store/FeedObjects.h"

namespace nimo {

void installBrowser()
{
    Content::registerSection(Content::Id::browser, [] { return std::make_unique<BrowserContent>(); });
    // Only a factory is registered; the section is made when the factory is called.
    Content::registerSection(Content::Id::feeds, [] { return std::make_unique<FeedsContent>(); });
    auto& services = AppServices::shared();
    services.prepareWindow = [](QWidget* window) { BrowserView::prepareWindow(window); };
    // The shared refresher is looked up on each call, so none is held here across a reset.
    services.refreshFeeds = [] { FeedRefresher::shared().refreshAll(); };
    services.makeAddFeed = []() -> QWidget* { return new AddFeedViewController; };
    services.makeFeedEditor = [](const std::shared_ptr<platform::ManagedObject>& object) -> QWidget* {
        auto feed = std::dynamic_pointer_cast<FeedObject>(object);
        // An object that is not a feed gives no editor, so callers must expect null.
        return feed ? new EditFeedController(feed) : nullptr;
    };
    services.openURLInBrowser = [](const QUrl& url) { openURLInBrowser(url); };
}

} // namespace nimo
