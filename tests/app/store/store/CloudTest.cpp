/*
 * Runs the recipe store against a cloud kept in a database file in a temporary folder, where
 * several accounts and devices within one process meet. The default cloud container is put in
 * place before a test asks for Store::shared(); further devices bring their own store and
 * container. Work hops between the cloud's queue and the main queue, so tests call settleCloud()
 * before they look at a result. Shares are made through the store's sharing sheet or changed
 * straight in the owner's private database. checkShareStatus() then turns what it finds into the
 * role kept in the settings, and that role decides which persistent store is active.
 */
#include "app/store/DocumentObjects.h"
#include "app/store/RecipeObject.h"
#include "app/store/SyncingState.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/LogLines.h"
#include "tests/support/SecondDevice.h"
#include "tests/support/TempFolder.h"

#include <QFileInfo>
#include <QSemaphore>

using namespace nimo;
using namespace nimo::test;
using platform::CloudAccount;
using platform::CloudContainer;
using platform::CloudParticipant;
using platform::CloudRecord;

namespace {

// Counts the store's notifications of one name.
struct Counter {
    int count = 0;
    platform::NotificationCenter::Token token;
    // The observer hears just this store's notifications, which matters once a second device has a
    // store of its own. It captures this, so a Counter has to stay where it was made.
    Counter(const QString& name, const Store& store)
        : token(platform::NotificationCenter::default_().addObserver(
              name, &store, [this](const platform::Notification&) { ++count; }))
    {
    }
};

class CloudTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        // The defaults outlive a single test. If bob were still remembered from an earlier one, he
        // would not count as newly seen and his permission would not be raised.
        platform::Defaults::standard().remove(QStringLiteral("sync.share.participants-seen"));
        CloudContainer::setDefault(std::make_shared<CloudContainer>(QStringLiteral("nimo.test"), account("alice")));
    }

    void TearDown() override
    {
        // The store is taken down while its cloud container is still in place; the container goes
        // after it.
        StoreFixture::TearDown();
        CloudContainer::setDefault(nullptr);
        // The timeout is static, and one test shortens it to 0.2 s. It is put back here so that
        // the next test gets the usual wait.
        Store::accountCheckTimeout = 3.0;
    }

    // Users differ by name but share one database file. That is how what alice shares can be found
    // by bob.
    CloudAccount account(const QString& user) const { return {user, folder.file(QStringLiteral("cloud.sqlite"))}; }

    // Runs the cloud's queue and the main queue until both are quiet.
    void settleCloud(const std::shared_ptr<CloudContainer>& cloud = CloudContainer::default_())
    {
        // An answer on the main queue may send new work to the cloud's queue, so one pass is not
        // enough; thirty rounds cover chains of that kind. The empty block waits for what is
        // queued ahead of it, so a test that holds the queue with a semaphore has to release it
        // before calling this.
        for (int round = 0; round < 30; ++round) {
            cloud->queue().sync([] {});
            settle();
        }
    }

    // Making a share takes two steps: manageShare() looks for an existing one and hands over a
    // sheet, then the sheet's prepare makes the share. Both answer later, so the cloud is settled
    // after each. The result is empty if prepare gave no share.
    std::optional<CloudRecord> createShare(Store& store, const std::shared_ptr<CloudContainer>& cloud)
    {
        std::optional<Store::SharingSheet> sheet;
        // No view is passed, as there is nothing on screen to dim or hold.
        store.manageShare(nullptr, [&](const Store::SharingSheet& s) { sheet = s; });
        settleCloud(cloud);
        EXPECT_TRUE(sheet && !sheet->share && sheet->prepare) << "without a share the sheet prepares one";
        std::optional<CloudRecord> made;
        sheet->prepare([&](const auto&, const std::optional<CloudRecord>& share, auto, const auto& error) {
            EXPECT_FALSE(error);
            made = share;
        });
        settleCloud(cloud);
        return made;
    }

    void saveShare(const std::shared_ptr<CloudContainer>& cloud, const CloudRecord& share)
    {
        // Writes past the store, straight into the private database, as a change made elsewhere
        // would arrive. The store learns of it with its next share check. The container has to be
        // the owner's, since the share lies in the owner's private database.
        cloud->privateCloudDatabase().modifyRecords({share}, {}, platform::CloudDatabase::SavePolicy::ChangedKeys, {},
                                                    {}, {});
        settleCloud(cloud);
    }

    // Holds the cloud's database and the folders of the further devices.
    TempFolder folder;
};

} // namespace

