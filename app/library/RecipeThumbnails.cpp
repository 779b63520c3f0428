#include "app/library/RecipeThumbnails.h"

#include "app/library/RecipeListViewCell.h"
#include "app/store/StoredRecipe.h"
#include "framework/model/Settings.h"

#include <QPointer>
#include <QWidget>

namespace nimo {

namespace {

// The thumbnail request of one row: the row keeps showing its recipe for the list's life.
class RowThumbnailView : public ThumbnailView {
public:
    explicit RowThumbnailView(platform::ObjectID id) : id_(std::move(id)) { }
    std::optional<platform::ObjectID> recipeObjectID() const override { return id_; }

private:
    platform::ObjectID id_;
};

} // namespace

// A row's request lives as long as its view here: the store delivers only to a live view.
struct RecipeThumbnails::State {
    QHash<QString, QPixmap> thumbnails;
    QHash<QString, std::shared_ptr<ThumbnailView>> requests;
};

RecipeThumbnails::RecipeThumbnails() : state_(std::make_shared<State>())
{
}

RecipeThumbnails::~RecipeThumbnails() = default;

QPixmap RecipeThumbnails::thumbnail(StoredRecipe& recipe, const QString& uri, double devicePixelRatio,
                                    std::function<void()> arrived)
{
    if (state_->requests.contains(uri))
        return state_->thumbnails.value(uri);
    // The row's identity is taken here on the main queue; the store only compares it.
    auto view = std::make_shared<RowThumbnailView>(recipe.objectID());
    state_->requests.insert(uri, view);
    const double side = 2.0 * RecipeListViewCell::thumbnailWidth * devicePixelRatio;
    // Scaled once to the pixels the row shows, then drawn as it is at every paint.
    const int shown = qRound(RecipeListViewCell::thumbnailWidth * devicePixelRatio);
    std::weak_ptr<State> weak = state_;
    recipe.loadThumbnail(
        view, QSizeF(side, side),
        [weak, uri, shown, arrived = std::move(arrived)](std::optional<pantry::Image> image, bool later) {
            const auto state = weak.lock();
            if (!state || !image)
                return;
            state->thumbnails.insert(uri, QPixmap::fromImage(image->bitmap(QSize(shown, shown))));
            if (later && arrived)
                arrived();
        });
    return state_->thumbnails.value(uri);
}

void RecipeThumbnails::forget(const QString& uri)
{
    state_->requests.remove(uri);
    state_->thumbnails.remove(uri);
}

void RecipeThumbnails::forgetAll()
{
    state_->requests.clear();
    state_->thumbnails.clear();
}

void RecipeThumbnails::fillCell(RecipeListViewCell& cell, StoredRecipe& recipe, const QString& uri, QWidget* view)
{
    cell.fill(recipe);
    // The row is laid out from its leading edge and mirrored in a right-to-left list; the
    // setting names the side the picture stands on whatever the direction.
    using Position = pantry::Appearance::ThumbnailPosition;
    const Position side = pantry::Settings::shared().recipeListThumbnail();
    cell.placement = !view->isRightToLeft() || side == Position::none ? side
                     : side == Position::left                         ? Position::right
                                                                      : Position::left;
    if (cell.placement == pantry::Appearance::ThumbnailPosition::none)
        return;
    cell.thumbnail = thumbnail(recipe, uri, view->devicePixelRatioF(), [view = QPointer<QWidget>(view)] {
        if (view)
            view->update();
    });
}

} // namespace nimo
