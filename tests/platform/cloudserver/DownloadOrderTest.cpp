// Records come down in the order of their last change, a page at a time: a picture or a
// category may come before the recipe it belongs to, in an earlier page or an earlier sync.
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/platform/cloudserver/SyncServerFixture.h"

using namespace platform;
using namespace nimo::test::cloudserver;

namespace {

std::vector<ManagedObject::Ptr> allOf(nimo::test::MirroredDevice& machine, const QString& entity)
{
    return machine.view->fetch(FetchRequest(entity)).objects;
}

// A picture record of the account's own zone, as another desktop saves it, with its bytes.
CloudRecord pictureRecord(const QString& name, const QString& recipe, const QByteArray& bytes)
{
    return CloudRecord{
        {name, {MirroringContainer::zoneName}},
        QStringLiteral("Image"),
        {{"index", 0}, {"recipe", recipe}, {"data", CloudAsset::reference(CloudAsset::hashOf(bytes), bytes.size())}},
        {},
        0,
        {},
        {}};
}

} // namespace

TEST_F(SyncServer, ARecipeGetsItsPicturesAndCategoriesWhicheverPageBringsThemFirst)
{
    ASSERT_TRUE(cluster().addAccount("vera", "pw-vera"));
    const QByteArray soupPhoto = photo(4096), breadPhoto = photo(2048);
    {
        Machine desk(folder.file("desk"), "vera");
        // Edited after it was saved, the soup's last change comes after its picture's, and its
        // category's after the soup's: each refers to a record that comes later.
        auto soup = addRecipe(desk, "Soup", soupPhoto, "Dinner");
        desk.sync(driver);
        soup->setString("notes", "Salt at the end");
        ASSERT_FALSE(desk.view->save());
        desk.sync(driver);
        soup->toMany("tags")[0]->setString("title", "Supper");
        ASSERT_FALSE(desk.view->save());
        desk.sync(driver);
        // The bread comes as it was saved: the recipe, then its picture.
        addRecipe(desk, "Bread", breadPhoto);
        desk.sync(driver);
    }
    // A page of changes holds one record.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('vera', 'batch_bytes', 1);"));
    Machine laptop(folder.file("laptop"), "vera");
    laptop.sync(driver);

    const auto recipes = laptop.recipes();
    ASSERT_EQ(recipes.size(), 2u);
    const auto& bread = recipes[0];
    const auto& soup = recipes[1];
    EXPECT_EQ(soup->string("notes"), QStringLiteral("Salt at the end"));
    ASSERT_EQ(soup->countOf("images"), 1);
    EXPECT_EQ(soup->toMany("images")[0]->data("data"), soupPhoto);
    ASSERT_EQ(soup->countOf("tags"), 1);
    EXPECT_EQ(soup->toMany("tags")[0]->string("title"), QStringLiteral("Supper"));
    ASSERT_EQ(bread->countOf("images"), 1);
    EXPECT_EQ(bread->toMany("images")[0]->data("data"), breadPhoto);
    EXPECT_EQ(allOf(laptop, "Image").size(), 2u);
    EXPECT_EQ(allOf(laptop, "Tag").size(), 1u);
}

TEST_F(SyncServer, APictureWaitsForItsRecipeAcrossSyncsAndStaysWhenItNeverComes)
{
    ASSERT_TRUE(cluster().addAccount("yara", "pw-yara"));
    auto desk =
        PostgresCloudServer::connect(cluster().address(), QStringLiteral("yara"), QStringLiteral("pw-yara"), [] {});
    ASSERT_TRUE(desk) << desk.error().message.toStdString();
    const QByteArray soupPhoto = photo(3000), strayPhoto = photo(1000), oddPhoto = photo(500);
    // Another desktop's pictures: one of a recipe it saves later, one of a recipe it never
    // saves, and one that names a picture as its recipe.
    ASSERT_TRUE(allSaved((*desk)->modify({pictureRecord("soup-photo", "soup", soupPhoto),
                                          pictureRecord("stray-photo", "never-saved", strayPhoto),
                                          pictureRecord("odd-photo", "soup-photo", oddPhoto)},
                                         {},
                                         {{CloudAsset::hashOf(soupPhoto), soupPhoto},
                                          {CloudAsset::hashOf(strayPhoto), strayPhoto},
                                          {CloudAsset::hashOf(oddPhoto), oddPhoto}},
                                         QStringLiteral("yara-desk"))));
    const QList<QByteArray> unlinked{strayPhoto, oddPhoto};
    {
        Machine laptop(folder.file("laptop"), "yara");
        laptop.sync(driver);
        EXPECT_TRUE(laptop.recipes().empty());
        const auto waiting = allOf(laptop, "Image");
        ASSERT_EQ(waiting.size(), 3u) << "the pictures are kept while they wait";
        for (const auto& picture : waiting) {
            EXPECT_FALSE(picture->toOne("recipe"));
            EXPECT_TRUE(picture->data("data") == soupPhoto || unlinked.contains(picture->data("data")));
        }
    }

    ASSERT_TRUE(allSaved((*desk)->modify(
        {CloudRecord{{"soup", {MirroringContainer::zoneName}}, "Recipe", {{"title", "Soup"}}, {}, 0, {}, {}}}, {}, {},
        QStringLiteral("yara-desk"))));
    // Started again, the laptop still knows what its pictures wait for.
    Machine laptop(folder.file("laptop"), "yara");
    for (int sync = 0; sync < 2; ++sync) {
        laptop.sync(driver);
        const auto recipes = laptop.recipes();
        ASSERT_EQ(recipes.size(), 1u);
        ASSERT_EQ(recipes[0]->countOf("images"), 1) << "sync " << sync;
        EXPECT_EQ(recipes[0]->toMany("images")[0]->data("data"), soupPhoto);
        QList<QByteArray> kept;
        for (const auto& picture : allOf(laptop, "Image"))
            if (!picture->toOne("recipe"))
                kept << picture->data("data").value_or(QByteArray());
        EXPECT_EQ(allOf(laptop, "Image").size(), 3u) << "nothing is doubled";
        EXPECT_TRUE(kept.size() == 2 && kept.contains(strayPhoto) && kept.contains(oddPhoto))
            << "the pictures without a recipe of theirs are still kept";
    }
}

