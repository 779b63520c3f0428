#pragma once

#include "app/files/TemporaryFolder.h"
#include "platform/result/Result.h"

#include <QMimeData>
#include <memory>
#include <optional>

class QWidget;

namespace pantry {
class Recipe;
}

namespace nimo {

class StoredRecipe;

// Recipes leaving the app by drag and drop: a row of a recipe list carries the recipe
// document (as the app's recipe type and as text), a recipe file for file managers, and the
// recipe object for drops within the app.
namespace RecipeDrag {

inline const QString recipeMimeType = QStringLiteral("application/x-nimo-recipe");
inline const QString fileExtension = QStringLiteral("nimorecipe");

// The suggested file name of a dragged or shared recipe.
QString fileName(const std::optional<QString>& title);

// The recipe as a recipe file in a folder of its own; the folder goes when the last holder
// of the file lets go.
platform::Result<TemporaryFile> writeTemporaryFile(const pantry::Recipe& recipe);

// The drag data of one listed recipe, encoded now on the main queue. Its temporary file lives
// as long as the data.
QMimeData* mimeData(const std::shared_ptr<StoredRecipe>& object);

// Drags the data out of the source as a copy, under a document symbol; takes the data over.
void start(QWidget* source, QMimeData* data);

} // namespace RecipeDrag

} // namespace nimo
