/*
 * Wraps a recipe viewer in a screen with Save and Back buttons and keeps those in step with what
 * the viewer shows. Showing, saving and cancelling go to the viewer and then run updateBar, which
 * sets the Save button and calls updateNavigationItems to place both buttons. Their place depends
 * on whether the screen is on top of the compact stack, which can change while the recipe stays
 * the same, so viewWillAppear places them again.
 */
#include "app/browser/BrowserRecipeScreen.h"

#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/FeedObjects.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"
#include "platform/ui/Symbols.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimo {

BrowserRecipeScreen::BrowserRecipeScreen(QWidget* parent)
    : pantry::ViewControllerBase(parent), viewer_(new RecipeControllerBase(this)),
      back_(pantry::BarButton::default_(this))
{
    back_->setImageName(QStringLiteral("chevron.left"));
    back_->setToolTip(localized::text(QStringLiteral(".Back")));
    back_->hide();
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // Checked at the click, as the layout or the edit may have changed since Back was shown. A
        // true isPushedOverLayout also means that the root exists.
        if (isPushedOverLayout() && !isEditingRecipe())
            RootViewController::shared()->popCompactToRoot(true);
    });
    setObjectName(QStringLiteral("BrowserRecipeScreen"));
    viewer_->isAttachedToBrowser = true;
    // Brings the viewer's saves back to recipeDidSave.
    viewer_->delegate = this;
    bar_ = new QWidget(this);
    barRow_ = new QHBoxLayout(bar_);
    barRow_->setContentsMargins(12, 6, 12, 6);
    saveButton_ = new QPushButton(localized::text(QStringLiteral(".Save")), bar_);
    saveButton_->setObjectName(QStringLiteral("SaveRecipeButton"));
    barRow_->addStretch(1);
    barRow_->addWidget(saveButton_);
    connect(saveButton_, &QPushButton::clicked, this, &BrowserRecipeScreen::save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar_);
    layout->addWidget(viewer_, 1);
    viewer_->loadViewIfNeeded();
    // Cannot pop anything here: a screen still being constructed is not yet on the compact stack.
    updateBar();
}

bool BrowserRecipeScreen::isEmpty() const
{
    return !viewer_->recipe() || viewer_->isEmpty();
}

// Every change of what the screen shows passes here.
void BrowserRecipeScreen::updateBar()
{
    runScreenLockPolicy();
    const auto shown = viewer_->recipe();
    // Once in the library the button says so, which is how a save shows that it worked.
    const bool saved = shown && shown->isExisting();
    // A found recipe that is not stored gives an enabled Save; once isExisting is true the button
    // reads as saved, with a checkmark, and is disabled. With no recipe or an empty one it is a
    // disabled Save.
    saveButton_->setText(localized::text(saved ? QStringLiteral("browser.Saved") : QStringLiteral(".Save")));
    saveButton_->setIcon(saved ? platform::Symbols::icon(QStringLiteral("checkmark")) : QIcon());
    saveButton_->setEnabled(shown && !isEmpty() && !saved);
    updateNavigationItems();
}

// True just for the topmost screen, so one covered by another counts as not pushed. Without a root
// or a compact stack the answer is false.
bool BrowserRecipeScreen::isPushedOverLayout() const
{
    RootViewController* root = RootViewController::shared();
    WindowNavigationController* stack = root ? root->compactContainerController() : nullptr;
    return stack && stack->topContentController() == this;
}

void BrowserRecipeScreen::updateNavigationItems()
{
    const bool pushed = isPushedOverLayout();
    // Nothing is left to read over the narrow window's list: the list comes back.
    if (pushed && isEmpty() && !isEditingRecipe()) {
        RootViewController::shared()->popCompactToRoot(true);
        return;
    }
    auto& leading = navigationItem().leadingItems;
    auto& trailing = navigationItem().trailingItems;
    // Both buttons are taken out before they are added again, so repeated calls leave no
    // duplicates.
    leading.removeAll(QPointer<QWidget>(back_));
    trailing.removeAll(QPointer<QWidget>(saveButton_));
    const bool backShown = pushed && !isEditingRecipe();
    if (backShown)
        leading.prepend(back_);
    back_->setVisible(backShown);
    // Over the narrow window the navigation bar carries Save beside Back; elsewhere the screen's
    // own bar does.
    if (pushed) {
        trailing.append(saveButton_);
    } else if (barRow_->indexOf(saveButton_) < 0) {
        // The button is missing from the row after the navigation bar had it. Adding it gives it a
        // new parent, and Qt hides a widget when its parent changes, so it has to be shown again.
        barRow_->addWidget(saveButton_);
        saveButton_->show();
    }
    bar_->setVisible(!pushed);
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void BrowserRecipeScreen::viewWillAppear(bool animated)
{
    ViewControllerBase::viewWillAppear(animated);
    updateNavigationItems();
}

// Called by the viewer as its delegate, so the button also changes for a save that did not start
// in this class.
void BrowserRecipeScreen::recipeDidSave(pantry::RecipeViewController_Viewer*)
{
    updateBar();
}

void BrowserRecipeScreen::show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing)
{
    viewer_->setRecipe(recipe, cancelEditing);
    updateBar();
}

