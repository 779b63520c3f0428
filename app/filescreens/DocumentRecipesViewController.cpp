/*
 * Lists the staged recipes of opened files, lets the user tick the new ones and starts their
 * import. Rows come from a fetched results controller: each change rebuilds the map by object ID,
 * the list's snapshot and the import button together. A tick takes the long way round, as it is
 * written to the row's object and saved, and the screen follows from the controller's callback.
 * Starting the import sets a flag that freezes the ticks and hands the staged files from the
 * destructor to the result step, which runs after the sheet has closed.
 */
#include "app/filescreens/DocumentRecipesViewController.h"

#include "app/filescreens/Importer.h"
#include "app/shell/Localized.h"
#include "app/shell/SaveReporting.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Popover.h"

#include <QKeyEvent>
#include <QResizeEvent>

namespace nimo {

namespace {

// Work that follows the screen's closing waits this long, so that the sheet is gone first.
constexpr double kReviewAfterClose = 0.1;

// A failure is only logged, since this also runs when the screen is being destroyed or is already
// gone.
void clearStagedDocuments(const platform::ObjectIDList& documents)
{
    if (documents.isEmpty())
        return;
    if (auto cleared = DocumentReview::clearStagedDocuments(documents); !cleared)
        qCWarning(lcApp) << "The opened files could not be put away:" << cleared.error().message;
}

// The list is copied into the delayed call, because the caller's own may no longer exist when it
// runs.
void scheduleClearStagedDocuments(const platform::ObjectIDList& documents)
{
    if (!documents.isEmpty())
        platform::Queue::main().after(kReviewAfterClose, [documents] { clearStagedDocuments(documents); });
}

} // namespace

DocumentRecipesViewController::DocumentRecipesViewController(QWidget* presenter) : parentCtrl_(presenter)
{
    // Ticks take the place of selection: a click toggles its row, and Space works on the view's
    // current index.
    collectionView_->rows()->isSelectable = [](quint64) { return false; };
    register_([] { return std::make_unique<RecipeListViewCell>(); }, QString());
    // Rows are drawn as the recipe lists draw them: they change with the thumbnail's place and
    // the title font.
    pantry::Settings::shared().add(this, pantry::Settings::appAppearanceFontStyleKey, [this] { rowHeight_.reset(); });
    pantry::Settings::shared().add(this, pantry::Settings::recipeListThumbnailKey, [this] {
        rowHeight_.reset();
        reloadCells();
        reloadData();
    });
    // The view reports a model index while the marks are kept by object ID, so the snapshot is
    // searched for the ID that sits at the clicked index.
    connect(collectionView_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        for (const platform::ObjectID& id : snapshot().itemIdentifiers())
            if (modelIndex(id) == index) {
                toggle(id);
                return;
            }
    });
    // The filter sees the list's key presses before the list does, which lets Return and Space act
    // on the import and the ticks.
    collectionView_->installEventFilter(this);
    cancel_ = pantry::BarButtonItem::make(localized::text(QStringLiteral(".Cancel")),
                                          pantry::BarButtonItem::ButtonType::cancel, [this] { cancelImport(); });
    // The title for zero is a placeholder; applyFetchedRows() at the end of the constructor sets
    // the real count. That call also uses the empty message, so both must be made before it.
    import_ = pantry::BarButtonItem::make(importButtonTitle(0), pantry::BarButtonItem::ButtonType::save,
                                          [this] { startImport(); });
    navigationItem().leadingItems = {cancel_};
    navigationItem().trailingItems = {import_};
    empty_ = new pantry::MessageView(this);
    empty_->setTitle(localized::text(QStringLiteral("recipes.noRecipes")));
    empty_->hide();

