#include "app/files/Exporter.h"
#include "app/files/RecipeDocument.h"
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "tests/app/files/files/FilesFixture.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/RunningDecoders.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestPictures.h"

#include <QElapsedTimer>

using namespace nimo;
using namespace nimo::test;

namespace {

class ImportTest : public FilesFixture {
protected:
    struct Loaded {
        std::optional<platform::Result<int>> result;
        QList<double> progress;
        int unreadable = 0;
        int unreadablePictures = 0;
        bool restUnread = false;
    };

    // Loads a file as the importer does: on the local store's background context.
    Loaded load(const QString& path)
    {
        Loaded loaded;
        auto document = RecipeDocument::make(path, true);
        document->setProgress([&](double value) { loaded.progress << value; });
        auto local = LocalStore::shared().backgroundContext();
        local->perform(
            [&, document] { document->load([&](platform::Result<int> result) { loaded.result = result; }); });
        settle();
        loaded.unreadable = document->unreadable();
        loaded.unreadablePictures = document->unreadablePictures();
        loaded.restUnread = document->restUnread();
        settle();
        EXPECT_TRUE(loaded.result.has_value()) << "no completion";
        return loaded;
    }

    static std::vector<std::shared_ptr<DocumentRecipeObject>> rows()
    {
        auto request = DocumentRecipeObject::fetchRequest();
        request.sortDescriptors = {{QStringLiteral("title"), true}};
        return LocalStore::shared().viewContext()->fetch<DocumentRecipeObject>(request).objects;
    }

    static std::vector<std::shared_ptr<DocumentObject>> documents()
    {
        return all<DocumentObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentObject"));
    }

    QString recipeFile(const QString& name, const pantry::Recipe::JSON& json)
    {
        return write(files.file(name), json.encode().value());
    }

    static QByteArray rizidod(const QString& uid, const QString& name)
    {
        const QByteArray json = QStringLiteral(R"({"uid":"%1","name":"%2","ingredients":"1 egg","directions":"Boil."})")
                                    .arg(uid, name)
                                    .toUtf8();
        return qCompress(json).mid(4); // a zlib stream without Qt's length prefix
    }
};

} // namespace

TEST_F(ImportTest, ARecipeFileBecomesOneDocumentWithOneRowOnce)
{
    const QString path = recipeFile(QStringLiteral("Soup.nimorecipe"), record(QStringLiteral("soup-1")));
    const auto first = load(path);
    ASSERT_TRUE(first.result->ok());
    EXPECT_EQ(**first.result, 1);
    EXPECT_EQ(first.progress, QList<double>{1.0});
    ASSERT_EQ(documents().size(), 1u);
    EXPECT_EQ(documents().front()->string(QStringLiteral("title")), QStringLiteral("Soup.nimorecipe"));
    EXPECT_EQ(documents().front()->string(QStringLiteral("path")), path);

    const auto staged = rows();
    ASSERT_EQ(staged.size(), 1u);
    const auto& row = staged.front();
    EXPECT_EQ(row->title(), QStringLiteral("Soup"));
    EXPECT_EQ(row->categories(), (QStringList{"Dinner", "Quick"}));
    // The library marks the file carries are staged with the recipe.
    EXPECT_TRUE(row->favorite());
    EXPECT_TRUE(row->wantToCook());
    EXPECT_FALSE(row->existing());
    EXPECT_TRUE(row->importing());
    const auto pictures = row->orderedImages();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures.front()->index(), 1);
    EXPECT_EQ(pictures.front()->real(QStringLiteral("width")), 30);
    EXPECT_EQ(pictures.front()->real(QStringLiteral("height")), 20);

    const auto again = load(path);
    ASSERT_FALSE(again.result->ok());
    EXPECT_EQ(again.result->error().code, RecipeDocument::InReview) << "its recipe is staged already";
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ImportTest, FilesWithoutAReadableRecipeLeaveNoDocument)
{
    auto noId = record(QStringLiteral("x"));
    noId.setId(std::nullopt);
    const QString cases[] = {
        recipeFile(QStringLiteral("NoId.nimorecipe"), noId),
        write(files.file(QStringLiteral("Broken.nimorecipe")), "{\"id\": \"a\", \"title\": "),
        recipeFile(QStringLiteral("Capitals.NIMORECIPE"), record(QStringLiteral("caps"))),
        recipeFile(QStringLiteral("Other.txt"), record(QStringLiteral("txt"))),
        write(files.file(QStringLiteral("Text.nimorecipes")), "not an archive"),
        files.file(QStringLiteral("Missing.nimorecipe")),
    };
    for (const QString& path : cases) {
        const auto loaded = load(path);
        EXPECT_FALSE(loaded.result->ok()) << path.toStdString();
    }
    EXPECT_TRUE(documents().empty());
    EXPECT_TRUE(rows().empty());
    EXPECT_TRUE(unarchivedFolders().isEmpty());
}

