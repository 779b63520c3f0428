/*
 * Finds feeds and their state on this device by id, and manages the one picture of a feed recipe.
 * Both find methods share a look-up and differ in the store they ask: the synchronised one or the
 * local one. The picture is an object of its own behind the "image" relation, which setImage
 * replaces and the other methods read.
 */
#include "app/store/FeedObjects.h"

#include "app/store/LocalStore.h"
#include "app/store/Store.h"
#include "platform/objects/Context.h"

namespace nimo {

namespace {

template<class T>
std::shared_ptr<T> firstWithId(platform::Context& context, platform::FetchRequest request, const QString& id)
{
    // The request is taken by value, so these settings stay out of the caller's. No sort order is
    // set here, so duplicates of an id have no defined winner.
    request.predicate = platform::Predicate::equal(QStringLiteral("id"), id);
    request.fetchLimit = 1;
    auto result = context.fetch<T>(request);
    if (result.error || result.objects.empty())
        return nullptr;
    return result.objects.front();
}

} // namespace

std::shared_ptr<FeedObject> FeedObject::find(const QString& id)
{
    return firstWithId<FeedObject>(*Store::shared().viewContext(), fetchRequest(), id);
}

std::shared_ptr<FeedLocalObject> FeedLocalObject::find(const QString& id)
{
    return firstWithId<FeedLocalObject>(*LocalStore::shared().viewContext(), fetchRequest(), id);
}

void FeedRecipeObject::setImage(const std::optional<pantry::Image>& image)
{
    auto* context = managedObjectContext();
    auto previous = toOne(QStringLiteral("image"));
    if (previous && context)
        context->delete_(previous);
    // Without a context no picture object can be inserted, so even a given image ends as an empty
    // relation.
    if (!context || !image) {
        setToOne(QStringLiteral("image"), nullptr);
        return;
    }
    auto object = context->insert(QStringLiteral("FeedRecipeImageObject"));
    object->setData(QStringLiteral("data"), image->originalData());
    // The size is stored beside the bytes, so it can be read without decoding the picture.
    const QSize pixels = image->naturalSize();
    object->setReal(QStringLiteral("width"), pixels.width());
    object->setReal(QStringLiteral("height"), pixels.height());
    setToOne(QStringLiteral("image"), object);
}

QList<pantry::Image> FeedRecipeObject::allImages() const
{
    const auto image = toOne(QStringLiteral("image"));
    if (!image)
        return {};
    // Data that does not decode gives an empty list, although hasImages still answers true.
    if (auto decoded = pantry::Image::with(image->data(QStringLiteral("data"))))
        return {*decoded};
    return {};
}

void FeedRecipeObject::loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                                     ThumbnailHandler handler)
{
    // Stays empty for a recipe without a picture; loadThumbnailOf is called all the same, with the
    // view and the handler.
    std::optional<platform::ObjectID> image;
    if (const auto object = toOne(QStringLiteral("image")))
        image = object->objectID();
    loadThumbnailOf(image, LocalStore::shared().backgroundContext(), view, size, std::move(handler));
}

} // namespace nimo