// A store that stops taking the sync's notes of where it stands (as a full disk would) takes
// nothing of the page: the sync ends there, and the next one, once the store takes them again,
// brings the library once, not the page's records twice.
TEST_F(SyncServer, APageWhoseNotesTheStoreDoesNotTakeEndsTheSync)
{
    ASSERT_TRUE(cluster().addAccount("ines", "pw-ines"));
    const QByteArray soupPhoto = photo(2048), breadPhoto = photo(1024);
    {
        Machine desk(folder.file("desk"), "ines");
        addRecipe(desk, "Soup", soupPhoto, "Dinner");
        addRecipe(desk, "Bread", breadPhoto);
        desk.sync(driver);
    }
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('ines', 'batch_bytes', 1);"));
    Machine laptop(folder.file("laptop"), "ines");
    const QString store = folder.file("laptop/Larder.sqlite");
    ASSERT_TRUE(onStoreFile(store, "CREATE TRIGGER full_disk BEFORE INSERT ON Z_META WHEN NEW.key LIKE "
                                   "'mirror.imported.%' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    laptop.sync(driver);
    const auto failed = std::find_if(laptop.events.cbegin(), laptop.events.cend(), [](const MirroringEvent& event) {
        return event.type == MirroringEvent::Type::Import && event.error;
    });
    ASSERT_NE(failed, laptop.events.cend());
    EXPECT_TRUE(failed->error->message.contains("disk full")) << failed->error->message.toStdString();
    EXPECT_TRUE(laptop.recipes().empty() && allOf(laptop, "Image").empty() && allOf(laptop, "Tag").empty())
        << "nothing of the page stays without its notes";

    ASSERT_TRUE(onStoreFile(store, "DROP TRIGGER full_disk;"));
    for (int sync = 0; sync < 2; ++sync) {
        laptop.sync(driver);
        QMap<QString, QByteArray> pictures;
        for (const auto& recipe : laptop.recipes()) {
            ASSERT_EQ(recipe->countOf("images"), 1);
            pictures.insert(*recipe->string("title"), *recipe->toMany("images")[0]->data("data"));
        }
        EXPECT_EQ(pictures, (QMap<QString, QByteArray>{{"Bread", breadPhoto}, {"Soup", soupPhoto}})) << "sync " << sync;
        EXPECT_EQ(laptop.recipes().size(), 2u) << "nothing is doubled";
        EXPECT_EQ(allOf(laptop, "Image").size(), 2u);
        EXPECT_EQ(allOf(laptop, "Tag").size(), 1u);
    }
}

// Pages of a few records each: the pictures of one page come while the next is applied and go
// into their objects with a later page, each into its own recipe, and none stays wanted.
TEST_F(SyncServer, PicturesOfEachPageComeIntoTheirOwnRecipesAsLaterPagesAreApplied)
{
    ASSERT_TRUE(cluster().addAccount("petra", "pw-petra"));
    QMap<QString, QByteArray> photos;
    {
        Machine desk(folder.file("desk"), "petra");
        for (int i = 0; i < 16; ++i) {
            const QString title = QStringLiteral("Recipe %1").arg(i);
            photos.insert(title, photo(1024 + 4 * i));
            addRecipe(desk, title, photos.value(title));
        }
        desk.sync(driver);
    }
    ASSERT_TRUE(
        cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('petra', 'batch_bytes', 1500);"));
    Machine laptop(folder.file("laptop"), "petra");
    laptop.sync(driver);
    QMap<QString, QByteArray> pictures;
    for (const auto& recipe : laptop.recipes()) {
        ASSERT_EQ(recipe->countOf("images"), 1);
        pictures.insert(*recipe->string("title"), recipe->toMany("images")[0]->data("data").value_or(QByteArray()));
    }
    EXPECT_EQ(pictures, photos);
    EXPECT_EQ(allOf(laptop, "Image").size(), 16u);
    EXPECT_FALSE(onStoreFile(folder.file("laptop/Larder.sqlite"),
                             "SELECT CASE WHEN EXISTS (SELECT 1 FROM Z_META WHERE key LIKE 'mirror.want.%') "
                             "THEN RAISE(ABORT, 'wanted') END;"))
        << "a picture is still wanted";
}
