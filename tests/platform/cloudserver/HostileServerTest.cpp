// A sync server run by an attacker, who answers the desktop's requests as they like: a real
// server whose function for pages of changes is replaced by a hostile one.
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/platform/cloudserver/HostileLogin.h"
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/ThrottlingRelay.h"

#include <QTemporaryFile>
#include <QtEndian>
#include <condition_variable>
#include <cstdio>
#include <unistd.h>

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::PostgresServer;

namespace {

// The functions' signatures and results, as the desktop calls them.
const QByteArray pagesOfChanges =
    "CREATE OR REPLACE FUNCTION nimo.changes_since(p_owner text, p_zone text, p_after bigint, p_limit int)"
    " RETURNS TABLE (o_seq bigint, o_name text, o_device text, o_type text, o_fields text, o_tag bigint)";
const QByteArray lastChange = "CREATE OR REPLACE FUNCTION nimo.last_change(p_owner text, p_zone text) RETURNS bigint";
const QByteArray pictureSent = "nimo.put_picture_piece(text, text, text, bigint, bytea)";
const QByteArray pictureFetched = "nimo.fetch_picture_piece(text, text, text, bigint, int)";
const QByteArray picturesFetched = "nimo.fetch_assets(text, text, text[])";

// The server's own definition of a function, to put back after a test replaced it.
QByteArray definitionOf(PostgresServer& server, const QByteArray& function)
{
    return server.admin("SELECT pg_get_functiondef('" + function + "'::regprocedure);")
               ? server.output().toUtf8() + ";\n"
               : QByteArray();
}

// The errors the device's syncs of one kind ended with.
QString errorsOf(const nimo::test::MirroredDevice& device, MirroringEvent::Type type)
{
    QStringList errors;
    for (const auto& event : device.events)
        if (event.type == type && event.error)
            errors << event.error->message;
    return errors.join('\n');
}

// What the user is told of a device's changes that stayed on it (or of pictures that did not
// come to it, `incoming`): the recipes named, by title (a picture stands for its recipe).
class Told {
public:
    explicit Told(nimo::test::MirroredDevice& device) : device_(device) {}

    QStringList recipes(bool incoming)
    {
        std::lock_guard lock(mutex_);
        QStringList titles;
        for (const QVariantMap& note : notes_) {
            if (note.value(MirroringContainer::incomingKey).toBool() != incoming)
                continue;
            for (const ObjectID& id : note.value(MirroringContainer::objectsKey).value<ObjectIDList>()) {
                auto object = device_.view->existingObject(id);
                if (object && object->entityName() == QLatin1String("Image"))
                    object = object->toOne("recipe");
                if (object && object->entityName() == QLatin1String("Recipe"))
                    titles << object->string("title").value_or(QString());
            }
        }
        titles.removeDuplicates();
        titles.sort();
        return titles;
    }

    // Everything the user was told, the reasons as the cloud gave them.
    QString reasons()
    {
        std::lock_guard lock(mutex_);
        QStringList all;
        for (const QVariantMap& note : notes_)
            all << note.value(MirroringContainer::reasonKey).toString();
        return all.join('\n');
    }

    // How many of the desktop's exports ended with an error that says so, as they end.
    int exportsEnded(const QString& saying)
    {
        std::lock_guard lock(mutex_);
        return int(exportErrors_.filter(saying).size());
    }

    // How many times the user was told something for one reason.
    int times(CloudError::Code code)
    {
        std::lock_guard lock(mutex_);
        return int(std::ranges::count_if(notes_, [code](const QVariantMap& note) {
            return note.value(MirroringContainer::codeKey).toInt() == code;
        }));
    }

private:
    nimo::test::MirroredDevice& device_;
    std::mutex mutex_;
    std::vector<QVariantMap> notes_;
    QStringList exportErrors_;
    NotificationCenter::Token events_ = NotificationCenter::default_().addObserver(
        MirroringContainer::eventChangedNotification, device_.container.get(), [this](const Notification& note) {
            const auto event = note.userInfo.value(MirroringContainer::eventKey).value<MirroringEvent>();
            std::lock_guard lock(mutex_);
            if (event.type == MirroringEvent::Type::Export && event.error)
                exportErrors_ << event.error->message;
        });
    NotificationCenter::Token token_ = NotificationCenter::default_().addObserver(
        MirroringContainer::changesRefusedNotification, device_.container.get(), [this](const Notification& note) {
            std::lock_guard lock(mutex_);
            notes_.push_back(note.userInfo);
        });
};

// A desktop of alice's that synced once with a recipe of its own, what it was told, and how
// much more memory it held at most from its start on.
struct SyncedDesk {
    SyncedDesk(const QString& address, const QString& title)
        : desk(folder.file("desk"), signedIn("alice", "pw-alice", address)), mine(title)
    {
        addRecipe(desk, mine);
        desk.sync(driver);
        grown = watch.peakGrowth();
    }

    DispatchDriver driver;
    nimo::test::TempFolder folder;
    const nimo::test::ResidentWatch watch;
    nimo::test::MirroredDevice desk;
    Told told{desk};
    const QString mine;
    qint64 grown = 0;
};

} // namespace

