/*
 * Keeps the subscriptions in step with the store and offers them as rows under one all-feeds
 * entry, with a list and a recipe screen that are built only when first asked for. A
 * fetched-results controller drives the rows: its callbacks start a refresh for an inserted feed,
 * apply recorded deletions for a changed one, and move the selection off a deleted one. Clicks
 * arrive as notifications and end in a selection. The wide and narrow layouts share the same
 * widgets, so a chosen recipe survives the switch between them.
 */
#include "app/browser/FeedsContent.h"

#include "app/browser/AddFeedViewController.h"
#include "app/browser/FeedRecipesController.h"
#include "app/browser/FeedRefresher.h"
#include "app/library/RecipeController.h"
#include "app/shell/Localized.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/Store.h"
#include "framework/ui/NavigationController.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Categories.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"

#include <QLineEdit>

namespace nimo {

double FeedsContent::syncWaitLimitSeconds = 60;

FeedsContent::FeedsContent()
{
    // A store reload calls for a new fetch controller, since the one in use is bound to the view
    // context it was made with.
    reloadObserver_ = platform::NotificationCenter::default_().addObserver(
        Store::didReloadNotification, &Store::shared(), [this](const platform::Notification&) { rebindStore(); });
    performObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, this, [this](const platform::Notification& note) {
            const auto item = note.userInfo.value(QStringLiteral("item")).value<Source::Item>();
            // The add action opens a screen and leaves the selection alone; other items change it
            // only if they are entries.
            if (item.id == actionNew().id) {
                AddFeedViewController::present(list_ ? static_cast<QWidget*>(list_) : nullptr);
            } else if (item.type == Source::ItemType::entry) {
                // The selection is set first, so the section already has the clicked row chosen
                // when it becomes current.
                setSelectedItem(item);
                if (&Content::current() != this)
                    setCurrent(*this);
            }
        });
    // Back in front of a narrow window, the recipe the section still shows covers it again, as
    // the wide window shows it beside the list.
    currentObserver_ = platform::NotificationCenter::default_().addObserver(
        Content::didChangeNotification, nullptr, [this](const platform::Notification&) {
            // The recipe screen is null until the controllers are loaded, so a section that was
            // never opened covers nothing.
            if (&Content::current() == this && recipe_ && !recipe_->isEmpty())
                pushScreen(false);
        });
    rebindStore();
}

// The navigation controllers go first. If deleting one also deletes the screen it holds, the
// QPointer to that screen turns null and the later delete does nothing.
FeedsContent::~FeedsContent()
{
    delete listNav_.data();
    delete recipeNav_.data();
    delete list_.data();
    delete recipe_.data();
}

Source::Item FeedsContent::own(Source::Item item) const
{
    // The cast is needed because the item builders are const while an item holds a mutable pointer
    // to its section.
    item.content = const_cast<FeedsContent*>(this);
    return item;
}

Source::Item FeedsContent::actionNew() const
{
    Source::Item item;
    item.id = QStringLiteral("feeds.new");
    item.type = Source::ItemType::action;
    item.title = localized::withEllipsis(QStringLiteral("feeds.Add"));
    item.image = QStringLiteral("plus.circle");
    return own(item);
}

Source::Item FeedsContent::entryAll() const
{
    Source::Item item;
    item.id = Content::EntryId::allFeeds;
    item.type = Source::ItemType::entry;
    item.title = localized::text(QStringLiteral(".Feeds"));
    item.sheetTitle = localized::text(QStringLiteral("feeds.All"));
    item.image = QStringLiteral("wave.3.forward.circle");
    return own(item);
}

// Gives an empty list until the first fetch controller exists; objects that are not feeds are left
// out.
std::vector<std::shared_ptr<FeedObject>> FeedsContent::feeds() const
{
    std::vector<std::shared_ptr<FeedObject>> result;
    if (feeds_)
        for (const auto& object : feeds_->fetchedObjects())
            if (auto feed = std::dynamic_pointer_cast<FeedObject>(object))
                result.push_back(feed);
    return result;
}

