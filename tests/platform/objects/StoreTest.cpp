/*
 * Runs the object store end to end on real SQLite files in temporary folders, from single
 * attributes up to migration, salvage and compaction. Work goes through a container, its contexts
 * and their managed objects, while some tests open the file directly to prepare it or look inside.
 * To prove that something was stored, a test saves and then resets the context or opens a new
 * container, so that the answer has to come from the file. Saving and loading report an optional
 * error, so a false result means success. IDs that must outlast a reset are read after the save,
 * when they are permanent.
 */
#include "TestModel.h"

#include "platform/objects/SqliteStore.h"
#include "tests/support/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace platform;
using objects_test::makeModel;
using objects_test::openContainer;

namespace {

// A managed class with an insertion hook, as the app's classes have.
class Dated : public ManagedObject {
protected:
    // Sets the date only where none is present. The fixed value, 42 seconds after the epoch, lets
    // a test tell exactly whether the hook ran.
    void awakeFromInsert() override
    {
        if (!date("date"))
            setDate("date", QDateTime::fromSecsSinceEpoch(42, Qt::UTC));
    }
};

QStringList titles(const std::vector<ManagedObject::Ptr>& objects)
{
    QStringList list;
    for (const auto& object : objects)
        list << object->string("title").value_or(QStringLiteral("<none>"));
    return list;
}

// Leaves the object unsaved, so its ID is temporary until the caller saves the context.
ManagedObject::Ptr addRecipe(Context& context, const QString& title)
{
    auto recipe = context.insert("Recipe");
    recipe->setString("title", title);
    return recipe;
}

} // namespace

TEST(ObjectStore, KeepsEveryAttributeKindAcrossARestart)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    // The 123 milliseconds at the end would be lost if dates were stored in whole seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QUrl uri;
    {
        auto container = openContainer(path);
        auto context = container->viewContext();
        auto recipe = context->insert("Recipe");
        EXPECT_TRUE(recipe->objectID().isTemporaryID());
        // A new object already has its model defaults, 3 and 1.0, while an attribute without a
        // default has no value at all.
        EXPECT_EQ(recipe->int16("rating"), 3);
        EXPECT_EQ(recipe->real("scale"), 1.0);
        EXPECT_FALSE(recipe->string("title").has_value());
        recipe->setString("title", QStringLiteral("Soup"));
        // An empty text is a value of its own and must come back as one, unlike "id", which is
        // left unset and must come back absent.
        recipe->setString("instructions", QString(""));
        recipe->setDate("date", when);
        recipe->setBoolean("favorite", true);
        recipe->setInt16("rating", -7);
        recipe->setReal("scale", 2.5);
        // The length is passed because the data starts with a zero byte; taken as a C string it
        // would be empty.
        recipe->setData("thumbnail", QByteArray("\0\1\2", 3));
        ASSERT_FALSE(context->save());
        EXPECT_FALSE(recipe->objectID().isTemporaryID());
        EXPECT_FALSE(context->hasChanges());
        // The URI is read after the save, since one made from a temporary ID cannot be resolved
        // later.
        uri = recipe->objectID().uriRepresentation();
    }
    // The first container went out of scope with its block, so every value below is read from the
    // file by a new one.
    auto container = openContainer(path);
    auto context = container->viewContext();
    const ObjectID id = container->persistentStoreCoordinator()->managedObjectID(uri);
    ASSERT_FALSE(id.isNull());
    auto recipe = context->existingObject(id);
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Soup"));
    EXPECT_EQ(recipe->string("instructions"), QString(""));
    EXPECT_EQ(recipe->date("date"), when);
    EXPECT_TRUE(recipe->boolean("favorite"));
    EXPECT_EQ(recipe->int16("rating"), -7);
    EXPECT_EQ(recipe->real("scale"), 2.5);
    EXPECT_EQ(recipe->data("thumbnail"), QByteArray("\0\1\2", 3));
    EXPECT_FALSE(recipe->string("id").has_value());
}

TEST(ObjectStore, MakesObjectsOfTheirClassOncePerContext)
{
    nimo::test::TempFolder folder;
    auto model = makeModel();
    // The class is tied to the entity before the container is opened with the model; inserts and
    // fetches of "Document" then produce Dated objects.
    model->entity("Document").managedClass<Dated>();
    auto container = openContainer(folder.file("store.sqlite"), model);
    auto context = container->viewContext();
    auto document = context->insert<Dated>("Document");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->date("date"), QDateTime::fromSecsSinceEpoch(42, Qt::UTC));
    // An entity the model does not know gives a null object, and the save after it still succeeds.
    EXPECT_FALSE(context->insert("Nothing"));
    ASSERT_FALSE(context->save());

    const auto fetched = context->fetch<Dated>(FetchRequest("Document")).objects;
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched.front(), document) << "one object per ID in a context";
    EXPECT_EQ(context->existingObject(document->objectID()), document);

    auto other = container->newBackgroundContext();
    other->performAndWait([&] {
        auto copy = other->existingObject<Dated>(document->objectID());
        ASSERT_TRUE(copy);
        // Identity holds within one context. Another context has its own object for the same ID,
        // with the same stored values.
        EXPECT_NE(copy.get(), document.get());
        EXPECT_EQ(copy->date("date"), QDateTime::fromSecsSinceEpoch(42, Qt::UTC));
    });
}