TEST_F(CloudTest, WithoutAnAccountOnlyThePrivateFileIsOpenedAndSigningInReloads)
{
    // Replaces alice's container from SetUp() before the store is first asked for, so the store
    // starts without an account.
    CloudContainer::setDefault(std::make_shared<CloudContainer>(QStringLiteral("nimo.test"), CloudAccount{}));
    auto& store = Store::shared();
    int firstAnswers = 0;
    store.setAccountStatusAvailable([&] { ++firstAnswers; });
    EXPECT_FALSE(store.hasCloudAccount());
    EXPECT_FALSE(store.sharedPersistentStore());
    // The setting asks for the shared container, but without an account there is no shared store.
    // The active store then falls back to the private one.
    pantry::Settings::shared().setICloudContainer(pantry::Settings::Container::shared);
    EXPECT_EQ(store.activePersistentStore(), store.privatePersistentStore());
    settle();
    // The handler waits for the first account answer, which settle() lets through. One that is
    // installed later runs inside the call that installs it.
    EXPECT_EQ(firstAnswers, 1);
    store.setAccountStatusAvailable([&] { ++firstAnswers; });
    EXPECT_EQ(firstAnswers, 2) << "installed after the first answer, it runs at once";

    // The counters start after the first answer, so they count just what signing in causes.
    Counter availability(Store::cloudAccountAvailabilityDidChangeNotification, store);
    Counter reloads(Store::didReloadNotification, store);
    CloudContainer::default_()->setAccount(account("alice"));
    settleCloud();
    EXPECT_TRUE(store.hasCloudAccount());
    EXPECT_EQ(availability.count, 1);
    EXPECT_GE(reloads.count, 1);
    EXPECT_TRUE(store.sharedPersistentStore());
    // Signing in may reload more than once, so the count reached is kept and compared, rather than
    // a fixed number, when the same account is set again.
    const int after = reloads.count;
    CloudContainer::default_()->setAccount(account("alice"));
    settleCloud();
    EXPECT_EQ(availability.count, 1) << "an unchanged account changes nothing";
    EXPECT_EQ(reloads.count, after);
}

TEST_F(CloudTest, AnUnansweredAccountCheckKeepsWhatWasKnownAndTheLateAnswerCounts)
{
    Store::accountCheckTimeout = 0.2;
    QSemaphore release;
    auto cloud = std::make_shared<CloudContainer>(QStringLiteral("nimo.test"), CloudAccount{});
    CloudContainer::setDefault(cloud);
    // Blocks the cloud's queue, so the account check cannot be answered within the 0.2 s set
    // above. The store then starts as if there were an account, although the container has none.
    cloud->queue().async([&] { release.acquire(); });
    auto& store = Store::shared();
    EXPECT_TRUE(store.hasCloudAccount()) << "no answer in time is no news";
    Counter reloads(Store::didReloadNotification, store);
    // The queue has to be let go before settling, because settleCloud() waits on it. The check
    // then gets its answer, and the difference from what was assumed leads to one reload.
    release.release();
    settleCloud(cloud);
    EXPECT_FALSE(store.hasCloudAccount()) << "the late answer is taken";
    EXPECT_EQ(reloads.count, 1);
    EXPECT_FALSE(store.sharedPersistentStore());
}

// The change is announced while the cloud's queue is held, and the release comes only after that
// call. If the check waited on the main queue, it would be waiting for a release that the same
// thread has yet to make.
TEST_F(CloudTest, AnAccountChangeIsCheckedOffTheMainQueue)
{
    auto& store = Store::shared();
    settleCloud();
    ASSERT_TRUE(store.hasCloudAccount());
    QSemaphore release;
    auto cloud = CloudContainer::default_();
    cloud->queue().async([&] { release.acquire(); });
    store.cloudAccountChanged();
    // Queued behind the held block, so the account disappears on the cloud's own queue after the
    // change was announced. The store has to end up without an account all the same.
    cloud->queue().async([&] { cloud->setAccount(CloudAccount{}); });
    release.release();
    settleCloud(cloud);
    EXPECT_FALSE(store.hasCloudAccount());
    EXPECT_FALSE(store.sharedPersistentStore());
}

