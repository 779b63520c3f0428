/*
 * Lets two processes save into the same store files and checks what the first one merges. The
 * parent test saves a recipe, then starts its own executable again with a filter that selects just
 * the child's test. The child changes that recipe, adds another and leaves records of its saves,
 * which mergeExtensionSaves() turns into changes of the parent's view context. Environment
 * variables tell the child that it is the child and which folders to use. The last test needs no
 * second process, as it writes a record by hand.
 */
#include "app/store/RecipeObject.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <atomic>

using namespace nimo;
using namespace nimo::test;

namespace {

// Any value that is not empty turns the child's test on. The name is also the prefix under which
// the parent's folders travel, as in NIMO_STORE_TEST_EXTENSION_HOME_XDG_DATA_HOME.
const char* const childHomeVariable = "NIMO_STORE_TEST_EXTENSION_HOME";

class ExtensionSavesTest : public StoreFixture { };

} // namespace

// The share extension's side, run in a second process by the test below: it saves into
// the same store files and records its saves, across a reload of its stores.
TEST(ExtensionProcess, SavesIntoTheSharedFiles)
{
    const QByteArray home = qgetenv(childHomeVariable);
    if (home.isEmpty())
        GTEST_SKIP() << "run by ExtensionSavesTest in its own process";
    // Put back under their usual names before the store is first used, so that the child opens the
    // parent's files.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, qgetenv((QByteArray(childHomeVariable) + '_' + name).constData()));
    platform::DispatchDriver driver;
    RecipePersistence::install();
    auto& store = Store::shared();
    store.setPostsContextDidChangeToUserDefaults(true);
    // The empty block waits its turn behind work already queued on the background context. Only
    // then are the pending callbacks run, so those the save left behind are included.
    const auto settle = [&] {
        store.backgroundContext()->performAndWait([] {});
        driver.runPending();
    };

    // The parent saved this recipe before it started the child, so finding it proves that both use
    // the same files.
    auto found = pantry::Recipe::storeReader()->existingRecipe(QStringLiteral("shared-1"));
    ASSERT_TRUE(found);
    found->setTitle(QStringLiteral("Changed by the extension"));
    pantry::Recipe::saving()->save(found, nullptr);
    // The first save has to be finished before the stores are reloaded beneath it.
    settle();
    store.loadStore(nullptr, true);
    pantry::Recipe::saving()->save(pageRecipe(QStringLiteral("ext-1"), QStringLiteral("From the extension")), nullptr);
    settle();
}

TEST_F(ExtensionSavesTest, TheAppMergesWhatAnotherProcessSaved)
{
    ASSERT_EQ(save(pageRecipe(QStringLiteral("shared-1"), QStringLiteral("Original"))), std::nullopt);
    // Held through the whole test and not fetched again: its title can change later only if the
    // merge refreshes this very object. Reading the title now makes sure an old value is loaded.
    auto held = RecipeObject::find(QStringLiteral("shared-1"));
    ASSERT_TRUE(held);
    ASSERT_EQ(held->title(), QStringLiteral("Original"));

    Store::shared().mergeExtensionSaves();
    settle();
    EXPECT_EQ(held->title(), QStringLiteral("Original")) << "no records, nothing merged";

    // The app hears at once that another process committed to its store files.
    std::atomic<int> remoteChanges = 0;
    // Registered before the child starts, as a commit made earlier would go unheard.
    auto remote = platform::NotificationCenter::default_().addObserver(
        platform::PersistentStoreCoordinator::storeRemoteChangeNotification,
        Store::shared().persistentContainer().persistentStoreCoordinator().get(),
        [&](const platform::Notification&) { ++remoteChanges; });

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childHomeVariable), QStringLiteral("1"));
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        environment.insert(QString::fromLatin1(childHomeVariable) + '_' + name, qEnvironmentVariable(name));
    child.setProcessEnvironment(environment);
    // Failed expectations of the child appear in this run's output.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // The filter keeps the child from running this test as well and starting a child of its own.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ExtensionProcess.*")});
    ASSERT_TRUE(child.waitForFinished(60000));
    // A failed expectation in the child gives a nonzero code, but a skipped test gives 0 as well.
    // That the child really saved is shown by the checks after the merge.
    ASSERT_EQ(child.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return remoteChanges > 0; }));

    std::vector<platform::ObjectIDList> inserted;
    // One entry for each change notification, including those that insert nothing. The observer is
    // added after the child has ended, so the entries come from the merge: first the changed
    // title, then the new recipe, which is why the id is taken from the second entry.
    auto observer = platform::NotificationCenter::default_().addObserver(
        platform::Context::objectsDidChangeNotification, view().get(), [&](const platform::Notification& note) {
            inserted.push_back(note.userInfo.value(QStringLiteral("inserted")).value<platform::ObjectIDList>());
        });
    Store::shared().mergeExtensionSaves();
    settle();
    EXPECT_EQ(held->title(), QStringLiteral("Changed by the extension"));
    ASSERT_EQ(inserted.size(), 2u) << "one record per save, also after the reload";
    ASSERT_EQ(inserted[1].size(), 1);
    auto added = view()->existingObject<RecipeObject>(inserted[1].front());
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title(), QStringLiteral("From the extension"));
    EXPECT_FALSE(pantry::NSUserDefaults::getExtensionSaves(pantry::NSUserDefaults::nimo()))
        << "the records are consumed";
}

TEST_F(ExtensionSavesTest, RecordsNamingOtherStoresOrKindsAreNotMerged)
{
    ASSERT_EQ(save(pageRecipe(QStringLiteral("mine"), QStringLiteral("Mine"))), std::nullopt);
    // A real object's address serves as the base for both entries, so each is wrong in one respect
    // only.
    const auto mine = RecipeObject::find(QStringLiteral("mine"))->objectID().uriRepresentation();
    auto foreign = mine;
    // The host part names the store. Entity and row still match the saved recipe, so a merge that
    // ignored the store would delete it.
    foreign.setHost(QStringLiteral("SOME-OTHER-STORE"));
    pantry::NSUserDefaults::extensionDidSave(pantry::NSUserDefaults::nimo(),
                                             QVariantMap{{QStringLiteral("deleted"), QVariantList{QVariant(foreign)}},
                                                         {QStringLiteral("dropTables"), QVariantList{QVariant(mine)}}},
                                             [](const QVariant& value) { return std::optional(value.toUrl()); });

    std::vector<QVariantMap> changes;
    auto observer = platform::NotificationCenter::default_().addObserver(
        platform::Context::objectsDidChangeNotification, view().get(),
        [&](const platform::Notification& note) { changes.push_back(note.userInfo); });
    Store::shared().mergeExtensionSaves();
    settle();
    EXPECT_TRUE(RecipeObject::find(QStringLiteral("mine")));
    // Exactly one notification is expected even though both entries are dropped; with none, the
    // loop below would check nothing.
    ASSERT_EQ(changes.size(), 1u) << "the record was merged, without what it may not name";
    for (const auto& change : changes) {
        EXPECT_FALSE(change.contains(QStringLiteral("dropTables")));
        EXPECT_TRUE(change.value(QStringLiteral("deleted")).value<platform::ObjectIDList>().isEmpty());
    }
}
