#pragma once

#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QWidget;

namespace nimo {

class RecipeObject;

// The commands on one library recipe that its row and its screen share. Marks and
// categories are saved at once; a failed save is told.
namespace RecipeActions {

void setFavorite(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter);
void setWantToCook(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter);
// One checkable entry per category of the recipe's store, then New Category….
void addCategoriesMenu(QMenu* menu, const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter);
// Puts the recipe's app link on the clipboard.
void copyLink(const std::shared_ptr<RecipeObject>& recipe);
// Asks first; deletes and saves on yes.
void confirmDelete(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter, std::function<void()> deleted = {});

} // namespace RecipeActions

} // namespace nimo
