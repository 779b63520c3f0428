/*
 * Checks how local object stores are mirrored to a cloud, from the account in the settings to
 * records shared between two users. The devices are containers in one process with separate
 * folders, and they meet only in the cloud database file their accounts name. A save stays on its
 * device until that device syncs, and another device sees it after its own later sync, so the
 * order of the sync calls matters. Requests to the cloud answer through callbacks, and settle is
 * called before their results are read.
 */
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/objects/Context.h"
#include "platform/objects/FetchedResultsController.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/support/MirroredDevice.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// One device: its own app-group folder and container, signed in to an account (or not).
struct Device : nimo::test::MirroredDevice {
    // Each device gets a CloudContainer of its own, so changing the account of one leaves the
    // others alone. With the shared store, records from other users are kept apart in store 1.
    Device(const QString& folder, const CloudAccount& account, bool withSharedStore = false)
        : MirroredDevice(folder, std::make_shared<CloudContainer>("test.container", account), withSharedStore)
    {
    }
};

// gtest builds a new fixture for each test, so a test starts with an empty folder and a cloud of
// its own. `folder` must stay declared before `database`, whose initial value is a path inside it.
struct Cloud : ::testing::Test {
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    QString database = folder.file("cloud.sqlite");

    // Accounts differ only in the user name. All point to the same database file, which is what
    // lets devices and users reach each other.
    CloudAccount account(const QString& user) const { return {user, database}; }
    QString deviceFolder(const QString& name) const { return folder.file(name); }
};

} // namespace

TEST_F(Cloud, TheAccountComesFromTheDeviceSettings)
{
    auto settings = Defaults::suite("accounts");
    ASSERT_TRUE(settings);
    // Holds only while the suite has no account left in it, which is why the tests that set one
    // remove its keys at the end.
    EXPECT_FALSE(CloudAccount::fromSettings().isValid());
    settings->set("cloud.user", "alice");
    EXPECT_FALSE(CloudAccount::fromSettings().isValid()) << "a user without a cloud is no account";
    settings->set("cloud.database", database);
    const CloudAccount account = CloudAccount::fromSettings();
    EXPECT_TRUE(account.isValid());
    EXPECT_EQ(account.userName, "alice");
    EXPECT_EQ(account.databasePath, database);
    // The settings are not part of the fixture's folder, so the keys are taken out by hand.
    settings->remove("cloud.user");
    settings->remove("cloud.database");
}

TEST_F(Cloud, AServerAccountKeepsItsPasswordOutOfTheSettings)
{
    MemoryPasswords passwords;
    // The database path is empty and the third value names a server instead, which is what
    // usesServer tells apart.
    const CloudAccount account{"alice", QString(), "sync.example:5432/nimo"};
    ASSERT_TRUE(account.makeCurrent("s3cret-pass", passwords));
    const CloudAccount read = CloudAccount::fromSettings();
    EXPECT_TRUE(read.isValid());
    EXPECT_TRUE(read.usesServer());
    EXPECT_EQ(read.server, account.server);
    // The key comes from the account as read back, so what the settings hold must be enough to
    // find the password again. A failed lookup becomes an empty string and fails the comparison.
    EXPECT_EQ(passwords.password(platform::CloudAccount::keyringService, read.passwordKey()).valueOr(QString()),
              "s3cret-pass");
    const auto settings = Defaults::suite("accounts");
    // Looks for part of the password, so it is also found when embedded in a longer value such as
    // the server's address.
    for (const char* key : {"cloud.user", "cloud.server", "cloud.database"})
        EXPECT_FALSE(settings->value(key).toString().contains("s3cret")) << key;
    for (const char* key : {"cloud.user", "cloud.server", "cloud.database"})
        settings->remove(key);
}

