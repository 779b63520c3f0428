#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace pantry {

class RecipeEditing;

// The notices and questions of the screens. The presenter is the screen the alert shows over;
// any other object, or none, shows nothing and answers at once as Cancel would, so every
// handler is called exactly once.
namespace Alert {

enum class SaveResponse { save, discard, cancel };

void inform(QObject* presenter, const QString& title, const QString& message, const QString& buttonTitle);
// Confirm first, then Cancel; true for confirm.
void confirm(QObject* presenter, const QString& title, const QString& message, const QString& cancelButtonTitle,
             const QString& confirmButtonTitle, bool destructive, std::function<void(bool)> handler);
// Confirm (the preferred button), the alternate, then Cancel.
void save(QObject* presenter, const QString& title, const QString& message, const QString& cancelButtonTitle,
          const QString& confirmButtonTitle, const QString& alternateButtonTitle,
          std::function<void(SaveResponse)> handler);

// With `unsavedEdit` the question also says that a recipe to be deleted has unsaved changes in
// its editor, which the delete throws away.
void confirmRecipeDelete(QObject* presenter, const std::optional<QString>& title, std::function<void(bool)> handler,
                         bool unsavedEdit = false);
void confirmBatchRecipeDelete(QObject* presenter, std::function<void(bool)> handler, bool unsavedEdit = false);
void confirmFeedDelete(QObject* presenter, const std::optional<QString>& title, std::function<void(bool)> handler);
void confirmCategoryDelete(QObject* presenter, const std::optional<QString>& name, std::function<void(bool)> handler);

// Asks before leaving a recipe screen with unsaved edits. Save goes through the screen's own
// Save and answers only once it has ended: true when the recipe is in the library, false
// (the screen stays in editing, and the reason is shown) when it was refused or could not be
// saved, or when the screen went meanwhile. Don't Save reverts and answers true; Cancel
// answers false.
void confirmCancelEditingIfNeeded(QObject* presenter, RecipeEditing* screen, std::function<void(bool)> handler);

} // namespace Alert

} // namespace pantry
