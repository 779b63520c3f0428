/*
 * Checks the cloud container and its mirroring against a real PostgreSQL server by signing
 * simulated machines in to it. Most tests give one or two Machines an account, change objects in a
 * machine's view, save, and then either call sync() or wait in eventually() for the change to
 * arrive. They check both the objects on the other machine and the rows read by SQL through the
 * cluster. The cluster and its accounts outlive each test, so recipes left by one test are there
 * for the next one that uses the account; store files are kept in the fixture's own folder.
 */
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <atomic>
#include <map>

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::PostgresServer;
namespace {

// Keeps the order recipes() gives. Callers compare the result with lists in title order, so they
// rely on that order. A recipe without a title adds an empty entry rather than being skipped, so
// it still shows up in a comparison.
QStringList titlesOf(nimo::test::MirroredDevice& device)
{
    QStringList titles;
    for (const auto& recipe : device.recipes())
        titles << recipe->string("title").value_or(QString());
    return titles;
}

// The errors the device's mirroring reported for steps of a kind, since the first `from` events.
std::vector<CloudError> errorsOf(const nimo::test::MirroredDevice& device, MirroringEvent::Type type, size_t from)
{
    std::vector<CloudError> errors;
    // Callers that want only later errors take events.size() as a mark beforehand and pass it as
    // `from`; 0 takes in everything since the device was made.
    for (size_t i = from; i < device.events.size(); ++i)
        if (device.events[i].type == type && device.events[i].error)
            errors.push_back(*device.events[i].error);
    return errors;
}

} // namespace

TEST_F(SyncServer, TheLoginDecidesTheAccountStateQuickly)
{
    // Port 0 lets the system pick a free port. Closing the listener again leaves an address where
    // nobody answers, so the connection is refused instead of hanging.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QString nowhere = QStringLiteral("127.0.0.1:%1/nimo").arg(closed.serverPort());
    closed.close();
    struct Case {
        const char* what;
        std::shared_ptr<CloudContainer> cloud;
        CloudAccountStatus expected;
    };
    // Only a login that was answered and turned down, or an account with nothing filled in, counts
    // as NoAccount. A server that cannot be reached, or one without the sync tables, is
    // TemporarilyUnavailable. The "postgres" database exists in a standard cluster but is not the
    // one that holds nimo's tables. The replacement relies on the address containing "///nimo";
    // otherwise that case would reach the same database as the first.
    const std::vector<Case> cases = {
        {"right password", signedIn("alice", "pw-alice"), CloudAccountStatus::Available},
        {"wrong password", signedIn("alice", "not-hers"), CloudAccountStatus::NoAccount},
        {"unknown account", signedIn("mallory", "pw-mallory"), CloudAccountStatus::NoAccount},
        {"no server there", signedIn("alice", "pw-alice", nowhere), CloudAccountStatus::TemporarilyUnavailable},
        {"no sync database",
         signedIn("alice", "pw-alice", QString(cluster().address()).replace("///nimo", "///postgres")),
         CloudAccountStatus::TemporarilyUnavailable},
        {"no account at all",
         std::make_shared<CloudContainer>("test.container", CloudAccount{}, std::make_shared<MemoryPasswords>()),
         CloudAccountStatus::NoAccount},
    };
    for (const auto& c : cases) {
        QElapsedTimer clock;
        clock.start();
        // Made anew for each case, so that an error from the case before cannot satisfy the check
        // on the message.
        std::optional<CloudError> error;
        EXPECT_EQ(statusOf(*c.cloud, &error), c.expected) << c.what;
        EXPECT_LT(clock.elapsed(), 8000) << c.what;
        if (c.expected != CloudAccountStatus::Available) {
            EXPECT_TRUE(error && !error->message.isEmpty()) << c.what;
        }
        // Nothing is made in the place of a cloud that is not there.
        std::optional<CloudError> zonesError;
        c.cloud->privateCloudDatabase().fetchAllRecordZones(
            {}, [&](const std::optional<CloudError>& e) { zonesError = e; });
        // The empty block waits its turn behind the request, so the callback has set zonesError
        // before it is looked at. The tests below wait for their callbacks in the same way.
        c.cloud->queue().sync([] {});
        EXPECT_EQ(bool(zonesError), c.expected != CloudAccountStatus::Available) << c.what;
    }
}

