#pragma once

#include "app/library/RecipeListController.h"
#include "app/shell/CancelEditingGuard.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>

class QLineEdit;

namespace nimo {

class RecipeObject;
class SearchScopeBar;

// Picks one recipe of the library for another screen (a link in a recipe's text, a meal to
// plan, another recipe to cook): every recipe of the collection, want-to-cook ones first,
// then favourites, each group by title, narrowed by a search in the chosen fields. The
// chosen recipe goes to the handler and the picker closes; cancelling chooses nothing.
// Choosing never asks about an unsaved edit of the recipe screen it serves.
class RecipeSelector : public pantry::ViewControllerBase, public RecipePickerScreen {
    Q_OBJECT
public:
    using Handler = std::function<void(const std::shared_ptr<RecipeObject>& recipe)>;

    explicit RecipeSelector(QWidget* parent = nullptr);
    ~RecipeSelector() override;

    // Lists only recipes with instructions; set before the picker is shown.
    bool withInstructionsOnly = false;
    Handler handler;
    // Callers may leave recipes out and order them their own way (its sort and exclude
    // blocks); set before the picker is shown.
    RecipePipeline& pipeline() { return pipeline_; }

    // Presents the picker in a sheet of its own over the presenter's window.
    void present(QWidget* presenter);

    // The listed recipes in order.
    const std::vector<RecipePipeline::Object>& objects() const { return shown_; }
    RecipeRows* rows() const { return rows_; }
    QLineEdit* searchField() const;
    SearchScopeBar* scopeBar() const { return scopeBar_; }
    pantry::Button* countButton() const { return countButton_; }
    // The count button's menu: search only, the picker has no sort choices.
    QMenu* makeMoreMenu(QWidget* parent);

    // Hands the listed recipe at the row to the handler and closes.
    void choose(int row);
    // Closes without choosing.
    void cancel();
    QSize sizeHint() const override { return {540, 640}; }
    bool prefersLargeTitle() const override { return false; }

protected:
    void viewDidLoad() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void performFetch();
    void updateSnapshot();
    void applyFilter();
    void filterDidChange();
    void fillCell(RecipeListViewCell& cell, const QString& uri);

    RecipeRows* rows_;
    pantry::SearchController* search_;
    SearchScopeBar* scopeBar_;
    pantry::Button* countButton_;
    pantry::MessageView* message_;
    std::shared_ptr<SearchScopes> scopes_;
    SearchIndex index_;
    RecipePipeline pipeline_;
    std::vector<RecipePipeline::Object> fetched_;
    std::vector<RecipePipeline::Object> shown_;
    QHash<QString, RecipePipeline::Object> byUri_;
    RecipeThumbnails thumbnails_;
    QTimer filterTimer_;
    QString currentFilter_;
    platform::NotificationCenter::Token entryObserver_;
    bool chosen_ = false;
};

} // namespace nimo
