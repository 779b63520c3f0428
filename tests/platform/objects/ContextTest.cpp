/*
 * Runs contexts over a store file in a temporary folder and checks how changes travel between
 * them, what happens when they conflict and what a context keeps in memory. A save in one context
 * posts a notification and reaches the other by a merge, a refresh or a fresh fetch. The
 * background context is used inside perform() or performAndWait(), the view context mostly
 * straight from the test's thread. Where the view merges automatically, the merge is queued on the
 * main queue, so a test calls driver.runPending() before it looks at the view.
 */
#include "TestModel.h"

#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/SqliteStore.h"
#include "tests/support/TempFolder.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <set>

using namespace platform;
using objects_test::openContainer;

namespace {

struct ObjectContext : ::testing::Test {
    nimo::test::TempFolder folder;
    // Declared after the folder, so the fixture lets go of the contexts first, then the container,
    // and the folder last.
    std::unique_ptr<Container> container = openContainer(folder.file("store.sqlite"));
    std::shared_ptr<Context> view = container->viewContext();
    std::shared_ptr<Context> background = container->newBackgroundContext();

    ObjectID saveRecipe(Context& context, const QString& title)
    {
        ObjectID id;
        context.performAndWait([&] {
            auto recipe = context.insert("Recipe");
            recipe->setString("title", title);
            // save() returns an optional error, so false means that it succeeded.
            EXPECT_FALSE(context.save());
            // Read after the save, because callers look the recipe up by this ID in other
            // contexts, where a temporary ID finds nothing.
            id = recipe->objectID();
        });
        return id;
    }
};

// A key that is not in the user info gives an empty list, not an error.
ObjectIDList ids(const Notification& n, const char* key)
{
    return n.userInfo.value(key).value<ObjectIDList>();
}

} // namespace

TEST_F(ObjectContext, BackgroundSavesReachTheViewContextOnTheMainQueue)
{
    // Lets the test decide when the main queue's waiting work runs, so the state before and after
    // the merge can both be checked.
    DispatchDriver driver;
    view->setAutomaticallyMergesChangesFromParent(true);
    const ObjectID id = saveRecipe(*view, "Soup");
    auto shown = view->existingObject(id);
    ASSERT_TRUE(shown);

    std::vector<Notification> saves, changes;
    bool changesOnMain = true;
    auto saveToken = NotificationCenter::default_().addObserver(Context::didSaveObjectsNotification, background.get(),
                                                                [&](const Notification& n) { saves.push_back(n); });
    auto changeToken = NotificationCenter::default_().addObserver(
        Context::objectsDidChangeNotification, view.get(), [&](const Notification& n) {
            // Once false it stays false, so a single delivery off the main queue fails the check
            // at the end.
            changesOnMain = changesOnMain && Queue::main().isCurrent();
            changes.push_back(n);
        });
    ObjectID added;
    background->performAndWait([&] {
        auto recipe = background->existingObject(id);
        recipe->setString("title", "Stew");
        auto other = background->insert("Recipe");
        other->setString("title", "Bread");
        EXPECT_FALSE(background->save());
        added = other->objectID();
    });
    // The save is announced before performAndWait() returns, so the count can be read at once,
    // while the merge into the view is still only queued.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(ids(saves[0], "inserted"), ObjectIDList{added});
    EXPECT_EQ(ids(saves[0], "updated"), ObjectIDList{id});
    EXPECT_TRUE(changes.empty()) << "merging waits for the main queue";
    EXPECT_EQ(shown->string("title"), QStringLiteral("Soup"));

    driver.runPending();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changesOnMain);
    // The object the test already holds takes the new value; it need not be looked up again.
    EXPECT_EQ(shown->string("title"), QStringLiteral("Stew"));

    background->performAndWait([&] {
        background->delete_(background->existingObject(id));
        EXPECT_FALSE(background->save());
    });
    driver.runPending();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(ids(changes[1], "deleted"), ObjectIDList{id});
    // Merging a delete detaches the object: whoever still holds the pointer finds it without a
    // context.
    EXPECT_EQ(shown->managedObjectContext(), nullptr);
    EXPECT_FALSE(view->existingObject(id));
}

