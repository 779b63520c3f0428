#pragma once

#include <functional>

class QWidget;

namespace nimo {

// Marks the recipe picker, whose commands never leave the recipe being edited.
class RecipePickerScreen {
public:
    virtual ~RecipePickerScreen() = default;
};

// Commands that leave the recipe on screen (a new recipe, a link, another sidebar entry) ask
// first whether to save an unsaved edit. One question at a time: a guarded command that comes
// while a question is up is dropped.
namespace CancelEditingGuard {

// True from the moment a guarded command asks until its answer has been handled.
bool isConfirming();

// Whether run() from `from` would ask first: the recipe screen of its window has an unsaved edit.
bool wouldAsk(QWidget* from);

// Runs the command at once when the window of `from` shows no recipe screen or the screen has
// nothing unsaved; otherwise after the user chose Save or Don't Save, and not at all on Cancel.
// The flag is cleared however the question ends, also when it is closed without an answer. A
// command that waits for the answer is dropped when `from` is destroyed meanwhile, so that it
// never reaches a screen that is gone. `otherwise` runs when the command will not: the user
// chose to stay (Cancel, or a Save that failed), the question closed unanswered, or another
// question was up.
void run(QWidget* from, std::function<void()> command, std::function<void()> otherwise = {});

} // namespace CancelEditingGuard

} // namespace nimo
