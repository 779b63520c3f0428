#pragma once

#include "app/library/RecipeCommands.h"
#include "app/library/RecipeListMessage.h"
#include "app/library/RecipeListQuery.h"
#include "app/library/RecipeListToolbar.h"
#include "app/library/RecipeRows.h"
#include "app/library/RecipeThumbnails.h"
#include "app/shell/Source.h"
#include "framework/ui/ContextualAction.h"
#include "framework/ui/ListViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QMenu;
class QMimeData;
class QLineEdit;

namespace pantry {
class ActivityIndicator;
class Button;
class FloatingToolbar;
class MessageView;
class SearchController;
} // namespace pantry

namespace platform {
class FetchedResultsController;
}

namespace nimo {

class RecipeController;
class RecipeObject;
class RecipeListSearch;
class RowHoverButtons;

// "1 Recipe", "12 Recipes": the title of a recipe list's count button.
QString recipeCountTitle(int count);

// The Recipes section's list: the selected entry's recipes, sorted as the user chose, narrowed
// by a search in the chosen fields, with marks, categories, deletion and duplication on each
// row, recipes dragged out as files, and the chosen recipe on the recipe screen beside it.
class RecipeListController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    explicit RecipeListController(QWidget* parent = nullptr);
    ~RecipeListController() override;

    // The recipe screen beside the list.
    RecipeController* recipeController() const;
    void setRecipeController(RecipeController* controller);
    // Told when the list put another recipe on the screen (the compact layout pushes it).
    std::function<void()> recipeShown;
    static inline const QString contentIdentifier = QStringLiteral("recipes");
    QString selectionStateKey() const
    {
        return QStringLiteral("state.content.") + contentIdentifier + QStringLiteral(".recipe");
    }

    RecipeRows* rows() const { return rows_; }
    QLineEdit* searchField() const;
    QList<QAbstractButton*> scopeButtons() const;
    pantry::Button* countButton() const { return toolbar_->countButton(); }
    pantry::FloatingToolbar* floatingToolbar() const { return toolbar_->bar(); }
    // The editing toolbar's buttons.
    pantry::Button* selectAllButton() const { return toolbar_->selectAllButton(); }
    pantry::Button* addToButton() const { return toolbar_->addToButton(); }
    pantry::Button* deleteButton() const { return toolbar_->deleteButton(); }
    pantry::Button* cancelButton() const { return toolbar_->cancelButton(); }
    RowHoverButtons* hoverButtons() const { return hover_; }
    // The bar's ellipsis: the section's menu in a wide window, the sheet in a narrow one.
    pantry::Button* moreButton() const { return moreButton_; }
    // New, Scan and Import, the entries, then the categories, as the sidebar lists them.
    QMenu* makeMoreMenu(QWidget* parent);
    pantry::ActivityIndicator* syncIndicator() const { return syncIndicator_; }
    pantry::MessageView* messageView() const { return message_; }
    const std::shared_ptr<SearchScopes>& scopes() const;

    int sort() const;
    void setSort(int sort);
    bool sortable() const { return sortable_; }
    const QString& currentFilter() const { return currentFilter_; }
    // The shown objects in order.
    const std::vector<RecipePipeline::Object>& objects() const { return shown_; }
    std::shared_ptr<StoredRecipe> object(const QString& uri) const { return byUri_.value(uri); }
    std::optional<pantry::IndexPath> indexPath(const QString& recipeId) const;

