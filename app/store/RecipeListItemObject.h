#pragma once

#include "framework/model/RecipeStore.h"
#include "platform/objects/ObjectID.h"

#include <QSizeF>
#include <functional>
#include <memory>
#include <optional>

namespace nimo {

// The thumbnail view of a list cell, as a thumbnail request sees it. Read on the main
// queue only.
class ThumbnailView {
public:
    virtual ~ThumbnailView() = default;
    // The recipe object the cell shows at the moment; none when it shows none.
    virtual std::optional<platform::ObjectID> recipeObjectID() const = 0;
};

// The stored recipe kinds as the recipe lists show them.
class RecipeListItemObject : public pantry::RecipeStore {
public:
    // The picture, or none; `later` is false when the answer came before the request
    // returned, true when it came afterwards on the main queue.
    using ThumbnailHandler = std::function<void(std::optional<pantry::Image> image, bool later)>;

    virtual const platform::ObjectID& objectID() const = 0;
    virtual bool favorite() const = 0;
    virtual bool wantToCook() const = 0;
    // Called on the main queue with the object in a view context. A request whose view has
    // moved on to another recipe by the time the picture is ready is never answered.
    virtual void loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                               ThumbnailHandler handler) = 0;
    virtual bool skipsImport() const = 0;
    // 0 not marked, 1 marked, 2 no mark.
    virtual int importMark() const = 0;
};

} // namespace nimo