QList<Source::Item> FeedsContent::childItems() const
{
    QList<Source::Item> items;
    const Source::Item parent = entryAll();
    for (const auto& feed : feeds())
        items.append(Source::feedItem(feed, parent));
    return items;
}

std::optional<Source::Item> FeedsContent::childParent() const
{
    return entryAll();
}

// Never returns nullopt: a missing or unknown id gives the all-feeds entry. A caller that needs an
// exact match must compare ids afterwards, as rebindStore does so that a vanished feed is not
// taken for a found one.
std::optional<Source::Item> FeedsContent::item(const std::optional<QString>& id) const
{
    if (id) {
        if (*id == entryAll().id)
            return entryAll();
        for (const Source::Item& each : childItems())
            if (each.id == *id)
                return each;
    }
    return entryAll();
}

std::optional<QString> FeedsContent::title() const
{
    if (const auto& selected = selectedItem())
        return selected->title;
    return localized::text(QStringLiteral(".Feeds"));
}

// Only the parent entry is listed here; the subscriptions come through childItems, with
// childParent naming the row they belong under.
Source::Section FeedsContent::makeSourceRegular() const
{
    return {localized::text(QStringLiteral(".Feeds")),
            QStringLiteral("wave.3.forward.circle"),
            {entryAll()},
            std::nullopt,
            {actionNew()}};
}

void FeedsContent::rebindStore()
{
    auto request = FeedObject::fetchRequest();
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    // Replacing the controller also drops the earlier one with its delegate.
    feeds_ = std::make_unique<platform::FetchedResultsController>(request, Store::shared().viewContext());
    platform::FetchedResultsController::Delegate delegate;
    delegate.didChangeObject = [this](const platform::ManagedObject::Ptr& object, std::optional<platform::IndexPath>,
                                      platform::FetchedResultsController::ChangeType type,
                                      std::optional<platform::IndexPath>) {
        auto feed = std::dynamic_pointer_cast<FeedObject>(object);
        if (!feed)
            return;
        using Change = platform::FetchedResultsController::ChangeType;
        if (type == Change::Insert) {
            // Queued so that the refresh starts after this change callback has returned; the
            // captured pointer keeps the feed alive until then.
            platform::Queue::main().async(this, [this, feed] { feedInserted(feed); });
        } else if (type == Change::Update || type == Change::Move) {
            // Rows are sorted by title, so a renamed feed may be reported as a move; it is handled
            // like any other change.
            applyDeletedFeedRecipes(*feed);
        }
    };
    delegate.didChangeContent = [this] {
        // The selection is corrected before the rows are announced, so a deleted feed is no longer
        // selected when they are rebuilt.
        viewContextDidChange();
        childrenDidChange();
    };
    feeds_->setDelegate(delegate);
    // A failed fetch is only logged, and the rows are still announced below.
    if (const auto error = feeds_->performFetch())
        qCWarning(lcFeeds) << "The subscriptions could not be read:" << error->description();
    childrenDidChange();
    // The selected subscription's row is made again from the reloaded store's object.
    if (const auto& selected = selectedItem())
        if (selected->id.startsWith(Source::feedIdPrefix))
            if (const auto found = item(selected->id); found && found->id == selected->id)
                setSelectedItem(*found);
}

// A feed that is deleted, or has lost its context, cannot stay selected; the selection falls back
// to all feeds. The list's title is updated either way, which also picks up a renamed feed.
void FeedsContent::viewContextDidChange()
{
    const auto& selected = selectedItem();
    if (selected && selected->representedObject) {
        const auto& object = selected->representedObject;
        if (object->isDeleted() || !object->managedObjectContext())
            setSelectedItem(entryAll());
    }
    if (list_)
        list_->updateFeedTitle();
}