TEST_F(SyncServer, AServerElsewhereMustProveItsNameUnlessTheUserSaysOtherwise)
{
    // Switches the shared cluster to TLS, so it must come before the addresses below are tried.
    // The result is a function's static: later calls return the same path without making
    // certificates again.
    const QString authority = householdAuthority();
    ASSERT_FALSE(authority.isEmpty()) << cluster().error().toStdString();
    // Named "nimo.test" but reached on this machine, as a server elsewhere would be.
    const auto elsewhere = [&](const char* name, const QString& options) {
        return QStringLiteral("postgresql://%1:%2/nimo?hostaddr=127.0.0.1%3")
            .arg(QString::fromLatin1(name))
            .arg(cluster().port())
            .arg(options);
    };
    const QString namedCa = QStringLiteral("&sslrootcert=") + authority;
    struct Case {
        const char* what;
        QString address;
        CloudAccountStatus expected;
    };
    // The cases vary one thing at a time: the authority, then the name, then the mode. "require"
    // encrypts without checking the name, which is why "other.test" passes there. "prefer" would
    // let libpq fall back to a plain connection, so it is turned down although this server does
    // offer TLS. A failed check gives TemporarilyUnavailable, not NoAccount, because the password
    // was never judged.
    const std::vector<Case> cases = {
        {"on this machine", cluster().address(), CloudAccountStatus::Available},
        {"a certificate the system does not trust", elsewhere("nimo.test", {}),
         CloudAccountStatus::TemporarilyUnavailable},
        {"a certificate of the authority the account names", elsewhere("nimo.test", namedCa),
         CloudAccountStatus::Available},
        {"a certificate for another name", elsewhere("other.test", namedCa),
         CloudAccountStatus::TemporarilyUnavailable},
        {"TLS without the check, as the user asked", elsewhere("other.test", QStringLiteral("&sslmode=require")),
         CloudAccountStatus::Available},
        {"without TLS, which the user cannot ask for", elsewhere("other.test", QStringLiteral("&sslmode=prefer")),
         CloudAccountStatus::TemporarilyUnavailable},
    };
    for (const auto& c : cases) {
        std::optional<CloudError> error;
        EXPECT_EQ(statusOf(*signedIn("alice", "pw-alice", c.address), &error), c.expected)
            << c.what << ": " << (error ? error->message.toStdString() : std::string());
    }
}

TEST_F(SyncServer, TwoMachinesOfOneAccountSyncBothWaysWithoutPolling)
{
    // Neither machine calls sync() in this test. eventually() only runs the main queue, so
    // whatever arrives has come because the server told the other machine of it.
    Machine desk(folder.file("desk"), "alice");
    Machine laptop(folder.file("laptop"), "alice");
    auto soup = addRecipe(desk, "Soup", QByteArray(300000, 'j'), "Dinner");
    // The recipe comes first, then its picture.
    ASSERT_TRUE(eventually([&] {
        const auto recipes = laptop.recipes();
        // The order of these conditions matters: front() needs a recipe, and [0] needs a picture.
        // The picture's object can be there before its bytes, so the data is waited for as well.
        return recipes.size() == 1 && recipes.front()->countOf("images") == 1 &&
               recipes.front()->toMany("images")[0]->data("data");
    })) << "the change is pushed";
    auto seen = laptop.recipes().front();
    EXPECT_EQ(seen->string("title"), QStringLiteral("Soup"));
    ASSERT_EQ(seen->toMany("images").size(), 1u);
    EXPECT_EQ(seen->toMany("images")[0]->data("data"), QByteArray(300000, 'j'));
    ASSERT_EQ(seen->toMany("tags").size(), 1u);
    EXPECT_EQ(seen->toMany("tags")[0]->string("title"), QStringLiteral("Dinner"));

    seen->setString("notes", "Salt at the end");
    // One save carries both an edit and a deletion, so the way back covers a changed field and a
    // removed object together.
    laptop.view->delete_(seen->toMany("images")[0]);
    ASSERT_FALSE(laptop.view->save());
    ASSERT_TRUE(eventually([&] { return soup->string("notes") == QStringLiteral("Salt at the end"); }));
    // Waited for apart from the notes, since the removal need not reach the desk in the same step.
    // The tag must survive: only the picture was deleted.
    EXPECT_TRUE(eventually([&] { return soup->countOf("images") == 0; }));
    EXPECT_EQ(soup->countOf("tags"), 1);
}

