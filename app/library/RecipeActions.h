#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace nimo {

class RecipeObject;

// The commands on one library recipe that its row and its screen share. Marks and
// categories are saved at once; a failed save is told.
namespace RecipeActions {

// A menu entry with the symbol's icon whose action runs while the context lives.
QAction* addMenuAction(QMenu* menu, const QString& title, const QString& symbol, QObject* context,
                       std::function<void()> action);
// Adds a submenu another part of the app made; the menu takes it over. Nothing for none.
void addSubmenu(QMenu* menu, QMenu* submenu);

void setFavorite(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter);
void setWantToCook(const std::shared_ptr<RecipeObject>& recipe, bool on, QWidget* presenter);
// The titles of the active store's categories, in title order; untitled ones left out.
QStringList categoryTitles();
// A submenu of one checkable entry per category of the recipe's store, then New Category….
QMenu* makeCategoriesMenu(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter);
// Puts the recipe's app link on the clipboard.
void copyLink(const std::shared_ptr<RecipeObject>& recipe);
// Asks first; deletes and saves on yes.
void confirmDelete(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter, std::function<void()> deleted = {});

} // namespace RecipeActions

} // namespace nimo
