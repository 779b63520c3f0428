/*
 * Runs the list of stored recipes: it fetches those of the chosen section entry, orders and
 * filters them, shows them as rows keyed by object URI and passes a chosen row's recipe to the
 * recipe screen. Data goes from controller_ through fetched_, sorted_ and shown_ to rows_, and
 * updateSnapshot rebuilds the stages that were reset. Code that resets a stage has to call
 * updateSnapshot afterwards; updateSelection then brings the selected row and the recipe screen
 * back in line. Actions such as rowActivated and newRecipe replace the shown recipe through
 * CancelEditingGuard, so that an unsaved edit is settled first.
 */
#include "app/library/RecipeListController.h"

#include "app/library/DayTracker.h"
#include "app/library/RecipeActions.h"
#include "app/library/RecipeCommands.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeDrag.h"
#include "app/library/RecipeListSearch.h"
#include "app/library/RecipeThumbnails.h"
#include "app/library/RowHoverButtons.h"
#include "app/library/SearchScopeBar.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SidebarDrop.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "app/store/SyncingState.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/services/Planning.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/WhileAlive.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Symbols.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace nimo {

namespace {

// The text has to equal what RecipeListKeys::uri gives for the same recipe, because select and
// updateSelection look up rows and byUri_ entries with it.
QString uriOf(const StoredRecipe& recipe)
{
    return objectUriText(recipe.objectID());
}

// Null both for no recipe and for a recipe whose store is not a StoredRecipe, so callers can treat
// the two alike.
std::shared_ptr<StoredRecipe> storedRecipeOf(const std::shared_ptr<pantry::Recipe>& recipe)
{
    return recipe ? std::dynamic_pointer_cast<StoredRecipe>(recipe->store()) : nullptr;
}

} // namespace

// Only a count of 1 takes the singular text; 0 takes the plural like the rest. The number is
// grouped by the default locale, so 1234 reads 1,234 in US English. A thin space and an up
// arrowhead close the title.
QString recipeCountTitle(int count)
{
    const QString text = count == 1
                             ? QStringLiteral("1 ") + localized::text(QStringLiteral("count.Recipe"))
                             : QLocale().toString(count) + u' ' + localized::text(QStringLiteral("count.Recipes"));
    return text + QStringLiteral("\u2009\u2303");
}

