#include "app/store/DocumentObjects.h"

#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/Store.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/Context.h"

#include <QHash>
#include <QUuid>
#include <future>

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

using StagedChunk = std::vector<StagedRecipe>;

// The chunk's staged recipes in the import's order, read on the local store's queue in one
// fetch: a look-up of each would ask the file once a recipe. Those gone meanwhile are left out.
StagedChunk readChunk(const QList<platform::ObjectID>& ids, platform::Context& local)
{
    auto request = DocumentRecipeObject::fetchRequest();
    request.predicate = platform::Predicate::oneOf(ids);
    const auto fetched = local.fetch<DocumentRecipeObject>(request);
    QHash<platform::ObjectID, std::shared_ptr<DocumentRecipeObject>> rows;
    rows.reserve(qsizetype(fetched.objects.size()));
    for (const auto& row : fetched.objects)
        rows.insert(row->objectID(), row);
    StagedChunk chunk;
    chunk.reserve(size_t(rows.size()));
    for (const auto& id : ids)
        if (const auto row = rows.value(id))
            chunk.push_back(stage(*row));
    return chunk;
}

// Chunks of growing size, so that the first recipes show at once and a large import saves
// only a few times.
QList<QList<platform::ObjectID>> importChunks(const QList<platform::ObjectID>& ids)
{
    QList<QList<platform::ObjectID>> chunks;
    qsizetype size = DocumentRecipeObject::importChunkSize;
    for (qsizetype start = 0; start < ids.size();
         start += size, size = std::min<qsizetype>(size * 2, DocumentRecipeObject::largestImportChunkSize))
        chunks.append(ids.mid(start, size));
    return chunks;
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

// Removes the chunk's staged recipes once their copies are saved, on the local store's queue.
// Should that fail, they stay staged: a second copy is better than a lost one.
void unstage(const StagedChunk& chunk, platform::Context& local)
{
    for (const auto& staged : chunk)
        if (auto object = local.existingObject(staged.source))
            local.delete_(object);
    // A failure is logged and the context drops the deletes: the recipes stay staged and the
    // review offers them again.
    (void)Store::saveContext(local);
}

// Copies one chunk on the store's background queue; the number of recipes imported.
int importChunk(const StagedChunk& chunk, platform::Context& context,
                const std::shared_ptr<platform::PersistentStore>& store)
{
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
    return int(chunk.size());
}

// One import's chunks as they pass from the local store's queue to the library's and back.
// The local queue reads the next chunk while the library's copies this one, and removes a
// chunk's staged recipes while the next is copied.
struct ImportPipeline {
    std::shared_ptr<platform::Context> library;
    std::shared_ptr<platform::Context> local;
    std::shared_ptr<platform::PersistentStore> store;
    QList<QList<platform::ObjectID>> chunks;
    std::vector<std::promise<StagedChunk>> read;
    std::vector<std::future<StagedChunk>> reading;
    int imported = 0;

    void readAhead(const std::shared_ptr<ImportPipeline>& self, qsizetype index)
    {
        if (index < chunks.size())
            local->perform([self, index] { self->read[size_t(index)].set_value(readChunk(self->chunks[index], *self->local)); });
    }

    void copy(const std::shared_ptr<ImportPipeline>& self, qsizetype index)
    {
        auto chunk = std::make_shared<StagedChunk>(reading[size_t(index)].get());
        readAhead(self, index + 1);
        const int copied = importChunk(*chunk, *library, store);
        imported += copied;
        if (copied > 0)
            local->perform([self, chunk] { unstage(*chunk, *self->local); });
    }
};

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
        auto pipeline = std::make_shared<ImportPipeline>();
        pipeline->store = shared.activePersistentStore();
        pipeline->library = shared.backgroundContext();
        pipeline->local = LocalStore::shared().backgroundContext();
        pipeline->chunks = importChunks(ids);
        pipeline->read.resize(size_t(pipeline->chunks.size()));
        for (auto& promise : pipeline->read)
            pipeline->reading.push_back(promise.get_future());
        pipeline->readAhead(pipeline, 0);
        for (qsizetype index = 0; index < pipeline->chunks.size(); ++index)
            pipeline->library->perform([pipeline, index] { pipeline->copy(pipeline, index); });
        // Told once the last chunk has left the staging data.
        pipeline->library->perform([pipeline, completion] {
            pipeline->local->perform([pipeline, completion] {
                platform::Queue::main().async([imported = pipeline->imported, completion] {
                    if (completion)
                        completion(imported);
                });
            });
        });
    });
}

} // namespace nimo
