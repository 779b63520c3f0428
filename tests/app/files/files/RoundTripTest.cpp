/*
 * Checks that recipes written out to files come back unchanged once they are loaded and imported
 * into replaced stores. A test fills the library with generated recipes, copies their fields into
 * plain values, exports them, calls `replaceStores()`, and then brings the files back in two
 * stages: `load` puts a file's recipes in the staging store, and `importEverything` moves them
 * into the library and clears the staged documents. The copy has to be taken before the stores are
 * replaced, since afterwards the file is the only source. The last test stages two small files
 * instead and imports just one, to show that clearing is limited to the documents it is given.
 */
#include "app/files/DocumentReview.h"
#include "app/files/Exporter.h"
#include "app/files/RecipeDocument.h"
#include "app/store/DocumentObjects.h"
#include "platform/objects/Container.h"
#include "tests/app/files/files/FilesFixture.h"

using namespace nimo;
using namespace nimo::test;

namespace {

// What a recipe must carry through a round trip, read from the library.
struct Fields {
    // Optionals keep a field that was never set apart from one set to an empty string, so a round
    // trip that turns one into the other fails the comparison.
    std::optional<QString> link, title, text, ingredients, instructions, nutrition, notes, yield, prepTime, cookTime,
        totalTime;
    QStringList categories;
    // Compared in order and byte for byte, so pictures that come back reordered or encoded anew
    // count as a difference.
    QList<QByteArray> pictures;
    bool favorite, wantToCook;

    explicit Fields(const RecipeObject& recipe)
        : link(recipe.link()),
          title(recipe.title()),
          text(recipe.text()),
          ingredients(recipe.ingredients()),
          instructions(recipe.instructions()),
          nutrition(recipe.nutrition()),
          notes(recipe.notes()),
          yield(recipe.yield()),
          prepTime(recipe.prepTime()),
          cookTime(recipe.cookTime()),
          totalTime(recipe.totalTime()),
          categories(recipe.categories()),
          favorite(recipe.favorite()),
          wantToCook(recipe.wantToCook())
    {
        // A picture without data adds an empty entry rather than being skipped, so the number of
        // pictures still takes part in the comparison.
        for (const auto& image : recipe.orderedImages())
            pictures << image->data(QStringLiteral("data")).value_or(QByteArray());
    }
    // The defaulted comparison takes in each member, but the constructor fills them by hand: a
    // field added above must be read there too, or it compares equal without being tested.
    bool operator==(const Fields&) const = default;
};

const QString kTitles[] = {
    QStringLiteral("Borscht"),   QStringLiteral("Борщ"),         QStringLiteral("麻婆豆腐"),
    QStringLiteral("شوربة عدس"), QStringLiteral("Crème brûlée"), QStringLiteral("🍕 Pizza / Night"),
    QStringLiteral("Ψαρόσουπα"), QStringLiteral("  Spaced  "),
};

// A library of varied recipes: every field, mark-up, pictures, categories and marks.
class RoundTripTest : public FilesFixture {
protected:
    // The remainders of `i` decide which optional fields a recipe gets, so that present and absent
    // fields mix. Recipe 5, for example, has the pizza title, a link, notes, "6 servings", three
    // categories, one picture and the favorite mark, but no nutrition, no cook time and no
    // want-to-cook mark.
    void makeVariedLibrary(int count)
    {
        makeLibrary(count, [](int i, RecipeObject& recipe, platform::Context& context, const auto& store) {
            recipe.setString(QStringLiteral("title"), kTitles[i % 8] + QStringLiteral(" %1").arg(i));
            if (i % 3)
                recipe.setString(QStringLiteral("link"),
                                 QStringLiteral("https://www.example.com/r/%1?a=1&b=\"2\"").arg(i));
            recipe.setString(
                QStringLiteral("text"),
                QStringLiteral("A **bold** and _quiet_ dish with [a link](https://example.com) {{schema}} </script>"));
            recipe.setString(QStringLiteral("ingredients"),
                             QStringLiteral("# Base\n1 ½ cups flour\n2 Eier (groß)\n\n# Топпинг\n3 g salt"));
            recipe.setString(QStringLiteral("instructions"),
                             QStringLiteral("Mix.\n# Bake\nBake for %1 min.\n\tRest.").arg(10 + i));
            if (i % 2)
                recipe.setString(QStringLiteral("notes"), QStringLiteral("Keeps *two* days.\r\nFreezes well."));
            if (i % 4 == 0)
                recipe.setString(QStringLiteral("nutrition"), QStringLiteral("Energy: 300 kcal"));
            recipe.setString(QStringLiteral("yield"), QStringLiteral("%1 servings").arg(1 + i % 6));
            recipe.setString(QStringLiteral("prepTime"), QStringLiteral("10 min"));
            if (i % 5)
                recipe.setString(QStringLiteral("cookTime"), QStringLiteral("1h 30m"));
            recipe.setString(QStringLiteral("totalTime"), QStringLiteral("PT1H40M"));
            QStringList categories = {QStringLiteral("Dinner")};
            if (i % 2)
                categories << QStringLiteral("Soups, Stews & more") << QStringLiteral("Wok 中餐");
            recipe.setCategories(categories, store);
            QList<pantry::Image> pictures;
            // Recipe 7 gets three pictures, png, jpg and png, made with 23 and 9, 10 or 11 as
            // their measures and a hue of 259; recipe 8 gets none.
            for (int p = 0; p < i % 4; ++p)
                pictures << *pantry::Image::with(
                    encodedPicture(16 + i, 9 + p, p % 2 ? "jpg" : "png", QColor::fromHsv((i * 37) % 360, 200, 200)));
            recipe.setImages(RecipeImageObject::objects(pictures, context, store));
            recipe.setFavorite(i % 2);
            recipe.setWantToCook(i % 3 == 0);
        });
    }

