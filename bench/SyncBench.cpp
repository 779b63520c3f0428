// Sync through a local PostgreSQL server: the first sync of a 10,000-recipe library (each with
// a picture and a category) to a new machine, the first sync of a household's 2,000 recipes
// from a server that also holds 2,000 other accounts, the first upload of such libraries from
// the machine they were made on, and how soon a change made on one machine is seen on another.
#include "app/store/StoreModel.h"
#include "bench/BenchMain.h"
#include "bench/FreshStores.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/cloud/MirroringContainer.h"
#include "platform/dispatch/Queue.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/objects/Context.h"
#include "platform/objects/PersistentStore.h"
#include "platform/objects/PersistentStoreCoordinator.h"
#include "tests/support/PostgresServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using nimo::bench::peakKilobytes;

namespace {

// With a picture for each recipe, the owner's library comes to 10,000 + 10,000 + 50 = 20,050
// records.
constexpr int kRecipes = 10000;
constexpr int kCategories = 50;
// An odd number, so the median is a measured delay: of 41 sorted values, the one at index 20 has
// twenty on either side.
constexpr int kChanges = 41;
// The crowded server: other accounts with their records, and one household's library of
// recipes with a picture each in a few categories (4,020 records).
constexpr int kOtherAccounts = 2000;
// Together 2,000 x 20 = 40,000 records that do not belong to the household.
constexpr int kRecordsPerOtherAccount = 20;
constexpr int kHouseholdRecipes = 2000;
constexpr int kHouseholdCategories = 20;

// Starts the plain server on first use and returns the same one from then on. It is held by
// pointer, so nothing destroys it by itself; main deletes it when the run is finished.
nimo::test::PostgresServer& server()
{
    static nimo::test::PostgresServer* cluster = [] {
        auto* s = new nimo::test::PostgresServer;
        // The password must be the account's name followed by "-secret", because Machine derives
        // it that way when it signs in.
        s->addAccount(QStringLiteral("owner"), QStringLiteral("owner-secret"));
        return s;
    }();
    return *cluster;
}

// The same server with many other accounts on it, and the household's account.
nimo::test::PostgresServer* crowded = nullptr;

nimo::test::PostgresServer& crowdedServer()
{
    // The pointer is also kept in crowded, so that main can tell whether this server was ever made
    // without making it.
    static nimo::test::PostgresServer* cluster = crowded = [] {
        auto* s = new nimo::test::PostgresServer;
        s->addAccount(QStringLiteral("household"), QStringLiteral("household-secret"));
        const bool seeded = s->admin(QStringLiteral(R"(
DO $$ BEGIN FOR i IN 1..%1 LOOP
    EXECUTE format('CREATE ROLE %I LOGIN IN ROLE nimo_account', 'other' || i);
END LOOP; END $$;
INSERT INTO nimo.zones (owner, zone) SELECT 'other' || i, 'objects.mirror' FROM generate_series(1, %1) i;
INSERT INTO nimo.records (owner, zone, name, type, fields)
    SELECT 'other' || i, 'objects.mirror', md5(i || '/' || j), 'RecipeObject',
           jsonb_build_object('title', 'Recipe ' || j, 'ingredients', repeat('1 cup flour ', 20))
    FROM generate_series(1, %1) i, generate_series(1, %2) j;
ANALYZE;
)")
                                         .arg(kOtherAccounts)
                                         .arg(kRecordsPerOtherAccount)
                                         .toUtf8());
        if (!seeded)
            qFatal("the other accounts could not be made: %s", qPrintable(s->output()));
        return s;
    }();
    return *cluster;
}

// One machine: a folder of its own with the private store, signed in to a server.
struct Machine {
    // The order of the members matters: they are destroyed from the last to the first, so the
    // container goes before the cloud it uses, and the folder with the store's file goes last.
    std::unique_ptr<QTemporaryDir> folder;
    std::shared_ptr<platform::CloudContainer> cloud;
    std::unique_ptr<platform::MirroringContainer> container;

