#pragma once

#include "app/shell/Source.h"

#include <memory>
#include <vector>

class QMimeData;

namespace platform {
class ManagedObject;
}

namespace pantry {
class RecipeLanguage;
}

namespace nimo {

class FeedRecipeObject;
class RecipeObject;
class StoredRecipe;

// Recipes dragged from the app's lists onto sidebar entries: onto a category, Favorites or
// Want to Cook to file them, onto All to copy feed recipes into the library, onto Browser to
// open a recipe's page, onto Groceries to add its ingredients, onto Plan to schedule it. The
// recipe lists' "Add to" menu runs the same operations.
namespace SidebarDrop {

// The drag format of recipes within the app: their object URIs, one a line.
inline const QString mimeType = QStringLiteral("application/x-nimo-recipe-objects");

enum class Target { category, all, favorites, wantToCook, browser, groceries, plan, other };
Target target(const Source::Item& item);

// The recipe objects (library, feed or document recipes) a drag carries, in order.
std::vector<std::shared_ptr<StoredRecipe>> objects(const QMimeData* data);
QMimeData* mimeData(const std::vector<std::shared_ptr<StoredRecipe>>& recipes);

// Whether the entry takes these recipes.
bool accepts(const Source::Item& target, const std::vector<std::shared_ptr<StoredRecipe>>& recipes);
// Files, copies or opens the recipes as the entry does.
void drop(const Source::Item& target, const std::vector<std::shared_ptr<RecipeObject>>& recipes,
          const std::vector<std::shared_ptr<FeedRecipeObject>>& feedRecipes);
void drop(const Source::Item& target, const std::vector<std::shared_ptr<StoredRecipe>>& recipes);

// The recipe's ingredients to the grocery list: the recipe screen adds its own when it shows
// this very recipe; a recipe without an id is never taken for another.
void addToGroceries(const std::shared_ptr<StoredRecipe>& recipe);
// The ingredients to the add-to-groceries sheet in the recipe's own language, so that items
// already on the list take in what is added again, whichever object the recipe comes from.
void addIngredientsToGroceries(const QString& ingredients, const pantry::RecipeLanguage& recipe);
void addToCalendar(const std::shared_ptr<RecipeObject>& recipe);

// A link of recipe data that may be loaded in the browser: web addresses only.
bool isBrowsable(const std::optional<QString>& link);

} // namespace SidebarDrop

} // namespace nimo