TEST(HostileServer, APageThatDoesNotMoveOnOrHoldsMoreThanAskedEndsTheSyncAndTheDesktopsChangesGo)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    // Counts the pages asked for, and stops answering the same change after fifty of them, so
    // that a desktop that would never stop asking shows as one that asked fifty times.
    ASSERT_TRUE(server.admin("CREATE SEQUENCE public.pages; GRANT USAGE ON SEQUENCE public.pages TO nimo_account;"));
    const QByteArray realLastChange = definitionOf(server, "nimo.last_change(text, text)");
    // The first three also say that the zone stands far ahead, so that the desktop reads on.
    const QByteArray farAhead = lastChange + " LANGUAGE sql AS $$ SELECT 1000000000000::bigint $$;";
    struct Case {
        const char* what;
        QByteArray body;
        QByteArray last;
        QString told;
    };
    const std::vector<Case> cases = {
        {"every page is the same change",
         " LANGUAGE plpgsql AS $$ BEGIN IF nextval('public.pages') <= 50 THEN RETURN QUERY SELECT 7::bigint,"
         " 'same'::text, ''::text, 'Recipe'::text, '{\"title\": \"Same\"}'::text, 7::bigint; END IF; END $$;",
         farAhead, QStringLiteral("The cloud sent change 7 after change 7")},
        {"a page of a million changes",
         " LANGUAGE sql AS $$ SELECT g, 'gone-' || g, '', NULL::text, NULL::text, NULL::bigint"
         " FROM generate_series(p_after + 1, p_after + 1000000) g $$;",
         farAhead, QStringLiteral("more than the 500 rows asked for")},
        // Made-up changes past those the server counts, however far ahead the zone is said to be.
        {"every page holds 500 made-up changes of a zone far ahead",
         " LANGUAGE plpgsql AS $$ BEGIN IF nextval('public.pages') <= 50 THEN RETURN QUERY SELECT g, 'made-' || g,"
         " ''::text, NULL::text, NULL::text, NULL::bigint FROM generate_series(p_after + 1, p_after + 500) g;"
         " END IF; END $$;",
         farAhead, QStringLiteral("more changes of zone")},
        // The zone as it stood when the sync began is read, and no more.
        {"every page holds 500 new changes",
         " LANGUAGE sql AS $$ SELECT g, 'gone-' || g, '', NULL::text, NULL::text, NULL::bigint"
         " FROM generate_series(p_after + 1, p_after + 500 + 0 * nextval('public.pages')) g $$;",
         realLastChange, QString()},
        // However many changes the server counts, one sync reads no more than an account holds.
        {"endless pages of made-up changes of a zone far ahead that counts as many",
         " LANGUAGE sql AS $$ SELECT g, 'made-' || g, '', NULL::text, NULL::text, NULL::bigint"
         " FROM generate_series(p_after + 1, p_after + 500) g $$;",
         farAhead + "CREATE OR REPLACE FUNCTION nimo.count_changes(p_owner text, p_zone text, p_after bigint,"
                    " p_upto bigint) RETURNS bigint LANGUAGE sql AS $$ SELECT p_upto - p_after $$;",
         QStringLiteral("than an account holds")},
    };
    const qint64 mostChanges = std::exchange(MirroringContainer::mostChangesPerSync, 5000);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.admin(pagesOfChanges + c.body)) << server.output().toStdString();
        ASSERT_TRUE(server.admin(c.last)) << server.output().toStdString();
        SyncedDesk synced(server.address(), QStringLiteral("Mine %1").arg(++round));

        EXPECT_LT(synced.grown, 64 << 20) << "grew by " << synced.grown;
        EXPECT_TRUE(titlesOnServer(server).contains(synced.mine)) << "the desktop's own change went";
        const QString errors = errorsOf(synced.desk, MirroringEvent::Type::Import);
        EXPECT_TRUE(c.told.isEmpty() ? errors.isEmpty() : errors.contains(c.told)) << errors.toStdString();
        const QString told = synced.told.reasons();
        EXPECT_TRUE(c.told.isEmpty() ? told.isEmpty() : told.contains(c.told)) << told.toStdString();
    }
    MirroringContainer::mostChangesPerSync = mostChanges;
    // Each case's desktop syncs up to three times or so (when it starts, when asked, and when the
    // server tells of its own change), each asking for a page or two; one that asked for the
    // same page again and again would have asked fifty times.
    ASSERT_TRUE(server.admin("SELECT last_value FROM public.pages;"));
    EXPECT_LT(server.output().toInt(), 20) << "the same page was asked for again and again";
}

TEST(HostileServer, APieceOfAPictureAnsweredOtherwiseThanTakenEndsTheSaveAfterLittleWasSent)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const QByteArray realPiece = definitionOf(server, pictureSent);
    ASSERT_FALSE(realPiece.isEmpty());
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    struct Case {
        const char* what;
        QByteArray answer;
        QString told;
    };
    const std::vector<Case> cases = {
        {"one byte more than the piece", "p_at + octet_length(p_data) + 1", QStringLiteral("after a piece of")},
        {"nothing kept, ever", "-1::bigint", QStringLiteral("does not keep the pieces")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.admin("CREATE OR REPLACE FUNCTION nimo.put_picture_piece(p_owner text, p_zone text, p_hash "
                                 "text, p_at bigint, p_data bytea) RETURNS bigint LANGUAGE sql AS $$ SELECT " +
                                 c.answer + " $$;"))
            << server.output().toStdString();
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", line.address()));
        const QString mine = QStringLiteral("Pictured %1").arg(++round);
        // A picture of its own, which the server does not hold yet.
        const QByteArray picture = photo((1 << 20) + 4 * round);
        const qint64 before = line.carried(nimo::test::ThrottlingRelay::Up);
        Told told(desk);
        addRecipe(desk, mine, picture);
        desk.sync(driver);

        EXPECT_LT(line.carried(nimo::test::ThrottlingRelay::Up) - before, 3 * picture.size());
        const QString errors = errorsOf(desk, MirroringEvent::Type::Export);
        EXPECT_TRUE(errors.contains(c.told)) << errors.toStdString();
        EXPECT_FALSE(titlesOnServer(server).contains(mine));
        EXPECT_EQ(told.recipes(false), QStringList{mine}) << "the user learns which change stays on the desktop";

        // Once the server answers truly, the desktop's change goes with its picture.
        ASSERT_TRUE(server.admin(realPiece)) << server.output().toStdString();
        desk.sync(driver);
        EXPECT_TRUE(titlesOnServer(server).contains(mine)) << "the desktop's own change went";
        ASSERT_TRUE(server.admin("SELECT count(*) FROM nimo.assets;"));
        EXPECT_EQ(server.output(), QString::number(round));
    }
}

TEST(HostileServer, APictureSentWithItsRecipeThatTheServerSaysNothingOfEndsTheSaveAndGoesOnceItAnswers)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const QByteArray realPictures = definitionOf(server, "nimo.put_assets(text[], text[], text[], bytea[])");
    ASSERT_FALSE(realPictures.isEmpty());
    ASSERT_TRUE(server.admin("CREATE OR REPLACE FUNCTION nimo.put_assets(p_owners text[], p_zones text[],"
                             " p_hashes text[], p_data bytea[]) RETURNS TABLE (o_idx int, o_status smallint)"
                             " LANGUAGE sql AS $$ SELECT 1, 0::smallint WHERE false $$;"))
        << server.output().toStdString();
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", server.address()));
    addRecipe(desk, QStringLiteral("Pictured"), photo(2000));
    desk.sync(driver);
    const QString errors = errorsOf(desk, MirroringEvent::Type::Export);
    EXPECT_TRUE(errors.contains(QStringLiteral("did not answer for every picture"))) << errors.toStdString();
    EXPECT_FALSE(titlesOnServer(server).contains(QStringLiteral("Pictured"))) << "no recipe without its picture";

    ASSERT_TRUE(server.admin(realPictures)) << server.output().toStdString();
    desk.sync(driver);
    EXPECT_TRUE(titlesOnServer(server).contains(QStringLiteral("Pictured")));
    ASSERT_TRUE(server.admin("SELECT count(*) FROM nimo.assets;"));
    EXPECT_EQ(server.output(), QStringLiteral("1"));
}