    // `made`: the folder of a store the machine kept before it signed in.
    explicit Machine(nimo::test::PostgresServer& on = server(), const QString& user = QStringLiteral("owner"),
                     std::unique_ptr<QTemporaryDir> made = std::make_unique<QTemporaryDir>())
        : folder(std::move(made))
    {
        // Passwords are kept in memory for this machine alone, filed under the key the account
        // itself gives, and handed to the cloud container together with that account.
        auto passwords = std::make_shared<platform::MemoryPasswords>();
        const platform::CloudAccount account{user, QString(), on.address()};
        (void)passwords->setPassword(platform::CloudAccount::keyringService, account.passwordKey(),
                                     user + QStringLiteral("-secret"));
        cloud = std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), account, passwords);
        container = std::make_unique<platform::MirroringContainer>(QStringLiteral("Nimo"),
                                                                   nimo::StoreModel::synchronised(), cloud);
        platform::StoreDescription description;
        // The same file name as in libraryMadeOffline, so a folder handed in from there is opened
        // with its recipes, while a new folder starts with an empty store.
        description.path = folder->filePath(QStringLiteral("Larder.sqlite"));
        description.historyTracking = true;
        // These options are what makes the store a mirrored one; libraryMadeOffline leaves them
        // out and is otherwise described alike.
        description.cloudOptions = platform::CloudOptions{QStringLiteral("bench"), platform::CloudOptions::Private};
        container->setPersistentStoreDescriptions({description});
        container->loadPersistentStores({});
    }

    // Waits for a turn on the cloud's queue before any member is destroyed, so that work queued
    // there earlier does not meet a container that is already gone.
    ~Machine()
    {
        cloud->queue().sync([] {});
    }

    // Counts through a new context each time, so the number comes from the store and not from
    // objects that another context still holds. It fetches the objects themselves, which is why
    // callers do this outside the measured time.
    int count(const QString& entity)
    {
        auto context = container->newBackgroundContext();
        int n = 0;
        context->performAndWait([&] { n = int(context->fetch(platform::FetchRequest(entity)).objects.size()); });
        return n;
    }
};

// A library of recipes, each with a picture and a category.
void fillLibrary(const std::shared_ptr<platform::Context>& context, int recipes, int categories)
{
    // Everything runs in one block on the context, the tags first because each recipe is tied to
    // one of them. At least one category is needed, since the recipe's number is divided by their
    // count to choose it.
    context->performAndWait([&] {
        std::vector<platform::ManagedObject::Ptr> tags;
        for (int t = 0; t < categories; ++t) {
            tags.push_back(context->insert(QStringLiteral("RecipeTag")));
            tags.back()->setString(QStringLiteral("title"), QStringLiteral("Category %1").arg(t));
        }
        for (int i = 0; i < recipes; ++i) {
            auto recipe = context->insert(QStringLiteral("RecipeObject"));
            recipe->setString(QStringLiteral("id"), QStringLiteral("recipe-%1").arg(i));
            recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe number %1").arg(i));
            recipe->setString(QStringLiteral("ingredients"),
                              QStringLiteral("2 cups flour\n1 tsp salt\n%1 g butter").arg(i % 300));
            recipe->setString(QStringLiteral("instructions"),
                              QStringLiteral("Mix.\nBake for %1 minutes.").arg(20 + i % 40));
            auto image = context->insert(QStringLiteral("RecipeImageObject"));
            // Picture data that differs for every recipe: 4,096 equal bytes with the recipe's
            // number in front. Recipes 5 and 256 share the fill value 5, but one begins with "5"
            // and the other with "256". The bytes are no real image; the width and height are
            // simply stated beside them.
            QByteArray bytes(4096, char(i % 251));
            bytes.prepend(QByteArray::number(i));
            image->setData(QStringLiteral("data"), bytes);
            image->setReal(QStringLiteral("width"), 640);
            image->setReal(QStringLiteral("height"), 480);
            recipe->addTo(QStringLiteral("images"), image);
            // Deals the categories out in turn: with 50 of them, recipe 123 gets Category 23, and
            // 10,000 recipes make 200 to a category.
            recipe->addTo(QStringLiteral("tags"), tags[size_t(i % categories)]);
            // Saves after every thousandth recipe (i = 999, 1999 and so on), which keeps the
            // unsaved changes small. The save is only reached when the remainder fits, and it
            // returns something true when it fails.
            if (i % 1000 == 999 && context->save())
                qFatal("the seed library could not be saved");
        }
        // Takes what is left after the last full thousand, and the tags alone when there are no
        // recipes.
        if (context->save())
            qFatal("the seed library could not be saved");
    });
}

// A library sent from a first machine.
void sendLibrary(Machine& first, int recipes, int categories)
{
    // The context is a temporary that lives until the library is filled and saved; only then does
    // the machine synchronise.
    fillLibrary(first.container->newBackgroundContext(), recipes, categories);
    first.container->synchronize();
}