    auto request = DocumentRecipeObject::fetchRequest();
    // Unsaved changes stay out of the fetch, which is why toggle() saves after every tick.
    request.includesPendingChanges = false;
    // What a row shows and is ordered by; the rest of a staged recipe is read only when it is
    // imported.
    request.propertiesToFetch =
        QStringList{QStringLiteral("title"),     QStringLiteral("text"),       QStringLiteral("totalTime"),
                    QStringLiteral("tags"),      QStringLiteral("link"),       QStringLiteral("id"),
                    QStringLiteral("favorite"),  QStringLiteral("wantToCook"), QStringLiteral("existing"),
                    QStringLiteral("importing"), QStringLiteral("document")};
    // New recipes first, the newest file's first, then the list's own order: a recipe list of
    // no section keeps no sort choice of its own, and such a list is in title order.
    request.sortDescriptors = {
        {QStringLiteral("existing"), true},
        {QStringLiteral("document.date"), false},
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    fetched_ = std::make_unique<platform::FetchedResultsController>(request, LocalStore::shared().viewContext());
    platform::FetchedResultsController::Delegate delegate;
    delegate.didChangeContent = [this] { applyFetchedRows(); };
    fetched_->setDelegate(std::move(delegate));
    if (const auto error = fetched_->performFetch())
        qCWarning(lcApp) << "The opened recipes could not be read:" << error->description();
    applyFetchedRows();
}

DocumentRecipesViewController::~DocumentRecipesViewController()
{
    // Closed without importing (Cancel, Escape, the window closed): the files are put away at
    // once, so that files opened right after, or a quit, do not find them still staged; the rows
    // are let go first, as nothing will draw them again.
    if (importing_)
        return;
    // The IDs are gathered before the reset because shownDocuments() reads the rows through
    // fetched_. Once an import has started this is skipped, and ImportResult::show() decides what
    // becomes of the files.
    const platform::ObjectIDList documents = shownDocuments();
    fetched_.reset();
    clearStagedDocuments(documents);
}

// For example 0 gives the plain title, 1 the singular text and 5 the plural text with the 5 filled
// in.
QString DocumentRecipesViewController::importButtonTitle(int count)
{
    if (count <= 0)
        return localized::text(QStringLiteral(".Import"));
    if (count == 1)
        return localized::text(QStringLiteral("document.ImportOne"));
    return localized::formatted(QStringLiteral("document.ImportMultiple"), count);
}

void DocumentRecipesViewController::viewDidLoad()
{
    ListViewController::viewDidLoad();
    updateImportButton();
}

void DocumentRecipesViewController::resizeEvent(QResizeEvent* event)
{
    ListViewController::resizeEvent(event);
    // The message is a plain child of the screen, so it is stretched over the whole area by hand
    // at each resize.
    empty_->setGeometry(rect());
}

std::shared_ptr<DocumentRecipeObject> DocumentRecipesViewController::row(const platform::ObjectID& id) const
{
    return rowsById_.value(id);
}

// Walks the fetched objects and not the map, so that the rows come in the fetch's sort order;
// objects of another type are left out.
std::vector<std::shared_ptr<DocumentRecipeObject>> DocumentRecipesViewController::rows() const
{
    std::vector<std::shared_ptr<DocumentRecipeObject>> found;
    found.reserve(fetched_->fetchedObjects().size());
    for (const auto& object : fetched_->fetchedObjects())
        if (auto recipe = rowsById_.value(object->objectID()))
            found.push_back(std::move(recipe));
    return found;
}

std::optional<int> DocumentRecipesViewController::estimatedCellHeight() const
{
    // One height serves every row, so that a review of thousands is not measured row by row.
    if (!rowHeight_)
        rowHeight_ = RecipeListViewCell::typicalHeight(pantry::Settings::shared().recipeListThumbnail());
    // Measured on first use and kept until the title font or the thumbnail setting changes, when
    // the callbacks set in the constructor reset it.
    return rowHeight_;
}

// Names each document once, in the order of its first row: rows from files A, A and B give A, B. A
// document with no row in the list is not among them.
platform::ObjectIDList DocumentRecipesViewController::shownDocuments() const
{
    platform::ObjectIDList documents;
    for (const auto& recipe : rows())
        if (const auto document = recipe->toOne(QStringLiteral("document")))
            if (!documents.contains(document->objectID()))
                documents.append(document->objectID());
    return documents;
}

void DocumentRecipesViewController::applyFetchedRows()
{
    SnapshotType snapshot;
    snapshot.appendSections({0});
    QList<platform::ObjectID> ids;
    // The map is refilled before the snapshot is applied, because configure() looks the rows up in
    // it while cells are drawn.
    rowsById_.clear();
    rowsById_.reserve(qsizetype(fetched_->fetchedObjects().size()));
    for (const auto& object : fetched_->fetchedObjects()) {
        ids.append(object->objectID());
        if (auto recipe = std::dynamic_pointer_cast<DocumentRecipeObject>(object))
            rowsById_.insert(object->objectID(), std::move(recipe));
    }
    snapshot.appendItems(ids);
    // Marks change without a change of the rows' identities: every row is drawn afresh.
    snapshot.reloadItems(ids);
    apply(snapshot, true, false);
    empty_->setVisible(ids.isEmpty());
    // The message and the list overlap, so it is raised to keep it in front of the rows' view.
    empty_->raise();
    updateImportButton();
    growSheet();
}

// Makes an open sheet taller when the rows need more room, and never smaller. With a sheet of 500
// × 400, a wish for 450 × 600 gives 500 × 600, while 700 × 300 changes nothing because only the
// height is compared. Before the sheet is visible there is nothing to adjust.
void DocumentRecipesViewController::growSheet()
{
    auto* sheet = qobject_cast<platform::Sheet*>(window());
    pantry::NavigationControllerBase* navigation = navigationController();
    QWidget* over = sheet ? sheet->parentWidget() : nullptr;
    if (!over || !navigation || !sheet->isVisible())
        return;
    const std::optional<QSize> wanted = navigation->preferredContentSize(over);
    if (wanted && wanted->height() > sheet->height())
        platform::Placement::placeSheet(sheet, over, wanted->expandedTo(sheet->size()));
}

// Counts only ticked recipes that are not marked as existing: three ticked rows, one of them
// existing, give 2. With a count of 0, or once the import has started, the button is disabled, and
// Return goes by that same state.
void DocumentRecipesViewController::updateImportButton()
{
    int count = 0;
    for (const auto& recipe : rows())
        if (!recipe->existing() && recipe->importing())
            ++count;
    import_->setTitle(importButtonTitle(count));
    import_->setEnabled(count > 0 && !importing_);
    import_->updateGeometry();
}

void DocumentRecipesViewController::configure(RecipeListViewCell& cell, const pantry::IndexPath& path,
                                              const platform::ObjectID& item)
{
    ListViewController::configure(cell, path, item);
    // A row whose object is not in the map keeps what the base class drew.
    const auto recipe = row(item);
    if (!recipe)
        return;
    // Space ticks the row that has the keyboard: it is shown.
    cell.marksKeyboardFocus = true;
    thumbnails_.fillCell(cell, *recipe, item.uriRepresentation().toString(), collectionView_->viewport());
}

bool DocumentRecipesViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != collectionView_ || event->type() != QEvent::KeyPress)
        return ListViewController::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries the keypad modifier, so that one is allowed; with Shift, Control
    // or another modifier the key is left to the list.
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return is consumed even while the button is disabled, so the list never acts on it.
        if (import_->isEnabled())
            startImport();
        return true;
    case Qt::Key_Space:
        for (const platform::ObjectID& id : snapshot().itemIdentifiers())
            if (modelIndex(id) == collectionView_->currentIndex())
                toggle(id);
        return true;
    default:
        return false;
    }
}

