#include "app/library/RecipeController.h"

#include "app/library/RecipeActions.h"
#include "app/library/RecipeListController.h"
#include "app/shell/AppServices.h"
#include "app/shell/CancelEditingGuard.h"
#include "app/shell/Content.h"
#include "app/shell/Localized.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/WindowNavigationController.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Recipe.h"
#include "framework/services/AppLinks.h"
#include "framework/text/UrlStrings.h"
#include "framework/ui/Button.h"
#include "framework/ui/NavigationController.h"
#include "platform/ui/Symbols.h"

#include <QContextMenuEvent>
#include <QMenu>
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
      newButton_(pantry::BarButton::default_(this)),
      addButton_(pantry::BarButton::default_(this)),
      menuButton_(pantry::BarButton::default_(this)),
      cancelButton_(pantry::BarButton::cancel(this)),
      saveButton_(pantry::BarButton::save(this)),
      leftButton_(pantry::BarButton::default_(this))
{
    newButton_->setTitle(localized::text(QStringLiteral("recipes.New")));
    newButton_->setImageName(QStringLiteral("plus.circle"));
    addButton_->setTitle(localized::text(QStringLiteral("recipe.AddThis")));
    addButton_->setImageName(QStringLiteral("plus.circle.fill"));
    menuButton_->setImageName(QStringLiteral("ellipsis"));
    menuButton_->setToolTip(localized::text(QStringLiteral(".Edit")));
    menuButton_->showsMenuAsPrimaryAction = true;
    menuButton_->setMenuProvider([this](pantry::Button* button) { return makeMenu(button); });
    cancelButton_->setTitle(localized::text(QStringLiteral(".Cancel")));
    saveButton_->setTitle(localized::text(QStringLiteral(".Save")));
    connect(leftButton_, &QAbstractButton::clicked, this, [this] { leftButtonAction(); });
    connect(newButton_, &QAbstractButton::clicked, this, [this] {
        if (list)
            list->newRecipe();
        else
            add();
    });
    connect(addButton_, &QAbstractButton::clicked, this, [this] { add(); });
    connect(cancelButton_, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(saveButton_, &QAbstractButton::clicked, this, [this] { save(); });
    updateBar();
}

RecipeController::Mode RecipeController::mode() const
{
    if (isEmpty())
        return Mode::new_;
    const auto shown = recipe();
    return shown && shown->isExisting() ? Mode::edit : Mode::add;
}

void RecipeController::updateBar()
{
    const bool editing = isEditingRecipe();
    const Mode current = mode();
    auto& item = navigationItem();
    item.trailingItems.clear();
    if (editing)
        item.trailingItems = {saveButton_, cancelButton_};
    else if (current == Mode::new_)
        item.trailingItems = {newButton_};
    else if (current == Mode::add)
        item.trailingItems = {addButton_};
    else
        item.trailingItems = {menuButton_};
    for (QWidget* button :
         {static_cast<QWidget*>(newButton_), static_cast<QWidget*>(addButton_), static_cast<QWidget*>(menuButton_),
          static_cast<QWidget*>(cancelButton_), static_cast<QWidget*>(saveButton_)})
        button->setVisible(item.trailingItems.contains(button));
    updateLeftButton(editing);
    validateSaveButton();
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
    leaveIfEmpty();
}

void RecipeController::updateLeftButton(bool editing)
{
    auto& items = navigationItem().leadingItems;
    items.removeAll(QPointer<QWidget>(leftButton_));
    bool shown = false;
    if (isPushedOverLayout()) {
        // Going back would leave the edit behind: only Cancel and Save end it.
        shown = !editing;
        leftButton_->setImageName(QStringLiteral("chevron.left"));
        leftButton_->setToolTip(localized::text(QStringLiteral(".Back")));
    } else if (RegularViewController* regular = regularLayout()) {
        shown = !(isEmpty() && !canCreateRecipes);
        leftButton_->setImageName(regular->isFullScreen() ? QStringLiteral("arrow.down.forward.and.arrow.up.backward")
                                                          : QStringLiteral("arrow.up.left.and.arrow.down.right"));
        leftButton_->setToolTip(QString());
    }
    if (shown)
        items.prepend(leftButton_);
    leftButton_->setVisible(shown);
}

void RecipeController::leftButtonAction()
{
    if (RegularViewController* regular = regularLayout()) {
        regular->setFullScreen(!regular->isFullScreen());
        updateBar();
        return;
    }
    close();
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
    if (isPushedOverLayout() && !isEditingRecipe())
        RootViewController::shared()->popCompactToRoot(true);
    else if (RegularViewController* regular = regularLayout(); regular && regular->isFullScreen()) {
        regular->setFullScreen(false);
        updateBar();
    }
}

void RecipeController::leaveIfEmpty()
{
    // Nothing is left to read over the narrow window's list: the list comes back.
    if (isEmpty() && !isEditingRecipe() && isPushedOverLayout())
        RootViewController::shared()->popCompactToRoot(true);
}

void RecipeController::viewWillAppear(bool animated)
{
    RecipeControllerBase::viewWillAppear(animated);
    updateBar();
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
    updateBar();
}

void RecipeController::cancel()
{
    const bool wasNew = wasNew_ && !(recipe() && recipe()->isExisting());
    pantry::RecipeViewController::cancel();
    // A cancelled new recipe leaves an empty screen, which the narrow window takes away.
    if (wasNew)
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
    saveButton_->setEnabled(isEditingRecipe() && hasTitle());
}

void RecipeController::add()
{
    pantry::RecipeViewController::add();
    updateBar();
}

void RecipeController::deleteRecipe()
{
    pantry::RecipeViewController::deleteRecipe();
    updateBar();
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
    CancelEditingGuard::run(this, [url] {
        if (const auto& open = AppServices::shared().openURLInBrowser)
            open(url);
    });
}

void RecipeController::addToGroceries()
{
    const auto shown = recipe();
    if (!shown)
        return;
    const auto ingredients = shown->ingredients();
    if (!ingredients || ingredients->trimmed().isEmpty())
        return;
    SidebarDrop::addIngredientsToGroceries(*ingredients, *shown);
}

void RecipeController::print()
{
    if (const auto& run = AppServices::shared().printRecipe; run && recipe())
        run(recipe(), this);
}

void RecipeController::presentCooker()
{
    if (const auto& run = AppServices::shared().cookRecipe; run && recipe())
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
    setRecipe(copy, true);
    add();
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
    if (!object)
        return;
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
        RecipeActions::confirmDelete(object, this, [this] { show(nullptr, true); });
        break;
    default:
        break;
    }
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
        RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral(".Edit")), QStringLiteral("pencil"),
                                     this, [this] { add(); });
    else
        RecipeActions::addMenuAction(menu, localized::withEllipsis(QStringLiteral("recipe.AddThis")),
                                     QStringLiteral("plus.circle"), this, [this] { add(); });
    menu->addSeparator();
    using RecipeCommands::Command;
    RecipeCommands::Facts facts = RecipeCommands::facts(object, shown.get());
    facts.browsableLink = facts.browsableLink && canOpenInBrowser();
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