RecipeListController::RecipeListController(QWidget* parent)
    : pantry::ViewControllerBase(parent),
      rows_(new RecipeRows),
      toolbar_(nullptr),
      hover_(nullptr),
      moreButton_(pantry::BarButton::default_(this)),
      syncIndicator_(new pantry::ActivityIndicator(pantry::ActivityIndicator::Style::medium, this)),
      message_(new RecipeListMessage(this))
{
    setWindowTitle(localized::text(QStringLiteral(".Recipes")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new RecipeListSearch(this, layout);
    search_->title = [] { return Content::recipes().title().value_or(QString()); };
    // Searching and selecting do not mix: opening the search ends selecting.
    search_->willOpen = [this] { setEditing(false); };
    search_->scopesDidChange = [this] { scopesDidChange(); };

    rows_->setParent(this);
    layout->addWidget(rows_, 1);
    search_->keyboardAfterClose = rows_->collectionView();
    message_->setVisible(false);
    // Rows and message have the same stretch, and updateMessage shows one of them at a time, so
    // whichever is visible fills the space under the search.
    layout->addWidget(message_, 1);

    toolbar_ = new RecipeListToolbar(this, rows_,
                                     {localized::withEllipsis(QStringLiteral(".Delete")), [this] { selectAllRecipes(); },
                                      [this] { deleteSelectedRecipes(); }, [this] { setEditing(false); },
                                      [this](pantry::Button* button) { return makeMoveMenu(button); }});
    countButton()->setMenuProvider([this](pantry::Button* button) { return makeCountMenu(button); });
    moreButton_->setImageName(QStringLiteral("ellipsis"));
    moreButton_->showsMenuAsPrimaryAction = true;
    // The button has a menu of its own only in the regular layout. In the compact one a press
    // expands the sheet bar, provided this list sits inside the compact controller, and no menu is
    // returned.
    moreButton_->setMenuProvider([this](pantry::Button* button) -> QMenu* {
        RootViewController* root = RootViewController::shared();
        if (!pantry::Appearance::prefersCompactAppearance())
            return makeMoreMenu(button);
        if (root && root->compactController() && root->compactController()->isAncestorOf(this))
            root->compactController()->sheetBar()->expand();
        return nullptr;
    });
    navigationItem().trailingItems = {moreButton_};

    filterTimer_.setSingleShot(true);
    filterTimer_.setInterval(100);
    connect(&filterTimer_, &QTimer::timeout, this, [this] { applyPendingFilter(); });
    // Emptied by Escape or by another list chosen, as much as by typing.
    connect(searchField(), &QLineEdit::textChanged, this, [this](const QString& text) { searchTextDidChange(text); });
    // The row callbacks receive a URI and look the recipe up when they run, not when they are set.
    // A recipe that has gone by then comes back as null, which makeContextMenu, startDrag,
    // fillCell, rowActivated and rowActions each handle.
    pointer_.menu = [this](const QString& uri) { return makeContextMenu(byUri_.value(uri), this); };
    pointer_.drag = [this](const QString& uri) { startDrag(uri); };
    pointer_.startSelecting = [this] { return startSelectingRows(recipeController(), [this] { setEditing(true); }); };
    // Both objects are watched because an item view gets its mouse events on the viewport, while
    // eventFilter takes the menu key's request from the view itself.
    rows_->collectionView()->viewport()->installEventFilter(this);
    rows_->collectionView()->installEventFilter(this);
    rows_->fill = [this](RecipeListViewCell& cell, const QString& uri) { fillCell(cell, uri); };
    rows_->activated = [this](const QString& uri) { rowActivated(uri); };
    rows_->rowActions = [this](const QString& uri, bool leading) { return rowActions(byUri_.value(uri), leading); };
    rows_->showsRowButtons = true;
    hover_ = new RowHoverButtons(rows_->collectionView());
    hover_->isAllowed = [this] { return !isEditing(); };
    makeRowShortcuts();
    SyncingState::addObserver(this, [this] { updateSyncIndicator(); });
    updateSyncIndicator();
    rows_->followSelection(this, [this] { updateTitle(); });
}

RecipeListController::~RecipeListController() = default;

// The cast is unchecked, which holds because setRecipeController accepts nothing but a
// RecipeController. The result may be null, so callers test it before use.
RecipeController* RecipeListController::recipeController() const
{
    return static_cast<RecipeController*>(screen_.data());
}

void RecipeListController::setRecipeController(RecipeController* controller)
{
    screen_ = controller;
}

QLineEdit* RecipeListController::searchField() const
{
    return search_->field();
}

QList<QAbstractButton*> RecipeListController::scopeButtons() const
{
    return search_->scopeBar()->buttons();
}

const std::shared_ptr<SearchScopes>& RecipeListController::scopes() const
{
    return search_->scopes();
}

// The rows are built before restoreSelection runs at the end, since that looks the saved URI up in
// byUri_, which updateSnapshot fills.
void RecipeListController::viewDidLoad()
{
    pantry::ViewControllerBase::viewDidLoad();
    makeFetchedResultsController();
    performFetch();
    updateSnapshot();
    updateTitle();
    auto& center = platform::NotificationCenter::default_();
    entryObserver_ = center.addObserver(Content::selectedItemDidChangeNotification, &Content::recipes(),
                                        [this](const platform::Notification&) {
                                            setEditing(false);
                                            // Clearing the field raises textChanged, which queues
                                            // an empty filter. resetFilterAndRefetch has to come
                                            // after it: it drops the queued text, so the timer
                                            // later finds nothing to do and the list is not
                                            // fetched a second time.
                                            searchField()->clear();
                                            resetFilterAndRefetch();
                                            updateTitle();
                                        });
    // A renamed category titles the list at once.
    renameObserver_ = center.addObserver(Content::selectionDidChangeNotification, &Content::recipes(),
                                         [this](const platform::Notification&) {
                                             updateTitle();
                                             updateMessage();
                                         });
    // Another section in front forgets which recipe was chosen here.
    sectionObserver_ = center.addObserver(Content::didChangeNotification, nullptr, [this](const platform::Notification&) {
        if (&Content::current() == &Content::recipes())
            return;
        platform::Defaults::standard().remove(selectionStateKey());
        if (recipeController() && recipeController()->isPushedOverLayout())
            recipeController()->close();
    });
    reloadObserver_ = center.addObserver(Store::didReloadNotification, nullptr, [this](const platform::Notification&) {
        RecipeListKeys::forget();
        // A results controller is tied to the view context it was made with, so a reload needs a
        // new one made from the store's present context. The kept keys are dropped before that,
        // and updateSnapshot makes them anew for the new objects.
        makeFetchedResultsController();
        performFetch();
        updateSnapshot();
        updateSelection();
    });
    DayTracker::shared().addObserver(this, [this] {
        if (pantry::Settings::shared().calendarDisplayInRecipeLists())
            updateSnapshot();
    });
    pantry::Settings::shared().add(this, pantry::Settings::calendarDisplayInRecipeListsKey,
                                   [this] { rows_->reloadCells(); });
    // The meal plan may announce its changes from its own queue.
    planningObserver_ =
        center.addObserver(pantry::Planning::listChangedNotification, nullptr, [this](const platform::Notification&) {
            // The queued call runs on the list's own thread, where widgets may be touched. With
            // the list as its context object, Qt drops the call if the list is destroyed before it
            // runs.
            QMetaObject::invokeMethod(
                this, [this] { rows_->reloadCells(); }, Qt::QueuedConnection);
        });
    memoryObserver_ = center.addObserver(AppDelegate::didReceiveMemoryWarningNotification, nullptr,
                                         [this](const platform::Notification&) {
                                             // Thumbnails and keys can be made again from the
                                             // recipes, which is why they are what is given up
                                             // here. The fetched recipes, their order and the rows
                                             // stay.
                                             thumbnails_.forgetAll();
                                             RecipeListKeys::forget();
                                             rows_->collectionView()->viewport()->update();
                                         });
    restoreSelection();
}

int RecipeListController::sort() const
{
    return pantry::Settings::shared().sorting(contentIdentifier);
}

void RecipeListController::setSort(int sort)
{
    pantry::Settings::shared().setSorting(sort, contentIdentifier);
    // The parameter hides the method, hence this->sort(), which reads back the value just stored.
    // Since configureQuery keeps sort descriptors out of the fetch, only sorted_ is reset:
    // fetched_, byUri_ and the search index remain valid, and a filter in force applies to the new
    // order.
    const auto query = RecipeListQuery::query(Content::recipes().selectedItem(), this->sort());
    sortDescriptor_ = query.sortDescriptors.front();
    sorted_.reset();
    updateSnapshot();
    updateSelection();
}

// Runs for a new request and again in performFetch, so an entry chosen in between finds its way
// into the existing request. It also sets sortable_, on which makeCountMenu decides whether to
// offer the sorts.
void RecipeListController::configureQuery(platform::FetchRequest& request)
{
    const auto query = RecipeListQuery::query(Content::recipes().selectedItem(), sort());
    RecipeListQuery::configure(request, query);
    sortable_ = query.sortable;
    // The list orders what the store gives with keys it keeps, so that a change of sort
    // reads nothing again.
    sortDescriptor_ = query.sortDescriptors.front();
    request.sortDescriptors.clear();
}

// Builds the controller without reading anything: performFetch has to follow before updateSnapshot
// can show recipes. Whatever was made of the former controller's objects is forgotten at the end.
void RecipeListController::makeFetchedResultsController()
{
    auto request = RecipeObject::activeStoreFetchRequest();
    request.includesPendingChanges = false;
    // What orders the rows; the rest of a recipe is read once its row is drawn or searched.
    request.propertiesToFetch = QStringList{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("date")};
    configureQuery(request);
    controller_ = std::make_unique<platform::FetchedResultsController>(request, Store::shared().viewContext());
    platform::FetchedResultsController::Delegate delegate;
    // A changed recipe may have gained, changed or lost its first picture, and its keys; the list
    // hears of its own changes before the kept keys do.
    delegate.didChangeObject = [this](const platform::ManagedObject::Ptr& object, auto, auto type, auto) {
        if (type == platform::FetchedResultsController::ChangeType::Insert)
            return;
        // One change that is not an insertion rules out the short way for the whole batch. Fifty
        // insertions alone go through addFetched; fifty insertions and one update end in
        // forgetFetched, and all rows are keyed again.
        onlyInserted_ = false;
        thumbnails_.forget(objectUriText(object->objectID()));
        if (const auto* recipe = dynamic_cast<const StoredRecipe*>(object.get()))
            RecipeListKeys::forget(*recipe);
    };
    delegate.didChangeContent = [this] {
        // Recipes that only came, as an import's batches do, are added to what was made of
        // the others.
        if (!onlyInserted_ || !addFetched())
            forgetFetched();
        // The flag starts afresh for the next batch whichever way this one went. Both ways have
        // left sorted_ empty, so updateSnapshot orders the recipes again.
        onlyInserted_ = true;
        updateSnapshot();
    };
    controller_->setDelegate(std::move(delegate));
    forgetFetched();
}

// byUri_ is not cleared here. It keeps the former recipes until the next updateSnapshot fills it
// again, so a lookup in between still gets an answer.
void RecipeListController::forgetFetched()
{
    index_.clear();
    fetched_.reset();
    sortKeys_.forget();
    sorted_.reset();
}

// Takes the short way only if the recipes already kept are the unchanged beginning of the new
// result. With A, B, C kept, a result of A, B, C, D, E adds D and E, while A, D, B, C returns
// false. The size test has to come first, because std::equal reads as many new objects as there
// are kept ones.
bool RecipeListController::addFetched()
{
    const auto& objects = controller_->fetchedObjects();
    if (!fetched_ || objects.size() < fetched_->size() ||
        !std::equal(fetched_->begin(), fetched_->end(), objects.begin(), [](const auto& kept, const auto& object) {
            return static_cast<const platform::ManagedObject*>(kept.get()) == object.get();
        }))
        return false;
    // An object that is no StoredRecipe ends the loop after others may already have been added.
    // That does no harm, because the caller answers false with forgetFetched, which throws the
    // half-extended list away.
    for (size_t i = fetched_->size(); i < objects.size(); ++i) {
        auto recipe = std::dynamic_pointer_cast<StoredRecipe>(objects[i]);
        if (!recipe)
            return false;
        byUri_.insert(RecipeListKeys::uri(*recipe), recipe);
        fetched_->push_back(std::move(recipe));
    }
    sorted_.reset();
    return true;
}

void RecipeListController::performFetch()
{
    configureQuery(controller_->fetchRequest());
    if (const auto error = controller_->performFetch())
        qCWarning(lcApp) << "the recipe list could not be read:" << error->description();
    // Another entry over the same recipes, as All and Most Recent are, keeps what was made of
    // them; only their order is made again.
    const auto& objects = controller_->fetchedObjects();
    // Recipes are compared by identity and position, so the same ones in another order count as a
    // new result. In the same case index_, fetched_ and byUri_ survive; sorted_ goes either way,
    // because the entry may bring another sort descriptor.
    const bool same = fetched_ && fetched_->size() == objects.size() &&
                      std::equal(objects.begin(), objects.end(), fetched_->begin(), [](const auto& a, const auto& b) {
                          return a.get() == static_cast<const platform::ManagedObject*>(b.get());
                      });
    if (same)
        sorted_.reset();
    else
        forgetFetched();
}

void RecipeListController::updateSnapshot()
{
    // The fetched recipes are keyed once per fetch or change and ordered once per sort; typing
    // filters that order.
    if (!fetched_) {
        // The optional tells "not read yet" from "read and empty". An empty library leaves an
        // empty vector in it, which is not read again until forgetFetched resets it.
        fetched_.emplace();
        if (controller_) {
            fetched_->reserve(controller_->fetchedObjects().size());
            for (const auto& object : controller_->fetchedObjects())
                if (auto recipe = std::dynamic_pointer_cast<StoredRecipe>(object))
                    fetched_->push_back(std::move(recipe));
        }
        RecipeListKeys::make(*fetched_, sortDescriptor_.key == u"title");
        // The map covers all fetched recipes, including those a filter hides. Finding a URI here
        // therefore does not mean that it has a row; rows_->indexPath answers that.
        byUri_.clear();
        byUri_.reserve(qsizetype(fetched_->size()));
        for (const auto& object : *fetched_)
            byUri_.insert(RecipeListKeys::uri(*object), object);
    }
    if (!sorted_)
        sorted_ = sortKeys_.sorted(*fetched_, sortDescriptor_);
    shown_ = pipeline_.objects(*sorted_);
    QList<QString> items;
    items.reserve(qsizetype(shown_.size()));
    for (const auto& object : shown_)
        items.append(RecipeListKeys::uri(*object));
    rows_->showRows(items);
    updateCount();
    updateMessage();
}

// Works because updateSnapshot gives rows_ the URIs in the order of shown_, so a position there is
// also the row in the only section, 0. None for a recipe that is not listed at the moment, be it
// filtered out or not in the entry.
std::optional<pantry::IndexPath> RecipeListController::indexPath(const QString& recipeId) const
{
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i]->id() == recipeId)
            return pantry::IndexPath{0, int(i)};
    return std::nullopt;
}

