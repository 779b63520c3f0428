// What one account can do to another with nothing but its own login and psql: each test acts
// as that account would, straight against the server.
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/platform/cloudserver/Certificates.h"
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/ThrottlingRelay.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>

using namespace platform;
using namespace nimo::test::cloudserver;

namespace {

// An account of its own for one test, so that no other test's shares get in the way.
QString account(const char* name)
{
    // The password is the name with "pw-" in front. as() and Session rebuild it by the same rule
    // instead of being handed it, so a change here has to be made in those two as well. The name
    // is also pasted unquoted into SQL text by the tests, so it must hold no quote.
    const QString user = QString::fromLatin1(name);
    cluster().addAccount(user, QStringLiteral("pw-") + user);
    return user;
}

// Runs SQL as an account: its rows, one a line, or none when the server refused it.
std::optional<QString> as(const QString& user, const QString& sql)
{
    // Signs in with the password that account() would have set, so a user not made there, such as
    // "bob" in these tests, needs one of the same form. The result has three cases: nothing for a
    // refusal, an empty string for SQL that ran and gave no rows, and the rows. Tests lean on the
    // difference: EXPECT_FALSE(as(...)) wants a refusal, a comparison with QString() wants an
    // empty answer.
    if (!cluster().asAccount(user, QStringLiteral("pw-") + user, sql.toUtf8()))
        return std::nullopt;
    // The output belongs to the shared cluster() and is that of its latest command, so it is read
    // here before another call can replace it.
    return cluster().output();
}

// A number the administrator reads off the server.
qint64 count(const QString& sql)
{
    // A query that fails gives -1, so a wait for a count of 0 does not take a failing query for
    // success. An empty answer, such as a sum over no rows, is not a number and reads as 0.
    return cluster().admin(sql.toUtf8()) ? cluster().output().toLongLong() : -1;
}

// Only builds the SQL; the caller runs it with as() or in a Session. The fields are JSON pasted
// into a quoted SQL literal, so they may hold no single quote. The answer is one status: these
// tests expect "0" for a record saved, "10" where the account may not write, and "27" where a
// limit stops it.
QString saveRecord(const QString& owner, const QString& name, const QString& fields, const QString& device = {})
{
    // The four values go into one arg() call, which fills the places in a single pass: a "%1" that
    // happens to stand in the fields is left as it is, where a chain of arg() calls would replace
    // it.
    return QStringLiteral(
               "SELECT o_status FROM nimo.save_records('%1', '[{\"owner\": \"%2\", \"zone\": \"objects.mirror\","
               " \"name\": \"%3\", \"type\": \"Recipe\", \"fields\": %4}]');")
        .arg(device, owner, name, fields);
}

// The owner's collection shared, and an invitation to it with a permission (2 read, 3 write).
QString invitation(const QString& owner, int permission)
{
    // The share is itself a record in the owner's collection, so an owner who invites holds one
    // record more than the test saves; some of the counts further down include it. Both statements
    // go in one run of psql, and count(*) keeps the save's answer to a single line ahead of the
    // token.
    const auto token = as(owner, QStringLiteral("SELECT count(*) FROM nimo.save_records('', '[{\"owner\": \"%1\","
                                                " \"zone\": \"objects.mirror\", \"name\": \"cloud.zoneshare\","
                                                " \"type\": \"cloud.share\", \"fields\": {}}]');"
                                                "SELECT nimo.create_invitation('objects.mirror', %2::smallint, false);")
                                     .arg(owner)
                                     .arg(permission));
    // A failure is reported but does not stop the test: the token is then empty. Otherwise the
    // last line is taken, so an output of "1" and then "abc" gives "abc".
    EXPECT_TRUE(token);
    return token.value_or(QString()).section(QLatin1Char('\n'), -1);
}

// Has the guest accept the invitation in a session of its own, committed by the time this returns,
// so that a later as() or Session of the guest has the permission.
void join(const QString& guest, const QString& token)
{
    EXPECT_TRUE(as(guest, QStringLiteral("SELECT owner FROM nimo.accept_invitation('%1');").arg(token)));
}

// An account's psql left open, so that it can hold a transaction or listen.
class Session {
public:
    // Waits for the psql process to start, not for the login to succeed. Whether the server let
    // the account in shows at the first run() or pid(), which is why tests that need a live
    // session check that the pid is above 0.
    explicit Session(const QString& user, const nimo::test::PostgresServer& server = cluster())
    {
        server.openAccountSession(psql_, user, QStringLiteral("pw-") + user);
        psql_.waitForStarted(nimo::test::stepLimitMs);
    }
    ~Session()
    {
        // Closing its input lets psql come to the end of its script and quit, and the server rolls
        // back a transaction still open then. A psql stuck in a statement does not see the end of
        // input, so it is killed after ten seconds.
        psql_.closeWriteChannel();
        if (!psql_.waitForFinished(10000))
            psql_.kill();
    }

    // Sends SQL without waiting for it to run.
    void send(const QString& sql)
    {
        // psql reads line by line, so the newline is needed for it to see the statement, and the
        // SQL must bring its own semicolon. Whatever the statement prints stays unread in the
        // process until the next run(), which returns it along with its own answer.
        psql_.write(sql.toUtf8() + "\n");
        psql_.waitForBytesWritten(10000);
    }

    // The server's process that serves the session.
    qint64 pid() { return run(QStringLiteral("SELECT pg_backend_pid();")).trimmed().toLongLong(); }

    // What the session printed until the SQL sent had run, refused or not.
    QString run(const QString& sql)
    {
        // The mark is echoed by psql itself, after it has dealt with the lines before it. It
        // therefore comes once the SQL has finished or been refused, including SQL given to send()
        // earlier. An empty SQL text is thus a way to wait for what was sent before.
        static const QByteArray mark = "-- answered --";
        psql_.write(sql.toUtf8() + "\n\\echo " + mark + "\n");
        QByteArray printed;
        QElapsedTimer clock;
        clock.start();
        // Ends when the mark has come, at the step limit, or when psql has quit and its last
        // output has been read. The check of bytesAvailable() is for that last case: without it,
        // what a dying psql printed could be lost.
        while (!printed.contains(mark) && clock.elapsed() < nimo::test::stepLimitMs &&
               (psql_.state() == QProcess::Running || psql_.bytesAvailable() > 0)) {
            psql_.waitForReadyRead(100);
            printed += psql_.readAll();
        }
        // Without the mark, indexOf() gives -1 and left() an empty array: a session that was
        // refused or ended, or that ran out of time, answers with nothing. pid() then gives 0.
        return QString::fromUtf8(printed.left(printed.indexOf(mark)));
    }

private:
    QProcess psql_;
};

using OtherAccounts = SyncServer;

// A count the administrator reads off a server.
qint64 countOn(nimo::test::PostgresServer& server, const QString& sql)
{
    // The counterpart of count() for a server other than the shared one, with the same -1 for a
    // query that failed.
    return server.admin(sql.toUtf8()) ? server.output().toLongLong() : -1;
}

// The sessions of an account, by their server processes.
QString sessionsOf(const QString& user)
{
    // The pids are sorted, so two readings can be compared as text: they are equal only if the
    // same server processes are still there, and a session that was ended and opened again shows
    // as another pid. The number of commas is one less than the number of sessions. No session, or
    // a failed query, gives an empty string.
    return cluster().admin(QStringLiteral("SELECT string_agg(pid::text, ',' ORDER BY pid) FROM pg_stat_activity"
                                          " WHERE usename = '%1';")
                               .arg(user)
                               .toUtf8())
               ? cluster().output()
               : QString();
}

} // namespace

// Bob has no share in Quinn's collection. For each way he might block her, he runs it in a
// transaction that he leaves open, and her save must still reach her other machine meanwhile.
TEST_F(OtherAccounts, NoLockAnotherAccountCanTakeHoldsUpSaves)
{
    const QString owner = account("quinn");
    Machine desk(folder.file("desk"), owner);
    Machine laptop(folder.file("laptop"), owner);
    addRecipe(desk, "Before");
    ASSERT_TRUE(eventually([&] { return desk.recipes().size() == laptop.recipes().size(); }));

    // These take the advisory lock named after her zone, the row of her zone, whole tables, and a
    // row of hers that would not yet be committed. The name "quinn" is written out in them, so
    // they aim at nothing if the account above is renamed.
    const char* const attacks[] = {
        "SELECT pg_advisory_xact_lock(hashtextextended('quinn/objects.mirror', 0));",
        "SELECT 1 FROM nimo.zones WHERE owner = 'quinn' FOR NO KEY UPDATE;",
        "LOCK TABLE nimo.records;",
        "LOCK TABLE nimo.zones;",
        "LOCK TABLE nimo.changes;",
        "INSERT INTO nimo.records (owner, zone, name, type) VALUES ('quinn', 'objects.mirror', 'x', 'Recipe');",
    };
    for (const char* attack : attacks) {
        // Declared inside the loop, so that his session, and with it the transaction and its
        // locks, ends before the next attempt begins.
        Session bob("bob");
        // What he is answered is not looked at: a refusal and a lock that is granted but harms
        // nobody are equally good. What counts is the save that follows while his transaction is
        // still open.
        bob.run(QStringLiteral("BEGIN;\n") + QString::fromLatin1(attack));
        const size_t before = laptop.recipes().size();
        // The SQL serves as the title too, which tells the recipes of the six rounds apart.
        addRecipe(desk, QString::fromLatin1(attack));
        EXPECT_TRUE(eventually([&] { return laptop.recipes().size() == before + 1; })) << attack;
    }
}

// A writer may change what a record holds but not move it elsewhere, and the same moves are then
// tried as the administrator, to show that the rule does not rest on permissions alone.
TEST_F(OtherAccounts, ARecordNeverLeavesItsOwnerZoneOrName)
{
    const QString owner = account("erin");
    const QString writer = account("frank");
    join(writer, invitation(owner, 3));
    ASSERT_EQ(as(owner, saveRecord(owner, "keep", "{\"title\": \"Kept\"}")), QStringLiteral("0"));
    EXPECT_EQ(as(writer, saveRecord(owner, "keep", "{\"title\": \"Edited\"}")), QStringLiteral("0"))
        << "a writer edits the record";

    EXPECT_FALSE(as(writer, "INSERT INTO nimo.zones VALUES ('frank', 'stolen');"
                            "UPDATE nimo.records SET owner = 'frank', zone = 'stolen' WHERE owner = 'erin';"));
    // Both target zones are created first where they do not exist, so that a move to another owner
    // or zone is not refused merely because there is no such zone to move to.
    for (const char* move : {"owner = 'frank'", "zone = 'elsewhere'", "name = 'renamed'"}) {
        EXPECT_FALSE(cluster().admin(QByteArray("INSERT INTO nimo.zones VALUES ('frank', 'objects.mirror'),"
                                                " ('erin', 'elsewhere') ON CONFLICT DO NOTHING;"
                                                "UPDATE nimo.records SET ") +
                                     move + " WHERE owner = 'erin' AND name = 'keep';"))
            << "not even the server's owner: " << move;
    }
    ASSERT_TRUE(cluster().admin("SELECT r.fields->>'title', c.deleted FROM nimo.records r JOIN nimo.changes c"
                                " USING (owner, zone, name) WHERE owner = 'erin' AND zone = 'objects.mirror'"
                                " AND name = 'keep';"));
    // The writer's edit is the last change that took hold, and the change log still has the record
    // under its old owner, zone and name, not marked as deleted: "Edited" and "f" for false.
    EXPECT_EQ(cluster().output(), QStringLiteral("Edited|f"));
}

TEST_F(OtherAccounts, ADeviceSavesOnlyForTheAccountThatFirstSavedFromIt)
{
    const QString owner = account("gina");
    const QString writer = account("hank");
    Machine desk(folder.file("desk"), owner);
    // The object is kept, because the test later looks at this very recipe on the desk to see the
    // writer's edit arrive.
    auto stew = addRecipe(desk, "Stew");
    desk.sync(driver);
    join(writer, invitation(owner, 3));
    // Say the writer learnt the desk's name: the server tells it only to the desk's account.
    EXPECT_EQ(as(writer, "SELECT DISTINCT o_device FROM nimo.changes_since('gina', 'objects.mirror', 0, 500);"),
              QString());
    // Read as the administrator, since the writer's own query just above gets an empty device
    // name. Changes without a device are left out, so that the name found is one that the desk
    // saved under.
    ASSERT_TRUE(cluster().admin("SELECT device FROM nimo.changes WHERE owner = 'gina' AND device <> '' LIMIT 1;"));
    // Copied out at once: the as() that follows puts its own rows into the same output.
    const QString device = cluster().output();
    const auto name = as(writer, "SELECT o_name FROM nimo.changes_since('gina', 'objects.mirror', 0, 500)"
                                 " WHERE o_type = 'Recipe';");
    ASSERT_TRUE(!device.isEmpty() && name && !name->isEmpty());

    // A change carrying the desk's name would be skipped by the desk.
    EXPECT_FALSE(as(writer, saveRecord(owner, *name, "{\"title\": \"Hidden\"}", device)));
    EXPECT_FALSE(as(writer, QStringLiteral("SELECT o_status FROM nimo.delete_records('%1', '[{\"owner\": \"gina\","
                                           " \"zone\": \"objects.mirror\", \"name\": \"%2\"}]');")
                                .arg(device, *name)));
    // "hank-phone" is new to the server here, so this save makes it Hank's device. The same name
    // is refused to the owner a few lines below, though she owns the record she would save.
    EXPECT_EQ(as(writer, saveRecord(owner, *name, "{\"title\": \"Stew by Hank\"}", "hank-phone")), QStringLiteral("0"));
    // The desk takes up this change because it carries another device's name than its own.
    EXPECT_TRUE(eventually([&] { return stew->string("title") == QStringLiteral("Stew by Hank"); }));
    EXPECT_FALSE(as(owner, saveRecord(owner, *name, "{\"title\": \"Mine\"}", "hank-phone")))
        << "nor the other way round";
}