TEST(HostileServer, RowsAndPiecesLargerOrOtherThanAskedEndTheSyncOrComeSmallerInBoundedMemoryAndTheRecipesStay)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const QByteArray realPages = definitionOf(server, "nimo.changes_since(text, text, bigint, int)");
    const QByteArray realPictures =
        definitionOf(server, pictureFetched) + definitionOf(server, picturesFetched);
    const QByteArray picture = photo(256 * 1024);
    {
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", server.address()));
        addRecipe(desk, QStringLiteral("Soup"), picture);
        // Small pictures come down several in one answer.
        addRecipe(desk, QStringLiteral("Bread"), photo(8 * 1024));
        addRecipe(desk, QStringLiteral("Salad"), photo(12 * 1024));
        desk.sync(driver);
    }
    const QByteArray piece =
        "CREATE OR REPLACE FUNCTION nimo.fetch_picture_piece(p_owner text, p_zone text, p_hash text, p_at bigint,"
        " p_size int) RETURNS TABLE (o_size bigint, o_data bytea) LANGUAGE sql STABLE AS $$ SELECT ";
    const QByteArray severalAtOnce =
        "CREATE OR REPLACE FUNCTION nimo.fetch_assets(p_owner text, p_zone text, p_hashes text[])"
        " RETURNS TABLE (o_hash text, o_data bytea) LANGUAGE sql STABLE AS $$ SELECT ";
    // The server's own small pictures, several at once.
    const QByteArray smallOnes =
        "CREATE OR REPLACE FUNCTION nimo.fetch_assets(p_owner text, p_zone text, p_hashes text[])"
        " RETURNS TABLE (o_hash text, o_data bytea) LANGUAGE sql STABLE SECURITY DEFINER AS $$ SELECT a.hash, a.data"
        " FROM nimo.assets a WHERE a.hash = ANY(p_hashes) AND octet_length(a.data) < 65536 $$;";
    // The small pictures and the large one, as the hostile function answers for them.
    const QStringList small{"Bread", "Salad"};
    const QStringList large{"Soup"};
    struct Case {
        const char* what;
        QByteArray function;
        QString told;
        // The recipes whose pictures the function lies about, and which stay without them.
        QStringList lied;
    };
    const std::vector<Case> cases = {
        {"a page of rows of 20 MB",
         pagesOfChanges + " LANGUAGE sql STABLE AS $$ SELECT g, 'big-' || g, '', 'Recipe'::text, '{\"title\": \"' ||"
                          " repeat('x', 20 << 20) || '\"}', 1::bigint FROM generate_series(p_after + 1, p_after + 40) g $$;",
         QStringLiteral("a row larger than"), {}},
        {"a piece of 40 times 100 MB",
         piece + QByteArray::number(picture.size()) +
             "::bigint, convert_to(repeat('x', 100 << 20), 'UTF8') FROM generate_series(1, 40) $$;",
         QStringLiteral("larger than"), large},
        {"a picture of another size",
         piece + QByteArray::number(picture.size() + 1) +
             "::bigint, convert_to(repeat('x', p_size), 'UTF8') $$;",
         QStringLiteral("where its record says"), large},
        {"bytes that are not the picture",
         piece + QByteArray::number(picture.size()) + "::bigint, convert_to(repeat('x', least(p_size, " +
             QByteArray::number(picture.size()) + " - p_at::int)), 'UTF8') $$;",
         QStringLiteral("bytes that are not it"), large},
        // Cut on the line, they come one at a time in pieces, as small ones as it takes.
        {"small pictures as 40 times 100 MB",
         severalAtOnce +
             "h, convert_to(repeat('x', 100 << 20), 'UTF8') FROM unnest(p_hashes) h, generate_series(1, 40) $$;",
         QString(), {}},
        {"small pictures as bytes that are not them",
         severalAtOnce + "h, convert_to(repeat('x', 8192), 'UTF8') FROM unnest(p_hashes) h $$;",
         QStringLiteral("bytes that are not it"), small},
    };
    // Over the server's own socket, and over TLS as from another machine.
    nimo::test::TempFolder certificates;
    const QStringList addresses{server.address(), overTls(server, certificates.path())};
    for (const QString& address : addresses) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(address.toStdString());
            // Where pieces lie, the large picture does not come with the small ones.
            const QByteArray alone = c.function.contains("fetch_picture_piece") ? smallOnes : "";
            ASSERT_TRUE(server.admin(realPages + realPictures + c.function + alone)) << server.output().toStdString();
            DispatchDriver driver;
            nimo::test::TempFolder folder;
            const nimo::test::ResidentWatch watch;
            nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("alice", "pw-alice", address));
            Told told(laptop);
            laptop.sync(driver);
            const qint64 grown = watch.peakGrowth();
            // A row declared 20 MB or 100 MB long is cut before libpq reads much of it.
            EXPECT_LT(grown, 32 << 20) << "grew by " << grown;
            const QString errors = errorsOf(laptop, MirroringEvent::Type::Import);
            EXPECT_TRUE(c.told.isEmpty() ? errors.isEmpty() : errors.contains(c.told)) << errors.toStdString();
            if (c.function.contains("changes_since"))
                continue;
            // The recipes came before their pictures; the pictures that the hostile function lies
            // about stay missing, and the others come when it does not end the sync.
            const auto recipes = laptop.recipes();
            ASSERT_EQ(recipes.size(), 3u);
            for (const auto& recipe : recipes) {
                ASSERT_EQ(recipe->countOf("images"), 1);
                const QString title = recipe->string("title").value_or(QString());
                const bool came = recipe->toMany("images")[0]->data("data").value_or(QByteArray()).size() > 0;
                if (c.lied.contains(title) || c.lied.isEmpty()) {
                    EXPECT_EQ(came, c.lied.isEmpty()) << title.toStdString();
                }
            }
            // The user learns by their recipes of the pictures the server lied about.
            const QStringList toldOf = told.recipes(true);
            EXPECT_EQ(toldOf.isEmpty(), c.lied.isEmpty()) << toldOf.join(',').toStdString();
            for (const QString& title : toldOf)
                EXPECT_TRUE(c.lied.contains(title)) << title.toStdString();
        }
    }
}

// A server that tells notices along with the pieces of a picture, so that its answers take more
// of the line than the bytes asked for before libpq hands anything over: each such piece is
// asked for again smaller, and the picture comes whole.
TEST(HostileServer, APieceTakingMoreOfTheLineThanAskedIsAskedForSmallerAndThePictureComes)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const QByteArray picture = photo(160 * 1024);
    {
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", server.address()));
        addRecipe(desk, QStringLiteral("Soup"), picture);
        desk.sync(driver);
    }
    ASSERT_TRUE(server.admin(
        "ALTER FUNCTION " + pictureFetched + " RENAME TO honest_piece;\n"
        "CREATE FUNCTION nimo.fetch_picture_piece(p_owner text, p_zone text, p_hash text, p_at bigint, p_size int)"
        " RETURNS TABLE (o_size bigint, o_data bytea) LANGUAGE plpgsql AS $$ BEGIN"
        " IF p_size > 65536 THEN RAISE NOTICE '%', repeat('n', 2048); END IF;"
        " RETURN QUERY SELECT * FROM nimo.honest_piece(p_owner, p_zone, p_hash, p_at, p_size); END $$;\n"
        "GRANT EXECUTE ON FUNCTION " + pictureFetched + " TO nimo_account;"))
        << server.output().toStdString();
    // A line slow enough that what the server sends waits in the socket to be counted.
    nimo::test::ThrottlingRelay line(server.port(), 0, 256 * 1024);
    ASSERT_TRUE(line.ok());
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("alice", "pw-alice", line.address()));
    laptop.sync(driver);
    const auto recipes = laptop.recipes();
    ASSERT_EQ(recipes.size(), 1u);
    ASSERT_EQ(recipes.front()->countOf("images"), 1);
    EXPECT_EQ(recipes.front()->toMany("images")[0]->data("data"), picture);
    EXPECT_EQ(errorsOf(laptop, MirroringEvent::Type::Import), QString());
}