void RecipeListController::fillCell(RecipeListViewCell& cell, const QString& uri)
{
    const auto object = byUri_.value(uri);
    if (!object)
        return;
    thumbnails_.fillCell(cell, *object, uri, rows_->collectionView()->viewport());
}

void RecipeListController::updateCount()
{
    // The count is that of the filtered rows: a search with 3 hits among 200 recipes shows 3.
    const int count = int(shown_.size());
    countButton()->setText(recipeCountTitle(count));
    toolbar_->update(count, isEditing());
}

void RecipeListController::updateMessage()
{
    const bool empty = shown_.empty();
    message_->setVisible(empty);
    rows_->setVisible(!empty);
    if (!empty)
        return;
    // A filter's message comes before the entry's, so a search in an empty entry still names the
    // words searched for. currentFilter_ is the text last applied, not what has been typed since.
    if (!currentFilter_.isEmpty()) {
        message_->setImageName(QStringLiteral("magnifyingglass"));
        message_->setTitle(localized::text(QStringLiteral("recipes.noRecipesWithFilter")));
        message_->setText(currentFilter_);
        message_->setHint(std::nullopt);
    } else if (const auto title = Content::recipes().title()) {
        const auto entry = Content::recipes().selectedItem();
        message_->setImageName(entry ? entry->image : std::nullopt);
        message_->setTitle(localized::text(QStringLiteral("recipes.noRecipesInList")));
        // An empty All is an empty library: say where recipes come from.
        const bool library = entry && entry->id == Content::EntryId::allRecipes;
        message_->setText(*title);
        message_->setHint(library ? std::optional(localized::text(QStringLiteral("recipes.howToAdd"))) : std::nullopt);
    } else {
        // Cleared rather than left as it was: a search's magnifier would stay over a message
        // that is about no search.
        message_->setImageName(std::nullopt);
        message_->setTitle(localized::text(QStringLiteral("recipes.noRecipes")));
        message_->setText(std::nullopt);
        message_->setHint(std::nullopt);
    }
}