TEST_F(OtherAccounts, APictureIsStoredOnlyUnderTheDigestOfItsBytes)
{
    const QString writer = account("ivan");
    // Both places take SQL expressions, not plain values: first the digest, then the bytes. That
    // lets the server work out the digest itself.
    const QString put = QStringLiteral("SELECT nimo.put_asset('ivan', 'objects.mirror', %1, %2);");
    const QString digestOfPng = QStringLiteral("encode(sha256('\\x89504e47'::bytea), 'hex')");
    // A right digest with other bytes, and then the right bytes under a made-up digest, must both
    // fail as errors. Only the matching pair is stored, and it is read back byte for byte.
    EXPECT_FALSE(as(writer, put.arg(digestOfPng, QStringLiteral("'\\x00'::bytea"))))
        << "bytes that are not the picture";
    EXPECT_FALSE(as(writer, put.arg(QStringLiteral("'made-up'"), QStringLiteral("'\\x89504e47'::bytea"))));
    EXPECT_EQ(as(writer, put.arg(digestOfPng, QStringLiteral("'\\x89504e47'::bytea"))), QStringLiteral("0"));
    EXPECT_EQ(as(writer, QStringLiteral("SELECT encode(o_data, 'hex') FROM nimo.fetch_assets('ivan', 'objects.mirror',"
                                        " ARRAY[%1]);")
                             .arg(digestOfPng)),
              QStringLiteral("89504e47"));
}

TEST_F(OtherAccounts, AcceptingAnInvitationNeverLeavesLessThanItGrants)
{
    const QString owner = account("jane");
    const QString guest = account("kurt");
    const QString readOnly = invitation(owner, 2);
    const QString readWrite = invitation(owner, 3);
    ASSERT_EQ(as(owner, saveRecord(owner, "soup", "{\"title\": \"Soup\"}")), QStringLiteral("0"));
    // The token is held by reference, so that a step can be recognised further down by the address
    // of its token; a copy would make each step look like the read-write link.
    const struct {
        const QString& token;
        const char* status; // of a save by the guest afterwards
    } steps[] = {{readOnly, "10"}, {readWrite, "0"}, {readOnly, "0"}};
    // The order matters. After the read-only link the guest's save gets 10, after the read-write
    // link 0, and accepting the read-only link once more must leave the writing in place, so 0
    // again.
    for (const auto& step : steps) {
        join(guest, step.token);
        EXPECT_EQ(as(guest, saveRecord(owner, "soup", "{\"notes\": \"Salt\"}")), QString::fromLatin1(step.status))
            << (&step.token == &readOnly ? "after the read-only link" : "after the read-write link");
    }
}

TEST_F(OtherAccounts, OnlyTheZonesReadersHearOfItsChanges)
{
    const QString owner = account("lena");
    const QString other = account("mark");
    // The number of the role is fetched because it is the sort of thing a channel name might be
    // built from. Mark listens under it below.
    ASSERT_TRUE(cluster().admin("SELECT oid FROM pg_roles WHERE rolname = 'lena';"));
    const QString oid = cluster().output();
    const auto channel = as(owner, "SELECT nimo.channel();");
    ASSERT_TRUE(channel && channel->startsWith(QStringLiteral("nimo_")));
    // The two names have the same form and length and yet differ, and the secrets behind them
    // cannot be read by an account.
    EXPECT_EQ(as(other, "SELECT nimo.channel();").value_or(*channel).size(), channel->size());
    EXPECT_NE(as(other, "SELECT nimo.channel();"), channel);
    EXPECT_FALSE(as(other, "SELECT secret FROM nimo.channels;"));

    // Both sessions must be listening before the save, since PostgreSQL delivers a notification
    // only to sessions that listen when it is sent.
    Session lena(owner);
    Session mark(other);
    lena.run(QStringLiteral("LISTEN \"%1\";").arg(*channel));
    // Mark tries names he could work out: the prefix with her role's number, with her account
    // name, and alone. The real channel is none of them.
    mark.run(QStringLiteral("LISTEN \"nimo_%1\"; LISTEN \"nimo_lena\"; LISTEN nimo;").arg(oid));
    ASSERT_EQ(as(owner, saveRecord(owner, "heard", "{\"title\": \"Heard\"}")), QStringLiteral("0"));
    const QString notification = QStringLiteral("Asynchronous notification");
    // psql prints the notifications it has received when it next runs a command, so a trivial
    // SELECT brings them out. Lena's session must show one for the save, and Mark's, asked after
    // hers, must not.
    EXPECT_TRUE(lena.run(QStringLiteral("SELECT 1;")).contains(notification));
    EXPECT_FALSE(mark.run(QStringLiteral("SELECT 1;")).contains(notification));
}

TEST_F(OtherAccounts, ABurstOfNotificationsWakesTheClientAFewTimes)
{
    const QString user = account("nina");
    // Atomic, because the callback may come from another thread than the one that reads the count
    // here.
    std::atomic<int> wakes{0};
    auto server = PostgresCloudServer::connect(cluster().address(), user, QStringLiteral("pw-nina"), [&] { ++wakes; });
    ASSERT_TRUE(server) << server.error().message.toStdString();
    // This first wake has to be over before the count is taken as a starting point; otherwise it
    // would be put down to the burst.
    ASSERT_TRUE(eventually([&] { return wakes >= 1; })) << "woken once when it starts listening";
    const auto channel = as(user, "SELECT nimo.channel();");
    ASSERT_TRUE(channel);

    const int notifications = 2000;
    QByteArray burst;
    for (int i = 0; i < notifications; ++i)
        burst += "SELECT pg_notify('" + channel->toUtf8() + "', '');\n";
    const int before = wakes;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(cluster().admin(burst));
    const qint64 took = clock.elapsed();
    EXPECT_TRUE(eventually([&] { return wakes > before; })) << "the burst is told";
    // The condition is never true, so this simply lets half a second pass in which late wakes can
    // still come and be counted.
    nimo::test::waitFor([] { return false; }, 500);
    // At once while it was not woken 50 times lately, then at most 20 times a second: on a
    // loaded machine the burst takes seconds to come, and the second's wakes with it.
    const int woken = wakes - before;
    // Rounded up to whole seconds, which is generous to the client: 1200 ms gives (1200 + 999) /
    // 1000 = 2, so up to 50 + 20 * 2 + 1 = 91 wakes are allowed for 2000 notifications.
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    EXPECT_LE(woken, 50 + 20 * seconds + 1) << "in " << took << " ms";
}

// Queries on the server's catalogs and statistics are put as Bob while Rosa is connected. Each has
// to be refused as a whole: an answer without rows would fail the test as well.
TEST_F(OtherAccounts, NoAccountSeesAnotherAccountsNameOrWhoIsOnline)
{
    Machine online(folder.file("online"), account("rosa"));
    addRecipe(online, "Online");
    // Waits until the administrator sees Rosa's session, so that there is someone online to be
    // seen when Bob asks.
    ASSERT_TRUE(eventually([&] {
        return cluster().admin("SELECT count(*) FROM pg_stat_activity WHERE usename = 'rosa';") &&
               cluster().output().toInt() > 0;
    }));
    for (const char* query : {
             "SELECT rolname FROM pg_roles;",
             "SELECT usename FROM pg_user;",
             "SELECT groname FROM pg_group;",
             "SELECT member FROM pg_auth_members;",
             "SELECT usename, application_name FROM pg_stat_activity;",
             "SELECT * FROM pg_stat_ssl;",
             "SELECT pid FROM pg_locks;",
             "SELECT numbackends FROM pg_stat_database;",
             "SELECT pg_get_userbyid(oid) FROM generate_series(1, 100000) oid;",
             "SELECT pg_stat_get_backend_userid(b) FROM pg_stat_get_backend_idset() b;",
             "SELECT * FROM pg_stat_get_activity(NULL);",
         }) {
        // The rows are put into the message only when the expectation fails, which is when there
        // are rows, so the dereference does not meet an empty optional.
        const auto rows = as(QStringLiteral("bob"), QString::fromLatin1(query));
        EXPECT_FALSE(rows) << query << " shows " << rows->toStdString();
    }
}