// A server that answers the connection's first question, where a zone stands, or a save with a
// row far longer than the call's answer may hold, or that starts an answer and then says nothing
// while it keeps the line open: the desktop cuts each within its bounds, in bounded memory and
// time, the user is told, and once the server answers truly the next sync goes.
TEST(HostileServer, ALongRowOrSilenceInAnyAnswerIsCutInBoundedMemoryAndTimeAndTheUserIsTold)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    const int statementSeconds = PostgresCloudServer::statementSeconds;
    const QByteArray channel = "nimo.channel()";
    const QByteArray where = "nimo.last_change(text, text)";
    const QByteArray save = "nimo.save_records(text, text)";
    const QByteArray realChannel = definitionOf(server, channel);
    const QByteArray realWhere = "DROP FUNCTION " + where + ";\n" + definitionOf(server, where) +
                                 "GRANT EXECUTE ON FUNCTION " + where + " TO nimo_account;";
    const QByteArray realSave = definitionOf(server, save);
    ASSERT_FALSE(realChannel.isEmpty() || realSave.isEmpty());
    const QByteArray channelIs = "CREATE OR REPLACE FUNCTION nimo.channel() RETURNS text";
    const QByteArray whereIs =
        "DROP FUNCTION " + where + "; CREATE FUNCTION nimo.last_change(p_owner text, p_zone text)";
    const QByteArray saveIs = "CREATE OR REPLACE FUNCTION nimo.save_records(p_device text, p_records text)"
                              " RETURNS TABLE (o_idx int, o_status smallint, o_tag bigint, o_merged jsonb)";
    const QByteArray grantWhere = " GRANT EXECUTE ON FUNCTION " + where + " TO nimo_account;";
    // Longer than the memory the test allows the desktop, which libpq would hold twice over.
    const QByteArray longText = "repeat(repeat('x', 1 << 20), 72)";
    // Tells of an answer on its way, then sleeps for a minute whatever the statement's bound.
    const auto silence = [](const char* end) {
        return QByteArray(" LANGUAGE plpgsql AS $$ BEGIN RAISE NOTICE 'on its way';"
                          " WHILE clock_timestamp() < statement_timestamp() + interval '60 s' LOOP"
                          " BEGIN PERFORM pg_sleep(1); EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; ") +
               end + " END $$;";
    };
    struct Case {
        const char* what;
        QByteArray hostile;
        QByteArray honest;
        QString told;
        // Whether the user is told of it by the recipe it held back.
        bool byRecipe;
        bool silent = false;
    };
    const std::vector<Case> cases = {
        {"the connection's first question, with a long row",
         channelIs + " LANGUAGE sql AS $$ SELECT " + longText + " $$;", realChannel,
         QStringLiteral("a row larger than"), false},
        {"where the zone stands, with a long row",
         whereIs + " RETURNS text LANGUAGE sql AS $$ SELECT " + longText + " $$;" + grantWhere, realWhere,
         QStringLiteral("a row larger than"), false},
        {"a save, with a long row",
         // Longer than a merged record, the most a save's answer holds in a row; no longer, as the
         // server spills and sorts the answer before it sends any of it.
         saveIs + " LANGUAGE sql AS $$ SELECT 0, 0::smallint, 1::bigint,"
                  " jsonb_build_object('title', repeat(repeat('x', 1 << 20), 16)) $$;",
         realSave, QStringLiteral("a row larger than"), true},
        {"the connection's first question, with silence", channelIs + silence("RETURN NULL;"), realChannel,
         QStringLiteral("did not come within"), false, true},
        {"where the zone stands, with silence", whereIs + " RETURNS bigint" + silence("RETURN NULL;") + grantWhere,
         realWhere, QStringLiteral("did not come within"), false, true},
        {"a save, with silence", saveIs + silence("RETURN;"), realSave, QStringLiteral("in time"), true, true},
    };
    // Over the server's own socket, and over TLS as from another machine.
    nimo::test::TempFolder certificates;
    const QStringList addresses{server.address(), overTls(server, certificates.path())};
    int round = 0;
    for (const QString& address : addresses) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(address.toStdString());
            ASSERT_TRUE(server.admin(c.hostile)) << server.output().toStdString();
            // Statements bounded to a few seconds, so that silence is cut soon.
            PostgresCloudServer::statementSeconds = c.silent ? 3 : statementSeconds;
            SyncedDesk synced(address, QStringLiteral("Mine %1").arg(++round));

            // A row declared 72 MB long is cut before libpq reads much of it.
            EXPECT_LT(synced.grown, 64 << 20) << "grew by " << synced.grown;
            EXPECT_TRUE(synced.told.reasons().contains(c.told)) << synced.told.reasons().toStdString();
            if (c.byRecipe) {
                EXPECT_EQ(synced.told.recipes(false), QStringList{synced.mine})
                    << "the user learns which change stays on the desktop";
            }

            // The sessions the silent server keeps sleeping are ended; once it answers truly,
            // the desktop's change goes with the next sync.
            ASSERT_TRUE(server.admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                     " WHERE usename = 'alice' AND state = 'active';"));
            ASSERT_TRUE(server.admin(c.honest)) << server.output().toStdString();
            addRecipe(synced.desk, synced.mine + QStringLiteral(" again"));
            synced.desk.sync(synced.driver);
            EXPECT_TRUE(titlesOnServer(server).contains(synced.mine)) << "the desktop's own change went";
        }
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

namespace {

// Lets a desktop that would wait for ever go after a long while, by cutting its line, so that a
// test fails rather than hangs.
class LetGo {
public:
    explicit LetGo(nimo::test::ThrottlingRelay& line)
        : watching_([this, &line] {
              std::unique_lock lock(mutex_);
              if (!ended_.wait_for(lock, std::chrono::milliseconds(nimo::test::stepLimitMs), [this] { return done_; })) {
                  fired_ = true;
                  line.cut();
              }
          })
    {
    }
    ~LetGo()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watching_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread watching_;
};

// A message of the server's, declared a gigabyte long.
QByteArray endlessMessage(char type)
{
    const quint32 length = qToBigEndian(quint32(1) << 30);
    return QByteArray(1, type) + QByteArray(reinterpret_cast<const char*>(&length), sizeof length);
}

} // namespace

// A server that takes the connection and the login, then stops reading in the middle of a long
// save while it keeps the line open: the save ends within an answer's bound, the user learns
// which change stays on the desktop, and once the server reads again the change goes.
TEST(HostileServer, AServerThatStopsReadingASaveEndsItWithinTheBoundAndTheUserIsTold)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::TempFolder certificates;
    (void)overTls(server, certificates.path());
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    const int statementSeconds = std::exchange(PostgresCloudServer::statementSeconds, 3);
    // Over the server's own socket, and over TLS as from another machine.
    const QStringList addresses{line.address(), line.tlsAddress(certificates.path() + QStringLiteral("/ca.pem"))};
    int round = 0;
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        SyncedDesk synced(address, QStringLiteral("Mine %1").arg(++round));
        line.holdAfter(nimo::test::ThrottlingRelay::Up, 64 * 1024);
        const QString title = QStringLiteral("Long %1").arg(round);
        addNotedRecipe(synced.desk, title, 7 << 20);
        {
            const LetGo letGo(line);
            synced.desk.sync(synced.driver);
            EXPECT_FALSE(letGo.fired()) << "the save waited for the server to read";
        }
        // A line that stood still says nothing of the change's size, and the user is told so.
        EXPECT_TRUE(synced.told.reasons().contains(QStringLiteral("stood still")))
            << synced.told.reasons().toStdString();
        EXPECT_FALSE(synced.told.reasons().contains(QStringLiteral("slow connection")))
            << synced.told.reasons().toStdString();
        EXPECT_EQ(synced.told.recipes(false), QStringList{title}) << "the user learns which change stays on the desktop";

        // The connections made since read what they are sent: the change goes with the next.
        addRecipe(synced.desk, title + QStringLiteral(" again"));
        synced.desk.sync(synced.driver);
        EXPECT_TRUE(titlesOnServer(server).contains(title)) << "the desktop's change went";
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