    // A search opens in the default scopes, saying where it looks.
    void searchWillOpen();
    // Search input: coalesced over 0.1 s; a scope change applies the text again at once.
    void searchTextDidChange(const QString& text);
    void scopesDidChange();
    void applyPendingFilter();
    void resetFilterAndRefetch();
    void refetch();
    void updateSnapshot();
    // Selects the shown recipe's row (or none); the screen keeps an unsaved edit.
    void updateSelection();
    void select(const std::shared_ptr<StoredRecipe>& recipe);
    // The narrow window went back from the recipe to the list: nothing stays chosen, unless
    // an edit is still open on the screen.
    void screenDidClose();
    // A new empty recipe in the screen, after asking about unsaved changes.
    void newRecipe();
    void duplicate(const std::shared_ptr<RecipeObject>& recipe);
    void setEditing(bool editing);
    bool isEditing() const;
    void selectAllRecipes();
    // The recipes picked while selecting, in the list's order; none while not selecting.
    QList<std::shared_ptr<const pantry::Recipe>> selectedRecipes() const;
    void deleteSelectedRecipes();
    // The "Add to" menu while selecting: the categories, then Want to Cook and Favorites.
    QMenu* makeMoveMenu(QWidget* parent);
    // Files the selected recipes under the sidebar entry as a drop on it does, and ends selecting.
    void moveSelectedRecipes(const Source::Item& item);
    // The row's quick actions: leading marks, trailing delete, groceries and plan.
    QList<pantry::ContextualAction> rowActions(const std::shared_ptr<StoredRecipe>& object, bool leading);
    QMenu* makeContextMenu(const std::shared_ptr<StoredRecipe>& object, QWidget* parent);
    // Runs one of a row's recipe commands on the recipe.
    void perform(RecipeCommands::Command command, const std::shared_ptr<RecipeObject>& recipe);
    // Starts a drag of the row's recipe (tests call it with a drag of their own).
    QMimeData* dragData(const QString& uri) const;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureQuery(platform::FetchRequest& request);
    void makeFetchedResultsController();
    void performFetch();
    // Drops what was made of the last fetch: keys, order and search texts.
    void forgetFetched();
    // Takes the recipes the fetch gained at its end into what was made of the others; false
    // when the fetch changed otherwise.
    bool addFetched();
    void fillCell(RecipeListViewCell& cell, const QString& uri);
    void rowActivated(const QString& uri);
    // The recipe of a chosen row is on screen: it takes the sidebar's room too.
    void showChosenRow();
    void updateCount();
    void updateMessage();
    void updateTitle();
    void saveSelection();
    void restoreSelection();
    QMenu* makeCountMenu(QWidget* parent);
    void startDrag(const QString& uri);
    void makeRowShortcuts();
    void updateSyncIndicator();
    std::shared_ptr<RecipeObject> currentRowRecipe() const;
    void openInBrowser(const std::optional<QString>& link);

    RecipeRows* rows_;
    QPointer<QWidget> screen_;
    RecipeListSearch* search_;
    RecipeListToolbar* toolbar_;
    RowHoverButtons* hover_;
    pantry::Button* moreButton_;
    pantry::ActivityIndicator* syncIndicator_;
    RecipeListMessage* message_;
    std::unique_ptr<platform::FetchedResultsController> controller_;
    RecipePipeline pipeline_;
    SearchIndex index_;
    // The fetched recipes in fetch order, then in the list's order.
    std::optional<std::vector<RecipePipeline::Object>> fetched_;
    RecipeSortKeys sortKeys_;
    std::optional<std::vector<RecipePipeline::Object>> sorted_;
    // Whether the change being told only brought recipes.
    bool onlyInserted_ = true;
    platform::SortDescriptor sortDescriptor_;
    QString currentFilter_;
    std::optional<QString> needsFilter_;
    QTimer filterTimer_;
    bool sortable_ = true;
    std::vector<RecipePipeline::Object> shown_;
    // Every fetched recipe by URI, shown or filtered out.
    QHash<QString, std::shared_ptr<StoredRecipe>> byUri_;
    RecipeThumbnails thumbnails_;
    platform::NotificationCenter::Token entryObserver_, renameObserver_, sectionObserver_, reloadObserver_,
        planningObserver_, memoryObserver_;
    RecipeRowPointer pointer_;
    bool restored_ = false;
};

} // namespace nimo
