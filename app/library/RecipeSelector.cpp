/*
 * Fills a list with the library's recipes, narrows it by typed text and the chosen search fields,
 * and hands one picked recipe to a callback. Data runs one way: performFetch() reads the store
 * into fetched_, the pipeline turns that into shown_, and updateSnapshot() passes the URIs of
 * shown_ to the rows, with byUri_ leading back from a URI to its recipe. Typing or a change of
 * fields works again from fetched_, while a newly selected entry of the recipes section fetches
 * anew. Picking a row ends in choose(), which runs the handler first and closes the sheet after
 * it.
 */
#include "app/library/RecipeSelector.h"

#include "app/library/RecipeActions.h"
#include "app/library/RecipeListMessage.h"
#include "app/library/RecipeThumbnails.h"
#include "app/library/SearchScopeBar.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Settings.h"
#include "framework/ui/Button.h"
#include "framework/ui/NavigationController.h"
#include "framework/ui/SearchController.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Popover.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QVBoxLayout>

namespace nimo {

namespace {

platform::FetchRequest selectorFetchRequest(bool withInstructionsOnly)
{
    auto request = RecipeObject::activeStoreFetchRequest();
    request.includesPendingChanges = false;
    if (withInstructionsOnly)
        request.predicate = platform::Predicate::notEqual(QStringLiteral("instructions"), QString()) &&
                            !platform::Predicate::isNull(QStringLiteral("instructions"));
    // The flag after each key means ascending. False puts set flags before unset ones, so a
    // want-to-cook "Waffles" comes before an unmarked "Apple pie"; titles decide only between
    // recipes whose two flags are equal.
    request.sortDescriptors = {
        {QStringLiteral("wantToCook"), false},
        {QStringLiteral("favorite"), false},
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    return request;
}

} // namespace

RecipeSelector::RecipeSelector(QWidget* parent)
    : pantry::ViewControllerBase(parent),
      rows_(new RecipeRows),
      search_(new pantry::SearchController(this)),
      countButton_(new pantry::Button(this)),
      message_(new RecipeListMessage(this)),
      scopes_(std::make_shared<SearchScopes>())
{
    setObjectName(QStringLiteral("RecipeSelector"));
    // The bar and the filter block share this one scopes object, so a field switched in the bar is
    // what the next match reads.
    scopeBar_ = new SearchScopeBar(scopes_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 6, 12, 6);
    searchRow->addWidget(search_->searchBar());
    layout->addLayout(searchRow);
    layout->addWidget(scopeBar_);
    // The rows were made without a parent; from here this widget owns them.
    rows_->setParent(this);
    layout->addWidget(rows_, 1);
    message_->setVisible(false);
    // The message has the same stretch as the rows because the two take turns in one place:
    // updateSnapshot() shows exactly one of them.
    layout->addWidget(message_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(12, 4, 12, 8);
    bottom->addStretch();
    bottom->addWidget(countButton_);
    bottom->addStretch();
    layout->addLayout(bottom);
    countButton_->setTitleColor(pantry::Button::State::normal, pantry::Color::secondaryText());
    countButton_->showsMenuAsPrimaryAction = true;
    countButton_->setMenuProvider([this](pantry::Button* button) { return makeMoreMenu(button); });

    // Each edit restarts the 100 ms wait, so a quickly typed word filters once, after its last
    // letter, and not once per letter.
    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(100);
    connect(&filterTimer_, &QTimer::timeout, this, [this] { applyFilter(); });
    connect(search_->searchBar(), &QLineEdit::textEdited, this, [this] { filterTimer_.start(); });
    scopeBar_->scopesDidChange = [this] {
        // The text is the same as before when only the fields change, and applyFilter() returns
        // early on an unchanged text. Forgetting the current filter makes it match again; with an
        // empty search field there is still nothing to do.
        currentFilter_.clear();
        applyFilter();
    };
    rows_->fill = [this](RecipeListViewCell& cell, const QString& uri) { fillCell(cell, uri); };
    rows_->activated = [this](const QString& uri) {
        // The row is found by its object, since the callback brings a URI and choose() takes a
        // position in shown_. A URI that is no longer listed looks up as null and matches no row.
        for (size_t i = 0; i < shown_.size(); ++i)
            if (byUri_.value(uri) == shown_[i])
                choose(int(i));
    };
    // Selecting a single row already counts as picking it. An empty or multiple selection picks
    // nothing, and should both paths report the same row, chosen_ lets the first one through
    // alone.
    QObject::connect(rows_->collectionView(), &platform::SnapshotListView::selectedIdsChanged, this, [this] {
        if (const auto selected = rows_->selectedItems(); selected.size() == 1)
            rows_->activated(selected.first());
    });

    auto* cancelButton = pantry::BarButtonItem::make(
        localized::text(QStringLiteral(".Cancel")), pantry::BarButtonItem::ButtonType::cancel, [this] { cancel(); },
        this);
    navigationItem().leadingItems = {cancelButton};
}

RecipeSelector::~RecipeSelector() = default;

QLineEdit* RecipeSelector::searchField() const
{
    return search_->searchBar();
}

// The first fetch happens here, so withInstructionsOnly and the pipeline's blocks have to be set
// before the view loads. The observer is registered after it and listens to the recipes section
// alone.
void RecipeSelector::viewDidLoad()
{
    pantry::ViewControllerBase::viewDidLoad();
    performFetch();
    const QString title = Content::recipes().title().value_or(localized::text(QStringLiteral(".Recipes")));
    setWindowTitle(title);
    search_->setPlaceholderText(localized::text(QStringLiteral(".SearchIn")).replace(QStringLiteral("%@"), title));
    entryObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::selectedItemDidChangeNotification, &Content::recipes(),
        [this](const platform::Notification&) { filterDidChange(); });
}

void RecipeSelector::performFetch()
{
    auto request = selectorFetchRequest(withInstructionsOnly);
    auto fetched = Store::shared().viewContext()->fetch<RecipeObject>(request);
    if (fetched.error)
        qCWarning(lcApp) << "the recipes to pick from could not be read:" << fetched.error->message;
    // The rows are replaced even after a failed read, by whatever objects came with the error. The
    // index is emptied before updateSnapshot(), because an active filter block consults it while
    // the rows are being rebuilt.
    fetched_.assign(fetched.objects.begin(), fetched.objects.end());
    index_.clear();
    updateSnapshot();
}

void RecipeSelector::updateSnapshot()
{
    shown_ = pipeline_.objects(fetched_);
    // Lookups are rebuilt together with shown_ and before showRows(), since filling a cell and
    // picking a row both go through byUri_.
    byUri_.clear();
    QList<QString> items;
    items.reserve(qsizetype(shown_.size()));
    for (const auto& object : shown_) {
        const QString uri = objectUriText(object->objectID());
        items.append(uri);
        byUri_.insert(uri, object);
    }
    rows_->showRows(items);
    const int count = int(shown_.size());
    countButton_->setVisible(count > 0);
    countButton_->setText(recipeCountTitle(count));
    const bool empty = shown_.empty();
    message_->setVisible(empty);
    rows_->setVisible(!empty);
    if (!empty)
        return;
    // An empty list has two explanations: without a filter there are no recipes to offer, with one
    // nothing matched. The second also shows the searched text, so currentFilter_ must be up to
    // date before this runs.
    message_->setImageName(currentFilter_.isEmpty() ? std::nullopt : std::optional(QStringLiteral("magnifyingglass")));
    message_->setTitle(localized::text(currentFilter_.isEmpty() ? QStringLiteral("recipes.noRecipes")
                                                                : QStringLiteral("recipes.noRecipesWithFilter")));
    message_->setText(currentFilter_.isEmpty() ? std::nullopt : std::optional(currentFilter_));
}

// Compares the trimmed text with the filter in force, so typing a space after "soup" rebuilds
// nothing. The words are split once and kept in the block rather than split again for each recipe.
void RecipeSelector::applyFilter()
{
    const QString text = searchField()->text().trimmed();
    if (text == currentFilter_)
        return;
    currentFilter_ = text;
    if (text.isEmpty())
        pipeline_.filterBlock = nullptr;
    else
        pipeline_.filterBlock = [this, words = searchWords(text)](const RecipePipeline::Object& object) {
            return index_.matches(*object, words, scopes_.get());
        };
    updateSnapshot();
}

void RecipeSelector::filterDidChange()
{
    // The picker lists the whole collection whichever entry is chosen; only its title follows.
    filterTimer_.stop();
    // Clearing the field from code does not emit textEdited, so the timer stopped above stays
    // stopped. The filter is dropped before the fetch, or the new snapshot would still be narrowed
    // by the old words.
    searchField()->clear();
    currentFilter_.clear();
    pipeline_.filterBlock = nullptr;
    performFetch();
    rows_->collectionView()->scrollToTop();
    setWindowTitle(Content::recipes().title().value_or(localized::text(QStringLiteral(".Recipes"))));
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void RecipeSelector::fillCell(RecipeListViewCell& cell, const QString& uri)
{
    // A cell asked for with a URI outside the current snapshot is left as it is.
    const auto object = byUri_.value(uri);
    if (!object)
        return;
    thumbnails_.fillCell(cell, *object, uri, rows_->collectionView()->viewport());
}

QMenu* RecipeSelector::makeMoreMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Search")),
                                 QStringLiteral("magnifyingglass"), this,
                                 [this] { searchField()->setFocus(Qt::ShortcutFocusReason); });
    return menu;
}

// Rows outside the list and objects that are not a RecipeObject are refused before chosen_ is set,
// so a refused call does not use up the one choice. The handler runs while the sheet is still
// open.
void RecipeSelector::choose(int row)
{
    if (chosen_ || row < 0 || row >= int(shown_.size()))
        return;
    auto recipe = std::dynamic_pointer_cast<RecipeObject>(shown_[size_t(row)]);
    if (!recipe)
        return;
    // One choice per picker: a second click while the sheet closes chooses nothing more.
    chosen_ = true;
    if (handler)
        handler(recipe);
    cancel();
}

// Closes the window only if it is a dialog; anywhere else this does nothing.
void RecipeSelector::cancel()
{
    if (auto* sheet = qobject_cast<QDialog*>(window()))
        sheet->close();
}

void RecipeSelector::keyPressEvent(QKeyEvent* event)
{
    // Escape is dealt with here and not passed on, so the base class never sees it.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    pantry::ViewControllerBase::keyPressEvent(event);
}

void RecipeSelector::present(QWidget* presenter)
{
    // Loading first runs viewDidLoad(), so the list and its title are ready before the navigation
    // controller wraps them. A presenter that is a view controller shows the result itself; other
    // widgets go through a plain sheet.
    loadViewIfNeeded();
    QWidget* wrapped = wrapInNavigationController();
    if (auto* base = qobject_cast<pantry::ViewControllerBase*>(presenter)) {
        base->present(wrapped, true);
        return;
    }
    platform::Sheet::present(wrapped, presenter);
}

} // namespace nimo
