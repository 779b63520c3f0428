#pragma once

#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeListToolbar.h"
#include "app/library/RecipeListViewCell.h"
#include "app/library/RecipeRows.h"
#include "app/library/RecipeThumbnails.h"
#include "framework/ui/ContextualAction.h"
#include "framework/ui/ViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QHash>
#include <QPointer>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QMenu;
class QMimeData;
class QToolButton;

namespace pantry {
class ActivityIndicator;
class Button;
class FloatingToolbar;
class MessageView;
} // namespace pantry

namespace platform {
class FetchedResultsController;
}

namespace nimo {

class RecipeController;
class FeedRecipeObject;
class FeedsContent;
class RecipeListSearch;

// The recipes the feeds brought in: all of them, or those of the subscription selected in the
// Feeds section, in the chosen order and narrowed by a search. Each row shows the recipe's
// picture, its feed and when it was published. Refresh reads every feed again; a recipe removed
// from its feed never comes back. Rows are selected together to be removed or added to the
// library, and dragged out as the library's recipes are.
class FeedRecipesController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    explicit FeedRecipesController(FeedsContent* section, QWidget* parent = nullptr);
    ~FeedRecipesController() override;

    QPointer<RecipeController> recipeController;
    // Told when a row put its recipe on the screen (the compact layout pushes it).
    std::function<void()> recipeShown;

    RecipeRows* rows() const { return rows_; }
    QLineEdit* searchField() const;
    // The fields a search looks in, shown while it is open.
    QList<QAbstractButton*> scopeButtons() const;
    pantry::FloatingToolbar* floatingToolbar() const { return toolbar_->bar(); }
    pantry::Button* countButton() const { return toolbar_->countButton(); }
    pantry::Button* selectAllButton() const { return toolbar_->selectAllButton(); }
    pantry::Button* addToButton() const { return toolbar_->addToButton(); }
    pantry::Button* deleteButton() const { return toolbar_->deleteButton(); }
    pantry::Button* cancelButton() const { return toolbar_->cancelButton(); }
    QToolButton* refreshButton() const { return refresh_; }
    // The bar's "…" button: the filter menu, or the sheet in the compact layout.
    QToolButton* moreButton() const { return more_; }
    pantry::ActivityIndicator* refreshIndicator() const { return refreshIndicator_; }
    pantry::MessageView* messageView() const { return message_; }

    // The feed recipes shown, in order.
    const std::vector<std::shared_ptr<FeedRecipeObject>>& recipes() const { return shown_; }
    // The title a row shows under the recipe's: its feed and when it was published.
    static QList<RecipeListViewCell::InfoEntry> infoLine(const std::optional<QString>& feedTitle,
                                                         const std::optional<QDateTime>& date);

    // The fetch of the current filter and order: every recipe, or one feed's by its id.
    void refetch();
    void updateFeedTitle();
    void updateRefreshIndicator();
    void setSearchText(const QString& text);
    // Shows the recipe in the recipe screen, after asking about unsaved edits there.
    void showRecipe(const std::shared_ptr<FeedRecipeObject>& recipe);
    // The narrow window went back from the recipe to the list: no row stays chosen, so any row
    // opens its recipe again.
    void screenDidClose();
    // Asks, then removes the recipe from its feed.
    void confirmDelete(const std::shared_ptr<FeedRecipeObject>& recipe);
    void setSorting(int value);
    bool isEditing() const;
    void setEditing(bool editing);
    void selectAllRecipes();
    // Asks, then removes the selected recipes from their feeds.
    void deleteSelectedRecipes();
    // Copies the selected recipes into the library under the entry, and ends selecting.
    void addSelectedRecipes(const Source::Item& item);
    // Opens the compact layout's sheet of the Feeds section.
    void compactMenu();

    // Search…, Edit… and the orders.
    QMenu* makeMoreMenu(QWidget* parent);
    // Add Feed…, All Feeds and one entry per subscription.
    QMenu* makeFilterMenu(QWidget* parent);
    // The library's entries the selected recipes can be added to.
    QMenu* makeAddToMenu(QWidget* parent);
    QMenu* makeContextMenu(const std::shared_ptr<FeedRecipeObject>& recipe, QWidget* parent);
    QList<pantry::ContextualAction> rowActions(const std::shared_ptr<FeedRecipeObject>& recipe, bool leading);
    // What a drag of the row carries: the library's copy when there is one. None while the row's
    // recipe is being edited.
    QMimeData* dragData(const std::shared_ptr<FeedRecipeObject>& recipe) const;

protected:
    void viewWillAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateSnapshot();
    // Reads the names of the subscriptions, which the rows show; true when one changed.
    bool readFeedTitles();
    void updateMessage();
    // Selects the row of the recipe on the screen, quietly.
    void updateSelection();
    void updateTitle();
    void updateBarItems();
    void fillCell(RecipeListViewCell& cell, const QString& uri);
    void rowActivated(const QString& uri);
    void startDrag(const QString& uri);
    std::vector<std::shared_ptr<FeedRecipeObject>> selectedRecipes() const;
    // The id of the subscription the section shows; none for all of them.
    std::optional<QString> selectedFeedId() const;

    FeedsContent* section_;
    RecipeRows* rows_;
    RecipeListSearch* search_;
    RecipeListToolbar* toolbar_ = nullptr;
    pantry::MessageView* message_;
    pantry::ActivityIndicator* refreshIndicator_;
    QToolButton* refresh_;
    QToolButton* more_;
    std::unique_ptr<platform::FetchedResultsController> results_;
    std::optional<QString> filter_;
    QString searchText_;
    std::vector<std::shared_ptr<FeedRecipeObject>> shown_;
    QHash<QString, std::shared_ptr<FeedRecipeObject>> byUri_;
    QHash<QString, QString> feedTitles_;
    RecipeThumbnails thumbnails_;
    RecipeRowPointer pointer_;
    platform::NotificationCenter::Token selectionObserver_;
    platform::NotificationCenter::Token renameObserver_;
    platform::NotificationCenter::Token refresherObserver_;
};

} // namespace nimo
