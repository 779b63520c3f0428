#pragma once

#include "framework/ui/ViewController.h"
#include "platform/notifications/NotificationCenter.h"

#include <QPointer>
#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QToolButton;

namespace platform {
class FetchedResultsController;
struct SortDescriptor;
} // namespace platform

namespace nimo {

class BrowserRecipeScreen;
class FeedRecipeObject;
class FeedsContent;

// The recipes the feeds brought in: all of them, or those of the subscription selected in the
// Feeds section, in the chosen order. Refresh reads every feed again; a recipe removed from its
// feed never comes back.
class FeedRecipesController : public pantry::ViewControllerBase {
    Q_OBJECT
public:
    explicit FeedRecipesController(FeedsContent* section, QWidget* parent = nullptr);
    ~FeedRecipesController() override;

    QPointer<BrowserRecipeScreen> recipeController;

    QListWidget* listView() const { return list_; }
    QToolButton* refreshButton() const { return refresh_; }
    // The feed recipes shown, in order.
    std::vector<std::shared_ptr<FeedRecipeObject>> recipes() const;
    // The fetch of the current filter and order: every recipe, or one feed's by its id.
    void refetch();
    void updateFeedTitle();
    void updateRefreshIndicator();
    // Shows the recipe of a row in the recipe screen.
    void showRecipe(int row);
    // Asks, then removes the recipe from its feed.
    void confirmDelete(const std::shared_ptr<FeedRecipeObject>& recipe);
    void setSorting(int value);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void reloadList();
    // The id of the subscription the section shows; none for all of them.
    std::optional<QString> selectedFeedId() const;

    FeedsContent* section_;
    std::unique_ptr<platform::FetchedResultsController> results_;
    QListWidget* list_;
    QToolButton* refresh_;
    QToolButton* more_;
    QToolButton* add_;
    QLabel* spinner_;
    std::optional<QString> filter_;
    platform::NotificationCenter::Token selectionObserver_;
    platform::NotificationCenter::Token refresherObserver_;
};

} // namespace nimo