TEST(ObjectStore, RefusesUrisItCannotResolve)
{
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("a.sqlite"));
    auto other = openContainer(folder.file("b.sqlite"));
    auto context = container->viewContext();
    auto recipe = addRecipe(*context, "x");
    // Taken before the save on purpose: it names the same recipe as the URI below, but by its
    // temporary ID.
    const QUrl temporary = recipe->objectID().uriRepresentation();
    ASSERT_FALSE(context->save());
    const QUrl good = recipe->objectID().uriRepresentation();
    const auto coordinator = container->persistentStoreCoordinator();
    EXPECT_EQ(coordinator->managedObjectID(good), recipe->objectID());

    QUrl unknownEntity = good;
    // Only the path changes, so the store part still matches and the refusal must come from the
    // entity name.
    unknownEntity.setPath(QStringLiteral("/Nothing/p1"));
    const QUrl foreign = other->persistentStoreCoordinator()->managedObjectID(good).isNull() ? good : QUrl();
    // The entries differ from a good URI in separate ways: a temporary ID, an unknown entity, an
    // unknown store, another scheme, an added query, a changed row part such as "p-1" for "p1",
    // plain text and an empty URL.
    const QList<QUrl> refused = {
        temporary,
        unknownEntity,
        QUrl("objects://ABC/Recipe/p1"),
        QUrl("https://example.com/Recipe/p1"),
        QUrl(good.toString() + "?x=1"),
        QUrl(good.toString().replace("/p", "/p-")),
        QUrl("not a uri"),
        QUrl(),
    };
    for (const QUrl& uri : refused)
        EXPECT_TRUE(coordinator->managedObjectID(uri).isNull()) << uri.toString().toStdString();
    EXPECT_TRUE(other->persistentStoreCoordinator()->managedObjectID(foreign).isNull());
}

TEST(ObjectStore, RelationshipsKeepInversesAndFollowDeleteRules)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    ObjectID tagID, imageID;
    {
        auto container = openContainer(path);
        auto context = container->viewContext();
        auto recipe = addRecipe(*context, "Soup");
        auto image = context->insert("Image");
        // Only the image's side is set. The recipe's side must follow at once, before any save.
        image->setToOne("recipe", recipe);
        EXPECT_EQ(recipe->countOf("images"), 1);
        auto tag = context->insert("Tag");
        tag->setString("title", "Dinner");
        recipe->addTo("tags", tag);
        EXPECT_EQ(tag->countOf("recipes"), 1);
        ASSERT_FALSE(context->save());
        tagID = tag->objectID();
        imageID = image->objectID();
        // The comparison uses the permanent ID read after the save, so the links must have been
        // moved over from the temporary IDs too.
        EXPECT_EQ(recipe->toManyIDs("tags"), ObjectIDList{tagID});
        EXPECT_EQ(image->toOne("recipe"), recipe);
    }
    auto container = openContainer(path);
    auto context = container->viewContext();
    auto tag = context->existingObject(tagID);
    ASSERT_TRUE(tag);
    const auto recipes = tag->toMany("recipes");
    ASSERT_EQ(recipes.size(), 1u);
    const auto recipe = recipes.front();
    EXPECT_EQ(recipe->toMany("images").front()->objectID(), imageID);

    // Moving an image to another recipe takes it from the first one, in memory and on file.
    auto other = addRecipe(*context, "Bread");
    auto image = recipe->toMany("images").front();
    // An image has a single recipe, so adding it to "Bread" has to take it out of "Soup" and turn
    // its own link round.
    other->addTo("images", image);
    EXPECT_EQ(recipe->countOf("images"), 0);
    EXPECT_EQ(image->toOne("recipe"), other);
    // Replaces the tags of "Bread" with this one. "Soup" keeps its link, which makes two recipes
    // for the tag.
    other->setToMany("tags", {tag});
    EXPECT_EQ(tag->countOf("recipes"), 2);
    ASSERT_FALSE(context->save());
    const ObjectID otherID = other->objectID();
    // From here on each step saves, resets and looks the objects up again by ID, because objects
    // held from before the reset no longer belong to the context.
    context->reset();
    EXPECT_EQ(context->existingObject(otherID)->countOf("images"), 1);
    tag = context->existingObject(tagID);
    EXPECT_EQ(tag->countOf("recipes"), 2);
    other = context->existingObject(otherID);
    // Setting an empty list removes the link from both ends, so the tag drops from two recipes to
    // one without being touched itself.
    other->setToMany("tags", {});
    EXPECT_EQ(tag->countOf("recipes"), 1);
    ASSERT_FALSE(context->save());
    context->reset();
    tag = context->existingObject(tagID);
    ASSERT_EQ(tag->countOf("recipes"), 1);
    // The recipe left on the tag must be "Soup", with no images, since its one image moved to
    // "Bread".
    const auto recipe2 = tag->toMany("recipes").front();
    EXPECT_EQ(recipe2->countOf("images"), 0);
    EXPECT_EQ(recipe2->string("title"), QStringLiteral("Soup"));

    context->delete_(context->existingObject(otherID));
    ASSERT_FALSE(context->save());
    context->reset();
    tag = context->existingObject(tagID);
    const auto recipe3 = tag->toMany("recipes").front();
    // "Soup" has lost its image by now, so it gets a new one for the cascade below to delete;
    // imageID is set to that one.
    auto image2 = context->insert("Image");
    recipe3->addTo("images", image2);
    ASSERT_FALSE(context->save());
    imageID = image2->objectID();
    context->delete_(recipe3);
    // The inverse is updated as soon as the recipe is marked deleted, before the save.
    EXPECT_EQ(tag->countOf("recipes"), 0);
    ASSERT_FALSE(context->save());
    // Once its deletion is saved, an object belongs to no context, though the pointer held here
    // still keeps it alive.
    EXPECT_EQ(recipe3->managedObjectContext(), nullptr);
    context->reset();
    EXPECT_FALSE(context->existingObject(imageID)) << "cascade deletes the images";
    auto kept = context->existingObject(tagID);
    ASSERT_TRUE(kept) << "nullify keeps the tag";
    EXPECT_EQ(kept->countOf("recipes"), 0);
}