TEST_F(OtherAccounts, RecordsAndPicturesAreBoundedOnTheServer)
{
    const QString writer = account("olga");
    const QString record = QStringLiteral(
        "jsonb_build_object('owner', 'olga', 'zone', 'objects.mirror', 'name', '%1', 'type', 'Recipe', 'fields', %2)");
    // Takes two records made with the template above, each with its own name and fields filled in
    // first. The statuses are sorted by their place in the call, so "27\n0" means that the first
    // was refused and the second saved.
    const QString saves =
        QStringLiteral("SELECT o_status FROM nimo.save_records('', jsonb_build_array(%1, %2)::text) ORDER BY o_idx;");
    // A record of 9 million characters is over the bound. It gets a status of its own and does not
    // undo the small one in the same call.
    EXPECT_EQ(as(writer, saves.arg(record.arg("big", "jsonb_build_object('title', repeat('x', 9000000))"),
                                   record.arg("small", "'{\"title\": \"Small\"}'::jsonb"))),
              QStringLiteral("27\n0"))
        << "too large a record is refused alone";
    // A save adds its fields to those already stored. Five million characters of title are
    // accepted, and five million of notes would fit in a record alone, but together they would
    // make ten, so the second save gets 27 and the title stays.
    EXPECT_EQ(as(writer, saves.arg(record.arg("grows", "jsonb_build_object('title', repeat('t', 5000000))"),
                                   record.arg("grows", "jsonb_build_object('notes', repeat('n', 5000000))"))),
              QStringLiteral("0\n27"))
        << "so is a save that would make a record too large";
    // The digest matches the bytes here, so that the size of 17 million is what the refusal is
    // about.
    EXPECT_FALSE(as(writer, "SELECT nimo.put_asset('olga', 'objects.mirror', encode(sha256(b), 'hex'), b)"
                            " FROM (SELECT convert_to(repeat('x', 17000000), 'UTF8') b) s;"));
    ASSERT_TRUE(cluster().admin("SELECT count(*) FROM nimo.assets WHERE owner = 'olga';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("0"));
    // "big" was never stored, while "grows" is there from the first of its two saves.
    EXPECT_EQ(as(writer, "SELECT o_name FROM nimo.changes_since('olga', 'objects.mirror', 0, 500) ORDER BY o_name;"),
              QStringLiteral("grows\nsmall"));
}

TEST_F(OtherAccounts, RecordsAndPicturesTooLargeForTheServerAreNotSent)
{
    const QString user = account("pete");
    Machine desk(folder.file("desk"), user);
    Machine laptop(folder.file("laptop"), user);
    // The title alone has as many characters as a whole record may have bytes, so the record with
    // its other parts is over the bound.
    addRecipe(desk, QString(CloudServer::maxRecordBytes, QLatin1Char('x')));
    // One byte over the bound for a picture, in a recipe that is itself small: the recipe has to
    // arrive and the picture must not.
    addRecipe(desk, "Huge picture", QByteArray(CloudServer::maxAssetBytes + 1, 'p'));
    addRecipe(desk, "Fine", QByteArray(1000, 'f'));
    desk.sync(driver);
    // Two recipes are waited for, and then one more sync gives a third the chance to turn up. The
    // comparison below would show it.
    ASSERT_TRUE(eventually([&] { return laptop.recipes().size() >= 2; }));
    laptop.sync(driver);
    QStringList titles;
    // Titles are cut to 20 characters, or a failure would print the one that is as long as a
    // record may be. The number after the slash is that of the recipe's pictures. The comparison
    // also counts on the order in which recipes() gives them.
    for (const auto& recipe : laptop.recipes())
        titles << recipe->string("title")->left(20) + QStringLiteral("/%1").arg(recipe->countOf("images"));
    EXPECT_EQ(titles, QStringList({"Fine/1", "Huge picture/0"}));
    // Being left out is not enough: one of the desk's events must carry an error that names the
    // limit for a single item.
    const auto refusal = std::find_if(desk.events.begin(), desk.events.end(), [](const MirroringEvent& e) {
        return e.error && e.error->partialErrors.values().contains(CloudError::LimitExceeded);
    });
    EXPECT_NE(refusal, desk.events.end()) << "the desk tells why";
}

// Vic has no part in Uma's collection. Even the number of her rows is to stay hidden from him,
// whether he asks the tables, the plans, the statistics or the sizes, and the functions open to
// him must answer as if she had nothing.
TEST_F(OtherAccounts, NothingAnAccountRunsCountsAnotherAccountsRows)
{
    const QString owner = account("uma");
    const QString guest = account("wes");
    const QString other = account("vic");
    const QString picture = QStringLiteral("encode(sha256('\\x0b0b'::bytea), 'hex')");
    // One picture and two records, which print "0" and "2". They give the queries below something
    // to count.
    ASSERT_EQ(as(owner, QStringLiteral("SELECT nimo.put_asset('uma', 'objects.mirror', %1, '\\x0b0b'::bytea);"
                                       "SELECT count(*) FROM nimo.save_records('', '[%2, %3]');")
                            .arg(picture,
                                 "{\"owner\": \"uma\", \"zone\": \"objects.mirror\", \"name\": \"a\", "
                                 "\"type\": \"Recipe\", \"fields\": {}}",
                                 "{\"owner\": \"uma\", \"zone\": \"objects.mirror\", \"name\": \"b\", "
                                 "\"type\": \"Recipe\", \"fields\": {}}")),
              QStringLiteral("0\n2"));
    join(guest, invitation(owner, 2));

    // Each tells of Uma's rows through what a plan counts, the statistics or the sizes the
    // server keeps: refused.
    const QString refused[] = {
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.records WHERE owner = 'uma';",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.records WHERE owner = 'uma' AND name < 'b';",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.assets WHERE owner = 'uma';",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.assets WHERE hash = " + picture + ";",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.zones WHERE owner < 'v';",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.participants WHERE owner = 'uma';",
        "EXPLAIN ANALYZE SELECT 1 FROM nimo.changes WHERE owner = 'uma' AND seq > 0;",
        "SELECT count(pg_stat_get_backend_activity(b)) FROM generate_series(1, 300) b;",
        "SELECT n_tup_ins, n_live_tup FROM pg_stat_user_tables;",
        "SELECT n_tup_ins FROM pg_stat_all_tables;",
        "SELECT heap_blks_read FROM pg_statio_user_tables;",
        "SELECT pg_stat_get_live_tuples('nimo.records'::regclass);",
        "SELECT pg_relation_size('nimo.records');",
        "SELECT pg_total_relation_size('nimo.assets');",
        "SELECT pg_table_size('nimo.changes');",
        "SELECT pg_database_size(current_database());",
        "SELECT reltuples, relpages FROM pg_class WHERE relname = 'records';",
    };
    // A refusal is required, not just an empty answer, since a plan or a size would tell something
    // even when it lists no row.
    for (const QString& query : refused) {
        const auto rows = as(other, query);
        EXPECT_FALSE(rows) << query.toStdString() << " shows " << rows.value_or(QString()).toStdString();
    }
    // The schema's functions answer another account with nothing, and a plan of them shows
    // nothing but that.
    static const QRegularExpression counted(QStringLiteral("actual[^)]*rows=[1-9]|Removed by Filter: [1-9]"));
    // Written without the closing semicolon, because each is run twice: as it stands, and behind
    // EXPLAIN ANALYZE.
    const QString functions[] = {
        "SELECT * FROM nimo.changes_since('uma', 'objects.mirror', 0, 500)",
        "SELECT * FROM nimo.fetch_record('uma', 'objects.mirror', 'a')",
        "SELECT * FROM nimo.fetch_assets('uma', 'objects.mirror', ARRAY[" + picture + "])",
        "SELECT * FROM nimo.zone_participants('uma', 'objects.mirror')",
        "SELECT * FROM nimo.my_zones(3)",
    };
    for (const QString& query : functions) {
        // Unlike the queries above, these are allowed: the answer must be present and empty.
        EXPECT_EQ(as(other, query + ';'), QString()) << query.toStdString();
        const auto plan = as(other, "EXPLAIN ANALYZE " + query + ';');
        ASSERT_TRUE(plan) << query.toStdString();
        // The pattern finds a plan step that really produced rows, or a filter that dropped some.
        // "actual time=0.01..0.02 rows=3" matches and "rows=0" does not; the rows a plan merely
        // estimates come before the word "actual" and are not looked at.
        EXPECT_FALSE(counted.match(*plan).hasMatch()) << plan->toStdString();
    }
    // The control: the first of the same queries gives rows to a participant, so the empty answers
    // above come from who asks and not from a mistake in the query.
    EXPECT_FALSE(as(guest, functions[0] + ';').value_or(QString()).isEmpty()) << "a participant reads the zone";
}

TEST_F(OtherAccounts, AnAccountCannotLiftTheBoundsOfItsSessions)
{
    const QString greedy = account("abel");

    // Temporary files stay within the bound the account was made with, which it cannot lift.
    const auto sort = [](int megabytes) {
        // Each row is an md5 in 32 characters and 1000 more, so the number given is roughly the
        // megabytes to sort: 20 makes 20000 rows of about 20 MB, 400 makes 400000 rows of about
        // 400 MB.
        return QStringLiteral("SELECT count(*) FROM (SELECT md5(g::text) || repeat('x', 1000) FROM"
                              " generate_series(1, %1 * 1000) g ORDER BY 1) s;")
            .arg(megabytes);
    };
    EXPECT_EQ(as(greedy, sort(20)), QStringLiteral("20000")) << "a sort within the bound runs";
    EXPECT_FALSE(as(greedy, "SET temp_file_limit = -1;"));
    // The answers are ignored on purpose. PostgreSQL applies a role's settings from its next login
    // on, so whether one of these achieved anything shows in the large sort that follows.
    for (const char* lift : {"ALTER ROLE abel SET temp_file_limit = -1;", "ALTER ROLE abel RESET temp_file_limit;",
                             "ALTER ROLE abel RESET ALL;"})
        as(greedy, QString::fromLatin1(lift));
    EXPECT_FALSE(as(greedy, sort(400))) << "a sort past the bound";

    // Statements and transactions end near their bounds (short ones for the test), whatever
    // the session set.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value)"
                                " VALUES ('abel', 'statement_seconds', 2), ('abel', 'idle_seconds', 2);"));
    // The session switches off the timeouts it can set for itself, so whatever ends it afterwards
    // is not one of those.
    const QString unbounded = QStringLiteral(
        "SET statement_timeout = 0; SET idle_in_transaction_session_timeout = 0; SET lock_timeout = 0;");
    const struct {
        const char* what;
        QString sql;
    } overdue[] = {
        {"a long statement", unbounded + "SELECT pg_sleep(120);"},
        {"a transaction left open", unbounded + "BEGIN; SELECT 1;"},
        {"a transaction left open after an error", unbounded + "BEGIN; SELECT 1/0;"},
    };
    for (const auto& c : overdue) {
        Session abel(greedy);
        // Asked for beforehand: once the SQL is sent, the session is busy or gone and cannot tell
        // its pid any more.
        const qint64 pid = abel.pid();
        ASSERT_GT(pid, 0);
        QElapsedTimer clock;
        clock.start();
        abel.send(c.sql);
        // The administrator watches for the process to disappear. A session that merely had its
        // statement cancelled would still be listed, and would fail the test.
        const bool ended = nimo::test::waitFor(
            [&] { return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1;").arg(pid)) == 0; },
            45000);
        ASSERT_TRUE(ended) << c.what << " runs on";
        // The two bounds belong together: the session gets at least the two seconds it is allowed,
        // and is gone well before the 120 seconds that the sleep would take.
        EXPECT_GE(clock.elapsed(), 2000) << c.what;
        EXPECT_LT(clock.elapsed(), 30000) << c.what;
    }

    // The sessions are kept in the vector so that their connections add up. Of ten tried, eight
    // get in; run() returns nothing for the two that are turned away.
    std::vector<std::unique_ptr<Session>> sessions;
    int connected = 0;
    for (int i = 0; i < 10; ++i) {
        sessions.push_back(std::make_unique<Session>(greedy));
        connected += sessions.back()->run(QStringLiteral("SELECT 'connected';")).contains(QStringLiteral("connected"));
    }
    EXPECT_EQ(connected, 8);
    // Everyone else still signs in and saves.
    Machine desk(folder.file("desk"), account("bert"));
    // The name is written out here, since account() has already made Bert and would add him a
    // second time.
    Machine laptop(folder.file("laptop"), QStringLiteral("bert"));
    addRecipe(desk, "While Abel holds his connections");
    EXPECT_TRUE(eventually([&] { return laptop.recipes().size() == 1; }));
}

TEST_F(OtherAccounts, WhatAnAccountStoresIsChargedAsItCosts)
{
    const QString user = account("cora");
    invitation(user, 3);
    // Measured over the whole schema: pg_total_relation_size counts a table's indexes and its
    // out-of-line storage too, so it covers more than the bare rows.
    const auto onDisk = [] {
        return count("SELECT sum(pg_total_relation_size(oid)) FROM pg_class"
                     " WHERE relnamespace = 'nimo'::regnamespace AND relkind = 'r';");
    };
    const auto charged = [] { return count("SELECT coalesce(sum(bytes), 0) FROM nimo.charges WHERE account = 'cora';"); };
    // A thousand of each thing the desktops send, in as many calls as they take.
    const QString recipes = QStringLiteral(
        "SELECT count(*) FROM generate_series(1, 2) call, LATERAL nimo.save_records(gen_random_uuid()::text,"
        " (SELECT jsonb_agg(jsonb_build_object('owner', 'cora', 'zone', 'objects.mirror', 'name',"
        " gen_random_uuid()::text, 'type', 'RecipeObject', 'fields', jsonb_build_object('title', 'Soup')))::text"
        " FROM generate_series(1, 500 + 0 * call))) WHERE o_status = 0;");
    // int4send turns the number into its four bytes, so these are a thousand different pictures
    // with a thousand different digests. Equal ones would be stored once and cost little.
    const QString pictures = QStringLiteral(
        "SELECT count(*) FROM (SELECT int4send(i) b FROM generate_series(1, 1000) i) p"
        " WHERE nimo.put_asset('cora', 'objects.mirror', encode(sha256(b), 'hex'), b) = 0;");
    const struct {
        const char* what;
        QString sql;
    } kinds[] = {
        {"recipes", recipes},
        {"pictures of four bytes", pictures},
    };
    // The recipes go in two calls of 500. The term "0 * call" in their SQL adds nothing to the
    // number but ties the inner query to the call, so that it runs anew with fresh names for the
    // second.
    for (const auto& kind : kinds) {
        const qint64 disk = onDisk();
        const qint64 charge = charged();
        EXPECT_EQ(as(user, kind.sql), QStringLiteral("1000")) << kind.what;
        const qint64 grown = onDisk() - disk;
        // The charge must come to at least half of what the disk grew by: if the tables grow by
        // 400000 bytes, the account is charged 200000 or more. Tiny pictures are the hard case, as
        // the row and its index entries outweigh the data.
        EXPECT_GE(charged() - charge, grown / 2) << kind.what << ": " << grown << " bytes more on disk";
    }
    // A thousand recipes and the one share that invitation() saved. The pictures do not count as
    // records.
    EXPECT_EQ(count("SELECT sum(records) FROM nimo.charges WHERE account = 'cora';"), 1001) << "and the share";

    // What the desktops never send is refused; what an account keeps beside its records is
    // bounded.
    const auto record = [](const QString& zone, const QString& name, const QString& type) {
        // The three arguments are SQL expressions, so a plain name has to bring its own quotes,
        // while repeat(...) goes in as it is.
        return QStringLiteral("SELECT o_status FROM nimo.save_records('', jsonb_build_array(jsonb_build_object('owner',"
                              " 'cora', 'zone', %1, 'name', %2, 'type', %3, 'fields', '{}'::jsonb))::text);")
            .arg(zone, name, type);
    };
    const QString zone = QStringLiteral("'objects.mirror'");
    const struct {
        const char* what;
        QString sql;
        // "0" for a save that is accepted, "27" for one refused with a status, and no value for
        // SQL that fails with an error.
        std::optional<QString> answer;
    } bounded[] = {
        {"a name of 100 bytes", record(zone, "repeat('n', 100)", "'Recipe'"), "0"},
        {"a name of 101 bytes", record(zone, "repeat('n', 101)", "'Recipe'"), "27"},
        {"a type of 101 bytes", record(zone, "'typed'", "repeat('t', 101)"), "27"},
        {"a type of 15 MB", record(zone, "'huge'", "repeat('t', 15000000)"), "27"},
        {"a zone named in 101 bytes", record("repeat('z', 101)", "'zoned'", "'Recipe'"), "27"},
        {"a save from a device named in 101 bytes",
         "SELECT o_status FROM nimo.save_records(repeat('d', 101), '[{\"owner\": \"cora\", \"zone\":"
         " \"objects.mirror\", \"name\": \"named\", \"type\": \"Recipe\", \"fields\": {}}]');",
         "27"},
        {"a deletion from a device named in 101 bytes",
         "SELECT o_status FROM nimo.delete_records(repeat('d', 101), '[{\"owner\": \"cora\", \"zone\":"
         " \"objects.mirror\", \"name\": \"typed\"}]');",
         "27"},
        {"a participant named in 64 bytes",
         "SELECT nimo.set_participants('objects.mirror', jsonb_build_array(jsonb_build_object('member',"
         " repeat('m', 64), 'permission', 2))::text);",
         std::nullopt},
        {"a large object", "SELECT lo_from_bytea(0, '\\x00');", std::nullopt},
        {"a table of its own", "CREATE TABLE public.kept (b bytea);", std::nullopt},
        {"a temporary table", "CREATE TEMPORARY TABLE kept (b bytea);", std::nullopt},
    };
    // Compares optionals, so a refusal by status and a refusal by error are not taken for each
    // other.
    for (const auto& c : bounded)
        EXPECT_EQ(as(user, c.sql), c.answer) << c.what;
    QString invitations, devices;
    // Each script runs until a statement is refused, and what came before that stays stored. The
    // invitation made at the start of the test is one of the hundred counted below. The calls for
    // the devices save no records at all: naming a device is enough to have it counted.
    for (int i = 0; i < 101; ++i) {
        invitations += QStringLiteral("SELECT nimo.create_invitation('objects.mirror', 2::smallint, false);\n");
        devices += QStringLiteral("SELECT count(*) FROM nimo.save_records('device-%1', '[]');\n").arg(i);
    }
    EXPECT_FALSE(as(user, invitations)) << "the 101st invitation";
    EXPECT_EQ(count("SELECT count(*) FROM nimo.invitations WHERE owner = 'cora';"), 100);
    EXPECT_FALSE(as(user, devices)) << "the 101st device";
    EXPECT_EQ(count("SELECT count(*) FROM nimo.devices WHERE account = 'cora';"), 100);
}

TEST_F(OtherAccounts, CallsAtOnceCannotPassAnAccountsLimits)
{
    const QString writer = account("cody");
    // Room for 100 records, while 300 are about to be asked for. The long hold and idle bounds
    // keep the server from ending the sessions while they wait for one another.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('cody', 'records', 100),"
                                " ('cody', 'hold_seconds', 300), ('cody', 'idle_seconds', 300);"));
    // Six sessions save 50 records each, each in a zone of its own, before any commits.
    std::vector<std::unique_ptr<Session>> sessions;
    // send() and not run(): a save may have to wait until another session commits, and waiting
    // here for its answer would keep the commits below from being sent.
    for (int i = 0; i < 6; ++i) {
        sessions.push_back(std::make_unique<Session>(writer));
        sessions.back()->send(QStringLiteral(
                                  "BEGIN; SELECT count(*) FROM nimo.save_records('', (SELECT jsonb_agg(jsonb_build_object("
                                  "'owner', 'cody', 'zone', 'zone%1', 'name', 'r' || n, 'type', 'Recipe', 'fields',"
                                  " '{}'::jsonb))::text FROM generate_series(1, 50) n)) WHERE o_status = 0;")
                                  .arg(i));
    }
    // Each commits once its save has gone through, in whatever order the server let the saves run.
    for (auto& session : sessions)
        session->send(QStringLiteral("COMMIT;"));
    // An empty run() returns once psql has got through everything sent before it, so after this
    // loop the saves and commits are done.
    for (auto& session : sessions)
        session->run(QString());
    // Six times 50 were asked for and exactly 100 are stored. Had each session counted only what
    // it could see committed, all six would have found room.
    EXPECT_EQ(count("SELECT count(*) FROM nimo.records WHERE owner = 'cody';"), 100);
    // In this isolation level the transaction reads an old snapshot, from which the account's
    // charges cannot be relied on. The save is therefore refused with an error, not answered with
    // the status 27.
    EXPECT_EQ(as(writer, "BEGIN ISOLATION LEVEL REPEATABLE READ;" + saveRecord(writer, "late", "{}")), std::nullopt)
        << "a snapshot older than the others' charges";
}

