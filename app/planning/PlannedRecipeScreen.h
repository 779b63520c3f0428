#pragma once

#include "app/library/RecipeController.h"

#include <functional>

namespace nimo {

// The recipe screen beside the meal plan: the planned recipe with the recipe screen's bar, round
// buttons and menu, and the calendar notes of the selected meal, edited in place. It creates no
// recipes of its own. A narrow window shows it over the whole layout, read full screen, with the
// round button back to the plan.
class PlannedRecipeScreen : public RecipeController {
    Q_OBJECT
public:
    explicit PlannedRecipeScreen(QWidget* parent = nullptr);

    // Told about every change the user makes to the calendar notes.
    std::function<void(const QString& text)> calendarNotesEdited;
    // Shows calendar notes without reporting them as edited.
    void setCalendarNotes(const QString& text);

    // Calendar notes are the meal's, not the recipe's: they are no edit of the recipe.
    void textViewDidChange(pantry::TextViewBase* view) override;

private:
    bool settingNotes_ = false;
};

} // namespace nimo
