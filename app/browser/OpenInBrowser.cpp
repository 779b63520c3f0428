#include "app/browser/OpenInBrowser.h"

#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/RootViewController.h"

namespace nimo {

void openURLInBrowser(const QUrl& url)
{
    auto* section = qobject_cast<BrowserContent*>(&Content::browser());
    if (!section)
        return;
    section->loadIfNeeded();
    if (section->browser())
        section->browser()->load(url);
    if (section->pager())
        section->pager()->showBrowser();
    // A recipe covering the narrow window would hide the page.
    if (auto* root = RootViewController::shared())
        root->popCompactToRoot(false);
    Content::setCurrent(*section);
}

void openURLInBrowserCheckingEdits(const QUrl& url)
{
    performAfterEditingCheck(RootViewController::shared(), [url] { openURLInBrowser(url); });
}

void performAfterEditingCheck(QWidget* presenter, std::function<void()> action)
{
    if (!presenter) {
        action();
        return;
    }
    CancelEditingGuard::run(presenter, std::move(action));
}

} // namespace nimo