TEST_F(ImportTest, CollectionsAreWalkedWhollyInBatchesWithDuplicateIdsStagedOnce)
{
    QList<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 1234; ++i) {
        auto json = record(QStringLiteral("id-%1").arg(i), QStringLiteral("Recipe %1").arg(i));
        json.setImages({});
        entries.append({QStringLiteral("menus/%1.nimorecipe").arg(i), json.encode().value()});
    }
    entries.append({QStringLiteral("menus/again.nimorecipe"),
                    record(QStringLiteral("id-7"), QStringLiteral("Duplicate")).encode().value()});
    entries.append({QStringLiteral("photo.jpg"), encodedPicture(4, 4, "jpg")});
    entries.append({QStringLiteral("notes.txt"), "notes"});
    const QString path = zip(files.file(QStringLiteral("Many.nimorecipes")), entries);

    int saves = 0;
    auto observer = platform::NotificationCenter::default_().addObserver(
        platform::Context::didSaveObjectsNotification, LocalStore::shared().backgroundContext().get(),
        [&](const platform::Notification&) { ++saves; });
    const auto loaded = load(path);
    ASSERT_TRUE(loaded.result->ok()) << loaded.result->error().message.toStdString();
    EXPECT_EQ(**loaded.result, 1234);
    EXPECT_EQ(rows().size(), 1234u);
    EXPECT_EQ(documents().size(), 1u);
    EXPECT_EQ(saves, 1 + 3); // the document, then batches of 500, 500 and 234

    // Three top-level entries: progress reaches 1.0 early and stays there.
    ASSERT_FALSE(loaded.progress.isEmpty());
    EXPECT_EQ(loaded.progress.first(), -1.0);
    EXPECT_EQ(loaded.progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(loaded.progress.begin(), loaded.progress.end()));
    EXPECT_TRUE(unarchivedFolders().isEmpty());
}

TEST_F(ImportTest, DamagedCollectionsStageWhatCanBeReadAndCountTheRest)
{
    // Four stored recipes; ids differ between archives, as rows already staged are not again.
    const auto archive = [&](const QString& ids) {
        QList<std::pair<QString, QByteArray>> entries;
        for (int i = 0; i < 4; ++i) {
            auto json = record(ids + QString::number(i), QStringLiteral("Recipe number %1").arg(i));
            json.setImages({});
            entries.append({QStringLiteral("%1.nimorecipe").arg(i), json.encode().value()});
        }
        QFile made(zip(files.file(ids + QStringLiteral(".zip")), entries, false));
        EXPECT_TRUE(made.open(QIODevice::ReadOnly));
        return made.readAll();
    };
    const auto third = [](const QByteArray& bytes) { return bytes.indexOf("Recipe number 2"); };
    QByteArray flipped = archive(QStringLiteral("flipped-"));
    ASSERT_GT(third(flipped), 0);
    flipped[third(flipped) + 3] = 'X';
    const QByteArray cut = archive(QStringLiteral("cut-"));
    const QByteArray between = archive(QStringLiteral("between-"));
    // The third entry's header no longer reads as one: reading entry by entry passes over that
    // entry, and the directory at the end says that one is missing.
    QByteArray headerless = archive(QStringLiteral("headerless-"));
    headerless[headerless.lastIndexOf("PK\x03\x04", third(headerless))] = 'X';

    struct Case {
        const char* name;
        QByteArray bytes;
        int staged;
        int unreadable;
        bool restUnread;
    };
    const Case cases[] = {
        {"an entry failing its checksum", flipped, 3, 1, false},
        {"cut inside an entry", cut.left(third(cut) + 5), 2, 1, true},
        {"cut between entries", between.left(between.lastIndexOf("PK\x03\x04", third(between))), 2, 0, true},
        {"a damaged header before the directory", headerless, 3, 1, false},
    };
    for (const Case& c : cases) {
        const auto loaded = load(write(files.file(QString::fromUtf8(c.name) + ".nimorecipes"), c.bytes));
        ASSERT_TRUE(loaded.result->ok()) << c.name << ": " << loaded.result->error().message.toStdString();
        EXPECT_EQ(**loaded.result, c.staged) << c.name;
        EXPECT_EQ(loaded.unreadable, c.unreadable) << c.name;
        EXPECT_EQ(loaded.restUnread, c.restUnread) << c.name;
    }

    // Nothing readable: the archive's own reason is told, not that of a file of another kind.
    const auto damaged =
        load(write(files.file(QStringLiteral("Damaged.nimorecipes")), cut.left(30) + QByteArray(400, '\x7f')));
    ASSERT_FALSE(damaged.result->ok());
    EXPECT_TRUE(damaged.result->error().message.contains(QStringLiteral("ZIP")))
        << damaged.result->error().message.toStdString();
}

