// A sync server run by an attacker, who answers the desktop's requests as they like: a real
// server whose function for pages of changes is replaced by a hostile one.
#include "tests/platform/cloudserver/SyncServerFixture.h"
#include "tests/support/PeakMemory.h"

using namespace platform;
using namespace nimo::test::cloudserver;
using nimo::test::PostgresServer;

namespace {

// The function's signature and result, as the desktop calls it.
const QByteArray pagesOfChanges =
    "CREATE OR REPLACE FUNCTION nimo.changes_since(p_owner text, p_zone text, p_after bigint, p_limit int)"
    " RETURNS TABLE (o_seq bigint, o_name text, o_device text, o_type text, o_fields text, o_tag bigint)";

QString titlesOnServer(PostgresServer& server)
{
    return server.admin("SELECT string_agg(fields->>'title', ',' ORDER BY fields->>'title') FROM nimo.records;")
               ? server.output()
               : QString();
}

} // namespace

TEST(HostileServer, APageThatDoesNotMoveOnOrHoldsMoreThanAskedEndsTheSyncAndTheDesktopsChangesGo)
{
    PostgresServer server;
    ASSERT_TRUE(server.ok()) << server.error().toStdString();
    ASSERT_TRUE(server.addAccount("alice", "pw-alice"));
    // Counts the pages asked for, and stops answering the same change after fifty of them, so
    // that a desktop that would never stop asking shows as one that asked fifty times.
    ASSERT_TRUE(server.admin("CREATE SEQUENCE public.pages; GRANT USAGE ON SEQUENCE public.pages TO nimo_account;"));
    struct Case {
        const char* what;
        QByteArray body;
        QString told;
    };
    const std::vector<Case> cases = {
        {"every page is the same change",
         " LANGUAGE plpgsql AS $$ BEGIN IF nextval('public.pages') <= 50 THEN RETURN QUERY SELECT 7::bigint,"
         " 'same'::text, ''::text, 'Recipe'::text, '{\"title\": \"Same\"}'::text, 7::bigint; END IF; END $$;",
         QStringLiteral("The cloud sent change 7 after change 7")},
        {"a page of a million changes",
         " LANGUAGE sql AS $$ SELECT g, 'gone-' || g, '', NULL::text, NULL::text, NULL::bigint"
         " FROM generate_series(p_after + 1, p_after + 1000000) g $$;",
         QStringLiteral("more than the 500 rows asked for")},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(server.admin(pagesOfChanges + c.body)) << server.output().toStdString();
        DispatchDriver driver;
        nimo::test::TempFolder folder;
        const nimo::test::ResidentWatch watch;
        nimo::test::MirroredDevice desk(folder.file("desk"), signedIn("alice", "pw-alice", server.address()));
        const QString mine = QStringLiteral("Mine %1").arg(++round);
        addRecipe(desk, mine);
        desk.sync(driver);
        const qint64 grown = watch.peakGrowth();

        EXPECT_LT(grown, 64 << 20) << "grew by " << grown;
        EXPECT_TRUE(titlesOnServer(server).contains(mine)) << "the desktop's own change went";
        QStringList errors;
        for (const auto& event : desk.events)
            if (event.type == MirroringEvent::Type::Import && event.error)
                errors << event.error->message;
        EXPECT_TRUE(errors.join('\n').contains(c.told)) << errors.join('\n').toStdString();
    }
    ASSERT_TRUE(server.admin("SELECT last_value FROM public.pages;"));
    EXPECT_LT(server.output().toInt(), 10) << "the same page was asked for again and again";
}
