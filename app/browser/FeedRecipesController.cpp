/*
 * Lists the recipes read from the subscribed feeds, of one feed or of all, and opens, drags,
 * sorts, selects and deletes them. refetch builds a fetch from the section's selected item and the
 * stored sorting; updateSnapshot filters its results by the search and rebuilds shown_ and byUri_.
 * The rows know just URIs, so their callbacks look the recipe up in byUri_ and have to cope with
 * null for a row that has gone. Alerts and the edit guard answer later, which is why their
 * callbacks hold a QPointer to the screen.
 */
#include "app/browser/FeedRecipesController.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/FeedRefresher.h"
#include "app/browser/FeedsContent.h"
#include "app/browser/OpenInBrowser.h"
#include "app/library/RecipeActions.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeDrag.h"
#include "app/library/RecipeListController.h"
#include "app/library/RecipeListMessage.h"
#include "app/library/RecipeListSearch.h"
#include "app/library/SearchScopeBar.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/CompactViewController.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/shell/SheetBar.h"
#include "app/shell/SidebarDrop.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/ui/ActivityIndicator.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "framework/viewer/InfoView.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/ui/Symbols.h"

#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace nimo {

namespace {

// setSorting writes the order under this key and refetch reads it back, so both have to use the
// same one.
const QString feedsSortingKey = QStringLiteral("feeds");

QToolButton* barButton(const QString& symbol, const QString& toolTip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(platform::Symbols::icon(symbol));
    button->setToolTip(toolTip);
    // The button shows an icon without text, so the tool tip also serves as its name for assistive
    // tools.
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FeedRecipesController::FeedRecipesController(FeedsContent* section, QWidget* parent)
    : pantry::ViewControllerBase(parent),
      section_(section),
      rows_(new RecipeRows),
      message_(new RecipeListMessage(this)),
      refreshIndicator_(new pantry::ActivityIndicator(pantry::ActivityIndicator::Style::medium, this))
{
    setObjectName(QStringLiteral("FeedRecipesController"));
    setWindowTitle(localized::text(QStringLiteral(".Feeds")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    search_ = new RecipeListSearch(this, layout);
    search_->title = [this] { return section_->title().value_or(localized::text(QStringLiteral(".Feeds"))); };
    // Searching and selecting do not mix: opening the search ends selecting.
    search_->willOpen = [this] { setEditing(false); };
    search_->scopesDidChange = [this] { updateSnapshot(); };
    rows_->setParent(this);
    layout->addWidget(rows_, 1);
    search_->keyboardAfterClose = rows_->collectionView();
    message_->setVisible(false);
    // The message and the rows have the same stretch, and updateMessage shows one of them at a
    // time, so either fills the space under the search.
    layout->addWidget(message_, 1);

    refresh_ = barButton(QStringLiteral("arrow.clockwise"), localized::text(QStringLiteral("feeds.Refresh")), this);
    refresh_->setObjectName(QStringLiteral("RefreshFeedsButton"));
    more_ = barButton(QStringLiteral("ellipsis"), localized::text(QStringLiteral(".Feeds")), this);
    more_->setObjectName(QStringLiteral("FeedsMoreButton"));
    connect(refresh_, &QToolButton::clicked, this, [] { FeedRefresher::shared().refreshAll(); });
    connect(more_, &QToolButton::clicked, this, [this] {
        // The layout is asked for at each click, since it can change while the screen lives.
        if (pantry::Appearance::prefersCompactAppearance()) {
            compactMenu();
            return;
        }
        // The menu is built when it opens, so that it lists the subscriptions as they are now.
        QMenu* menu = makeFilterMenu(this);
        // popup() returns at once, so the menu has to outlive this handler; closing it deletes it,
        // or each click would leave one behind.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(more_->mapToGlobal(QPoint(0, more_->height())));
    });
    refreshIndicator_->hidesWhenStopped = true;

    toolbar_ = new RecipeListToolbar(
        this, rows_,
        {localized::withEllipsis(QStringLiteral("feeds.DeleteRecipe")), [this] { selectAllRecipes(); },
         [this] { deleteSelectedRecipes(); }, [this] { setEditing(false); },
         [this](pantry::Button* button) { return makeAddToMenu(button); }});
    countButton()->setMenuProvider([this](pantry::Button* button) { return makeMoreMenu(button); });
    connect(searchField(), &QLineEdit::textChanged, this, &FeedRecipesController::setSearchText);
    rows_->fill = [this](RecipeListViewCell& cell, const QString& uri) { fillCell(cell, uri); };
    rows_->activated = [this](const QString& uri) { rowActivated(uri); };
    rows_->rowActions = [this](const QString& uri, bool leading) { return rowActions(byUri_.value(uri), leading); };
    pointer_.menu = [this](const QString& uri) { return makeContextMenu(byUri_.value(uri), this); };
    pointer_.drag = [this](const QString& uri) { startDrag(uri); };
    pointer_.startSelecting = [this] {
        return startSelectingRows(recipeController, [this] { setEditing(true); });
    };
    // An item view gets its mouse events on its viewport, not on itself, so that is where
    // eventFilter has to listen.
    rows_->collectionView()->viewport()->installEventFilter(this);
    rows_->followSelection(this, [this] { updateTitle(); });

    selectionObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::selectedItemDidChangeNotification, section_, [this](const platform::Notification&) {
            // Another item was chosen in the section. Clearing a filled search field may already
            // refetch, by way of setSearchText and updateSnapshot; the explicit refetch covers an
            // empty field, which sends no textChanged.
            setEditing(false);
            searchField()->clear();
            refetch();
            rows_->collectionView()->scrollToTop();
            updateRefreshIndicator();
        });
    // A renamed feed titles the list, its search and its empty message at once.
    renameObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::selectionDidChangeNotification, section_, [this](const platform::Notification&) {
            // A new name leaves the set of recipes as it is, so nothing is fetched here.
            updateTitle();
            updateMessage();
        });
    refresherObserver_ = platform::NotificationCenter::default_().addObserver(
        FeedRefresher::didChangeNotification, nullptr,
        [this](const platform::Notification&) { updateRefreshIndicator(); });
    // The refresher is shared and can call this after the screen is gone, hence the QPointer.
    // Assigning replaces the handler of another list, and viewWillAppear claims it again.
    FeedRefresher::shared().refreshingStateChangedHandler = [self = QPointer<FeedRecipesController>(this)] {
        if (self)
            self->updateRefreshIndicator();
    };
    // The first fetch runs through updateSnapshot, which uses the search, the rows, the toolbar
    // and the message, so all of them have to exist by now.
    refetch();
    updateBarItems();
    updateRefreshIndicator();
}

FeedRecipesController::~FeedRecipesController() = default;

QLineEdit* FeedRecipesController::searchField() const
{
    return search_->field();
}

QList<QAbstractButton*> FeedRecipesController::scopeButtons() const
{
    return search_->scopeBar()->buttons();
}

void FeedRecipesController::viewWillAppear(bool animated)
{
    pantry::ViewControllerBase::viewWillAppear(animated);
    updateTitle();
    updateBarItems();
    // The list on screen is the one the refresher tells.
    FeedRefresher::shared().refreshingStateChangedHandler = [self = QPointer<FeedRecipesController>(this)] {
        if (self)
            self->updateRefreshIndicator();
    };
    updateRefreshIndicator();
}

void FeedRecipesController::updateBarItems()
{
    auto& item = navigationItem();
    item.trailingItems = {refresh_, more_};
    // In the compact layout the button opens the sheet, otherwise the filter menu, and its tip
    // follows.
    more_->setToolTip(pantry::Appearance::prefersCompactAppearance() ? localized::text(QStringLiteral(".Feeds"))
                                                                     : localized::text(QStringLiteral("feeds.All")));
    // A screen outside a navigation controller has no bar to update.
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

// Replaces the results with a new fetch for the selected item and the stored order. Run it when
// either changes; a change of the search needs updateSnapshot alone.
void FeedRecipesController::refetch()
{
    auto request = FeedRecipeObject::fetchRequest();
    request.includesPendingChanges = false;
    request.sortDescriptors = {RecipeListQuery::sortDescriptor(pantry::Settings::shared().sorting(feedsSortingKey))};
    // updateSnapshot compares filter_ with the selected feed and calls back here when they differ,
    // so it has to be set before that call or the two would call each other without end.
    filter_ = selectedFeedId();
    // Without a selected feed there is no predicate, and the recipes of all feeds are fetched.
    if (filter_)
        request.predicate = platform::Predicate::equal(QStringLiteral("feedId"), *filter_);
    results_ = std::make_unique<platform::FetchedResultsController>(request, LocalStore::shared().viewContext());
    results_->setDelegate({nullptr, nullptr, [this] { updateSnapshot(); }});
    // A failed fetch is logged, and the screen is still brought up to date from what results_
    // holds.
    if (const auto error = results_->performFetch())
        qCWarning(lcFeeds) << "The feed recipes could not be read:" << error->description();
    updateSnapshot();
    updateTitle();
}

// Turns the fetched results into rows: it filters them, rebuilds the lookups and then updates the
// selection, the count, the toolbar and the message. It also runs when the fetched results change.
void FeedRecipesController::updateSnapshot()
{
    if (!results_)
        return;
    // The results belong to another feed than the one selected now. refetch sets filter_ and comes
    // back here, where the two then agree.
    if (selectedFeedId() != filter_) {
        refetch();
        return;
    }
    // The titles are read before the rows are shown, because fillCell takes the feed names from
    // them.
    readFeedTitles();
    const QStringList words = searchWords(searchText_);
    SearchIndex index;
    shown_.clear();
    byUri_.clear();
    QList<QString> items;
    for (const auto& object : results_->fetchedObjects()) {
        auto recipe = std::dynamic_pointer_cast<FeedRecipeObject>(object);
        // Objects of another class are left out, and without search words every recipe passes. The
        // order of the fetch is kept.
        if (!recipe || (!words.isEmpty() && !index.matches(*recipe, words, search_->scopes().get())))
            continue;
        const QString uri = objectUriText(recipe->objectID());
        items.append(uri);
        byUri_.insert(uri, recipe);
        shown_.push_back(std::move(recipe));
    }
    // byUri_ has to be complete at this point, since filling a cell looks its recipe up there.
    rows_->showRows(items);
    updateSelection();
    countButton()->setText(recipeCountTitle(int(shown_.size())));
    toolbar_->update(int(shown_.size()), isEditing());
    updateMessage();
}

// Makes the list mark the recipe that the recipe screen shows. While selecting, the marks are the
// user's choice and stay untouched.
void FeedRecipesController::updateSelection()
{
    if (isEditing())
        return;
    const auto shown = recipeController && recipeController->recipe() ? recipeController->recipe()->store() : nullptr;
    const auto recipe = std::dynamic_pointer_cast<FeedRecipeObject>(shown);
    // A recipe that is not a feed's gives an empty URI, so the loop below takes away every mark.
    const QString uri = recipe ? objectUriText(recipe->objectID()) : QString();
    // The list view sends no signals of its own while the marks are adjusted; the blocker lifts
    // this when the method returns.
    const QSignalBlocker quiet(rows_->collectionView());
    for (const QString& item : rows_->selectedItems())
        if (item != uri)
            rows_->selectItem(item, false);
    // A recipe that the search or the feed filter leaves out has no row to mark.
    if (byUri_.contains(uri))
        rows_->selectItem(uri);
}

void FeedRecipesController::updateMessage()
{
    const bool empty = shown_.empty();
    message_->setVisible(empty);
    rows_->setVisible(!empty);
    if (!empty)
        return;
    // An empty search names the trimmed words, so "  soup " reads "soup"; a field with just spaces
    // counts as no search and gets the message of the list.
    if (!searchText_.trimmed().isEmpty()) {
        message_->setImageName(QStringLiteral("magnifyingglass"));
        message_->setTitle(localized::text(QStringLiteral("recipes.noRecipesWithFilter")));
        message_->setText(searchText_.trimmed());
        return;
    }
    const auto& selected = section_->selectedItem();
    message_->setImageName(selected ? selected->image : std::nullopt);
    message_->setTitle(localized::text(QStringLiteral("recipes.noRecipesInList")));
    message_->setText(section_->title().value_or(localized::text(QStringLiteral(".Feeds"))));
}

// None stands for a list that is not limited to one feed. A feed without an id gives an empty id
// and not none, so its list does not widen to all feeds.
std::optional<QString> FeedRecipesController::selectedFeedId() const
{
    const auto& selected = section_->selectedItem();
    if (selected)
        if (const auto feed = std::dynamic_pointer_cast<FeedObject>(selected->representedObject))
            return feed->id().value_or(QString());
    return std::nullopt;
}

// Leaves out what is blank or invalid: a title of " Soups " without a date gives the single entry
// "Soups", and neither of the two gives an empty line.
QList<RecipeListViewCell::InfoEntry> FeedRecipesController::infoLine(const std::optional<QString>& feedTitle,
                                                                     const std::optional<QDateTime>& date)
{
    QList<RecipeListViewCell::InfoEntry> entries;
    if (feedTitle && !feedTitle->trimmed().isEmpty())
        entries.append({QStringLiteral("wave.3.forward.circle"), feedTitle->trimmed()});
    if (date && date->isValid())
        entries.append({QStringLiteral("clock"), pantry::relativeDate(*date, QLocale().name())});
    return entries;
}

void FeedRecipesController::fillCell(RecipeListViewCell& cell, const QString& uri)
{
    const auto recipe = byUri_.value(uri);
    // The row may be filled after its recipe left the snapshot; the cell then stays as it is.
    if (!recipe)
        return;
    thumbnails_.fillCell(cell, *recipe, uri, rows_->collectionView()->viewport());
    const auto feedId = recipe->string(QStringLiteral("feedId"));
    // A recipe whose feed is not among the titles read shows its date alone.
    cell.info = infoLine(feedId && feedTitles_.contains(*feedId) ? std::optional(feedTitles_.value(*feedId))
                                                                  : std::nullopt,
                         recipe->date());
}

// Reads the feed names anew and tells whether they differ from the ones held before. A feed
// without an id is skipped, one without a title is kept with an empty name.
bool FeedRecipesController::readFeedTitles()
{
    QHash<QString, QString> titles;
    for (const auto& feed : section_->feeds())
        if (const auto id = feed->id())
            titles.insert(*id, feed->string(QStringLiteral("title")).value_or(QString()));
    // exchange stores a copy and returns the old map, so titles is still whole for the comparison:
    // "Soup" turned into "Stew" under the same id gives true.
    return std::exchange(feedTitles_, titles) != titles;
}

void FeedRecipesController::updateFeedTitle()
{
    // The rows name their feeds too.
    if (readFeedTitles())
        rows_->reloadCells();
    const auto& selected = section_->selectedItem();
    if (selected)
        if (const auto feed = std::dynamic_pointer_cast<FeedObject>(selected->representedObject))
            if (const auto title = feed->string(QStringLiteral("title"))) {
                setWindowTitle(*title);
                if (auto* navigation = pantry::enclosingNavigationController(this))
                    navigation->updateBar();
            }
}

// Sets the title from what rows_ makes of the section's name. Outside selecting, updateFeedTitle
// then puts the stored title of a selected feed in its place, so the order of the two matters.
void FeedRecipesController::updateTitle()
{
    const QString title = section_->title().value_or(localized::text(QStringLiteral(".Feeds")));
    setWindowTitle(rows_->title(title));
    if (!isEditing())
        updateFeedTitle();
    search_->updatePlaceholder();
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void FeedRecipesController::updateRefreshIndicator()
{
    // The bar shows the indicator only while the feeds shown are read.
    const bool refreshing = FeedRefresher::shared().isRefreshing();
    auto& items = navigationItem().leadingItems;
    // Taken out first in either case, so that repeated calls while refreshing do not list the
    // indicator twice.
    items.removeAll(QPointer<QWidget>(refreshIndicator_));
    if (refreshing) {
        items.append(refreshIndicator_);
        refreshIndicator_->startAnimating();
    } else {
        refreshIndicator_->stopAnimating();
    }
    // No second refresh can be started from this button while one runs.
    refresh_->setEnabled(!refreshing);
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void FeedRecipesController::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    // The search works on the results already fetched, so no new fetch is needed.
    updateSnapshot();
}

void FeedRecipesController::rowActivated(const QString& uri)
{
    // While selecting, a click on a row changes the selection and opens nothing.
    if (const auto recipe = byUri_.value(uri); recipe && !isEditing())
        showRecipe(recipe);
}

// Opens a recipe once the guard has dealt with an unsaved edit. The callback holds the recipe
// itself, so a new snapshot in the meantime does not change what is opened.
void FeedRecipesController::showRecipe(const std::shared_ptr<FeedRecipeObject>& recipe)
{
    if (!recipeController || !recipe)
        return;
    QPointer<FeedRecipesController> self(this);
    CancelEditingGuard::run(this, [self, recipe] {
        // The guard's answer may come after the list or the recipe screen has gone, so both are
        // tested again.
        if (!self || !self->recipeController)
            return;
        self->recipeController->showObject(recipe, true);
        // The mark follows what the recipe screen shows, so it is updated after showObject.
        self->updateSelection();
        if (self->recipeShown)
            self->recipeShown();
        RegularViewController::rowChosenIn(self);
    });
}

// Empties the recipe screen, which also takes the mark off the row. A recipe being edited stays
// open and keeps its mark.
void FeedRecipesController::screenDidClose()
{
    if (recipeController && !recipeController->isEditingRecipe())
        recipeController->show(nullptr, true);
    updateSelection();
}

void FeedRecipesController::setSorting(int value)
{
    // Stored first, because refetch reads the order from the settings.
    pantry::Settings::shared().setSorting(value, feedsSortingKey);
    refetch();
}

// Asks before deleting. The callback keeps the recipe and not its URI, so the right one is deleted
// even if the rows have changed by the time of the answer.
void FeedRecipesController::confirmDelete(const std::shared_ptr<FeedRecipeObject>& recipe)
{
    QPointer<FeedRecipesController> self(this);
    pantry::Alert::confirmRecipeDelete(this, recipe->title(), [self, recipe](bool confirmed) {
        if (confirmed)
            reportedIfFailed(deleteFeedRecipes({recipe}), self);
    });
}

bool FeedRecipesController::isEditing() const
{
    return rows_->isEditing();
}

void FeedRecipesController::setEditing(bool editing)
{
    // Callers ask for a mode without knowing the present one; a call that changes nothing ends
    // here.
    if (editing == isEditing())
        return;
    // The mode is switched first, since updateTitle and updateSelection both go by isEditing().
    toolbar_->setEditing(editing, int(shown_.size()));
    updateTitle();
    // Back from selecting, the user's marks give way to the one for the recipe on screen.
    if (!editing)
        updateSelection();
}

void FeedRecipesController::selectAllRecipes()
{
    rows_->selectAllQuietly();
    updateTitle();
}

// Gives the selected recipes that are in the present snapshot. With three rows selected and one of
// them no longer in byUri_, two come back.
std::vector<std::shared_ptr<FeedRecipeObject>> FeedRecipesController::selectedRecipes() const
{
    std::vector<std::shared_ptr<FeedRecipeObject>> chosen;
    for (const QString& uri : rows_->selectedItems())
        if (auto recipe = byUri_.value(uri))
            chosen.push_back(std::move(recipe));
    return chosen;
}

void FeedRecipesController::deleteSelectedRecipes()
{
    // Collected before the question, because leaving the selecting mode below resets the marks
    // that tell which recipes were meant.
    const auto chosen = selectedRecipes();
    if (chosen.empty())
        return;
    QPointer<FeedRecipesController> self(this);
    pantry::Alert::confirmBatchRecipeDelete(this, [self, chosen](bool confirmed) {
        // Selecting ends with either answer, also when the user keeps the recipes.
        if (self)
            self->setEditing(false);
        if (confirmed)
            reportedIfFailed(deleteFeedRecipes(chosen), self);
    });
}

void FeedRecipesController::addSelectedRecipes(const Source::Item& item)
{
    const auto chosen = selectedRecipes();
    // Dropped before selecting ends. With nothing selected, no drop is made but selecting still
    // ends.
    if (!chosen.empty())
        SidebarDrop::drop(item, {}, chosen);
    setEditing(false);
}

void FeedRecipesController::compactMenu()
{
    auto* root = RootViewController::shared();
    auto* compact = root ? root->compactController() : nullptr;
    // Either controller can be null, and the list may stand in another layout; in those cases
    // nothing happens.
    if (compact && compact->isAncestorOf(this))
        compact->sheetBar()->expand();
}

QMenu* FeedRecipesController::makeMoreMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    RecipeListToolbar::addSearchAndSelect(menu, this, searchField(), [this] {
        // Selecting rows leaves the recipe screen; an unsaved edit is asked about first.
        QPointer<FeedRecipesController> self(this);
        CancelEditingGuard::run(this, [self] {
            if (!self)
                return;
            if (self->recipeController)
                self->recipeController->show(nullptr, true);
            self->setEditing(true);
        });
    });
    int current = pantry::Settings::shared().sorting(feedsSortingKey);
    // A stored order other than the two by date is presented as the one by title.
    if (current != RecipeListQuery::newestFirst && current != RecipeListQuery::oldestFirst)
        current = RecipeListQuery::byTitle;
    RecipeListToolbar::addSorts(menu, current, this, [this](int value) { setSorting(value); });
    return menu;
}

// Builds the menu from the section as it is now: its actions, its entries and then its feeds, with
// separators between the groups.
QMenu* FeedRecipesController::makeFilterMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const Source::Section& sidebar = section_->sourceRegular();
    // The item is copied into its action, since the action runs long after this method has
    // returned.
    const auto add = [this, menu](const Source::Item& item) {
        QAction* action = RecipeActions::addMenuAction(menu, item.displayTitle(), item.image.value_or(QString()), this,
                                                       [item] { item.perform(); });
        // Entries carry a check mark for the selected one, matched by id; items of other types are
        // plain commands.
        if (item.type == Source::ItemType::entry) {
            action->setCheckable(true);
            action->setChecked(section_->selectedItem() && section_->selectedItem()->id == item.id);
        }
    };
    for (const Source::Item& action : sidebar.actions)
        add(action);
    menu->addSeparator();
    for (const Source::Item& entry : sidebar.entries)
        add(entry);
    menu->addSeparator();
    for (const Source::Item& feed : section_->childItems())
        add(feed);
    return menu;
}

// Offers the places in the library that the selected recipes can be added to: all recipes, the
// categories and two fixed lists. A place that the library content does not have is left out.
QMenu* FeedRecipesController::makeAddToMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->addSection(localized::withEllipsis(QStringLiteral(".AddTo")).toUpper());
    Content& recipes = Content::recipes();
    if (const auto all = recipes.item(QStringLiteral("recipes.all")))
        RecipeActions::addMenuAction(menu, all->displayTitle(), all->image.value_or(QString()), this,
                                     [this, item = *all] { addSelectedRecipes(item); });
    menu->addSeparator();
    for (const Source::Item& category : recipes.childItems())
        RecipeActions::addMenuAction(menu, category.displayTitle(), QStringLiteral("tag"), this,
                                     [this, category] { addSelectedRecipes(category); });
    menu->addSeparator();
    for (const QString& id : {QStringLiteral("recipes.want-to-cook"), QStringLiteral("recipes.favorites")})
        if (const auto entry = recipes.item(id))
            RecipeActions::addMenuAction(menu, entry->displayTitle(), entry->image.value_or(QString()), this,
                                         [this, item = *entry] { addSelectedRecipes(item); });
    return menu;
}

// Builds the menu for one row; a row whose recipe has gone gets an empty menu and not null.
QMenu* FeedRecipesController::makeContextMenu(const std::shared_ptr<FeedRecipeObject>& recipe, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (!recipe)
        return menu;
    const auto& services = AppServices::shared();
    // Printing, sharing and exporting appear just when a handler for them is set. The print
    // handler is looked up again when chosen, because it may have changed while the menu was open.
    if (services.printRecipe)
        RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Print")), QStringLiteral("printer"),
                                     this, [this, recipe] {
                                         if (const auto& print = AppServices::shared().printRecipe)
                                             print(std::make_shared<pantry::Recipe>(recipe, true), this);
                                     });
    if (services.shareRecipe)
        RecipeActions::addSubmenu(menu,
                                  services.shareRecipe(std::make_shared<pantry::Recipe>(recipe, true), this, this));
    if (services.exportRecipe)
        RecipeActions::addSubmenu(menu, services.exportRecipe(std::make_shared<pantry::Recipe>(recipe, true), this));
    if (SidebarDrop::isBrowsable(recipe->link())) {
        // Both the link and the parsed address are dereferenced without a test of their own,
        // relying on isBrowsable above.
        const QUrl url = *pantry::String::url(*recipe->link());
        RecipeActions::addMenuAction(menu, localized::text(QStringLiteral("recipe.OpenInBrowser")),
                                     QStringLiteral("safari"), this, [url] { openURLInBrowserCheckingEdits(url); });
    }
    menu->addSeparator();
    RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral("feeds.DeleteRecipe")),
                                 QStringLiteral("trash"), this, [this, recipe] { confirmDelete(recipe); });
    return menu;
}