TEST_F(ObjectContext, ErrorPolicyFailsOnAConflictAndPropertyTrumpMergesByProperty)
{
    const ObjectID id = saveRecipe(*view, "Soup");
    auto mine = view->existingObject(id);
    ASSERT_TRUE(mine);
    background->performAndWait([&] {
        auto theirs = background->existingObject(id);
        theirs->setString("instructions", "Stir");
        theirs->setBoolean("favorite", true);
        EXPECT_FALSE(background->save());
    });

    // The view does not merge automatically here, so this change rests on the recipe as it was
    // before the background save. The save below conflicts even though the two sides touched
    // different properties.
    mine->setString("title", "Stew");
    const auto error = view->save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::MergeConflict);
    EXPECT_TRUE(view->hasChanges()) << "a failed save keeps the changes";

    view->setMergePolicy(MergePolicy::PropertyObjectTrump);
    // The properties changed here win and the rest come from the store: the title is "Stew" from
    // this side, the instructions are "Stir" and the favorite is true from the other.
    ASSERT_FALSE(view->save());
    EXPECT_EQ(mine->string("title"), QStringLiteral("Stew"));
    EXPECT_EQ(mine->string("instructions"), QStringLiteral("Stir"));
    EXPECT_TRUE(mine->boolean("favorite"));
    background->performAndWait([&] {
        // Drops what the context has in memory, so the values checked next come from the store.
        background->reset();
        auto stored = background->existingObject(id);
        EXPECT_EQ(stored->string("title"), QStringLiteral("Stew"));
        EXPECT_EQ(stored->string("instructions"), QStringLiteral("Stir"));
    });
}

TEST_F(ObjectContext, RefreshAndExistingObjectFollowTheStore)
{
    const ObjectID id = saveRecipe(*view, "Soup");
    auto recipe = view->existingObject(id);
    recipe->setString("title", "Changed");
    // With false the unsaved change is thrown away and the object becomes a fault; reading the
    // title below loads "Soup" again.
    view->refresh(recipe, false);
    EXPECT_TRUE(recipe->isFault());
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Soup"));

    std::optional<StoreError> error;
    // A well-formed ID without a row gives ObjectNotFound. An unknown entity and a temporary ID,
    // tried below without asking for the error, give no object either.
    EXPECT_FALSE(view->existingObject(ObjectID::permanent(id.storeIdentifier(), "Recipe", 999), &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::ObjectNotFound);
    EXPECT_FALSE(view->existingObject(ObjectID::permanent(id.storeIdentifier(), "Nothing", 1)));
    EXPECT_FALSE(view->existingObject(ObjectID::temporary("Recipe")));
}

TEST_F(ObjectContext, MergesAnotherProcessSaveFromUris)
{
    const ObjectID id = saveRecipe(*view, "Soup");
    auto shown = view->existingObject(id);
    ASSERT_TRUE(shown);
    // Another process: its own container over the same file.
    auto other = openContainer(folder.file("store.sqlite"));
    auto otherContext = other->viewContext();
    // The ID crosses over as a URI, which the other container's coordinator turns back into an ID
    // of its own.
    auto theirs =
        otherContext->existingObject(other->persistentStoreCoordinator()->managedObjectID(id.uriRepresentation()));
    ASSERT_TRUE(theirs);
    theirs->setString("title", "Stew");
    ASSERT_FALSE(otherContext->save());

    int told = 0;
    auto token = NotificationCenter::default_().addObserver(Context::objectsDidChangeNotification, view.get(),
                                                            [&](const Notification&) { ++told; });
    // The second URI names a store that is not open here; it must be passed over without spoiling
    // the first. The merge is done when the call returns, and the whole call tells observers once.
    Context::mergeChanges({{"updated", {id.uriRepresentation(), QUrl("objects://NOPE/Recipe/p1")}}}, {view});
    EXPECT_EQ(told, 1);
    EXPECT_EQ(shown->string("title"), QStringLiteral("Stew"));
}

TEST_F(ObjectContext, AStoreCanBeRemovedWhileOldContextsLive)
{
    const ObjectID id = saveRecipe(*view, "Soup");
    auto recipe = view->existingObject(id);
    const auto coordinator = container->persistentStoreCoordinator();
    // Lets go of the view's registered objects before their store is taken away.
    view->reset();
    ASSERT_TRUE(coordinator->removePersistentStore(coordinator->persistentStores().front()));
    EXPECT_TRUE(view->fetch(FetchRequest("Recipe")).objects.empty());
    EXPECT_FALSE(view->existingObject(id));
    // Without a store an insert still works in memory; it is the save that reports NoStore.
    view->insert("Recipe");
    EXPECT_EQ(view->save()->code, StoreError::NoStore);

    auto reloaded = openContainer(folder.file("store.sqlite"));
    // Removing the store left its file in place. It holds the one saved recipe, without the insert
    // that could not be saved, and the old URI still gives an equal ID.
    EXPECT_EQ(reloaded->viewContext()->fetch(FetchRequest("Recipe")).objects.size(), 1u);
    EXPECT_EQ(reloaded->persistentStoreCoordinator()->managedObjectID(id.uriRepresentation()), id);
}

TEST_F(ObjectContext, EachSaveLeavesAHistoryRowWithItsAuthor)
{
    // Set before the first save, since each history row carries the author of its own save.
    view->setTransactionAuthor("app-1");
    const ObjectID id = saveRecipe(*view, "Soup");
    auto recipe = view->existingObject(id);
    recipe->setString("title", "Stew");
    recipe->setBoolean("favorite", true);
    ASSERT_FALSE(view->save());
    view->delete_(recipe);
    ASSERT_FALSE(view->save());

    SqliteStore& store = container->persistentStoreCoordinator()->persistentStores().front()->engine();
    const auto history = store.history(0);
    // One row for each save: the insert in saveRecipe(), the update of two properties, and the
    // delete.
    ASSERT_EQ(history.size(), 3u);
    using Kind = HistoryTransaction::Change::Kind;
    const std::vector<Kind> kinds{Kind::Insert, Kind::Update, Kind::Delete};
    for (size_t i = 0; i < history.size(); ++i) {
        EXPECT_EQ(history[i].author, "app-1");
        ASSERT_EQ(history[i].changes.size(), 1u);
        EXPECT_EQ(history[i].changes[0].kind, kinds[i]);
        EXPECT_EQ(history[i].changes[0].id, id);
    }
    // Sorted so that the check does not depend on the order in which the changed keys are listed.
    QStringList keys = history[1].changes[0].keys;
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"favorite", "title"}));

    // Pruning includes the given token: the insert and update rows go, and only the delete row is
    // left.
    store.pruneHistory(history[1].token);
    ASSERT_EQ(store.history(0).size(), 1u);
    EXPECT_EQ(store.history(0).front().token, history[2].token);
}