TEST_F(Cloud, WithoutAnAccountNothingIsMirrored)
{
    Device device(deviceFolder("a"), {});
    // Empty until the callback runs, so an answer that never came fails the comparison as well.
    std::optional<CloudAccountStatus> status;
    device.cloud->accountStatus([&](CloudAccountStatus s, const std::optional<CloudError>&) { status = s; });
    device.settle();
    EXPECT_EQ(status, CloudAccountStatus::NoAccount);
    EXPECT_EQ(device.container->persistentStoreCoordinator()->persistentStores().size(), 1u);
    auto recipe = device.view->insert("Recipe");
    // save returns an error or nothing, so ASSERT_FALSE means that it succeeded. Saving locally
    // has to work without an account.
    ASSERT_FALSE(device.view->save());
    device.sync(driver);
    EXPECT_TRUE(device.events.empty());

    int changes = 0;
    auto token = NotificationCenter::default_().addObserver(
        CloudContainer::accountChangedNotification, device.cloud.get(), [&](const Notification&) { ++changes; });
    // The notice is counted right after this call with no settle between, so it must be sent
    // before setAccount returns, and only once.
    device.cloud->setAccount(account("alice"));
    EXPECT_EQ(changes, 1);
    device.cloud->accountStatus([&](CloudAccountStatus s, const std::optional<CloudError>&) { status = s; });
    device.settle();
    EXPECT_EQ(status, CloudAccountStatus::Available);
}

TEST_F(Cloud, TwoDevicesOfOneAccountSeeEachOthersSaves)
{
    Device phone(deviceFolder("phone"), account("alice"));
    Device tablet(deviceFolder("tablet"), account("alice"));
    // Fetched while the tablet is still empty, so the list has a starting state against which the
    // import shows up as a change.
    FetchedResultsController list(FetchRequest("Recipe"), tablet.view);
    ASSERT_FALSE(list.performFetch());
    std::vector<FetchedResultsController::ChangeType> listChanges;
    list.setDelegate({{},
                      [&](const ManagedObject::Ptr&, auto, FetchedResultsController::ChangeType type, auto) {
                          listChanges.push_back(type);
                      },
                      {}});

    auto recipe = phone.view->insert("Recipe");
    recipe->setString("title", "Soup");
    auto tag = phone.view->insert("Tag");
    tag->setString("title", "Dinner");
    recipe->addTo("tags", tag);
    auto image = phone.view->insert("Image");
    image->setData("data", QByteArray("jpeg"));
    recipe->addTo("images", image);
    ASSERT_FALSE(phone.view->save());
    // The phone must go first: its sync puts the records into the cloud, where the tablet's sync
    // then finds them. The other way round the tablet would import nothing.
    phone.sync(driver);
    tablet.sync(driver);

    // Three objects arrive but the list asks for recipes only, so the tag and the image cause no
    // entry. The recipe's links must not be reported as a further update either.
    EXPECT_EQ(listChanges, std::vector{FetchedResultsController::ChangeType::Insert}) << "lists hear of imports";
    auto seen = tablet.recipes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->string("title"), QStringLiteral("Soup"));
    ASSERT_EQ(seen[0]->toMany("tags").size(), 1u);
    EXPECT_EQ(seen[0]->toMany("tags")[0]->string("title"), QStringLiteral("Dinner"));
    ASSERT_EQ(seen[0]->toMany("images").size(), 1u);
    EXPECT_EQ(seen[0]->toMany("images")[0]->data("data"), QByteArray("jpeg"));

    seen[0]->setString("title", "Stew");
    // Deleting the image must also take it out of the recipe's "images" on the other device, while
    // the tag stays linked.
    tablet.view->delete_(seen[0]->toMany("images")[0]);
    ASSERT_FALSE(tablet.view->save());
    tablet.sync(driver);
    phone.sync(driver);
    // `recipe` is the object the phone created at the start, not one fetched again.
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Stew")) << "the open object is refreshed by the merge";
    EXPECT_EQ(recipe->countOf("images"), 0);
    EXPECT_EQ(recipe->countOf("tags"), 1);

    // An event is reported when it starts, without an end date, and again with one when it is
    // over. Both reports have to be there for the type to count.
    const auto hasEvent = [](const Device& d, MirroringEvent::Type type) {
        bool started = false, ended = false;
        for (const auto& e : d.events)
            if (e.type == type)
                (e.endDate ? ended : started) = true;
        return started && ended;
    };
    for (auto type : {MirroringEvent::Type::Setup, MirroringEvent::Type::Export, MirroringEvent::Type::Import})
        EXPECT_TRUE(hasEvent(phone, type));
}

