#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace nimo {

class RecipeListViewCell;
class StoredRecipe;

// The thumbnails of a recipe list's rows, asked for once per row and kept until the row's
// recipe changes or memory runs short.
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

    // The row's recipe changed (its pictures may have): its thumbnail is asked for again, and
    // an answer still on its way for the old request is dropped.
    void forget(const QString& uri);
    void forgetAll();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace nimo