TEST_F(ObjectContext, ReadersSeeWholeSavesWhileAnotherQueueWrites)
{
    constexpr int kChunk = 50, kChunks = 20;
    std::atomic<bool> done{false};
    // perform() does not wait, so the writer saves its chunks while the loop below keeps fetching.
    background->perform([&] {
        for (int chunk = 0; chunk < kChunks; ++chunk) {
            for (int i = 0; i < kChunk; ++i) {
                auto recipe = background->insert("Recipe");
                recipe->setString("title", QString::number(i));
                recipe->setData("thumbnail", QByteArray(4096, 'x'));
            }
            EXPECT_FALSE(background->save());
        }
        done = true;
    });
    std::set<size_t> seen;
    while (!done) {
        // Without the reset, objects from the last round would stay registered in the view between
        // fetches.
        view->reset();
        const auto result = view->fetch(FetchRequest("Recipe"));
        ASSERT_FALSE(result.error);
        seen.insert(result.objects.size());
    }
    // Each save adds 50 recipes, so every count must be a multiple of 50; a fetch that saw half a
    // save could give 75.
    for (size_t count : seen)
        EXPECT_EQ(count % kChunk, 0u) << count;
    view->reset();
    EXPECT_EQ(view->fetch(FetchRequest("Recipe")).objects.size(), size_t(kChunk * kChunks));
}