void RecipeListController::updateTitle()
{
    const QString title = Content::recipes().title().value_or(localized::text(QStringLiteral(".Recipes")));
    setWindowTitle(rows_->title(title));
    search_->updatePlaceholder();
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void RecipeListController::searchWillOpen()
{
    search_->open();
}

void RecipeListController::searchTextDidChange(const QString& text)
{
    needsFilter_ = text;
    // The timer is not restarted by further typing, so the list keeps filtering during a long
    // input instead of waiting for a pause. Keystrokes at 0, 40 and 80 ms lead to one filter run
    // at about 100 ms, with the text of the last one.
    if (!filterTimer_.isActive())
        filterTimer_.start();
}

void RecipeListController::scopesDidChange()
{
    needsFilter_ = currentFilter_;
    // applyPendingFilter skips a text equal to currentFilter_, so that is emptied to have the same
    // words run against the new scopes. With "soup" applied, "soup" is now compared with nothing
    // and filters again. Without a filter both are empty and nothing happens, which is right, as
    // scopes matter only to a search.
    currentFilter_.clear();
    QTimer::singleShot(0, this, [this] { applyPendingFilter(); });
}

void RecipeListController::applyPendingFilter()
{
    if (!needsFilter_)
        return;
    const QString text = needsFilter_->trimmed();
    needsFilter_.reset();
    // Texts are compared after trimming, so a space typed after "soup" does no work. An emptied
    // field gets past this only if a filter was in force, and then takes the longer way through a
    // new fetch.
    if (text == currentFilter_)
        return;
    currentFilter_ = text;
    if (text.isEmpty()) {
        resetFilterAndRefetch();
        return;
    }
    const QStringList words = searchWords(text);
    // The block stays in the pipeline and runs at every updateSnapshot, so recipes that arrive
    // during a search are filtered too. The words are fixed in it, while the scopes are read
    // afresh at each match.
    pipeline_.filterBlock = [this, words](const RecipePipeline::Object& object) {
        return index_.matches(*object, words, scopes().get());
    };
    updateSnapshot();
    updateSelection();
}

void RecipeListController::resetFilterAndRefetch()
{
    currentFilter_.clear();
    needsFilter_.reset();
    pipeline_.filterBlock = nullptr;
    performFetch();
    rows_->collectionView()->scrollToTop();
    updateSnapshot();
    updateSelection();
}

// Unlike resetFilterAndRefetch, this keeps the filter in force and does not ask the view to scroll
// to the top.
void RecipeListController::refetch()
{
    performFetch();
    updateSnapshot();
    updateSelection();
}

void RecipeListController::updateSelection()
{
    const auto shown = recipeController() ? storedRecipeOf(recipeController()->recipe()) : nullptr;
    const QString uri = shown ? uriOf(*shown) : QString();
    auto* view = rows_->collectionView();
    // The selection here follows the recipe screen and is no choice of the user, so the view's own
    // signals are held back until the method returns.
    const QSignalBlocker quiet(view);
    // Rows picked while selecting are left alone. Otherwise every selected row but that of the
    // shown recipe is deselected; with no stored recipe on screen, that is all of them.
    if (!isEditing())
        for (const QString& item : rows_->selectedItems())
            if (item != uri)
                rows_->selectItem(item, false);
    if (!uri.isEmpty() && rows_->indexPath(uri)) {
        rows_->selectItem(uri);
        const QModelIndex index = rows_->modelIndex(uri);
        if (index.isValid())
            view->scrollTo(index);
        return;
    }
    // The shown recipe left the list. An edit in progress stays: it is neither lost nor saved
    // behind the user's back; an unedited recipe leaves the screen with its row.
    if (recipeController() && shown && !recipeController()->isEditingRecipe()) {
        // A filter can take the row away as well as a deletion can, so a search that does not
        // match the recipe on screen also clears the screen. saveSelection then finds nothing
        // shown and removes the saved URI.
        recipeController()->show(nullptr, false);
        saveSelection();
    }
}

void RecipeListController::rowActivated(const QString& uri)
{
    const auto object = byUri_.value(uri);
    if (!object || !recipeController() || isEditing())
        return;
    // Choosing the recipe already on screen only brings it to the front. It is not shown anew, so
    // an edit in progress goes on without a question.
    if (storedRecipeOf(recipeController()->recipe()) == object) {
        showChosenRow();
        return;
    }
    // Until the user has answered, the row of the recipe on screen stays selected.
    updateSelection();
    CancelEditingGuard::run(this, [this, object] {
        // The guard may wait for the user's answer, and the recipe screen can be gone by then, so
        // it is tested again. saveSelection has to follow show, because it reads the recipe from
        // the screen.
        if (!recipeController())
            return;
        recipeController()->show(std::make_shared<pantry::Recipe>(object, true), true);
        saveSelection();
        updateSelection();
        showChosenRow();
    });
}

void RecipeListController::select(const std::shared_ptr<StoredRecipe>& recipe)
{
    if (!recipe)
        return;
    const QString uri = uriOf(*recipe);
    // A recipe without a row in the chosen entry is looked for in All, but only while the recipes
    // section is in front; otherwise the entry chosen there is left alone.
    if (!rows_->indexPath(uri) && &Content::current() == &Content::recipes()) {
        if (const auto all = Content::recipes().item(Content::EntryId::allRecipes))
            Content::recipes().setSelectedItem(*all);
    }
    if (recipeController() && storedRecipeOf(recipeController()->recipe()) != recipe)
        recipeController()->show(std::make_shared<pantry::Recipe>(recipe, true), true);
    saveSelection();
    updateSelection();
    // This stops only for a recipe that is not among the fetched ones. One that a filter hides is
    // still in byUri_ and goes on to showChosenRow.
    if (!byUri_.contains(uri))
        return;
    // As if its row was clicked.
    showChosenRow();
}

void RecipeListController::showChosenRow()
{
    if (recipeShown)
        recipeShown();
    RegularViewController::rowChosenIn(this);
}

void RecipeListController::screenDidClose()
{
    if (recipeController() && !recipeController()->isEditingRecipe())
        recipeController()->show(nullptr, true);
    updateSelection();
    // The saved URI goes even if an edited recipe stayed on screen, so a list made later does not
    // open it by itself.
    platform::Defaults::standard().remove(selectionStateKey());
}

// A screen without a stored recipe behind it removes the saved URI instead of leaving the former
// one, which restoreSelection would otherwise bring back.
void RecipeListController::saveSelection()
{
    auto& defaults = platform::Defaults::standard();
    const auto shown = recipeController() ? storedRecipeOf(recipeController()->recipe()) : nullptr;
    if (shown)
        defaults.set(selectionStateKey(), uriOf(*shown));
    else
        defaults.remove(selectionStateKey());
}

void RecipeListController::restoreSelection()
{
    if (restored_)
        return;
    // Set before the lookup, so that a first try that finds nothing is not repeated later. A
    // missing or outdated URI, or no recipe screen, leaves things as they are.
    restored_ = true;
    const QString uri = platform::Defaults::standard().value(selectionStateKey()).toString();
    const auto object = byUri_.value(uri);
    if (!object || !recipeController())
        return;
    recipeController()->show(std::make_shared<pantry::Recipe>(object, true), true);
    updateSelection();
}

void RecipeListController::newRecipe()
{
    CancelEditingGuard::run(this, [this] {
        if (!recipeController())
            return;
        Content& recipes = Content::recipes();
        if (&Content::current() != &recipes) {
            // The entry is chosen before the section comes to the front, so the list does not
            // first appear with the former entry. If the recipes section is in front already, its
            // entry stays as it is.
            if (const auto recent = recipes.item(Content::EntryId::recentRecipes))
                recipes.setSelectedItem(*recent);
            Content::setCurrent(recipes);
        }
        recipeController()->show(nullptr, true);
        recipeController()->add();
        saveSelection();
        updateSelection();
        if (recipeShown)
            recipeShown();
    });
}

void RecipeListController::duplicate(const std::shared_ptr<RecipeObject>& recipe)
{
    CancelEditingGuard::run(this, [this, recipe] {
        if (!recipeController())
            return;
        // The screen's duplicate takes no argument and works on the recipe it shows, so the
        // original has to be shown first.
        recipeController()->show(std::make_shared<pantry::Recipe>(recipe, true), true);
        recipeController()->duplicate();
        updateSelection();
        if (recipeShown)
            recipeShown();
    });
}

bool RecipeListController::isEditing() const
{
    return rows_->isEditing();
}

void RecipeListController::setEditing(bool editing)
{
    // Asking for the present state does nothing, so opening the search or changing the entry can
    // end selecting without checking. Ending it for real runs updateSelection, which drops the
    // picked rows; code that needs them has to read them first, as deleteSelectedRecipes and
    // moveSelectedRecipes do.
    if (editing == isEditing())
        return;
    hover_->hide();
    toolbar_->setEditing(editing, int(shown_.size()));
    updateTitle();
    if (!editing)
        updateSelection();
}

// Gives the recipes in list order, not in the order of picking: picking the third row and then the
// first yields first, third. Outside selecting the result is empty, even though the shown recipe's
// row is selected.
QList<std::shared_ptr<const pantry::Recipe>> RecipeListController::selectedRecipes() const
{
    QList<std::shared_ptr<const pantry::Recipe>> chosen;
    if (!isEditing())
        return chosen;
    const QList<QString> picked = rows_->selectedItems();
    const QSet<QString> selected(picked.begin(), picked.end());
    for (const QString& uri : rows_->snapshot().itemIdentifiers())
        if (selected.contains(uri))
            if (auto recipe = std::dynamic_pointer_cast<RecipeObject>(byUri_.value(uri)))
                chosen.append(std::make_shared<pantry::Recipe>(recipe, true));
    return chosen;
}

void RecipeListController::deleteSelectedRecipes()
{
    platform::ObjectIDList chosen;
    for (const QString& uri : rows_->selectedItems())
        if (auto object = byUri_.value(uri))
            chosen.append(object->objectID());
    if (chosen.empty())
        return;
    // The object IDs are collected and captured by value because the answer comes later and
    // setEditing(false) drops the picked rows. Selecting ends after a refusal too, and whileAlive
    // ignores an answer that arrives once the list is gone.
    const auto answered = [this, chosen](bool confirmed) {
        setEditing(false);
        if (confirmed)
            RecipeActions::delete_(chosen, this);
    };
    pantry::Alert::confirmBatchRecipeDelete(this, platform::whileAlive(this, answered),
                                            RecipeActions::deleteLosesEdit(chosen, this));
}

QMenu* RecipeListController::makeCountMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    RecipeListToolbar::addSearchAndSelect(menu, this, searchField(), [this] {
        // Selecting rows leaves the recipe screen; an unsaved edit is asked about first.
        CancelEditingGuard::run(this, [this] {
            if (recipeController())
                recipeController()->show(nullptr, true);
            setEditing(true);
        });
    });
    if (!sortable_)
        return menu;
    RecipeListToolbar::addSorts(menu, sort(), this, [this](int value) {
        // Choosing the sort already in force is ignored, so the rows are not ordered again for
        // nothing.
        if (value != sort())
            setSort(value);
    });
    return menu;
}

