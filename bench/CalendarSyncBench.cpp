// Calendar account synchronisation against a local CalDAV server (Radicale) holding a meal
// plan of 1,000 events and a grocery list of 500 reminders: the first synchronisation of a
// new copy of the account, and one with nothing changed on either side.
#include "bench/BenchMain.h"
#include "platform/calendar/CalDavStore.h"
#include "platform/keyring/PasswordSource.h"
#include "tests/support/LocalCalDavServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace platform;

namespace {

// One account on a local server is filled once, through a store used only for seeding, and all
// three benchmarks then work against it. The first opens a store in an empty folder for each
// round, the second keeps one store that is already up to date, and the third calls the client
// directly without a store. None of them adds or changes events, so this count stays the expected
// result whatever order they run in.
constexpr int events = 1000;
constexpr int reminders = 500;

// Member order matters: the account is built from the server's address and user, so the server has
// to be declared, and thus constructed, before it.
struct Account {
    nimo::test::LocalCalDavServer server;
    // Shared, because the seeding store and the benchmarks' stores all look up the same password.
    std::shared_ptr<MemoryPasswords> passwords = std::make_shared<MemoryPasswords>();
    CalDavAccount account{server.url(), server.user()};
    QTemporaryDir seedFolder;

    // The password goes in before the first store is made, since synchronising needs it. Failures
    // here are only printed, and construction carries on.
    Account()
    {
        (void)passwords->setPassword(CalDavAccount::keyringService, account.keyringKey(), server.password());
        auto seed = CalDavStore::make(seedFolder.path(), account, passwords);
        // The store synchronises once before calendars are added, because addCalendar() takes the
        // new calendar's source from the store's list.
        if (!seed->synchronize())
            std::fprintf(stderr, "the local CalDAV server cannot be reached\n");
        const auto plan = addCalendar(*seed, EntityType::event, QStringLiteral("Nimo"));
        const auto list = addCalendar(*seed, EntityType::reminder, QStringLiteral("Nimo"));
        const QDateTime first = QDateTime::currentDateTime().addDays(-500);
        for (int i = 0; i < events; ++i) {
            auto event = seed->newEvent();
            event->calendar = plan;
            event->title = QStringLiteral("Recipe %1").arg(i);
            event->url = QStringLiteral("nimo://calendar/E%1/recipe-%1").arg(i);
            // Starts run from 500 days ago to 399 days ahead, inside the window of three years
            // either way that FirstSync searches. Event 100 falls 400 days ago, one hour later
            // than the base time. Events from 900 on repeat the starts of the first hundred and
            // differ by title and address.
            event->startDate = first.addDays(i % 900).addSecs(3600 * (i % 3));
            event->endDate = event->startDate.addSecs(3600);
            (void)seed->save(*event, false);
        }
        for (int i = 0; i < reminders; ++i) {
            auto reminder = seed->newReminder();
            reminder->calendar = list;
            reminder->title = QStringLiteral("Item %1").arg(i);
            reminder->notes = QStringLiteral("%1 g").arg(i);
            (void)seed->save(*reminder, false);
        }
        (void)seed->commit();
        // This second synchronisation carries the plan to the server, and the count of pending
        // changes shows whether anything stayed behind.
        if (!seed->synchronize() || seed->pendingChanges() != 0)
            std::fprintf(stderr, "the plan did not reach the server: %s\n", qPrintable(seed->lastError()));
    }

    static std::shared_ptr<const Calendar> addCalendar(EventStore& store, EntityType type, const QString& title)
    {
        auto calendar = store.newCalendar(type);
        calendar->title = title;
        calendar->sourceIdentifier = store.sources().value(0).sourceIdentifier;
        (void)store.saveCalendar(*calendar, true);
        // The calendar is read back by its identifier after saving, so events are attached to the
        // store's own record and not to the draft.
        return store.calendar(calendar->calendarIdentifier);
    }

    static Account& shared()
    {
        // Built on first use, which in each benchmark comes before the timed loop, so filling the
        // server is never measured and happens once per process.
        static Account account;
        return account;
    }
};

void FirstSync(benchmark::State& state)
{
    Account& account = Account::shared();
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that the folder can be removed while the clock is paused. A fresh
        // folder each round is what makes every synchronisation a first one.
        auto folder = std::make_unique<QTemporaryDir>();
        auto store = CalDavStore::make(folder->path(), account.account, account.passwords);
        state.ResumeTiming();
        const bool synchronized = bool(store->synchronize());
        state.PauseTiming();
        // Success alone is not enough: exactly 1,000 events must be found, or the time would
        // describe an incomplete copy.
        if (!synchronized ||
            store->events(QDateTime::currentDateTime().addYears(-3), QDateTime::currentDateTime().addYears(3), {})
                    .size() != events)
            state.SkipWithError("the first synchronisation did not bring the whole plan");
        // The store goes before the folder that holds its files.
        store.reset();
        folder.reset();
        // The clock must be running again when the round ends, as the next round begins by pausing
        // it.
        state.ResumeTiming();
    }
}
BENCHMARK(FirstSync)->Unit(benchmark::kMillisecond)->Iterations(3);

void IncrementalSyncWithoutChanges(benchmark::State& state)
{
    Account& account = Account::shared();
    QTemporaryDir folder;
    auto store = CalDavStore::make(folder.path(), account.account, account.passwords);
    // The full download happens here, outside the loop, so the timed calls find nothing new.
    if (!store->synchronize())
        state.SkipWithError("no first synchronisation");
    for (auto _ : state)
        benchmark::DoNotOptimize(bool(store->synchronize()));
}
BENCHMARK(IncrementalSyncWithoutChanges)->Unit(benchmark::kMillisecond);

// The one request an unchanged synchronisation makes: the server's own floor, for comparison.
void ServerListsCollectionsWithTheirTokens(benchmark::State& state)
{
    Account& account = Account::shared();
    CalDavClient client(account.server.url(), account.server.user(), account.server.password());
    const auto home = client.calendarHome();
    // An error set before the loop keeps its body from running, so the missing home is not
    // dereferenced below.
    if (!home)
        state.SkipWithError("no calendar home");
    for (auto _ : state)
        benchmark::DoNotOptimize(bool(client.collections(*home)));
}
BENCHMARK(ServerListsCollectionsWithTheirTokens)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QCoreApplication>(argc, argv);
}
