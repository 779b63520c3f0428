#include "app/store/RecipeObject.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/text/StringHelpers.h"
#include "platform/objects/Container.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QFile>

using namespace nimo;
using namespace nimo::test;

namespace {

class StoreTest : public StoreFixture {};

} // namespace

TEST_F(StoreTest, TurningSyncOnOrOffReloadsEverything)
{
    auto& store = Store::shared();
    const auto firstView = store.viewContext();
    const auto firstBackground = store.backgroundContext();
    EXPECT_EQ(store.backgroundContext(), firstBackground);
    EXPECT_EQ(firstView->transactionAuthor(), firstBackground->transactionAuthor());

    int reloads = 0;
    auto observer = platform::NotificationCenter::default_().addObserver(
        Store::didReloadNotification, &store, [&](const platform::Notification&) { ++reloads; });
    pantry::Settings::shared().setICloudSyncEnabled(false);
    EXPECT_EQ(reloads, 1);
    EXPECT_NE(store.viewContext(), firstView);
    EXPECT_NE(store.backgroundContext(), firstBackground);
    EXPECT_EQ(store.backgroundContext()->transactionAuthor(), firstView->transactionAuthor());
    pantry::Settings::shared().setICloudSyncEnabled(false);
    EXPECT_EQ(reloads, 1) << "an unchanged setting reloads nothing";
    EXPECT_TRUE(store.privatePersistentStore());
}

TEST_F(StoreTest, AStoreFileThatCannotBeOpenedGivesAnErrorAndEmptyResultsAndIsKept)
{
    QFile larder(*AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite"));
    ASSERT_TRUE(larder.open(QIODevice::WriteOnly));
    larder.write(QByteArray(8192, 'x'));
    larder.close();

    auto& store = Store::shared();
    EXPECT_FALSE(store.activePersistentStore());
    ASSERT_TRUE(store.loadError().has_value());
    EXPECT_TRUE(view()->fetch<RecipeObject>(RecipeObject::activeStoreFetchRequest()).objects.empty());
    EXPECT_FALSE(RecipeObject::findTitle(QStringLiteral("anything")));
    const auto movedTo = store.loadError()->userInfo.value(QStringLiteral("movedTo")).toString();
    QFile kept(movedTo);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
}

TEST_F(StoreTest, IdsAreMigratedOnceAfterTheFirstUse)
{
    auto& defaults = platform::Defaults::standard();
    defaults.remove(QStringLiteral("id-1.0"));
    auto& store = Store::shared();
    auto context = store.viewContext();
    const auto add = [&](std::optional<QString> id, std::optional<QString> link) {
        auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), id);
        recipe->setString(QStringLiteral("link"), link);
        return recipe;
    };
    const QString uuid = QStringLiteral("123E4567-E89B-12D3-A456-426614174000");
    auto keptUuid = add(uuid, std::nullopt);
    auto keptLink = add(QStringLiteral("example.com/soup"), QStringLiteral("https://www.example.com/soup/"));
    auto without = add(std::nullopt, std::nullopt);
    auto odd = add(QStringLiteral("old-7"), QStringLiteral("https://example.com/other"));
    ASSERT_FALSE(store.saveViewContext());
    EXPECT_EQ(without->id(), std::nullopt) << "the code that first touched the store sees the ids as they were";

    driver->runPending();
    EXPECT_EQ(keptUuid->id(), uuid);
    EXPECT_EQ(keptLink->id(), QStringLiteral("example.com/soup"));
    ASSERT_TRUE(without->id());
    EXPECT_TRUE(pantry::String::isUUID(*without->id()));
    EXPECT_TRUE(pantry::String::isUUID(*odd->id()));
    EXPECT_TRUE(defaults.value(QStringLiteral("id-1.0")).toBool());

    const auto migrated = without->id();
    store.migrateRecipeIds();
    EXPECT_EQ(without->id(), migrated);
}

TEST_F(StoreTest, RecipeLinksByTitleResolveInTheActiveStoreOnly)
{
    auto recipe = view()->insert<RecipeObject>(QStringLiteral("RecipeObject"));
    recipe->setString(QStringLiteral("id"), QStringLiteral("r-9"));
    recipe->setString(QStringLiteral("title"), QStringLiteral("Grandma's \"best\" soup"));
    ASSERT_FALSE(Store::shared().saveViewContext());
    const auto& hook = pantry::Storables::recipeIdFromTitle();
    EXPECT_EQ(hook(QStringLiteral("Grandma's \"best\" soup")), QStringLiteral("r-9"));
    EXPECT_EQ(hook(QStringLiteral("grandma's \"best\" soup")), std::nullopt) << "titles match exactly";
}