void BrowserRecipeScreen::showObject(const std::shared_ptr<pantry::RecipeStore>& object, bool cancelEditing)
{
    viewer_->showObject(object, cancelEditing);
    updateBar();
}

bool BrowserRecipeScreen::isBusy() const
{
    return viewer_->activity();
}

void BrowserRecipeScreen::save()
{
    const auto shown = viewer_->recipe();
    // The same conditions that disable the button, tested again because save can be called without
    // it.
    if (!shown || isEmpty() || shown->isExisting())
        return;
    // A recipe that is not being edited is first added and marked as changed, though the user
    // typed nothing. One already in an edit goes straight to the save with the user's changes.
    if (!viewer_->isEditingRecipe()) {
        viewer_->add();
        viewer_->setHasEditingChanges(true);
    }
    viewer_->save();
    updateBar();
}

void BrowserRecipeScreen::saveEditing(std::function<void(bool saved)> finished)
{
    viewer_->saveEditing(std::move(finished));
    // Runs when the viewer's call returns, without waiting for finished; a save that ends later
    // updates the bar through recipeDidSave.
    updateBar();
}

void BrowserRecipeScreen::add()
{
    viewer_->add();
    // Back is hidden during an edit, so the buttons are placed again in case adding began one.
    updateNavigationItems();
}

void BrowserRecipeScreen::deleteRecipe()
{
    const auto shown = viewer_->recipe();
    // A feed's recipe is no library recipe, which is all the viewer deletes: the store deletes
    // it with the feed's record, which keeps it away on the user's other desktops too.
    if (shown && std::dynamic_pointer_cast<FeedRecipeObject>(shown->store())) {
        // A missing store service and a refused delete are treated alike: the user is told and the
        // recipe stays on the screen.
        if (pantry::RecipeSaving* saving = pantry::Recipe::saving(); !saving || !saving->delete_(shown)) {
            pantry::Alert::inform(this, pantry::localized::text(QStringLiteral("recipe.DeleteFailed")), QString(),
                                  pantry::localized::OK());
            return;
        }
        // With no recipe left the screen is empty, so the updateBar below returns a narrow window
        // to its list unless an edit is open.
        viewer_->setRecipe(nullptr, true);
    } else {
        viewer_->deleteRecipe();
    }
    updateBar();
}

bool BrowserRecipeScreen::canOpenInBrowser() const
{
    const auto shown = viewer_->recipe();
    // Only web pages open in the browser: a recipe's link comes from pages and feeds.
    return openLinkInBrowser && shown && SidebarDrop::isBrowsable(shown->link());
}

void BrowserRecipeScreen::openInBrowser()
{
    if (!canOpenInBrowser())
        return;
    // The check above has established that there is a recipe. A link that does not parse as a URL
    // opens nothing.
    if (const auto url = pantry::String::url(viewer_->recipe()->link()->trimmed()))
        openLinkInBrowser(*url);
}

void BrowserRecipeScreen::addToGroceries()
{
    viewer_->addToGroceries();
}

void BrowserRecipeScreen::print()
{
    const auto shown = viewer_->recipe();
    // Does nothing while the print slot is unfilled or there is no recipe content to print.
    if (const auto& run = AppServices::shared().printRecipe; run && shown && !isEmpty())
        run(shown, this);
}

bool BrowserRecipeScreen::isEditingRecipe() const
{
    return viewer_->isEditingRecipe();
}

void BrowserRecipeScreen::setEditingRecipe(bool editing)
{
    viewer_->setEditingRecipe(editing);
    // Entering an edit hides Back and leaving it brings Back again; leaving it with an empty
    // recipe in the narrow window returns to the list.
    updateNavigationItems();
}

bool BrowserRecipeScreen::hasEditingChanges() const
{
    return viewer_->hasEditingChanges();
}

std::shared_ptr<pantry::Recipe> BrowserRecipeScreen::recipe() const
{
    return viewer_->recipe();
}

void BrowserRecipeScreen::cancel()
{
    viewer_->cancel();
    // If cancelling leaves nothing to show, this also takes a narrow window back to its list.
    updateBar();
}

void BrowserRecipeScreen::browserViewControllerDidUpdate(BrowserViewController&,
                                                         const std::optional<pantry::Pantry>& pantry)
{
    // An absent pantry is passed on as well, and the bar then follows whatever the viewer shows.
    viewer_->browserDidFind(pantry);
    updateBar();
}

void BrowserRecipeScreen::browserViewControllerIsBusy(BrowserViewController&, bool busy)
{
    // The bar is left alone, since the Save button's state depends on the recipe and not on busy.
    viewer_->browserIsBusy(busy);
}

} // namespace nimo
