/*
 * Carries out the saving, deleting and marking that Recipe asks for, against the library store or,
 * for feed recipes, the local one. A save first copies the recipe into a Snapshot, then writes
 * that copy in a background context, and finally goes back to the main queue to report the
 * outcome. Only object IDs and copied values cross between the queues; each side looks up its own
 * object. Favourite and want-to-cook marks and library deletions are handed to
 * Store::changeInBackground, while category edits are made and saved directly in the view context.
 */
#include "app/store/RecipePersistence.h"

#include "app/store/DocumentObjects.h"
#include "app/store/FeedDeletions.h"
#include "app/store/FeedObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/ui/Localized.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"

#include <QUuid>

namespace nimo {

using pantry::Recipe;

namespace {

// What a save copies, read on the main queue so that the background work never touches
// the Recipe or the store's main-queue state.
struct Snapshot {
    pantry::RecipeFields fields;
    QList<pantry::Image> images;
    bool isML = false;
    std::optional<platform::ObjectID> source;
    std::optional<std::pair<bool, bool>> documentFlags; // favourite, want to cook

    explicit Snapshot(const Recipe& recipe) : fields(recipe.fields()), images(recipe.images()), isML(recipe.isML()) { }

    // Makes a fresh ID at each call when the recipe has none, so it should be called once per save
    // and the result stored.
    QString idOrNew() const { return fields.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()); }
};

// The object ID of a stored source, read on its own context's queue.
template<class T> std::optional<platform::ObjectID> objectIDOf(const std::shared_ptr<pantry::RecipeStore>& store)
{
    auto object = std::dynamic_pointer_cast<T>(store);
    auto* context = object ? object->managedObjectContext() : nullptr;
    if (!context)
        return std::nullopt;
    platform::ObjectID id;
    context->performAndWait([&] { id = object->objectID(); });
    // A temporary ID belongs to an object not yet saved, which another context could not look up;
    // returning none makes the save insert a new object.
    if (id.isNull() || id.isTemporaryID())
        return std::nullopt;
    return id;
}

std::shared_ptr<RecipeObject> libraryObject(const Recipe& recipe)
{
    return std::dynamic_pointer_cast<RecipeObject>(recipe.store());
}

std::optional<QString> tooManyPictures(const Snapshot& snapshot)
{
    if (snapshot.images.size() <= RecipeObject::maxImageCount)
        return std::nullopt;
    return pantry::localized::text(QStringLiteral("recipe.TooManyImages")).arg(RecipeObject::maxImageCount);
}

void tell(const RecipePersistence::SaveHandler& handler, const std::optional<QString>& error)
{
    if (handler)
        handler(error);
}

// The hooks answer at most true or false: a failed save is logged by the store and undone
// here, so that the recipe shows what the store holds.
bool savedOrUndone(const platform::Result<void>& saved, platform::Context& context)
{
    if (!saved)
        context.rollback();
    return saved.ok();
}

} // namespace

void RecipePersistence::deleting(platform::Context& context, const platform::ManagedObject::Ptr& object)
{
    context.delete_(object);
}

// Binds one of RecipeObject's setters and its value into a change that can run later in another
// context. An object of another kind is left untouched.
Store::Change RecipePersistence::marking(void (RecipeObject::*mark)(bool), bool value)
{
    return [mark, value](platform::Context&, const platform::ManagedObject::Ptr& object) {
        if (auto recipe = std::dynamic_pointer_cast<RecipeObject>(object))
            (*recipe.*mark)(value);
    };
}

void RecipePersistence::install()
{
    auto persistence = std::make_shared<RecipePersistence>();
    Recipe::setSaving(persistence);
    Recipe::setStoreReader(persistence);
}