// One call saves its records one after the other: each is numbered, logged and charged as if
// saved alone, the limit stops the call's records where the account's earlier ones leave it,
// and the administrator's next write numbers after them.
TEST_F(OtherAccounts, ACallOfManyRecordsIsNumberedChargedAndBoundedRecordByRecord)
{
    const QString writer = account("bree");
    // Twelve records: one is used up by the save of r0 that follows, which gets number 1, and
    // eleven are left for the call of many.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('bree', 'records', 12);"));
    EXPECT_EQ(as(writer, "SELECT count(*) FROM nimo.save_records('', '[{\"owner\": \"bree\", \"zone\": \"objects.mirror\","
                         " \"name\": \"r0\", \"type\": \"Recipe\", \"fields\": {}}]') WHERE o_status = 0;"),
              QStringLiteral("1"));
    // The names are n modulo 14, so n = 1 to 13 are r1 to r13, 14 is r0 and 15 is r1 again. r1 to
    // r11 fill the limit with tags 2 to 12. r12 and r13 are refused and use up no number. r0 and
    // r1 exist already, so editing them is allowed at the limit and takes 13 and 14.
    EXPECT_EQ(as(writer, "SELECT string_agg(o_status || ':' || coalesce(o_tag::text, '-'), ',' ORDER BY o_idx)"
                         " FROM nimo.save_records('', (SELECT jsonb_agg(jsonb_build_object('owner', 'bree', 'zone',"
                         " 'objects.mirror', 'name', 'r' || n % 14, 'type', 'Recipe', 'fields',"
                         " jsonb_build_object('n', n)))::text FROM generate_series(1, 15) n));"),
              QStringLiteral("0:2,0:3,0:4,0:5,0:6,0:7,0:8,0:9,0:10,0:11,0:12,27:-,27:-,0:13,0:14"))
        << "r12 and r13 beyond the limit, r0 and r1 edited";
    // A failing query gives the word "refused", so that the comparison shows it instead of an
    // older output.
    const auto admin = [](const QString& sql) {
        return cluster().admin(sql.toUtf8()) ? cluster().output() : QStringLiteral("refused");
    };
    // The zone has counted to 14, yet there are 12 changes: the log keeps one line for a record,
    // with its latest number, so the edits of r0 and r1 replaced their earlier lines. The empty
    // device name given to the calls is stored as null.
    EXPECT_EQ(admin("SELECT (SELECT seq FROM nimo.zones WHERE owner = 'bree') || ' '"
                    " || (SELECT count(*) FROM nimo.changes c JOIN nimo.records r USING (owner, zone, name)"
                    " WHERE owner = 'bree' AND c.seq = r.tag AND c.device IS NULL AND c.account = 'bree');"),
              QStringLiteral("14 12"));
    // The running total must equal what the rows cost when added up afresh, each record with its
    // line in the log. A charge applied once per call or counted twice would show here.
    EXPECT_EQ(admin("SELECT c.records || ' ' || (c.bytes = (SELECT sum(nimo.record_cost(owner, zone, name, type, fields)"
                    " + nimo.log_cost(owner, zone, name)) FROM nimo.records WHERE owner = 'bree'))"
                    " FROM nimo.charges c WHERE c.account = 'bree';"),
              QStringLiteral("12 true"));
    // A plain UPDATE by the administrator, past the schema's functions, still gets the next
    // number, 15, and moves the record's line in the log.
    ASSERT_EQ(admin("UPDATE nimo.records SET fields = '{\"n\": 0}' WHERE owner = 'bree' AND name = 'r5' RETURNING tag;"),
              QStringLiteral("15"));
    EXPECT_EQ(admin("SELECT seq FROM nimo.changes WHERE owner = 'bree' AND name = 'r5';"), QStringLiteral("15"));
}

// The pictures of a save go in one call: each is stored, charged and refused as it would be
// sent alone, in the order sent, however many go with it.
TEST_F(OtherAccounts, PicturesSentTogetherAreEachStoredChargedAndRefusedAsIfSentAlone)
{
    const QString writer = account("pim");
    const QString reader = account("thea");
    // Pim may only read Thea's collection, so a picture meant for it must be refused in the midst
    // of those for his own.
    join(writer, invitation(reader, 2));
    ASSERT_EQ(as(writer, saveRecord(writer, "r", "{}")), QStringLiteral("0"));
    // Pictures as [owner, n, size]: bytes that do not compress, the same bytes for the same n.
    const auto send = [&](const QList<std::tuple<QString, int, int>>& pictures) {
        // The bytes are SHA-256 digests strung together and cut to the size. The numbers hashed
        // start at n * 1000 + 1, so pictures with different n share none as long as a size is at
        // most 1000: n = 1 with 300 bytes uses 1001 to 1300, n = 2 starts at 2001.
        QStringList rows;
        for (const auto& [owner, n, size] : pictures)
            rows << QStringLiteral("(%1, '%2', substring((SELECT string_agg(sha256(int4send(%3 * 1000 + j)), ''::bytea)"
                                   " FROM generate_series(1, %4) j) FOR %4))")
                        .arg(rows.size())
                        .arg(owner)
                        .arg(n)
                        .arg(size);
        // The arrays of owners, zones, digests and bytes belong together by position, so each is
        // put together in the order of i. The statuses come back in the same order.
        return as(writer, "WITH p (i, o, d) AS (VALUES " + rows.join(QStringLiteral(", ")) +
                              ") SELECT string_agg(a.o_status::text, ',' ORDER BY a.o_idx) FROM nimo.put_assets("
                              "(SELECT array_agg(o ORDER BY i) FROM p), (SELECT array_agg('objects.mirror'::text ORDER BY i)"
                              " FROM p), (SELECT array_agg(encode(sha256(d), 'hex') ORDER BY i) FROM p),"
                              " (SELECT array_agg(d ORDER BY i) FROM p)) a;");
    };
    const auto charged = [] { return count("SELECT sum(bytes) FROM nimo.charges WHERE account = 'pim';"); };
    const auto stored = [] {
        return count("SELECT sum(nimo.picture_cost(owner, zone, hash, data)) FROM nimo.assets WHERE payer = 'pim';");
    };
    // What a picture of a given size costs, asked of the server's own function, so that the limit
    // set below follows if the costs change.
    const auto cost = [](int size) {
        return count(QStringLiteral("SELECT nimo.picture_cost('pim', 'objects.mirror', repeat('0', 64),"
                                    " convert_to(repeat('x', %1), 'UTF8'));")
                         .arg(size));
    };

    qint64 before = charged();
    // The first and third are the same picture: both are answered with 0, but only one is stored
    // and charged. The second is for Thea's zone and gets 10, which does not stop the fourth.
    EXPECT_EQ(send({{writer, 1, 300}, {reader, 2, 300}, {writer, 1, 300}, {writer, 3, 300}}),
              QStringLiteral("0,10,0,0"))
        << "a share read only";
    EXPECT_EQ(charged() - before, stored()) << "each picture once";
    EXPECT_EQ(count("SELECT count(*) FROM nimo.assets WHERE owner = 'thea';"), 0);
    before = charged();
    EXPECT_EQ(send({{writer, 3, 300}}), QStringLiteral("0"));
    EXPECT_EQ(charged(), before) << "a picture the zone has already";

    // Room for two more and a little: the large third is refused and the small fourth fits.
    ASSERT_TRUE(cluster().admin(QStringLiteral("INSERT INTO nimo.limits (account, name, value) SELECT 'pim', 'bytes',"
                                               " o_bytes + %1 FROM nimo.holdings('pim');")
                                    .arg(2 * cost(300) + cost(20) + 10)
                                    .toUtf8()));
    // The limit leaves room for two pictures of 300 bytes, one of 20 and 10 bytes besides. The
    // first two take their share, the one of 1000 does not fit into the rest, and the one of 20
    // does: a refusal does not end the call.
    EXPECT_EQ(send({{writer, 4, 300}, {writer, 5, 300}, {writer, 6, 1000}, {writer, 7, 20}}),
              QStringLiteral("0,0,27,0"));
    // Pictures 1 and 3 from the first call, and 4, 5 and 7 from this one. The 10 bytes left over
    // are too few for even a small one, hence the 27 that follows.
    EXPECT_EQ(count("SELECT count(*) FROM nimo.assets WHERE payer = 'pim';"), 5);
    EXPECT_EQ(send({{writer, 8, 20}}), QStringLiteral("27")) << "the account is full";
}

