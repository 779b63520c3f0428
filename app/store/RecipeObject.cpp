/*
 * Finds library recipes in the active store and keeps their categories and pictures in step with
 * what callers ask for. Lookups build a fetch limited to one store and run it in the view context.
 * Category edits all end in one method that compares the wanted names with the attached tags, then
 * reuses, makes or detaches tags. Picture edits likewise match the given bytes against the stored
 * ones before numbering the result. The edits are left unsaved in the object's context, so the
 * caller has to save it.
 */
#include "app/store/RecipeObject.h"

#include "app/store/Store.h"
#include "framework/services/AppLinks.h"
#include "framework/text/StringHelpers.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"

#include <QCollator>
#include <QSet>
#include <algorithm>

namespace nimo {

using platform::FetchRequest;
using platform::Predicate;

namespace {

FetchRequest activeStoreRequest(const QString& entity)
{
    return RecipeObject::storeFetchRequest(entity, Store::shared().activePersistentStore());
}

RecipeObject::Found firstRecipe(const QString& key, const QString& value)
{
    auto request = RecipeObject::activeStoreFetchRequest();
    request.predicate = Predicate::equal(key, value);
    request.fetchLimit = 1;
    auto result = Store::shared().viewContext()->fetch<RecipeObject>(request);
    // An empty result carries no error, which lets lookUp tell a missing recipe from a failed
    // fetch; find and findTitle drop that difference.
    if (result.error || result.objects.empty())
        return {nullptr, result.error};
    return {result.objects.front(), std::nullopt};
}

bool isBlank(const QString& name)
{
    return name.trimmed().isEmpty();
}

QStringList withoutBlanks(const QStringList& names)
{
    QStringList kept;
    for (const auto& name : names)
        if (!isBlank(name))
            kept << name;
    return kept;
}

QString titleOf(const std::shared_ptr<RecipeTag>& tag)
{
    return tag->title().value_or(QString());
}

platform::StoreError tooManyImages(size_t count)
{
    return {platform::StoreError::SaveFailed,
            QStringLiteral("A recipe holds at most %1 pictures; %2 were given.")
                .arg(RecipeObject::maxImageCount)
                .arg(count),
            {}};
}

} // namespace

FetchRequest RecipeObject::storeFetchRequest(const QString& entity,
                                             const std::shared_ptr<platform::PersistentStore>& store)
{
    FetchRequest request(entity);
    std::vector<std::shared_ptr<platform::PersistentStore>> stores;
    if (store)
        stores.push_back(store);
    // Assigned even when empty, so that a missing store limits the request to no store at all
    // instead of leaving it without a limit.
    request.affectedStores = std::move(stores);
    return request;
}

FetchRequest RecipeObject::activeStoreFetchRequest()
{
    return activeStoreRequest(QStringLiteral("RecipeObject"));
}

FetchRequest RecipeImageObject::activeStoreFetchRequest()
{
    return activeStoreRequest(QStringLiteral("RecipeImageObject"));
}

FetchRequest RecipeTag::activeStoreFetchRequest()
{
    return activeStoreRequest(QStringLiteral("RecipeTag"));
}

std::shared_ptr<RecipeObject> RecipeObject::find(const QString& id)
{
    return lookUp(id).recipe;
}

RecipeObject::Found RecipeObject::lookUp(const QString& id)
{
    return firstRecipe(QStringLiteral("id"), id);
}

std::shared_ptr<RecipeObject> RecipeObject::findTitle(const QString& title)
{
    return firstRecipe(QStringLiteral("title"), title).recipe;
}

QString RecipeObject::thumbnailKey(const QSizeF& size, const platform::ObjectID& image)
{
    const auto number = [](double value) {
        // Seventeen significant digits keep different doubles apart. A whole number gets a decimal
        // part, so 120 by 80 gives "120.0x80.0" followed by the image's URI, while text with an
        // exponent, such as "1e+20", stays as it is.
        QString text = QString::number(value, 'g', 17);
        if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
            text += QStringLiteral(".0");
        return text;
    };
    return number(size.width()) + QLatin1Char('x') + number(size.height()) + image.uriRepresentation().toString();
}

QStringList RecipeObject::categories() const
{
    QStringList titles;
    for (const auto& tag : orderedTags())
        titles << titleOf(tag);
    // An untitled tag comes out of titleOf as an empty string and is dropped here along with the
    // blank names.
    return pantry::String::sortedUnique(withoutBlanks(titles));
}

void RecipeObject::setCategories(const QStringList& names)
{
    // Checked before the shared store is asked for its active store, so a recipe outside a context
    // leaves that store alone.
    if (managedObjectContext())
        setCategories(names, Store::shared().activePersistentStore());
}

// Attaches first and detaches afterwards, comparing lower-cased titles throughout. With Soup and
// Quick attached and the names "soup" and "Vegan" given, Soup stays with its own spelling, Vegan
// is reused or made, and Quick is detached. A detached tag is not deleted, since other recipes may
// share it.
void RecipeObject::setCategories(const QStringList& newNames, const std::shared_ptr<platform::PersistentStore>& store)
{
    auto* context = managedObjectContext();
    if (!context)
        return;
    const QStringList names = withoutBlanks(newNames);
    auto request = storeFetchRequest(QStringLiteral("RecipeTag"), store);
    const auto fetched = context->fetch<RecipeTag>(request).objects;
    const auto current = orderedTags();

    QSet<QString> carried;
    for (const auto& tag : current)
        if (tag->title())
            carried.insert(tag->title()->toLower());
    auto self = shared_from_this();
    for (const auto& name : names) {
        const QString lower = name.toLower();
        if (carried.contains(lower))
            continue;
        const auto existing = std::find_if(fetched.begin(), fetched.end(),
                                           [&](const auto& tag) { return titleOf(tag).toLower() == lower; });
        if (existing != fetched.end()) {
            ManagedObject::addTo(QStringLiteral("tags"), *existing);
        } else {
            // The new tag goes into the same store that was searched above, so that once it is
            // there a later call finds it instead of making a second one.
            auto tag = context->insert<RecipeTag>(QStringLiteral("RecipeTag"));
            if (store)
                context->assign(tag, store);
            tag->setString(QStringLiteral("title"), name);
            ManagedObject::addTo(QStringLiteral("tags"), tag);
        }
        // Also covers repeats within the names: of "Vegan" and "vegan", only the first attaches a
        // tag.
        carried.insert(lower);
    }

    QSet<QString> wanted;
    for (const auto& name : names)
        wanted.insert(name.toLower());
    // Untitled tags are detached too: their title counts as empty, and blank names never reach the
    // wanted set.
    for (const auto& tag : current)
        if (!wanted.contains(titleOf(tag).toLower()))
            ManagedObject::removeFrom(QStringLiteral("tags"), tag);
}

void RecipeObject::addTo(const QString& category)
{
    // The whole list is passed on because setCategories detaches whatever it is not given. A
    // category already carried in another letter case changes nothing.
    setCategories(categories() << category);
}

void RecipeObject::removeFrom(const QString& category)
{
    const QString lower = category.toLower();
    QStringList kept;
    for (const auto& name : categories())
        if (name.toLower() != lower)
            kept << name;
    setCategories(kept);
}

std::vector<std::shared_ptr<RecipeTag>> RecipeObject::orderedTags() const
{
    std::vector<std::shared_ptr<RecipeTag>> tags;
    for (const auto& object : toMany(QStringLiteral("tags")))
        if (auto tag = std::dynamic_pointer_cast<RecipeTag>(object))
            tags.push_back(std::move(tag));
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so tags whose titles compare equal keep the order in which toMany gave
    // them.
    std::stable_sort(tags.begin(), tags.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(titleOf(a), titleOf(b)) < 0; });
    return tags;
}

