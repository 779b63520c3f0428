#include "app/store/BrowserObjects.h"
#include "app/store/DocumentObjects.h"
#include "app/store/FeedObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/ThumbnailCache.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QDir>

using namespace nimo;
using namespace nimo::test;

namespace {

class ObjectBehaviourTest : public StoreFixture {
protected:
    std::shared_ptr<RecipeObject> newRecipe(const QString& id = QStringLiteral("r"))
    {
        auto recipe = view()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), id);
        return recipe;
    }

    std::shared_ptr<RecipeTag> newTag(const QString& title)
    {
        auto tag = view()->insert<RecipeTag>(QStringLiteral("RecipeTag"));
        tag->setString(QStringLiteral("title"), title);
        return tag;
    }

    std::vector<std::shared_ptr<RecipeImageObject>> imageObjects(const QList<pantry::Image>& images)
    {
        return RecipeImageObject::objects(images, *view(), Store::shared().activePersistentStore());
    }
};

class ShownRecipe : public ThumbnailView {
public:
    std::optional<platform::ObjectID> shown;
    std::optional<platform::ObjectID> recipeObjectID() const override { return shown; }
};

} // namespace

TEST_F(ObjectBehaviourTest, FetchRequestsAndGettersFollowTheModel)
{
    newRecipe();
    view()->insert(QStringLiteral("BrowserBookmark"));
    auto local = LocalStore::shared().viewContext();
    local->insert(QStringLiteral("BrowserHistoryItem"));
    auto feed = local->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    local->insert(QStringLiteral("FeedRecipeLog"));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());

    EXPECT_EQ(view()->fetch(RecipeObject::fetchRequest()).objects.size(), 1u);
    EXPECT_EQ(view()->fetch(BrowserBookmark::fetchRequest()).objects.size(), 1u);
    EXPECT_EQ(local->fetch(BrowserHistoryItem::fetchRequest()).objects.size(), 1u);
    EXPECT_EQ(local->fetch(FeedRecipeObject::fetchRequest()).objects.size(), 1u);
    EXPECT_EQ(local->fetch(FeedRecipeLog::fetchRequest()).objects.size(), 1u);
    EXPECT_TRUE(local->fetch(DocumentRecipeObject::fetchRequest()).objects.empty());

    EXPECT_EQ(feed->title(), std::nullopt) << "an unset text is absent, not empty";
    EXPECT_FALSE(feed->date().has_value()) << "feed recipes keep the entry's date, none at insertion";
    EXPECT_FALSE(feed->favorite());
    EXPECT_FALSE(feed->wantToCook());
    EXPECT_FALSE(feed->isPersistent());
    EXPECT_TRUE(newRecipe()->date().has_value());
}

TEST_F(ObjectBehaviourTest, CategoriesMatchIgnoringCaseButNotSpaces)
{
    auto recipe = newRecipe();
    for (const char* title : {"Dinner", "dinner", "  "})
        recipe->ManagedObject::addTo(QStringLiteral("tags"), newTag(QString::fromLatin1(title)));
    EXPECT_EQ(recipe->categories().size(), 1);
    EXPECT_EQ(recipe->categories().front().toLower(), QStringLiteral("dinner"));

    auto other = newRecipe(QStringLiteral("o"));
    auto soup = newTag(QStringLiteral("soup"));
    auto bread = newTag(QStringLiteral("BREAD"));
    auto detached = newTag(QStringLiteral("Old"));
    other->ManagedObject::addTo(QStringLiteral("tags"), soup);
    other->ManagedObject::addTo(QStringLiteral("tags"), detached);
    other->setCategories({"Soup", "Bread"});
    const auto tags = other->orderedTags();
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0], bread);
    EXPECT_EQ(tags[1], soup);
    EXPECT_EQ(bread->title(), QStringLiteral("BREAD"));
    EXPECT_FALSE(detached->isDeleted()) << "a tag no longer carried stays in the store";

    other->setCategories({" Soup", "Soup"});
    EXPECT_EQ(other->categories().size(), 2);
    other->removeFrom(QStringLiteral("SOUP"));
    EXPECT_EQ(other->categories(), QStringList({" Soup"}));
}

TEST_F(ObjectBehaviourTest, SetImagesKeepsStoredObjectsForUnchangedBytes)
{
    const auto a = picture(Qt::red), b = picture(Qt::green), c = picture(Qt::blue);
    auto recipe = newRecipe();
    ASSERT_FALSE(recipe->setImages(imageObjects({a, b, c})));
    const auto stored = recipe->orderedImages();
    auto fresh = imageObjects({c, b, a});
    ASSERT_FALSE(recipe->setImages(fresh));

    const auto now = recipe->orderedImages();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[0], stored[2]);
    EXPECT_EQ(now[2], stored[0]);
    EXPECT_EQ(stored[0]->index(), 2);
    for (const auto& object : fresh)
        EXPECT_TRUE(object->isDeleted() || !object->managedObjectContext());

    ASSERT_FALSE(recipe->setImages({}));
    EXPECT_FALSE(recipe->hasImages());
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    EXPECT_TRUE(all<RecipeImageObject>(*view(), QStringLiteral("RecipeImageObject")).empty());
}