TEST_F(ImportTest, RowsOfRecipesInTheLibraryAreMarkedExisting)
{
    auto existing = pantry::Recipe::empty(QStringLiteral("In the library"));
    ASSERT_EQ(save(existing), std::nullopt);
    const QString libraryId = existing->id().value();
    const QString path =
        zip(files.file(QStringLiteral("Two.nimorecipes")),
            {{"0-Old.nimorecipe", record(libraryId, QStringLiteral("Old")).encode().value()},
             {"1-New.nimorecipe", record(QStringLiteral("new-one"), QStringLiteral("New")).encode().value()}});
    ASSERT_TRUE(load(path).result->ok());
    const auto staged = rows();
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_TRUE(staged[1]->existing());
    EXPECT_FALSE(staged[1]->importing());
    EXPECT_FALSE(staged[0]->existing());
}

TEST_F(ImportTest, TheOtherAppsFilesAreStagedWithoutMarksAndOnlyFromTheTopLevel)
{
    ASSERT_TRUE(load(write(files.file(QStringLiteral("Egg.rizidodrecipe")), rizidod("egg", "Egg"))).result->ok());
    const QString nested =
        zip(files.file(QStringLiteral("Nested.rizidodrecipes")),
            {{"inner/Toast.rizidodrecipe", rizidod("toast", "Toast")}, {"Tea.json", rizidod("tea", "Tea")}});
    EXPECT_FALSE(load(nested).result->ok());
    const QString flat =
        zip(files.file(QStringLiteral("Flat.rizidodrecipes")),
            {{"b.rizidodrecipe", rizidod("b", "Bread")}, {"a.rizidodrecipe", rizidod("a", "Apple Pie")}});
    const auto loaded = load(flat);
    ASSERT_TRUE(loaded.result->ok());
    EXPECT_EQ(loaded.progress, (QList<double>{0.5, 1.0}));

    const auto staged = rows();
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[0]->title(), QStringLiteral("Apple Pie"));
    EXPECT_EQ(staged[2]->title(), QStringLiteral("Egg"));
    for (const auto& row : staged) {
        EXPECT_FALSE(row->favorite());
        EXPECT_FALSE(row->wantToCook());
    }
    EXPECT_EQ(documents().size(), 2u);
}

TEST_F(ImportTest, MyRecipesStagesThePrivateStore)
{
    EXPECT_EQ(RecipeDocument::myRecipes(), nullptr);
    for (const char* title : {"One", "Two", "Three"})
        ASSERT_EQ(save(pantry::Recipe::empty(QString::fromLatin1(title))), std::nullopt);
    auto document = RecipeDocument::myRecipes();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->document()->string(QStringLiteral("title")), QStringLiteral("myrecipes"));
    const auto staged = rows();
    ASSERT_EQ(staged.size(), 3u);
    // Without a shared collection the private store is the active one.
    for (const auto& row : staged)
        EXPECT_TRUE(row->existing());
}

// Pictures that each run the decoder to its limits cost a file at most its share of decoder
// time and the import at most its budget, with no more decoders at once than it allows; the
// recipes are staged without them, and the pictures left out are counted. Before: 126 s for the
// file, and eight decoders at once for the archive; nothing counted.
TEST_F(ImportTest, PicturesThatRunTheDecoderToItsLimitsStayWithinTheImportsBudget)
{
    const QByteArray endless = selfReferencingPdf().toBase64();
    auto withEndlessPictures = [&](const QString& id, int pictures) {
        auto json = record(id);
        json.setImages(QList<QByteArray>(pictures, endless));
        return json.encode().value();
    };
    constexpr qint64 slackMs = 10000;

    QElapsedTimer clock;
    clock.start();
    const auto file = load(write(files.file(QStringLiteral("Endless.nimorecipe")), withEndlessPictures("endless", 10)));
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(RecipeDocument::decoderTimePerFile).count() + slackMs);
    ASSERT_TRUE(file.result->ok());
    EXPECT_EQ(file.unreadablePictures, 10);

    QList<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 8; ++i)
        entries.append({QStringLiteral("%1.nimorecipe").arg(i), withEndlessPictures(QStringLiteral("e%1").arg(i), 2)});
    MostRunningDecoders running;
    clock.restart();
    const auto archive = load(zip(files.file(QStringLiteral("Endless.nimorecipes")), entries));
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(RecipeDocument::decoderTimePerImport).count() + slackMs);
    EXPECT_LE(running.most(), RecipeDocument::decodersAtOnce);
    ASSERT_TRUE(archive.result->ok());
    EXPECT_EQ(**archive.result, 8);
    EXPECT_EQ(archive.unreadablePictures, 16);
    for (const auto& row : rows())
        EXPECT_TRUE(row->orderedImages().empty());
}