QMenu* RecipeListController::makeContextMenu(const std::shared_ptr<StoredRecipe>& object, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto recipe = std::dynamic_pointer_cast<RecipeObject>(object);
    if (!recipe)
        return menu;
    using RecipeCommands::Command;
    // Whatever is neither categories nor share is taken as export here. Another command with a
    // submenu needs a branch of its own in this lambda and a case in perform.
    const auto submenu = [this, recipe](Command command) -> QMenu* {
        const auto& services = AppServices::shared();
        if (command == Command::categories)
            return RecipeActions::makeCategoriesMenu(recipe, this);
        if (command == Command::share)
            return services.shareRecipe(std::make_shared<pantry::Recipe>(recipe, true), this, this);
        return services.exportRecipe(std::make_shared<pantry::Recipe>(recipe, true), this);
    };
    RecipeCommands::fillMenu(
        menu, RecipeCommands::facts(recipe), this, [this, recipe](Command command) { perform(command, recipe); },
        submenu);
    return menu;
}

void RecipeListController::perform(RecipeCommands::Command command, const std::shared_ptr<RecipeObject>& recipe)
{
    using RecipeCommands::Command;
    switch (command) {
    case Command::wantToCook:
        // The flag is negated as it stands when the command runs, not as it was when the menu was
        // built.
        RecipeActions::setWantToCook(recipe, !recipe->wantToCook(), this);
        break;
    case Command::favorite:
        RecipeActions::setFavorite(recipe, !recipe->favorite(), this);
        break;
    case Command::addToCalendar:
        SidebarDrop::addToCalendar(recipe);
        break;
    case Command::addToGroceries:
        SidebarDrop::addToGroceries(recipe);
        break;
    case Command::print:
        if (const auto& print = AppServices::shared().printRecipe)
            print(std::make_shared<pantry::Recipe>(recipe, true), this);
        break;
    case Command::copyNimoLink:
        RecipeActions::copyLink(recipe);
        break;
    case Command::openInBrowser:
        openInBrowser(recipe->link());
        break;
    case Command::duplicate:
        duplicate(recipe);
        break;
    case Command::delete_:
        RecipeActions::confirmDelete(recipe, this);
        break;
    // These three do their work through the submenus that makeContextMenu builds, so there is
    // nothing to perform for them.
    case Command::categories:
    case Command::share:
    case Command::export_:
        break;
    }
}