// A library kept on a machine before it signs in to any account: a store that is not mirrored.
std::unique_ptr<QTemporaryDir> libraryMadeOffline(int recipes, int categories)
{
    // The folder is handed to the caller while the container stays local, so the container is gone
    // before a Machine opens the same file.
    auto folder = std::make_unique<QTemporaryDir>();
    platform::Container container(QStringLiteral("Nimo"), nimo::StoreModel::synchronised());
    platform::StoreDescription description;
    description.path = folder->filePath(QStringLiteral("Larder.sqlite"));
    // Set as in Machine, so that the store is kept with history from its first recipe and is later
    // opened with the same setting.
    description.historyTracking = true;
    container.setPersistentStoreDescriptions({description});
    container.loadPersistentStores({});
    fillLibrary(container.newBackgroundContext(), recipes, categories);
    return folder;
}

// The owner's library, sent once to the server.
void seedLibrary()
{
    // Two benchmarks need this library. The first to run sends it, outside its timed loop, and the
    // second finds it on the server.
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    // This machine and its folder are gone when the function returns; what remains is the copy on
    // the server.
    Machine first;
    sendLibrary(first, kRecipes, kCategories);
}

// What a new machine holds of the library after its first sync, counted outside the time.
int recordsOf(Machine& machine, benchmark::State& state, int recipes)
{
    // Stops the clock and starts it again before returning, so it must be called inside the timed
    // loop while the clock runs. For the owner's library the sum is 20,050.
    state.PauseTiming();
    const int records = machine.count(QStringLiteral("RecipeObject")) +
                        machine.count(QStringLiteral("RecipeImageObject")) + machine.count(QStringLiteral("RecipeTag"));
    if (machine.count(QStringLiteral("RecipeObject")) != recipes)
        state.SkipWithError("the library did not arrive whole");
    state.ResumeTiming();
    return records;
}

