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
    ~Pending()
    {
        if (!answered)
            confirming = false;
    }
};

} // namespace

bool isConfirming()
{
    return confirming;
}

void run(QWidget* from, std::function<void()> command)
{
    if (dynamic_cast<RecipePickerScreen*>(from)) {
        command();
        return;
    }
    QWidget* window = from ? from->window() : nullptr;
    RecipeScreen* screen = recipeViewController(window);
    if (!screen) {
        command();
        return;
    }
    if (confirming) {
        qCDebug(lcApp) << "a command was dropped while a question about unsaved changes is up";
        return;
    }
    confirming = true;
    auto pending = std::make_shared<Pending>();
    auto held = platform::whileAlive(from, std::move(command));
    pantry::Alert::confirmCancelEditingIfNeeded(from, screen, [pending, held](bool proceed) mutable {
        pending->answered = true;
        if (proceed)
            held();
        if (!pending->returned)
            confirming = false;
        else
            platform::Queue::main().async([] { confirming = false; });
    });
    pending->returned = true;
}

} // namespace nimo::CancelEditingGuard
