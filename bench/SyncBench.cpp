// Sync through a local PostgreSQL server: the first sync of a 10,000-recipe library (each with
// a picture and a category) to a new machine, and how soon a change made on one machine is
// seen on another.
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

constexpr int kRecipes = 10000;
constexpr int kCategories = 50;
constexpr int kChanges = 41;

nimo::test::PostgresServer& server()
{
    static nimo::test::PostgresServer* cluster = [] {
        auto* s = new nimo::test::PostgresServer;
        s->addAccount(QStringLiteral("owner"), QStringLiteral("owner-secret"));
        return s;
    }();
    return *cluster;
}

// One machine: a folder of its own with the private store, signed in as the owner.
struct Machine {
    QTemporaryDir folder;
    std::shared_ptr<platform::CloudContainer> cloud;
    std::unique_ptr<platform::MirroringContainer> container;

    Machine()
    {
        auto passwords = std::make_shared<platform::MemoryPasswords>();
        const platform::CloudAccount account{QStringLiteral("owner"), QString(), server().address()};
        (void)passwords->setPassword(platform::CloudAccount::keyringService, account.passwordKey(),
                                     QStringLiteral("owner-secret"));
        cloud = std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), account, passwords);
        container = std::make_unique<platform::MirroringContainer>(QStringLiteral("Nimo"),
                                                                   nimo::StoreModel::synchronised(), cloud);
        platform::StoreDescription description;
        description.path = folder.filePath(QStringLiteral("Larder.sqlite"));
        description.historyTracking = true;
        description.cloudOptions = platform::CloudOptions{QStringLiteral("bench"), platform::CloudOptions::Private};
        container->setPersistentStoreDescriptions({description});
        container->loadPersistentStores({});
    }

    ~Machine()
    {
        cloud->queue().sync([] {});
    }

    int count(const QString& entity)
    {
        auto context = container->newBackgroundContext();
        int n = 0;
        context->performAndWait([&] { n = int(context->fetch(platform::FetchRequest(entity)).objects.size()); });
        return n;
    }
};

// The owner's library, sent once to the server.
void seedLibrary()
{
    static bool seeded = false;
    if (seeded)
        return;
    seeded = true;
    Machine first;
    auto context = first.container->newBackgroundContext();
    context->performAndWait([&] {
        std::vector<platform::ManagedObject::Ptr> tags;
        for (int t = 0; t < kCategories; ++t) {
            tags.push_back(context->insert(QStringLiteral("RecipeTag")));
            tags.back()->setString(QStringLiteral("title"), QStringLiteral("Category %1").arg(t));
        }
        for (int i = 0; i < kRecipes; ++i) {
            auto recipe = context->insert(QStringLiteral("RecipeObject"));
            recipe->setString(QStringLiteral("id"), QStringLiteral("recipe-%1").arg(i));
            recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe number %1").arg(i));
            recipe->setString(QStringLiteral("ingredients"),
                              QStringLiteral("2 cups flour\n1 tsp salt\n%1 g butter").arg(i % 300));
            recipe->setString(QStringLiteral("instructions"),
                              QStringLiteral("Mix.\nBake for %1 minutes.").arg(20 + i % 40));
            auto image = context->insert(QStringLiteral("RecipeImageObject"));
            QByteArray bytes(4096, char(i % 251));
            bytes.prepend(QByteArray::number(i));
            image->setData(QStringLiteral("data"), bytes);
            image->setReal(QStringLiteral("width"), 640);
            image->setReal(QStringLiteral("height"), 480);
            recipe->addTo(QStringLiteral("images"), image);
            recipe->addTo(QStringLiteral("tags"), tags[size_t(i % kCategories)]);
            if (i % 1000 == 999 && context->save())
                qFatal("the seed library could not be saved");
        }
        if (context->save())
            qFatal("the seed library could not be saved");
    });
    first.container->synchronize();
}

void BM_FirstSyncOfALargeLibrary(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    seedLibrary();
    const long before = peakKilobytes();
    int records = 0;
    for (auto _ : state) {
        Machine fresh;
        fresh.container->synchronize();
        state.PauseTiming();
        records = fresh.count(QStringLiteral("RecipeObject")) + fresh.count(QStringLiteral("RecipeImageObject")) +
                  fresh.count(QStringLiteral("RecipeTag"));
        if (fresh.count(QStringLiteral("RecipeObject")) != kRecipes)
            state.SkipWithError("the library did not arrive whole");
        state.ResumeTiming();
    }
    state.counters["records"] = records;
    state.counters["records_per_s"] =
        benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
}
BENCHMARK(BM_FirstSyncOfALargeLibrary)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_ChangeSeenOnAnotherMachine(benchmark::State& state)
{
    if (!server().ok()) {
        state.SkipWithError(server().error().toStdString().c_str());
        return;
    }
    seedLibrary();
    Machine editor, reader;
    editor.container->synchronize();
    reader.container->synchronize();
    auto writing = editor.container->newBackgroundContext();
    auto reading = reader.container->newBackgroundContext();
    platform::ManagedObject::Ptr edited;
    writing->performAndWait([&] {
        platform::FetchRequest request(QStringLiteral("RecipeObject"));
        request.fetchLimit = 1;
        edited = writing->fetch(request).objects.front();
    });
    QString id;
    writing->performAndWait([&] { id = *edited->string(QStringLiteral("id")); });
    std::vector<double> delays;
    int change = 0;
    for (auto _ : state) {
        delays.clear();
        for (int i = 0; i < kChanges; ++i) {
            const QString title = QStringLiteral("Edited %1").arg(++change);
            QElapsedTimer clock;
            clock.start();
            writing->performAndWait([&] {
                edited->setString(QStringLiteral("title"), title);
                if (writing->save())
                    qFatal("the edit could not be saved");
            });
            bool seen = false;
            while (!seen && clock.elapsed() < 10000) {
                reading->performAndWait([&] {
                    reading->reset();
                    platform::FetchRequest request(QStringLiteral("RecipeObject"));
                    request.predicate = platform::Predicate::equal(QStringLiteral("id"), id);
                    const auto found = reading->fetch(request).objects;
                    seen = !found.empty() && found.front()->string(QStringLiteral("title")) == title;
                });
                if (!seen)
                    QThread::usleep(500);
                QCoreApplication::processEvents();
            }
            delays.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2];
    state.counters["worst_ms"] = delays.back();
}
BENCHMARK(BM_ChangeSeenOnAnotherMachine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(argc, argv, {.finished = [] { delete &server(); }});
}
