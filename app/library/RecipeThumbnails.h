#pragma once

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace nimo {

class RecipeListViewCell;
class StoredRecipe;

// The thumbnails of a recipe list's rows, asked for once per row and kept for the list's life.
class RecipeThumbnails {
public:
    RecipeThumbnails();
    ~RecipeThumbnails();

    // The row's thumbnail as far as it has arrived (null until then); the first call asks for
    // it. `arrived` runs when it comes after the call returned, while this object lives.
    QPixmap thumbnail(StoredRecipe& recipe, const QString& uri, double devicePixelRatio, std::function<void()> arrived);

    // Fills a row's cell with its recipe and the thumbnail as far as it has arrived; `view` is
    // repainted when the rest comes.
    void fillCell(RecipeListViewCell& cell, StoredRecipe& recipe, const QString& uri, QWidget* view);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nimo
