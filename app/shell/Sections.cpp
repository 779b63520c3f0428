/*
 * Turns a section identifier into a description of entries, actions and child rows, and wraps it
 * in a content object that the sidebar can query. The items get their pointer back to the section
 * only in the constructor, so a description on its own is not yet complete. Child rows are read
 * from the store on first request. The results controller reports later changes, and a store
 * reload drops the fetched rows so that the next request reads them again. Widgets are likewise
 * made when first asked for, and they are deleted with the section.
 */
#include "app/shell/Sections.h"

#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RecipeScreen.h"
#include "app/shell/RootViewController.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/services/AppLinks.h"
#include "framework/ui/Alert.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "platform/log/Categories.h"
#include "platform/objects/FetchedResultsController.h"

#include <QUrl>
#include <QVBoxLayout>

namespace nimo {

namespace {

// Leaves the item's content unset, because no section exists yet when a description is built; the
// StandInContent constructor fills it in.
Source::Item makeItem(const QString& id, Source::ItemType type, const QString& title, const QString& image,
                      std::optional<QString> sheetTitle = std::nullopt)
{
    Source::Item item;
    item.id = id;
    item.type = type;
    item.title = title;
    item.image = image;
    item.sheetTitle = std::move(sheetTitle);
    return item;
}

// Takes a localization key and looks it up here, whereas action() takes finished text, since some
// action titles need an ellipsis added first.
Source::Item entry(const QString& id, const QString& titleKey, const QString& image,
                   std::optional<QString> sheetTitle = std::nullopt)
{
    return makeItem(id, Source::ItemType::entry, localized::text(titleKey), image, std::move(sheetTitle));
}

Source::Item action(const QString& id, const QString& title, const QString& image)
{
    return makeItem(id, Source::ItemType::action, title, image);
}

} // namespace

// The loops write to the member's own lists after the move, so that the items later copied out of
// description_ carry the pointer to this section.
StandInContent::StandInContent(Description description) : description_(std::move(description))
{
    for (QList<Source::Item>* list : {&description_.entries, &description_.actions})
        for (Source::Item& each : *list)
            each.content = this;
    // The sheet list is optional and is walked only when it is set; dereferencing an unset one
    // would be undefined.
    if (description_.sheet)
        for (Source::Item& each : *description_.sheet)
            each.content = this;
    // Choosing an entry in the compact sheet selects it; the actions wait for the section's own
    // screens.
    performObserver_ = platform::NotificationCenter::default_().addObserver(
        Source::performNotification, this, [this](const platform::Notification& note) {
            const auto item = note.userInfo.value(QStringLiteral("item")).value<Source::Item>();
            if (item.type != Source::ItemType::entry)
                return;
            // The selection is set before the section becomes current, so whoever reacts to the
            // switch already finds the new item. A section that is already current is not set
            // again.
            setSelectedItem(item);
            if (&Content::current() != this)
                setCurrent(*this);
        });
}

// The pointers are QPointers: a widget that its Qt parent has already destroyed reads as null
// here, and deleting null does nothing.
StandInContent::~StandInContent()
{
    delete supplementary_.data();
    delete secondary_.data();
    delete compact_.data();
}

// Tries the fixed entries first, then the child rows, then falls back to the first entry. A
// missing id, or the stored id of a category that has since been deleted, therefore gives All
// Recipes in the recipes section. Only a section without entries returns nothing.
std::optional<Source::Item> StandInContent::item(const std::optional<QString>& id) const
{
    if (description_.entries.isEmpty())
        return std::nullopt;
    if (id) {
        for (const Source::Item& each : description_.entries)
            if (each.id == *id)
                return each;
        const QString prefix =
            description_.childEntity == u"RecipeTag" ? Source::categoryIdPrefix : Source::feedIdPrefix;
        // The prefix is checked before childItems() is called, because that call may fetch from
        // the store; an id that cannot belong to a child row does not cause a read.
        if (!description_.childEntity.isEmpty() && id->startsWith(prefix))
            for (const Source::Item& each : childItems())
                if (each.id == *id)
                    return each;
    }
    return description_.entries.first();
}

std::optional<QString> StandInContent::title() const
{
    if (const auto& selected = selectedItem())
        return selected->title;
    return localized::text(description_.labelKey);
}

// The child rows are not part of this section value; they come separately from childItems(), under
// the item that childParent() names.
Source::Section StandInContent::makeSourceRegular() const
{
    return {localized::text(description_.labelKey), description_.symbol, description_.entries, description_.sheet,
            description_.actions};
}

// Makes a new widget without a parent on each call, so the caller has to take ownership; here a
// navigation controller receives it.
QWidget* StandInContent::placeholder() const
{
    auto* screen = new pantry::ViewControllerBase;
    screen->setWindowTitle(localized::text(description_.labelKey));
    auto* message = new pantry::MessageView(screen);
    message->setImageName(description_.symbol);
    message->setTitle(localized::text(description_.labelKey));
    message->setText(localized::text(QStringLiteral("content.Unavailable")));
    auto* layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(message);
    return screen;
}

// The widget is kept and handed out again. If its parent destroys it in the meantime, the QPointer
// turns null and the next call builds a new one.
QWidget* StandInContent::supplementaryViewController()
{
    if (!supplementary_)
        supplementary_ = new pantry::NavigationController(placeholder());
    return supplementary_;
}

QWidget* StandInContent::secondaryViewController()
{
    if (!secondary_)
        secondary_ = new pantry::ViewControllerBase;
    return secondary_;
}

QWidget* StandInContent::compactViewController()
{
    // The local variable keeps the NavigationController type, since compact_ is a plain QWidget
    // pointer and could not take the represented content.
    if (!compact_) {
        auto* navigation = new pantry::NavigationController(placeholder());
        navigation->setRepresentedContent(QVariant::fromValue<QObject*>(this));
        compact_ = navigation;
    }
    return compact_;
}

// The parent is the first entry, so the order of the entries matters: putting another one in front
// would move the child rows under it.
std::optional<Source::Item> StandInContent::childParent() const
{
    if (description_.childEntity.isEmpty() || description_.entries.isEmpty())
        return std::nullopt;
    return description_.entries.first();
}

// Registers once, however often the children are fetched; the token doubles as the mark that it
// has been done.
void StandInContent::observeStore()
{
    if (reloadObserver_)
        return;
    reloadObserver_ = platform::NotificationCenter::default_().addObserver(Store::didReloadNotification, nullptr,
                                                                           [this](const platform::Notification&) {
                                                                               // The old rows go before the change is announced. In
                                                                               // the other order, a listener that calls
                                                                               // childItems() at once would get objects read before
                                                                               // the reload.
                                                                               children_.reset();
                                                                               childrenDidChange();
                                                                           });
}

// Watching the store comes first, so even a failed fetch gets another chance. On failure the
// controller stays in place and childItems() does not retry on each call; the next attempt follows
// a store reload.
void StandInContent::fetchChildren()
{
    observeStore();
    const bool categories = description_.childEntity == u"RecipeTag";
    platform::FetchRequest request =
        categories ? RecipeTag::activeStoreFetchRequest() : platform::FetchRequest(description_.childEntity);
    request.sortDescriptors = {
        {QStringLiteral("title"), true, platform::SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    children_ = std::make_unique<platform::FetchedResultsController>(request, Store::shared().viewContext());
    platform::FetchedResultsController::Delegate delegate;
    delegate.didChangeContent = [this] { childrenDidChange(); };
    children_->setDelegate(std::move(delegate));
    if (const auto error = children_->performFetch())
        qCWarning(lcApp) << "the sidebar's" << description_.childEntity << "could not be read:" << error->description();
}

// Checks for a parent before anything else, so sections without child rows never open a fetch.
QList<Source::Item> StandInContent::childItems() const
{
    const auto parent = childParent();
    if (!parent)
        return {};
    // The fetch is put off until the rows are needed, and that happens inside a const method,
    // hence the cast.
    auto* self = const_cast<StandInContent*>(this);
    if (!children_)
        self->fetchChildren();
    const bool categories = description_.childEntity == u"RecipeTag";
    return Source::childItems(children_->fetchedObjects(), *parent,
                              categories ? &Source::categoryItem : &Source::feedItem);
}

// In the calendar section the link's content is not examined: any link just brings the section
// forward. Recipe links are resolved to a recipe first, and the remaining sections ignore the
// call.
void StandInContent::openLink(const QUrl& url)
{
    QWidget* root = RootViewController::shared();
    if (description_.identifier == Id::calendar) {
        CancelEditingGuard::run(root, [this] { makeCurrent(); });
        return;
    }
    if (description_.identifier != Id::recipes)
        return;
    const auto id = pantry::URL::recipeId(url.toString());
    pantry::RecipeStoreReadable* reader = pantry::Recipe::storeReader();
    // Without an id or without a store reader the recipe stays null, which ends in the same
    // message as an id the collection does not hold. That message appears before the editing guard
    // is involved, so a dead link leaves an edit in progress alone.
    const std::shared_ptr<pantry::Recipe> recipe = id && reader ? reader->existingRecipe(*id) : nullptr;
    if (!recipe) {
        pantry::Alert::inform(root, localized::text(QStringLiteral("recipe.notFoundInCollection")), QString(),
                              localized::text(QStringLiteral(".OK")));
        return;
    }
    // The lambda holds its own shared pointer, so the recipe stays alive until the guard runs it.
    CancelEditingGuard::run(root, [this, recipe] {
        setCurrent(*this);
        if (RecipeScreen* screen = recipeController())
            screen->show(recipe, true);
    });
}

// Items built here are templates without a content pointer. The order of the entries counts,
// because the first one is both the fallback selection and the parent of the child rows.
StandInContent::Description standInDescription(const QString& identifier)
{
    StandInContent::Description d;
    d.identifier = identifier;
    if (identifier == Content::Id::recipes) {
        d.labelKey = QStringLiteral(".Recipes");
        d.symbol = QStringLiteral("archivebox");
        d.actions = {action(QStringLiteral("recipes.new"), localized::text(QStringLiteral("recipes.New")),
                            QStringLiteral("plus.circle")),
                     action(QStringLiteral("recipes.scan"), localized::withEllipsis(QStringLiteral("recipes.Scan")),
                            QStringLiteral("plus.viewfinder")),
                     action(QStringLiteral("recipes.import"), localized::withEllipsis(QStringLiteral("recipes.Import")),
                            QStringLiteral("tray.and.arrow.down"))};
        d.entries = {
            entry(Content::EntryId::allRecipes, QStringLiteral("recipes.All"), QStringLiteral("archivebox")),
            entry(Content::EntryId::recentRecipes, QStringLiteral("recipes.Recent"), QStringLiteral("clock")),
            entry(Content::EntryId::wantToCook, QStringLiteral("recipes.WantToCook"), QStringLiteral("flag")),
            entry(Content::EntryId::favorites, QStringLiteral("recipes.Favorites"),
                  QStringLiteral("suit.heart")),
            entry(Content::EntryId::uncategorized, QStringLiteral("recipes.Uncategorized"),
                  QStringLiteral("tag.slash"))};
        // This name decides three things elsewhere: the fetch request, the id prefix that item()
        // looks for, and the function that turns objects into rows.
        d.childEntity = QStringLiteral("RecipeTag");
    } else if (identifier == Content::Id::feeds) {
        d.labelKey = QStringLiteral(".Feeds");
        d.symbol = QStringLiteral("wave.3.forward.circle");
        d.actions = {action(QStringLiteral("feeds.new"), localized::withEllipsis(QStringLiteral("feeds.Add")),
                            QStringLiteral("plus.circle"))};
        // The last argument gives this entry a sheet title that differs from its sidebar title.
        d.entries = {entry(Content::EntryId::allFeeds, QStringLiteral(".Feeds"),
                           QStringLiteral("wave.3.forward.circle"), localized::text(QStringLiteral("feeds.All")))};
        d.childEntity = QStringLiteral("FeedObject");
    } else if (identifier == Content::Id::browser) {
        d.labelKey = QStringLiteral(".Browser");
        d.symbol = QStringLiteral("safari");
        d.entries = {entry(Content::EntryId::browser, QStringLiteral(".Browser"), QStringLiteral("safari"))};
        d.actions = {action(QStringLiteral("browser-bookmark"), localized::text(QStringLiteral("browser.Bookmark")),
                            QStringLiteral("bookmark")),
                     action(QStringLiteral("browser-share"), localized::text(QStringLiteral("browser.ShareLink")),
                            QStringLiteral("square.and.arrow.up"))};
    } else if (identifier == Content::Id::calendar) {
        d.labelKey = QStringLiteral(".Plan");
        d.symbol = QStringLiteral("calendar");
        d.entries = {entry(Content::EntryId::plan, QStringLiteral(".Plan"), QStringLiteral("calendar"))};
        // An empty list is not the same as no list: the optional is set here, while the other
        // sections leave it unset.
        d.sheet = QList<Source::Item>();
    } else if (identifier == Content::Id::shopping) {
        d.labelKey = QStringLiteral(".Groceries");
        d.symbol = QStringLiteral("bag");
        d.entries = {entry(Content::EntryId::groceries, QStringLiteral(".Groceries"), QStringLiteral("bag"))};
        d.actions = {action(QStringLiteral("shopping-clear-all"), localized::text(QStringLiteral(".DeleteAll")),
                            QStringLiteral("trash")),
                     action(QStringLiteral("shopping-clear-completed"),
                            localized::text(QStringLiteral("groceries.ClearCompleted")),
                            QStringLiteral("checkmark.circle.fill"))};
    } else {
        // An unknown identifier also lands here. With no entries, item() returns nothing and
        // childItems() is empty.
        d.labelKey = QStringLiteral(".Documents");
        d.symbol = QStringLiteral("doc");
    }
    return d;
}

std::unique_ptr<Content> makeStandInSection(const QString& identifier)
{
    return std::make_unique<StandInContent>(standInDescription(identifier));
}

} // namespace nimo
