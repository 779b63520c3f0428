/*
 * Drives the sync preferences page and the sharing screen it opens against a cloud kept in a local
 * database file, and checks the wording of the sharing summary by itself. The fixture signs alice
 * in through the settings and makes a matching container the default before a page is opened.
 * Tests then act through rows and buttons as a user would, and pump the cloud queue, the stores
 * and the event loop until the expected state shows. What they compare is rows, alerts, stored
 * settings and the store's own share. Store, settings, hooks and default container are
 * process-wide, so each test relies on setup and teardown to reset them.
 */
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/Importer.h"
#include "app/filescreens/Install.h"
#include "app/preferences/CloudSharingController.h"
#include "app/preferences/Install.h"
#include "app/preferences/PreferencesController.h"
#include "app/preferences/PreferencesHooks.h"
#include "app/preferences/SharingSummary.h"
#include "app/preferences/SyncPrefsViewController.h"
#include "app/shell/AppServices.h"
#include "app/shell/Localized.h"
#include "app/store/DocumentObjects.h"
#include "app/store/RecipeObject.h"
#include "framework/model/Settings.h"
#include "framework/ui/Controls.h"
#include "framework/ui/MessageViews.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/Queue.h"
#include "tests/app/preferences/PrefsTesting.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/SecondDevice.h"
#include "tests/support/TempFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>

using namespace nimo;
using namespace nimo::test;
using pantry::Settings;
using platform::CloudAccount;
using platform::CloudContainer;
using platform::CloudParticipant;
using platform::CloudRecord;

namespace {

// The defaults suit most callers: a participant is a private user with write permission unless a
// role is given. An empty name stands for somebody whose name isn't known, which the summary has
// to count rather than print.
CloudParticipant person(const QString& name, bool accepted,
                        CloudParticipant::Role role = CloudParticipant::Role::PrivateUser)
{
    CloudParticipant participant;
    participant.userName = name;
    participant.accepted = accepted;
    participant.role = role;
    participant.permission = CloudParticipant::Permission::ReadWrite;
    return participant;
}

// The zone belongs to carol whoever looks at it. The viewer is a separate name and needn't be
// among the participants, which lets a case describe a viewer the share doesn't know.
CloudRecord shareOf(const QString& viewer, std::vector<CloudParticipant> participants)
{
    CloudRecord share = CloudRecord::zoneWideShare({platform::MirroringContainer::zoneName, QStringLiteral("carol")});
    share.participants = std::move(participants);
    share.currentUserName = viewer;
    return share;
}

class SyncPageTest : public StoreFixture {
protected:
    // The order matters: leftovers of earlier runs are removed first, then alice is written to the
    // settings, then the container is made for that same account. If settings and container named
    // different accounts, the page and the store would disagree from the start.
    void SetUp() override
    {
        StoreFixture::SetUp();
        platform::Defaults::standard().remove(QStringLiteral("sync.share.participants-seen"));
        if (const auto accounts = platform::Defaults::suite(QStringLiteral("accounts")))
            for (const char* key : {"cloud.user", "cloud.server", "cloud.database"})
                accounts->remove(QString::fromLatin1(key));
        // As on a machine where the user signed in: the settings name the account the cloud uses.
        ASSERT_TRUE(account("alice").makeCurrent(QString(), *testing.passwords));
        CloudContainer::setDefault(
            std::make_shared<CloudContainer>(QStringLiteral("nimo.test"), account("alice"), testing.passwords));
    }
    // Hooks and services are emptied because one test installs the program's own. The default
    // container goes last, after the fixture has taken down the stores that work with it.
    void TearDown() override
    {
        PreferencesHooks::shared() = {};
        AppServices::shared() = {};
        StoreFixture::TearDown();
        CloudContainer::setDefault(nullptr);
    }

    // Every user gets the same database file, so accounts made here meet in one cloud. That is how
    // a link made by alice can be accepted by bob.
    CloudAccount account(const QString& user) const { return {user, folder.file(QStringLiteral("cloud.sqlite"))}; }

