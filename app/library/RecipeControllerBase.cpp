/*
 * Keeps a recipe screen in step with what changes around it: the library's store, the meal plan,
 * the day and the page open in the browser. A recipe arrives through showObject, which prefers the
 * library's copy, or through browserDidFind, and the placeholder covers the screen when there is
 * nothing to show. viewDidLoad registers the observers. A store reload runs updateContextObserver
 * again, so that contextDidChange listens to the present context and the shown recipe gets an
 * object from it. Overrides of the framework's hooks call its version first and then add their own
 * step.
 */
#include "app/library/RecipeControllerBase.h"

#include "app/library/DayTracker.h"
#include "app/library/RecipeActions.h"
#include "app/library/RecipeSelector.h"
#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/shell/SidebarDrop.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/extraction/Pantry.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/text/MarkdownParser.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Color.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Traits.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>

namespace nimo {

namespace {

// Null means either no recipe or one kept outside the library, so callers use the result as the
// test for a library recipe.
std::shared_ptr<RecipeObject> libraryStoreOf(const std::shared_ptr<pantry::Recipe>& recipe)
{
    return recipe ? std::dynamic_pointer_cast<RecipeObject>(recipe->store()) : nullptr;
}

// A kind missing from the notification gives an empty list, so callers can search the result
// without checking first.
platform::ObjectIDList changedIds(const platform::Notification& notification, const QString& kind)
{
    return notification.userInfo.value(kind).value<platform::ObjectIDList>();
}

} // namespace

// The image and the progress bar are children of the placeholder and hide with it. Members are
// initialized in the order of their declaration, so placeholder_ has to be declared before these
// two.
RecipeControllerBase::RecipeControllerBase(QWidget* parent)
    : pantry::RecipeViewController(parent),
      placeholder_(new QWidget(this)),
      placeholderImage_(new QLabel(placeholder_)),
      activityIndicator_(new QProgressBar(placeholder_))
{
    placeholder_->setObjectName(QStringLiteral("RecipePlaceholder"));
    placeholder_->setAutoFillBackground(true);
    pantry::setPaletteColor(placeholder_, QPalette::Window, pantry::Color::background());
    // The pixmap keeps the colour it was drawn with, so a change of appearance has to draw it
    // again.
    connect(&platform::AppearanceState::shared(), &platform::AppearanceState::changed, this,
            &RecipeControllerBase::drawPlaceholderImage);
    placeholderImage_->setAlignment(Qt::AlignCenter);
    // An empty range makes Qt show a busy bar with no percentage.
    activityIndicator_->setRange(0, 0);
    activityIndicator_->setTextVisible(false);
    activityIndicator_->setFixedSize(120, 6);
    activityIndicator_->setVisible(false);
}

RecipeControllerBase::~RecipeControllerBase() = default;

void RecipeControllerBase::presentCooker()
{
    if (const auto& run = AppServices::shared().cookRecipe; run && recipe())
        run(recipe(), this);
}

void RecipeControllerBase::addToGroceries()
{
    const auto shown = recipe();
    if (!shown)
        return;
    const auto ingredients = shown->ingredients();
    if (!ingredients || ingredients->trimmed().isEmpty())
        return;
    SidebarDrop::addIngredientsToGroceries(*ingredients, *shown);
}

void RecipeControllerBase::viewDidLoad()
{
    pantry::RecipeViewController::viewDidLoad();
    // The context observer is tied to one context object, so a reload of the store has to register
    // it anew.
    reloadObserver_ = platform::NotificationCenter::default_().addObserver(
        Store::didReloadNotification, nullptr, [this](const platform::Notification&) { updateContextObserver(); });
    updateContextObserver();
    placeholder_->raise();
    placeholder_->setGeometry(rect());
    // exchange returns the old value: the first run registers the observers and later runs skip
    // them, which keeps one change from refreshing the calendar several times.
    if (!std::exchange(isObservingDayTracker_, true)) {
        // The planned date reads "Today" or a weekday: it follows the day, the screen's own
        // setting (which refreshCalendar reads) and every change of the meal plan.
        DayTracker::shared().addObserver(this, [this] { refreshCalendar(); });
        pantry::Settings::shared().add(this, pantry::Settings::calendarDisplayInDishviewKey,
                                       [this] { refreshCalendar(); });
        planningObserver_ = platform::NotificationCenter::default_().addObserver(
            pantry::Planning::listChangedNotification, nullptr,
            [this](const platform::Notification&) { planningDidChange(); });
    }
    updatePlaceholder();
}

void RecipeControllerBase::resizeEvent(QResizeEvent* event)
{
    pantry::RecipeViewController::resizeEvent(event);
    placeholder_->setGeometry(rect());
    // In a 500 by 700 screen the centre is (249, 349): the image goes to (201, 277), its bottom is
    // 372, and the bar goes to (189, 408).
    const int side = 96;
    const QPoint center = rect().center();
    placeholderImage_->setGeometry(center.x() - side / 2, center.y() - 24 - side / 2, side, side);
    activityIndicator_->move(center.x() - activityIndicator_->width() / 2, placeholderImage_->geometry().bottom() + 36);
    drawPlaceholderImage();
}

// Uses the label's present width, so resizeEvent sets the geometry before calling this.
void RecipeControllerBase::drawPlaceholderImage()
{
    placeholderImage_->setPixmap(platform::Symbols::pixmap(QStringLiteral("books.vertical"),
                                                           placeholderImage_->width(),
                                                           pantry::Color::quinaryText().resolved(this), devicePixelRatioF()));
}

// Only a page's or a feed's recipe is looked up in the library by its id. Without an id or a saved
// match it is returned as it came, as is a store of any other kind, null included.
std::shared_ptr<pantry::RecipeStore> RecipeControllerBase::shouldUse(std::shared_ptr<pantry::RecipeStore> store)
{
    const bool candidate =
        std::dynamic_pointer_cast<pantry::Pantry>(store) || std::dynamic_pointer_cast<FeedRecipeObject>(store);
    if (!candidate)
        return store;
    if (const auto id = store->id())
        if (auto saved = RecipeObject::find(*id))
            return saved;
    return store;
}

void RecipeControllerBase::showObject(const std::shared_ptr<pantry::RecipeStore>& object, bool cancelEditing)
{
    setRecipe(object ? std::make_shared<pantry::Recipe>(shouldUse(object), true) : nullptr, cancelEditing);
}

void RecipeControllerBase::browserDidFind(const std::optional<pantry::Pantry>& pantry)
{
    // A page without a recipe still yields its title and address: beside it the screen shows
    // its empty state, not a recipe of those two alone.
    setPantry(pantry && !pantry->isEmpty() ? std::make_shared<pantry::Pantry>(*pantry) : nullptr, false);
}

// The bar appears at once but is hidden through a one-second timer, which keeps it from flickering
// between loads. If a load ends and another starts 400 ms later and still runs when the timer
// fires, activity_ is true and the bar stays.
void RecipeControllerBase::browserIsBusy(bool busy)
{
    activity_ = busy;
    if (busy) {
        activityIndicator_->setVisible(true);
        return;
    }
    QTimer::singleShot(1000, this, [this] {
        if (!activity_)
            activityIndicator_->setVisible(false);
    });
}

// Asks relative to the placeholder, so the answer stays the same while the placeholder itself is
// hidden.
bool RecipeControllerBase::isIndicatorSpinning() const
{
    return activityIndicator_->isVisibleTo(placeholder_);
}

void RecipeControllerBase::updatePlaceholder()
{
    const auto& shown = recipe();
    // A missing recipe counts as an empty store, which lets both cases below share this test.
    const bool emptyStore = !shown || shown->usesEmptyStore();
    bool visible;
    if (hasCalendarNotes)
        visible = titleView()->string().trimmed().isEmpty() && emptyStore;
    else
        visible = (!shown || shown->isEmpty()) && emptyStore && !isEditingRecipe();
    placeholder_->setVisible(visible);
    if (visible)
        placeholder_->raise();
}

// The framework's call comes first because updatePlaceholder reads the editing state. The category
// titles are fetched again at each call, so the editor does not keep an old list.
void RecipeControllerBase::setEditingRecipe(bool editing)
{
    pantry::RecipeViewController::setEditingRecipe(editing);
    updatePlaceholder();
    infoView()->availableCategories = RecipeActions::categoryTitles();
}

void RecipeControllerBase::showEvent(QShowEvent* event)
{
    pantry::RecipeViewController::showEvent(event);
    runScreenLockPolicy();
}

void RecipeControllerBase::hideEvent(QHideEvent* event)
{
    pantry::RecipeViewController::hideEvent(event);
    runScreenLockPolicy();
}

void RecipeControllerBase::recipeDidChange()
{
    pantry::RecipeViewController::recipeDidChange();
    updatePlaceholder();
    runScreenLockPolicy();
}

void RecipeControllerBase::recipeDidSave()
{
    pantry::RecipeViewController::recipeDidSave();
    runScreenLockPolicy();
}

// A refresh may fill or empty the recipe already shown, so the placeholder is decided again.
void RecipeControllerBase::recipeDidRefresh()
{
    pantry::RecipeViewController::recipeDidRefresh();
    updatePlaceholder();
}

// The queued call runs in this object's thread, and Qt drops it if the object is destroyed first.
void RecipeControllerBase::planningDidChange()
{
    // The meal plan may announce its changes from its own queue.
    QMetaObject::invokeMethod(
        this, [this] { refreshCalendar(); }, Qt::QueuedConnection);
}

void RecipeControllerBase::updateContextObserver()
{
    auto context = Store::shared().viewContext();
    contextObserver_ = platform::NotificationCenter::default_().addObserver(
        platform::Context::objectsDidChangeNotification, context.get(),
        [this](const platform::Notification& notification) { contextDidChange(notification); });
    const auto shown = recipe();
    const auto object = libraryStoreOf(shown);
    if (!object)
        return;
    const auto coordinator = Store::shared().persistentContainer().persistentStoreCoordinator();
    // The object's ID is carried over by its URI, from which the present coordinator makes an ID
    // of its own.
    const platform::ObjectID id = coordinator->managedObjectID(object->objectID().uriRepresentation());
    if (id.isNull())
        return;
    // If the present context has no such object, the recipe keeps the store it had.
    if (auto rebound = context->existingObject<RecipeObject>(id))
        shown->replaceStore(rebound, true);
}

void RecipeControllerBase::contextDidChange(const platform::Notification& notification)
{
    const auto shown = recipe();
    if (!shown)
        return;
    if (const auto object = libraryStoreOf(shown)) {
        if (object->isDeleted() || changedIds(notification, QStringLiteral("deleted")).contains(object->objectID())) {
            // While the main recipe has a library store, only the tabs are refreshed. Otherwise
            // the screen is emptied and a running edit is cancelled with it.
            if (libraryStoreOf(mainRecipe()))
                refreshTabs();
            else
                setRecipe(nullptr, true);
            return;
        }
        // Categories are also compared directly, which catches a difference when the object is not
        // listed as refreshed.
        if (changedIds(notification, QStringLiteral("refreshed")).contains(object->objectID()) ||
            shown->categories() != object->categories())
            refresh(!isEditingRecipe());
        return;
    }
    // A feed's recipe is watched for its arrival in the library: once a library recipe with the
    // same id is inserted, the screen changes over to it. Without an id there is nothing to match.
    const auto feedRecipe = std::dynamic_pointer_cast<FeedRecipeObject>(shown->store());
    const auto id = feedRecipe ? feedRecipe->id() : std::nullopt;
    if (!id)
        return;
    auto context = Store::shared().viewContext();
    for (const platform::ObjectID& inserted : changedIds(notification, QStringLiteral("inserted"))) {
        // The list holds inserted objects of other entities too, so the name is checked before the
        // object is fetched as a recipe.
        if (inserted.entityName() != u"RecipeObject")
            continue;
        auto saved = context->existingObject<RecipeObject>(inserted);
        if (!saved || saved->id() != id)
            continue;
        // An edit of the feed's copy is never thrown away: the library copy waits until the
        // edit ends.
        showObject(saved, !hasEditingChanges());
        return;
    }
}

// The choice comes later, when the text view may be gone, hence the guarded pointer and the copied
// link. The handler does not capture this, so insertRecipeLink has to stay static.
void RecipeControllerBase::textViewEditLink(pantry::TextView* view, const pantry::MarkdownLinkConfiguration& link)
{
    auto* picker = new RecipeSelector;
    QPointer<pantry::TextView> target(view);
    picker->handler = [target, link](const std::shared_ptr<RecipeObject>& recipe) {
        const auto id = recipe->id();
        const auto address = id ? pantry::URL::url(*id) : std::nullopt;
        if (!target || !address)
            return;
        insertRecipeLink(*target, link, address->toString(QUrl::FullyEncoded), recipe->title());
    };
    picker->present(this);
}

// Puts the address and then the title into the link and returns the selected address range, or
// nothing if the address was refused. A refused title leaves the new address in place.
std::optional<pantry::NSRange> RecipeControllerBase::insertRecipeLink(pantry::TextView& view,
                                                                      const pantry::MarkdownLinkConfiguration& link,
                                                                      const QString& address,
                                                                      const std::optional<QString>& title)
{
    // The delegate is asked before each replacement and can refuse it.
    const auto replace = [&view](pantry::NSRange range, const QString& text) {
        if (view.delegate && !view.delegate->textViewShouldChangeText(&view, range, text))
            return false;
        return view.replaceCharacters(range, text);
    };
    // In a link written title first, replacing the address first leaves titleRange valid for the
    // second replacement.
    if (!replace(link.urlRange, address))
        return std::nullopt;
    QString text = title.value_or(QString());
    // The title is read back as the link's text, whatever mark-up characters it holds.
    text =
        text.trimmed().isEmpty() ? localized::text(QStringLiteral(".NoTitle")) : pantry::MarkdownParser::linkText(text);
    // A title before the address moves it by the change in length. In "[Pie](x)" the address
    // starts at 6; with "Apple Pie" the shift is 9 - 3 = 6, so the selection starts at 12. A
    // refused title, or one after the address, leaves the shift at 0.
    qsizetype shift = 0;
    if (replace(link.titleRange, text) && link.titleRange.location < link.urlRange.location)
        shift = text.size() - link.titleRange.length;
    const pantry::NSRange selection{link.urlRange.location + shift, address.size()};
    view.setSelectedRange(selection);
    return selection;
}

} // namespace nimo