TEST_F(CloudTest, TheSyncIndicatorTurnsOffOnlyAfterAQuietSecond)
{
    auto& store = Store::shared();
    int changes = 0, otherChanges = 0;
    // Observers are tied to a QObject. This one lives to the end of the test, while the other is
    // destroyed on the way to show that its callback stops.
    QObject owner;
    SyncingState::addObserver(&owner, [&] { ++changes; });
    auto other = std::make_unique<QObject>();
    SyncingState::addObserver(other.get(), [&] { ++otherChanges; });
    settleCloud();
    // Loading the store may bring mirroring events of its own. Waiting longer than the quiet
    // second lets the indicator go off, so the counters can be set to zero from a known state.
    driver->advance(1.1);
    ASSERT_FALSE(store.isSyncing());
    changes = otherChanges = 0;
    auto& container = store.persistentContainer();
    // An event without an end date is still running; one with an end date is finished. The queue
    // is run after posting so that the store has handled the event before the next line looks.
    const auto post = [&](bool finished, std::optional<platform::CloudError> error = std::nullopt) {
        platform::MirroringEvent event;
        event.startDate = QDateTime::currentDateTime();
        if (finished)
            event.endDate = event.startDate;
        event.error = error;
        platform::NotificationCenter::default_().post(
            platform::MirroringContainer::eventChangedNotification, &container,
            {{platform::MirroringContainer::eventKey, QVariant::fromValue(event)}});
        driver->runPending();
    };
    // The steps in time: a start turns the indicator on, an end begins the quiet second, and a new
    // start 0.5 s later calls the switch-off back. One more second passes, well beyond the first
    // deadline, and the indicator is still on. Observers have heard one change, not three.
    post(false);
    EXPECT_TRUE(store.isSyncing());
    post(true);
    driver->advance(0.5);
    post(false);
    driver->advance(1.0);
    EXPECT_TRUE(store.isSyncing());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(otherChanges, 1) << "every observer hears, not just the last one added";
    // Destroying the owner is all that is done to end the observation; there is no call to remove
    // it.
    other.reset();
    // The end of this event begins a new quiet second even though it carries an error, so the
    // indicator goes off after 1.0 s and the second change is counted.
    post(true, platform::CloudError{platform::CloudError::PartialFailure, QStringLiteral("some"), {}});
    EXPECT_FALSE(store.fixError()) << "a partial failure is no error to repair";
    driver->advance(1.0);
    EXPECT_FALSE(store.isSyncing());
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(otherChanges, 1) << "an observer that is gone is not called";

    // An internal error is kept as one to repair, unlike the partial failure. The repair still
    // does not start, since it belongs to work in the shared store.
    post(true, platform::CloudError{platform::CloudError::InternalError, QStringLiteral("broken"), {}});
    driver->runPending();
    EXPECT_TRUE(store.fixError());
    EXPECT_TRUE(store.needsFix()) << "no repair while the private store is active";

    // The first container's address is kept to serve as the sender of a late event, because the
    // reload puts another container in its place.
    auto* old = &container;
    store.loadStore(nullptr, true);
    settleCloud();
    driver->advance(1.1);
    ASSERT_FALSE(store.isSyncing());
    // It has no end date, so coming from the current container it would turn the indicator on.
    // Staying off shows that the sender is compared.
    platform::MirroringEvent stale;
    platform::NotificationCenter::default_().post(
        platform::MirroringContainer::eventChangedNotification, old,
        {{platform::MirroringContainer::eventKey, QVariant::fromValue(stale)}});
    driver->runPending();
    EXPECT_FALSE(store.isSyncing()) << "events of a replaced container are ignored";
}