void DocumentRecipesViewController::toggle(const platform::ObjectID& id)
{
    const auto recipe = row(id);
    // Recipes marked as existing cannot be ticked, and no mark changes after the import has
    // started with the chosen ones.
    if (!recipe || recipe->existing() || importing_)
        return;
    recipe->setBoolean(QStringLiteral("importing"), !recipe->importing());
    saveLocalViewContextReporting(this);
}

void DocumentRecipesViewController::startImport()
{
    if (importing_)
        return;
    // Must be set before close(): the destructor reads it and would otherwise clear the staged
    // documents while they are being imported.
    importing_ = true;
    const platform::ObjectIDList documents = shownDocuments();
    QPointer<QWidget> presenter = parentCtrl_;
    // The callback captures the document IDs and a guarded presenter but not this, as the screen
    // can be destroyed before the import is done.
    DocumentReview::importSelected(documents, [documents, presenter](platform::Result<DocumentReview::Outcome> done) {
        platform::Queue::main().after(kReviewAfterClose,
                                      [done, documents, presenter] { ImportResult::show(done, documents, presenter); });
    });
    close();
}

void DocumentRecipesViewController::cancelImport()
{
    close();
}

void DocumentRecipesViewController::close()
{
    // Outside a sheet this does nothing.
    if (auto* sheet = qobject_cast<platform::Sheet*>(window()))
        sheet->close();
}

namespace ImportResult {

QString title(int imported)
{
    if (imported <= 0)
        return localized::text(QStringLiteral("document.NothingImported"));
    if (imported == 1)
        return localized::text(QStringLiteral("document.ImportedOne"));
    return localized::formatted(QStringLiteral("document.ImportedMultiple"), imported);
}

// Tells the user how the import went and settles the staged files. After a failure or a partial
// import they stay staged, whichever button is pressed, so that a new review can find them; only a
// complete import has them cleared.
void show(const platform::Result<DocumentReview::Outcome>& outcome, const platform::ObjectIDList& documents,
          QWidget* presenter)
{
    // The answer comes after this function may have returned, so the presenter is guarded and a
    // new review opens only if it still exists.
    QPointer<QWidget> from(presenter);
    const auto reviewAgain = [from](bool again) {
        if (again && from)
            Importer::presentImportedDocuments(from);
    };
    if (!outcome) {
        // Nothing was copied: the staged rows stay for another try.
        pantry::Alert::confirm(presenter, localized::text(QStringLiteral("document.ImportFailed")),
                               outcome.error().message, localized::text(QStringLiteral(".OK")),
                               localized::text(QStringLiteral("document.ReviewAgain")), false, reviewAgain);
        return;
    }
    if (!outcome->complete()) {
        // With 5 chosen and 3 imported, the title speaks of 3 and the message of 2.
        const int failed = outcome->chosen - outcome->imported;
        pantry::Alert::confirm(presenter, title(outcome->imported),
                               localized::formatted(QStringLiteral("document.NotImported"), failed),
                               localized::text(QStringLiteral(".OK")),
                               localized::text(QStringLiteral("document.ReviewAgain")), false, reviewAgain);
        return;
    }
    // Clearing is scheduled without waiting for the message to be dismissed.
    scheduleClearStagedDocuments(documents);
    pantry::Alert::inform(presenter, title(outcome->imported),
                          localized::text(QStringLiteral("docuemnt.ImportDoneMessage")),
                          localized::text(QStringLiteral(".OK")));
}

} // namespace ImportResult

} // namespace nimo