// Runs one table of predicates twice, first over unsaved objects and then over the same objects
// read from the file. A difference between the in-memory matching and the SQL shows as a failure
// marked "unsaved" or "saved".
TEST(ObjectStore, PredicatesMatchTheSameInTheStoreAndInMemory)
{
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("store.sqlite"));
    auto context = container->viewContext();
    // The instructions are optional so that a recipe can have text, empty text or none; the
    // predicates tell the three apart.
    const auto make = [&](const QString& title, const std::optional<QString>& instructions, bool favorite, int rating) {
        auto r = addRecipe(*context, title);
        r->setString("instructions", instructions);
        r->setBoolean("favorite", favorite);
        r->setInt16("rating", qint16(rating));
        return r;
    };
    auto creme = make(QStringLiteral("Crème brûlée"), QString("Bake"), true, 5);
    make(QStringLiteral("CREME soup"), QString(""), false, 2);
    // The title contains quotes and a statement, so it would break or change any SQL it was pasted
    // into. It has to be matched as plain text.
    make(QStringLiteral("x'); DROP TABLE \"Z_Recipe\"; --"), std::nullopt, false, 4);
    auto tagged = make(QStringLiteral("Bread"), QString("Knead"), false, 1);
    auto tag = context->insert("Tag");
    tagged->addTo("tags", tag);

    using P = Predicate;
    // With both flags, "creme" matches "CREME" and "Crème" alike; with case alone, the accent
    // still counts.
    const int folded = P::CaseInsensitive | P::DiacriticInsensitive;
    struct Case {
        const char* name;
        Predicate predicate;
        QStringList expected;
    };
    const QString drop = QStringLiteral("x'); DROP TABLE \"Z_Recipe\"; --");
    // Expected titles are in plain character order, as the fetch sorts them, so "CREME" precedes
    // "Crème". For "or and not", the favorite brings in "Crème brûlée" and the rating of 1, being
    // not greater than 1, brings in "Bread". For "one of", the rating limit drops "Crème brûlée"
    // with its 5, and the tag's ID matches no recipe, which leaves "Bread".
    const std::vector<Case> cases = {
        {"always", P(), {"Bread", "CREME soup", "Crème brûlée", drop}},
        {"exact text", P::equal("title", "Bread"), {"Bread"}},
        {"exact text is case-sensitive", P::equal("title", "bread"), {}},
        {"case-insensitive", P::equal("title", "bread", P::CaseInsensitive), {"Bread"}},
        {"contains folded", P::contains("title", "creme", folded), {"CREME soup", "Crème brûlée"}},
        {"contains marks only", P::contains("title", "crème", P::CaseInsensitive), {"Crème brûlée"}},
        {"contains marks written decomposed",
         P::contains("title", QStringLiteral("CRE\u0300ME"), P::CaseInsensitive),
         {"Crème brûlée"}},
        {"begins with", P::compare("title", P::Op::BeginsWith, "Cr"), {"Crème brûlée"}},
        {"text from data stays data", P::equal("title", drop), {drop}},
        {"boolean", P::equal("favorite", true), {"Crème brûlée"}},
        {"comparison", P::compare("rating", P::Op::GreaterOrEqual, 4), {"Crème brûlée", drop}},
        {"absent", P::isNull("instructions"), {drop}},
        {"non-empty text",
         P::notEqual("instructions", "") && P::notEqual("instructions", QVariant()),
         {"Bread", "Crème brûlée"}},
        {"or and not",
         P::equal("favorite", true) || !P::compare("rating", P::Op::Greater, 1),
         {"Bread", "Crème brûlée"}},
        {"member", P::member(tag->objectID(), "tags"), {"Bread"}},
        {"no members", P::count("tags", P::Op::Equal, 0), {"CREME soup", "Crème brûlée", drop}},
        {"one of, others' objects ignored",
         P::oneOf({creme->objectID(), tagged->objectID(), tag->objectID()}) && P::compare("rating", P::Op::Less, 5),
         {"Bread"}},
    };
    // A failed fetch would also give an empty list, so the error is checked apart from the titles;
    // some cases expect no match.
    const auto run = [&](const Predicate& predicate) {
        FetchRequest request("Recipe");
        request.predicate = predicate;
        request.sortDescriptors = {{"title"}};
        auto result = context->fetch(request);
        EXPECT_FALSE(result.error);
        return titles(result.objects);
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.predicate), c.expected) << c.name << " (unsaved)";
    // The save and the reset below empty the context, so the second pass has to be answered by the
    // store.
    ASSERT_FALSE(context->save());
    const ObjectID tagID = tag->objectID();
    // Collected between the save and the reset: the IDs are permanent by then and the objects
    // still belong to the context.
    const ObjectIDList chosen{creme->objectID(), tagged->objectID(), tagID};
    context->reset();
    // Each case is copied because two of them need a new predicate. They were built from temporary
    // IDs, and the objects now go by permanent ones.
    for (auto c : cases) {
        if (QByteArray(c.name) == "member")
            c.predicate = P::member(tagID, "tags");
        if (QByteArray(c.name).startsWith("one of"))
            c.predicate = P::oneOf(chosen) && P::compare("rating", P::Op::Less, 5);
        EXPECT_EQ(run(c.predicate), c.expected) << c.name << " (saved)";
    }
    EXPECT_EQ(creme->managedObjectContext(), nullptr);

    FetchRequest unknown("Recipe");
    unknown.predicate = P::equal("nothing", 1);
    // An attribute missing from the model makes the fetch fail as an invalid request instead of
    // matching nothing.
    EXPECT_EQ(context->fetch(unknown).error->code, StoreError::InvalidRequest);
}

