#pragma once

#include "app/files/TemporaryFolder.h"
#include "app/shell/Source.h"

#include <QString>
#include <memory>

class QMenu;
class QMimeData;
class QWidget;

namespace pantry {
class Recipe;
}

namespace nimo {

// A recipe's ways out of the app, for the recipe screen's menu and the lists' context menus,
// and the exports of whole lists for the sidebar. Main queue.
namespace RecipeMenus {

// The file of a recipe for an extension: "nimorecipe" (also for none), "pdf", "html" or
// "md"; an error for any other, or when it could not be written.
platform::Result<TemporaryFile> makeFile(const pantry::Recipe& recipe, const QString& extension);

// "Share": the four files (each offering save as, copy, open and e-mail), then the recipe's
// web link when it has one. None without a recipe.
QMenu* shareMenu(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter, QWidget* sourceView);
// "Export": the four files, each saved where the user chooses. None without a recipe.
QMenu* exportMenu(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter);
// "Export" of several recipes: the same four kinds, each asking for a folder and writing one
// file per recipe into it. None without recipes.
QMenu* exportFolderMenu(const QList<std::shared_ptr<const pantry::Recipe>>& recipes, QWidget* presenter);

// Makes the file and shows its share menu at the source view; a file that cannot be made is
// reported.
void share(const pantry::Recipe& recipe, const QString& extension, QWidget* presenter, QWidget* sourceView);
// Makes the file and asks where to save it.
void exportFile(const pantry::Recipe& recipe, const QString& extension, QWidget* presenter);
// Asks for a folder and writes each recipe's file there, under a name no other file has; what
// could not be written is reported once.
void exportFiles(const QList<std::shared_ptr<const pantry::Recipe>>& recipes, const QString& extension,
                 QWidget* presenter);

// Lists of the sidebar as collection files.
bool canExport(const Source::Item& item);
// Writes the list's collection file, then shares it (a menu at the anchor) or saves it.
void exportItem(QWidget* presenter, const Source::Item& item, bool share, QWidget* anchor);
// A dragged list: its collection file's name, written when the drop asks for the data.
QMimeData* dragData(const Source::Item& item);

} // namespace RecipeMenus

} // namespace nimo
