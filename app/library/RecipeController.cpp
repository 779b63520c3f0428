#include "app/library/RecipeController.h"

#include "app/library/RecipeActions.h"
#include "app/library/RecipeListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SaveReporting.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/services/AppLinks.h"
#include "framework/services/Planning.h"
#include "framework/text/UrlStrings.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Alert.h"
#include "framework/ui/Appearance.h"
#include "framework/ui/Button.h"
#include "framework/ui/NavigationController.h"
#include "framework/ui/View.h"
#include "platform/calendar/CalendarItem.h"
#include "platform/ui/Mirror.h"
#include "platform/ui/NavigationStack.h"
#include "platform/ui/Symbols.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QScopedValueRollback>
#include <QTimer>

namespace nimo {

namespace {

std::shared_ptr<RecipeObject> libraryObject(const std::shared_ptr<pantry::Recipe>& recipe)
{
    return recipe ? std::dynamic_pointer_cast<RecipeObject>(recipe->store()) : nullptr;
}

} // namespace

RecipeController::RecipeController(QWidget* parent)
    : RecipeControllerBase(parent),
      bar_(new RecipeBar(this)),
      closeBtn_(new pantry::FullScreenButton(this)),
      menuBtn_(new pantry::FullScreenButton(this))
{
    // The bar lives in the navigation bar, which takes it when it shows this screen.
    bar_->hide();
    navigationItem().titleView = bar_;
    bar_->navigationItem = &navigationItem();
    const auto menu = [this](pantry::Button* button) { return makeMenu(button); };
    pantry::registerMenuHandler(bar_->buttonEdit(), menu);
    connect(bar_->buttonNew(), &QAbstractButton::clicked, this, [this] { startEditing(); });
    connect(bar_->buttonAdd(), &QAbstractButton::clicked, this, [this] { startEditing(); });
    connect(bar_->buttonCancel(), &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(bar_->buttonSave(), &QAbstractButton::clicked, this, [this] { save(); });
    connect(bar_->buttonLeft(), &QAbstractButton::clicked, this, [this] { leftBarButtonItemAction(); });

    closeBtn_->setImageName(QStringLiteral("arrow.up.left.and.arrow.down.right"));
    connect(closeBtn_, &QAbstractButton::clicked, this, [this] { toggleFullscreen(); });
    pantry::registerMenuHandler(menuBtn_, menu);
    // One connection: whatever the mode changes, a press adds at most once.
    connect(menuBtn_, &QAbstractButton::clicked, this, [this] {
        if (!menuBtn_->showsMenuAsPrimaryAction)
            startEditing();
    });
    for (pantry::FullScreenButton* button : {closeBtn_, menuBtn_})
        button->setGraphicsEffect(new QGraphicsOpacityEffect(button));
    updateBar();
}

RecipeController::~RecipeController()
{
    delete bar_;
}

RecipeController::Mode RecipeController::mode() const
{
    if (isEmpty())
        return Mode::new_;
    const auto shown = recipe();
    return shown && shown->isExisting() ? Mode::edit : Mode::add;
}

pantry::BarButton* RecipeController::leftButton() const
{
    return bar_->buttonLeft();
}

bool RecipeController::offersNothing() const
{
    return isEmpty() && !canCreateRecipes;
}

bool RecipeController::offersClose() const
{
    // A planned note shows no recipe but still has its way back to the plan or out of full
    // screen: a window has no edge to swipe from.
    return !offersNothing() || hasCalendarNotes;
}

void RecipeController::startEditing()
{
    // A new recipe starts from the list, which lets go of its chosen row.
    if (mode() == Mode::new_ && list)
        list->newRecipe();
    else
        add();
}

void RecipeController::updateBar()
{
    updateBarMode();
    updateLeftButton();
    validateSaveButton();
    leaveIfEmpty();
}

void RecipeController::updateBarMode()
{
    const Mode current = mode();
    bar_->setMode(current);
    // What the screen offers may have changed while the bar stayed hidden: a button that comes
    // back must also come out of its fade.
    followOffer(menuBtn_, floatingShown_ && !offersNothing());
    followOffer(closeBtn_, floatingShown_ && offersClose());
    // A wide window has room to say what the round button adds; a narrow one shows the plus.
    const bool titled = !pantry::Appearance::prefersCompactAppearance();
    if (current == Mode::add || current == Mode::new_) {
        const QString title =
            localized::text(current == Mode::add ? QStringLiteral("recipe.AddThis") : QStringLiteral("recipes.New"));
        menuBtn_->setPreferredSymbolConfiguration(titled ? pantry::FullScreenButton::defaultSymbolConfiguration()
                                                         : pantry::FullScreenButton::smallHeavySymbolConfiguration());
        menuBtn_->setImageName(titled ? QStringLiteral("plus.circle") : QStringLiteral("plus"));
        menuBtn_->setText(titled ? title : QString());
        menuBtn_->setToolTip(title);
        menuBtn_->showsMenuAsPrimaryAction = false;
    } else {
        menuBtn_->setPreferredSymbolConfiguration(pantry::FullScreenButton::smallHeavySymbolConfiguration());
        menuBtn_->setImageName(QStringLiteral("ellipsis"));
        menuBtn_->setText(QString());
        menuBtn_->setToolTip(localized::text(QStringLiteral(".Edit")));
        menuBtn_->showsMenuAsPrimaryAction = true;
    }
    placeFloatingButtons();
}

void RecipeController::updateLeftButton()
{
    bool hidden = false;
    if (showBrowserPage) {
        leftButton()->setImageName(QStringLiteral("arrow.left"));
        leftButton()->setToolTip(localized::text(QStringLiteral(".Browser")));
    } else if (pantry::Appearance::prefersCompactAppearance()) {
        // The narrow window goes back to the list through the round button.
        closeBtn_->setPreferredSymbolConfiguration(pantry::FullScreenButton::smallHeavySymbolConfiguration());
        closeBtn_->setImageName(platform::Mirror(this, rect()).symbol(QStringLiteral("chevron.left")));
        closeBtn_->setToolTip(localized::text(QStringLiteral(".Back")));
        hidden = true;
    } else {
        const RegularViewController* regular = regularLayout();
        const QString symbol = regular && regular->isFullScreen()
                                   ? QStringLiteral("arrow.down.forward.and.arrow.up.backward")
                                   : QStringLiteral("arrow.up.left.and.arrow.down.right");
        leftButton()->setImageName(symbol);
        closeBtn_->setPreferredSymbolConfiguration(pantry::FullScreenButton::smallSymbolConfiguration());
        closeBtn_->setImageName(symbol);
        closeBtn_->setToolTip(QString());
    }
    leftButton()->setHidden(hidden || offersNothing());
    placeFloatingButtons();
}

void RecipeController::leftBarButtonItemAction()
{
    if (showBrowserPage)
        showBrowserPage();
    if (RegularViewController* regular = regularLayout()) {
        regular->setFullScreen(!regular->isFullScreen());
        updateLeftButton();
    }
}

void RecipeController::toggleFullscreen()
{
    if (prefersStatusBarHidden_) {
        close();
        return;
    }
    if (pantry::Appearance::prefersCompactAppearance())
        return;
    if (RegularViewController* regular = regularLayout()) {
        regular->setFullScreen(true);
        updateLeftButton();
    }
}

void RecipeController::updateBars(bool fullScreen, bool animated)
{
    const bool editing = isEditingRecipe();
    const bool barHidden = fullScreen ? !editing : prefersNavigationBarHidden && !editing;
    // A desktop window has no status bar of its own to hide: the flag only records that the
    // recipe is read full screen, which the round close button leaves.
    prefersStatusBarHidden_ = fullScreen && !editing;
    // Only a screen of the navigation's own stack shows or hides its bar: in the narrow
    // browser's pager the screen's bar rides in the pager's, and the stack around the pager
    // holds every section, which would keep the bar.
    if (pantry::NavigationController* navigation = navigationController();
        navigation && navigation->viewControllers().contains(this))
        navigation->stack()->setBarHidden(barHidden);
    QTimer::singleShot(0, this, [this] { updateLeftButton(); });
    // The round buttons stand in for the bar exactly while it is hidden.
    floatingShown_ = barHidden;
    fade(closeBtn_, barHidden && offersClose(), animated);
    fade(menuBtn_, barHidden && !offersNothing(), animated);
}

void RecipeController::fade(pantry::FullScreenButton* button, bool shown, bool animated)
{
    auto* effect = static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    const double from = button->isHidden() ? 0 : effect->opacity();
    const double to = shown ? 1 : 0;
    button->show();
    button->raise();
    const auto step = [effect, from, to](double progress) { effect->setOpacity(from + (to - from) * progress); };
    const auto done = [button, shown](bool) { button->setVisible(shown); };
    if (!animated || !isVisible()) {
        step(1);
        done(true);
        return;
    }
    pantry::View::animate(floatingFadeDuration, 1.0, step, done, button);
}

void RecipeController::followOffer(pantry::FullScreenButton* button, bool shown)
{
    const auto* effect = static_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
    const bool drawn = !button->isHidden() && effect->opacity() > 0;
    if (drawn != shown)
        fade(button, shown, false);
}

void RecipeController::placeFloatingButtons()
{
    for (pantry::FullScreenButton* button : {closeBtn_, menuBtn_})
        button->resize(button->sizeHint());
    const platform::Mirror mirror(this, rect());
    closeBtn_->setGeometry(mirror(QRect(QPoint(floatingInset, floatingInset), closeBtn_->QWidget::size())));
    menuBtn_->setGeometry(
        mirror(QRect(QPoint(width() - floatingInset - menuBtn_->width(), floatingInset), menuBtn_->QWidget::size())));
    closeBtn_->raise();
    menuBtn_->raise();
}

void RecipeController::resizeEvent(QResizeEvent* event)
{
    RecipeControllerBase::resizeEvent(event);
    placeFloatingButtons();
}

void RecipeController::setBarEditing(bool editing, bool animated)
{
    if (bar_->isEditing == editing)
        return;
    bar_->isEditing = editing;
    bar_->update(animated);
}

void RecipeController::editingDidChange()
{
    const bool editing = isEditingRecipe();
    if (pantry::Appearance::prefersCompactAppearance()) {
        if (!prefersFullScreenInCompactAppearance) {
            setBarEditing(editing, true);
            updateBars(false, true);
            return;
        }
        // Cancel and Save come at once; after an edit they stay until the bar has gone.
        if (editing)
            setBarEditing(true, false);
        if (window()->isVisible())
            updateBars(!editing, true);
        pantry::View::animate(
            RecipeBar::modeAnimationDuration, 1.0, {}, [this](bool) { setBarEditing(isEditingRecipe(), false); },
            this);
        return;
    }
    RegularViewController* regular = regularLayout();
    if (!regular) {
        // Whatever holds the screen, an edit shows the bar with Cancel and Save.
        setBarEditing(editing, true);
        updateBars(false, true);
        return;
    }
    if (!regular->isFullScreen()) {
        QTimer::singleShot(0, this, [this] {
            // The window may have changed layout before this turn came: the bars take the rule
            // of the layout the screen is in now, not of the one that asked.
            updateBars(readsFullScreenHere(), true);
            pantry::View::animate(
                RecipeBar::modeAnimationDuration, 1.0, {},
                [this](bool) {
                    if (!isEditingRecipe())
                        setBarEditing(false, true);
                },
                this);
        });
        if (editing)
            setBarEditing(true, false);
        return;
    }
    if (editing)
        setBarEditing(true, false);
    regular->setFullScreen(true, [this, editing] { setBarEditing(editing, true); });
    if (!regular->isFullScreen())
        setBarEditing(editing, true);
}

RegularViewController* RecipeController::regularLayout() const
{
    RootViewController* root = RootViewController::shared();
    RegularViewController* regular = root ? root->regularController() : nullptr;
    return regular && regular->isAncestorOf(this) ? regular : nullptr;
}

void RecipeController::contextMenuEvent(QContextMenuEvent* event)
{
    // An edit keeps the pointer's menu for its text; reading offers the recipe's commands.
    if (isEditingRecipe()) {
        RecipeControllerBase::contextMenuEvent(event);
        return;
    }
    QMenu* menu = makeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool RecipeController::isPushedOverLayout() const
{
    RootViewController* root = RootViewController::shared();
    WindowNavigationController* stack = root ? root->compactContainerController() : nullptr;
    return stack && stack->topContentController() == this;
}

void RecipeController::close()
{
    if (pantry::Appearance::prefersCompactAppearance()) {
        if (isPushedOverLayout() && !isEditingRecipe())
            RootViewController::shared()->popCompactToRoot(true);
    } else if (RegularViewController* regular = regularLayout(); regular && regular->isFullScreen()) {
        regular->setFullScreen(false);
        updateLeftButton();
    }
}

void RecipeController::leaveIfEmpty()
{
    // Nothing is left to read over the narrow window's list: the list comes back. A planned note
    // has no recipe but is read all the same; the plan takes it away when the meal goes.
    if (isEmpty() && !hasCalendarNotes && !isEditingRecipe() && !startingCopy_ && isPushedOverLayout())
        RootViewController::shared()->popCompactToRoot(true);
}

bool RecipeController::readsFullScreenHere() const
{
    if (pantry::Appearance::prefersCompactAppearance())
        return prefersFullScreenInCompactAppearance;
    // A window shown again (restored, or back from another screen) finds the columns as it left
    // them; the round button must still lead out of full screen.
    const RegularViewController* regular = regularLayout();
    return regular && regular->isFullScreen();
}

void RecipeController::viewWillAppear(bool animated)
{
    RecipeControllerBase::viewWillAppear(animated);
    updateBar();
    updateBars(readsFullScreenHere(), animated);
}

bool RecipeController::event(QEvent* event)
{
    const bool handled = RecipeControllerBase::event(event);
    // Moved into another layout's stack: the bars take that layout's rule at once.
    if (event->type() == QEvent::ParentChange)
        updateBars(readsFullScreenHere(), false);
    return handled;
}

void RecipeController::show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing)
{
    setRecipe(recipe, cancelEditing);
    updateBar();
}

void RecipeController::setEditingRecipe(bool editing)
{
    if (editing && !isEditingRecipe())
        wasNew_ = mode() == Mode::new_ || (recipe() && !recipe()->isExisting());
    RecipeControllerBase::setEditingRecipe(editing);
    editingDidChange();
    updateBar();
}

void RecipeController::cancel()
{
    // A found or a feed's recipe stays to be read; one that came from nothing (new, a copy) goes.
    const auto fromNothing = [this] {
        return wasNew_ && recipe() && !recipe()->isExisting() && recipe()->usesEmptyStore();
    };
    const bool cancelsNew = fromNothing();
    pantry::RecipeViewController::cancel();
    // A cancelled new recipe leaves an empty screen, which the narrow window takes away; unless
    // the cancel showed the recipe that waited for the edit to end (a link's).
    if (cancelsNew && fromNothing())
        setRecipe(nullptr, false);
    updateBar();
}

void RecipeController::save()
{
    saveEditing({});
}

void RecipeController::saveEditing(std::function<void(bool saved)> finished)
{
    RecipeViewController_Recipe::saveEditing(std::move(finished));
    updateBar();
}

void RecipeController::validateSaveButton()
{
    bar_->buttonSave()->setEnabled(isEditingRecipe() && hasTitle());
}

void RecipeController::add()
{
    // The recipe stays shown until its delete is stored; an edit of it now would bring it back.
    if (const auto shown = recipe())
        if (const auto object = std::dynamic_pointer_cast<RecipeObject>(shown->store());
            object && deleteWaits(object->objectID()))
            return;
    const bool fresh = mode() == Mode::new_;
    pantry::RecipeViewController::add();
    updateBar();
    // A new recipe is named first: the first words typed go to its title, once the screen is
    // on show (the narrow window pushes it after this).
    if (fresh)
        QTimer::singleShot(0, this, [this] { titleView()->becomeFirstResponder(); });
}

void RecipeController::deleteRecipe()
{
    const auto shown = recipe();
    // A library recipe goes on the store's background, so that the window answers while the
    // store's folder is slow; the screen lets go of it once it is gone from the store.
    if (const auto object = shown ? std::dynamic_pointer_cast<RecipeObject>(shown->store()) : nullptr) {
        QPointer<RecipeController> self(this);
        RecipeActions::delete_({object->objectID()}, this, [self] {
            if (self)
                self->recipeDidDelete();
        });
        return;
    }
    if (!shown || !std::dynamic_pointer_cast<FeedRecipeObject>(shown->store())) {
        pantry::RecipeViewController::deleteRecipe();
        updateBar();
        return;
    }
    // A feed's recipe is no library recipe, which is all the framework deletes: the store deletes
    // it with the feed's record, which keeps it away on the user's other desktops too.
    if (pantry::RecipeSaving* saving = pantry::Recipe::saving(); !saving || !saving->delete_(shown)) {
        pantry::Alert::inform(this, localized::text(QStringLiteral("recipe.DeleteFailed")), QString(),
                              localized::text(QStringLiteral(".OK")));
        return;
    }
    setRecipe(nullptr, true);
    recipeDidDelete();
}

void RecipeController::confirmFeedDelete()
{
    const auto shown = recipe();
    QPointer<RecipeController> self(this);
    // The delete acts on the recipe the question named, and only while the screen still shows it.
    pantry::Alert::confirmRecipeDelete(this, storedTitle(*shown), [self, shown](bool confirmed) {
        if (confirmed && self && self->recipe() == shown)
            self->deleteRecipe();
    });
}

void RecipeController::recipeDidChange()
{
    RecipeControllerBase::recipeDidChange();
    updateBar();
}

void RecipeController::recipeDidSave()
{
    RecipeControllerBase::recipeDidSave();
    const bool wasNew = std::exchange(wasNew_, false);
    updateBar();
    if (!wasNew || !list)
        return;
    Content& recipes = Content::recipes();
    const auto entry = recipes.selectedItem();
    if (entry && entry->id != Content::EntryId::allRecipes && entry->id != Content::EntryId::recentRecipes)
        if (const auto recent = recipes.item(Content::EntryId::recentRecipes))
            recipes.setSelectedItem(*recent);
    QTimer::singleShot(0, this, [this] {
        if (!list)
            return;
        if (auto object = libraryObject(recipe()))
            list->select(object);
    });
}

void RecipeController::recipeDidDelete()
{
    updateBar();
    if (list)
        list->updateSelection();
}

void RecipeController::openInBrowser()
{
    const auto shown = recipe();
    const auto link = shown ? shown->link() : std::nullopt;
    // Only web pages open in the browser: a recipe's link comes from pages and files.
    if (!SidebarDrop::isBrowsable(link) || !AppServices::shared().openURLInBrowser)
        return;
    const QUrl url = *pantry::String::url(link->trimmed());
    QPointer<RecipeController> self(this);
    CancelEditingGuard::run(this, [self, url] {
        // The browser comes with its list: reading full screen ends first.
        if (self)
            self->close();
        if (const auto& open = AppServices::shared().openURLInBrowser)
            open(url);
    });
}

void RecipeController::addToGroceries()
{
    RecipeControllerBase::addToGroceries();
}

void RecipeController::print()
{
    if (const auto& run = AppServices::shared().printRecipe; run && recipe())
        run(recipe(), this);
}

void RecipeController::duplicate()
{
    const auto shown = recipe();
    if (!shown)
        return;
    auto copy = std::make_shared<pantry::Recipe>(shown->store(), true);
    copy->replaceStore(pantry::Recipe::emptyStore(), false);
    copy->clearId();
    {
        // The copy belongs to no store until it is saved: until its edit starts the screen
        // counts as empty, and the narrow window would take it away with nothing to show.
        const QScopedValueRollback<bool> starting(startingCopy_, true);
        setRecipe(copy, true);
        add();
    }
    wasNew_ = true;
    if (list)
        list->updateSelection();
}

void RecipeController::perform(RecipeCommands::Command command, const std::shared_ptr<RecipeObject>& object)
{
    using RecipeCommands::Command;
    switch (command) {
    case Command::addToGroceries:
        addToGroceries();
        return;
    case Command::print:
        print();
        return;
    case Command::openInBrowser:
        openInBrowser();
        return;
    default:
        break;
    }
    // Outside the library, only a feed's recipe is offered for deletion.
    if (!object) {
        if (command == Command::delete_)
            confirmFeedDelete();
        return;
    }
    switch (command) {
    case Command::wantToCook:
        RecipeActions::setWantToCook(object, !object->wantToCook(), this);
        break;
    case Command::favorite:
        RecipeActions::setFavorite(object, !object->favorite(), this);
        break;
    case Command::addToCalendar:
        SidebarDrop::addToCalendar(object);
        break;
    case Command::copyNimoLink:
        RecipeActions::copyLink(object);
        break;
    case Command::duplicate:
        if (list)
            list->duplicate(object);
        else
            CancelEditingGuard::run(this, [this] { duplicate(); });
        break;
    case Command::delete_:
        if (&Content::current() == &Content::calendar())
            removeFromPlan();
        else
            RecipeActions::confirmDelete(object, this, [this] { show(nullptr, true); });
        break;
    default:
        break;
    }
}

void RecipeController::removeFromPlan()
{
    // The meal leaves the plan; the recipe stays in the library, so nothing is asked.
    if (const auto event = Content::calendar().selectedEvent())
        pantry::Planning::shared().delete_(*event);
}

QMenu* RecipeController::makeMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const auto shown = recipe();
    if (!shown || isEmpty()) {
        RecipeActions::addMenuAction(menu, localized::text(QStringLiteral("recipes.New")),
                                     QStringLiteral("plus.circle"), this, [this] { add(); });
        return menu;
    }
    const auto object = libraryObject(shown);
    if (shown->isExisting())
        RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Edit")), QStringLiteral("ellipsis"),
                                     this, [this] { add(); });
    else
        RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral("recipe.AddThis")),
                                     QStringLiteral("plus.circle"), this, [this] { add(); });
    menu->addSeparator();
    using RecipeCommands::Command;
    RecipeCommands::Facts facts = RecipeCommands::facts(object, shown.get());
    facts.browsableLink = facts.browsableLink && canOpenInBrowser();
    facts.planned = &Content::current() == &Content::calendar();
    const auto submenu = [this, object, shown](Command command) -> QMenu* {
        const auto& services = AppServices::shared();
        if (command == Command::categories)
            return RecipeActions::makeCategoriesMenu(object, this);
        if (command == Command::share)
            return services.shareRecipe(shown, this, this);
        return services.exportRecipe(shown, this);
    };
    RecipeCommands::fillMenu(
        menu, facts, this, [this, object](Command command) { perform(command, object); }, submenu);
    return menu;
}

} // namespace nimo