QList<pantry::ContextualAction> FeedRecipesController::rowActions(const std::shared_ptr<FeedRecipeObject>& recipe,
                                                                  bool leading)
{
    using Action = pantry::ContextualAction;
    // Swipes from the leading side offer nothing; the other side offers the deletion.
    if (!recipe || leading)
        return {};
    QPointer<FeedRecipesController> self(this);
    Action remove(Action::Style::destructive, localized::withEllipsis(QStringLiteral("feeds.DeleteRecipe")),
                  [recipe, self](Action&, std::function<void(bool)> done) {
                      // The row springs back; the recipe goes only once the user said so.
                      if (self)
                          self->confirmDelete(recipe);
                      done(false);
                  });
    remove.symbol = QStringLiteral("trash");
    return {remove.applyingDefaultImageConfiguration()};
}

// Null refuses the drag: for a row without a recipe, and for a marked row while the recipe screen
// is in the middle of an edit.
QMimeData* FeedRecipesController::dragData(const std::shared_ptr<FeedRecipeObject>& recipe) const
{
    if (!recipe)
        return nullptr;
    const QString uri = objectUriText(recipe->objectID());
    if (recipeController && recipeController->isEditingRecipe() && rows_->selectedItems().contains(uri))
        return nullptr;
    // A recipe already in the library leaves as the library's.
    if (const auto id = recipe->id())
        if (auto library = RecipeObject::find(*id))
            return RecipeDrag::mimeData(library);
    // A recipe without an id, or with one the library does not know, is dragged as the feed's own.
    return RecipeDrag::mimeData(recipe);
}

void FeedRecipesController::startDrag(const QString& uri)
{
    QMimeData* data = dragData(byUri_.value(uri));
    if (!data)
        return;
    RecipeDrag::start(this, data);
}

// The constructor installs this on the list's viewport, so the watched object is not looked at.
// The result of pointer_.handle decides whether the event goes on to the list.
bool FeedRecipesController::eventFilter(QObject*, QEvent* event)
{
    return pointer_.handle(event, *rows_, isEditing(), true);
}

} // namespace nimo