TEST_F(ObjectBehaviourTest, UndecodablePicturesAreSkippedButCount)
{
    auto recipe = newRecipe();
    auto broken = view()->insert<RecipeImageObject>(QStringLiteral("RecipeImageObject"));
    broken->setData(QStringLiteral("data"), QByteArray("not a picture"));
    auto good = imageObjects({picture(Qt::red)});
    ASSERT_FALSE(recipe->setImages({broken, good[0]}));
    EXPECT_TRUE(recipe->hasImages());
    EXPECT_EQ(recipe->allImages().size(), 1);
}

TEST_F(ObjectBehaviourTest, AppLinksAndThumbnailKeys)
{
    auto recipe = newRecipe(QStringLiteral("abc"));
    EXPECT_EQ(recipe->nimoLink(), QUrl(QStringLiteral("nimo://recipe/abc")));
    recipe->setString(QStringLiteral("id"), std::nullopt);
    EXPECT_EQ(recipe->nimoLink(), std::nullopt);

    const auto id = platform::ObjectID::permanent(QStringLiteral("S"), QStringLiteral("RecipeImageObject"), 4);
    EXPECT_EQ(RecipeObject::thumbnailKey(QSizeF(120, 80.5), id), "120.0x80.5" + id.uriRepresentation().toString());
}

TEST_F(ObjectBehaviourTest, ThumbnailsComeFromTheCacheOrLaterOnlyForTheShownRecipe)
{
    ThumbnailCache::thumbnails().removeAll();
    auto recipe = newRecipe();
    ASSERT_FALSE(recipe->setImages(imageObjects({picture(Qt::red, 40, 30)})));
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    auto cell = std::make_shared<ShownRecipe>();
    cell->shown = recipe->objectID();

    std::vector<std::pair<bool, bool>> answers; // image present, later
    const auto ask = [&] {
        recipe->loadThumbnail(cell, QSizeF(20, 20), [&](std::optional<pantry::Image> image, bool later) {
            answers.emplace_back(image.has_value(), later);
        });
    };
    ask();
    EXPECT_TRUE(answers.empty());
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::make_pair(true, true));
    ask();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::make_pair(true, false)) << "a cached thumbnail is answered at once";

    ThumbnailCache::thumbnails().removeAll();
    ask();
    cell->shown = platform::ObjectID();
    settle();
    EXPECT_EQ(answers.size(), 2u) << "a cell showing another recipe is never answered";

    auto bare = newRecipe(QStringLiteral("bare"));
    bare->loadThumbnail(cell, QSizeF(20, 20), [&](std::optional<pantry::Image> image, bool later) {
        answers.emplace_back(image.has_value(), later);
    });
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2], std::make_pair(false, false));
}

TEST_F(ObjectBehaviourTest, StagedRecipesReadTheirCategoriesAndMarks)
{
    EXPECT_EQ(DocumentRecipeObject::categoriesFromTags(QStringLiteral(",Soup, , Bread")),
              QStringList({"Soup", " Bread"}));
    EXPECT_EQ(DocumentRecipeObject::categoriesFromTags(QStringLiteral("Soup,Soup")), QStringList({"Soup", "Soup"}));
    const QStringList tricky = {"Salt, pepper", "a\\b", "back\\", "Plain"};
    EXPECT_EQ(DocumentRecipeObject::categoriesFromTags(DocumentRecipeObject::tagsText(tricky)), tricky);

    auto local = LocalStore::shared().viewContext();
    struct Case {
        bool existing, importing;
        int mark;
        bool skips;
    };
    for (const Case& c : {Case{true, false, 1, true}, Case{true, true, 1, true}, Case{false, false, 0, true},
                          Case{false, true, 1, false}}) {
        auto staged = local->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
        staged->setBoolean(QStringLiteral("existing"), c.existing);
        staged->setBoolean(QStringLiteral("importing"), c.importing);
        EXPECT_EQ(staged->importMark(), c.mark);
        EXPECT_EQ(staged->skipsImport(), c.skips);
        EXPECT_TRUE(staged->date().has_value());
        EXPECT_FALSE(pantry::Recipe(staged, true).isExisting());
    }
}

TEST_F(ObjectBehaviourTest, FeedPicturesAreReplacedNotOrphaned)
{
    auto local = LocalStore::shared().viewContext();
    auto feedRecipe = local->insert<FeedRecipeObject>(QStringLiteral("FeedRecipeObject"));
    EXPECT_TRUE(feedRecipe->allImages().isEmpty());
    feedRecipe->setImage(picture(Qt::red));
    feedRecipe->setImage(picture(Qt::blue));
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    EXPECT_EQ(all<FeedRecipeImageObject>(*local, QStringLiteral("FeedRecipeImageObject")).size(), 1u);
    ASSERT_EQ(feedRecipe->allImages().size(), 1);
    EXPECT_EQ(feedRecipe->allImages()[0].originalData(), picture(Qt::blue).originalData());

    EXPECT_FALSE(FeedLocalObject::find(QStringLiteral("never refreshed")));
    auto state = local->insert(QStringLiteral("FeedLocalObject"));
    state->setString(QStringLiteral("id"), QStringLiteral("f"));
    EXPECT_TRUE(FeedLocalObject::find(QStringLiteral("f")));
}

TEST_F(ObjectBehaviourTest, TheDataFolderIsMadeOnFirstUse)
{
    const auto container = AppGroupPaths::containerURL();
    ASSERT_TRUE(container);
    QDir(*container).removeRecursively();
    const auto folder = AppGroupPaths::storeFolderURL();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(QDir(*folder).exists());
    EXPECT_EQ(AppGroupPaths::storeFolderURL(), folder);
}