// A starts a check and B, C and D ask while it is under way. None of them is dropped or merged
// into silence, and the answers come in the order of asking.
TEST_F(CloudTest, ShareChecksRunOneAtATimeAndAnswerEveryCaller)
{
    auto& store = Store::shared();
    settleCloud();
    std::vector<char> answered;
    store.checkShareStatus([&](const auto&) { answered.push_back('A'); });
    for (char name : {'B', 'C', 'D'})
        store.checkShareStatus([&, name](const auto&) { answered.push_back(name); });
    settleCloud();
    EXPECT_EQ(answered, (std::vector<char>{'A', 'B', 'C', 'D'}));

    pantry::Settings::shared().setICloudContainer(pantry::Settings::Container::shared);
    Counter reloads(Store::didReloadNotification, store);
    Counter sharing(Store::sharingStatusDidChangeNotification, store);
    pantry::Settings::shared().setICloudSyncEnabled(false);
    // Turning sync off may itself reload the store. The count is taken afterwards, so the one
    // reload expected below belongs to the share check.
    const int afterSwitch = reloads.count;
    bool done = false;
    store.checkShareStatus([&](const auto& share) {
        done = true;
        EXPECT_FALSE(share);
    });
    // Nothing is settled between the call and this line, so the answer has to come within the
    // call. The check also takes the shared role back to private, which accounts for the one
    // reload and the one sharing notification.
    EXPECT_TRUE(done) << "with sync off the check ends at once";
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::private_);
    EXPECT_EQ(reloads.count, afterSwitch + 1);
    EXPECT_EQ(sharing.count, 1);
}

// Follows one share through its life: made, failed to save, saved, joined by a participant,
// stopped. The owner keeps working in the private store throughout, so changes of role bring no
// reload.
TEST_F(CloudTest, OwnerAndParticipantRolesFollowTheShare)
{
    auto& alice = Store::shared();
    settleCloud();
    Counter reloads(Store::didReloadNotification, alice);
    Counter sharing(Store::sharingStatusDidChangeNotification, alice);

    auto share = createShare(alice, CloudContainer::default_());
    ASSERT_TRUE(share);
    EXPECT_EQ(share->fields.value(CloudRecord::shareTypeKey).toString(), QStringLiteral("recipe.nimo.Recipes"));
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::private_)
        << "the role follows once the sharing screen reports the saved share";
    alice.cloudSharingControllerFailedToSaveShare(
        {platform::CloudError::NetworkUnavailable, QStringLiteral("offline"), {}});
    settleCloud();
    // A failed save leaves the role alone and posts nothing.
    EXPECT_EQ(sharing.count, 0);
    alice.cloudSharingControllerDidSaveShare();
    settleCloud();
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::owner);
    EXPECT_EQ(sharing.count, 1);
    EXPECT_EQ(reloads.count, 0);

    // Bob is invited read-only: raised once when first seen, never again.
    share = alice.share();
    ASSERT_TRUE(share);
    share->participants.push_back(
        {QStringLiteral("bob"), CloudParticipant::Role::PrivateUser, CloudParticipant::Permission::ReadOnly, false});
    saveShare(CloudContainer::default_(), *share);
    // Two checks are made, and after the second the raised permission has to be visible in
    // alice.share() as well as in the cloud.
    alice.checkShareStatus();
    settleCloud();
    ASSERT_TRUE(alice.share());
    alice.checkShareStatus();
    settleCloud();
    auto raised = *alice.share();
    ASSERT_TRUE(raised.participant(QStringLiteral("bob")));
    EXPECT_EQ(raised.participant(QStringLiteral("bob"))->permission, CloudParticipant::Permission::ReadWrite);
    // Bob is known by now, so setting him back to read-only counts as the owner's decision.
    // Another check would undo it if the raising looked at the permission alone and not at who was
    // seen before.
    raised.participant(QStringLiteral("bob"))->permission = CloudParticipant::Permission::ReadOnly;
    saveShare(CloudContainer::default_(), raised);
    alice.checkShareStatus();
    settleCloud();
    EXPECT_EQ(alice.share()->participant(QStringLiteral("bob"))->permission, CloudParticipant::Permission::ReadOnly)
        << "a permission the owner changed afterwards stands";

    // Stopping the share: owner to none, no reload.
    CloudContainer::default_()->privateCloudDatabase().modifyRecords(
        {}, {alice.share()->recordID}, platform::CloudDatabase::SavePolicy::ChangedKeys, {}, {}, {});
    // The share is gone from the cloud before the store is told that sharing has stopped, so the
    // check that follows finds none.
    settleCloud();
    const int reloadsBefore = reloads.count;
    alice.cloudSharingControllerDidStopSharing();
    settleCloud();
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::private_);
    EXPECT_EQ(reloads.count, reloadsBefore);
    EXPECT_FALSE(alice.share());
}