// What a participant adds is counted against him and not against the owner. Gus puts five records
// into a collection whose owner may hold three, gets 27 for his sixth, and she can still add her
// own.
TEST_F(OtherAccounts, WhatAParticipantAddsNeverStopsTheOwnersSaves)
{
    const QString owner = account("opal");
    const QString guest = account("gus");
    join(guest, invitation(owner, 3));
    ASSERT_TRUE(cluster().admin(
        "INSERT INTO nimo.limits (account, name, value) VALUES ('opal', 'records', 3), ('gus', 'records', 5);"));
    // The participant fills the owner's collection as far as his own allowance goes.
    EXPECT_EQ(as(guest, QStringLiteral("SELECT string_agg(o_status::text, ',' ORDER BY o_idx) FROM"
                                       " nimo.save_records('', (SELECT jsonb_agg(jsonb_build_object('owner', 'opal',"
                                       " 'zone', 'objects.mirror', 'name', 'g' || i, 'type', 'Recipe', 'fields',"
                                       " '{}'::jsonb))::text FROM generate_series(1, 6) i));")),
              QStringLiteral("0,0,0,0,0,27"));

    Machine desk(folder.file("desk"), owner);
    Machine laptop(folder.file("laptop"), owner);
    addRecipe(desk, "Her own");
    // Looks for her recipe by its title, because the laptop also receives the guest's five.
    EXPECT_TRUE(eventually([&] {
        return std::ranges::any_of(laptop.recipes(),
                                   [](const auto& r) { return r->string("title") == QStringLiteral("Her own"); });
    }));
    EXPECT_EQ(desk.refused, 0);
}

TEST_F(OtherAccounts, NothingTellsAnAccountOfAnothersActivityOrShares)
{
    const QString user = account("iris");
    const QString other = account("jake");
    invitation(other, 3);
    // What Iris can learn: the change tag her own save gets, and the rows the server expects
    // as it plans what she asks of Jake's share.
    int saves = 0;
    // Takes one reading of both: saves a new record of hers and notes its tag, then has the server
    // print its plan for a question about Jake's share and gathers the row estimates from it. It
    // is run before and after Jake's activity, and the two are compared.
    const auto probe = [&] {
        const auto tag = as(user, QStringLiteral("SELECT o_tag FROM nimo.save_records('', '[{\"owner\": \"iris\","
                                                 " \"zone\": \"objects.mirror\", \"name\": \"r%1\", \"type\":"
                                                 " \"Recipe\", \"fields\": {}}]');")
                                      .arg(++saves));
        const auto plans = as(user, "SET debug_print_plan = on; SET client_min_messages = log;"
                                    "SELECT * FROM nimo.zone_participants('jake', 'objects.mirror');");
        // The printed plan spells each estimate as ":plan_rows" and a number. The matches are kept
        // in order, so that the lists can be compared step by step.
        static const QRegularExpression rows(QStringLiteral(":plan_rows \\d+"));
        QStringList expected;
        for (const auto& match : rows.globalMatch(plans.value_or(QString())))
            expected << match.captured();
        return std::make_pair(tag.value_or(QString()).toLongLong(), expected);
    };
    const auto before = probe();
    // Jake saves 40 records and takes in 40 participants, enough to move a shared counter or an
    // estimate drawn from the tables.
    ASSERT_TRUE(as(other, QStringLiteral("SELECT count(*) FROM nimo.save_records('', (SELECT jsonb_agg("
                                         "jsonb_build_object('owner', 'jake', 'zone', 'objects.mirror', 'name', 'j' || i,"
                                         " 'type', 'Recipe', 'fields', '{}'::jsonb))::text FROM generate_series(1, 40) i));"
                                         "SELECT nimo.set_participants('objects.mirror', (SELECT jsonb_agg("
                                         "jsonb_build_object('member', 'friend' || i, 'permission', 3))::text"
                                         " FROM generate_series(1, 40) i));")));
    // Brings the planner's statistics up to date. Without this the estimates might stay the same
    // only because nobody had counted the new rows yet.
    ASSERT_TRUE(cluster().admin("ANALYZE nimo.participants, nimo.records, nimo.changes;"));
    const auto after = probe();
    // Her own second save is the one step between the readings. Jake's 40 would make it 41 if the
    // numbers were shared.
    EXPECT_EQ(after.first - before.first, 1) << "her zone's changes are numbered apart from his";
    // Guards the comparison after it: two empty lists would be equal without showing anything.
    EXPECT_FALSE(before.second.isEmpty());
    EXPECT_EQ(after.second, before.second);

    for (const char* query : {
             "SELECT txid_current();",
             "SELECT pg_current_xact_id();",
             "SELECT txid_current_snapshot();",
             "SELECT pg_xact_status('1000'::xid8);",
             "SELECT age('3'::xid);",
             "SELECT pg_current_wal_lsn();",
             "SELECT pg_current_wal_insert_lsn();",
             "SELECT next_xid FROM pg_control_checkpoint();",
             "SELECT pg_notification_queue_usage();",
         }) {
        const auto rows = as(user, QString::fromLatin1(query));
        EXPECT_FALSE(rows) << query << " shows " << rows->toStdString();
    }
}

TEST_F(OtherAccounts, AWriterWhoKeepsATransactionOpenHoldsTheOwnersSavesOnlyBriefly)
{
    const QString owner = account("xena");
    const QString writer = account("yuri");
    join(writer, invitation(owner, 3));
    // One second is what Yuri may keep others waiting. Without this entry the test would depend on
    // the server's general bound.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('yuri', 'hold_seconds', 1);"));
    Machine desk(folder.file("desk"), owner);
    Machine laptop(folder.file("laptop"), owner);
    addRecipe(desk, "Before");
    ASSERT_TRUE(eventually([&] { return laptop.recipes().size() == 1; }));

    // The writer turns off every timeout of its own and keeps its save open.
    Session yuri(writer);
    // run() comes back only when the save has been answered, so from here on his open transaction
    // holds the collection that the owner's next save needs.
    yuri.run(QStringLiteral("SET idle_in_transaction_session_timeout = 0; SET statement_timeout = 0;"
                            "SET lock_timeout = 0; BEGIN;\n") +
             saveRecord(owner, "held", "{\"title\": \"Held\"}"));
    addRecipe(desk, "After");
    EXPECT_TRUE(eventually([&] { return laptop.recipes().size() == 2; }));
    // The commit comes too late: the session was ended to let the owner through, so the count that
    // follows finds none of his record.
    yuri.run(QStringLiteral("COMMIT;"));
    ASSERT_TRUE(cluster().admin("SELECT count(*) FROM nimo.records WHERE owner = 'xena' AND name = 'held';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("0")) << "the writer's session was ended, its save undone";
}

TEST_F(OtherAccounts, ACallAndAnAccountHoldOnlyWhatTheServerBounds)
{
    const QString writer = account("zack");
    // Saves a number of records in one call. Zone and fields are SQL expressions that may use the
    // row number i, which is how "'zone' || i" puts each record into a zone of its own.
    const auto saveMany = [&](int count, const QString& zone, const QString& fields) {
        return as(writer, QStringLiteral("SELECT string_agg(o_status::text, ',' ORDER BY o_idx) FROM"
                                         " nimo.save_records('', (SELECT jsonb_agg(jsonb_build_object('owner', 'zack',"
                                         " 'zone', %2, 'name', 'r' || i, 'type', 'Recipe', 'fields', %3))::text"
                                         " FROM generate_series(1, %1) i));")
                              .arg(count)
                              .arg(zone, fields));
    };
    // Each record has 7 million characters, and the three come to 21 million. The call as a whole
    // is refused, as is the one of 501 records below, so there are no statuses to look at.
    EXPECT_FALSE(saveMany(3, "'objects.mirror'", "jsonb_build_object('title', repeat('t', 7000000))"))
        << "21 MB in one call";
    EXPECT_FALSE(saveMany(501, "'objects.mirror'", "'{}'::jsonb")) << "501 records in one call";

    // An account's own limits, as the administrator sets them.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value)"
                                " VALUES ('zack', 'records', 3), ('zack', 'bytes', 20000);"));
    // The account holds nothing yet, as the two calls before were refused: three records fit and
    // the other two get 27. The picture after it, of 30000 bytes, is over the 20000 allowed.
    EXPECT_EQ(saveMany(5, "'objects.mirror'", "'{}'::jsonb"), QStringLiteral("0,0,0,27,27"));
    EXPECT_EQ(as(writer, "SELECT nimo.put_asset('zack', 'objects.mirror', encode(sha256(b), 'hex'), b)"
                         " FROM (SELECT convert_to(repeat('x', 30000), 'UTF8') b) s;"),
              QStringLiteral("27"));
    // Back to the server's general limits, which the calls that follow are about.
    ASSERT_TRUE(cluster().admin("DELETE FROM nimo.limits WHERE account = 'zack';"));
    const auto zones = saveMany(30, "'zone' || i", "'{}'::jsonb");
    ASSERT_TRUE(zones);
    // The account has its records in objects.mirror already, so of 30 new zones 19 fit, 20 in all,
    // and 11 are refused.
    EXPECT_EQ(zones->count(QStringLiteral("27")), 11) << "one zone and 19 more: " << zones->toStdString();
    // The same picture `count` times in one call, each of `bytes`.
    const auto putMany = [&](int count, int bytes) {
        // The rows that come back are counted and not their statuses: the matter here is whether a
        // call of this size is taken at all.
        return as(writer, QStringLiteral("SELECT count(*) FROM (SELECT convert_to(repeat('x', %2), 'UTF8') b) s,"
                                         " nimo.put_assets(array_fill('zack'::text, ARRAY[%1]),"
                                         " array_fill('objects.mirror'::text, ARRAY[%1]),"
                                         " array_fill(encode(sha256(s.b), 'hex'), ARRAY[%1]), array_fill(s.b, ARRAY[%1]));")
                              .arg(count)
                              .arg(bytes));
    };
    EXPECT_FALSE(putMany(501, 16)) << "501 pictures in one call";
    // 6 << 20 is 6 MiB, so three come to 18874368 bytes. They are the same picture, and the call
    // is measured by what is sent, not by what would be stored.
    EXPECT_FALSE(putMany(3, 6 << 20)) << "18 MB of pictures in one call";
    EXPECT_EQ(putMany(500, 16), QStringLiteral("500"));

    // A desktop sends what the account may still hold, and tells of the rest, which it keeps.
    const QString keeper = account("zeke");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('zeke', 'records', 2);"));
    Machine desk(folder.file("desk"), keeper);
    for (const char* title : {"First", "Second", "Third"})
        desk.view->insert("Recipe")->setString("title", QString::fromLatin1(title));
    // save() gives back an error if there is one, so false means that the three recipes are stored
    // on this machine, whatever the server says later.
    ASSERT_FALSE(desk.view->save());
    desk.sync(driver);
    // The desk keeps its three recipes, counts one as refused, and the server holds the two that
    // the limit allows.
    EXPECT_EQ(desk.recipes().size(), 3u) << "nothing is lost";
    EXPECT_EQ(desk.refused, 1);
    ASSERT_TRUE(cluster().admin("SELECT count(*) FROM nimo.records WHERE owner = 'zeke';"));
    EXPECT_EQ(cluster().output(), QStringLiteral("2"));
}