// A server that sends the listening connection a notification longer than any: the desktop cuts
// it after what one holds, in bounded memory, tells why the connection is lost, and listens
// again on a new one, which it cuts the same way when the server does so again.
TEST(HostileServer, ANotificationLongerThanAnyIsCutInBoundedMemoryAndTheDesktopListensAgain)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    // What the listener told and when it was woken, in order: on a loaded machine an unreachable
    // moment of its own (a slow login) may come before or after each cut.
    std::mutex mutex;
    QStringList heard;
    const QString woken = QStringLiteral("woken");
    const QString back = QStringLiteral("back");
    const QString cut = QStringLiteral("more than a notification holds");
    const auto hear = [&](const QString& what) {
        std::lock_guard lock(mutex);
        heard << what;
    };
    auto desk = PostgresCloudServer::connect(
        line.address(), QStringLiteral("alice"), QStringLiteral("pw-alice"), [&] { hear(woken); },
        [&](const std::optional<Error>& error) { hear(error ? error->message : back); });
    ASSERT_TRUE(desk) << desk.error().message.toStdString();
    // Whether the `time`-th cut was told, and `then` came after it (`time` 0: from the start).
    const auto afterCut = [&](int time, const QString& then) {
        std::lock_guard lock(mutex);
        qsizetype at = -1;
        for (int cuts = 0; cuts < time && at < heard.size(); ++cuts)
            while (++at < heard.size() && !heard[at].contains(cut)) {
            }
        return at < heard.size() && heard.indexOf(then, at + 1) >= 0;
    };
    const auto told = [&] {
        std::lock_guard lock(mutex);
        return heard.join('\n').toStdString();
    };
    // A notification declared a gigabyte long, of which the server sends 256 MB.
    const quint32 sender = qToBigEndian(quint32(1));
    const QByteArray head =
        endlessMessage('A') + QByteArray(reinterpret_cast<const char*>(&sender), sizeof sender) + QByteArray("nimo", 5);
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        // It is woken once it listens again, to fetch what changed before.
        ASSERT_TRUE(nimo::test::waitFor([&] { return afterCut(time - 1, woken); })) << told();
        const nimo::test::ResidentWatch watch;
        EXPECT_GE(line.sendDown("LISTEN", head, qint64(256) << 20), 1);
        ASSERT_TRUE(nimo::test::waitFor([&] { return afterCut(time, back); })) << told();
        EXPECT_LT(watch.peakGrowth(), 32 << 20) << "grew by " << watch.peakGrowth();
    }
}

// A server that stops reading a save and meanwhile sends a notice without end: what the desktop
// reads while it cannot send counts as the statement's answer, which is cut within its bounds in
// bounded memory, and the user learns which change stays on the desktop.
TEST(HostileServer, WhatAServerSendsWhileItDoesNotReadASaveIsCutInBoundedMemory)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    SyncedDesk synced(line.address(), QStringLiteral("Mine"));
    const qint64 held = line.carried(nimo::test::ThrottlingRelay::Up) + 64 * 1024;
    line.holdAfter(nimo::test::ThrottlingRelay::Up, 64 * 1024);
    addNotedRecipe(synced.desk, QStringLiteral("Long"), 2 << 20);
    // 256 MB of it once the server stopped reading, down the connection that saves.
    std::thread flood([&] {
        if (nimo::test::waitFor([&] { return line.carried(nimo::test::ThrottlingRelay::Up) >= held; }))
            line.sendDown("save_records", endlessMessage('N'), qint64(256) << 20);
    });
    const nimo::test::ResidentWatch watch;
    {
        const LetGo letGo(line);
        synced.desk.sync(synced.driver);
        EXPECT_FALSE(letGo.fired()) << "the save waited for the server to read";
    }
    flood.join();
    EXPECT_LT(watch.peakGrowth(), 128 << 20) << "grew by " << watch.peakGrowth();
    EXPECT_TRUE(synced.told.reasons().contains(QStringLiteral("larger than"))) << synced.told.reasons().toStdString();
    EXPECT_EQ(synced.told.recipes(false), QStringList{QStringLiteral("Long")});
}

// A line the server's side ended while the desktop was idle: the next request learns so at once,
// not once its bound ran out, and goes on a new connection.
TEST(HostileServer, ALineEndedWhileIdleIsMadeAgainAtOnce)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    auto desk = PostgresCloudServer::connect(line.address(), QStringLiteral("alice"), QStringLiteral("pw-alice"), [] {});
    ASSERT_TRUE(desk) << desk.error().message.toStdString();
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        line.cut();
        const LetGo letGo(line);
        const auto checked = (*desk)->check();
        EXPECT_TRUE(checked) << checked.error().message.toStdString();
        EXPECT_FALSE(letGo.fired()) << "the request waited out its bound";
    }
}

// A session the server ends in the middle of a save on a slow line, for reasons of its own (here
// its administrator; its watcher, say, for the notification queue): the desktop tells a
// connection lost, not a change too large for the line, and the save goes again and is stored.
TEST(HostileServer, ASaveWhoseSessionTheServerEndsIsToldAsALostConnectionAndGoesAgain)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    // The account's statements are bounded to twelve seconds, so that a save the line carries in
    // eight has taken longer than it was sized for when the server ends it.
    ASSERT_TRUE(
        server.admin("INSERT INTO nimo.limits (account, name, value) VALUES ('alice', 'statement_seconds', 12);"));
    nimo::test::TempFolder certificates;
    (void)overTls(server, certificates.path());
    nimo::test::ThrottlingRelay line(server.port(), 32 * 1024);
    ASSERT_TRUE(line.ok());
    // Over the server's own socket, and over TLS as from another machine.
    const QStringList addresses{line.address(), line.tlsAddress(certificates.path() + QStringLiteral("/ca.pem"))};
    int round = 0;
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        SyncedDesk synced(address, QStringLiteral("Mine %1").arg(++round));
        const QString title = QStringLiteral("Long %1").arg(round);
        addNotedRecipe(synced.desk, title, 256 * 1024);
        // The desktop syncs by itself once it saved: its session is ended well into the save.
        bool ended = false;
        EXPECT_TRUE(nimo::test::waitFor([&] {
            return ended = ended ||
                           (server.admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                         " WHERE usename = 'alice' AND state = 'active' AND query LIKE '%save_records%'"
                                         " AND query_start < now() - interval '4500 ms';") &&
                            server.output() == QStringLiteral("1"));
        })) << "the save was not seen on its way";
        EXPECT_TRUE(nimo::test::waitFor([&] {
            synced.driver.advance(60);
            return titlesOnServer(server).contains(title);
        })) << "the save went again";
        EXPECT_TRUE(errorsOf(synced.desk, MirroringEvent::Type::Export).contains(QStringLiteral("connection")))
            << errorsOf(synced.desk, MirroringEvent::Type::Export).toStdString();
        EXPECT_FALSE(synced.told.reasons().contains(QStringLiteral("slow connection")))
            << synced.told.reasons().toStdString();
        EXPECT_EQ(synced.told.recipes(false), QStringList());
    }
}