TEST_F(CloudTest, ManagingTheShareHoldsTheTappedViewUntilTheShareIsFound)
{
    struct View : ShareSourceView {
        bool cell = false;
        double alpha = 1.0;
        // Stays true once the content was dimmed at all, so a short dimming that was already
        // undone is still noticed.
        bool dimmed = false;
        bool interactive = true;
        bool isListCell() const override { return cell; }
        void setContentAlpha(double value) override
        {
            alpha = value;
            dimmed = dimmed || value < 1.0;
        }
        void setUserInteractionEnabled(bool enabled) override { interactive = enabled; }
    };
    auto& store = Store::shared();
    settleCloud();
    auto row = std::make_shared<View>();
    row->cell = true;
    std::optional<Store::SharingSheet> sheet;
    store.manageShare(row, [&](const Store::SharingSheet& s) { sheet = s; });
    // Holds before anything is settled: the row is dimmed and locked inside manageShare() itself,
    // so a second tap cannot get in while the share is looked up.
    EXPECT_EQ(row->alpha, 0.5);
    EXPECT_FALSE(row->interactive);
    settleCloud();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(row->interactive) << "held until 0.3 s after the share was looked up";
    // The wait runs on the driver's clock. The sheet is already there at this point; the row is
    // given back 0.3 s later.
    driver->advance(0.3);
    EXPECT_EQ(row->alpha, 1.0);
    EXPECT_TRUE(row->interactive);
    EXPECT_FALSE(sheet->share);
    EXPECT_TRUE(sheet->prepare);
    EXPECT_EQ(sheet->availablePermissions, 10);
    // The sheet refers weakly to the view and the delegate, so both have to be locked before use.
    // The delegate is the store itself, which also supplies the title.
    EXPECT_EQ(sheet->sourceView.lock(), row);
    ASSERT_EQ(sheet->delegate.lock().get(), &store);
    EXPECT_EQ(sheet->delegate.lock()->itemTitle(), QStringLiteral("Recipes"));

    // An unreachable cloud shows nothing; a view that is no list row is not dimmed.
    CloudContainer::default_()->setAccount(
        CloudAccount{QStringLiteral("alice"), folder.file(QStringLiteral("cloud.sqlite/unreachable.sqlite"))});
    // The path just set treats the file cloud.sqlite as a folder, so no database can be opened
    // there and the lookup fails.
    auto button = std::make_shared<View>();
    sheet.reset();
    store.manageShare(button, [&](const Store::SharingSheet& s) { sheet = s; });
    settleCloud();
    driver->advance(0.3);
    // The sheet was emptied before the call, so it would be filled if the callback had run. Even
    // without a sheet the view has to become usable again.
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(button->dimmed);
    EXPECT_TRUE(button->interactive);
}