// The stores' disk fills while a collection is staged: the import fails and gives back the
// room it took, so the library's saves go on, and go on after a later import that succeeds.
// Filled by something else, the disk refuses a save, which says why; once there is room again,
// saves go on. Before, the staging store's log kept all the room and no edit was saved.
TEST_F(ImportTest, AnImportThatFillsTheDiskGivesItsRoomBackAndASaveWithoutRoomSaysSo)
{
    const auto disk = smallDisk(16);
    if (!disk)
        return;
    qputenv("XDG_DATA_HOME", disk->toUtf8());
    replaceStores();
    auto recipe = pantry::Recipe::empty(QStringLiteral("Soup"));
    ASSERT_EQ(save(recipe), std::nullopt);
    // Each edit writes more than the library's log has room for already.
    const auto edit = [&](int i, qsizetype length = 100000) {
        recipe->setNotes(QString(length, QChar(u'a' + i)));
        return save(recipe);
    };
    const auto edits = [&] {
        int saved = 0;
        for (int i = 0; i < 5; ++i)
            saved += !edit(i);
        return saved;
    };

    QList<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < 24; ++i) {
        auto json = record(QStringLiteral("large-%1").arg(i));
        json.setImages({noisePicture(600).toBase64()});
        entries.append({QStringLiteral("%1.nimorecipe").arg(i), json.encode().value()});
    }
    const auto large = load(zip(files.file(QStringLiteral("Large.nimorecipes")), entries, false));
    ASSERT_FALSE(large.result->ok());
    EXPECT_EQ(edits(), 5);
    ASSERT_TRUE(load(recipeFile(QStringLiteral("Small.nimorecipe"), record(QStringLiteral("small")))).result->ok());
    EXPECT_EQ(edits(), 5);

    QFile filler(*disk + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    for (const qsizetype block : {1 << 20, 1 << 12})
        while (filler.write(QByteArray(block, 'x')) == block) {
        }
    // More than the library's log can have room for: it starts over past 4 MB.
    const auto refused = edit(5, 6000000);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QStringLiteral("there is no room left on its disk"))) << refused->toStdString();
    filler.remove();
    EXPECT_EQ(edit(6), std::nullopt);
}

// Small drawings need the decoder for their size alone, and the import's decoders draw one
// after another: an ordinary collection keeps every picture. Before: 1,000 recipes and 51
// pictures, nothing said.
TEST_F(ImportTest, ACollectionOfManySmallDrawingsKeepsEveryPicture)
{
    constexpr int recipes = 1000;
    QList<std::pair<QString, QByteArray>> entries;
    for (int i = 0; i < recipes; ++i) {
        auto json = record(QStringLiteral("drawing%1").arg(i));
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + QByteArray::number(40 + i % 7) +
                               "\" height=\"30\"><circle cx=\"20\" cy=\"15\" r=\"10\" fill=\"green\"/></svg>";
        json.setImages({svg.toBase64()});
        entries.append({QStringLiteral("%1.nimorecipe").arg(i), json.encode().value()});
    }
    const auto loaded = load(zip(files.file(QStringLiteral("Drawings.nimorecipes")), entries));
    ASSERT_TRUE(loaded.result->ok());
    EXPECT_EQ(**loaded.result, recipes);
    EXPECT_EQ(loaded.unreadablePictures, 0);
    int kept = 0;
    for (const auto& row : rows()) {
        const auto images = row->orderedImages();
        kept += int(images.size());
        if (!images.empty()) {
            EXPECT_EQ(images.front()->real(QStringLiteral("height")), 30.0);
        }
    }
    EXPECT_EQ(kept, recipes);
}