TEST(ObjectStore, SortsTitlesInLanguageOrderAndByRelatedValues)
{
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("store.sqlite"));
    auto context = container->viewContext();
    for (const char* title : {"banana", "Zebra", "Apple", "cherry", "Äpfel", "apple pie"})
        addRecipe(*context, QString::fromUtf8(title));
    // Clears the title again, so that one recipe without a title takes part in the sorting.
    addRecipe(*context, "x")->setString("title", std::nullopt);
    ASSERT_FALSE(context->save());
    context->reset();

    FetchRequest request("Recipe");
    request.sortDescriptors = {{"title", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    // Absent titles come first. "Äpfel" goes before "Apple" because the letters are compared
    // without the accent first, and f precedes p; in plain character order it would come last,
    // after "Zebra".
    EXPECT_EQ(titles(context->fetch(request).objects),
              (QStringList{"<none>", QString::fromUtf8("Äpfel"), "Apple", "apple pie", "banana", "cherry", "Zebra"}));
    request.sortDescriptors.front().ascending = false;
    // The limit must apply after the sorting. Cutting to the first two inserted, "banana" and
    // "Zebra", and sorting those would give a different second title.
    request.fetchLimit = 2;
    EXPECT_EQ(titles(context->fetch(request).objects), (QStringList{"Zebra", "cherry"}));

    auto older = context->insert("Document");
    older->setDate("date", QDateTime::fromSecsSinceEpoch(100));
    auto newer = context->insert("Document");
    newer->setDate("date", QDateTime::fromSecsSinceEpoch(200));
    auto a = addRecipe(*context, "in older");
    a->setToOne("document", older);
    auto b = addRecipe(*context, "in newer");
    b->setToOne("document", newer);
    ASSERT_FALSE(context->save());
    FetchRequest byDocument("Recipe");
    // Leaves out the recipes inserted earlier, which have no document and so no date to sort by.
    byDocument.predicate = Predicate::notEqual("document", QVariant());
    // The key follows a to-one link and sorts by the related object's date, newest first: 200
    // before 100.
    byDocument.sortDescriptors = {{"document.date", false}};
    EXPECT_EQ(titles(context->fetch(byDocument).objects), (QStringList{"in newer", "in older"}));

    // Four ways for a key to be invalid: an unknown attribute, an unknown attribute of the related
    // entity, a path through a to-many relationship, and a path through a plain attribute.
    for (const char* key : {"nothing", "document.nothing", "tags.title", "title.x"}) {
        FetchRequest bad("Recipe");
        bad.sortDescriptors = {{key}};
        const auto result = context->fetch(bad);
        ASSERT_TRUE(result.error) << key;
        EXPECT_EQ(result.error->code, StoreError::InvalidRequest);
    }
}

TEST(ObjectStore, StoresOfConfigurationsHoldOnlyTheirEntities)
{
    nimo::test::TempFolder folder;
    auto container = std::make_unique<Container>("Test", makeModel());
    StoreDescription shared;
    shared.path = folder.file("shared.sqlite");
    shared.configuration = "Shared";
    StoreDescription all;
    all.path = folder.file("private.sqlite");
    // Copied from the good description, then given its own path and a configuration that the model
    // does not have.
    StoreDescription broken = all;
    broken.path = folder.file("other.sqlite");
    broken.configuration = "Nope";
    container->setPersistentStoreDescriptions({shared, all, broken});
    std::vector<std::optional<StoreError>> results;
    // The handler is called once for each description, in their order, so results can be matched
    // by index. One failing description does not stop the others from loading.
    container->loadPersistentStores(
        [&](const StoreDescription&, const std::optional<StoreError>& e) { results.push_back(e); });
    ASSERT_EQ(results.size(), 3u);
    EXPECT_FALSE(results[0]);
    EXPECT_FALSE(results[1]);
    ASSERT_TRUE(results[2]);
    EXPECT_EQ(results[2]->code, StoreError::UnknownConfiguration);

    const auto coordinator = container->persistentStoreCoordinator();
    const auto sharedStore = coordinator->persistentStore(shared.path);
    const auto privateStore = coordinator->persistentStore(all.path);
    ASSERT_TRUE(sharedStore && privateStore);
    // The shared configuration lacks "Feed", while the description without a configuration takes
    // every entity; the placement of new objects below rests on this.
    EXPECT_FALSE(sharedStore->holds("Feed"));
    EXPECT_NE(sharedStore->identifier(), privateStore->identifier());

    auto context = container->viewContext();
    auto feed = context->insert("Feed");
    auto inShared = addRecipe(*context, "shared one");
    auto inPrivate = addRecipe(*context, "private one");
    // Both stores can hold a recipe. Left alone it goes to the shared store, which was listed
    // first; assigning it before the save sends it to the private one.
    context->assign(inPrivate, privateStore);
    ASSERT_FALSE(context->save());
    // The feed needs no assigning, as the shared store cannot hold it.
    EXPECT_EQ(feed->objectID().storeIdentifier(), privateStore->identifier());
    EXPECT_EQ(inShared->objectID().storeIdentifier(), sharedStore->identifier());
    EXPECT_EQ(inPrivate->objectID().storeIdentifier(), privateStore->identifier());

    FetchRequest onlyShared("Recipe");
    // Restricts the fetch to the listed stores; the same request without the restriction gathers
    // the recipes of both.
    onlyShared.affectedStores = std::vector{sharedStore};
    EXPECT_EQ(titles(context->fetch(onlyShared).objects), QStringList{"shared one"});
    EXPECT_EQ(context->fetch(FetchRequest("Recipe")).objects.size(), 2u);

    auto tag = context->insert("Tag");
    context->assign(tag, privateStore);
    // Links a recipe in the shared file to a tag assigned to the private one. The link can be made
    // in memory, and it is the save that refuses it.
    inShared->addTo("tags", tag);
    const auto error = context->save();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::CrossStoreRelationship);
}

