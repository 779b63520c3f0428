#include "app/store/RecipeObject.h"
#include "app/store/StoreModel.h"
#include "framework/model/Settings.h"
#include "framework/services/AppLinks.h"
#include "framework/text/StringHelpers.h"
#include "platform/objects/Container.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"

#include <QFile>
#include <QRandomGenerator>

using namespace nimo;
using namespace nimo::test;

namespace {

class StoreTest : public StoreFixture { };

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

TEST_F(StoreTest, TheViewContextReadsOneStateUntilItMergesAfterTheFirstLoadAndAfterEveryReload)
{
    auto& store = Store::shared();
    const auto titles = [](platform::Context& context) {
        QStringList found;
        context.performAndWait([&] {
            for (const auto& recipe : all<RecipeObject>(context, QStringLiteral("RecipeObject")))
                found << recipe->string(QStringLiteral("title")).value_or(QString());
        });
        found.sort();
        return found;
    };
    // Another process's save: its own connections to the store file.
    const auto saveElsewhere = [](const QString& title) {
        platform::Container other(QStringLiteral("Nimo"), StoreModel::synchronised());
        other.persistentStoreDescriptions().front().path = *AppGroupPaths::storeFolderURL() + "/Larder.sqlite";
        other.persistentStoreDescriptions().front().historyTracking = true;
        other.loadPersistentStores({});
        auto context = other.viewContext();
        context->insert(QStringLiteral("RecipeObject"))->setString(QStringLiteral("title"), title);
        ASSERT_FALSE(context->save());
    };
    QStringList saved;
    std::vector<std::shared_ptr<platform::Context>> views; // a screen may hold on to the old one
    for (const QString& load : {QStringLiteral("first load"), QStringLiteral("reload")}) {
        SCOPED_TRACE(load.toStdString());
        if (load == "reload")
            pantry::Settings::shared().setICloudSyncEnabled(!pantry::Settings::shared().iCloudSyncEnabled());
        const auto view = views.emplace_back(store.viewContext());
        EXPECT_FALSE(store.loadError()) << "the log that the old view still reads is sound";
        saveElsewhere(load);
        EXPECT_EQ(titles(*view), saved);
        saved << load;
        saved.sort();
        EXPECT_EQ(titles(*store.backgroundContext()), saved);
        platform::Context::mergeChanges({}, {view});
        EXPECT_EQ(titles(*view), saved);
    }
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

TEST_F(StoreTest, AStoreDamagedInsideOpensWithWhatCouldBeReadAndKeepsTheDamagedFile)
{
    constexpr int kRecipes = 300;
    {
        auto context = view();
        for (int i = 0; i < kRecipes; ++i) {
            auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
            recipe->setString(QStringLiteral("id"), QStringLiteral("r-%1").arg(i));
            recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe %1").arg(i));
            recipe->setString(QStringLiteral("instructions"), QString(400, QChar('a' + i % 26)));
        }
        ASSERT_TRUE(Store::shared().saveViewContext().ok());
    }
    settle();
    Store::setShared(nullptr);
    driver->runPending();

    const QString larder = *AppGroupPaths::storeFolderURL() + QStringLiteral("/Larder.sqlite");
    QFile file(larder);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray noise(8192, Qt::Uninitialized);
    QRandomGenerator random(11);
    random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    file.seek(file.size() / 2);
    file.write(noise);
    file.seek(0);
    const QByteArray damaged = file.readAll();
    file.close();

    auto& store = Store::shared();
    store.persistentContainer(); // as the app does while launching
    ASSERT_TRUE(store.loadError());
    EXPECT_EQ(store.loadError()->code, platform::StoreError::Salvaged);
    QFile kept(store.loadError()->userInfo.value(QStringLiteral("movedTo")).toString());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);

    const auto library = view()->fetch<RecipeObject>(RecipeObject::activeStoreFetchRequest());
    ASSERT_FALSE(library.error) << library.error->message.toStdString();
    const auto survivor = std::find_if(library.objects.begin(), library.objects.end(), [](const auto& recipe) {
        return recipe->id() && recipe->title() == QStringLiteral("Recipe ") + recipe->id()->mid(2);
    });
    ASSERT_NE(survivor, library.objects.end());
    EXPECT_GT(library.objects.size(), size_t(kRecipes / 2)) << "the library is not shown empty";
    const auto found = RecipeObject::find(*(*survivor)->id());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title(), (*survivor)->title());
    EXPECT_EQ(save(pageRecipe(QStringLiteral("new"), QStringLiteral("Saved after the damage"))), std::nullopt);
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("new")));
}

// Plans, recipe links and timers name recipes by their ids, so ids of every form are kept, those
// of files from other programs too; before, those were replaced and what named them found nothing.
TEST_F(StoreTest, IdsAreGivenOnceAfterTheFirstUseToRecipesWithoutOne)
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
    auto unlinked = add(QStringLiteral("42"), std::nullopt);
    auto empty = add(QString(), std::nullopt);
    ASSERT_TRUE(store.saveViewContext().ok());
    EXPECT_EQ(without->id(), std::nullopt) << "the code that first touched the store sees the ids as they were";

    driver->runPending();
    EXPECT_EQ(keptUuid->id(), uuid);
    EXPECT_EQ(keptLink->id(), QStringLiteral("example.com/soup"));
    ASSERT_TRUE(without->id());
    EXPECT_TRUE(pantry::String::isUUID(*without->id()));
    EXPECT_EQ(odd->id(), QStringLiteral("old-7"));
    EXPECT_EQ(unlinked->id(), QStringLiteral("42"));
    ASSERT_TRUE(empty->id());
    EXPECT_TRUE(pantry::String::isUUID(*empty->id())) << "an empty id names nothing";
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
    ASSERT_TRUE(Store::shared().saveViewContext().ok());
    const auto& hook = pantry::Storables::recipeIdFromTitle();
    EXPECT_EQ(hook(QStringLiteral("Grandma's \"best\" soup")), QStringLiteral("r-9"));
    EXPECT_EQ(hook(QStringLiteral("grandma's \"best\" soup")), std::nullopt) << "titles match exactly";
}
