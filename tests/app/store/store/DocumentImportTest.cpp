/*
 * Moves recipe rows staged in the local store into the library and checks both sides afterwards.
 * stage() writes the rows through the local store's background context, importMarked() fetches
 * those still marked and hands them to importIntoLibrary(), and the tests compare the returned
 * count with what the library and the staging data then hold. The completion also records how many
 * rows were still staged when it ran, which a count taken after the import could not show.
 */
#include "app/store/DocumentObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/text/StringHelpers.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QFile>

using namespace nimo;
using namespace nimo::test;

namespace {

class DocumentImportTest : public StoreFixture {
protected:
    // Stages `count` recipes of one opened file; every tenth without id.
    void stage(int count)
    {
        auto local = LocalStore::shared().backgroundContext();
        local->performAndWait([&] {
            auto document = local->insert(QStringLiteral("DocumentObject"));
            for (int i = 0; i < count; ++i) {
                auto staged = local->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
                // False for 0, 10, 20 and so on, so of 3600 rows 360 have no id. The import has to
                // give those one, which is why the first test accepts a UUID beside "doc-".
                if (i % 10)
                    staged->setString(QStringLiteral("id"), QStringLiteral("doc-%1").arg(i));
                staged->setString(QStringLiteral("title"), QStringLiteral("Staged %1").arg(i));
                // The blank entry between the commas must not become a category: the library is
                // expected to hold just Dinner and Quick.
                staged->setString(QStringLiteral("tags"), QStringLiteral("Dinner, ,Quick"));
                // The epoch is far from the present, so a date copied from the staged row would
                // fail the check against the time of the import.
                staged->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(0));
                staged->setBoolean(QStringLiteral("favorite"), i == 1);
                staged->setBoolean(QStringLiteral("importing"), true);
                staged->setToOne(QStringLiteral("document"), document);
            }
            ASSERT_TRUE(LocalStore::shared().saveBackgroundContext().ok());
        });
    }

    // Imports what is marked, as the import screen does, and waits for the completion.
    std::optional<int> importMarked()
    {
        std::optional<int> imported;
        int completions = 0;
        auto local = LocalStore::shared().backgroundContext();
        // The block writes to this function's locals by reference, so the settle() below has to
        // see the work finished before the function returns.
        local->perform([&, local] {
            auto request = DocumentRecipeObject::fetchRequest();
            request.predicate = platform::Predicate::equal(QStringLiteral("importing"), true);
            request.sortDescriptors = {{QStringLiteral("date"), true}};
            DocumentRecipeObject::importIntoLibrary(local->fetch<DocumentRecipeObject>(request).objects,
                                                    [&](int count) {
                                                        imported = count;
                                                        ++completions;
                                                        stagedWhenTold_ = stagedInStore();
                                                    });
        });
        settle();
        // No completion at all passes here but leaves the result empty, and an empty optional
        // equals no count, so the callers' comparison fails instead.
        EXPECT_LE(completions, 1);
        return imported;
    }

    // The staged rows the local store's file holds, whatever its view context has merged.
    static int stagedInStore()
    {
        int count = 0;
        auto local = LocalStore::shared().backgroundContext();
        local->performAndWait([&] {
            count = int(local->fetch<DocumentRecipeObject>(DocumentRecipeObject::fetchRequest()).objects.size());
        });
        return count;
    }

    // Stays -1 until a completion runs, so a completion that never came cannot pass for the
    // expected 0.
    int stagedWhenTold_ = -1;

    int staged()
    {
        return int(
            all<DocumentRecipeObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentRecipeObject"))
                .size());
    }
};

} // namespace

TEST_F(DocumentImportTest, ImportsInGrowingChunksAndUnstagesWhatWasSaved)
{
    // Enough rows for the chunks to double twice and leave a remainder: 500 + 1000 + 2000 = 3500,
    // and the last chunk takes the other 100.
    stage(3600);
    // The recipes each save of the library brought.
    QList<int> saves;
    // Each save of the library's background context appends one number, zero if it inserted no
    // recipe. The comparison below therefore also fails on an extra save between the chunks.
    auto observer = platform::NotificationCenter::default_().addObserver(
        platform::Context::didSaveObjectsNotification, Store::shared().backgroundContext().get(),
        [&](const platform::Notification& saved) {
            int recipes = 0;
            for (const auto& id : saved.userInfo.value(QStringLiteral("inserted")).value<platform::ObjectIDList>())
                recipes += id.entityName() == QStringLiteral("RecipeObject");
            saves << recipes;
        });
    // One second of slack lets a date cut to whole seconds pass: with a start at 4.7 s the limit
    // is 3.7 s, and a recipe dated 4.8 s but kept as 4 s is still later.
    const auto before = QDateTime::currentDateTime().addSecs(-1);

    EXPECT_EQ(importMarked(), 3600);
    EXPECT_EQ(saves, QList<int>({500, 1000, 2000, 100}));
    EXPECT_EQ(stagedWhenTold_, 0) << "told before the last chunk left the staging data";
    EXPECT_EQ(staged(), 0);

    const auto library = all<RecipeObject>(*view(), QStringLiteral("RecipeObject"));
    ASSERT_EQ(library.size(), 3600u);
    int favourites = 0;
    for (const auto& recipe : library) {
        ASSERT_TRUE(recipe->id());
        EXPECT_TRUE(recipe->id()->startsWith(QStringLiteral("doc-")) || pantry::String::isUUID(*recipe->id()));
        EXPECT_EQ(recipe->categories(), QStringList({"Dinner", "Quick"}));
        EXPECT_GE(recipe->date(), before) << "dated at import, not from the file";
        favourites += recipe->favorite();
    }
    EXPECT_EQ(favourites, 1);
}

// What an import read, copied and unstaged leaves no context holding it: memory goes back
// to what the library needs.
TEST_F(DocumentImportTest, TheContextsKeepNoCopiedOrUnstagedRecipe)
{
    // More than the first chunk of 500, so the contexts have to be emptied after a second chunk of
    // 700 too.
    stage(1200);
    EXPECT_EQ(importMarked(), 1200);

    const auto registered = [](platform::Context& context) {
        int count = 0;
        context.performAndWait([&] { count = context.registeredCount(); });
        return count;
    };
    EXPECT_EQ(registered(*view()), 0);
    EXPECT_EQ(registered(*Store::shared().backgroundContext()), 0);
    EXPECT_EQ(registered(*LocalStore::shared().backgroundContext()), 0);
    EXPECT_EQ(staged(), 0);
}

// Nothing is staged, so the fetch gives an empty list. The expected 0 must come from the
// completion, as without one the result would be empty.
TEST_F(DocumentImportTest, AnEmptyListStillCompletes)
{
    EXPECT_EQ(importMarked(), 0);
}

// The library's file is overwritten after staging, while the staged rows stay readable in the
// local store. Thirty rows fit in one chunk, so its failed save means a count of 0 and all thirty
// rows still staged, with no partly imported state between.
TEST_F(DocumentImportTest, AChunkThatCannotBeSavedStaysStaged)
{
    stage(30);
    QFile larder(*AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite"));
    // Opening with WriteOnly truncates, so nothing of the former database is left in front of or
    // behind the 8192 bytes.
    ASSERT_TRUE(larder.open(QIODevice::WriteOnly));
    larder.write(QByteArray(8192, 'x'));
    larder.close();

    EXPECT_EQ(importMarked(), 0);
    EXPECT_EQ(staged(), 30);
}