TEST(ObjectStore, FetchSeesUnsavedChangesOfItsContext)
{
    nimo::test::TempFolder folder;
    auto container = openContainer(folder.file("store.sqlite"));
    auto context = container->viewContext();
    auto saved = addRecipe(*context, "Saved");
    ASSERT_FALSE(context->save());
    auto pending = context->insert("Tag");
    pending->setString("title", "Dinner");
    // From here the context says "Renamed" while the file still says "Saved".
    saved->setString("title", "Renamed");

    FetchRequest tags("Tag");
    // The tag exists only in memory, so the case-insensitive match of "dinner" with "Dinner" has
    // to be made there.
    tags.predicate = Predicate::equal("title", "dinner", Predicate::CaseInsensitive);
    EXPECT_EQ(context->fetch(tags).objects.size(), 1u);
    FetchRequest renamed("Recipe");
    renamed.predicate = Predicate::equal("title", "Renamed");
    EXPECT_EQ(context->fetch(renamed).objects.size(), 1u);
    // Without pending changes the request is judged by the file alone, where no recipe is called
    // "Renamed" yet.
    renamed.includesPendingChanges = false;
    EXPECT_EQ(context->fetch(renamed).objects.size(), 0u);
    // The deletion is not saved either, yet a fetch that includes pending changes must already
    // leave the recipe out.
    context->delete_(saved);
    EXPECT_TRUE(context->fetch(FetchRequest("Recipe")).objects.empty());
}