TEST_F(CloudTest, AParticipantWorksInTheSharedStoreAndKeepsItOffline)
{
    auto& alice = Store::shared();
    settleCloud();
    ASSERT_EQ(save(pageRecipe(QStringLiteral("soup"), QStringLiteral("Soup"))), std::nullopt);
    // Sends the recipe to the cloud before the share is made, so that there is something for bob
    // to find in it.
    alice.persistentContainer().synchronize();
    auto share = createShare(alice, CloudContainer::default_());
    ASSERT_TRUE(share);
    alice.checkShareStatus();
    settleCloud();
    // The share is read back after a check and bob is added to that copy; then it is saved and
    // mirrored again, so that his device meets a share that already lists him.
    share = alice.share();
    share->participants.push_back(
        {QStringLiteral("bob"), CloudParticipant::Role::PrivateUser, CloudParticipant::Permission::ReadWrite, false});
    saveShare(CloudContainer::default_(), *share);
    alice.persistentContainer().synchronize();

    // Bob has a folder and a container of his own. What he has in common with alice is the cloud's
    // database file behind the account.
    test::SecondDevice bob(folder.file(QStringLiteral("bob")), account(QStringLiteral("bob")));
    Counter reloads(Store::didReloadNotification, bob.store());
    Counter sharing(Store::sharingStatusDidChangeNotification, bob.store());
    // The block runs as bob's device. Accepting comes before the check, because the check can only
    // find the share after he has joined. The zone is named together with its owner alice, since
    // it lies in her database and not in his.
    bob.on([&] {
        settleCloud(bob.cloud());
        bob.store().persistentContainer().acceptShareInvitation(
            {share->recordID.recordName, {share->recordID.zoneID.zoneName, QStringLiteral("alice")}}, {});
        settleCloud(bob.cloud());
        bob.store().checkShareStatus();
        settleCloud(bob.cloud());
    });
    // Read outside bob's block: this is the role that his check left in the settings.
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::shared);
    EXPECT_GE(reloads.count, 1);
    EXPECT_GE(sharing.count, 1);
    ASSERT_TRUE(bob.store().sharedPersistentStore());
    EXPECT_EQ(bob.store().activePersistentStore(), bob.store().sharedPersistentStore());

    // Offline, the mirrored share keeps the role and the collection stays readable; nothing
    // is made in the place of the cloud that is gone.
    const QString gone = folder.file(QStringLiteral("missing/none/cloud.sqlite"));
    bob.on([&] {
        // The account keeps its user and gets a path whose folders do not exist. This is a cloud
        // out of reach, not a sign-out, so hasCloudAccount() stays true and the status says
        // temporarily unavailable.
        bob.cloud()->setAccount(CloudAccount{QStringLiteral("bob"), gone});
        settleCloud(bob.cloud());
        bob.store().checkShareStatus();
        settleCloud(bob.cloud());
    });
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::shared);
    EXPECT_TRUE(bob.store().hasCloudAccount());
    EXPECT_EQ(bob.store().accountStatus(), platform::CloudAccountStatus::TemporarilyUnavailable);
    ASSERT_TRUE(bob.store().sharedPersistentStore());
    EXPECT_EQ(bob.store().activePersistentStore(), bob.store().sharedPersistentStore());
    auto request = RecipeObject::fetchRequest();
    // The fetch is limited to the shared store, so the one recipe found is the mirrored copy of
    // alice's soup.
    request.affectedStores = std::vector{bob.store().sharedPersistentStore()};
    EXPECT_EQ(bob.store().viewContext()->fetch<RecipeObject>(request).objects.size(), 1u);
    // Opening a database can create its file. Neither the file nor the first of the missing
    // folders may appear, or an unreachable cloud would be replaced by an empty one.
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("missing"))));
}

TEST_F(CloudTest, TwoDevicesOfOneAccountShareTheirRecipes)
{
    auto& phone = Store::shared();
    settleCloud();
    // Same user as the phone with a folder of its own, so recipes travel through the private
    // database and no share is needed.
    test::SecondDevice tablet(folder.file(QStringLiteral("tablet")), account(QStringLiteral("alice")));
    auto recipe = pageRecipe(QStringLiteral("r-1"), QStringLiteral("Soup"), {"Dinner"}, {picture(Qt::red)});
    ASSERT_EQ(save(recipe), std::nullopt);
    // Order matters: the phone sends its changes first, then the tablet fetches them. The other
    // way round the tablet would find nothing.
    phone.persistentContainer().synchronize();
    tablet.on([&] {
        tablet.store().persistentContainer().synchronize();
        settleCloud(tablet.cloud());
    });
    auto request = RecipeObject::fetchRequest();
    auto seen = tablet.store().viewContext()->fetch<RecipeObject>(request).objects;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->title(), QStringLiteral("Soup"));
    EXPECT_EQ(seen[0]->categories(), QStringList({"Dinner"}));
    // The category and the picture are checked as well as the title, since a recipe that arrived
    // without what hangs on it would pass a count alone.
    EXPECT_EQ(seen[0]->allImages().size(), 1);
}

