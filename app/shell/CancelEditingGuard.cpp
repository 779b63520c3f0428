#include "app/shell/CancelEditingGuard.h"

#include "app/shell/RecipeScreen.h"
#include "framework/ui/Alert.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/WhileAlive.h"
#include "platform/log/Categories.h"

#include <QWidget>
#include <memory>

namespace nimo::CancelEditingGuard {

namespace {

bool confirming = false;

// Lives as long as the question's handler: a question that ends without calling it (its alert
// went away unanswered) still frees the guard.
struct Pending {
    bool returned = false;
    bool answered = false;
    std::function<void()> otherwise;
    ~Pending()
    {
        if (answered)
            return;
        confirming = false;
        if (otherwise)
            otherwise();
    }
};

// The recipe screen a command from the widget leaves; none for the recipe picker.
RecipeScreen* screenLeft(QWidget* from)
{
    if (dynamic_cast<RecipePickerScreen*>(from))
        return nullptr;
    return recipeViewController(from ? from->window() : nullptr);
}

} // namespace

bool isConfirming()
{
    return confirming;
}

bool wouldAsk(QWidget* from)
{
    const RecipeScreen* screen = screenLeft(from);
    return screen && screen->hasUnsavedEdit();
}

void run(QWidget* from, std::function<void()> command, std::function<void()> otherwise)
{
    RecipeScreen* screen = screenLeft(from);
    if (!screen) {
        command();
        return;
    }
    if (confirming) {
        qCDebug(lcApp) << "a command was dropped while a question about unsaved changes is up";
        if (otherwise)
            otherwise();
        return;
    }
    confirming = true;
    auto pending = std::make_shared<Pending>();
    pending->otherwise = std::move(otherwise);
    auto held = platform::whileAlive(from, std::move(command));
    pantry::Alert::confirmCancelEditingIfNeeded(from, screen, [pending, held](bool proceed) mutable {
        pending->answered = true;
        if (proceed)
            held();
        else if (pending->otherwise)
            pending->otherwise();
        if (!pending->returned)
            confirming = false;
        else
            platform::Queue::main().async([] { confirming = false; });
    });
    pending->returned = true;
}

} // namespace nimo::CancelEditingGuard
