#include "app/store/StoredRecipe.h"

#include "app/store/RecipeObject.h"
#include "app/store/ThumbnailCache.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"

namespace nimo {

void copyRecipeTexts(const pantry::RecipeFields& fields, platform::ManagedObject& target)
{
    pantry::forEachRecipeText([&](const pantry::RecipeField& field) {
        if (field.kind == pantry::RecipeField::Kind::Text)
            target.setString(field.name(), fields.*field.text);
    });
}

void StoredRecipe::dateIfUndated()
{
    // The store reads dates back in UTC; the local time would ask the system for the time
    // zone on every new recipe.
    if (!ManagedObject::date(QStringLiteral("date")))
        setDate(QStringLiteral("date"), QDateTime::currentDateTimeUtc());
}

void StoredRecipe::loadThumbnailOf(const std::optional<platform::ObjectID>& image,
                                   const std::shared_ptr<platform::Context>& background,
                                   const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                                   ThumbnailHandler handler) const
{
    if (!image) {
        handler(std::nullopt, false);
        return;
    }
    const QString key = RecipeObject::thumbnailKey(size, *image);
    if (auto cached = ThumbnailCache::thumbnails().value(key)) {
        handler(cached, false);
        return;
    }
    // Only IDs cross to the background queue; the view is consulted on the main queue
    // alone, just before the answer is given.
    const platform::ObjectID recipe = objectID();
    std::weak_ptr<ThumbnailView> weakView = view;
    auto deliver = [recipe, weakView, handler](std::optional<pantry::Image> thumbnail) {
        platform::Queue::main().async([recipe, weakView, handler, thumbnail] {
            const auto shown = weakView.lock();
            if (shown && shown->recipeObjectID() == recipe)
                handler(thumbnail, true);
        });
    };
    std::weak_ptr<platform::Context> weakContext = background;
    background->perform([weakContext, imageID = *image, key, size, deliver] {
        auto context = weakContext.lock();
        auto object = context ? context->existingObject(imageID) : nullptr;
        const auto data = object ? object->data(QStringLiteral("data")) : std::nullopt;
        if (!data) {
            deliver(std::nullopt);
            return;
        }
        deliver(ThumbnailCache::thumbnails().cache(key, *data, size));
    });
}

} // namespace nimo