TEST_F(CloudTest, NewRecipesOfAParticipantGoToTheSharedStoreAndTheShare)
{
    auto& alice = Store::shared();
    settleCloud();
    auto share = createShare(alice, CloudContainer::default_());
    ASSERT_TRUE(share);
    alice.checkShareStatus();
    settleCloud();
    share = alice.share();
    share->participants.push_back(
        {QStringLiteral("bob"), CloudParticipant::Role::PrivateUser, CloudParticipant::Permission::ReadWrite, false});
    saveShare(CloudContainer::default_(), *share);
    ASSERT_EQ(save(pageRecipe(QStringLiteral("owned"), QStringLiteral("Owner's"))), std::nullopt);
    // Compares store identifiers, which tell in which file the object lives. Sharing does not move
    // an owner's new recipes out of the private store.
    EXPECT_EQ(RecipeObject::find(QStringLiteral("owned"))->objectID().storeIdentifier(),
              alice.privatePersistentStore()->identifier())
        << "an owner saves into the private store";
    // The owner's recipe is sent to the cloud before bob joins.
    alice.persistentContainer().synchronize();

    test::SecondDevice bob(folder.file(QStringLiteral("bob")), account(QStringLiteral("bob")));
    bob.on([&] {
        settleCloud(bob.cloud());
        bob.store().persistentContainer().acceptShareInvitation(
            {share->recordID.recordName, {share->recordID.zoneID.zoneName, QStringLiteral("alice")}}, {});
        settleCloud(bob.cloud());
        bob.store().checkShareStatus();
        settleCloud(bob.cloud());
    });
    ASSERT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::shared);
    ASSERT_TRUE(bob.store().share());

    // Bob's device plays the app now.
    Store::setShared(std::shared_ptr<Store>(&bob.store(), [](Store*) {}));
    // save(), find() and the import work on the shared Store instance, so it was pointed at bob's
    // store above. The pointer has an empty deleter because bob owns that store.
    bob.on([&] {
        EXPECT_EQ(save(pageRecipe(QStringLiteral("bobs"), QStringLiteral("Bob's"))), std::nullopt);
        settleCloud(bob.cloud());
        const auto saved = RecipeObject::find(QStringLiteral("bobs"));
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->objectID().storeIdentifier(), bob.store().sharedPersistentStore()->identifier());
        EXPECT_EQ(bob.store().persistentContainer().fetchShares(platform::ObjectIDList{saved->objectID()}).size(), 1u)
            << "the new recipe is in the collection's share";

        // The import starts from documents staged in the local store, which is separate from the
        // library. They are inserted and saved on that context's own queue.
        auto local = LocalStore::shared().backgroundContext();
        // Optional, so that an import that has not answered differs from one that answered 0.
        std::optional<int> imported;
        local->performAndWait([&] {
            std::vector<std::shared_ptr<DocumentRecipeObject>> staged;
            for (int i = 0; i < 3; ++i) {
                staged.push_back(local->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject")));
                staged.back()->setString(QStringLiteral("id"), QStringLiteral("imported-%1").arg(i));
            }
            // Saved before the import is called, so the staged documents are stored by the time
            // they are copied into the library.
            ASSERT_TRUE(LocalStore::shared().saveBackgroundContext().ok());
            DocumentRecipeObject::importIntoLibrary(staged, [&](int count) { imported = count; });
        });
        settleCloud(bob.cloud());
        EXPECT_EQ(imported, 3);
        // Checked one by one: a batch has to put all three copies into the share, not just the
        // first or the last.
        for (int i = 0; i < 3; ++i) {
            const auto copy = RecipeObject::find(QStringLiteral("imported-%1").arg(i));
            ASSERT_TRUE(copy);
            EXPECT_EQ(bob.store().persistentContainer().fetchShares(platform::ObjectIDList{copy->objectID()}).size(),
                      1u);
        }

        // After a mirroring error the repair looks once for objects no share holds; the
        // mirroring has exported everything, so nothing is shared again and nothing reloads.
        LogLines log(QStringLiteral("NIMO-FIXABLES in "));
        // Counts from here on, so the reloads from joining are left out and a repair that reloads
        // would show up as 1.
        Counter reloads(Store::didReloadNotification, bob.store());
        // An event with an end date and an internal error, sent in the name of bob's container.
        // Events of another container would be ignored.
        const auto mirroringError = [&] {
            platform::MirroringEvent event;
            event.endDate = QDateTime::currentDateTime();
            event.error = platform::CloudError{platform::CloudError::InternalError, QStringLiteral("broken"), {}};
            platform::NotificationCenter::default_().post(
                platform::MirroringContainer::eventChangedNotification, &bob.store().persistentContainer(),
                {{platform::MirroringContainer::eventKey, QVariant::fromValue(event)}});
        };
        // Needed as the starting point, because needsFix() going to false is the sign that the
        // repair has started. Here the shared store is active, which is what lets the repair run.
        ASSERT_TRUE(bob.store().needsFix());
        mirroringError();
        settleCloud(bob.cloud());
        EXPECT_TRUE(bob.store().fixError());
        EXPECT_FALSE(bob.store().needsFix()) << "the repair started";
        EXPECT_EQ(log.count(), 1) << "the unshared objects were looked for";
        EXPECT_EQ(reloads.count, 0);
        // The same error again: the log still has one line, so the second event did not start
        // another search.
        mirroringError();
        settleCloud(bob.cloud());
        EXPECT_EQ(log.count(), 1) << "a repair runs once per process";
        EXPECT_EQ(reloads.count, 0);
    });
    // Lets go of bob's store before bob goes out of scope; otherwise Store::shared() would be left
    // pointing at a destroyed store.
    Store::setShared(nullptr);
}