    // Holds copied values rather than store objects, so the result can still be compared after the
    // stores have been replaced. Recipes sharing an id would collapse into one entry, which the
    // size checks in the tests would show.
    QHash<QString, Fields> library()
    {
        QHash<QString, Fields> byId;
        for (const auto& recipe : all<RecipeObject>(*view(), QStringLiteral("RecipeObject")))
            byId.insert(recipe->id().value(), Fields(*recipe));
        return byId;
    }

    // Makes the asynchronous load look synchronous: the work is queued on the staging store's
    // background context, and `drain` runs until the completion has set `outcome`. If it never
    // does, the caller gets an error instead of an empty optional.
    platform::Result<int> load(const QString& path)
    {
        std::optional<platform::Result<int>> outcome;
        auto document = RecipeDocument::make(path, true);
        LocalStore::shared().backgroundContext()->perform(
            [&, document] { document->load([&](platform::Result<int> result) { outcome = result; }); });
        drain([&] { return outcome.has_value(); });
        return outcome.value_or(platform::Error{QStringLiteral("no completion")});
    }

    DocumentReview::Outcome importEverything()
    {
        platform::ObjectIDList documents;
        for (const auto& document :
             all<DocumentObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentObject")))
            documents << document->objectID();
        std::optional<platform::Result<DocumentReview::Outcome>> outcome;
        DocumentReview::importSelected(documents,
                                       [&](platform::Result<DocumentReview::Outcome> result) { outcome = result; });
        // These are EXPECTs because GoogleTest's ASSERT macros only work in functions returning
        // void. The test therefore runs on after a failure, and the return below has to check
        // `outcome` again before reading it.
        EXPECT_TRUE(drain([&] { return outcome.has_value(); }));
        EXPECT_TRUE(outcome && outcome->ok());
        EXPECT_TRUE(DocumentReview::clearStagedDocuments(documents).ok());
        return outcome && outcome->ok() ? outcome->value() : DocumentReview::Outcome{};
    }
};

} // namespace

TEST_F(RoundTripTest, TheStagingStoreGivesItsRoomBackOnceTheImportHasTakenItsRecipes)
{
    makeVariedLibrary(300);
    std::optional<platform::Result<TemporaryFile>> exported;
    Exporter::export_({}, [&](platform::Result<TemporaryFile> file) { exported = std::move(file); });
    ASSERT_TRUE(drain([&] { return exported.has_value(); }));
    ASSERT_TRUE(exported->ok());

    replaceStores();
    ASSERT_TRUE(load(exported->value().path).ok());
    const QString staging = LocalStore::shared().persistentContainer().persistentStoreDescriptions().front().path;
    // SQLite keeps recent writes in the "-wal" file beside the database until a checkpoint, so
    // both are added up; a missing file counts as 0.
    const auto size = [&] { return QFileInfo(staging).size() + QFileInfo(staging + QStringLiteral("-wal")).size(); };
    const qint64 staged = size();
    EXPECT_EQ(importEverything().imported, 300);
    // Waits, as the space may be given back after the import has reported completion. With
    // 4,000,000 bytes staged, the two files must fall below 1,000,000.
    EXPECT_TRUE(drain([&] { return size() < staged / 4; })) << staged << " bytes staged, " << size() << " left";
    EXPECT_EQ(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).size(), 300u);
}

