#include "app/planning/PlannedRecipeScreen.h"

#include "app/shell/AppServices.h"
#include "app/shell/SidebarDrop.h"
#include "framework/model/Recipe.h"
#include "framework/text/LanguageDetection.h"
#include "framework/text/UrlStrings.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/textviews/TextView.h"

#include <QUrl>

namespace nimo {

PlannedRecipeScreen::PlannedRecipeScreen(QWidget* parent) : RecipeControllerBase(parent)
{
    hasCalendarNotes = true;
    canCreateRecipes = false;
    opensInBrowser = true;
    loadViewIfNeeded();
    calendarNotes()->delegate = this;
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