TEST_F(CloudTest, AnInvitationLinkJoinsTheCollectionWithThePermissionItGives)
{
    auto& alice = Store::shared();
    settleCloud();
    ASSERT_TRUE(createShare(alice, CloudContainer::default_()));
    // The check lets alice's store learn of the share just made, before an invitation to it is
    // asked for.
    alice.checkShareStatus();
    settleCloud();
    std::optional<platform::Result<QString>> link;
    alice.makeInvitation(false, true, [&](const platform::Result<QString>& made) { link = made; });
    settleCloud();
    // Tests two things in turn: that an answer came, and that the answer is a link and not an
    // error.
    ASSERT_TRUE(link && *link);
    EXPECT_TRUE(link->value().startsWith(QStringLiteral("nimo://invitation/")));

    test::SecondDevice bob(folder.file(QStringLiteral("bob")), account(QStringLiteral("bob")));
    std::vector<bool> outcomes;
    bob.on([&] {
        settleCloud(bob.cloud());
        // Five tries: a malformed token, a link that is no invitation, a token of 64 letters that
        // was not handed out, the real link, and the real link again. A true in fourth place alone
        // shows that the earlier failures did not spoil the link and that using it did.
        for (const QString& tried :
             {QStringLiteral("nimo://invitation/'; DROP TABLE records; --"), QStringLiteral("nimo://recipe/1"),
              QStringLiteral("nimo://invitation/") + QString(64, QLatin1Char('a')), link->value(), link->value()}) {
            bob.store().acceptInvitation(
                tried, [&](const platform::Result<void>& accepted) { outcomes.push_back(accepted.ok()); });
            // Each try is settled before the next, so the outcomes keep their order and the link
            // is already used up when it comes the second time.
            settleCloud(bob.cloud());
        }
    });
    EXPECT_EQ(outcomes, (std::vector<bool>{false, false, false, true, false})) << "only the link made, and only once";
    EXPECT_EQ(pantry::Settings::shared().iCloudContainer(), pantry::Settings::Container::shared);
    EXPECT_EQ(bob.store().activePersistentStore(), bob.store().sharedPersistentStore());

    // The owner's checks keep the read-only permission chosen with the link.
    for (int check = 0; check < 2; ++check) {
        // A participant seen for the first time with read-only permission would normally be raised
        // to read and write. Two checks give that every chance to happen, and the permission that
        // came with the link has to stand.
        alice.checkShareStatus();
        settleCloud();
    }
    ASSERT_TRUE(alice.share() && alice.share()->participant(QStringLiteral("bob")));
    EXPECT_EQ(alice.share()->participant(QStringLiteral("bob"))->permission, CloudParticipant::Permission::ReadOnly);
}