std::vector<std::shared_ptr<RecipeImageObject>> RecipeObject::orderedImages() const
{
    std::vector<std::shared_ptr<RecipeImageObject>> images;
    for (const auto& object : toMany(QStringLiteral("images")))
        if (auto image = std::dynamic_pointer_cast<RecipeImageObject>(object))
            images.push_back(std::move(image));
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a->index() < b->index(); });
    return images;
}

QList<pantry::Image> RecipeObject::allImages() const
{
    QList<pantry::Image> images;
    // Pictures whose bytes give no image are skipped, so positions in this list can differ from
    // the stored indexes: if the second of three fails, the third is found at position 1.
    for (const auto& object : orderedImages())
        if (auto image = pantry::Image::with(object->data(QStringLiteral("data"))))
            images << *image;
    return images;
}

// Builds the final list in working, swapping a stored object in wherever its bytes match a new
// one. With A and B stored and new objects for A and C given, the stored A takes position 0 and
// the new A is deleted, B is deleted for want of a match, and C becomes index 1.
std::optional<platform::StoreError>
RecipeObject::setImages(const std::vector<std::shared_ptr<RecipeImageObject>>& images)
{
    std::vector<std::shared_ptr<RecipeImageObject>> working;
    for (const auto& image : images) {
        if (image->data(QStringLiteral("data")))
            working.push_back(image);
        else if (auto* context = image->managedObjectContext())
            context->delete_(image);
    }
    // Positions count from 0, so 32768 pictures end at index 32767, the largest value a qint16
    // holds.
    if (working.size() > size_t(maxImageCount))
        return tooManyImages(working.size());

    // Marks positions already taken by a stored object. Without it, two stored pictures with the
    // same bytes would both match the first position, and the second would delete the one just
    // kept; with it, the second moves on to the next equal picture or is deleted itself.
    std::vector<bool> replaced(working.size(), false);
    for (const auto& existing : orderedImages()) {
        const auto bytes = existing->data(QStringLiteral("data"));
        auto found = working.end();
        // A stored object without bytes is never matched, so it falls through to the deletion
        // below.
        if (bytes) {
            for (auto it = working.begin(); it != working.end(); ++it) {
                if (!replaced[size_t(it - working.begin())] && (*it)->data(QStringLiteral("data")) == bytes) {
                    found = it;
                    break;
                }
            }
        }
        if (found == working.end()) {
            if (auto* context = existing->managedObjectContext())
                context->delete_(existing);
            continue;
        }
        const auto position = size_t(found - working.begin());
        if (auto* context = (*found)->managedObjectContext())
            context->delete_(*found);
        *found = existing;
        replaced[position] = true;
    }

    std::vector<platform::ManagedObject::Ptr> members;
    // Kept objects are renumbered as well as new ones, since they may have moved in the list.
    for (size_t position = 0; position < working.size(); ++position) {
        working[position]->setInt16(QStringLiteral("index"), qint16(position));
        members.push_back(working[position]);
    }
    setToMany(QStringLiteral("images"), members);
    return std::nullopt;
}

