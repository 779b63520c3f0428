#include "app/store/DocumentObjects.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/text/StringHelpers.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QFile>

using namespace nimo;
using namespace nimo::test;
using pantry::Recipe;

namespace {

class RecipePersistenceTest : public StoreFixture { };

std::vector<std::shared_ptr<RecipeObject>> libraryRecipes()
{
    return StoreFixture::all<RecipeObject>(*Store::shared().viewContext(), QStringLiteral("RecipeObject"));
}

// A staged recipe of an opened file, in the local view context.
std::shared_ptr<DocumentRecipeObject> stagedRecipe(bool favorite, bool wantToCook)
{
    auto context = LocalStore::shared().viewContext();
    auto staged = context->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
    staged->setString(QStringLiteral("id"), QStringLiteral("doc-1"));
    staged->setString(QStringLiteral("title"), QStringLiteral("Staged"));
    staged->setBoolean(QStringLiteral("favorite"), favorite);
    staged->setBoolean(QStringLiteral("wantToCook"), wantToCook);
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    return staged;
}

std::shared_ptr<FeedRecipeObject> feedRecipe()
{
    auto context = LocalStore::shared().viewContext();
    auto recipe = context->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    recipe->setString(QStringLiteral("id"), QStringLiteral("feed-1"));
    recipe->setString(QStringLiteral("title"), QStringLiteral("From a feed"));
    EXPECT_TRUE(LocalStore::shared().saveViewContext().ok());
    return recipe;
}

} // namespace