void FeedsContent::feedInserted(const std::shared_ptr<FeedObject>& feed)
{
    refreshNewFeed(feed);
}

// Checks again every 0.1 seconds while syncing, passing on the time waited so far. With a limit of
// 60 that is about 600 rounds; late timers are not counted, so the real wait can be longer.
void FeedsContent::refreshNewFeed(const std::shared_ptr<FeedObject>& feed, double waited)
{
    // Syncing may never end (no network); the new subscription is refreshed after a while anyway.
    if (Store::shared().isSyncing() && waited < syncWaitLimitSeconds) {
        platform::Queue::main().after(0.1, this, [this, feed, waited] { refreshNewFeed(feed, waited + 0.1); });
        return;
    }
    // Page 0 reads the feed's plain address, as only page 2 and later add a page number, and the
    // single flag keeps it to one run.
    FeedRefresher::shared().refresh(feed, 0, true);
}

// The row is built from the feed itself, not looked up among the children, so this works even
// before the fetch controller has reported the feed.
void FeedsContent::select(const std::shared_ptr<FeedObject>& feed)
{
    setCurrent(*this);
    setSelectedItem(Source::feedItem(feed, entryAll()));
}

// The recipe screen is made before the list because the list is handed a pointer to it.
void FeedsContent::loadControllers()
{
    recipe_ = new RecipeController;
    // A feed's recipe is added to the library or read; the section makes no recipe of its own.
    recipe_->canCreateRecipes = false;
    recipe_->opensInBrowser = true;
    recipe_->prefersFullScreenInCompactAppearance = true;
    recipe_->loadViewIfNeeded();
    list_ = new FeedRecipesController(this);
    list_->recipeController = recipe_;
    list_->recipeShown = [this] { pushScreen(true); };
}

// The search field belongs to the list, so asking for it loads the controllers; clearing it in
// deactivateSearch does not, as an unloaded list has no text.
QWidget* FeedsContent::searchController()
{
    loadIfNeeded();
    return list_ ? list_->searchField() : nullptr;
}

void FeedsContent::deactivateSearch()
{
    if (list_)
        list_->searchField()->clear();
}

FeedRecipesController* FeedsContent::list() const
{
    return list_;
}

RecipeController* FeedsContent::recipe() const
{
    return recipe_;
}

RecipeScreen* FeedsContent::recipeController() const
{
    return recipe_;
}

QWidget* FeedsContent::supplementaryViewController()
{
    loadIfNeeded();
    if (!listNav_)
        listNav_ = new pantry::NavigationController;
    // The compact layout uses this same navigation controller. Setting the stack again on each
    // call leaves the list as its only screen.
    listNav_->setViewControllers({list_});
    return listNav_;
}

QWidget* FeedsContent::secondaryViewController()
{
    loadIfNeeded();
    if (!recipeNav_)
        recipeNav_ = new pantry::NavigationController;
    recipeNav_->setViewControllers({recipe_});
    return recipeNav_;
}

QWidget* FeedsContent::compactViewController()
{
    loadIfNeeded();
    if (!listNav_)
        listNav_ = new pantry::NavigationController;
    listNav_->setViewControllers({list_});
    // Stored as a plain QObject pointer, so it has to be read back as that type.
    listNav_->setRepresentedContent(QVariant::fromValue<QObject*>(this));
    // A recipe on the screen when the window turns narrow stays in front of the list.
    if (recipe_ && !recipe_->isEmpty())
        pushScreen(false);
    return listNav_;
}

// Animated only when the user opens a recipe from the list; a section or layout change puts the
// screen back without animation. No caller here checks the window's width.
void FeedsContent::pushScreen(bool animated)
{
    // Back on the layout: the list comes on screen again without a recipe chosen.
    WindowNavigationController::cover(*this, recipe_, animated, [this] {
        // This runs later, when the screen closes, and the list may be gone by then.
        if (list_)
            list_->screenDidClose();
    });
}

} // namespace nimo