std::optional<QUrl> RecipeObject::nimoLink() const
{
    const auto recipeId = id();
    if (!recipeId)
        return std::nullopt;
    return pantry::URL::url(*recipeId);
}

void RecipeObject::loadThumbnail(const std::shared_ptr<ThumbnailView>& view, const QSizeF& size,
                                 ThumbnailHandler handler)
{
    const auto images = orderedImages();
    // Only the object ID of the lowest-numbered picture is passed on, since the object itself
    // belongs to this recipe's context and not to the background one. It stays empty for a recipe
    // without pictures.
    std::optional<platform::ObjectID> first;
    if (!images.empty())
        first = images.front()->objectID();
    loadThumbnailOf(first, Store::shared().backgroundContext(), view, size, std::move(handler));
}

std::shared_ptr<RecipeImageObject> RecipeImageObject::make(const pantry::Image& image, platform::Context& context)
{
    return make(image, context, Store::shared().activePersistentStore());
}

std::shared_ptr<RecipeImageObject> RecipeImageObject::make(const pantry::Image& image, platform::Context& context,
                                                           const std::shared_ptr<platform::PersistentStore>& store)
{
    // The position is not set here: a new object gets its index when it is handed to setImages.
    auto object = context.insert<RecipeImageObject>(QStringLiteral("RecipeImageObject"));
    if (store)
        context.assign(object, store);
    object->setData(QStringLiteral("data"), image.originalData());
    const QSize pixels = image.naturalSize();
    object->setReal(QStringLiteral("width"), pixels.width());
    object->setReal(QStringLiteral("height"), pixels.height());
    return object;
}

std::vector<std::shared_ptr<RecipeImageObject>>
RecipeImageObject::objects(const QList<pantry::Image>& images, platform::Context& context,
                           const std::shared_ptr<platform::PersistentStore>& store)
{
    std::vector<std::shared_ptr<RecipeImageObject>> objects;
    objects.reserve(size_t(images.size()));
    for (const auto& image : images)
        objects.push_back(make(image, context, store));
    return objects;
}

} // namespace nimo
