// The store at the size of a large collection: importing staged file recipes, saving an
// edited recipe with two pictures, looking recipes up by id and title, and recording the
// share program's saves while the app has not merged them.
#include "app/store/DocumentObjects.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "bench/BenchMain.h"
#include "bench/FreshStores.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/model/Settings.h"
#include "framework/model/SharedDefaults.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/objects/Context.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace nimo;
using nimo::bench::FreshStores;
using nimo::bench::peakKilobytes;

namespace {

// Used both for the staged recipes of the import and for the library of the look-ups, whose ids
// therefore run from 0 to 9999.
constexpr int kRecipes = 10000;

// Encodes a small picture of a single colour in memory. The buffer writes straight into the
// returned array, and different colours give the two pictures of a recipe different bytes.
QByteArray pictureBytes(QColor color)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Puts recipes into the local store as they wait before an import, each marked as importing and
// with its two tags in one comma-separated string. Inserting and saving share one block on the
// background context, so the recipes are in the store when this returns.
void stage(int count)
{
    auto local = LocalStore::shared().backgroundContext();
    local->performAndWait([&] {
        for (int i = 0; i < count; ++i) {
            auto staged = local->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
            staged->setString(QStringLiteral("id"), QStringLiteral("doc-%1").arg(i));
            staged->setString(QStringLiteral("title"), QStringLiteral("Staged recipe %1").arg(i));
            staged->setString(QStringLiteral("ingredients"), QStringLiteral("1 cup flour\n2 eggs\n100 g butter"));
            staged->setString(QStringLiteral("instructions"), QStringLiteral("Mix.\nBake for 20 minutes."));
            staged->setString(QStringLiteral("tags"), QStringLiteral("Dinner,Quick"));
            staged->setBoolean(QStringLiteral("importing"), true);
        }
        // A sample that is not saved would make the figures meaningless, so the whole run stops
        // here.
        if (const auto saved = LocalStore::shared().saveBackgroundContext(); !saved)
            qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
    });
}

// Each iteration gets new stores and newly staged recipes, because an import uses up its starting
// state. Staging, fetching and the first touch of the library's view context happen with the clock
// stopped; only the import and the wait for its callback are timed.
void BM_ImportStagedRecipes(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        FreshStores stores;
        stage(kRecipes);
        std::vector<std::shared_ptr<DocumentRecipeObject>> staged;
        auto local = LocalStore::shared().backgroundContext();
        local->performAndWait(
            [&] { staged = local->fetch<DocumentRecipeObject>(DocumentRecipeObject::fetchRequest()).objects; });
        // Asked for only to have the library store open before the clock starts.
        Store::shared().viewContext();
        stores.settle();
        // Read after staging, so that the memory the sample itself took belongs to the baseline
        // and not to the growth.
        const long before = peakKilobytes();
        state.ResumeTiming();

        // Stays empty until the import reports, which keeps "not finished" apart from "finished
        // with 0 recipes".
        std::optional<int> imported;
        local->performAndWait(
            [&] { DocumentRecipeObject::importIntoLibrary(staged, [&](int count) { imported = count; }); });
        // Lets go of this function's own hold on the 10,000 staged objects before the wait.
        staged.clear();
        while (!imported)
            stores.settle();

        state.PauseTiming();
        if (*imported != kRecipes)
            state.SkipWithError("not every recipe was imported");
        // Kilobytes to megabytes: a peak that rose by 51,200 KB shows as 50.
        state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
        state.ResumeTiming();
    }
    // Two iterations of 10,000 recipes count as 20,000 items, from which the library works out
    // items per second.
    state.SetItemsProcessed(state.iterations() * kRecipes);
}
BENCHMARK(BM_ImportStagedRecipes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Saves the same recipe over and over, changing only its title, while the two pictures stay as
// they were set. The first save, which has to store the pictures, is settled before the loop and
// so is not timed.
void BM_SaveEditedRecipeWithTwoPictures(benchmark::State& state)
{
    FreshStores stores;
    auto recipe = pantry::Recipe::empty(QStringLiteral("Soup"));
    recipe->setImages({*pantry::Image::with(pictureBytes(Qt::red)), *pantry::Image::with(pictureBytes(Qt::blue))});
    pantry::Recipe::saving()->save(recipe, nullptr);
    stores.settle();
    int round = 0;
    for (auto _ : state) {
        // A new title each round ("Soup 1", "Soup 2") gives every save a real change to write.
        recipe->setTitle(QStringLiteral("Soup %1").arg(++round));
        bool done = false;
        pantry::Recipe::saving()->save(recipe, [&](const std::optional<QString>&) { done = true; });
        // Each turn passes an empty block through the background context and then runs what waits
        // on the driver, until the save's callback has set the flag. The callback holds a
        // reference to it, so the iteration may not end earlier.
        while (!done) {
            Store::shared().backgroundContext()->performAndWait([] {});
            stores.driver.runPending();
        }
    }
}
BENCHMARK(BM_SaveEditedRecipeWithTwoPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

// A library of kRecipes recipes with texts of the length real ones have, made once for the
// look-ups.
FreshStores& library()
{
    // Built on the first call and never deleted, so both look-up benchmarks read the same stores
    // whichever of them runs first.
    static FreshStores* stores = [] {
        auto* made = new FreshStores();
        auto background = Store::shared().backgroundContext();
        // Four repeats make sixteen ingredient lines. The three long texts are built once and
        // shared by all the recipes; only id and title differ, and those are what the look-ups
        // search by.
        const QString ingredients = QStringLiteral("200 g flour\n2 eggs\n100 ml milk\n1 pinch of salt\n").repeated(4);
        const QString instructions =
            QStringLiteral("Whisk the eggs with the milk, then fold in the flour until smooth. ").repeated(10);
        const QString text = QStringLiteral("A family favourite for cold evenings, quick to make. ").repeated(3);
        background->performAndWait([&] {
            for (int i = 0; i < kRecipes; ++i) {
                auto recipe = background->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                recipe->setString(QStringLiteral("id"), QStringLiteral("id-%1").arg(i));
                recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe number %1").arg(i));
                recipe->setString(QStringLiteral("text"), text);
                recipe->setString(QStringLiteral("ingredients"), ingredients);
                recipe->setString(QStringLiteral("instructions"), instructions);
            }
            if (const auto saved = Store::saveContext(*background); !saved)
                qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
        });
        made->settle();
        return made;
    }();
    return *stores;
}

void BM_FindById(benchmark::State& state)
{
    // Called before the loop so that building the library is not timed.
    library();
    // The step of 7919 has no factor in common with 10,000, so the ids jump about (7919, 5838,
    // 3757) and the first 10,000 look-ups each ask for a different recipe.
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(RecipeObject::find(QStringLiteral("id-%1").arg((i += 7919) % kRecipes)));
}
BENCHMARK(BM_FindById)->Unit(benchmark::kMicrosecond);

void BM_FindByTitle(benchmark::State& state)
{
    library();
    // Steps through the titles in the same scattered order as the look-ups by id.
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RecipeObject::findTitle(QStringLiteral("Recipe number %1").arg((i += 7919) % kRecipes)));
}
BENCHMARK(BM_FindByTitle)->Unit(benchmark::kMicrosecond);

// One more save recorded while the given number of earlier ones still wait for the app.
void BM_RecordExtensionSave(benchmark::State& state)
{
    // The defaults live in a file of their own, so each backlog size starts from an empty record.
    QTemporaryDir home;
    platform::Defaults defaults(home.filePath(QStringLiteral("group.defaults")));
    const auto uri = [](int n) {
        return QVariant(
            QUrl(QStringLiteral("x-coredata://9C6B1D2E-5F0A-4B7C-8D3E-2A1F0B9C8D7E/RecipeObject/p%1").arg(n)));
    };
    const auto objectUri = [](const QVariant& value) { return std::optional(value.toUrl()); };
    int n = 0;
    // Consecutive saves overlap: the first inserts p1 to p3 and updates p4, the second inserts p2
    // to p4 and updates p5.
    const auto record = [&] {
        ++n;
        pantry::NSUserDefaults::extensionDidSave(
            defaults,
            QVariantMap{{QStringLiteral("inserted"), QVariantList{uri(n), uri(n + 1), uri(n + 2)}},
                        {QStringLiteral("updated"), QVariantList{uri(n + 3)}},
                        {QStringLiteral("deleted"), QVariantList{}}},
            objectUri);
    };
    // Builds the backlog untimed. The timed saves add to it as well, so with 250 waiting the fifty
    // measured ones are the 251st to the 300th.
    for (int i = 0; i < state.range(0); ++i)
        record();
    for (auto _ : state)
        record();
}
BENCHMARK(BM_RecordExtensionSave)->Arg(250)->Arg(1000)->Arg(2000)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(
        argc, argv, {.ready = [] {
            platform::CloudContainer::setDefault(
                std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), platform::CloudAccount{}));
            // With no account and sync turned off, the figures are those of the local stores
            // alone.
            pantry::Settings::shared().setICloudSyncEnabled(false);
        }});
}
