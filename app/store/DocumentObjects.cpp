/*
 * Looks up staged recipes in the local store and turns their stored attributes into categories,
 * pictures and a thumbnail. Categories are kept as one escaped string that tagsText writes and
 * categoriesFromTags reads, so the two must change together. Both allImages and loadThumbnail take
 * their pictures from orderedImages, which alone decides the order.
 */
#include "app/store/DocumentObjects.h"

#include "app/store/LocalStore.h"
#include "platform/objects/Context.h"

#include <algorithm>

namespace nimo {

std::shared_ptr<DocumentRecipeObject> DocumentRecipeObject::find(const QString& id)
{
    auto request = fetchRequest();
    request.predicate = platform::Predicate::equal(QStringLiteral("id"), id);
    request.fetchLimit = 1;
    auto result = LocalStore::shared().viewContext()->fetch<DocumentRecipeObject>(request);
    if (result.error || result.objects.empty())
        return nullptr;
    return result.objects.front();
}

QString DocumentRecipeObject::tagsText(const QStringList& categories)
{
    QStringList escaped;
    for (QString name : categories) {
        // Backslashes come first: done after the commas, this would double the backslash just put
        // before a comma, and the name would be split there when read back.
        name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        name.replace(QLatin1Char(','), QStringLiteral("\\,"));
        escaped << name;
    }
    return escaped.join(QLatin1Char(','));
}

QStringList DocumentRecipeObject::categoriesFromTags(const QString& tags)
{
    QStringList pieces;
    QString piece;
    for (qsizetype i = 0; i < tags.size(); ++i) {
        const QChar c = tags.at(i);
        // Only a comma or a backslash can be escaped; a backslash before another character, or at
        // the very end, stays as text. So "a\,b,c" gives "a,b" and "c".
        const bool escape = c == QLatin1Char('\\') && i + 1 < tags.size() &&
                            (tags.at(i + 1) == QLatin1Char(',') || tags.at(i + 1) == QLatin1Char('\\'));
        if (escape) {
            piece += tags.at(++i);
        } else if (c == QLatin1Char(',')) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last name has no comma after it. An empty text yields one empty piece here, which the
    // loop below drops with the other blank names.
    pieces << piece;
    QStringList categories;
    for (const auto& name : pieces)
        if (!name.trimmed().isEmpty())
            categories << name;
    return categories;
}

QStringList DocumentRecipeObject::categories() const
{
    const auto tags = string(QStringLiteral("tags"));
    if (!tags)
        return {};
    return categoriesFromTags(*tags);
}

std::vector<std::shared_ptr<DocumentRecipeImageObject>> DocumentRecipeObject::orderedImages() const
{
    std::vector<std::shared_ptr<DocumentRecipeImageObject>> images;
    for (const auto& object : toMany(QStringLiteral("images")))
        if (auto image = std::dynamic_pointer_cast<DocumentRecipeImageObject>(object))
            images.push_back(std::move(image));
    // Stable, so pictures with the same index keep the order in which toMany gave them.
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a->index() < b->index(); });
    return images;
}

QList<pantry::Image> DocumentRecipeObject::allImages() const
{
    QList<pantry::Image> images;
    for (const auto& object : orderedImages())
        if (auto image = pantry::Image::with(object->data(QStringLiteral("data"))))
            images << *image;
    return images;
}

void DocumentRecipeObject::loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                                         ThumbnailHandler handler)
{
    const auto images = orderedImages();
    // Only the ID is handed on, since the loading is given the background context and not the one
    // that holds this object. Unlike allImages, this takes the first picture without checking that
    // it decodes.
    std::optional<platform::ObjectID> first;
    if (!images.empty())
        first = images.front()->objectID();
    loadThumbnailOf(first, LocalStore::shared().backgroundContext(), view, size, std::move(handler));
}

} // namespace nimo
