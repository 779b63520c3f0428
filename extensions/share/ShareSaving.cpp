/*
 * Hands a recipe to the saver that pantry::Recipe provides, after preparing the shared store, and
 * turns the outcome into one of two callbacks: success is delayed, failure is told at once.
 */
#include "extensions/share/ShareSaving.h"

#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"

namespace nimo::ShareSaving {

void save(const std::shared_ptr<pantry::Recipe>& recipe, std::function<void()> complete,
          std::function<void(const QString& reason)> failed)
{
    Store& store = Store::shared();
    // A library that could not be opened when the page came up may be back by now.
    if (store.closedReason())
        store.loadStore(nullptr, false);
    if (!store.postsContextDidChangeToUserDefaults())
        store.setPostsContextDidChangeToUserDefaults(true);
    pantry::RecipeSaving* saving = pantry::Recipe::saving();
    const auto ended = [complete, failed](const std::optional<QString>& error) {
        if (error) {
            failed(*error);
            return;
        }
        platform::Queue::main().after(completionDelay, complete);
    };
    // A missing saver or a refused save calls failed before this function returns, so the caller
    // must have set its own state by then.
    if (!saving || !saving->save(recipe, ended))
        failed(pantry::localized::text(QStringLiteral("recipe.SaveFailed")));
}

} // namespace nimo::ShareSaving