TEST_F(SyncServer, ALibraryOfManyPagesArrivesInOneSync)
{
    // An account of its own keeps the count at exactly 20 and the limit below away from the other
    // tests.
    ASSERT_TRUE(cluster().addAccount("pia", "pw-pia"));
    Machine desk(folder.file("desk"), "pia");
    for (int i = 0; i < 20; ++i)
        desk.view->insert("Recipe")->setString("title", QStringLiteral("Recipe %1").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_FALSE(desk.view->save());
    // The desk sends before the limit is set, so the limit bears only on what the laptop reads.
    desk.sync(driver);
    // A page of changes holds no more than this many bytes past its first record: one record.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('pia', 'batch_bytes', 1);"));
    Machine laptop(folder.file("laptop"), "pia");
    // With one record to a page, 20 recipes need at least 20 pages. This single sync must go on
    // asking until none are left; stopping after the first page would leave one recipe.
    laptop.sync(driver);
    EXPECT_EQ(laptop.recipes().size(), 20u);
}

// One recipe made on the desk and synced to the laptop of the same account.
struct OneRecipeOnTwoMachines {
    // The machines are declared before the recipes because `mine` is made in `desk` while the
    // members are being initialised. Destruction runs the other way, so the recipes are let go
    // before their machines.
    Machine desk;
    Machine laptop;
    ManagedObject::Ptr mine;
    // The laptop's object for the same record as `mine`. It stays null unless the laptop holds
    // exactly one recipe after its sync, so tests assert it first, and the account must have no
    // recipes on the server beforehand.
    ManagedObject::Ptr theirs;

    OneRecipeOnTwoMachines(SyncServer& test, const QString& user, const QString& title)
        : desk(test.folder.file("desk"), user), laptop(test.folder.file("laptop"), user), mine(addRecipe(desk, title))
    {
        // The desk goes first, because the laptop can only fetch what the server already has.
        desk.sync(test.driver);
        laptop.sync(test.driver);
        if (laptop.recipes().size() == 1)
            theirs = laptop.recipes().front();
    }

    // Both machines hold the title and notes once each has synced again.
    void expectBothHold(SyncServer& test, const QString& title, const QString& notes)
    {
        // The laptop goes first here: its sync sends its waiting edit and takes in the merged
        // record, which the desk then fetches. The other way round, the desk would miss the
        // laptop's edit.
        laptop.sync(test.driver);
        desk.sync(test.driver);
        for (const auto& recipe : {theirs, mine}) {
            EXPECT_EQ(recipe->string("title"), title);
            EXPECT_EQ(recipe->string("notes"), notes);
        }
    }
};

TEST_F(SyncServer, EditsOfTwoMachinesToOneRecordBothSurvive)
{
    OneRecipeOnTwoMachines two(*this, "carol", "Bread");
    ASSERT_TRUE(two.theirs);

    // The laptop saves against the version it had, before it imports the desk's edit.
    two.mine->setString("title", "Rye bread");
    ASSERT_FALSE(two.desk.view->save());
    // The server now holds "Rye bread" while the laptop still has "Bread". Each side changed a
    // different field, so both edits fit in one record; writing the laptop's whole record over the
    // server's would bring "Bread" back.
    two.desk.sync(driver);
    two.theirs->setString("notes", "Bake at 220");
    ASSERT_FALSE(two.laptop.view->save());
    two.expectBothHold(*this, "Rye bread", "Bake at 220");
}

TEST_F(SyncServer, AnEditSavedWhileTheMachineSendsIsNotUndoneByTheMergedRecord)
{
    OneRecipeOnTwoMachines two(*this, "dave", "Flatbread");
    ASSERT_TRUE(two.theirs);
    // A query that fails counts as -1, so it can never be taken for the one session the waits
    // below look for.
    const auto count = [](const char* sql) { return cluster().admin(sql) ? cluster().output().toInt() : -1; };

    // Another client's title edit holds the record on the server, so the laptop's sending of
    // its notes waits there; meanwhile the laptop saves newer notes.
    QProcess holder;
    cluster().openAdminSession(holder);
    // The transaction is left open on purpose. PostgreSQL keeps the updated row locked until the
    // commit, and any other update of that row has to wait.
    holder.write("SET application_name = 'holder';\nBEGIN;\n"
                 "UPDATE nimo.records SET fields = fields || '{\"title\": \"Rye flatbread\"}' WHERE owner = 'dave';\n");
    // The holder works on its input in its own time. "idle in transaction" means the update has
    // finished and the lock is held; going on earlier could let the laptop's save through first.
    ASSERT_TRUE(eventually([&] {
        return count("SELECT count(*) FROM pg_stat_activity"
                     " WHERE application_name = 'holder' AND state = 'idle in transaction'") == 1;
    }));
    two.theirs->setString("notes", "Bake at 220");
    ASSERT_FALSE(two.laptop.view->save());
    // A session waiting for a lock shows that the laptop's save, with the notes "Bake at 220", is
    // already on its way. Only then are newer notes saved, so the record that comes back is older
    // than what the laptop holds.
    ASSERT_TRUE(eventually([&] {
        return count(
                   "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'nimo' AND wait_event_type = 'Lock'") ==
               1;
    })) << "the laptop sends its notes";
    two.theirs->setString("notes", "Bake at 230");
    ASSERT_FALSE(two.laptop.view->save());
    holder.write("COMMIT;\n");
    // The session ends when its input does, which lets the wait below return.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(nimo::test::stepLimitMs));

    // The server merged the title into the record the laptop sent and sent it back: that
    // brings the title, not the notes the laptop replaced meanwhile.
    two.expectBothHold(*this, "Rye flatbread", "Bake at 230");
}

TEST_F(SyncServer, AReadOnlyParticipantCanReadButNotChangeEvenWithRawSql)
{
    // The third argument gives each machine a second store for what others share with it. That is
    // store 1 in recipes(1) and addRecipe below.
    Machine alice(folder.file("alice"), "alice", true);
    Machine bob(folder.file("bob"), "bob", true);
    auto recipe = addRecipe(alice, "Shared soup", QByteArray("png-bytes"));
    alice.sync(driver);

    std::optional<CloudRecord> share;
    alice.container->share({recipe}, std::nullopt,
                           [&](auto, const std::optional<CloudRecord>& s, auto, const std::optional<CloudError>& e) {
                               EXPECT_FALSE(e);
                               share = s;
                           });
    alice.cloud->queue().sync([] {});
    ASSERT_TRUE(share);

    // An invitation the server checks: read-only, single use.
    std::optional<Result<QString>> token;
    alice.cloud->createInvitation(MirroringContainer::zoneName, CloudParticipant::Permission::ReadOnly, true,
                                  [&](const Result<QString>& t) { token = t; });
    alice.cloud->queue().sync([] {});
    ASSERT_TRUE(token && *token);
    // Starts out as an error, so that a callback that did not run cannot look like an acceptance.
    std::optional<CloudError> accepted{CloudError{}};
    bob.container->acceptShareInvitation(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                         [&](const auto& e) { accepted = e; });
    bob.cloud->queue().sync([] {});
    ASSERT_TRUE(accepted) << "a made-up token is refused";
    EXPECT_EQ(accepted->code, CloudError::UnknownItem);
    // `accepted` still holds the refusal of the made-up token, so it is empty afterwards only if
    // this callback ran and reported no error. In the same way, Carol's refusal below has to
    // replace the empty value left by Bob's success.
    bob.container->acceptShareInvitation(**token, [&](const auto& e) { accepted = e; });
    bob.cloud->queue().sync([] {});
    EXPECT_FALSE(accepted);
    // What the acceptance left for the main queue has to run before Bob's shared store is read.
    driver.runPending();
    // The zone-wide share holds every recipe of the owner's zone, those of earlier tests too.
    auto theirs = bob.recipes(1);
    // Counted before the list is narrowed to one title. The full number is needed again below, to
    // show that a refused new recipe is gone.
    const size_t shared = theirs.size();
    std::erase_if(theirs, [](const auto& r) { return r->string("title") != QStringLiteral("Shared soup"); });
    ASSERT_EQ(theirs.size(), 1u);
    EXPECT_EQ(theirs[0]->toMany("images")[0]->data("data"), QByteArray("png-bytes"));
    {
        Machine carol(folder.file("carol"), "carol", true);
        carol.container->acceptShareInvitation(**token, [&](const auto& e) { accepted = e; });
        carol.cloud->queue().sync([] {});
        EXPECT_TRUE(accepted) << "a single-use invitation works once";
    }

    // Through the app's mirroring: refused, undone, and told.
    theirs[0]->setString("title", "Bob's soup");
    ASSERT_FALSE(bob.view->save());
    bob.sync(driver);
    EXPECT_EQ(bob.refused, 1);
    EXPECT_EQ(theirs[0]->string("title"), QStringLiteral("Shared soup")) << "brought back to the server's version";
    // Store 1 puts the new recipe among Alice's shared objects, where Bob may only read. `refused`
    // adds up over the test, so it goes from 1 to 2.
    addRecipe(bob, "Bob's own", {}, {}, 1);
    bob.sync(driver);
    EXPECT_EQ(bob.refused, 2);
    EXPECT_EQ(bob.recipes(1).size(), shared) << "a recipe the server refused does not linger";

    // Straight through the database, as any client of the account could.
    EXPECT_FALSE(cluster().asAccount("bob", "pw-bob",
                                     "UPDATE nimo.records SET fields = '{\"title\": \"Hacked\"}' RETURNING name;"))
        << "no row may be changed: " << cluster().output().toStdString();
    EXPECT_FALSE(cluster().asAccount(
        "bob", "pw-bob",
        "INSERT INTO nimo.records(owner, zone, name, type) VALUES ('alice', 'objects.mirror', 'x', 'Recipe');"));
    // A participant must not be able to raise their own permission either, since the other checks
    // depend on that row.
    EXPECT_FALSE(cluster().asAccount("bob", "pw-bob", "UPDATE nimo.participants SET permission = 3;"));
    // Unlike the writes above, this call succeeds, and the answer is zero rows: asking about a
    // zone one has no part in gives nothing rather than an error.
    EXPECT_TRUE(cluster().asAccount("bob", "pw-bob",
                                    "SELECT count(*) FROM nimo.changes_since('carol', 'objects.mirror', 0, 500);"));
    EXPECT_EQ(cluster().output(), QStringLiteral("0")) << "other accounts' zones are invisible";
    // Alice syncs after all of Bob's attempts, so one that had reached the server would show in
    // her recipe.
    alice.sync(driver);
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Shared soup"));

    // Raised to read-write by the owner, the participant's edits go through.
    alice.cloud->privateCloudDatabase().fetchRecords(
        {share->recordID}, [&](auto, const std::optional<CloudRecord>& r, auto) { share = r; }, {});
    alice.cloud->queue().sync([] {});
    ASSERT_TRUE(share && share->participant("bob"));
    EXPECT_EQ(share->participant("bob")->permission, CloudParticipant::Permission::ReadOnly);
    share->participant("bob")->permission = CloudParticipant::Permission::ReadWrite;
    // Setting the permission changed only the local copy; this save is what makes it count on the
    // server.
    alice.cloud->privateCloudDatabase().modifyRecords({*share}, {}, CloudDatabase::SavePolicy::ChangedKeys, {}, {}, {});
    alice.cloud->queue().sync([] {});
    theirs[0]->setString("title", "Bob's soup");
    ASSERT_FALSE(bob.view->save());
    bob.sync(driver);
    // Still 2: the edit refused earlier now goes through without a new refusal. Alice does not
    // call sync() and gets it by waiting.
    EXPECT_EQ(bob.refused, 2);
    ASSERT_TRUE(eventually([&] { return recipe->string("title") == QStringLiteral("Bob's soup"); }));
}

TEST_F(SyncServer, AServerStoppedMidSyncLosesAndDuplicatesNothing)
{
    Machine desk(folder.file("desk"), "alice");
    Machine laptop(folder.file("laptop"), "alice");
    desk.sync(driver);
    laptop.sync(driver);
    // Alice's account holds recipes from other tests, so the final count is measured against this
    // one.
    const size_t before = laptop.recipes().size();
    for (int i = 0; i < 600; ++i) {
        auto recipe = desk.view->insert("Recipe");
        recipe->setString("title", QStringLiteral("Batch %1").arg(i, 3, 10, QLatin1Char('0')));
    }
    ASSERT_FALSE(desk.view->save());
    auto laptopOnly = addRecipe(laptop, "Laptop only");

    // Stop the server while the desk sends: whatever part was committed stays, the rest follows.
    std::thread stopper([] {
        QThread::msleep(30);
        cluster().interrupt();
    });
    desk.sync(driver);
    // Joined before stop(), so that two threads do not work on the cluster at once.
    stopper.join();
    cluster().stop();
    // The laptop also tries while no server is there; its own recipe must come through that as
    // well.
    laptop.sync(driver);
    EXPECT_EQ(statusOf(*desk.cloud), CloudAccountStatus::TemporarilyUnavailable);
    ASSERT_TRUE(cluster().start());
    EXPECT_EQ(statusOf(*desk.cloud), CloudAccountStatus::Available);
    // Hides the function of the same name in this test. It reads each title without a fallback, so
    // every recipe here must have one.
    const auto titlesOf = [](Machine& m) {
        QStringList titles;
        for (const auto& r : m.recipes())
            titles << *r->string("title");
        return titles;
    };
    // A save whose answer the stop cut off goes again after a wait of its own.
    EXPECT_TRUE(eventually([&] {
        // Moves the driver's clock instead of really waiting. Each round lets the desk send what
        // is left before the laptop fetches, until both lists agree.
        driver.advance(MirroringContainer::unsureSaveSeconds);
        desk.sync(driver);
        laptop.sync(driver);
        return titlesOf(desk) == titlesOf(laptop);
    }));
    // The 600 of the batch and the laptop's own one make 601. Fewer would mean a loss, more a
    // record sent twice under two names.
    EXPECT_EQ(laptop.recipes().size(), before + 601);
    // removeDuplicates() returns how many entries it took out, so 0 means that no title occurs
    // twice.
    EXPECT_EQ(titlesOf(desk).removeDuplicates(), 0);
}

// The names a desktop gives its new records are noted before they go, so that a retry saves the
// same records again. A store that does not take those notes (a full disk) sends nothing under
// names it would forget; once it takes them, the library goes once.
TEST_F(SyncServer, RecordsWhoseNamesTheStoreDoesNotNoteAreNotSent)
{
    ASSERT_TRUE(cluster().addAccount("wilma", "pw-wilma")) << cluster().output().toStdString();
    Machine desk(folder.file("desk"), "wilma");
    const QString store = folder.file("desk/Larder.sqlite");
    // Only inserts under the "mirror.id." keys fail; the rest of the store goes on working, so the
    // recipe itself is saved. The file is opened without being created, so the machine must have
    // made it first.
    ASSERT_TRUE(onStoreFile(store, "CREATE TRIGGER full_disk BEFORE INSERT ON Z_META WHEN NEW.key LIKE "
                                   "'mirror.id.%' BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
    addRecipe(desk, "Soup", photo(2048), "Dinner");
    desk.sync(driver);
    const auto errors = errorsOf(desk, MirroringEvent::Type::Export, 0);
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().message.contains("cannot be noted")) << errors.back().message.toStdString();
    const auto onServer = [] {
        // Over no rows, string_agg gives NULL, which is read here as an empty string. A failed
        // query gives "?" instead, so it cannot pass for an empty server.
        return cluster().admin("SELECT string_agg(type, ',' ORDER BY type) FROM nimo.records WHERE owner = 'wilma';")
                   ? cluster().output()
                   : QStringLiteral("?");
    };
    EXPECT_EQ(onServer(), QString());

    ASSERT_TRUE(onStoreFile(store, "DROP TRIGGER full_disk;"));
    // The first sync sends the three records. The second shows that they are not sent again under
    // new names, which would list each type twice.
    for (int sync = 0; sync < 2; ++sync) {
        desk.sync(driver);
        EXPECT_EQ(onServer(), QStringLiteral("Image,Recipe,Tag")) << "sync " << sync;
    }
}

TEST_F(SyncServer, ReclaimingPictureSpaceRemovesOnlyPicturesNoRecordOfTheirZoneUses)
{
    for (const char* name : {"sam", "tess"})
        cluster().addAccount(QString::fromLatin1(name), QStringLiteral("pw-") + QString::fromLatin1(name));
    // Each keeps one picture its recipe uses and one it does not; the picture Sam no longer
    // uses is still Tess's.
    const auto pictures = [](const char* user, const char* used, const char* unused) {
        // Stores two pictures under the hash of their bytes, then saves one Image record that
        // points to the first. For Sam, '\x0a0a' cast to bytea is the two bytes 0a 0a, hence the
        // size of 2, while '\x0c0c' is stored with no record using it.
        return cluster().asAccount(
            QString::fromLatin1(user), QStringLiteral("pw-") + QString::fromLatin1(user),
            QStringLiteral(
                "SELECT nimo.put_asset(session_user, 'objects.mirror', encode(sha256(b::bytea), 'hex'), b::bytea)"
                " FROM unnest(ARRAY['%1', '%2']) b;"
                "SELECT count(*) FROM nimo.save_records('', jsonb_build_array(jsonb_build_object('owner',"
                " session_user, 'zone', 'objects.mirror', 'name', 'r', 'type', 'Image', 'fields',"
                " jsonb_build_object('index', 0, 'data', jsonb_build_object('$asset',"
                " encode(sha256('%1'::bytea), 'hex'), 'size', 2))))::text);")
                .arg(QString::fromLatin1(used), QString::fromLatin1(unused))
                .toUtf8());
    };
    ASSERT_TRUE(pictures("sam", "\\x0a0a", "\\x0c0c")) << cluster().output().toStdString();
    ASSERT_TRUE(pictures("tess", "\\x0c0c", "\\x0d0d"));
    ASSERT_TRUE(cluster().admin("SELECT nimo.remove_unused_pictures();"));
    // At least Sam's 0c0c and Tess's 0d0d must go.
    EXPECT_GE(cluster().output().toInt(), 2) << "other tests' accounts may have unused pictures too";
    ASSERT_TRUE(cluster().admin("SELECT owner, encode(data, 'hex') FROM nimo.assets WHERE owner IN ('sam', 'tess')"
                                " ORDER BY owner;"));
    // Tess keeps 0c0c although Sam's copy of the same bytes was removed: whether a picture is in
    // use is decided for each owner, not by its hash alone.
    EXPECT_EQ(cluster().output(), QStringLiteral("sam|0a0a\ntess|0c0c"));
}

TEST_F(SyncServer, TextHoldingNulCharactersTravelsWithTheRestOfItsBatch)
{
    Machine desk(folder.file("desk"), "nina");
    Machine laptop(folder.file("laptop"), "nina");
    // One NUL inside the text and one at its end, where handling it as a C string would cut it
    // short. PostgreSQL's text and jsonb cannot hold this character, so it has to travel in some
    // other form.
    const QString odd = QStringLiteral("Tea") + QChar(0) + QStringLiteral("cake") + QChar(0);
    for (const QString& title : {QStringLiteral("Before"), odd, QStringLiteral("After")})
        desk.view->insert("Recipe")->setString("title", title);
    ASSERT_FALSE(desk.view->save());
    desk.sync(driver);
    laptop.sync(driver);
    EXPECT_EQ(titlesOf(laptop), (QStringList{"After", "Before", odd}));

    // Edited on the laptop, the text comes back to the desk as it was written.
    const QString notes = QString(QChar(0)) + QStringLiteral("{\"$pieces\": []}");
    // The last recipe in title order is the odd one, "Tea" coming after "After" and "Before". The
    // desk's last is the same record.
    laptop.recipes().back()->setString("notes", notes);
    ASSERT_FALSE(laptop.view->save());
    laptop.sync(driver);
    desk.sync(driver);
    EXPECT_EQ(desk.recipes().back()->string("notes"), notes);
}

TEST_F(SyncServer, ARecordTheServerRefusesHoldsBackNoOtherOfItsBatch)
{
    // The server refuses one title, as it refuses any value it cannot store.
    ASSERT_TRUE(cluster().admin(
        "CREATE FUNCTION public.refuse_title() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF NEW.fields->>'title' = 'Refused' THEN RAISE EXCEPTION 'this title cannot be stored'; END IF;"
        " RETURN NEW; END $$;"
        "CREATE TRIGGER refuse_title BEFORE INSERT OR UPDATE ON nimo.records"
        " FOR EACH ROW EXECUTE FUNCTION public.refuse_title();"))
        << cluster().output().toStdString();
    // Runs even when an ASSERT leaves the test early. The cluster is shared, so a trigger left
    // behind would go on judging the records of later tests. The machines are declared after it
    // and so are gone before it runs.
    const auto dropTrigger = qScopeGuard(
        [] { cluster().admin("DROP TRIGGER refuse_title ON nimo.records; DROP FUNCTION public.refuse_title();"); });
    Machine desk(folder.file("desk"), "carol");
    Machine laptop(folder.file("laptop"), "carol");
    desk.sync(driver);
    laptop.sync(driver);
    // Carol's account may already hold recipes from other tests; the expected list is built on top
    // of them.
    const QStringList before = titlesOf(laptop);
    for (const char* title : {"Kept first", "Refused", "Kept last"})
        desk.view->insert("Recipe")->setString("title", QString::fromLatin1(title));
    ASSERT_FALSE(desk.view->save());
    desk.sync(driver);
    laptop.sync(driver);
    QStringList expected = QStringList(before) << "Kept first"
                                               << "Kept last";
    expected.sort();
    EXPECT_EQ(titlesOf(laptop), expected);
    const auto refused = errorsOf(desk, MirroringEvent::Type::Export, 0);
    // One failed export in all, although three records were sent, and its partial errors name a
    // single record: the other two are not blamed for their neighbour.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].code, CloudError::PartialFailure);
    EXPECT_EQ(refused[0].partialErrors.size(), 1);

    // The refused record is not sent again with every later save.
    const size_t mark = desk.events.size();
    addRecipe(desk, "Later");
    desk.sync(driver);
    EXPECT_TRUE(errorsOf(desk, MirroringEvent::Type::Export, mark).empty());
}

TEST_F(SyncServer, ARecordNestedTooDeepIsReportedAndLeftAsItWas)
{
    OneRecipeOnTwoMachines two(*this, "omar", "Stew");
    ASSERT_TRUE(two.theirs);
    // Another client of the account writes records no desktop reads: one it had, one new.
    // Written past the server's functions, which are the only way an account changes rows.
    ASSERT_TRUE(cluster().admin(
        "UPDATE nimo.records SET fields = fields || jsonb_build_object('title', 'Deep stew', 'notes',"
        " (repeat('[', 2000) || repeat(']', 2000))::jsonb) WHERE owner = 'omar';"
        "INSERT INTO nimo.records (owner, zone, name, type, fields) VALUES ('omar', 'objects.mirror', 'deep',"
        " 'Recipe', jsonb_build_object('title', 'Deep pie', 'notes', (repeat('[', 2000) || repeat(']', 2000))::jsonb));"))
        << cluster().output().toStdString();
    // An ordinary record in the same import as the two unreadable ones shows that they do not hold
    // it back.
    addRecipe(two.desk, "Plain pie");
    two.desk.sync(driver);
    two.laptop.sync(driver);

    // "Stew" keeps its old title although the server says "Deep stew": a record that cannot be
    // read is not applied in part. "Deep pie" does not appear at all.
    EXPECT_EQ(titlesOf(two.laptop), (QStringList{"Plain pie", "Stew"})) << "nothing read as empty, nothing lost";
    // Each is told of once, whichever run of the mirroring met it.
    QStringList told;
    // Gathers the names from every import since the laptop was made, as the two may be met in
    // different runs. A record reported twice would make the list longer than 2.
    for (const auto& error : errorsOf(two.laptop, MirroringEvent::Type::Import, 0)) {
        EXPECT_EQ(error.code, CloudError::PartialFailure);
        told << error.partialErrors.keys();
    }
    EXPECT_EQ(told.size(), 2);
    EXPECT_TRUE(told.contains(QStringLiteral("deep")));
}

TEST_F(SyncServer, ALostServerIsShownAtOnceAndItsReturnToo)
{
    Machine desk(folder.file("desk"), "alice");
    desk.sync(driver);
    ASSERT_EQ(statusOf(*desk.cloud), CloudAccountStatus::Available);
    // Atomic because the notification need not arrive on this thread, and declared before the
    // observer that counts into it.
    std::atomic<int> told{0};
    const auto observer = NotificationCenter::default_().addObserver(
        CloudContainer::accountChangedNotification, desk.cloud.get(), [&](const Notification&) { ++told; });

    // Nothing is saved meanwhile: the listening connection alone notices.
    cluster().stop();
    // Reads lastStatus() rather than calling statusOf(), whose own request could discover the loss
    // and hide whether the container had noticed it by itself.
    EXPECT_TRUE(
        eventually([&] { return desk.cloud->lastStatus() == CloudAccountStatus::TemporarilyUnavailable; }));
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(cluster().start());
    EXPECT_TRUE(eventually([&] { return desk.cloud->lastStatus() == CloudAccountStatus::Available; }));
    // One notice for the loss and one for the return; repeated attempts to connect in between must
    // not add more.
    EXPECT_EQ(told, 2);
}

TEST_F(SyncServer, ChangesKeptBackForALimitAreToldOnceAndGoOnTheirOwnOnceItIsRaised)
{
    cluster().addAccount(QStringLiteral("kim"), QStringLiteral("pw-kim"));
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('kim', 'records', 1);"));
    Machine desk(folder.file("desk"), "kim");
    std::atomic<int> went{0};
    // Adds up the counts the notifications carry, so the total is the same whether the kept
    // changes go in one batch or several.
    const auto observer = NotificationCenter::default_().addObserver(
        MirroringContainer::keptChangesSentNotification, desk.container.get(),
        [&](const Notification& note) { went += note.userInfo.value(MirroringContainer::countKey).toInt(); });
    const auto onServer = [] {
        return cluster().admin("SELECT count(*) FROM nimo.records WHERE owner = 'kim';") ? cluster().output()
                                                                                         : QString();
    };
    addRecipe(desk, "Soup");
    addRecipe(desk, "Bread");
    desk.sync(driver);
    // The limit of one record lets one recipe through; the other is kept back and counted as
    // refused once.
    EXPECT_EQ(onServer(), QStringLiteral("1"));
    EXPECT_EQ(desk.refused, 1);
    // Syncs while the account is still full send them again, but tell of them no more.
    addRecipe(desk, "Salad");
    desk.sync(driver);
    desk.sync(driver);
    EXPECT_EQ(desk.refused, 2) << "the salad is news, the bread is not";
    EXPECT_EQ(went, 0);

    // Raised while the desk has nothing new to send: a while later it sends them all the same.
    ASSERT_TRUE(cluster().admin("DELETE FROM nimo.limits WHERE account = 'kim';"));
    EXPECT_TRUE(eventually([&] {
        // Each round moves the driver's clock on by 60 seconds and lets the desk finish what that
        // set off. sync() is not called, because the desk has to start the sending itself.
        driver.advance(60);
        desk.settle();
        return onServer() == QStringLiteral("3");
    }));
    // Only the two recipes that had been kept back are counted. The first went at once and is not
    // among them, though the server now holds 3.
    EXPECT_EQ(went, 2);
    EXPECT_EQ(desk.refused, 2);
}

TEST_F(SyncServer, WhatCanNeverFitIsRefusedOnceAndKeptChangesGoWithoutIt)
{
    cluster().addAccount(QStringLiteral("lia"), QStringLiteral("pw-lia"));
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('lia', 'records', 0);"));
    Machine desk(folder.file("desk"), "lia");
    std::vector<QVariantMap> told;
    const auto observer = NotificationCenter::default_().addObserver(
        MirroringContainer::changesRefusedNotification, desk.container.get(),
        [&](const Notification& note) { told.push_back(note.userInfo); });
    // The title alone is as long as a whole record may be, so together with the rest of the record
    // it is over the size at any account limit.
    const auto huge = addRecipe(desk, QString(CloudServer::maxRecordBytes, QLatin1Char('x')));
    addRecipe(desk, "Soup");
    desk.sync(driver);

    // Told apart: the record that never fits, left as it is here, and the one beyond the
    // account's limits, kept back.
    std::map<int, QVariantMap> byCode;
    // Keyed by code because the two refusals may arrive in either order. The map would merge two
    // with the same code, so the number told is checked as well.
    for (const auto& refusal : told)
        byCode[refusal.value(MirroringContainer::codeKey).toInt()] = refusal;
    ASSERT_EQ(told.size(), 2u);
    ASSERT_EQ(byCode.count(CloudError::LimitExceeded), 1u);
    const QVariantMap& neverFits = byCode[CloudError::LimitExceeded];
    // Not undone, unlike the edit of a read-only participant: the recipe stays as the user wrote
    // it and simply does not travel.
    EXPECT_FALSE(neverFits.value(MirroringContainer::undoneKey).toBool());
    EXPECT_EQ(neverFits.value(MirroringContainer::objectsKey).value<ObjectIDList>(), ObjectIDList{huge->objectID()});
    EXPECT_EQ(byCode.count(CloudError::QuotaExceeded), 1u);

    // Once the limit is raised, the kept change goes, and the record that never fits is not
    // sent again.
    ASSERT_TRUE(cluster().admin("DELETE FROM nimo.limits WHERE account = 'lia';"));
    // Marked after the limit is gone, so an export error from here on could only mean that the
    // oversized record was tried again. Two syncs give it the chance.
    const size_t mark = desk.events.size();
    desk.sync(driver);
    desk.sync(driver);
    ASSERT_TRUE(cluster().admin("SELECT string_agg(fields->>'title', ',') FROM nimo.records WHERE owner = 'lia';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("Soup"));
    EXPECT_TRUE(errorsOf(desk, MirroringEvent::Type::Export, mark).empty());
    EXPECT_EQ(told.size(), 2u);
    EXPECT_EQ(huge->string("title")->size(), CloudServer::maxRecordBytes) << "it stays on the desk as it is";
}