void RecipeListController::openInBrowser(const std::optional<QString>& link)
{
    // The two dereferences below rest on this test: isBrowsable has to refuse a missing link and
    // one that gives no URL.
    if (!SidebarDrop::isBrowsable(link))
        return;
    const QUrl url = *pantry::String::url(*link);
    CancelEditingGuard::run(this, [url] {
        if (const auto& open = AppServices::shared().openURLInBrowser)
            open(url);
    });
}

QMimeData* RecipeListController::dragData(const QString& uri) const
{
    const auto object = byUri_.value(uri);
    return object ? RecipeDrag::mimeData(object) : nullptr;
}

void RecipeListController::startDrag(const QString& uri)
{
    const auto object = byUri_.value(uri);
    // The recipe being edited stays put while its row is selected.
    if (!object || (recipeController() && recipeController()->isEditingRecipe() &&
                    storedRecipeOf(recipeController()->recipe()) == object))
        return;
    // The test above has already found the recipe under this URI, so dragData does not return null
    // here.
    RecipeDrag::start(this, dragData(uri));
}

void RecipeListController::selectAllRecipes()
{
    rows_->selectAllQuietly();
    updateTitle();
}

QMenu* RecipeListController::makeMoveMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addSection(localized::withEllipsis(QStringLiteral(".AddTo")).toUpper());
    Content& recipes = Content::recipes();
    // Each category is captured as it is when the menu is built. The two fixed entries further
    // down are captured by id alone, and one the section does not have is left out of the menu.
    for (const Source::Item& category : recipes.childItems())
        RecipeActions::addMenuAction(menu, category.displayTitle(), QStringLiteral("tag"), this,
                                     [this, category] { moveSelectedRecipes(category); });
    menu->addSeparator();
    for (const QString& id : {Content::EntryId::wantToCook, Content::EntryId::favorites}) {
        const auto entry = recipes.item(id);
        if (!entry)
            continue;
        RecipeActions::addMenuAction(menu, entry->displayTitle(), entry->image.value_or(QString()), this, [this, id] {
            // The entry as the section has it now.
            if (const auto current = Content::recipes().item(id))
                moveSelectedRecipes(*current);
        });
    }
    return menu;
}

