#pragma once

#include "framework/text/NSRange.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

namespace pantry {
class Pantry;
class RecipeStore;
class TextView;
struct MarkdownLinkConfiguration;
} // namespace pantry

namespace nimo {

// The recipe screen of every section that shows a recipe: a library recipe wins over a page's
// or a feed's copy of it; the shown recipe follows the store (reloads, deletions, changes
// made elsewhere, a feed recipe just saved into the library); a placeholder with a busy
// indicator stands in while no recipe is shown; planned dates follow the day, the setting and
// the meal plan; and while editing, a link to another library recipe can be put into a text.
class RecipeControllerBase : public pantry::RecipeViewController {
    Q_OBJECT
public:
    explicit RecipeControllerBase(QWidget* parent = nullptr);
    ~RecipeControllerBase() override;

    // Whether the screen offers to open the recipe's page in the browser.
    bool opensInBrowser = false;

    // A library recipe with the same id as a page's or a feed's recipe is shown instead.
    std::shared_ptr<pantry::RecipeStore> shouldUse(std::shared_ptr<pantry::RecipeStore> store) override;
    // Shows a recipe source (with its pictures) through shouldUse.
    void showObject(const std::shared_ptr<pantry::RecipeStore>& object, bool cancelEditing);

    // What the browser reports: the recipe found on the page (none when there is none), and
    // whether it works on a page. The indicator stops a second after the last busy report.
    void browserDidFind(const std::optional<pantry::Pantry>& pantry);
    void browserIsBusy(bool busy);
    bool activity() const { return activity_; }
    bool isIndicatorSpinning() const;

    QWidget* placeholder() const { return placeholder_; }
    // Shows the placeholder exactly while there is nothing to see or edit.
    void updatePlaceholder();

    void setEditingRecipe(bool editing) override;
    // The info bar's Cook and Groceries: cook mode over the recipe as shown (scaled and
    // converted), and its ingredients onto the grocery list. Every recipe screen, the browser's
    // and the feeds' too, does what the library's does.
    void presentCooker() override;
    void addToGroceries() override;
    // The link command of a recipe text: picks a library recipe and links to it.
    void textViewEditLink(pantry::TextView* view, const pantry::MarkdownLinkConfiguration& link) override;

    // Puts a recipe link's address and title where the link's target and text stand, as far
    // as the text view lets it, and selects the address. The selection follows what really
    // changed: a title the view refused leaves the address where it was put. None when the
    // address was refused (nothing changed).
    static std::optional<pantry::NSRange> insertRecipeLink(pantry::TextView& view,
                                                           const pantry::MarkdownLinkConfiguration& link,
                                                           const QString& address, const std::optional<QString>& title);

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    // What a recipe screen shows decides whether the screen may lock.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void recipeDidChange() override;
    void recipeDidSave() override;
    void recipeDidRefresh() override;
    virtual void planningDidChange();
    // Re-observes the current view context and rebinds the shown library recipe to it.
    virtual void updateContextObserver();
    virtual void contextDidChange(const platform::Notification& notification);

private:
    // The placeholder's picture in the colours of the appearance of the moment.
    void drawPlaceholderImage();

    QWidget* placeholder_;
    QLabel* placeholderImage_;
    QProgressBar* activityIndicator_;
    bool isObservingDayTracker_ = false;
    bool activity_ = false;
    platform::NotificationCenter::Token reloadObserver_, contextObserver_, planningObserver_;
};

} // namespace nimo