TEST_F(ObjectContext, SavesOfTwoQueuesAtOnceAllLand)
{
    // Two queues hand the store's save over to each other hundreds of times: the hand-over
    // must never leave a save unable to end, or both ending at once.
    constexpr int kSaves = 300;
    std::shared_ptr<Context> other = container->newBackgroundContext();
    std::atomic<int> failures{0}, finished{0};
    for (Context* context : {background.get(), other.get()}) {
        // `context` is captured by value because the loop variable changes on the next turn, while
        // this work may still be waiting or running.
        context->perform([&, context] {
            for (int i = 0; i < kSaves; ++i) {
                context->insert("Recipe")->setString("title", QString::number(i));
                if (context->save())
                    ++failures;
            }
            ++finished;
        });
    }
    // The counters are atomic as both queues write them. A save that never ends would show as a
    // test stuck here, with `finished` below 2.
    while (finished < 2)
        QThread::msleep(5);
    EXPECT_EQ(failures, 0);
    view->reset();
    // Two queues with 300 saves of one recipe each make 600; a lost save would leave fewer.
    EXPECT_EQ(view->fetch(FetchRequest("Recipe")).objects.size(), size_t(2 * kSaves));
}

TEST_F(ObjectContext, RollbackDropsUnsavedChangesAndTellsTheLists)
{
    const ObjectID kept = saveRecipe(*view, "Soup");
    const ObjectID gone = saveRecipe(*view, "Bread");
    auto soup = view->existingObject(kept);
    auto bread = view->existingObject(gone);
    ASSERT_TRUE(soup && bread);
    // Sets up one unsaved change of each kind, an edit, a delete and an insert, for a single
    // rollback to undo.
    soup->setString("title", "Stew");
    view->delete_(bread);
    auto added = view->insert("Recipe");
    std::vector<Notification> changes;
    auto token = NotificationCenter::default_().addObserver(Context::objectsDidChangeNotification, view.get(),
                                                            [&](const Notification& n) { changes.push_back(n); });
    view->rollback();
    EXPECT_FALSE(view->hasChanges());
    EXPECT_EQ(soup->string("title"), QStringLiteral("Soup"));
    EXPECT_FALSE(bread->isDeleted());
    EXPECT_EQ(bread->string("title"), QStringLiteral("Bread"));
    // An object that was never saved has nothing to go back to, so the rollback detaches it.
    EXPECT_EQ(added->managedObjectContext(), nullptr);
    ASSERT_EQ(changes.size(), 1u);
    // Both the edited soup and the bread brought back from deletion count as updated, in one
    // notification.
    EXPECT_EQ(ids(changes[0], "updated").size(), 2);
    EXPECT_FALSE(view->save()) << "nothing is left to save";
}

// A save or a merge lets go of what no one holds and nothing changed: a context that imported
// thousands of objects, or fetched them once, does not keep them all for the rest of the run.
TEST_F(ObjectContext, SavesAndMergesLetGoOfCleanObjectsNoOneHolds)
{
    DispatchDriver driver;
    view->setAutomaticallyMergesChangesFromParent(true);
    ManagedObject::Ptr held;
    background->performAndWait([&] {
        for (int i = 0; i < 50; ++i) {
            auto recipe = background->insert("Recipe");
            recipe->setString("title", QStringLiteral("Soup %1").arg(i));
            auto image = background->insert("Image");
            image->setData("data", QByteArray(4096, char(i)));
            recipe->addTo("images", image);
            // The other 49 recipes and all the images lose their last outside reference at the end
            // of each turn; until the save, their unsaved inserts keep them in the context.
            if (i == 0)
                held = recipe;
        }
        EXPECT_FALSE(background->save());
        EXPECT_EQ(background->registeredCount(), 1) << "the held recipe alone stays";
        EXPECT_EQ(background->existingObject(held->objectID()), held);
        // The image object was let go of, but the relationship still counts it.
        EXPECT_EQ(held->countOf("images"), 1);
    });
    driver.runPending();

    auto recipes = view->fetch(FetchRequest("Recipe")).objects;
    ASSERT_EQ(recipes.size(), 50u);
    auto changed = recipes.front();
    auto shown = recipes.back();
    changed->setString("title", "Stew");
    // Gives up the references to the other 48 recipes; only `changed` and `shown` are still held
    // from outside.
    recipes.clear();
    const QString shownTitle = *shown->string("title");
    // The merge of this save is what makes the view let go of the 48 clean recipes. The new bread
    // is not kept either, so two objects remain.
    saveRecipe(*background, "Bread");
    driver.runPending();
    EXPECT_EQ(view->registeredCount(), 2) << "the changed and the shown recipes stay";
    EXPECT_EQ(shown->managedObjectContext(), view.get());
    EXPECT_EQ(*shown->string("title"), shownTitle);

    const ObjectID changedID = changed->objectID();
    // Gives up the last outside reference to the edited recipe; from here only its unsaved change
    // keeps it in the view.
    changed.reset();
    ASSERT_EQ(view->updatedObjects().size(), 1u) << "an unsaved change is never let go of";
    EXPECT_FALSE(view->save());
    // Once saved, the edited recipe is clean and held by no one, so only `shown` remains; the
    // lookup below reads it back from the store.
    EXPECT_EQ(view->registeredCount(), 1);
    EXPECT_EQ(view->existingObject(changedID)->string("title"), QStringLiteral("Stew"));
}