TEST_F(OtherAccounts, AListenerThatNeverReadsCannotHoldTheQueueEveryAccountShares)
{
    const QString attacker = account("tess");
    // Two seconds for the session that listens. The desktops of the other account keep the general
    // bound.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('tess', 'idle_seconds', 2);"));
    // Sending notifications through the function or from a DO block, both quick ways to make many,
    // is refused to her.
    EXPECT_FALSE(as(attacker, "SELECT pg_notify('flood', 'x') FROM generate_series(1, 10);"));
    EXPECT_FALSE(as(attacker, "DO $$ BEGIN FOR i IN 1..10 LOOP EXECUTE format('NOTIFY flood, %L', i); END LOOP; END $$;"));

    // What is left to her: NOTIFY itself, heard by a session of hers whose client reads nothing.
    Session listener(attacker);
    const qint64 pid = listener.pid();
    ASSERT_GT(pid, 0);
    listener.run(QStringLiteral("LISTEN flood;"));
    QByteArray flood;
    // PostgreSQL takes a notification's text only if it is shorter than 8000 bytes. With a number
    // of up to four digits in front, this stays below that and nearly fills it.
    const QByteArray payload(7900, 'f');
    // Eight transactions of 500 make 4000 notifications, some 31 MB. The number in each keeps them
    // different, since PostgreSQL drops repeats of the same text within one transaction.
    for (int batch = 0; batch < 8; ++batch) {
        flood += "BEGIN;\n";
        for (int i = 0; i < 500; ++i)
            flood += "NOTIFY flood, '" + QByteArray::number(batch * 500 + i) + payload + "';\n";
        flood += "COMMIT;\n";
    }
    ASSERT_TRUE(as(attacker, QString::fromLatin1(flood)));

    // Meanwhile another account's desktops save and hear of it.
    Machine desk(folder.file("desk"), account("ulla"));
    Machine laptop(folder.file("laptop"), QStringLiteral("ulla"));
    addRecipe(desk, "While Tess floods");
    EXPECT_TRUE(eventually([&] { return laptop.recipes().size() == 1; }));
    EXPECT_TRUE(nimo::test::waitFor(
        [&] { return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1;").arg(pid)) == 0; },
        45000))
        << "the session that does not read is ended";
    // The queue can only be emptied up to the slowest listener, so its usage falls back to 0 once
    // the session that did not read is gone.
    EXPECT_TRUE(nimo::test::waitFor(
        [&] {
            return cluster().admin("SELECT pg_notification_queue_usage() = 0;") && cluster().output() == "t";
        },
        10000))
        << "and the queue is free again";
}

// A cursor declared WITH HOLD outlives its transaction and keeps its rows in memory or in
// temporary files. The sessions that keep one must be ended both when idle and when busy, while a
// session that only listens may stay idle.
TEST_F(OtherAccounts, NoSessionKeepsACursorPastItsBoundIdleOrBusy)
{
    const QString user = account("hugo");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('hugo', 'idle_seconds', 2);"));
    const auto ended = [](qint64 pid) {
        return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1;").arg(pid)) == 0;
    };
    // A desktop's listening session sits idle for as long as it runs.
    Session quiet(user);
    // This session is the control: it is idle for the whole test with the same bound of two
    // seconds and must still be there at the end.
    const qint64 quietPid = quiet.pid();
    quiet.run(QStringLiteral("LISTEN quiet;"));

    // The last SELECT prints a word by which the test knows that the cursor was really made before
    // it starts to wait.
    const QString cursor = QStringLiteral("BEGIN; DECLARE kept CURSOR WITH HOLD FOR SELECT g, repeat('x', 100)"
                                          " FROM generate_series(1, %1) g; COMMIT; SELECT 'kept';");
    // The memory setting decides where the rows go: with 1 GB allowed they stay in memory, and
    // with 64 kB, on the next line, they spill into files.
    const QString inMemory = "SET work_mem = '1GB';" + cursor.arg(2000000);
    const QString inFiles = "SET work_mem = '64kB';" + cursor.arg(200000);
    // Kept idle, or by a session that never sits idle for long: a statement every moment, or
    // transactions each as short as a moment, the next begun in the message that ends one.
    const struct {
        // An empty text in the last field means that the session is left idle. "\\;" reaches psql
        // as "\;", which makes it send the statements together in one message.
        const char* what;
        QString sql;
        QString busy;
    } kept[] = {
        {"in memory, idle", inMemory, {}},
        {"in temporary files, idle", inFiles, {}},
        {"in memory, by statement after statement", inMemory, "SELECT 1;"},
        {"in temporary files, by transactions rolling over", inFiles + "BEGIN;", "COMMIT \\; BEGIN \\; SELECT 1;"},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<qint64> pids;
    for (const auto& c : kept) {
        sessions.push_back(std::make_unique<Session>(user));
        pids.push_back(sessions.back()->pid());
        ASSERT_GT(pids.back(), 0);
        ASSERT_TRUE(sessions.back()->run(c.sql).contains(QStringLiteral("kept"))) << c.what;
    }
    EXPECT_TRUE(nimo::test::waitFor(
        [&] {
            // The loop goes through all sessions without stopping at the first that is still
            // alive, and ended() stands before "&& all" so that it is asked for each. The busy
            // ones get their next statement on every round, or they would turn into idle ones.
            bool all = true;
            for (size_t i = 0; i < sessions.size(); ++i) {
                if (!kept[i].busy.isEmpty())
                    sessions[i]->send(kept[i].busy);
                all = ended(pids[i]) && all;
            }
            return all;
        },
        45000));
    for (size_t i = 0; i < sessions.size(); ++i)
        EXPECT_TRUE(ended(pids[i])) << "a cursor kept " << kept[i].what;
    EXPECT_FALSE(ended(quietPid));
}

// An owner's save may have to wait for a writer's open save in the same collection, and for
// nothing else a participant does: not for calls that accept a share, and not in her other zones.
TEST_F(OtherAccounts, AParticipantHoldsUpNoneOfTheOwnersSaves)
{
    const QString owner = account("rhea");
    const QString reader = account("ross");
    const QString writer = account("rita");
    // The link is kept because the reader accepts it a second time further down, inside a
    // transaction that he leaves open.
    const QString link = invitation(owner, 2);
    join(reader, link);
    join(writer, invitation(owner, 3));
    // Nothing ends the participants' sessions while this test runs.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('ross', 'hold_seconds', 300),"
                                " ('ross', 'idle_seconds', 300), ('rita', 'hold_seconds', 300),"
                                " ('rita', 'idle_seconds', 300);"));
    const auto saveIn = [&](const QString& zone, const QString& name) {
        return QStringLiteral("SELECT o_status FROM nimo.save_records('', '[{\"owner\": \"rhea\", \"zone\": \"%1\","
                              " \"name\": \"%2\", \"type\": \"Recipe\", \"fields\": {}}]');")
            .arg(zone, name);
    };

    // The reader keeps calls of his open, each in a session of its own.
    const QString readerCalls[] = {
        "SELECT nimo.accept_share('rhea', 'objects.mirror');",
        "SELECT owner FROM nimo.accept_invitation('" + link + "');",
    };
    std::vector<std::unique_ptr<Session>> held;
    // One session for each call, so that both transactions are open together when the owner saves.
    for (const QString& call : readerCalls) {
        held.push_back(std::make_unique<Session>(reader));
        held.back()->run("BEGIN;\n" + call);
    }
    Session rhea(owner);
    EXPECT_EQ(rhea.run(saveIn("objects.mirror", "shared")).trimmed(), QStringLiteral("0"));

    // A save of the writer's holds the shared collection (for its bounds); the owner's save
    // there waits, her others do not.
    Session rita(writer);
    rita.run(QStringLiteral("BEGIN;\n") + saveRecord(owner, "by-rita", "{}"));
    // send() and not run(), as this save cannot be answered until Rita commits.
    rhea.send(saveIn("objects.mirror", "waits"));
    // Waits until the administrator sees the save at work. Only then does the next one show that
    // her other zones are free while this one is held up.
    ASSERT_TRUE(eventually([] {
        return count("SELECT count(*) FROM pg_stat_activity WHERE usename = 'rhea' AND query LIKE '%waits%'"
                     " AND state = 'active';") == 1;
    }));
    // A second session of the owner's is needed, since the first is still busy with the save that
    // waits.
    Session other(owner);
    EXPECT_EQ(other.run(saveIn("elsewhere", "private")).trimmed(), QStringLiteral("0"));
    rita.run(QStringLiteral("COMMIT;"));
    EXPECT_TRUE(eventually([] { return count("SELECT count(*) FROM nimo.records WHERE name = 'waits';") == 1; }));
}

// Follows one collection through an owner at her limit and a participant who is removed. The
// charges must move with the records, and the total must stay equal to what the rows cost.
TEST_F(OtherAccounts, TheOwnerAlwaysEditsHerRecipesAndWhoLeavesPaysForNothingThatStays)
{
    const QString owner = account("olive");
    const QString guest = account("paul");
    join(guest, invitation(owner, 3));
    // What one account is charged for things in Olive's collection, 0 if there is no charge.
    const auto charged = [](const char* who) {
        return count(QStringLiteral("SELECT coalesce(sum(bytes), 0) FROM nimo.charges WHERE owner = 'olive'"
                                    " AND account = '%1';")
                         .arg(QString::fromLatin1(who)));
    };
    // Her long recipe, which the server keeps compressed.
    ASSERT_EQ(as(owner, QStringLiteral("SELECT o_status FROM nimo.save_records('', jsonb_build_array(jsonb_build_object("
                                       "'owner', 'olive', 'zone', 'objects.mirror', 'name', 'long', 'type', 'Recipe',"
                                       " 'fields', jsonb_build_object('title', 'Long', 'notes', repeat('stir ', 400000))))"
                                       "::text);")),
              QStringLiteral("0"));
    const qint64 before = charged("paul");
    ASSERT_EQ(as(guest, saveRecord(owner, "long", "{\"title\": \"Long, by Paul\"}")), QStringLiteral("0"));
    ASSERT_EQ(as(guest, saveRecord(owner, "his", "{\"title\": \"His\"}")), QStringLiteral("0"));
    // The recipe's notes are 2 million characters, "stir " 400000 times. Paul changed its title
    // and added a small record, so he pays for those and not for her notes.
    EXPECT_LT(charged("paul") - before, 5000) << "a field changed costs what it adds";

    // She is at her limit: she still edits her recipe, and he still edits it.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value)"
                                " SELECT 'olive', 'bytes', sum(bytes) FROM nimo.charges WHERE account = 'olive';"));
    // The limit has just been set to exactly what she is charged, so there is no room left. Edits
    // to a recipe that is there still go through, his and hers, while a new record gets 27.
    EXPECT_EQ(as(owner, saveRecord(owner, "long", "{\"title\": \"Long\"}")), QStringLiteral("0"));
    EXPECT_EQ(as(guest, saveRecord(owner, "long", "{\"title\": \"Long, again\"}")), QStringLiteral("0"));
    EXPECT_EQ(as(owner, saveRecord(owner, "new", "{\"title\": \"New\"}")), QStringLiteral("27"));

    // She removes him: what he added stays, charged to her.
    ASSERT_TRUE(as(owner, "SELECT nimo.set_participants('objects.mirror', '[]');"));
    // An empty list of participants removes him. What he had been charged passes to her, although
    // she is at her limit, and he may no longer delete even the record he added.
    EXPECT_EQ(charged("paul"), 0);
    EXPECT_EQ(as(guest, "SELECT o_status FROM nimo.delete_records('', '[{\"owner\": \"olive\","
                        " \"zone\": \"objects.mirror\", \"name\": \"his\"}]');"),
              QStringLiteral("10"));
    // What she is charged is what the rows of her collection cost.
    EXPECT_EQ(charged("olive"),
              count("SELECT sum(bytes) FROM (SELECT (nimo.record_charges(r)).bytes FROM nimo.records r"
                    " WHERE owner = 'olive' UNION ALL SELECT nimo.log_cost(owner, zone, name) FROM nimo.changes"
                    " WHERE owner = 'olive') costs;"));
    ASSERT_TRUE(as(owner, "SELECT count(*) FROM nimo.delete_records('', '[{\"owner\": \"olive\","
                          " \"zone\": \"objects.mirror\", \"name\": \"his\"}, {\"owner\": \"olive\","
                          " \"zone\": \"objects.mirror\", \"name\": \"long\"}]');"));
    // With two records deleted she is below her limit again, and the save refused before now
    // succeeds.
    EXPECT_EQ(as(owner, saveRecord(owner, "new", "{\"title\": \"New\"}")), QStringLiteral("0"));
}

