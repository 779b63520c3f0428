// A server set up with an earlier version of the schema, updated the way its README says:
// the accounts' data stays and the new rules hold.
#include "tests/platform/cloudserver/SyncServerFixture.h"

#include <QFile>

using namespace platform;
using nimo::test::PostgresServer;

namespace {

// Updates a server the way its README says; it can be run again.
void update(PostgresServer& server)
{
    QFile schema(QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-schema.sql"));
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QByteArray update = schema.readAll();
    ASSERT_TRUE(server.admin(update)) << server.output().toStdString();
    ASSERT_TRUE(server.admin(update)) << "it can be run again: " << server.output().toStdString();
}

// Alice's desktop, signed in to the server.
struct AlicesDesk {
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    nimo::test::MirroredDevice desk;

    explicit AlicesDesk(const PostgresServer& server)
        : desk(folder.file("desk"), nimo::test::cloudserver::signedIn("alice", "pw-alice", server.address()))
    {
        desk.sync(driver);
    }
};

} // namespace

TEST(SchemaUpgrade, AnEarlierServerKeepsItsDataAndTakesTheNewRules)
{
    PostgresServer server(QStringLiteral(NIMO_TEST_DATA "/earlier-schema.sql"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    for (const char* name : {"alice", "bob"})
        server.addAccount(QString::fromLatin1(name), QStringLiteral("pw-") + QString::fromLatin1(name));

    // Alice's recipe with its picture, shared with Bob, who put a picture of his own under
    // the hash of hers before she did.
    ASSERT_TRUE(server.asAccount(
        "alice", "pw-alice",
        "SELECT count(*) FROM nimo.save_records('alice-desk', jsonb_build_array("
        " jsonb_build_object('owner', 'alice', 'zone', 'objects.mirror', 'name', 'cloud.zoneshare', 'type',"
        "  'cloud.share', 'fields', '{}'::jsonb),"
        " jsonb_build_object('owner', 'alice', 'zone', 'objects.mirror', 'name', 'r1', 'type', 'Recipe',"
        "  'fields', '{\"title\": \"Old\"}'::jsonb),"
        " jsonb_build_object('owner', 'alice', 'zone', 'objects.mirror', 'name', 'i1', 'type', 'Image',"
        "  'fields', jsonb_build_object('recipe', 'r1', 'data', jsonb_build_object('$asset',"
        "   encode(sha256('\\x89504e47'::bytea), 'hex'), 'size', 4)))));"
        "SELECT nimo.create_invitation('objects.mirror', 3::smallint, false);"));
    const QString token = server.output().section(QLatin1Char('\n'), -1);
    ASSERT_TRUE(server.asAccount("bob", "pw-bob",
                                 ("SELECT owner FROM nimo.accept_invitation('" + token.toUtf8() +
                                  "');"
                                  "SELECT nimo.put_asset('alice', 'objects.mirror',"
                                  " encode(sha256('\\x89504e47'::bytea), 'hex'), '\\x00'::bytea);")));

    update(server);

    // The forged picture is gone, so Alice's desk can store the real one again.
    EXPECT_TRUE(server.admin("SELECT count(*) FROM nimo.assets;"));
    EXPECT_EQ(server.output(), QStringLiteral("0"));
    AlicesDesk alices(server);
    auto& desk = alices.desk;
    ASSERT_EQ(desk.recipes().size(), 1u);
    auto recipe = desk.recipes().front();
    EXPECT_EQ(recipe->string("title"), QStringLiteral("Old"));
    ASSERT_EQ(recipe->countOf("images"), 1);
    auto picture = recipe->toMany("images")[0];
    EXPECT_FALSE(picture->data("data").value_or(QByteArray()) == QByteArray(1, 0))
        << "the forged bytes never reach the desk";

    picture->setData("data", QByteArray::fromHex("89504e47"));
    ASSERT_FALSE(desk.view->save());
    desk.sync(alices.driver);
    EXPECT_TRUE(server.admin("SELECT encode(data, 'hex') FROM nimo.assets;"));
    EXPECT_EQ(server.output(), QStringLiteral("89504e47"));

    // Bob is still a writer of the share, under the new rules.
    EXPECT_TRUE(server.asAccount("bob", "pw-bob",
                                 "SELECT o_status FROM nimo.save_records('bob-phone', '[{\"owner\": \"alice\","
                                 " \"zone\": \"objects.mirror\", \"name\": \"r1\", \"type\": \"Recipe\","
                                 " \"fields\": {\"title\": \"New\"}}]');"));
    EXPECT_EQ(server.output(), QStringLiteral("0"));
    EXPECT_FALSE(server.asAccount("bob", "pw-bob", "BEGIN; LOCK TABLE nimo.records; COMMIT;"));
    EXPECT_FALSE(server.asAccount("bob", "pw-bob", "UPDATE nimo.records SET zone = 'x';"));
    EXPECT_FALSE(server.asAccount("bob", "pw-bob", "SELECT rolname FROM pg_roles;"));

    // A device that saved before the update belongs to no account: a change naming it is
    // still told as the login's that made it, so the desk that has that name fetches it.
    EXPECT_TRUE(server.asAccount("bob", "pw-bob",
                                 "SELECT o_status FROM nimo.save_records('alice-desk', '[{\"owner\": \"alice\","
                                 " \"zone\": \"objects.mirror\", \"name\": \"r1\", \"type\": \"Recipe\","
                                 " \"fields\": {\"title\": \"Newer\"}}]');"));
    EXPECT_TRUE(server.admin("SELECT device, account FROM nimo.changes WHERE name = 'r1';"));
    EXPECT_EQ(server.output(), QStringLiteral("alice-desk|bob"));
}

TEST(SchemaUpgrade, ALastRoundServerKeepsItsDataAndItsAccountsGetTheirLimits)
{
    PostgresServer server(QStringLiteral(NIMO_TEST_DATA "/previous-schema.sql"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    // An account made before cloud-add-account set limits, with a recipe and a picture, and
    // its desk synced before the update.
    ASSERT_TRUE(server.admin("CREATE ROLE alice LOGIN PASSWORD 'pw-alice' IN ROLE nimo_account;"));
    const auto save = [&](const char* device, const char* title) {
        return server.asAccount("alice", "pw-alice",
                                QByteArray("SELECT count(*) FROM nimo.save_records('") + device +
                                    "', jsonb_build_array(jsonb_build_object('owner', 'alice', 'zone',"
                                    " 'objects.mirror', 'name', 'r1', 'type', 'Recipe', 'fields',"
                                    " jsonb_build_object('title', '" + title + "')))::text);");
    };
    ASSERT_TRUE(server.asAccount("alice", "pw-alice",
                                 "SELECT nimo.put_asset('alice', 'objects.mirror', encode(sha256('\\x89504e47'::bytea),"
                                 " 'hex'), '\\x89504e47'::bytea);"));
    ASSERT_TRUE(save("alice-phone", "Old"));
    AlicesDesk alices(server);
    ASSERT_EQ(alices.desk.recipes().size(), 1u);

    update(server);

    ASSERT_TRUE(server.admin("SELECT rolconnlimit, array_to_string(setconfig, ',') FROM pg_roles r"
                             " JOIN pg_db_role_setting s ON s.setrole = r.oid WHERE rolname = 'alice';"));
    EXPECT_EQ(server.output(),
              QStringLiteral("8|temp_file_limit=256MB,statement_timeout=60s,idle_in_transaction_session_timeout=10s"));
    ASSERT_TRUE(server.admin("SELECT sum(records), sum(bytes) > 500 FROM nimo.charges WHERE account = 'alice';"));
    EXPECT_EQ(server.output(), QStringLiteral("1|t")) << "what the account stored is charged to it";
    EXPECT_FALSE(server.asAccount("alice", "pw-alice", "SELECT count(*) FROM nimo.records;"))
        << "accounts read through the functions only";

    // A change after the update comes after every change the desk has taken.
    ASSERT_TRUE(save("alice-phone", "New"));
    alices.desk.sync(alices.driver);
    ASSERT_EQ(alices.desk.recipes().size(), 1u);
    EXPECT_EQ(alices.desk.recipes().front()->string("title"), QStringLiteral("New"));
}

// A server not updated yet takes the pictures of a save one call each.
TEST(SchemaUpgrade, ALastRoundServerStoresTheRecipesAndPicturesADeskSends)
{
    PostgresServer server(QStringLiteral(NIMO_TEST_DATA "/previous-schema.sql"));
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.admin("CREATE ROLE alice LOGIN PASSWORD 'pw-alice' IN ROLE nimo_account;"));
    AlicesDesk alices(server);
    for (int i = 0; i < 3; ++i)
        nimo::test::cloudserver::addRecipe(alices.desk, QStringLiteral("Soup %1").arg(i),
                                           nimo::test::cloudserver::photo(2000 + i));
    alices.desk.sync(alices.driver);
    ASSERT_TRUE(server.admin("SELECT (SELECT count(*) FROM nimo.records WHERE type = 'Recipe') || ' '"
                             " || (SELECT count(*) FROM nimo.assets);")) << server.output().toStdString();
    EXPECT_EQ(server.output(), QStringLiteral("3 3"));
}

TEST(SchemaUpgrade, WithoutTheWatcherTheScriptSaysSoAndSessionsKeepTheirAccountsBounds)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const QString warning = QStringLiteral("cloud-watch-sessions is not running");
    ASSERT_TRUE(nimo::test::waitFor(
        [&] {
            return server.admin("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'CALL nimo.watch_sessions(%';") &&
                   server.output() == QStringLiteral("1");
        },
        20000));
    ASSERT_TRUE(server.createSchema()) << server.output().toStdString();
    EXPECT_FALSE(server.output().contains(warning)) << server.output().toStdString();

    server.stopWatcher();
    ASSERT_TRUE(server.createSchema()) << server.output().toStdString();
    EXPECT_TRUE(server.output().contains(warning)) << server.output().toStdString();

    // Her sessions start with her bounds (short ones for the test), as the administrator sets them.
    ASSERT_TRUE(server.admin("INSERT INTO nimo.limits (account, name, value)"
                             " VALUES ('alice', 'statement_seconds', 1), ('alice', 'idle_seconds', 1);"));
    EXPECT_FALSE(server.asAccount("alice", "pw-alice", "SELECT pg_sleep(20);")) << "a long statement";
    EXPECT_FALSE(server.asAccount("alice", "pw-alice", "BEGIN;\n\\! sleep 3\nSELECT 1;\nCOMMIT;"))
        << "a transaction left open";
}