// A context that holds some of the matching objects loaded reads only the others, yet a fetch
// gives what the store holds now: other contexts' inserts and deletes, and the stored values of
// every object it did not hold loaded.
TEST_F(ObjectContext, AFetchReadsWhatItDoesNotHoldAndSeesLaterSaves)
{
    const struct {
        const char* name;
        int held; // of the twenty soups, loaded in the view before the others change the store
    } cases[] = {{"none held", 0}, {"half held", 10}, {"all but the fault held", 19}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty store and an empty view, so nothing from the case before
        // is counted.
        view->reset();
        background->performAndWait([&] {
            for (const auto& object : background->fetch(FetchRequest("Recipe")).objects)
                background->delete_(object);
            EXPECT_FALSE(background->save());
        });
        std::vector<ObjectID> soups;
        for (int i = 0; i < 20; ++i)
            soups.push_back(saveRecipe(*background, QStringLiteral("Soup %1").arg(i)));
        saveRecipe(*background, "Bread");
        std::vector<ManagedObject::Ptr> held;
        // Loads the first soups by number: with 19 held these are 0 to 18, which leaves number 19
        // for the fault below.
        for (int i = 0; i < c.held; ++i)
            held.push_back(view->existingObject(soups[size_t(i)]));
        // The last is held as a fault only: it is read like one not held.
        auto fault = view->object(soups[19]);

        // From here the store changes behind the view, which does not merge automatically: soup 20
        // is added, soup 19 gets instructions and soup 0 is deleted. The fetch has to find all
        // three by itself.
        const ObjectID added = saveRecipe(*background, "Soup 20");
        background->performAndWait([&] {
            background->existingObject(soups[19])->setString("instructions", "Stir");
            background->delete_(background->existingObject(soups[0]));
            EXPECT_FALSE(background->save());
        });

        FetchRequest request("Recipe");
        // Case is ignored, so "soup" matches "Soup 1"; the bread must stay out of the result.
        request.predicate = Predicate::contains("title", "soup", Predicate::CaseInsensitive);
        request.sortDescriptors = {{"title", true}};
        const auto result = view->fetch(request);
        ASSERT_FALSE(result.error);
        QStringList titles;
        for (const auto& object : result.objects)
            titles << object->string("title").value_or(QString());
        QStringList expected;
        // Starts at 1 because soup 0 was deleted, and ends at 20 because that one was added, so
        // there are still twenty.
        for (int i = 1; i <= 20; ++i)
            expected << QStringLiteral("Soup %1").arg(i);
        // Titles are ordered as text, not by number: "Soup 1", "Soup 10" to "Soup 19", "Soup 2",
        // "Soup 20", "Soup 3".
        expected.sort();
        EXPECT_EQ(titles, expected);

        // The fetch hands out the objects the context holds, and the stored values of the rest.
        for (const auto& object : result.objects) {
            const auto at = std::find(soups.begin(), soups.end(), object->objectID());
            // -1 marks soup 20, which was saved after the list of IDs was filled.
            const int index = at == soups.end() ? -1 : int(at - soups.begin());
            if (index >= 0 && index < c.held) {
                // Compares pointers: a loaded object must come back as the same instance, not as a
                // second copy.
                EXPECT_EQ(object, held[size_t(index)]);
            }
            EXPECT_FALSE(object->isFault());
        }
        EXPECT_EQ(fault->string("instructions"), QStringLiteral("Stir"));
        EXPECT_EQ(view->existingObject(added)->string("title"), QStringLiteral("Soup 20"));
    }
}

