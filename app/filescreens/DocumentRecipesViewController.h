#pragma once

#include "app/files/DocumentReview.h"
#include "app/library/RecipeListViewCell.h"
#include "app/library/RecipeThumbnails.h"
#include "framework/ui/ListViewController.h"
#include "platform/objects/ObjectID.h"

#include <QHash>
#include <QPointer>
#include <memory>

namespace platform {
class FetchedResultsController;
}

namespace pantry {
class BarButton;
class MessageView;
} // namespace pantry

namespace nimo {

class DocumentRecipeObject;

// The review of opened files: every staged recipe of every staged document, new ones first,
// each a row as the library's lists show it behind its import mark; recipes already in the
// library are shown ticked and dimmed and cannot be changed, those left out dimmed. A click or
// Space on a row ticks or unticks it. Import copies the ticked ones into the library; closing
// it any other way throws the staged documents it showed away.
class DocumentRecipesViewController : public pantry::ListViewController<int, platform::ObjectID, RecipeListViewCell> {
    Q_OBJECT
public:
    // The result alert is shown over the presenter.
    explicit DocumentRecipesViewController(QWidget* presenter = nullptr);
    ~DocumentRecipesViewController() override;

    static QString importButtonTitle(int count);

    bool importing() const { return importing_; }
    pantry::BarButton* cancelButton() const { return cancel_; }
    pantry::BarButton* importButton() const { return import_; }
    // The staged rows in the order shown.
    std::vector<std::shared_ptr<DocumentRecipeObject>> rows() const;
    pantry::MessageView* emptyMessage() const { return empty_; }

    // Ticks or unticks a row that is not in the library yet, and saves at once.
    void toggle(const platform::ObjectID& row);
    void startImport();
    void cancelImport();

    bool prefersLargeTitle() const override { return false; }
    std::optional<int> estimatedCellHeight() const override;
    bool prefersOpaqueBars() const override { return true; }

    void configure(RecipeListViewCell& cell, const pantry::IndexPath& path, const platform::ObjectID& item) override;

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;
    // Return and Enter press Import, as in any dialog; Space ticks or unticks the marked row.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFetchedRows();
    // Rows of files opened while the review shows are shown too: its sheet grows to them, as
    // far as the window lets it.
    void growSheet();
    void updateImportButton();
    void close();
    // The staged documents this review stands for: the ones it clears or imports from.
    platform::ObjectIDList shownDocuments() const;
    std::shared_ptr<DocumentRecipeObject> row(const platform::ObjectID& id) const;

    bool importing_ = false;
    QPointer<QWidget> parentCtrl_;
    std::unique_ptr<platform::FetchedResultsController> fetched_;
    // The fetched rows by identifier, for the cells and the toggles.
    QHash<platform::ObjectID, std::shared_ptr<DocumentRecipeObject>> rowsById_;
    RecipeThumbnails thumbnails_;
    mutable std::optional<int> rowHeight_;
    pantry::BarButton* cancel_ = nullptr;
    pantry::BarButton* import_ = nullptr;
    pantry::MessageView* empty_ = nullptr;
};

// What the end of an import tells the user, and whether the review's documents go.
namespace ImportResult {
// "Imported 1 recipe." and the like, by the number saved.
QString title(int imported);
// Shows the result over the presenter; staged rows that were not saved stay, and the user
// may review them again.
void show(const platform::Result<DocumentReview::Outcome>& outcome, const platform::ObjectIDList& documents,
          QWidget* presenter);
} // namespace ImportResult

} // namespace nimo