TEST_F(OtherAccounts, ATransactionKeptOpenByShortStatementsEndsAtItsBound)
{
    const QString attacker = account("kit");
    // The idle bound is set far off, so that it is the bound of three seconds for a transaction
    // that ends these sessions.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value)"
                                " VALUES ('kit', 'transaction_seconds', 3), ('kit', 'idle_seconds', 300);"));
    // Without WITH HOLD, this cursor lives only as long as its transaction. Sorting in falling
    // order makes the server go through all 200000 rows before it can give the first, so one FETCH
    // is enough to have the whole sort kept.
    const QString cursor = QStringLiteral("BEGIN; DECLARE kept CURSOR FOR SELECT g, repeat('x', 100)"
                                          " FROM generate_series(1, 200000) g ORDER BY 1 DESC; FETCH 1 FROM kept;");
    // A listener in a transaction that a statement every moment keeps from sitting idle;
    // listeners whose transactions are each as short as a moment, the next begun in the message
    // that ends one, so that they are never idle and never read, one of them calling the
    // server's functions as a desktop does; and cursors that keep their sort in memory and, the
    // last one, in temporary files, each in a transaction kept as the first listener's is.
    const struct {
        QString held;
        QString kept;
    } held[] = {
        {"LISTEN flood; BEGIN; SELECT 'held';", "SELECT 1;"},
        {"LISTEN flood; BEGIN; SELECT 'held';", "COMMIT \\; BEGIN \\; SELECT 1;"},
        {"LISTEN flood; BEGIN; SELECT 'held';", "COMMIT \\; BEGIN \\; SELECT nimo.last_change('kit', 'objects.mirror');"},
        {"SET work_mem = '1GB';" + cursor, "SELECT 1;"},
        {"SET work_mem = '64kB';" + cursor, "SELECT 1;"},
    };
    std::vector<std::unique_ptr<Session>> sessions;
    QStringList pids;
    for (const auto& h : held) {
        sessions.push_back(std::make_unique<Session>(attacker));
        pids << QString::number(sessions.back()->pid());
        // An empty answer would mean that the session was refused or already ended, and then there
        // would be nothing held to test.
        ASSERT_FALSE(sessions.back()->run(h.held).isEmpty()) << h.held.toStdString();
    }
    // Does two things at each call: it gives each session the statement that keeps it busy, and
    // then counts how many are still there. It has to be called again and again, or the sessions
    // would go idle.
    const auto keptOpen = [&] {
        for (size_t i = 0; i < sessions.size(); ++i)
            sessions[i]->send(held[i].kept);
        return count("SELECT count(*) FROM pg_stat_activity WHERE pid IN (" + pids.join(',') + ");");
    };
    // The last session is the one with 64 kB of memory. PostgreSQL names its temporary files after
    // the process, so they can be found by its pid; they must be seen now for their absence later
    // to mean anything.
    const QString spilled = pids.last();
    ASSERT_GT(count("SELECT count(*) FROM pg_ls_tmpdir() WHERE name LIKE 'pgsql_tmp" + spilled + ".%';"), 0);

    // Her other sessions flood the queue the listener keeps from being emptied, while another
    // account saves.
    QByteArray flood;
    const QByteArray payload(7900, 'f');
    for (int i = 0; i < 2000; ++i)
        flood += "NOTIFY flood, '" + QByteArray::number(i) + payload + "';\n";
    ASSERT_TRUE(as(attacker, QString::fromLatin1(flood)));
    nimo::test::MirroredDevice desk(folder.file("desk"),
                                    signedIn(account("lou"), "pw-lou", overTls(cluster(), folder.path())));
    Machine laptop(folder.file("laptop"), QStringLiteral("lou"));
    addRecipe(desk, "While Kit keeps her transactions open");
    EXPECT_TRUE(eventually([&] { return laptop.recipes().size() == 1; }));

    EXPECT_TRUE(nimo::test::waitFor([&] { return keptOpen() == 0; }, 45000)) << "the kept transactions are ended";
    // A freed queue shows that the listeners are gone for good and not merely replaced, since
    // their place in it went with them.
    EXPECT_TRUE(nimo::test::waitFor(
        [&] { return cluster().admin("SELECT pg_notification_queue_usage() = 0;") && cluster().output() == "t"; }, 10000))
        << "the queue is free again";
    EXPECT_EQ(count("SELECT count(*) FROM pg_ls_tmpdir() WHERE name LIKE 'pgsql_tmp" + spilled + ".%';"), 0)
        << "and the temporary files are gone";
}

// The reverse of the tests before: while someone else holds the queue, a user's own working
// sessions must not be ended, though her sync takes longer than a single transaction may.
TEST_F(OtherAccounts, TheDesktopsOwnSessionsOutlastTheirBoundsWhileTheQueueIsHeld)
{
    // Another account's listener holds the queue: it does not read, and may sit so for long.
    const QString holder = account("ursa");
    // Long enough for the listener to sit there for the whole test and keep the notifications from
    // being cleared.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('ursa', 'idle_seconds', 300);"));
    Session listener(holder);
    const qint64 listenerPid = listener.pid();
    listener.run(QStringLiteral("LISTEN flood;"));
    QByteArray flood;
    const QByteArray payload(7900, 'f');
    for (int i = 0; i < 2000; ++i)
        flood += "NOTIFY flood, '" + QByteArray::number(i) + payload + "';\n";
    ASSERT_TRUE(as(holder, QString::fromLatin1(flood)));
    // The queue must be seen to hold something before the desktops start, or the test would not
    // cover the case it is about.
    ASSERT_TRUE(cluster().admin("SELECT pg_notification_queue_usage() > 0.001;") && cluster().output() == "t");

    // Her desktops, one on another machine, save a library in transactions one after another
    // for longer than her bound for one transaction, and each listens for as long as it runs.
    const QString user = account("holly");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('holly', 'transaction_seconds', 2);"));
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn(user, "pw-holly", overTls(cluster(), folder.path())));
    Machine laptop(folder.file("laptop"), user);
    addRecipe(desk, "First");
    // A login a loaded machine held past its bound leaves the save to the next sync.
    ASSERT_TRUE(eventually([&] {
        desk.sync(driver);
        laptop.sync(driver);
        return laptop.recipes().size() == 1;
    }));
    // And a session of hers that is never idle outside a transaction, each message ending one
    // and beginning the next, but that calls the server's functions and listens to nothing.
    Session busy(user);
    busy.run(QStringLiteral("SELECT 1;"));
    QElapsedTimer pace;
    pace.start();
    // Sends at most about ten messages a second, however often it is called. The driver's clock is
    // moved on by the real time that has passed, so 100 ms become 0.1 seconds for the desktops'
    // retries.
    const auto keepBusy = [&] {
        if (pace.elapsed() > 100) {
            busy.send(QStringLiteral("COMMIT \\; BEGIN \\; SELECT nimo.last_change('holly', 'objects.mirror');"));
            // The desktop's waits before it tries again pass as the test's time does.
            driver.advance(double(pace.elapsed()) / 1000);
            pace.restart();
        }
    };
    const QString sessions = sessionsOf(user);
    // Four commas are five pids. The list is taken now, when each session has connected, to be
    // compared after the sync.
    ASSERT_EQ(sessions.count(QLatin1Char(',')), 4) << "two for each desktop, and the busy one";

    QElapsedTimer clock;
    clock.start();
    // Put in as one save, so that the sync has many transactions' worth of records to send.
    for (int i = 0; i < 10000; ++i) {
        auto recipe = desk.view->insert("Recipe");
        desk.view->assign(recipe, desk.store(0));
        recipe->setString("title", QStringLiteral("Recipe %1").arg(i));
    }
    EXPECT_FALSE(desk.view->save());
    EXPECT_TRUE(eventually(
        [&] {
            keepBusy();
            // The 10000 recipes and the "First" one from before.
            return laptop.recipes().size() == 10001;
        },
        120000));
    // A sync shorter than the bound would prove nothing, so the test asks that it took longer.
    EXPECT_GT(clock.elapsed(), 2000) << "the sync outlasted her bound for one transaction";
    // The same pids as before. A session that was ended and opened again by the desktop would have
    // let the sync succeed but show here.
    EXPECT_EQ(sessionsOf(user).toStdString(), sessions.toStdString()) << "none of her sessions was ended";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1;").arg(listenerPid)), 1)
        << "the queue was held all along";
}

TEST_F(OtherAccounts, ATransactionAnAccountPreparesHoldsNothingForLong)
{
    // A server of its own, where prepared transactions are on, reached over TLS.
    nimo::test::PostgresServer server(QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-schema.sql"),
                                      {QStringLiteral("max_prepared_transactions=4")});
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    const QString address = overTls(server, folder.path());
    // account() makes accounts on the shared server only, so these are added directly. The
    // password keeps the same form because Session builds it that way.
    for (const QString& name : {QStringLiteral("olga"), QStringLiteral("pete")})
        ASSERT_TRUE(server.addAccount(name, "pw-" + name));
    const auto on = [&](const QString& user, const QString& sql) {
        return server.asAccount(user, "pw-" + user, sql.toUtf8()) ? server.output() : QString();
    };
    // She shares her collection with him, to write in.
    const QString token =
        on(QStringLiteral("olga"), "SELECT count(*) FROM nimo.save_records('', '[{\"owner\": \"olga\", \"zone\":"
                                   " \"objects.mirror\", \"name\": \"cloud.zoneshare\", \"type\": \"cloud.share\","
                                   " \"fields\": {}}]'); SELECT nimo.create_invitation('objects.mirror', 3::smallint, false);")
            .section(QLatin1Char('\n'), -1);
    ASSERT_FALSE(token.isEmpty());
    ASSERT_EQ(on(QStringLiteral("pete"), "SELECT owner FROM nimo.accept_invitation('" + token + "');"),
              QStringLiteral("olga"));
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn(QStringLiteral("olga"), QStringLiteral("pw-olga"), address));
    // Waits until the server has the given number of recipes. The type is part of the query, since
    // the record for the share is in the same collection.
    const auto saved = [&](int recipes) {
        return eventually(
            [&] {
                return countOn(server, "SELECT count(*) FROM nimo.records WHERE owner = 'olga' AND type = 'Recipe';") ==
                       recipes;
            },
            30000);
    };
    addRecipe(desk, "Before");
    ASSERT_TRUE(saved(1));

    // The administrator's own prepared transactions are hers to end.
    ASSERT_TRUE(server.admin("BEGIN; CREATE TABLE public.kept (x int); PREPARE TRANSACTION 'administrator';"));
    // He writes in her collection and prepares the transaction, which no session then holds:
    // twice, and the second time once the first is gone.
    Session pete(QStringLiteral("pete"), server);
    const qint64 pid = pete.pid();
    // Read by the administrator for his very process, which makes sure that the sessions tried
    // here are encrypted ones.
    ASSERT_EQ(countOn(server, QStringLiteral("SELECT count(*) FROM pg_stat_ssl WHERE pid = %1 AND ssl;").arg(pid)), 1)
        << "he comes over TLS";
    for (int time = 1; time <= 2; ++time) {
        // Once prepared, a transaction no longer belongs to a session, so ending his session would
        // not release what it holds; it has to be rolled back itself. Each arg() fills all places
        // marked %1, so the text, its digest and the transaction's name agree.
        const QString prepared =
            pete.run(QStringLiteral("BEGIN;\nSELECT count(*) FROM nimo.put_assets(ARRAY['olga'], ARRAY['objects.mirror'],"
                                    " ARRAY[encode(sha256('by pete %1'), 'hex')], ARRAY['by pete %1'::bytea]);\n"
                                    "PREPARE TRANSACTION 'kept-%1';")
                         .arg(time));
        EXPECT_FALSE(prepared.contains(QStringLiteral("ERROR"))) << prepared.toStdString();
        addRecipe(desk, QStringLiteral("After %1").arg(time));
        EXPECT_TRUE(saved(1 + time)) << "her save goes through, time " << time;
        EXPECT_TRUE(eventually([&] {
            return countOn(server, "SELECT count(*) FROM pg_prepared_xacts WHERE owner = 'pete';") == 0;
        })) << "his is rolled back";
    }
    // Neither of his pictures was stored, since both transactions were rolled back.
    EXPECT_EQ(countOn(server, "SELECT count(*) FROM nimo.assets WHERE owner = 'olga';"), 0);
    EXPECT_EQ(countOn(server, "SELECT count(*) FROM pg_prepared_xacts WHERE gid = 'administrator';"), 1);
    // Ended by hand, as a prepared transaction otherwise stays, with its locks, for as long as the
    // server's data does.
    EXPECT_TRUE(server.admin("ROLLBACK PREPARED 'administrator';"));
}

// Several sessions of a writer take the collection one after another, each within its bound. The
// owner's wait behind them may be longer than her own bound, and must not cost her the session.
TEST_F(OtherAccounts, AParticipantTakingTurnsNeverEndsTheOwnersSaves)
{
    const QString owner = account("fern");
    const QString writer = account("glen");
    join(writer, invitation(owner, 3));
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('fern', 'hold_seconds', 2),"
                                " ('glen', 'hold_seconds', 3), ('glen', 'idle_seconds', 300);"));
    Session fern(owner);
    const qint64 pid = fern.pid();
    ASSERT_GT(pid, 0);

    // A save of his refused for its size holds nothing she waits for.
    {
        Session refused(writer);
        // At 8.5 million characters it is over the size for a record, so the save gets 27 while
        // the transaction stays open. Her save right after must not have to wait for it.
        const QString huge = "{\"notes\": \"" + QString(8500000, QLatin1Char('n')) + "\"}";
        EXPECT_EQ(refused.run("BEGIN;\n" + saveRecord(owner, "huge", huge)).trimmed(), QStringLiteral("27"));
        EXPECT_EQ(fern.run(saveRecord(owner, "beside", "{}")).trimmed(), QStringLiteral("0"));
        // His session is still alive, so her save went through because nothing was held and not
        // because he was thrown out.
        EXPECT_TRUE(refused.run(QStringLiteral("COMMIT; SELECT 'still there';")).contains(QStringLiteral("still there")));
    }

    for (int save = 0; save < 4; ++save) {
        // His sessions take the shared collection in turns, each letting go well within his bound.
        QString turns;
        // A turn holds the collection for 0.9 seconds, well below his 3. With four sessions
        // queued, someone who comes last can wait about 4 * 0.9 = 3.6 seconds, more than her 2.
        // Thirty turns each are plenty for one save of hers.
        for (int turn = 0; turn < 30; ++turn)
            turns += "BEGIN;\n" + saveRecord(owner, QStringLiteral("turn"), "{}") + "\nSELECT pg_sleep(0.9);\nCOMMIT;\n";
        std::vector<std::unique_ptr<Session>> glen;
        for (int i = 0; i < 4; ++i) {
            glen.push_back(std::make_unique<Session>(writer));
            glen.back()->send(turns);
        }
        // (A moment when one of them waits: between two, none may.)
        bool waited = false;
        ASSERT_TRUE(eventually([&] {
            // Once seen, the wait is remembered, and the query is not repeated. It shows that his
            // sessions are really queuing for the collection when she joins in.
            return waited = waited || count("SELECT count(*) FROM pg_stat_activity WHERE usename = 'glen'"
                                            " AND wait_event = 'advisory';") > 0;
        })) << "save " << save;
        EXPECT_EQ(fern.run("BEGIN;\n" + saveRecord(owner, QStringLiteral("mine-%1").arg(save), "{}") + "\nCOMMIT;")
                      .trimmed(),
                  QStringLiteral("0"))
            << "save " << save;
        // His remaining turns are cut off, so that each round starts with four fresh sessions and
        // a free collection.
        ASSERT_TRUE(cluster().admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usename = 'glen';"));
        // (Ended sessions count against his connections until they are gone.)
        ASSERT_TRUE(eventually([] { return count("SELECT count(*) FROM pg_stat_activity WHERE usename = 'glen';") == 0; }));
    }
    // A pid asked for again over the same psql: a session that the server had ended would not
    // answer with the same number.
    EXPECT_EQ(fern.pid(), pid) << "her session was never ended";
    EXPECT_EQ(count("SELECT count(*) FROM nimo.records WHERE owner = 'fern' AND name LIKE 'mine-%';"), 4);
}