bool RecipePersistence::save(const std::shared_ptr<Recipe>& recipe, SaveHandler handler)
{
    // The store is told before the copy is made, so anything it updates in the recipe at this
    // point is still part of the snapshot.
    recipe->store()->recipeWillSave();
    auto snapshot = std::make_shared<Snapshot>(*recipe);
    snapshot->source = objectIDOf<RecipeObject>(recipe->store());
    if (auto document = std::dynamic_pointer_cast<DocumentRecipeObject>(recipe->store())) {
        if (auto* context = document->managedObjectContext())
            context->performAndWait([&] { snapshot->documentFlags = {document->favorite(), document->wantToCook()}; });
    }
    // Refusals also answer through the main queue and return true: the return value says that the
    // handler will be told, not that the recipe was stored.
    if (auto error = tooManyPictures(*snapshot)) {
        platform::Queue::main().async([handler, error] { tell(handler, error); });
        return true;
    }

    auto& store = Store::shared();
    const auto activeStore = store.activePersistentStore();
    if (!activeStore) {
        platform::Queue::main().async([handler, reason = store.closedReason()] { tell(handler, reason); });
        return true;
    }
    auto background = store.backgroundContext();
    // The save does not keep the recipe alive. If it is gone by the end, its data is still stored
    // and the handler still told; only the switch to the stored object is left out.
    std::weak_ptr<Recipe> weakRecipe = recipe;
    background->perform([background, snapshot, activeStore, weakRecipe, handler] {
        std::shared_ptr<RecipeObject> target;
        if (snapshot->source)
            target = background->existingObject<RecipeObject>(*snapshot->source);
        // Also true when the source object was deleted in the meantime. The recipe is then
        // inserted again, under its old ID if the snapshot has one.
        const bool isNew = !target;
        if (isNew) {
            target = background->insert<RecipeObject>(QStringLiteral("RecipeObject"));
            target->setString(QStringLiteral("id"), snapshot->idOrNew());
            background->assign(target, activeStore);
        }
        copyRecipeTexts(snapshot->fields, *target);
        // The store captured earlier is passed along, because the overload without one would read
        // the active store from the shared Store on this background queue.
        target->setCategories(snapshot->fields.categories, activeStore);
        // The refusal for too many pictures cannot occur here, as the snapshot was checked against
        // the same limit before this work was queued.
        target->setImages(RecipeImageObject::objects(snapshot->images, *background, activeStore));
        if (snapshot->documentFlags) {
            target->setFavorite(snapshot->documentFlags->first);
            target->setWantToCook(snapshot->documentFlags->second);
        }
        std::optional<QString> failure;
        if (const auto stored = Store::saveContext(*background); !stored)
            failure = stored.error().message;
        // Read after the save, because a newly inserted object has only a temporary ID until it is
        // stored.
        const platform::ObjectID saved = target->objectID();
        platform::Queue::main().async([weakRecipe, handler, failure, saved, isNew] {
            auto& store = Store::shared();
            if (!failure) {
                // The background object stays on its own queue; the recipe is given the view
                // context's object for the same ID.
                auto object = store.viewContext()->existingObject<RecipeObject>(saved);
                if (isNew && object)
                    store.shareIfNeeded(object);
                if (auto recipe = weakRecipe.lock(); recipe && object)
                    recipe->replaceStore(object, true);
            }
            tell(handler, failure);
        });
    });
    return true;
}

bool RecipePersistence::delete_(const std::shared_ptr<Recipe>& recipe)
{
    if (auto object = libraryObject(*recipe)) {
        auto& store = Store::shared();
        // Looked up again so that a recipe already gone from the library returns false. True means
        // only that the deletion was handed over, and it may not have run yet.
        if (auto found = store.viewContext()->existingObject(object->objectID())) {
            store.changeInBackground({found->objectID()}, deleting, {});
            return true;
        }
    }
    if (auto feed = std::dynamic_pointer_cast<FeedRecipeObject>(recipe->store())) {
        // Deleted through the feed's record, so that it stays away on the other desktops too.
        auto view = LocalStore::shared().viewContext();
        if (auto found = view->existingObject<FeedRecipeObject>(feed->objectID()))
            return deleteFeedRecipes({found}).ok();
    }
    return false;
}

bool RecipePersistence::wantToCook(const Recipe& recipe) const
{
    const auto object = libraryObject(recipe);
    return object && object->wantToCook();
}