void RecipeListController::moveSelectedRecipes(const Source::Item& item)
{
    std::vector<std::shared_ptr<StoredRecipe>> chosen;
    for (const QString& uri : rows_->selectedItems())
        if (auto object = byUri_.value(uri))
            chosen.push_back(std::move(object));
    // The recipes go the same way as a drop on the sidebar entry, and this has to happen before
    // setEditing drops the picked rows. With nothing picked, selecting still ends.
    if (!chosen.empty())
        SidebarDrop::drop(item, chosen);
    setEditing(false);
}

QList<pantry::ContextualAction> RecipeListController::rowActions(const std::shared_ptr<StoredRecipe>& object,
                                                                 bool leading)
{
    using Action = pantry::ContextualAction;
    const auto recipe = std::dynamic_pointer_cast<RecipeObject>(object);
    if (!recipe)
        return {};
    const RecipeCommands::Facts facts = RecipeCommands::facts(recipe);
    QList<Action> actions;
    for (const RecipeCommands::Command command : RecipeCommands::hoverCommands(leading)) {
        const auto validation = RecipeCommands::validate(command, facts);
        if (!validation.offered)
            continue;
        // Nothing is done without a list to ask from and to tell.
        auto run = platform::whileAlive(this, [this, command, recipe] { perform(command, recipe); });
        Action action(validation.destructive ? Action::Style::destructive : Action::Style::normal,
                      RecipeCommands::buttonTitle(validation),
                      [run, destructive = validation.destructive](Action&, std::function<void(bool)> done) mutable {
                          // A destructive command such as Delete has only asked for confirmation
                          // when run returns, so it reports false; the row is not gone yet. An
                          // action such as the favorite one reports true.
                          run();
                          done(!destructive);
                      });
        action.symbol = validation.buttonSymbol;
        actions << (validation.destructive ? action.applyingDefaultImageConfiguration() : action.monochrome());
    }
    return actions;
}