    // Runs the cloud's queue, the stores and the main queue until the condition holds.
    bool until(const std::function<bool()>& done,
               const std::shared_ptr<CloudContainer>& cloud = CloudContainer::default_())
    {
        // The condition is tested before any work is run, so one that already holds returns at
        // once. Otherwise there are up to 200 rounds with a 2 ms sleep each, at least 0.4 seconds,
        // and one last test after the final round. The empty block makes the caller wait for the
        // cloud queue to get to it, before the main queue and stores take up what came of it.
        for (int round = 0; round < 200; ++round) {
            if (done())
                return true;
            cloud->queue().sync([] {});
            QCoreApplication::processEvents();
            settle();
            QThread::msleep(2);
        }
        return done();
    }
    // A condition that can't hold uses up all 200 rounds, which gives work without a visible end
    // time to finish. Use it where there is no state to wait for, as it costs the full wait every
    // time.
    void quiet(const std::shared_ptr<CloudContainer>& cloud = CloudContainer::default_())
    {
        until([] { return false; }, cloud);
    }
    // Signs out on the page (sync being off), then switches sync on as the user does.
    void signOutAndSwitchSyncOn(SyncPrefsViewController& page)
    {
        // The store learns of the sign-out later than the tap, so the switch waits for it;
        // otherwise sync could come on while the account still counts as present. An ASSERT that
        // fails here leaves only this helper, not the calling test.
        page.select(QStringLiteral("cloud.account.remove"));
        ASSERT_TRUE(until([] { return !Store::shared().hasCloudAccount(); }));
        EXPECT_TRUE(flip(page, Settings::iCloudSyncEnabledKey));
    }

    // Holds the cloud file as well as the second device's directory. It is declared before the
    // preferences helper and so outlives it.
    TempFolder folder;
    PrefsTesting testing;
};

} // namespace