TEST_F(Cloud, AReadOnlyParticipantCannotChangeTheOwnersRecords)
{
    // Two users on one cloud database: Alice's recipe reaches Bob only through a share, not
    // through his own private records.
    Device alice(deviceFolder("alice"), account("alice"), true);
    Device bob(deviceFolder("bob"), account("bob"), true);

    auto recipe = alice.view->insert("Recipe");
    recipe->setString("title", "Soup");
    ASSERT_FALSE(alice.view->save());
    alice.sync(driver);

    std::optional<CloudRecord> share;
    alice.container->share({recipe}, std::nullopt,
                           [&](const std::optional<ObjectIDList>&, const std::optional<CloudRecord>& s,
                               std::shared_ptr<CloudContainer>, const std::optional<CloudError>& e) {
                               EXPECT_FALSE(e);
                               share = s;
                           });
    alice.settle();
    ASSERT_TRUE(share);
    // `share` is a local copy of the record. The type and the new participant take effect once
    // modifyRecords has saved it.
    share->fields[CloudRecord::shareTypeKey] = "recipe.test.Recipes";
    share->participants.push_back(
        {"bob", CloudParticipant::Role::PrivateUser, CloudParticipant::Permission::ReadOnly, false});
    // Starts out holding an error, so finding it empty afterwards proves that the callback ran and
    // reported success.
    std::optional<CloudError> saved{CloudError{}};
    alice.cloud->privateCloudDatabase().modifyRecords({*share}, {}, CloudDatabase::SavePolicy::ChangedKeys, {}, {},
                                                      [&](const std::optional<CloudError>& e) { saved = e; });
    alice.settle();
    EXPECT_FALSE(saved);
    EXPECT_EQ(alice.container->fetchShares(ObjectIDList{recipe->objectID()}).size(), 1u);

    std::vector<CloudZoneID> zones;
    const auto listZones = [&] {
        // Cleared first because the list is fetched twice and the callback only appends.
        zones.clear();
        bob.cloud->sharedCloudDatabase().fetchAllRecordZones(
            [&](const CloudZoneID& z, const std::optional<CloudError>&) { zones.push_back(z); },
            [](const std::optional<CloudError>&) {});
        bob.settle();
    };
    listZones();
    EXPECT_TRUE(zones.empty()) << "an invitation not yet accepted shows nothing";
    // The invitation names the owner, as the participant knows the share only through it.
    bob.container->acceptShareInvitation({share->recordID.recordName, {share->recordID.zoneID.zoneName, "alice"}}, {});
    // Accepting also brings the shared records in: the recipe is read below without a sync of
    // Bob's device. These two calls let that work finish.
    bob.settle();
    driver.runPending();
    listZones();
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_EQ(zones[0].ownerName, "alice");

    // Store 1 holds what others share with Bob.
    auto theirs = bob.recipes(1);
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]->string("title"), QStringLiteral("Soup"));
    const auto shares = bob.container->fetchShares(bob.store(1));
    ASSERT_EQ(shares.size(), 1u);
    ASSERT_TRUE(shares[0].currentUserParticipant());
    EXPECT_EQ(shares[0].currentUserParticipant()->userName, "bob");
    EXPECT_EQ(shares[0].currentUserParticipant()->permission, CloudParticipant::Permission::ReadOnly);
    EXPECT_EQ(shares[0].fields.value(CloudRecord::shareTypeKey), "recipe.test.Recipes");

    // Through the mirroring and straight through the database: both refused by the cloud.
    bob.events.clear();
    theirs[0]->setString("title", "Bob's soup");
    // The local save succeeds despite the read-only permission. The refusal comes later, when the
    // change is exported.
    ASSERT_FALSE(bob.view->save());
    bob.sync(driver);
    std::optional<CloudError> exportError;
    for (const auto& e : bob.events)
        if (e.type == MirroringEvent::Type::Export && e.endDate && e.error)
            exportError = e.error;
    ASSERT_TRUE(exportError);
    // The error as a whole says only that some records failed. The reason for a record stands in
    // partialErrors.
    EXPECT_EQ(exportError->code, CloudError::PartialFailure);
    ASSERT_FALSE(exportError->partialErrors.isEmpty());
    EXPECT_EQ(exportError->partialErrors.begin().value(), CloudError::PermissionFailure);

    CloudRecord forged;
    // The zone is named with Alice as its owner, since Bob's shared database holds zones that
    // belong to other users.
    forged.recordID = {"forged", {MirroringContainer::zoneName, "alice"}};
    forged.recordType = "Recipe";
    forged.fields["title"] = "Forged";
    std::optional<CloudError> direct;
    std::optional<CloudError> item;
    bob.cloud->sharedCloudDatabase().modifyRecords(
        {forged}, {}, CloudDatabase::SavePolicy::ChangedKeys, {},
        [&](const CloudRecordID&, const std::optional<CloudError>& e) { item = e; },
        [&](const std::optional<CloudError>& e) { direct = e; });
    bob.settle();
    // One callback answers for the record and the other for the whole request, and both must have
    // run before their codes are read.
    ASSERT_TRUE(direct && item);
    EXPECT_EQ(direct->code, CloudError::PartialFailure);
    EXPECT_EQ(item->code, CloudError::PermissionFailure);

    alice.sync(driver);
    // Still one recipe, so the forged record was not stored, and the title shows that Bob's edit
    // was not either.
    ASSERT_EQ(alice.recipes().size(), 1u);
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Soup"));

    // Raised to read-write, the participant's change reaches the owner.
    share->participant("bob")->permission = CloudParticipant::Permission::ReadWrite;
    alice.cloud->privateCloudDatabase().modifyRecords({*share}, {}, CloudDatabase::SavePolicy::ChangedKeys, {}, {}, {});
    alice.settle();
    theirs[0]->setString("title", "Shared soup");
    ASSERT_FALSE(bob.view->save());
    bob.sync(driver);
    alice.sync(driver);
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Shared soup"));

    // What the participant adds to the shared store lands in the owner's zone and share.
    auto added = bob.view->insert("Recipe");
    // Assigned before the save, so that the new recipe is written to the shared store and not
    // among Bob's own.
    bob.view->assign(added, bob.store(1));
    added->setString("title", "Bread");
    ASSERT_FALSE(bob.view->save());
    bob.sync(driver);
    // Bob never shared this recipe himself: it belongs to the existing share through the store it
    // was put in.
    EXPECT_EQ(bob.container->fetchShares(ObjectIDList{added->objectID()}).size(), 1u);
    alice.sync(driver);
    EXPECT_EQ(alice.recipes().size(), 2u);

    std::vector<std::optional<CloudError>> fetched;
    std::optional<CloudError> fetchAll;
    // Asks for one record that exists, the share itself, and one that does not. The missing one
    // must not keep the other from being delivered.
    alice.cloud->privateCloudDatabase().fetchRecords(
        {share->recordID, CloudRecordID{"missing", share->recordID.zoneID}},
        [&](const CloudRecordID&, const std::optional<CloudRecord>&, const std::optional<CloudError>& e) {
            fetched.push_back(e);
        },
        [&](const std::optional<CloudError>& e) { fetchAll = e; });
    alice.settle();
    ASSERT_EQ(fetched.size(), 2u);
    // The entries are errors, so an empty one means the record was found. The checks rely on
    // answers arriving in the order of the request.
    EXPECT_FALSE(fetched[0]);
    ASSERT_TRUE(fetched[1]);
    EXPECT_EQ(fetched[1]->code, CloudError::UnknownItem);
    ASSERT_TRUE(fetchAll);
    EXPECT_EQ(fetchAll->code, CloudError::PartialFailure);
}
