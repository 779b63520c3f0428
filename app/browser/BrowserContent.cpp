#include "app/browser/BrowserContent.h"

#include "app/browser/BrowserRecipeScreen.h"
#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/OpenInBrowser.h"
#include "app/browser/ScreenHolder.h"
#include "app/shell/Localized.h"
#include "framework/ui/NavigationController.h"

namespace nimo {

BrowserContent::BrowserContent() = default;

BrowserContent::~BrowserContent()
{
    delete pager_.data();
    delete supplementaryNav_.data();
    delete secondaryHolder_.data();
    delete browser_.data();
    delete recipe_.data();
}

Source::Item BrowserContent::own(Source::Item item) const
{
    item.content = const_cast<BrowserContent*>(this);
    return item;
}

Source::Item BrowserContent::entryMain() const
{
    Source::Item item;
    item.id = Content::EntryId::browser;
    item.type = Source::ItemType::entry;
    item.title = localized::text(QStringLiteral(".Browser"));
    item.image = QStringLiteral("safari");
    return own(item);
}

std::optional<Source::Item> BrowserContent::item(const std::optional<QString>&) const
{
    return entryMain();
}

std::optional<QString> BrowserContent::title() const
{
    return localized::text(QStringLiteral(".Browser"));
}

Source::Section BrowserContent::makeSourceRegular() const
{
    Source::Item bookmark;
    bookmark.id = QStringLiteral("browser-bookmark");
    bookmark.type = Source::ItemType::action;
    bookmark.title = localized::text(QStringLiteral("browser.Bookmark"));
    bookmark.image = QStringLiteral("bookmark");
    Source::Item share;
    share.id = QStringLiteral("browser-share");
    share.type = Source::ItemType::action;
    share.title = localized::text(QStringLiteral("browser.ShareLink"));
    share.image = QStringLiteral("square.and.arrow.up");
    return {localized::text(QStringLiteral(".Browser")),
            QStringLiteral("safari"),
            {entryMain()},
            QList<Source::Item>{},
            {own(bookmark), own(share)}};
}

void BrowserContent::loadControllers()
{
    browser_ = new BrowserViewController;
    recipe_ = new BrowserRecipeScreen;
    recipe_->openLinkInBrowser = [](const QUrl& url) { openURLInBrowser(url); };
    browser_->pantryDelegate = recipe_;
}

QWidget* BrowserContent::supplementaryViewController()
{
    loadIfNeeded();
    if (pager_)
        pager_->detach();
    if (!supplementaryNav_) {
        supplementaryNav_ = new pantry::NavigationController(browser_);
    } else if (!supplementaryNav_->viewControllers().contains(browser_.data())) {
        browser_->setParent(nullptr);
        supplementaryNav_->setViewControllers({browser_});
    }
    return supplementaryNav_;
}

QWidget* BrowserContent::secondaryViewController()
{
    loadIfNeeded();
    if (pager_)
        pager_->detach();
    return holdScreen(secondaryHolder_, recipe_);
}

QWidget* BrowserContent::compactViewController()
{
    loadIfNeeded();
    if (supplementaryNav_)
        supplementaryNav_->empty();
    if (!pager_) {
        pager_ = new CompactBrowserViewController(browser_, recipe_);
        pager_->setRepresentedContent(QVariant::fromValue<QObject*>(this));
    } else {
        pager_->installPages();
    }
    return pager_;
}

CompactBrowserViewController* BrowserContent::pager() const
{
    return pager_;
}

BrowserViewController* BrowserContent::browser() const
{
    return browser_;
}

BrowserRecipeScreen* BrowserContent::recipe() const
{
    return recipe_;
}

RecipeScreen* BrowserContent::recipeController() const
{
    return recipe_;
}

void BrowserContent::openLink(const QUrl& url)
{
    openURLInBrowser(url);
}

} // namespace nimo