void RecipePersistence::setWantToCook(const std::shared_ptr<Recipe>& recipe, bool value)
{
    // Recipes not backed by a library object are ignored here, and wantToCook reports false for
    // them.
    if (auto object = libraryObject(*recipe))
        Store::shared().changeInBackground({object->objectID()}, marking(&RecipeObject::setWantToCook, value), {});
}

bool RecipePersistence::favorite(const Recipe& recipe) const
{
    const auto object = libraryObject(recipe);
    return object && object->favorite();
}

void RecipePersistence::setFavorite(const std::shared_ptr<Recipe>& recipe, bool value)
{
    if (auto object = libraryObject(*recipe))
        Store::shared().changeInBackground({object->objectID()}, marking(&RecipeObject::setFavorite, value), {});
}

std::shared_ptr<Recipe> RecipePersistence::existingRecipe(const QString& id)
{
    // The result is null both when no recipe has the ID and when the fetch failed;
    // RecipeObject::lookUp tells the two apart.
    auto object = RecipeObject::find(id);
    if (!object)
        return nullptr;
    return std::make_shared<Recipe>(object, true);
}

void RecipePersistence::addTo(Recipe& recipe, const QString& category)
{
    if (auto object = libraryObject(recipe)) {
        // The change sits in the view context until the save on the next line; if that fails, the
        // rollback takes it back, so the lists do not show a category that was never stored.
        object->addTo(category);
        (void)savedOrUndone(Store::shared().saveViewContext(), *Store::shared().viewContext());
    }
}

void RecipePersistence::removeFrom(Recipe& recipe, const QString& category)
{
    if (auto object = libraryObject(recipe)) {
        object->removeFrom(category);
        (void)savedOrUndone(Store::shared().saveViewContext(), *Store::shared().viewContext());
    }
}

// Follows the same path as save, but in the local store and without moving the recipe to the
// stored object afterwards. An existing feed object is updated in place; otherwise a new one is
// inserted.
bool RecipePersistence::saveFeed(const std::shared_ptr<Recipe>& recipe, const FeedObject* feed,
                                 const QString& externalId, const std::optional<QDateTime>& date, SaveHandler handler)
{
    recipe->store()->recipeWillSave();
    auto snapshot = std::make_shared<Snapshot>(*recipe);
    snapshot->source = objectIDOf<FeedRecipeObject>(recipe->store());
    // Read before the work is queued, so the background block never touches the feed pointer,
    // which may not outlive this call.
    const std::optional<QString> feedId = feed ? feed->id() : std::nullopt;

    auto background = LocalStore::shared().backgroundContext();
    background->perform([background, snapshot, feedId, externalId, date, handler] {
        std::shared_ptr<FeedRecipeObject> target;
        if (snapshot->source)
            target = background->existingObject<FeedRecipeObject>(*snapshot->source);
        if (!target) {
            target = background->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
            target->setString(QStringLiteral("id"), snapshot->idOrNew());
        }
        target->setString(QStringLiteral("feedId"), feedId);
        target->setString(QStringLiteral("externalId"), externalId);
        target->setDate(QStringLiteral("date"), date);
        copyRecipeTexts(snapshot->fields, *target);
        // A feed recipe keeps only its first picture, and saving one without pictures clears the
        // stored one.
        target->setImage(snapshot->images.isEmpty() ? std::nullopt : std::optional(snapshot->images.first()));
        target->setBoolean(QStringLiteral("isML"), snapshot->isML);

        // One log entry is kept per external ID: a second save of the same entry finds the first
        // record and adds none. It is saved together with the recipe below.
        auto logged = FeedRecipeLog::fetchRequest();
        logged.predicate = platform::Predicate::equal(QStringLiteral("id"), externalId);
        logged.fetchLimit = 1;
        if (background->fetch(logged).objects.empty())
            background->insert(QStringLiteral("FeedRecipeLog"))->setString(QStringLiteral("id"), externalId);

        std::optional<QString> failure;
        if (const auto stored = Store::saveContext(*background); !stored)
            failure = stored.error().message;
        platform::Queue::main().async([handler, failure] { tell(handler, failure); });
    });
    return true;
}

} // namespace nimo