TEST_F(RecipePersistenceTest, EachSourceKindIsSavedAsOneLibraryRecipe)
{
    struct Case {
        const char* name;
        std::function<std::shared_ptr<Recipe>()> make;
        QString title;
        bool favorite;
        bool wantToCook;
    };
    const Case cases[] = {
        {"page", [] { return pageRecipe(QStringLiteral("page-1"), QStringLiteral("Soup")); }, "Soup", false, false},
        {"document", [] { return std::make_shared<Recipe>(stagedRecipe(true, true), true); }, "Staged", true, true},
        {"feed", [] { return std::make_shared<Recipe>(feedRecipe(), true); }, "From a feed", false, false},
        {"blank", [] { return Recipe::empty(QStringLiteral("Typed")); }, "Typed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& existing : libraryRecipes())
            view()->delete_(existing);
        ASSERT_TRUE(Store::shared().saveViewContext().ok());

        auto recipe = c.make();
        EXPECT_FALSE(recipe->isExisting());
        EXPECT_EQ(save(recipe), std::nullopt);
        ASSERT_EQ(libraryRecipes().size(), 1u);
        const auto stored = libraryRecipes().front();
        EXPECT_EQ(stored->title(), c.title);
        EXPECT_EQ(stored->favorite(), c.favorite);
        EXPECT_EQ(stored->wantToCook(), c.wantToCook);
        EXPECT_TRUE(stored->date().has_value());
        EXPECT_TRUE(recipe->isExisting());
        EXPECT_EQ(recipe->store().get(), static_cast<pantry::RecipeStore*>(stored.get()))
            << "the recipe reads from the view context's object after the save";

        recipe->setTitle(QStringLiteral("Edited"));
        EXPECT_EQ(save(recipe), std::nullopt);
        ASSERT_EQ(libraryRecipes().size(), 1u) << "a second save updates the same object";
        EXPECT_EQ(libraryRecipes().front()->title(), QStringLiteral("Edited"));
    }
}

TEST_F(RecipePersistenceTest, IdsAreKeptOrMadeAndSurviveADeletionElsewhere)
{
    auto withoutId = pageRecipe(std::nullopt, QStringLiteral("No id"));
    EXPECT_EQ(save(withoutId), std::nullopt);
    const auto madeId = libraryRecipes().front()->id();
    ASSERT_TRUE(madeId);
    EXPECT_TRUE(pantry::String::isUUID(*madeId));
    EXPECT_EQ(save(withoutId), std::nullopt);
    EXPECT_EQ(libraryRecipes().front()->id(), madeId);

    view()->delete_(libraryRecipes().front());
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    EXPECT_EQ(save(withoutId), std::nullopt);
    ASSERT_EQ(libraryRecipes().size(), 1u);
    EXPECT_EQ(libraryRecipes().front()->id(), madeId) << "a new object carries the old id";
}

TEST_F(RecipePersistenceTest, CategoriesAndPicturesAreCopiedAndReplacedPicturesLeaveNoRows)
{
    const auto red = picture(Qt::red), blue = picture(Qt::blue), green = picture(Qt::green);
    auto recipe =
        pageRecipe(QStringLiteral("p"), QStringLiteral("Cake"), {"Dessert", "Baking", "dessert", " "}, {red, blue});
    EXPECT_EQ(save(recipe), std::nullopt);
    auto stored = libraryRecipes().front();
    EXPECT_EQ(stored->categories(), QStringList({"Baking", "Dessert"}));
    ASSERT_EQ(stored->allImages().size(), 2);
    EXPECT_EQ(stored->allImages()[0].originalData(), red.originalData());
    EXPECT_EQ(recipe->images().size(), 2);

    const auto keptBlue = stored->orderedImages()[1]->objectID();
    recipe->setImages({blue, green});
    EXPECT_EQ(save(recipe), std::nullopt);
    stored = libraryRecipes().front();
    ASSERT_EQ(stored->orderedImages().size(), 2u);
    EXPECT_EQ(stored->orderedImages()[0]->objectID(), keptBlue) << "unchanged bytes keep their object";
    EXPECT_EQ(all<RecipeImageObject>(*view(), QStringLiteral("RecipeImageObject")).size(), 2u)
        << "the replaced picture is deleted";

    RecipePersistence::removeFrom(*recipe, QStringLiteral("DESSERT"));
    EXPECT_EQ(libraryRecipes().front()->categories(), QStringList({"Baking"}));
    RecipePersistence::addTo(*recipe, QStringLiteral("Quick"));
    EXPECT_EQ(libraryRecipes().front()->categories(), QStringList({"Baking", "Quick"}));
}

TEST_F(RecipePersistenceTest, FlagsAndDeleteNeedALibraryRecipe)
{
    auto* saving = Recipe::saving();
    auto page = pageRecipe(QStringLiteral("p"), QStringLiteral("Soup"));
    saving->setFavorite(page, true);
    EXPECT_FALSE(saving->favorite(*page));
    EXPECT_FALSE(saving->delete_(page));

    EXPECT_EQ(save(page), std::nullopt);
    saving->setFavorite(page, true);
    saving->setWantToCook(page, true);
    // Marks and deletes are stored on the background.
    settle();
    EXPECT_TRUE(saving->favorite(*page));
    EXPECT_TRUE(saving->wantToCook(*page));

    auto reread = Recipe::storeReader()->existingRecipe(QStringLiteral("p"));
    ASSERT_TRUE(reread);
    EXPECT_TRUE(reread->isExisting());
    EXPECT_TRUE(saving->favorite(*reread));

    EXPECT_TRUE(saving->delete_(page));
    settle();
    EXPECT_TRUE(libraryRecipes().empty());
    EXPECT_FALSE(Recipe::storeReader()->existingRecipe(QStringLiteral("p")));

    auto fromFeed = std::make_shared<Recipe>(feedRecipe(), true);
    EXPECT_TRUE(saving->delete_(fromFeed));
    EXPECT_TRUE(all<FeedRecipeObject>(*LocalStore::shared().viewContext(), QStringLiteral("FeedRecipeObject")).empty());
}

TEST_F(RecipePersistenceTest, HostileTextIsStoredAndFoundExactly)
{
    const QString texts[] = {
        QStringLiteral("x' OR '1'='1"),
        QStringLiteral("\"; DROP TABLE RecipeObject; --"),
        QStringLiteral("objects://store/RecipeObject/p1"),
        QStringLiteral("nimo://recipe/%00\u0000zero"),
        QString(100000, QChar(0x263A)),
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.left(40).toStdString());
        auto recipe = pageRecipe(text, text);
        EXPECT_EQ(save(recipe), std::nullopt);
        const auto byId = RecipeObject::find(text);
        ASSERT_TRUE(byId);
        EXPECT_EQ(byId->title(), text);
        ASSERT_TRUE(RecipeObject::findTitle(text));
        EXPECT_EQ(RecipeObject::findTitle(text)->id(), text);
    }
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("x' OR '1'='1' --")));
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("%")));
}