void BM_FirstSyncOfALargeLibrary(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    // Done before the memory baseline is read, so that filling and sending the library do not
    // count as growth.
    seedLibrary();
    const long before = peakKilobytes();
    int records = 0;
    for (auto _ : state) {
        // A new machine each time, with an empty folder, so that every iteration is a first sync.
        // It is made with the clock running, which puts the opening of the stores into the figure.
        Machine fresh;
        fresh.container->synchronize();
        records = recordsOf(fresh, state, kRecipes);
    }
    state.counters["records"] = records;
    // The records of one iteration times the iterations, divided by the elapsed time: two rounds
    // of 20,050 make 40,100 records over the whole run.
    state.counters["records_per_s"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_FirstSyncOfALargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A desktop that starts signed in to a household account on a server shared with many other
// accounts: from its start (the stores opened) until the household's library is there.
void BM_FirstSyncAmongOtherAccounts(benchmark::State& state)
{
    if (!crowdedServer().ok()) {
        state.SkipWithError(crowdedServer().error().toStdString().c_str());
        return;
    }
    // A static initialiser runs once per process, so the household's library is sent a single time
    // even if the function is entered again. The sending machine is gone when the lambda returns,
    // before the first timed sync.
    static const bool seeded = [] {
        Machine first(crowdedServer(), QStringLiteral("household"));
        sendLibrary(first, kHouseholdRecipes, kHouseholdCategories);
        return true;
    }();
    (void)seeded;
    int records = 0;
    for (auto _ : state) {
        Machine fresh(crowdedServer(), QStringLiteral("household"));
        fresh.container->synchronize();
        records = recordsOf(fresh, state, kHouseholdRecipes);
    }
    state.counters["records"] = records;
    state.counters["records_per_s"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstSyncAmongOtherAccounts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A machine that holds a library signs in to a new account: from its start (the stores opened)
// until the server holds the library, recipes, pictures and categories.
void firstUpload(benchmark::State& state, nimo::test::PostgresServer& on, const QString& prefix, int recipes)
{
    if (!on.ok()) {
        state.SkipWithError(on.error().toStdString().c_str());
        return;
    }
    // One record for each recipe, one for its picture and one for each category: 20,020 for 10,000
    // recipes and 4,020 for 2,000.
    const int records = 2 * recipes + kHouseholdCategories;
    // Shared by both upload benchmarks and never set back, so each iteration signs in to an
    // account that holds nothing yet. With both run in order the names are uploader1, household2
    // and household3, none of them equal to the plain household account.
    static int accounts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString user = prefix + QString::number(++accounts);
        // Follows the same rule for passwords that Machine relies on.
        if (!on.addAccount(user, user + QStringLiteral("-secret")))
            qFatal("the account could not be made: %s", qPrintable(on.output()));
        // Making the library is left out of the time; signing in with it and sending it are what
        // is measured.
        auto made = libraryMadeOffline(recipes, kHouseholdCategories);
        state.ResumeTiming();
        {
            // The machine takes over the folder and is destroyed at the end of this block, so it
            // has finished with the server before the records are counted.
            Machine machine(on, user, std::move(made));
            machine.container->synchronize();
        }
        state.PauseTiming();
        // Asks the server itself and not the machine. The answer is one line of two numbers, the
        // account's records and its assets, with one asset expected for each picture; a whole
        // household gives "4020 2000".
        const bool counted =
            on.admin(QStringLiteral("SELECT (SELECT count(*) FROM nimo.records WHERE owner = '%1') || ' ' || "
                                    "(SELECT count(*) FROM nimo.assets WHERE owner = '%1');")
                         .arg(user)
                         .toUtf8());
        // The text must match exactly, so missing and surplus records both end the benchmark with
        // an error.
        if (!counted || on.output() != QStringLiteral("%1 %2").arg(records).arg(recipes))
            state.SkipWithError(("the library did not arrive whole: " + on.output()).toStdString().c_str());
        state.ResumeTiming();
    }
    state.counters["records"] = records;
    state.counters["records_per_s"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FirstUploadOfALargeLibrary(benchmark::State& state)
{
    firstUpload(state, server(), QStringLiteral("uploader"), kRecipes);
}
BENCHMARK(BM_FirstUploadOfALargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The household's library, to a server shared with many other accounts.
void BM_FirstUploadAmongOtherAccounts(benchmark::State& state)
{
    firstUpload(state, crowdedServer(), QStringLiteral("household"), kHouseholdRecipes);
}
BENCHMARK(BM_FirstUploadAmongOtherAccounts)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Two machines are signed in to the same account. One edits a recipe's title and the other looks
// into its own store until the new title is there, so a delay covers the save, the way through the
// server and the arrival.
void BM_ChangeSeenOnAnotherMachine(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    seedLibrary();
    Machine editor, reader;
    // Both machines hold the whole library before the first edit, so no delay includes a first
    // sync.
    editor.container->synchronize();
    reader.container->synchronize();
    auto writing = editor.container->newBackgroundContext();
    auto reading = reader.container->newBackgroundContext();
    platform::ManagedObject::Ptr edited;
    writing->performAndWait([&] {
        platform::FetchRequest request(QStringLiteral("RecipeObject"));
        request.fetchLimit = 1;
        // Taking the front is allowed because seedLibrary has put recipes on the server and the
        // editor has just fetched them.
        edited = writing->fetch(request).objects.front();
    });
    QString id;
    // The object belongs to the writing context and is touched only in its blocks. The id is
    // copied out because the reader must find its own copy of the recipe by it.
    writing->performAndWait([&] { id = *edited->string(QStringLiteral("id")); });
    std::vector<double> delays;
    int change = 0;
    for (auto _ : state) {
        // All 41 changes are made within one iteration, so the benchmark's own time is their sum;
        // the delay of a single change is in the counters.
        delays.clear();
        for (int i = 0; i < kChanges; ++i) {
            // The number keeps growing, so a title left by an earlier change can never pass for
            // the new one.
            const QString title = QStringLiteral("Edited %1").arg(++change);
            QElapsedTimer clock;
            // Started before the edit, so that saving it counts as part of the delay.
            clock.start();
            writing->performAndWait([&] {
                edited->setString(QStringLiteral("title"), title);
                if (writing->save())
                    qFatal("the edit could not be saved");
            });
            bool seen = false;
            // Gives up on a change after ten seconds. It is then recorded with that long delay and
            // shows in the worst figure.
            while (!seen && clock.elapsed() < 10000) {
                reading->performAndWait([&] {
                    // Lets go of the objects from the previous look, so that the fetch reads the
                    // store anew and does not return the old title.
                    reading->reset();
                    platform::FetchRequest request(QStringLiteral("RecipeObject"));
                    request.predicate = platform::Predicate::equal(QStringLiteral("id"), id);
                    const auto found = reading->fetch(request).objects;
                    seen = !found.empty() && found.front()->string(QStringLiteral("title")) == title;
                });
                // Half a millisecond between looks keeps the polling from occupying a core, and
                // limits how finely a delay can be told.
                if (!seen)
                    QThread::usleep(500);
                // Lets work waiting for this thread run between the looks, since the loop would
                // otherwise hold it up.
                QCoreApplication::processEvents();
            }
            // Nanoseconds to milliseconds: 2,500,000 becomes 2.5.
            delays.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    // Both figures depend on the sorting: the median is read at index 41 / 2 = 20 and the worst
    // delay at the end.
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["worst_ms"] = delays.back();
}
BENCHMARK(BM_ChangeSeenOnAnotherMachine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(argc, argv, {.finished = [] {
                                                 delete &server();
                                                 // Null when no benchmark asked for the crowded
                                                 // server, and deleting null does nothing.
                                                 delete crowded;
                                             }});
}
