#include "app/browser/OpenInBrowser.h"

#include "app/browser/BrowserContent.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/RootViewController.h"

#include <QApplication>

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
    auto* root = RootViewController::shared();
    // A recipe covering the narrow window would hide the page.
    if (root)
        root->popCompactToRoot(false);
    // The keyboard goes to the page that was asked for. Left where it was, it would fall from
    // the screen that goes to the next field in line, the address, which would start an edit
    // and cover the page with its suggestions.
    if (QWidget* focused = QApplication::focusWidget(); focused && root && root->window()->isAncestorOf(focused))
        focused->clearFocus();
    Content::setCurrent(*section);
    if (section->browser())
        section->browser()->browserView()->setFocus(Qt::OtherFocusReason);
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