TEST_F(OtherAccounts, UnfinishedPicturePiecesCountAgainstTheAccount)
{
    const QString user = account("ivy");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('ivy', 'bytes', 100000);"));
    // One piece of a picture whose digest is 64 times "a". Each "ab" decodes to one byte, so the
    // size is given in bytes.
    const auto piece = [](const QString& account, int at, int size) {
        return QStringLiteral("SELECT nimo.put_picture_piece('%1', 'objects.mirror', repeat('a', 64), %2,"
                              " decode(repeat('ab', %3), 'hex'));")
            .arg(account)
            .arg(at)
            .arg(size);
    };
    int stored = 0;
    // Pieces follow one another at 0, 20000, 40000 and so on until one is refused. The bound of
    // ten keeps the loop finite if none is.
    for (int at = 0; at < 10 * 20000 && as(user, piece(user, at, 20000)); at += 20000)
        ++stored;
    EXPECT_GT(stored, 0);
    // Five pieces of 20000 would be the whole limit of 100000 without counting what a piece costs
    // beside its bytes, so fewer than five fit.
    EXPECT_LT(stored, 5) << "pieces past the account's limit are refused";
    // A record larger than the piece refused last.
    const QString record = saveRecord(user, "after", "{\"notes\": \"" + QString(24000, QLatin1Char('n')) + "\"}");
    EXPECT_EQ(as(user, record), QStringLiteral("27")) << "they count with what it stores";

    // Tiny pieces are charged what they take on the server.
    const QString other = account("jay");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('jay', 'bytes', 1000000);"));
    const QString size = QStringLiteral("SELECT pg_total_relation_size('nimo.picture_pieces');");
    const qint64 before = count(size);
    QString tiny;
    // One byte each, so the data comes to 3000 bytes under a limit of a million. That it still
    // runs out shows that a piece is charged for its row as well.
    for (int at = 0; at < 3000; ++at)
        tiny += piece(other, at, 1) + '\n';
    EXPECT_FALSE(as(other, tiny)) << "3000 tiny pieces are past the limit";
    const qint64 pieces = count("SELECT count(*) FROM nimo.picture_pieces WHERE payer = 'jay';");
    // Between 1000 and 3000 pieces for a limit of 1000000 means a charge of roughly 333 to 1000
    // bytes for each, neither next to nothing nor out of proportion.
    EXPECT_GT(pieces, 1000);
    EXPECT_LT(pieces, 3000);
    // The table with its indexes must not have grown by more than the account is charged, so tiny
    // pieces cannot take up space that nobody pays for.
    EXPECT_LE(count(size) - before, count("SELECT bytes FROM nimo.piece_charges WHERE account = 'jay';"));

    // Pieces nobody adds to go, without anyone sending a picture, and take their charge along.
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('ivy', 'piece_seconds', 1);"));
    // No further piece or picture is sent while this waits, so the clearing has to come from the
    // server on its own.
    EXPECT_TRUE(nimo::test::waitFor(
        [] { return count("SELECT count(*) FROM nimo.picture_pieces WHERE payer = 'ivy';") == 0; }, 30000));
    EXPECT_EQ(count("SELECT bytes FROM nimo.piece_charges WHERE account = 'ivy';"), 0);
    // The very record that was refused before now fits, as the charge went with the pieces.
    EXPECT_EQ(as(user, record), QStringLiteral("0"));
    EXPECT_EQ(count("SELECT count(*) FROM nimo.picture_pieces WHERE payer = 'jay';"), pieces) << "others' stay";
}

// A listener of another account's that never reads holds more than an eighth of the notification
// queue, past which the watcher ends a session that goes twice its idle_seconds without a sign
// that it holds none of the queue. Desktops on slow lines, one over the server's socket and one
// over TLS, each save a recipe whose statement takes longer than that to arrive: the desktop
// leaves a sign first, so each save is stored and no session of theirs is ended, while the
// listener is ended all the same once its own bound is that short.
TEST_F(OtherAccounts, AnHonestSaveOnASlowLineOutlastsAQueueFilledPastAnEighth)
{
    const QString holder = account("wade");
    // Kept long at first, so that the listener holds the queue until the test shortens its bound
    // near the end.
    ASSERT_TRUE(
        cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('wade', 'idle_seconds', 300);"));
    Session listener(holder);
    const qint64 listenerPid = listener.pid();
    ASSERT_GT(listenerPid, 0);
    listener.run(QStringLiteral("LISTEN flood; BEGIN; SELECT 'held';"));
    // It never sits idle outside a transaction: each message ends one and begins the next.
    QElapsedTimer pace;
    pace.start();
    // Called inside the waits below. If it were left out of one of them, the listener would sit in
    // one transaction for long and might be ended for that instead.
    const auto keepBusy = [&] {
        if (pace.elapsed() > 100) {
            listener.send(QStringLiteral("COMMIT \\; BEGIN \\; SELECT 1;"));
            pace.restart();
        }
    };

    const QString user = account("wynn");
    ASSERT_TRUE(cluster().admin("INSERT INTO nimo.limits (account, name, value) VALUES ('wynn', 'idle_seconds', 2);"));
    // Each desktop has a line of its own, so the two saves do not slow each other down.
    nimo::test::ThrottlingRelay socketLine(cluster().port(), 32 * 1024);
    nimo::test::ThrottlingRelay tlsLine(cluster().port(), 32 * 1024);
    ASSERT_TRUE(socketLine.ok() && tlsLine.ok());
    (void)overTls(cluster(), folder.path());
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn(user, "pw-wynn", socketLine.address()));
    nimo::test::MirroredDevice laptop(folder.file("laptop"),
                                      signedIn(user, "pw-wynn", tlsLine.tlsAddress(folder.file("ca.pem"))));
    addRecipe(desk, "First");
    ASSERT_TRUE(eventually([&] {
        keepBusy();
        return laptop.recipes().size() == 1;
    }));
    // Three commas are four pids. The list is read only after this, so that it does not leave out
    // a session that has yet to connect.
    ASSERT_TRUE(eventually([&] {
        keepBusy();
        return sessionsOf(user).count(QLatin1Char(',')) == 3;
    })) << "two for each desktop";
    const QString sessions = sessionsOf(user);

    // A gigabyte of notifications, which the listener keeps in the queue.
    for (int part = 0; part < 14; ++part) {
        keepBusy();
        // Fourteen rounds of 10000 notifications of nearly 8000 bytes are about 1.1 GB. The number
        // g in front keeps them different, because PostgreSQL drops repeats within one
        // transaction, and the length with six digits is 7996, still below its bound of 8000.
        ASSERT_TRUE(cluster().admin(QStringLiteral("SELECT count(pg_notify('flood', g || repeat('f', 7990)))"
                                                   " FROM generate_series(%1, %2) g;")
                                        .arg(part * 10000)
                                        .arg(part * 10000 + 9999)
                                        .toUtf8()));
    }
    // The stricter rule applies only above this mark, so both saves are pointless to try unless it
    // has been passed. The same check after them makes sure that it held throughout.
    ASSERT_TRUE(cluster().admin("SELECT pg_notification_queue_usage() > 0.125;") && cluster().output() == "t");

    // Eight seconds on each line: four times what a session of theirs may go without a sign now.
    addNotedRecipe(desk, "From the desk", 256 * 1024);
    // 256 KiB over a line of 32 KiB a second take eight seconds, against a bound of twice 2
    // seconds.
    addNotedRecipe(laptop, "From the laptop", 256 * 1024);
    const auto stored = [](const char* title) {
        return count(
                   QStringLiteral("SELECT count(*) FROM nimo.records WHERE owner = 'wynn' AND fields->>'title' = '%1';")
                       .arg(QString::fromLatin1(title))) == 1;
    };
    EXPECT_TRUE(eventually(
        [&] {
            keepBusy();
            return stored("From the desk") && stored("From the laptop");
        },
        90000));
    // The saves could also have arrived after a reconnect, so the pids are compared as well.
    EXPECT_EQ(sessionsOf(user).toStdString(), sessions.toStdString()) << "none of their sessions was ended";
    EXPECT_EQ(desk.refused + laptop.refused, 0);
    ASSERT_TRUE(cluster().admin("SELECT pg_notification_queue_usage() > 0.125;") && cluster().output() == "t")
        << "the queue was held all along";

    // The listener's bound is made as short as theirs: it shows no sign, and is ended.
    ASSERT_TRUE(cluster().admin("UPDATE nimo.limits SET value = 2 WHERE account = 'wade' AND name = 'idle_seconds';"));
    // The listener is kept as busy as before, so the change of its bound is the only difference
    // that can bring its end.
    EXPECT_TRUE(nimo::test::waitFor([&] {
        keepBusy();
        return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1;").arg(listenerPid)) == 0;
    })) << "the listener that never reads is ended";
    EXPECT_TRUE(nimo::test::waitFor(
        [&] { return cluster().admin("SELECT pg_notification_queue_usage() = 0;") && cluster().output() == "t"; },
        10000))
        << "and the queue is free again";
    EXPECT_EQ(sessionsOf(user).toStdString(), sessions.toStdString());
}

// A save of several MB leaves its server session holding some fifty times as much memory once it
// is done, which PostgreSQL keeps for the session, and the watcher ends a session that keeps
// more than 128 MB: the desktop opens a fresh session after such a save, over the server's socket
// and over TLS, so that the watcher has none of its sessions to end.
TEST_F(OtherAccounts, ALargeSaveLeavesNoSessionHoldingWhatTheWatcherEnds)
{
    const QString user = account("mona");
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn(user, "pw-mona"));
    nimo::test::MirroredDevice laptop(folder.file("laptop"),
                                      signedIn(user, "pw-mona", overTls(cluster(), folder.path())));
    // The largest amount of memory among Mona's sessions, asked of the server's own function; 0 if
    // she has none.
    const auto largest = [] {
        return count("SELECT coalesce(max(nimo.private_memory(pid)), 0) FROM pg_stat_activity WHERE usename = 'mona';");
    };
    int round = 0;
    for (nimo::test::MirroredDevice* machine : {&desk, &laptop}) {
        // The trace also counts the round up, and the titles below are made from the number, so
        // this line cannot be dropped as mere logging.
        SCOPED_TRACE(++round);
        const QString title = QStringLiteral("Long %1").arg(round);
        // 7 << 20 is 7340032 characters of notes, still within what a record may hold but enough
        // to swell the session that saves it.
        addNotedRecipe(*machine, title, 7 << 20);
        machine->sync(driver);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM nimo.records WHERE owner = 'mona' AND"
                                       " fields->>'title' = '%1';")
                            .arg(title)),
                  1);
        // 128 << 20 is 134217728 bytes, the bound the watcher goes by. It is checked right after
        // the sync, so a large session that was merely waiting to be ended would still be found.
        EXPECT_LT(largest(), 128 << 20) << "a session holds what the save took";
        // The fresh session serves the next save.
        const QString next = QStringLiteral("Short %1").arg(round);
        addRecipe(*machine, next);
        machine->sync(driver);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM nimo.records WHERE owner = 'mona' AND"
                                       " fields->>'title' = '%1';")
                            .arg(next)),
                  1);
        // Changing sessions must go unnoticed: a desktop that lost one to the watcher could
        // recover and still save, but would have an error among its events.
        for (const auto& event : machine->events)
            EXPECT_FALSE(event.error) << event.error->message.toStdString();
    }
}