TEST(ObjectStore, MigratesAddedAttributesAndEntitiesAndRefusesNewerFiles)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    {
        // Version 1 knows a single attribute, so the file starts with little of what the later
        // model expects.
        auto old = std::make_shared<Model>("Test", 1);
        old->entity("Recipe").string("title");
        auto container = openContainer(path, old);
        addRecipe(*container->viewContext(), "Old");
        ASSERT_FALSE(container->viewContext()->save());
    }
    auto newer = makeModel(2);
    {
        std::optional<StoreError> error;
        auto container = openContainer(path, newer, &error);
        ASSERT_FALSE(error) << error->message.toStdString();
        auto context = container->viewContext();
        auto all = context->fetch(FetchRequest("Recipe")).objects;
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all.front()->string("title"), QStringLiteral("Old"));
        // The row was written before "rating" existed, and must read as the model's default of 3
        // rather than 0.
        EXPECT_EQ(all.front()->int16("rating"), 3);
        EXPECT_FALSE(all.front()->boolean("favorite"));
        auto tag = context->insert("Tag");
        // Neither the tags nor the link to them existed in the old file, so saving this shows that
        // migration made room for both.
        all.front()->addTo("tags", tag);
        EXPECT_FALSE(context->save());
    }
    {
        // Look-ups by id in a file written before they had an index get one.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        sqlite3_stmt* plan = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT * FROM Z_Recipe WHERE a_id = 'x'", -1, &plan, nullptr),
            SQLITE_OK);
        // The fourth column of a query plan row holds its description, which names an index if one
        // is used. A table without one would be described as a scan.
        ASSERT_EQ(sqlite3_step(plan), SQLITE_ROW);
        EXPECT_TRUE(
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))).contains("USING INDEX"));
        sqlite3_finalize(plan);
        sqlite3_close(db);
    }
    std::optional<StoreError> error;
    // The file now belongs to version 2. Opening it with version 1 must fail and leave it in
    // place, since the older model could not keep what it does not know.
    openContainer(path, makeModel(1), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::NewerVersion);
    EXPECT_TRUE(QFile::exists(path));
}

TEST(ObjectStore, DamagedFilesAreMovedAsideNotOverwritten)
{
    nimo::test::TempFolder folder;
    const QString good = folder.file("good.sqlite");
    {
        auto container = openContainer(good);
        // The long titles push the file past the 8192 bytes checked below, so that its first 100
        // bytes are a real truncation.
        for (int i = 0; i < 300; ++i)
            addRecipe(*container->viewContext(), QString(200, QChar('a' + i % 26)));
        ASSERT_FALSE(container->viewContext()->save());
    }
    {
        // Folds the log back into the file so that truncating it loses pages.
        auto container = openContainer(good);
    }
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Read into memory once, so that the damaged copies can be cut from it without changing the
    // good file.
    const QByteArray database = file.readAll();
    file.close();
    ASSERT_GT(database.size(), 8192);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    {
        // Another program's database is refused as it stands.
        const QString foreign = folder.file("foreign.sqlite");
        {
            auto container = openContainer(good);
        }
        QFile::copy(good, foreign);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.toUtf8().constData(), &db), SQLITE_OK);
        // Without this table the file is still a sound SQLite database, but no longer recognizable
        // as a store. It must be refused as the wrong model and stay where it is.
        sqlite3_exec(db, "DROP TABLE Z_META", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::optional<StoreError> error;
        openContainer(foreign, makeModel(), &error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, StoreError::WrongModel);
        EXPECT_TRUE(QFile::exists(foreign));
    }
    // The first file is 800 bytes of plain text. The second has the length of SQLite's header and
    // starts like a real database, so looking at its first bytes alone would not reveal the
    // damage.
    const std::vector<Case> cases = {
        {"text", QByteArray("just some notes\n").repeated(50)},
        {"header only", database.left(100)},
    };
    for (const auto& c : cases) {
        const QString path = folder.file(QString::fromUtf8(c.name) + ".sqlite");
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        std::optional<StoreError> error;
        auto container = openContainer(path, makeModel(), &error);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code, StoreError::NotADatabase) << c.name;
        EXPECT_FALSE(error->message.isEmpty());
        // The error carries the new place of the file, which is how a caller can tell the user
        // where the old data went.
        const QString movedTo = error->userInfo.value("movedTo").toString();
        ASSERT_FALSE(movedTo.isEmpty()) << c.name;
        QFile moved(movedTo);
        ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
        // The moved file must equal what was written, byte for byte, so nothing may be repaired or
        // added before the move.
        EXPECT_EQ(moved.readAll(), c.bytes) << c.name;
        // The error comes without a store here, unlike a salvaged file, which loads and reports an
        // error as well.
        EXPECT_TRUE(container->persistentStoreCoordinator()->persistentStores().empty());
    }
}

