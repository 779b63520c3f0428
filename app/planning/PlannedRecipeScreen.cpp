#include "app/planning/PlannedRecipeScreen.h"

#include "app/shell/AppServices.h"
#include "app/shell/RootViewController.h"
#include "app/shell/SidebarDrop.h"
#include "app/shell/WindowNavigationController.h"
#include "framework/model/Recipe.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/UrlStrings.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"
#include "framework/ui/Button.h"
#include "framework/ui/Localized.h"
#include "framework/ui/NavigationController.h"

#include <QUrl>

namespace nimo {

namespace {

WindowNavigationController* compactStack()
{
    RootViewController* root = RootViewController::shared();
    return root ? root->compactContainerController() : nullptr;
}

} // namespace

PlannedRecipeScreen::PlannedRecipeScreen(QWidget* parent)
    : RecipeControllerBase(parent), backButton_(pantry::BarButton::default_(this))
{
    hasCalendarNotes = true;
    canCreateRecipes = false;
    opensInBrowser = true;
    loadViewIfNeeded();
    calendarNotes()->delegate = this;
    backButton_->setObjectName(QStringLiteral("back"));
    backButton_->setImageName(QStringLiteral("chevron.left"));
    backButton_->setToolTip(pantry::localized::text(QStringLiteral(".Back")));
    connect(backButton_, &QAbstractButton::clicked, this, [this] { close(); });
    updateBackButton();
}

void PlannedRecipeScreen::pushOverLayout(bool animated)
{
    WindowNavigationController* stack = compactStack();
    if (!stack || stack->topContentController() == this)
        return;
    stack->popToRoot(false);
    stack->push(this, animated);
    updateBackButton();
}

bool PlannedRecipeScreen::isPushedOverLayout() const
{
    const WindowNavigationController* stack = compactStack();
    return stack && stack->topContentController() == this;
}

void PlannedRecipeScreen::close()
{
    if (isPushedOverLayout() && !isEditingRecipe())
        compactStack()->popToRoot(true);
}

void PlannedRecipeScreen::setEditingRecipe(bool editing)
{
    RecipeControllerBase::setEditingRecipe(editing);
    updateBackButton();
}

void PlannedRecipeScreen::viewWillAppear(bool animated)
{
    RecipeControllerBase::viewWillAppear(animated);
    updateBackButton();
}

void PlannedRecipeScreen::updateBackButton()
{
    auto& items = navigationItem().leadingItems;
    items.removeAll(QPointer<QWidget>(backButton_));
    // Going back would leave the edit behind: only Cancel and Save end it.
    const bool shown = isPushedOverLayout() && !isEditingRecipe();
    if (shown)
        items.prepend(backButton_);
    backButton_->setVisible(shown);
    if (auto* navigation = pantry::enclosingNavigationController(this))
        navigation->updateBar();
}

void PlannedRecipeScreen::textViewDidChange(pantry::TextViewBase* view)
{
    if (view != calendarNotes()) {
        RecipeControllerBase::textViewDidChange(view);
        return;
    }
    if (!settingNotes_ && calendarNotesEdited)
        calendarNotesEdited(calendarNotes()->string());
}

void PlannedRecipeScreen::setCalendarNotes(const QString& text)
{
    settingNotes_ = true;
    calendarNotes()->setString(text);
    settingNotes_ = false;
}

void PlannedRecipeScreen::show(const std::shared_ptr<pantry::Recipe>& recipe, bool cancelEditing)
{
    setRecipe(recipe, cancelEditing);
}

bool PlannedRecipeScreen::canOpenInBrowser() const
{
    const auto& shown = RecipeViewController_Recipe::recipe();
    return opensInBrowser && shown && SidebarDrop::isBrowsable(shown->link()) &&
           bool(AppServices::shared().openURLInBrowser);
}

void PlannedRecipeScreen::openInBrowser()
{
    // Only web pages open in the browser: a recipe's link comes from pages and files.
    if (!canOpenInBrowser())
        return;
    if (const auto url = pantry::String::url(RecipeViewController_Recipe::recipe()->link()->trimmed()))
        AppServices::shared().openURLInBrowser(*url);
}

void PlannedRecipeScreen::addToGroceries()
{
    const auto& shown = RecipeViewController_Recipe::recipe();
    if (!shown || !AppServices::shared().addToGroceries)
        return;
    AppServices::shared().addToGroceries(
        ingredientsView()->string(),
        pantry::String::language(shown->instructions(), shown->ingredients(), shown->text()));
}

} // namespace nimo