// A server whose page of changes says nothing while it keeps the line open: the sync ends at the
// first cut and the user is told then, as a page that stalls at any size is no sign of its size.
TEST(HostileServer, APageThatStallsEndsTheSyncAtItsFirstCutAndIsToldThen)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    ASSERT_TRUE(server.admin("CREATE SEQUENCE public.pages; GRANT USAGE ON SEQUENCE public.pages TO nimo_account;"));
    ASSERT_TRUE(server.admin(
        pagesOfChanges + " LANGUAGE plpgsql AS $$ BEGIN PERFORM nextval('public.pages');"
                         " WHILE clock_timestamp() < statement_timestamp() + interval '60 s' LOOP"
                         " BEGIN PERFORM pg_sleep(1); EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END $$;"))
        << server.output().toStdString();
    const auto asked = [&] {
        return server.admin("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM public.pages;")
                   ? server.output().toInt()
                   : -1;
    };
    // Statements bounded to a few seconds, so that silence is cut soon.
    const int statementSeconds = std::exchange(PostgresCloudServer::statementSeconds, 3);
    nimo::test::TempFolder certificates;
    const QStringList addresses{server.address(), overTls(server, certificates.path())};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        auto desk = PostgresCloudServer::connect(address, QStringLiteral("alice"), QStringLiteral("pw-alice"), [] {});
        ASSERT_TRUE(desk) << desk.error().message.toStdString();
        const int before = asked();
        const auto page = (*desk)->changes({MirroringContainer::zoneName, CloudZoneID::currentUser}, 0, 500);
        ASSERT_FALSE(page);
        EXPECT_TRUE(page.error().message.contains(QStringLiteral("did not come within")))
            << page.error().message.toStdString();
        EXPECT_EQ(asked() - before, 1) << "the page was asked for again, smaller";

        // As the desktop's sync runs it: told at that first cut.
        SyncedDesk synced(address, QStringLiteral("Mine"));
        EXPECT_TRUE(synced.told.reasons().contains(QStringLiteral("did not come within")))
            << synced.told.reasons().toStdString();
        ASSERT_TRUE(server.admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                 " WHERE usename = 'alice' AND state = 'active';"));
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

// A server that commits a save and answers its COMMIT with a row longer than the answer may hold,
// or says nothing past the answer's bound and commits once the desktop cut it: the desktop cannot
// learn whether the save went. It tells the user once and sends the save again after waits that
// double, four times at most, rather than at once for ever (each save tells every desktop, this
// one too, of a change); once the server answers truly, the next change takes it along.
TEST(HostileServer, ASaveWhoseCommitsAnswerIsLostGoesAgainAFewTimesWithGrowingWaitsAndIsToldOnce)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::TempFolder certificates;
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    struct Case {
        const char* what;
        QString address;
        // What the server does as it commits a record, before the commit is done; none: the
        // stand-in answers in its place.
        QByteArray atCommit;
    };
    const std::vector<Case> cases = {
        {"a long row in the server's place, over the socket", line.address(), {}},
        {"silence past the answer's bound, over TLS", overTls(server, certificates.path()), "PERFORM pg_sleep(4);"},
    };
    const auto commits = [&](const QString& title) {
        return server.admin(
                   QStringLiteral("SELECT count(*) FROM public.commits WHERE title = '%1';").arg(title).toUtf8())
                   ? server.output().toInt()
                   : -1;
    };
    // Statements bounded to a few seconds, so that silence is cut soon.
    const int statementSeconds = std::exchange(PostgresCloudServer::statementSeconds, 2);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncedDesk synced(c.address, QStringLiteral("Mine %1").arg(++round));
        ASSERT_TRUE(server.admin(
            "CREATE TABLE public.commits (title text);"
            "CREATE FUNCTION public.commit_noted() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
            " INSERT INTO public.commits VALUES (NEW.fields->>'title'); " +
            c.atCommit +
            " RETURN NULL; END $$;"
            "CREATE CONSTRAINT TRIGGER commit_noted AFTER INSERT OR UPDATE ON nimo.records DEFERRABLE INITIALLY"
            " DEFERRED FOR EACH ROW EXECUTE FUNCTION public.commit_noted();"))
            << server.output().toStdString();
        if (c.atCommit.isEmpty())
            line.answerInstead("COMMIT", endlessMessage('D'), qint64(64) << 20);
        const QString title = QStringLiteral("Unsure %1").arg(round);
        const auto sent = [&] { return synced.told.exportsEnded(QStringLiteral("was lost on its way")); };
        addRecipe(synced.desk, title);
        synced.desk.sync(synced.driver);
        EXPECT_TRUE(nimo::test::waitFor([&] { return commits(title) == 1; })) << "the server holds it";
        EXPECT_EQ(synced.told.recipes(false), QStringList{title});
        // The save goes again only once its wait is over, whatever asks for a sync meanwhile.
        for (int time = 1; time <= 4; ++time) {
            SCOPED_TRACE(time);
            synced.desk.sync(synced.driver);
            EXPECT_EQ(sent(), time) << "sent again at once";
            synced.driver.advance(MirroringContainer::unsureSaveSeconds * (1 << (time - 1)));
            if (time < 4) {
                EXPECT_TRUE(nimo::test::waitFor([&] { return sent() == time + 1; }));
            }
        }
        synced.desk.sync(synced.driver);
        EXPECT_EQ(sent(), 4) << "sent again past four times";
        EXPECT_TRUE(nimo::test::waitFor([&] { return commits(title) == 4; })) << commits(title);
        EXPECT_EQ(synced.told.times(CloudError::ServerResponseLost), 1) << synced.told.reasons().toStdString();

        // The server answers truly again: the next change takes the unsure one along.
        line.answerTruly();
        ASSERT_TRUE(server.admin("DROP TABLE public.commits; DROP FUNCTION public.commit_noted() CASCADE;"))
            << server.output().toStdString();
        addRecipe(synced.desk, title + QStringLiteral(" after"));
        synced.desk.sync(synced.driver);
        EXPECT_TRUE(titlesOnServer(server).contains(title + QStringLiteral(" after")));
        EXPECT_EQ(sent(), 4);
        EXPECT_EQ(synced.told.times(CloudError::ServerResponseLost), 1);
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