TEST(ObjectStore, AFileDamagedInsideLoadsWithWhatCanStillBeRead)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    constexpr int kRecipes = 400;
    QString identifier;
    {
        auto container = openContainer(path);
        auto context = container->viewContext();
        std::vector<ManagedObject::Ptr> tags;
        for (int t = 0; t < 5; ++t)
            tags.push_back(context->insert("Tag"));
        // Everything about a recipe follows from its number, so it can be checked on its own
        // later. Number 7 has a title starting "0007", the id "r-7", the third tag and a picture
        // made of bytes of value 7.
        for (int i = 0; i < kRecipes; ++i) {
            auto recipe = addRecipe(*context, QStringLiteral("%1 ").arg(i, 4, 10, QLatin1Char('0')) +
                                                  QString(300, QChar('a' + i % 26)));
            recipe->setString("id", QStringLiteral("r-%1").arg(i));
            recipe->addTo("tags", tags[size_t(i % 5)]);
            auto image = context->insert("Image");
            image->setData("data", QByteArray(1500, char(i)));
            recipe->addTo("images", image);
        }
        ASSERT_FALSE(context->save());
        // Kept to compare after the salvage. The identifier is part of every object's ID, so a new
        // one would break the links stored elsewhere.
        identifier = container->persistentStoreCoordinator()->persistentStores().front()->identifier();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), 200 * 1024) << "the log is folded back when the last connection closes";
    QByteArray noise(8192, Qt::Uninitialized);
    // The fixed seed writes the same noise in each run, so the same pages are hit every time.
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // Overwriting 8 KB in the middle leaves the start of the file intact: it still opens as a
    // database, and the damage lies among its contents.
    file.seek(file.size() / 2);
    file.write(noise);
    file.seek(0);
    // The whole file is read back before the store is opened, to compare with the copy that is set
    // aside.
    const QByteArray damaged = file.readAll();
    file.close();

    std::optional<StoreError> error;
    auto container = openContainer(path, makeModel(), &error);
    // An error is expected even though the store loads. It tells the caller that something may
    // have been lost.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, StoreError::Salvaged) << error->message.toStdString();
    QFile kept(error->userInfo.value("movedTo").toString());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged) << "the damaged file is kept as it was";

    const auto stores = container->persistentStoreCoordinator()->persistentStores();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores.front()->identifier(), identifier) << "links to the objects stay valid";
    auto context = container->viewContext();
    const auto recipes = context->fetch(FetchRequest("Recipe"));
    ASSERT_FALSE(recipes.error) << recipes.error->message.toStdString();
    // Rows of a damaged page may read as garbage; most rows are on sound pages.
    int intact = 0;
    QString intactId;
    for (const auto& recipe : recipes.objects) {
        // The number is recovered from the first four characters of the title, "0007" giving 7.
        // Text that is no number gives 0, and the checks on the id and the picture then decide.
        const int n = recipe->string("title").value_or(QString()).left(4).toInt();
        const auto images = recipe->toMany("images");
        // A recipe counts when its title, its id, its link and its picture agree, so rows and
        // relationships are both tested. The conversion to char wraps above 255 exactly as it did
        // when the picture was written.
        if (recipe->string("id") == QStringLiteral("r-%1").arg(n) && images.size() == 1 &&
            images.front()->data("data") == QByteArray(1500, char(n))) {
            ++intact;
            intactId = QStringLiteral("r-%1").arg(n);
        }
    }
    // The exact number depends on which rows shared the overwritten pages, so the test asks for
    // more than 200 of the 400.
    EXPECT_GT(intact, kRecipes / 2);
    FetchRequest orphans("Image");
    orphans.predicate = Predicate::isNull("recipe");
    EXPECT_TRUE(context->fetch(orphans).objects.empty()) << "pictures of lost recipes go with them";
    FetchRequest byId("Recipe");
    // Looks up a recipe known to be intact by its id, which must find it once: neither lost nor
    // copied twice by the salvage.
    byId.predicate = Predicate::equal("id", intactId);
    EXPECT_EQ(context->fetch(byId).objects.size(), 1u);

    addRecipe(*context, "After the damage");
    ASSERT_FALSE(context->save());
    // The container is let go before the file is opened again, so the check below is of a fresh
    // load.
    container.reset();
    std::optional<StoreError> again;
    openContainer(path, makeModel(), &again);
    EXPECT_FALSE(again) << "the new file is sound";
}

