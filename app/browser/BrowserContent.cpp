/*
 * Builds the Browser section's page screen and recipe screen and moves the same two widgets
 * between a wide and a compact layout. loadControllers creates them and joins them with a relay,
 * so what the browser finds on a page reaches the recipe screen. In the wide layout the screens
 * sit in two navigation controllers; in the compact one a pager holds both. A widget has one
 * parent at a time, so the layout methods first release the screens from the other layout's
 * container.
 */
#include "app/browser/BrowserContent.h"

#include "app/browser/BrowserViewController.h"
#include "app/browser/CompactBrowserViewController.h"
#include "app/browser/OpenInBrowser.h"
#include "app/library/RecipeController.h"
#include "app/shell/Localized.h"
#include "framework/ui/NavigationController.h"

namespace nimo {

// What the browser finds on each page goes to the section's recipe screen, to be added.
class FoundRecipeRelay : public BrowserViewControllerPantryDelegate {
public:
    explicit FoundRecipeRelay(RecipeController* screen) : screen_(screen) { }

    void browserViewControllerDidUpdate(BrowserViewController&, const std::optional<pantry::Pantry>& pantry) override
    {
        if (screen_)
            screen_->browserDidFind(pantry);
    }
    void browserViewControllerIsBusy(BrowserViewController&, bool busy) override
    {
        if (screen_)
            screen_->browserIsBusy(busy);
    }

private:
    // Turns null when the screen is deleted, so a report that arrives later is dropped.
    QPointer<RecipeController> screen_;
};

BrowserContent::BrowserContent() = default;

// The delegate is cleared first, so nothing the browser reports while it is torn down goes through
// the relay. The containers are deleted before the screens. A screen that was still a child of a
// container dies with it, its QPointer turns null, and the later delete does nothing.
BrowserContent::~BrowserContent()
{
    if (browser_)
        browser_->pantryDelegate = nullptr;
    delete pager_.data();
    delete supplementaryNav_.data();
    delete secondaryNav_.data();
    delete browser_.data();
    delete recipe_.data();
}

Source::Item BrowserContent::own(Source::Item item) const
{
    // The item refers back to its section through a non-const pointer, while the methods that
    // build items are const; hence the cast.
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

// The section has a single entry, so the id is ignored and an unknown one gets that entry too.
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
    recipe_ = new RecipeController;
    // Set before the view is loaded, so the flag already holds while the view is built.
    recipe_->isAttachedToBrowser = true;
    recipe_->loadViewIfNeeded();
    relay_ = std::make_unique<FoundRecipeRelay>(recipe_);
    // The browser gets a bare pointer; relay_ keeps the object alive and must outlast its use as
    // delegate.
    browser_->pantryDelegate = relay_.get();
}

QWidget* BrowserContent::supplementaryViewController()
{
    loadIfNeeded();
    if (pager_)
        pager_->detach();
    // The first call makes the controller around the browser. After the compact layout has emptied
    // it, the browser is missing from the stack and is put back. In the remaining case the stack
    // is left as it stands.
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
    // Beside the page the recipe is read with its round buttons; an edit brings the bar.
    recipe_->prefersNavigationBarHidden = true;
    if (!secondaryNav_)
        secondaryNav_ = new pantry::NavigationController;
    // Set again on each call, so the stack holds the recipe screen alone whatever it held before.
    secondaryNav_->setViewControllers({recipe_});
    return secondaryNav_;
}

QWidget* BrowserContent::compactViewController()
{
    loadIfNeeded();
    // Either controller may be null here, as when the window starts out narrow and the wide layout
    // was never asked for.
    for (pantry::NavigationController* navigation : {supplementaryNav_.data(), secondaryNav_.data()})
        if (navigation)
            navigation->empty();
    // The pager's bar holds the recipe screen's bar.
    recipe_->prefersNavigationBarHidden = false;
    if (!pager_) {
        pager_ = new CompactBrowserViewController(browser_, recipe_);
        // Stored as a QObject pointer, so a reader must take it out as that type and cast it.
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

RecipeController* BrowserContent::recipe() const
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