TEST(SharingSummary, NamesThePeopleAndCountsTheRest)
{
    using Role = CloudParticipant::Role;
    // All cases are seen by carol, the owner, who is left out of the count. In the first, ann and
    // ben are named, the accepted participant with no name becomes "1 other person", and x, y and
    // z haven't accepted, which gives "Invited: 3". A name of one space counts as no name. With no
    // names at all just the number remains, and a line that would count nobody is dropped.
    const struct {
        std::vector<CloudParticipant> participants;
        QStringList lines;
    } cases[] = {
        {{person("carol", true, Role::Owner), person("ann", true), person("ben", true), person("", true),
          person("x", false), person("y", false), person("z", false)},
         {"People: ann, ben and 1 other person", "Invited: 3"}},
        {{person("carol", true, Role::Owner), person("ann", true), person("", true), person(" ", true)},
         {"People: ann and 2 other people"}},
        {{person("carol", true, Role::Owner), person("", true), person("", true)}, {"People: 2"}},
        {{person("carol", true, Role::Owner), person("x", false)}, {"Invited: 1"}},
        {{person("carol", true, Role::Owner)}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharingSummary::lines(shareOf("carol", c.participants)), c.lines);

    EXPECT_TRUE(SharingSummary::isOwnedByCurrentUser(
        shareOf("carol", {person("carol", true, Role::Owner), person("ann", true)})));
    EXPECT_FALSE(SharingSummary::isOwnedByCurrentUser(
        shareOf("ann", {person("carol", true, Role::Owner), person("ann", true)})));
    // Edge cases of an incomplete list: with no participants there is neither an owner nor an
    // entry for the viewer, and the answer is yes. With ann alone the viewer is found but no owner
    // is, and the answer is no.
    EXPECT_TRUE(SharingSummary::isOwnedByCurrentUser(shareOf("nobody", {}))) << "neither known";
    EXPECT_FALSE(SharingSummary::isOwnedByCurrentUser(shareOf("ann", {person("ann", true)})))
        << "only one of the two known";
}

TEST_F(SyncPageTest, TheSyncSwitchShowsSharingOnlyWithAnAccountAndWarnsWithoutOne)
{
    Store::shared();
    // The account status arrives through the queues, so it is awaited before the page opens; the
    // sharing section depends on it.
    ASSERT_TRUE(until([] { return Store::shared().hasCloudAccount(); }));
    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    quiet();
    EXPECT_EQ(sectionIds(*page), (QStringList{"icloud-sync", "sync-account", "icloud-sharing"}));
    EXPECT_FALSE(page->warningView());

    QObject owner;
    int switched = 0;
    Settings::shared().add(&owner, Settings::iCloudSyncEnabledKey, [&] { ++switched; });
    EXPECT_FALSE(flip(*page, Settings::iCloudSyncEnabledKey));
    EXPECT_FALSE(Settings::shared().iCloudSyncEnabled());
    EXPECT_EQ(switched, 1);
    // No pumping happens between the switch and this check, so the section has to go in the same
    // call that changes the setting.
    EXPECT_EQ(sectionIds(*page), (QStringList{"icloud-sync", "sync-account"})) << "at once, without a status check";

    // Signing out while sync is off, then switching it on, shows the warning above the rows.
    signOutAndSwitchSyncOn(*page);
    EXPECT_TRUE(CloudAccount::fromSettings().userName.isEmpty());
    ASSERT_TRUE(page->warningView());
    EXPECT_FALSE(page->warningView()->isHidden());
    // Above the first row, in the room the list leaves it, scrolling away with the rows.
    QAbstractItemView* list = page->collectionView();
    // Gives the warning's lower edge in viewport coordinates. Above zero some of it can still be
    // in view; at zero or below it has scrolled off the top. It is worked out afresh at each call
    // because scrolling moves it.
    const auto warningBottom = [&] {
        return page->warningView()->mapTo(list->viewport(), QPoint(0, page->warningView()->height())).y();
    };
    const QModelIndex first = page->modelIndex({page->entry(Settings::iCloudSyncEnabledKey)});
    EXPECT_LE(warningBottom(), list->visualRect(first).top());
    EXPECT_GT(warningBottom(), 0);
    // A scroll bar clamps its value to its range, so the window is made low enough for the rows to
    // overflow. Scrolling by the lower edge, say 80, should then bring that edge to 0.
    sheet.resize(700, 500);
    QApplication::processEvents();
    list->verticalScrollBar()->setValue(warningBottom());
    QApplication::processEvents();
    EXPECT_LE(warningBottom(), 0) << "scrolled out of sight with the rows";
    EXPECT_LE(warningBottom(), list->visualRect(first).top());
    list->verticalScrollBar()->setValue(0);
    sheet.resize(700, 900);
    EXPECT_EQ(sectionIds(*page), (QStringList{"icloud-sync", "sync-account"}));

    // Signing in again (the cloud file this machine used, a user name) removes it.
    type(*page, QStringLiteral("cloud.user"), QStringLiteral("alice"));
    page->select(QStringLiteral("cloud.account.save"));
    // Both conditions are needed: the store can know the account before the page has taken its
    // warning down.
    ASSERT_TRUE(until([&] { return Store::shared().hasCloudAccount() && !page->warningView(); }));
    EXPECT_EQ(CloudAccount::fromSettings().userName, QStringLiteral("alice"));
    EXPECT_EQ(Store::shared().cloudContainer()->account().userName, QStringLiteral("alice"));
    EXPECT_TRUE(testing.alerts.isEmpty());
}

TEST_F(SyncPageTest, AServerAccountKeepsItsPasswordInTheKeyringAndAFailedSaveIsShown)
{
    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    quiet();
    // A malformed server name is turned down on the spot, which is why the alert is counted
    // straight after the tap, without waiting. The account in the settings must still be alice's.
    type(*page, QStringLiteral("cloud.server"), QStringLiteral("not a server!"));
    type(*page, QStringLiteral("cloud.user"), QStringLiteral("bob"));
    type(*page, QStringLiteral("cloud.password"), QStringLiteral("pw"));
    page->select(QStringLiteral("cloud.account.save"));
    ASSERT_EQ(testing.alerts.size(), 1);
    EXPECT_EQ(CloudAccount::fromSettings().userName, QStringLiteral("alice")) << "nothing stored";

    // With a keyring that refuses to store, the password can't be kept, and the account must not
    // be kept either. Both name and server are checked afterwards, since a half-written account
    // would point the sync at a server without its password.
    AccountForm::passwords() = std::make_shared<BrokenKeyring>();
    type(*page, QStringLiteral("cloud.server"), QStringLiteral("sync.example:5432/nimo"));
    page->select(QStringLiteral("cloud.account.save"));
    ASSERT_TRUE(until([&] { return testing.alerts.size() == 2; }));
    EXPECT_EQ(testing.alerts.last().message, BrokenKeyring::refused().message);
    EXPECT_EQ(CloudAccount::fromSettings().userName, QStringLiteral("alice"));
    EXPECT_TRUE(CloudAccount::fromSettings().server.isEmpty());

    AccountForm::passwords() = testing.passwords;
    // Only the password is typed again. Server and user name have to have stayed in the form after
    // the failed save, or bob's account couldn't be stored now.
    type(*page, QStringLiteral("cloud.password"), QStringLiteral("pw"));
    page->select(QStringLiteral("cloud.account.save"));
    // Saved, and the store told: the sync then uses the new account.
    ASSERT_TRUE(until([] { return Store::shared().cloudContainer()->account().userName == "bob"; }));
    // Read back from the settings rather than from the form. The password is then looked up under
    // the key this stored account yields, so what was saved must be enough to find it again.
    const CloudAccount stored = CloudAccount::fromSettings();
    EXPECT_EQ(stored.server, QStringLiteral("sync.example:5432/nimo")) << stored.databasePath.toStdString();
    // An account uses either a server or a file, and the file path alice had must not linger
    // beside bob's server.
    EXPECT_TRUE(stored.databasePath.isEmpty());
    const auto password = testing.passwords->password(CloudAccount::keyringService, stored.passwordKey());
    ASSERT_TRUE(password);
    EXPECT_EQ(*password, QStringLiteral("pw"));
    EXPECT_EQ(Store::shared().cloudContainer()->account().server, stored.server);
    // Still the two alerts of the failed attempts, so the successful save raised none.
    EXPECT_EQ(testing.alerts.size(), 2);
    // Lets the work begun by the change of account run before teardown takes the stores away.
    quiet();
}

TEST_F(SyncPageTest, TheOwnerMakesInvitesChangesAndStopsTheShare)
{
    auto& alice = Store::shared();
    ASSERT_TRUE(until([&] { return alice.hasCloudAccount(); }));
    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    quiet();

    page->select(QStringLiteral("sharing-manage"));
    // The tap only starts a look-up of the share, and the screen is pushed when that has answered.
    ASSERT_TRUE(until([&] { return dynamic_cast<CloudSharingController*>(sheet.topViewController()); }));
    auto* sharing = dynamic_cast<CloudSharingController*>(sheet.topViewController());
    EXPECT_FALSE(sharing->share());
    sharing->select(QStringLiteral("sharing.create"));
    // Waits for the screen and the settings together, as the new share must also turn this
    // device's container role to owner.
    ASSERT_TRUE(
        until([&] { return sharing->share() && Settings::shared().iCloudContainer() == Settings::Container::owner; }));
    EXPECT_EQ(sharing->share()->fields.value(CloudRecord::shareTypeKey).toString(), Store::shareType);
    EXPECT_TRUE(rowIds(*sharing).contains("sharing.stop"));

    sharing->select(QStringLiteral("sharing.invite.copy"));
    // The condition is tested at once, so this counts on the tap having marked the screen busy
    // already. The clipboard is read only after the link has been made.
    ASSERT_TRUE(until([&] { return !sharing->isBusy(); }));
    const QString link = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(link.startsWith(Store::invitationPrefix)) << link.toStdString();

    test::SecondDevice bob(folder.file(QStringLiteral("bob")), account(QStringLiteral("bob")));
    // Empty means no answer yet, false means refused. The comparison with true below fails for
    // both.
    std::optional<bool> joined;
    // Everything bob does runs inside his device's scope. His own container is handed to the
    // waiting helpers, whose default would otherwise be the process-wide one, and the wait stays
    // inside because the answer comes through his queue.
    bob.on([&] {
        quiet(bob.cloud());
        bob.store().acceptInvitation(link, [&](const platform::Result<void>& accepted) { joined = accepted.ok(); });
        until([&] { return joined.has_value(); }, bob.cloud());
    });
    ASSERT_EQ(joined, true);

    // The owner's page names the new person once the share is checked again.
    alice.checkShareStatus();
    ASSERT_TRUE(until([&] { return page->entry(QStringLiteral("Sharing")) != nullptr; }));
    // Only bob is named: alice is both owner and viewer, and the summary leaves her out.
    EXPECT_EQ(page->entry(QStringLiteral("Sharing"))->title, QStringLiteral("People: bob"));

    // The Manage row, dimmed while the store looked the share up, answers again a moment later.
    EXPECT_FALSE(page->entry(QStringLiteral("sharing-manage"))->isSelectable());
    // Nothing but this step of 0.3 lies between the two checks, so it alone has to bring the row
    // back.
    driver->advance(0.3);
    EXPECT_TRUE(page->entry(QStringLiteral("sharing-manage"))->isSelectable());
    sheet.popViewController(false);
    page->select(QStringLiteral("sharing-manage"));
    ASSERT_TRUE(until([&] { return dynamic_cast<CloudSharingController*>(sheet.topViewController()); }));
    // The earlier screen was popped, so the old pointer must not be used again; the new screen is
    // taken from the sheet.
    sharing = dynamic_cast<CloudSharingController*>(sheet.topViewController());
    const QString bobRow = CloudSharingController::participantRowId(QStringLiteral("bob"));
    EXPECT_EQ(shownValue(*sharing, bobRow), QStringLiteral("Can make changes"));
    // Picks "View only" and returns the choices that were offered, so one call checks the list and
    // makes the change.
    EXPECT_EQ(choose(sheet, *sharing, bobRow, QStringLiteral("View only")),
              (QStringList{"Can make changes", "View only"}));
    ASSERT_TRUE(until([&] { return !sharing->isBusy(); }));
    alice.checkShareStatus();
    // The permission is read from the store's share after another status check, not from the
    // screen, which might show the choice before the cloud holds it. While there is no share the
    // condition is simply not met yet.
    ASSERT_TRUE(until([&] {
        const auto* participant = alice.share() ? alice.share()->participant(QStringLiteral("bob")) : nullptr;
        return participant && participant->permission == CloudParticipant::Permission::ReadOnly;
    }));

    // Once more the screen finishes first, then the store checks the share again. Bob must be gone
    // from both the share and the rows.
    sharing->removeParticipant(QStringLiteral("bob"));
    ASSERT_TRUE(until([&] { return !sharing->isBusy(); }));
    alice.checkShareStatus();
    ASSERT_TRUE(until([&] { return alice.share() && !alice.share()->participant(QStringLiteral("bob")); }));
    EXPECT_FALSE(rowIds(*sharing).contains(bobRow));

    sharing->select(QStringLiteral("sharing.stop"));
    ASSERT_TRUE(until([&] { return sheet.topViewController() == page; }))
        << "confirmed, the share ends and the screen closes";
    ASSERT_TRUE(until([&] { return Settings::shared().iCloudContainer() == Settings::Container::private_; }));
    EXPECT_FALSE(alice.share());
    // One alert in the whole run: stopping asks for confirmation, while creating, inviting,
    // changing and removing went through without any.
    EXPECT_TRUE(testing.alerts.size() == 1 && testing.alerts[0].title == QStringLiteral("Stop sharing your recipes?"));
}

TEST_F(SyncPageTest, APersonWhoTakesPartSeesTheirOwnRecipesRatherThanThePeople)
{
    ASSERT_TRUE(until([] { return Store::shared().hasCloudAccount(); }));
    // The sheet as the program makes it, with the program's own review of recipe files.
    installFiles();
    installPreferences();
    // The caller owns the sheet, and the raw pointers below only borrow from it. The page id opens
    // the sheet with the sync page already on top.
    std::unique_ptr<QWidget> made(AppServices::shared().makePreferences(QStringLiteral("sync")));
    auto* sheet = dynamic_cast<PreferencesController*>(made.get());
    ASSERT_TRUE(sheet);
    sheet->resize(700, 900);
    sheet->show();
    auto* page = dynamic_cast<SyncPrefsViewController*>(sheet->topViewController());
    ASSERT_TRUE(page);
    quiet();
    // The share is made up and announced by notification, so no second account has to join in the
    // cloud. Ann views it while carol owns it, which makes this device a participant's.
    const CloudRecord share =
        shareOf(QStringLiteral("ann"), {person("carol", true, CloudParticipant::Role::Owner), person("ann", true),
                                        person("ben", true), person("x", false)});
    // The sections are compared straight after posting, so the page has to rebuild within the
    // notification.
    platform::NotificationCenter::default_().post(Store::sharingStatusDidChangeNotification, &Store::shared(),
                                                  {{QStringLiteral("CKShare"), QVariant::fromValue(share)}});
    EXPECT_EQ(sectionIds(*page), (QStringList{"icloud-sync", "sync-account", "icloud-sharing", "icloud-sharingpadd"}));
    ASSERT_TRUE(page->entry(QStringLiteral("Sharing")));
    EXPECT_EQ(page->entry(QStringLiteral("Sharing"))->title,
              QStringLiteral("Your private recipes were not automatically added to the shared collection."));
    ASSERT_TRUE(page->entry(QStringLiteral("Sharing.Add")));
    EXPECT_EQ(page->entry(QStringLiteral("Sharing.Add"))->title, QStringLiteral("Add to Shared Collection\u2026"));

    page->select(QStringLiteral("Sharing.Add"));
    // With no private recipe there is nothing to review: the tap gives an alert and leaves no
    // review open.
    ASSERT_EQ(testing.alerts.size(), 1);
    EXPECT_EQ(testing.alerts[0].title, QStringLiteral("No recipes"));
    EXPECT_FALSE(Importer::currentReview());

    ASSERT_EQ(save(pantry::Recipe::empty(QStringLiteral("Soup"))), std::nullopt);
    // The announced share hasn't moved the active store, so the soup just saved is a private
    // recipe, the kind the review collects.
    ASSERT_EQ(Store::shared().activePersistentStore(), Store::shared().privatePersistentStore());
    page->select(QStringLiteral("Sharing.Add"));
    settle();
    DocumentRecipesViewController* review = Importer::currentReview();
    ASSERT_TRUE(review) << "the private recipes come up for review";
    ASSERT_EQ(review->rows().size(), 1u);
    EXPECT_EQ(review->rows()[0]->title(), QStringLiteral("Soup"));
    // The count is still the one from the empty collection, so the second tap opened the review
    // without an alert.
    EXPECT_EQ(testing.alerts.size(), 1);

    Store::SharingSheet sharingSheet;
    sharingSheet.share = share;
    CloudSharingController screen(sharingSheet);
    // This screen is never pushed onto a sheet, so its view has to be loaded by hand before its
    // rows are read.
    screen.loadViewIfNeeded();
    EXPECT_EQ(sectionIds(screen), QStringList{"people"}) << "no invitations or stop for someone who takes part";
    EXPECT_EQ(shownValue(screen, CloudSharingController::participantRowId("carol")), QStringLiteral("Owner"));
    EXPECT_EQ(shownValue(screen, CloudSharingController::participantRowId("x")), QStringLiteral("Invited"));
    // Ben has accepted, yet his row can't be tapped: a participant sees the others but doesn't set
    // their permissions.
    EXPECT_FALSE(screen.entry(CloudSharingController::participantRowId("ben"))->isSelectable());
}

TEST_F(SyncPageTest, TheWarningOfAnAccountOutOfReachAndTheFormBelowItAreReadWholeWideAndNarrow)
{
    Store::shared();
    ASSERT_TRUE(until([] { return Store::shared().hasCloudAccount(); }));
    PreferencesController sheet;
    auto* page = openPage<SyncPrefsViewController>(sheet);
    quiet();
    // Signed out while sync was off, then switched on: the account is out of reach.
    EXPECT_FALSE(flip(*page, Settings::iCloudSyncEnabledKey));
    signOutAndSwitchSyncOn(*page);
    ASSERT_TRUE(page->warningView());

    for (const QSize size : {QSize(700, 900), QSize(320, 640)}) {
        sheet.resize(size);
        QApplication::processEvents();
        pantry::WarningView* warning = page->warningView();
        ASSERT_TRUE(warning);
        for (pantry::Label* label : {warning->titleLabel(), warning->textLabel()}) {
            const std::string what = label->text().toStdString() + " at " + std::to_string(size.width());
            EXPECT_FALSE(label->text().isEmpty());
            EXPECT_TRUE(label->wordWrap()) << what;
            // The height the text needs when wrapped at the label's present width must fit the
            // height it got, or its last lines would be cut off. The next check does the same for
            // width, where a long word could stick out.
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << what;
            EXPECT_LE(label->minimumSizeHint().width(), label->width()) << what;
            // A label can be large enough and still lie partly outside the window, so its
            // rectangle is moved into the sheet's coordinates and must fall wholly within it.
            const QRect inSheet(label->mapTo(&sheet, QPoint()), label->size());
            EXPECT_TRUE(QRect(QPoint(), sheet.size()).contains(inSheet)) << what;
        }
    }

    // The sign-in form below it names each field whole, in the narrow window too.
    for (const int width : {700, 390}) {
        // The window is tall so that the form's rows, which come after the warning, lie in the
        // viewport; only what is drawn there is collected.
        sheet.resize(width, 1400);
        QApplication::processEvents();
        QStringList shown;
        for (const test::DrawnItem& item : test::drawnItems(page->collectionView()->viewport()))
            shown << item.text;
        // The list is searched for the entire label, so a field name shortened with an ellipsis at
        // 390 doesn't match.
        for (const char* key : {"prefs.account.Server", "prefs.sync.AccountName", "prefs.account.Password"})
            EXPECT_TRUE(shown.contains(localized::text(QString::fromLatin1(key))))
                << key << " at " << width << " among " << shown.join(u'|').toStdString();
    }
}