// A resend that a slow line held back between two lost answers says nothing of whether the server
// holds the save: the save stays unsure, is not told again, and its sends and waits go on where
// they were rather than start anew.
TEST(HostileServer, AResendTheLineHeldBackLeavesTheSaveUnsure)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::TempFolder certificates;
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    // How the commit's answer is lost, as in the test above.
    struct Case {
        const char* what;
        QString address;
        QByteArray atCommit;
    };
    const std::vector<Case> cases = {
        {"a long row in the server's place, over the socket", line.address(), {}},
        {"silence past the answer's bound, over TLS", overTls(server, certificates.path()), "PERFORM pg_sleep(4);"},
    };
    // While asked to, the server stalls in a save of the recipe past the statement's bound,
    // whatever cancels it: the desktop cuts it as a line too slow for the save.
    ASSERT_TRUE(server.admin(
        "CREATE TABLE public.stalling (yes boolean); INSERT INTO public.stalling VALUES (false);"
        "CREATE FUNCTION public.stalls() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN"
        " IF NEW.fields->>'title' LIKE 'Unsure%' AND (SELECT yes FROM public.stalling) THEN"
        " WHILE clock_timestamp() < statement_timestamp() + interval '30 s' LOOP"
        " BEGIN PERFORM pg_sleep(1); EXCEPTION WHEN query_canceled THEN NULL; END; END LOOP; END IF;"
        " RETURN NEW; END $$;"
        "CREATE TRIGGER stalls BEFORE INSERT OR UPDATE ON nimo.records FOR EACH ROW EXECUTE FUNCTION public.stalls();"))
        << server.output().toStdString();
    const int statementSeconds = std::exchange(PostgresCloudServer::statementSeconds, 2);
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncedDesk synced(c.address, QStringLiteral("Mine %1").arg(++round));
        const QString title = QStringLiteral("Unsure %1").arg(round);
        if (c.atCommit.isEmpty())
            line.answerInstead("COMMIT", endlessMessage('D'), qint64(64) << 20);
        else
            ASSERT_TRUE(server.admin(
                "CREATE FUNCTION public.commit_waits() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN " +
                c.atCommit +
                " RETURN NULL; END $$;"
                "CREATE CONSTRAINT TRIGGER commit_waits AFTER INSERT OR UPDATE ON nimo.records DEFERRABLE INITIALLY"
                " DEFERRED FOR EACH ROW EXECUTE FUNCTION public.commit_waits();"))
                << server.output().toStdString();
        const auto lost = [&] { return synced.told.exportsEnded(QStringLiteral("was lost on its way")); };
        const auto heldBack = [&] { return synced.told.exportsEnded(QStringLiteral("not accepted")); };
        addRecipe(synced.desk, title);
        // A loaded machine may hold back a send too: the next sync takes it along.
        ASSERT_TRUE(nimo::test::waitFor([&] {
            synced.desk.sync(synced.driver);
            return lost() == 1;
        }));
        ASSERT_TRUE(server.admin("UPDATE public.stalling SET yes = true;"));
        const int heldBefore = heldBack();
        synced.driver.advance(MirroringContainer::unsureSaveSeconds);
        // A sync that a loaded machine ended before the save leaves it to the next.
        ASSERT_TRUE(nimo::test::waitFor([&] {
            synced.desk.sync(synced.driver);
            return heldBack() > heldBefore;
        })) << synced.told.reasons().toStdString();
        ASSERT_TRUE(server.admin("UPDATE public.stalling SET yes = false;"));
        // The stalled session holds the record until it ends.
        EXPECT_TRUE(nimo::test::waitFor([&] {
            return server.admin("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                " WHERE usename = 'alice' AND query LIKE '%save_records%';") &&
                   server.output() == QStringLiteral("0");
        }));
        // Held back, it goes with the next sync; its answer is lost again, the second time of four.
        EXPECT_TRUE(nimo::test::waitFor([&] {
            synced.desk.sync(synced.driver);
            return lost() == 2;
        }));
        for (int time = 2; time <= 4; ++time) {
            SCOPED_TRACE(time);
            // The wait doubled: the first wait's length is not enough now.
            synced.driver.advance(MirroringContainer::unsureSaveSeconds);
            synced.desk.sync(synced.driver);
            EXPECT_EQ(lost(), time) << "sent again before its wait was over";
            synced.driver.advance(MirroringContainer::unsureSaveSeconds * ((1 << (time - 1)) - 1));
            if (time < 4) {
                EXPECT_TRUE(nimo::test::waitFor([&] {
                    synced.desk.sync(synced.driver);
                    return lost() == time + 1;
                }));
            }
        }
        synced.driver.advance(60);
        synced.desk.sync(synced.driver);
        EXPECT_EQ(lost(), 4) << "sent again past four times";
        EXPECT_EQ(synced.told.times(CloudError::ServerResponseLost), 1) << synced.told.reasons().toStdString();
        line.answerTruly();
        if (!c.atCommit.isEmpty())
            ASSERT_TRUE(server.admin("DROP FUNCTION public.commit_waits() CASCADE;")) << server.output().toStdString();
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

namespace {

// What the desktop's cloud told of listening: why it stopped, each time, and how many times it
// came back.
class Listening {
public:
    explicit Listening(CloudContainer& cloud) : cloud_(cloud) { }

    QStringList stopped()
    {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    int back()
    {
        std::lock_guard lock(mutex_);
        return back_;
    }

private:
    CloudContainer& cloud_;
    std::mutex mutex_;
    QStringList stopped_;
    int back_ = 0;
    NotificationCenter::Token token_ = NotificationCenter::default_().addObserver(
        CloudContainer::listeningChangedNotification, &cloud_, [this](const Notification& note) {
            std::lock_guard lock(mutex_);
            if (note.userInfo.contains(CloudContainer::reasonKey))
                stopped_ << note.userInfo.value(CloudContainer::reasonKey).toString();
            else
                ++back_;
        });
};

} // namespace

// A server that answers the desktop's LISTEN with a row longer than any, or with silence: the
// desktop cuts it, tells that changes made elsewhere no longer come at once (the account stays
// available, as saves still go), and tells again once it listens again, when changes come at once.
TEST(HostileServer, ACutOfListeningIsToldAndSoIsListeningAgain)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::ThrottlingRelay line(server.port(), 0);
    ASSERT_TRUE(line.ok());
    const int statementSeconds = std::exchange(PostgresCloudServer::statementSeconds, 2);
    struct Case {
        const char* what;
        QByteArray head;
        qint64 filler;
        QString told;
    };
    const std::vector<Case> cases = {
        {"a row longer than any", endlessMessage('D'), qint64(64) << 20, QStringLiteral("a row larger than")},
        {"silence", {}, 0, QStringLiteral("did not come within")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Plain connections only: the stand-in reads what the desktop sends.
        line.answerInstead("LISTEN", c.head, c.filler);
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        const nimo::test::ResidentWatch watch;
        const auto cloud = signedIn("alice", "pw-alice", line.address());
        Listening listening(*cloud);
        nimo::test::MirroredDevice desk(folder.file("desk"), cloud);
        desk.sync(driver);
        // On a loaded machine another cut of the listener's own may be told around this one.
        const auto toldCut = [&] { return listening.stopped().filter(c.told).size(); };
        ASSERT_TRUE(nimo::test::waitFor([&] { return toldCut() > 0; })) << listening.stopped().join('\n').toStdString();
        EXPECT_LT(watch.peakGrowth(), 32 << 20) << "grew by " << watch.peakGrowth();
        EXPECT_EQ(statusOf(*desk.cloud), CloudAccountStatus::Available);
        const QString mine = QStringLiteral("Mine %1").arg(++round);
        addRecipe(desk, mine);
        desk.sync(driver);
        EXPECT_TRUE(titlesOnServer(server).contains(mine)) << "saves go meanwhile";

        line.answerTruly();
        ASSERT_TRUE(nimo::test::waitFor([&] { return listening.back() >= 1; })) << "never told it listens again";
        EXPECT_EQ(toldCut(), 1) << "told once";
        // Changes made elsewhere come at once again.
        nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("alice", "pw-alice", server.address()));
        const QString theirs = QStringLiteral("Theirs %1").arg(round);
        addRecipe(laptop, theirs);
        laptop.sync(driver);
        EXPECT_TRUE(nimo::test::waitFor([&] {
            driver.runPending();
            const auto recipes = desk.recipes();
            return std::ranges::any_of(recipes, [&](const auto& r) { return r->string("title") == theirs; });
        })) << "the desktop did not hear of it";
    }
    PostgresCloudServer::statementSeconds = statementSeconds;
}

// A server that answers the login with a notice declared a gigabyte long, its bytes as fast as
// they are taken, on the desktop's first connection and on those it makes again after its line
// dropped (its listening one too), over the server's socket and over TLS, or with an error as
// long: the desktop takes no more of it than a login holds, the user is told, and once the
// server lets it in as a server does, its changes go and changes made elsewhere come at once
// again.
TEST(HostileServer, ALoginAnsweredWithAnEndlessMessageIsCutInBoundedMemoryAndTheDesktopSyncsOnceLetIn)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    nimo::test::TempFolder certificates;
    (void)overTls(server, certificates.path());
    HostileLogin login(server.port(), certificates.file("server.pem"), certificates.file("server.key"));
    ASSERT_TRUE(login.ok());
    const QString cut = QStringLiteral("more than a login holds");
    const QString socket = login.address();
    const QString tls = login.tlsAddress(certificates.file("ca.pem"));
    struct Case {
        QString address;
        bool again;
        char message;
    };
    const std::vector<Case> cases = {
        {socket, false, 'N'}, {socket, true, 'N'}, {tls, false, 'N'}, {tls, true, 'N'}, {tls, false, 'E'},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        SCOPED_TRACE(c.again ? "a connection made again" : "the first connection");
        SCOPED_TRACE(c.message);
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", c.address));
        Told told(desk);
        const QString mine = QStringLiteral("Mine %1").arg(++round);
        if (c.again) {
            addRecipe(desk, mine + QStringLiteral(" before"));
            desk.sync(driver);
            ASSERT_TRUE(titlesOnServer(server).contains(mine + QStringLiteral(" before")));
        }
        const int answered = login.answered();
        login.setHostile(c.message);
        login.cut();
        const nimo::test::ResidentWatch watch;
        addRecipe(desk, mine);
        EXPECT_TRUE(nimo::test::waitFor([&] {
            desk.sync(driver);
            return told.reasons().contains(cut);
        })) << told.reasons().toStdString();
        // The listening connection is made again as well, and cut the same way.
        EXPECT_TRUE(nimo::test::waitFor([&] { return login.answered() >= answered + (c.again ? 2 : 1); }));
        const qint64 grown = watch.peakGrowth();
        EXPECT_LT(grown, 32 << 20) << "grew by " << grown;
        std::cout << "[ memory   ] peak growth " << (grown >> 10) << " KB\n";

        login.setHostile(0);
        ASSERT_TRUE(nimo::test::waitFor([&] {
            desk.sync(driver);
            return titlesOnServer(server).contains(mine);
        })) << "the desktop's change did not go";
        if (!c.again)
            continue;
        // Changes made elsewhere come at once again.
        nimo::test::MirroredDevice laptop(folder.file("laptop"), signedIn("alice", "pw-alice", server.address()));
        const QString theirs = QStringLiteral("Theirs %1").arg(round);
        addRecipe(laptop, theirs);
        laptop.sync(driver);
        EXPECT_TRUE(nimo::test::waitFor([&] {
            driver.runPending();
            const auto recipes = desk.recipes();
            return std::ranges::any_of(recipes, [&](const auto& r) { return r->string("title") == theirs; });
        })) << "the desktop did not hear of it";
    }
}

