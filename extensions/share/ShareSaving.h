#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace pantry {
class Recipe;
}

namespace nimo {

// The share extension's save of the recipe it shows. The saves of the store's background
// context are recorded for the app from the first save of the process on. The request is
// completed only when the recipe is in the collection, a moment after the save so that the
// user sees it happen; a save that fails is handed back to be shown, and the request stays
// open, so the user is never told that a recipe was added when it was not.
namespace ShareSaving {

constexpr double completionDelay = 1.0;

// `complete` runs on the main queue completionDelay seconds after a save that worked;
// `failed` runs with the reason instead when it did not.
void save(const std::shared_ptr<pantry::Recipe>& recipe, std::function<void()> complete,
          std::function<void(const QString& reason)> failed);

} // namespace ShareSaving

} // namespace nimo