TEST_F(RecipePersistenceTest, AFailedSaveIsReportedAndTheRecipeDoesNotCountAsExisting)
{
    QDir().mkpath(*AppGroupPaths::storeFolderURL());
    QFile larder(*AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite"));
    ASSERT_TRUE(larder.open(QIODevice::WriteOnly));
    larder.write(QByteArray(8192, 'x'));
    larder.close();

    auto recipe = pageRecipe(QStringLiteral("p"), QStringLiteral("Soup"));
    const auto error = save(recipe);
    EXPECT_TRUE(error.has_value());
    EXPECT_FALSE(recipe->isExisting());
    EXPECT_TRUE(Store::shared().loadError().has_value());
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("p")));
}

TEST_F(RecipePersistenceTest, TooManyPicturesAreRefusedNotWrapped)
{
    QList<pantry::Image> pictures(RecipeObject::maxImageCount + 1, picture(Qt::red, 1, 1));
    auto recipe = pageRecipe(QStringLiteral("p"), QStringLiteral("Collage"), {}, pictures);
    EXPECT_TRUE(save(recipe).has_value());
    EXPECT_FALSE(RecipeObject::find(QStringLiteral("p")));
}

TEST_F(RecipePersistenceTest, AFeedEntryIsStoredWithOneLogRowAndItsFirstPicture)
{
    auto& local = LocalStore::shared();
    auto feedContext = view();
    auto feed = feedContext->insert<FeedObject>(QStringLiteral("FeedObject"));
    feed->setString(QStringLiteral("id"), QStringLiteral("feed-a"));

    const auto date = QDateTime::fromSecsSinceEpoch(1700000000);
    for (int round = 0; round < 2; ++round) {
        auto entry =
            pageRecipe(std::nullopt, QStringLiteral("Entry"), {"Ignored"},
                       round == 0 ? QList<pantry::Image>{picture(Qt::red), picture(Qt::blue)} : QList<pantry::Image>{});
        std::optional<std::optional<QString>> outcome;
        RecipePersistence::saveFeed(entry, feed.get(), QStringLiteral("entry-7"), date,
                                    [&](const std::optional<QString>& error) { outcome = error; });
        settle();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, std::nullopt);
    }
    auto recipes = all<FeedRecipeObject>(*local.viewContext(), QStringLiteral("FeedRecipeObject"));
    ASSERT_EQ(recipes.size(), 2u);
    EXPECT_EQ(all<FeedRecipeLog>(*local.viewContext(), QStringLiteral("FeedRecipeLog")).size(), 1u);
    int withPicture = 0;
    for (const auto& recipe : recipes) {
        EXPECT_EQ(recipe->string(QStringLiteral("feedId")), QStringLiteral("feed-a"));
        EXPECT_EQ(recipe->date(), date);
        EXPECT_TRUE(recipe->categories().isEmpty());
        withPicture += recipe->hasImages();
    }
    EXPECT_EQ(withPicture, 1);
    EXPECT_EQ(all<FeedRecipeImageObject>(*local.viewContext(), QStringLiteral("FeedRecipeImageObject")).size(), 1u);
}