namespace {

// What the process writes to its standard error while it lives, in a file of its own.
class StandardError {
public:
    StandardError() : saved_(::dup(STDERR_FILENO))
    {
        if (file_.open())
            ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardError() { restore(); }

    QByteArrayList lines()
    {
        restore();
        file_.seek(0);
        return file_.readAll().split('\n');
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_;
};

} // namespace

// A server that sends a long notice with its answer (within the answer's bound): the desktop
// keeps one short line of it in its log, and syncs as before.
TEST(HostileServer, ANoticeOfTheServerIsLoggedAsOneShortLine)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    ASSERT_TRUE(server.admin(
        "ALTER FUNCTION nimo.changes_since(text, text, bigint, int) RENAME TO honest_changes;" + pagesOfChanges +
        " LANGUAGE plpgsql SECURITY DEFINER AS $$ BEGIN RAISE NOTICE 'Noted: %', repeat('x', 60000);"
        " RETURN QUERY SELECT * FROM nimo.honest_changes(p_owner, p_zone, p_after, p_limit); END $$;"
        " GRANT EXECUTE ON FUNCTION nimo.changes_since(text, text, bigint, int) TO nimo_account;"))
        << server.output().toStdString();
    QByteArrayList lines;
    {
        StandardError standardError;
        SyncedDesk synced(server.address(), QStringLiteral("Mine"));
        EXPECT_TRUE(titlesOnServer(server).contains(synced.mine));
        lines = standardError.lines();
    }
    EXPECT_TRUE(std::ranges::any_of(lines, [](const QByteArray& line) { return line.contains("Noted: xxx"); }))
        << "the notice is logged";
    const auto longest = std::ranges::max(lines, {}, &QByteArray::size);
    EXPECT_LT(longest.size(), 1024) << longest.left(200).toStdString();
}

// Every connection drops, and the server cuts the listening connection's logins from then on
// with an endless notice: the desktop tells that changes made elsewhere no longer come at once,
// for the cut, once however many logins are cut, and tells again once it listens again.
TEST(HostileServer, AListenerWhoseLoginIsCutAfterItsConnectionDroppedIsTold)
{
    BehindHostileLogin behind;
    ASSERT_TRUE(behind.ok()) << behind.server.error().toStdString();
    HostileLogin& login = *behind.login;
    PostgresServer& server = behind.server;
    DispatchDriver driver;
    nimo::test::TempFolder folder;
    const auto cloud = signedIn("alice", "pw-alice", login.address());
    Listening listening(*cloud);
    nimo::test::MirroredDevice desk(folder.file("desk"), cloud);
    desk.sync(driver);
    ASSERT_TRUE(nimo::test::waitFor([&] {
        return server.admin("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'LISTEN%';") &&
               server.output() == QStringLiteral("1");
    })) << "never listened";

    login.setHostile('N');
    login.cut();
    ASSERT_TRUE(nimo::test::waitFor([&] { return login.answered() >= 3; })) << "the listener did not log in again";
    EXPECT_EQ(listening.stopped().filter(QStringLiteral("more than a login holds")).size(), 1)
        << listening.stopped().join('\n').toStdString();

    login.setHostile(0);
    EXPECT_TRUE(nimo::test::waitFor([&] { return listening.back() == 1; })) << "never told it listens again";
    EXPECT_EQ(statusOf(*cloud), CloudAccountStatus::Available);
}
