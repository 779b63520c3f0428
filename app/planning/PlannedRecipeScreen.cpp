#include "app/planning/PlannedRecipeScreen.h"

#include "framework/textviews/TextView.h"

namespace nimo {

PlannedRecipeScreen::PlannedRecipeScreen(QWidget* parent) : RecipeController(parent)
{
    hasCalendarNotes = true;
    canCreateRecipes = false;
    opensInBrowser = true;
    prefersFullScreenInCompactAppearance = true;
    loadViewIfNeeded();
    calendarNotes()->delegate = this;
}

void PlannedRecipeScreen::textViewDidChange(pantry::TextViewBase* view)
{
    if (view != calendarNotes()) {
        RecipeController::textViewDidChange(view);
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

} // namespace nimo