// Goes by the view's current index, the row the keyboard is on, not by the selection. Null if
// there is no such row or its recipe is not a RecipeObject.
std::shared_ptr<RecipeObject> RecipeListController::currentRowRecipe() const
{
    const auto uri = rows_->itemIdentifier(rows_->collectionView()->currentIndex());
    return uri ? std::dynamic_pointer_cast<RecipeObject>(byUri_.value(*uri)) : nullptr;
}

void RecipeListController::makeRowShortcuts()
{
    // The current row's actions that the recipe menu of the window does not carry; Delete
    // asks to delete it (the list view runs the row's destructive action).
    for (const RecipeCommands::Command command : RecipeCommands::shortcutCommands()) {
        auto* action = new QAction(this);
        // Validated with empty facts just to learn the shortcut, as no row is known yet. Whether
        // the command is offered is decided on each trigger, with the facts of the row current at
        // that moment.
        action->setShortcut(RecipeCommands::validate(command, {}).shortcut);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [this, command] {
            const auto recipe = currentRowRecipe();
            if (recipe && !isEditing() && RecipeCommands::validate(command, RecipeCommands::facts(recipe)).offered)
                perform(command, recipe);
        });
        // With the action added to the list view and the context set above, the shortcut works
        // only while the focus is in the list view or a child of it.
        rows_->collectionView()->addAction(action);
    }
}

QMenu* RecipeListController::makeMoreMenu(QWidget* parent)
{
    Content& recipes = Content::recipes();
    QMenu* menu = recipes.sourceRegular().menu(false, parent);
    bool first = true;
    for (const Source::Item& category : recipes.childItems()) {
        if (category.title.value_or(QString()).isEmpty())
            continue;
        // The exchange is true just once, so one separator precedes the first titled category. If
        // no category has a title, none is added.
        if (std::exchange(first, false))
            menu->addSeparator();
        QAction* action =
            menu->addAction(platform::Symbols::icon(category.image.value_or(QString())), category.displayTitle());
        connect(action, &QAction::triggered, menu, [category] { category.perform(); });
    }
    return menu;
}

void RecipeListController::updateSyncIndicator()
{
    // The bar shows the indicator only while the store syncs.
    auto& items = navigationItem().leadingItems;
    // Taken out before it may be added again, so repeated calls during one sync do not put the
    // indicator into the bar twice.
    items.removeAll(QPointer<QWidget>(syncIndicator_));
    if (Store::shared().isSyncing()) {
        items.append(syncIndicator_);
        syncIndicator_->startAnimating();
    } else {
        syncIndicator_->stopAnimating();
    }
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

bool RecipeListController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rows_->collectionView()) {
        // The menu key opens the current row's whole menu, as a click does.
        if (event->type() != QEvent::ContextMenu || isEditing())
            return false;
        auto* view = rows_->collectionView();
        const auto uri = rows_->itemIdentifier(view->currentIndex());
        if (!uri)
            return false;
        QMenu* menu = makeContextMenu(byUri_.value(*uri), this);
        // The menu is made for this one request and deletes itself on closing. A key press has no
        // pointer position, so it opens at the middle of the current row.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->viewport()->mapToGlobal(view->visualRect(view->currentIndex()).center()));
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        // A click on the row already on screen changes no selection, yet brings its recipe in
        // front as any chosen row does.
        const QString uri = pointer_.takePressed();
        const auto shown = recipeController() ? storedRecipeOf(recipeController()->recipe()) : nullptr;
        // Press and release have to be on the same row, so a press released over another row
        // activates nothing here. While selecting, rowActivated itself returns without doing
        // anything.
        if (!uri.isEmpty() && uri == rows_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint()) &&
            shown && shown == byUri_.value(uri))
            rowActivated(uri);
    }
    return pointer_.handle(event, *rows_, isEditing(), !isEditing());
}

} // namespace nimo
