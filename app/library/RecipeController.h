#pragma once

#include "app/library/RecipeBar.h"
#include "app/library/RecipeCommands.h"
#include "app/library/RecipeControllerBase.h"
#include "app/library/RecipeListController.h"
#include "app/shell/RecipeScreen.h"

#include <QPointer>

class QMenu;

namespace pantry {
class BarButton;
class FullScreenButton;
} // namespace pantry

namespace nimo {

class RecipeBar;
class RegularViewController;

// The recipe screen of every section that shows one recipe (Recipes, Browser, Feeds, the meal
// plan): shows the recipe, edits it, and offers the recipe commands that fit where the recipe
// comes from (a page's or a feed's recipe is added to the library; a feed's is deleted from its
// feed). While a recipe is read the navigation bar stays hidden and two round
// buttons float over the recipe: the full-screen toggle (back to the list in a narrow window)
// and the recipe menu (Add or New where the recipe is not in the library). While editing, the
// bar shows Cancel and Save.
class RecipeController : public RecipeControllerBase, public RecipeScreen {
    Q_OBJECT
public:
    using Mode = RecipeBar::Mode;
    // The floating buttons' distance from the screen's edges, and how fast they come and go.
    static constexpr int floatingInset = 11;
    static constexpr double floatingFadeDuration = 0.25;

    explicit RecipeController(QWidget* parent = nullptr);
    // The bar goes with the screen, also from a navigation bar that shows it.
    ~RecipeController() override;

    // new_ when the screen is empty, edit for a library recipe, add for any other.
    Mode mode() const;
    // The list beside the screen, told about saves and duplicates.
    QPointer<RecipeListController> list;

    // Hide the navigation bar while the recipe is read, not edited.
    bool prefersNavigationBarHidden = true;
    // In a narrow window, read with the bar hidden and the floating buttons shown.
    bool prefersFullScreenInCompactAppearance = false;
    // Set while the narrow window's browser shows the screen as the page beside the web page,
    // whose bar then holds the screen's bar: the bar's left button turns back to the web page.
    std::function<void()> showBrowserPage;
    // Reading full screen: the floating close button leaves it.
    bool prefersStatusBarHidden() const { return prefersStatusBarHidden_; }

    // RecipeScreen
    QWidget* screenWidget() override { return this; }
    void show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing) override;
    bool isEditingRecipe() const override { return RecipeViewController_Editor::isEditingRecipe(); }
    void setEditingRecipe(bool editing) override;
    bool hasEditingChanges() const override { return RecipeViewController_Recipe::hasEditingChanges(); }
    std::shared_ptr<pantry::Recipe> recipe() const override { return RecipeViewController_Recipe::recipe(); }
    void cancel() override;
    void save() override;
    void saveEditing(std::function<void(bool saved)> finished) override;
    bool isSaving() const override { return RecipeViewController_Recipe::isSaving(); }
    void afterSave(std::function<void(bool saved)> finished) override
    {
        RecipeViewController_Recipe::afterSave(std::move(finished));
    }
    void add() override;
    void deleteRecipe() override;
    bool canOpenInBrowser() const override { return opensInBrowser; }
    void openInBrowser() override;
    void addToGroceries() override;
    void print() override;
    void updateBars(bool fullScreen, bool animated) override;

    // A copy of the shown recipe, with no id and no pictures of its own, in a new edit.
    void duplicate();
    // The menu of the bar's ellipsis button, built anew at each opening.
    QMenu* makeMenu(QWidget* parent);

    // Save is offered only for a recipe with a title.
    void validateSaveButton() override;

    // Shown over the narrow window's whole layout, in place of the list and the tabs.
    bool isPushedOverLayout() const;
    // Back to the list of the narrow window; out of full-screen reading in a wide one.
    void close();
    // The floating close button: leaves full-screen reading, or enters it in a wide window.
    void toggleFullscreen();

    RecipeBar* barView() const { return bar_; }
    // The bar's left button: full-screen reading on and off in a wide window.
    pantry::BarButton* leftButton() const;
    pantry::FullScreenButton* closeButton() const { return closeBtn_; }
    pantry::FullScreenButton* menuButton() const { return menuBtn_; }

protected:
    void recipeDidChange() override;
    void recipeDidSave() override;
    void recipeDidDelete() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateBar();
    void updateBarMode();
    void updateLeftButton();
    void leftBarButtonItemAction();
    // New for an empty screen, otherwise an edit of the shown recipe.
    void startEditing();
    // An empty screen that may not create recipes has nothing to offer.
    bool offersNothing() const;
    // The round close button is offered: with anything to offer, or beside calendar notes.
    bool offersClose() const;
    // Takes the plan's chosen meal off the plan.
    void removeFromPlan();
    // Asks first; deletes the shown feed recipe from its feed on yes.
    void confirmFeedDelete();
    // The recipe is read full screen where the screen is now: over a narrow window's layout, or
    // alone in a wide one.
    bool readsFullScreenHere() const;
    // Sets the bar's edit state, re-laying it out (animated or not) only when that changed it.
    void setBarEditing(bool editing, bool animated);
    // The bars follow a start or end of an edit in the layout the screen is in.
    void editingDidChange();
    void placeFloatingButtons();
    void fade(pantry::FullScreenButton* button, bool shown, bool animated);
    // Shows or hides a round button at once where it is not already so.
    void followOffer(pantry::FullScreenButton* button, bool shown);
    // Runs a command of the menu; those of the library need the recipe's library object.
    void perform(RecipeCommands::Command command, const std::shared_ptr<RecipeObject>& object);
    RegularViewController* regularLayout() const;
    void leaveIfEmpty();

    RecipeBar* bar_;
    pantry::FullScreenButton* closeBtn_;
    pantry::FullScreenButton* menuBtn_;
    bool prefersStatusBarHidden_ = false;
    // The round buttons are meant to be on screen (the bar is hidden).
    bool floatingShown_ = false;
    bool wasNew_ = false;
    // A copy is being shown and its edit started.
    bool startingCopy_ = false;
};

} // namespace nimo
