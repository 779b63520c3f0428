#include "app/store/DocumentObjects.h"

#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "framework/text/Collections.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"

#include <QUuid>

namespace nimo {

namespace {

struct StagedPicture {
    QByteArray data;
    double width = 0;
    double height = 0;
};

// One staged recipe as read on the local store's queue.
struct StagedRecipe {
    platform::ObjectID source;
    pantry::RecipeFields fields;
    std::vector<StagedPicture> pictures;
    bool favorite = false;
    bool wantToCook = false;
};

StagedRecipe stage(const DocumentRecipeObject& object)
{
    StagedRecipe staged{object.objectID(),
                        pantry::RecipeFields::of(object),
                        {},
                        object.favorite(),
                        object.wantToCook()};
    for (const auto& image : object.orderedImages()) {
        const auto data = image->data(QStringLiteral("data"));
        if (data && pantry::Image::with(data))
            staged.pictures.push_back(
                {*data, image->real(QStringLiteral("width")), image->real(QStringLiteral("height"))});
    }
    return staged;
}

std::vector<StagedRecipe> readChunk(const QList<platform::ObjectID>& ids, platform::Context& local)
{
    std::vector<StagedRecipe> chunk;
    local.performAndWait([&] {
        for (const auto& id : ids)
            if (auto object = local.existingObject<DocumentRecipeObject>(id))
                chunk.push_back(stage(*object));
    });
    return chunk;
}

std::shared_ptr<RecipeObject> copy(const StagedRecipe& staged, platform::Context& context,
                                   const std::shared_ptr<platform::PersistentStore>& store)
{
    auto recipe = context.insert<RecipeObject>(QStringLiteral("RecipeObject"));
    recipe->setString(QStringLiteral("id"),
                      staged.fields.id.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    if (store)
        context.assign(recipe, store);
    copyRecipeTexts(staged.fields, *recipe);
    recipe->setCategories(staged.fields.categories, store);
    std::vector<std::shared_ptr<RecipeImageObject>> images;
    for (const auto& picture : staged.pictures) {
        auto image = context.insert<RecipeImageObject>(QStringLiteral("RecipeImageObject"));
        if (store)
            context.assign(image, store);
        image->setData(QStringLiteral("data"), picture.data);
        image->setReal(QStringLiteral("width"), picture.width);
        image->setReal(QStringLiteral("height"), picture.height);
        images.push_back(std::move(image));
    }
    recipe->setImages(images);
    recipe->setFavorite(staged.favorite);
    recipe->setWantToCook(staged.wantToCook);
    return recipe;
}

// Removes the chunk's staged recipes once their copies are saved. Should that fail, they
// stay staged: a second copy is better than a lost one.
void unstage(const std::vector<StagedRecipe>& chunk, platform::Context& local)
{
    local.performAndWait([&] {
        for (const auto& staged : chunk)
            if (auto object = local.existingObject(staged.source))
                local.delete_(object);
        // A failure is logged and the context drops the deletes: the recipes stay staged and the
        // review offers them again.
        (void)Store::saveContext(local);
    });
}

// Copies one chunk on the store's background queue; the number of recipes imported.
int importChunk(const QList<platform::ObjectID>& ids, platform::Context& context,
                const std::shared_ptr<platform::PersistentStore>& store, platform::Context& local)
{
    const auto chunk = readChunk(ids, local);
    if (chunk.empty())
        return 0;
    std::vector<std::shared_ptr<RecipeObject>> made;
    made.reserve(chunk.size());
    for (const auto& staged : chunk)
        made.push_back(copy(staged, context, store));
    if (!Store::saveContext(context))
        return 0;

    platform::ObjectIDList saved;
    for (const auto& recipe : made)
        saved << recipe->objectID();
    made.clear();
    context.releaseUnused();
    // By ID: loading the copies into the view to share them would keep every imported
    // recipe in memory whole.
    platform::Queue::main().async([saved] { Store::shared().shareIfNeeded(saved); });
    unstage(chunk, local);
    return int(chunk.size());
}

} // namespace

void DocumentRecipeObject::importIntoLibrary(const std::vector<std::shared_ptr<DocumentRecipeObject>>& recipes,
                                             std::function<void(int imported)> completion)
{
    QList<platform::ObjectID> ids;
    for (const auto& recipe : recipes)
        ids << recipe->objectID();
    // The active store and both stores' contexts are main-queue state: read them there,
    // then hand them to the batches.
    platform::Queue::main().async([ids, completion] {
        auto& shared = Store::shared();
        const auto store = shared.activePersistentStore();
        auto background = shared.backgroundContext();
        auto local = LocalStore::shared().backgroundContext();
        auto imported = std::make_shared<int>(0);
        for (const auto& chunk : pantry::Array::chunked(ids, importChunkSize)) {
            background->perform([background, local, chunk, store, imported] {
                *imported += importChunk(chunk, *background, store, *local);
            });
        }
        background->perform([imported, completion] {
            platform::Queue::main().async([imported, completion] {
                if (completion)
                    completion(*imported);
            });
        });
    });
}

} // namespace nimo