// A list that orders thousands of recipes reads their titles only: the rest of each waits until
// it is used, and nothing of it is lost or left stale on the way.
TEST_F(ObjectContext, AFetchOfSomeAttributesHandsOutFaultsHoldingThem)
{
    DispatchDriver driver;
    view->setAutomaticallyMergesChangesFromParent(true);
    ObjectID soup, bread;
    background->performAndWait([&] {
        auto document = background->insert("Document");
        document->setString("title", "Winter");
        std::vector<ManagedObject::Ptr> recipes;
        for (const char* title : {"Soup", "Bread"}) {
            auto recipe = background->insert("Recipe");
            recipe->setString("title", title);
            recipe->setString("instructions", QStringLiteral("Bake the %1").arg(title));
            recipe->setToOne("document", document);
            recipes.push_back(recipe);
        }
        EXPECT_FALSE(background->save());
        soup = recipes[0]->objectID();
        bread = recipes[1]->objectID();
    });
    driver.runPending();
    // Loaded and edited before the fetch, so that one result is an object with an unsaved change
    // and the other one the view does not hold loaded.
    auto held = view->existingObject(bread);
    held->setString("instructions", "Knead");

    FetchRequest request("Recipe");
    request.propertiesToFetch = QStringList{"title", "document"};
    request.sortDescriptors = {{"title", true}};
    auto result = view->fetch(request);
    ASSERT_FALSE(result.error);
    // Sorted by title, the bread is at 0 and the soup at 1; the checks below rely on these places.
    ASSERT_EQ(result.objects.size(), 2u);
    EXPECT_EQ(result.objects[0], held) << "a held object is handed out as it is, unsaved change and all";
    EXPECT_EQ(held->string("instructions"), QStringLiteral("Knead"));
    const auto fault = result.objects[1];
    EXPECT_TRUE(fault->isFault());
    EXPECT_EQ(fault->string("title"), QStringLiteral("Soup"));
    EXPECT_TRUE(fault->isFault()) << "the fetched title is read without the store";
    ASSERT_TRUE(fault->toOne("document"));
    // Reading the document's own title may load the document, but must leave the recipe a fault.
    EXPECT_EQ(fault->toOne("document")->string("title"), QStringLiteral("Winter"));
    EXPECT_TRUE(fault->isFault()) << "so is its document";
    EXPECT_EQ(view->fetch(request).objects[1], fault) << "fetching again hands out the same fault";

    // Another queue retitles it: the merge drops the old title.
    background->performAndWait([&] {
        background->existingObject(soup)->setString("title", "Stew");
        EXPECT_FALSE(background->save());
    });
    driver.runPending();
    // The title kept from the fetch is out of date after the merge; were it still used, this would
    // read "Soup".
    EXPECT_EQ(fault->string("title"), QStringLiteral("Stew"));

    // Any other value fires it whole; a change saved from it keeps every stored value.
    EXPECT_EQ(fault->string("instructions"), QStringLiteral("Bake the Soup"));
    EXPECT_FALSE(fault->isFault());
    fault->setBoolean("favorite", true);
    // Saves an object that first came in with two attributes only; the attributes it did not fetch
    // then must not be stored as empty.
    EXPECT_FALSE(view->save());
    background->performAndWait([&] {
        background->reset();
        const auto stored = background->existingObject(soup);
        EXPECT_EQ(stored->string("title"), QStringLiteral("Stew"));
        EXPECT_EQ(stored->string("instructions"), QStringLiteral("Bake the Soup"));
        EXPECT_TRUE(stored->boolean("favorite"));
        ASSERT_TRUE(stored->toOne("document"));
        EXPECT_EQ(stored->toOne("document")->string("title"), QStringLiteral("Winter"));
    });

    // Neither an unknown name nor a to-many relationship can be fetched this way.
    for (const char* name : {"colour", "images"}) {
        FetchRequest unknown("Recipe");
        // "title" alone is valid, so the error must come from the second name. One bad name fails
        // the whole fetch, and no objects are handed out.
        unknown.propertiesToFetch = QStringList{"title", name};
        const auto failed = view->fetch(unknown);
        ASSERT_TRUE(failed.error) << name;
        EXPECT_EQ(failed.error->code, StoreError::InvalidRequest);
        EXPECT_TRUE(failed.objects.empty());
    }
}
