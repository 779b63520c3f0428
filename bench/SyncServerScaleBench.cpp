// The sync server with 2,000 accounts of ten recipes each (20,000 recipes, 2,000 pictures, a
// tenth of the collections shared): what one account's requests cost among them, and the
// administrator's reclaiming of unused pictures.
#include "bench/BenchMain.h"
#include "platform/cloud/PostgresCloudServer.h"
#include "tests/support/PostgresServer.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

// Measures one account's saves and change checks, and a picture cleanup, on a PostgreSQL server
// filled with other accounts' data. The first call to server() builds and seeds the cluster, which
// the benchmarks then share until main's finished hook deletes it. Each benchmark makes that call
// ahead of its timed loop, which keeps the seeding out of the figures. The save and the change
// check use the same account and zone, so the check first has to page through what the save left.
constexpr int kAccounts = 2000;
constexpr int kBatch = 250;

nimo::test::PostgresServer& server()
{
    static nimo::test::PostgresServer* cluster = [] {
        auto* s = new nimo::test::PostgresServer;
        s->addAccount(QStringLiteral("measured"), QStringLiteral("measured-secret"));
        // Every other recipe's picture is still used; accounts reach their channels once.
        const bool seeded = s->admin(QStringLiteral(R"(
DO $$ BEGIN FOR i IN 1..%1 LOOP
    EXECUTE format('CREATE ROLE %I LOGIN IN ROLE nimo_account', 'account' || i);
END LOOP; END $$;
INSERT INTO nimo.zones SELECT 'account' || i, 'objects.mirror' FROM generate_series(1, %1) i;
INSERT INTO nimo.channels SELECT 'account' || i, md5(i::text) FROM generate_series(1, %1) i;
INSERT INTO nimo.assets (owner, zone, hash, data, payer)
    SELECT 'account' || i, 'objects.mirror', encode(sha256(b), 'hex'), b, 'account' || i
    FROM generate_series(1, %1) i, LATERAL (SELECT convert_to(repeat(i::text, 500), 'UTF8') b) p;
INSERT INTO nimo.records (owner, zone, name, type, fields)
    SELECT 'account' || i, 'objects.mirror', 'r' || j, 'Recipe',
           jsonb_build_object('title', 'Recipe ' || j, 'picture',
               CASE WHEN j = 1 AND i % 2 = 0 THEN jsonb_build_object('$asset',
                   encode(sha256(convert_to(repeat(i::text, 500), 'UTF8')), 'hex'), 'size', 1) END)
    FROM generate_series(1, %1) i, generate_series(1, 10) j;
INSERT INTO nimo.participants SELECT 'account' || i, 'objects.mirror', 'account' || (i + 1), 3, true
    FROM generate_series(10, %1, 10) i;
ANALYZE;
)")
                                         .arg(kAccounts)
                                         .toUtf8());
        if (!seeded)
            qFatal("the accounts could not be made: %s", qPrintable(s->output()));
        return s;
    }();
    return *cluster;
}

std::shared_ptr<platform::CloudServer> measured()
{
    auto connected = platform::PostgresCloudServer::connect(server().address(), QStringLiteral("measured"),
                                                            QStringLiteral("measured-secret"), [] {});
    if (!connected)
        qFatal("cannot connect: %s", qPrintable(connected.error().message));
    return *connected;
}

const platform::CloudZoneID zone{QStringLiteral("objects.mirror"), platform::CloudZoneID::currentUser};

void BM_SaveOfABatchAmongManyAccounts(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    auto cloud = measured();
    int round = 0;
    for (auto _ : state) {
        std::vector<platform::CloudRecord> batch;
        for (int i = 0; i < kBatch; ++i) {
            platform::CloudRecord record;
            // The round keeps names apart between iterations, batch-0-0 to batch-9-249 over ten,
            // so no save in a run overwrites an earlier one.
            record.recordID = {QStringLiteral("batch-%1-%2").arg(round).arg(i), zone};
            record.recordType = QStringLiteral("Recipe");
            record.fields.insert(QStringLiteral("title"), QStringLiteral("Saved %1").arg(i));
            batch.push_back(record);
        }
        ++round;
        if (!cloud->modify(batch, {}, {}, QStringLiteral("bench-device")))
            state.SkipWithError("the save failed");
    }
    // A rate counter is divided by the elapsed time, wall time here because of UseRealTime: 10
    // batches of 250 saved in 5 s would show 500 per second.
    state.counters["records_per_s"] =
        benchmark::Counter(double(kBatch) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SaveOfABatchAmongManyAccounts)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_NothingNewAmongManyAccounts(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    auto cloud = measured();
    // The last change, read a page at a time as a device does.
    qint64 last = 0;
    // Each page starts from the last sequence of the one before, and an empty page or a failed
    // read ends the loop. The timed part needs the true end, since it reports an error for any
    // change after it.
    for (auto page = cloud->changes(zone, 0, 500); page && !page->empty(); page = cloud->changes(zone, last, 500))
        last = page->back().sequence;
    for (auto _ : state) {
        (void)cloud->zones(2);
        (void)cloud->zones(3);
        if (const auto changes = cloud->changes(zone, last, 500); !changes || !changes->empty())
            state.SkipWithError("there was something new");
    }
}
BENCHMARK(BM_NothingNewAmongManyAccounts)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_RemovingUnusedPictures(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        if (!server().admin("SELECT nimo.remove_unused_pictures();"))
            state.SkipWithError("the cleanup failed");
        state.counters["removed"] = server().output().toDouble();
    }
}
// One iteration, because the cleanup uses up the seeded pictures it is measured on.
BENCHMARK(BM_RemovingUnusedPictures)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The cluster is held by a plain static pointer, so it is freed here; calling server()
    // afterwards would return the deleted object.
    return nimo::bench::run<QCoreApplication>(argc, argv, {.finished = [] { delete &server(); }});
}
