#pragma once

#include "platform/objects/ObjectID.h"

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
// categories are saved at once (marks and deletes on the store's background); a failed save
// is told.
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
// Whether deleting the recipes throws away an unsaved edit of one of them in the window's
// recipe screen, which the question about the delete then names.
bool deleteLosesEdit(const platform::ObjectIDList& recipes, QWidget* presenter);
// Ends an edit of one of the recipes in the window's recipe screen, whose Save would store the
// recipe anew, and deletes them; `deleted` runs once they are gone from the store.
void delete_(const platform::ObjectIDList& recipes, QWidget* presenter, std::function<void()> deleted = {});
// Asks first; deletes on yes.
void confirmDelete(const std::shared_ptr<RecipeObject>& recipe, QWidget* presenter, std::function<void()> deleted = {});

} // namespace RecipeActions

} // namespace nimo