TEST_F(RoundTripTest, ALibraryExportedAsACollectionComesBackFieldForField)
{
    makeVariedLibrary(200);
    const auto original = library();
    // Also proves that the ids are distinct, without which the comparison by id would miss
    // recipes.
    ASSERT_EQ(original.size(), 200);

    std::optional<platform::Result<TemporaryFile>> exported;
    Exporter::export_({}, [&](platform::Result<TemporaryFile> file) { exported = std::move(file); });
    ASSERT_TRUE(drain([&] { return exported.has_value(); }));
    ASSERT_TRUE(exported->ok()) << exported->error().message.toStdString();

    replaceStores();
    const auto staged = load(exported->value().path);
    ASSERT_TRUE(staged.ok()) << staged.error().message.toStdString();
    EXPECT_EQ(*staged, 200);
    const auto outcome = importEverything();
    EXPECT_EQ(outcome.chosen, 200);
    EXPECT_EQ(outcome.imported, 200);

    const auto restored = library();
    ASSERT_EQ(restored.size(), 200);
    // Looking recipes up one at a time names the id that differs. With equal sizes, finding each
    // original id also rules out extra recipes.
    for (auto it = original.begin(); it != original.end(); ++it) {
        const auto found = restored.constFind(it.key());
        ASSERT_NE(found, restored.constEnd()) << it.key().toStdString();
        EXPECT_TRUE(*found == it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(
        all<DocumentRecipeObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentRecipeObject")).empty());
}

TEST_F(RoundTripTest, SingleRecipeFilesComeBackFieldForField)
{
    // 24 is a multiple of 2, 3, 4, 6 and 8, so those cycles of `makeVariedLibrary` run through
    // completely, and the cook time is left out at 0, 5, 10, 15 and 20.
    makeVariedLibrary(24);
    const auto original = library();
    QStringList paths;
    for (const auto& recipe : all<RecipeObject>(*view(), QStringLiteral("RecipeObject"))) {
        const auto data = pantry::Recipe(recipe, true).jsonData();
        ASSERT_TRUE(data);
        // A folder per id keeps recipes whose titles give the same file name from overwriting each
        // other.
        paths << write(files.file(recipe->id().value() + QLatin1Char('/') +
                                  Exporter::fileName(recipe->title(), std::nullopt, QStringLiteral("nimorecipe"))),
                       *data);
    }

    replaceStores();
    // The loads add up in the staging store, so a single import afterwards takes in all 24.
    for (const QString& path : paths)
        ASSERT_TRUE(load(path).ok()) << path.toStdString();
    EXPECT_EQ(importEverything().imported, 24);
    EXPECT_TRUE(library() == original);
}

TEST_F(RoundTripTest, ClearingLeavesDocumentsOfOtherImportsAndAChosenRowIsImportedOnce)
{
    const QString first =
        write(files.file(QStringLiteral("First.nimorecipe")), record(QStringLiteral("first")).encode().value());
    const QString second =
        write(files.file(QStringLiteral("Second.nimorecipe")), record(QStringLiteral("second")).encode().value());
    ASSERT_TRUE(load(first).ok());
    // Fetched before the second file is loaded, so the ids used below stand for the first file
    // alone.
    const auto shown = all<DocumentObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentObject"));
    ASSERT_EQ(shown.size(), 1u);
    // Another file is opened while the review of the first is on screen.
    ASSERT_TRUE(load(second).ok());

    std::optional<platform::Result<DocumentReview::Outcome>> outcome;
    DocumentReview::importSelected({shown.front()->objectID()}, [&](auto result) { outcome = result; });
    ASSERT_TRUE(drain([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok());
    EXPECT_EQ(outcome->value().imported, 1);
    EXPECT_TRUE(outcome->value().complete());
    ASSERT_TRUE(DocumentReview::clearStagedDocuments({shown.front()->objectID()}).ok());

    // The first document's staged recipe went with it, while the second file's recipe still waits
    // for its own import.
    const auto left =
        all<DocumentRecipeObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentRecipeObject"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->id(), QStringLiteral("second"));
    ASSERT_EQ(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).size(), 1u);
    EXPECT_EQ(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).front()->id(), QStringLiteral("first"));
}