TEST(ObjectStore, CompactingGivesTheRoomOfDeletedObjectsBackAndKeepsTheRest)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    // Counts the log as well as the main file, since pages just saved may still be in either.
    const auto filesSize = [&] { return QFileInfo(path).size() + QFileInfo(path + "-wal").size(); };
    auto container = openContainer(path);
    auto context = container->viewContext();
    auto store = container->persistentStoreCoordinator()->persistentStores().front();
    // With 400 recipes of 4000 characters each, about 1.6 million characters are stored, which
    // makes the room freed later easy to measure.
    const QString filler(4000, QLatin1Char('x'));
    std::vector<ManagedObject::Ptr> recipes;
    for (int i = 0; i < 400; ++i) {
        recipes.push_back(addRecipe(*context, QStringLiteral("Recipe %1").arg(i)));
        recipes.back()->setString("instructions", filler);
    }
    ASSERT_FALSE(context->save());
    const qint64 full = filesSize();

    // A few deleted rows are not worth writing the file again for.
    for (int i = 0; i < 20; ++i)
        context->delete_(recipes[i]);
    ASSERT_FALSE(context->save());
    const qint64 beforeFew = QFileInfo(path).size();
    // Compacting reports success although it leaves the file as it is: 20 of 400 recipes are too
    // little free room to be worth the rewrite.
    EXPECT_FALSE(store->compact());
    EXPECT_EQ(QFileInfo(path).size(), beforeFew);

    // Leaves ten recipes, 390 to 399. With 390 of the 400 gone, the free room is now worth a
    // rewrite.
    for (int i = 20; i < 390; ++i)
        context->delete_(recipes[i]);
    ASSERT_FALSE(context->save());
    EXPECT_FALSE(store->compact());
    // The ten recipes left are 2.5 percent of the rows, so a tenth of the old size leaves space
    // for the tables and indexes.
    EXPECT_LT(filesSize(), full / 10);
    // The rewritten pages must not stay behind in the log, or the room would only have moved from
    // one file to the other.
    EXPECT_EQ(QFileInfo(path + "-wal").size(), 0);

    // What was left is still there, in this container and in a new one, and saves go on.
    addRecipe(*context, QStringLiteral("After"));
    // Saving through the container that was open during the compaction shows that its connections
    // still work on the rewritten file.
    ASSERT_FALSE(context->save());
    // The store, the context and the container are each held here, so all three are released
    // before the file is opened anew.
    store.reset();
    context.reset();
    container.reset();
    auto reopened = openContainer(path);
    FetchRequest request("Recipe");
    request.sortDescriptors = {{"title", true}};
    const auto left = reopened->viewContext()->fetch(request);
    ASSERT_FALSE(left.error);
    // The remaining numbers all have three digits, so sorting by text gives the same order as
    // sorting by number.
    EXPECT_EQ(titles(left.objects), (QStringList{"After", "Recipe 390", "Recipe 391", "Recipe 392", "Recipe 393",
                                                 "Recipe 394", "Recipe 395", "Recipe 396", "Recipe 397", "Recipe 398",
                                                 "Recipe 399"}));
    EXPECT_EQ(left.objects.back()->string("instructions"), filler);
}

TEST(ObjectStore, BookkeepingWithNothingToWriteWritesNothing)
{
    nimo::test::TempFolder folder;
    const QString path = folder.file("store.sqlite");
    auto container = openContainer(path);
    addRecipe(*container->viewContext(), QStringLiteral("Saved"));
    ASSERT_FALSE(container->viewContext()->save());
    // Goes beneath the contexts to the engine, because metadata is written without any managed
    // object being changed.
    SqliteStore& engine = container->persistentStoreCoordinator()->persistentStores().front()->engine();
    // Writes one entry first, so that the empty call below has something it could lose. This call
    // returns true for success, where a context's save returns an error or nothing.
    ASSERT_TRUE(engine.setMetadata({{QStringLiteral("note"), QStringLiteral("kept")}}));
    // The store counts its saves in its file's header.
    const auto saves = [&] {
        // Opens its own read-only connection each time, so the count is what another reader of the
        // file sees and asking for it adds no save.
        sqlite3* reader = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &reader, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(reader, "PRAGMA user_version", -1, &read, nullptr);
        const qint64 count = sqlite3_step(read) == SQLITE_ROW ? sqlite3_column_int64(read, 0) : -1;
        sqlite3_finalize(read);
        sqlite3_close(reader);
        return count;
    };
    const qint64 before = saves();
    const qint64 log = QFileInfo(path + "-wal").size();

    // A sync asks for this after each run; each time, a save went to the disk.
    EXPECT_TRUE(engine.setMetadata({}, {}));
    // The counter and the size of the log are both compared: a save that changed no content would
    // still raise the first, and any pages written could lengthen the second.
    EXPECT_EQ(saves(), before);
    EXPECT_EQ(QFileInfo(path + "-wal").size(), log);
    // An empty set of changes must mean "change nothing", not "replace everything with nothing".
    EXPECT_EQ(engine.metadata(QStringLiteral("note")).value(QStringLiteral("note")), QStringLiteral("kept"));
}
