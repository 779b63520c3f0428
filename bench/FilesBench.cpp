// Recipe files at the size of a large collection: exporting 1,000 recipes with pictures as
// one collection file, staging that file again for import, and a two-page recipe as PDF.
#include "app/files/Exporter.h"
#include "app/files/RecipeDocument.h"
#include "app/files/RecipePrint.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "bench/BenchMain.h"
#include "bench/FreshStores.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/objects/Context.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace nimo;
using nimo::bench::FreshStores;
using nimo::bench::peakKilobytes;
using nimo::bench::processCpuSeconds;

namespace {

// The export benchmark builds a library in fresh stores and times the writing of its collection
// file. The staging benchmark makes such a file once, then reads it into new, empty stores in each
// round. Both start work that ends in a callback, and they call FreshStores::settle() until the
// callback has filled an optional. The PDF benchmark needs no stores and works from one recipe
// held in memory.
constexpr int kRecipes = 1000;

// A photo-like JPEG of about 110 KB: a gradient with some grain.
QByteArray photo(int seed)
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 640, 480);
    // The remainder keeps the hue within 0 to 359 while neighbouring seeds still get different
    // colours: seed 10 gives 370 % 360 = 10 here and 910 % 360 = 190 below.
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    // The painter has to finish with the image before its pixels are changed directly.
    painter.end();
    // Seeded from the argument, so the grain repeats from run to run and file sizes stay
    // comparable.
    QRandomGenerator grain{quint32(seed)};
    // At most 20,000 of the 307,200 pixels change, about 6.5 %. The noise compresses badly, which
    // gives the JPEG its photo-like weight.
    for (int i = 0; i < 20000; ++i)
        image.setPixel(int(grain.bounded(640)), int(grain.bounded(480)), grain.generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Writes into whatever Store::shared() is at the time, so the caller must have a FreshStores alive
// first.
void makeLibrary()
{
    // Twenty pictures serve all recipes in turn, so making them stays cheap: recipe 23 gets
    // picture 3, and each is used fifty times.
    QList<QByteArray> photos;
    for (int i = 0; i < 20; ++i)
        photos << photo(i);
    auto& store = Store::shared();
    const auto active = store.activePersistentStore();
    auto context = store.backgroundContext();
    // The context's objects are touched only inside its own block. Waiting for the block keeps the
    // locals it captures by reference alive.
    context->performAndWait([&] {
        for (int i = 0; i < kRecipes; ++i) {
            auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
            context->assign(recipe, active);
            recipe->setString(QStringLiteral("id"), QStringLiteral("recipe-%1").arg(i));
            recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe number %1").arg(i));
            recipe->setString(QStringLiteral("ingredients"),
                              QStringLiteral("# Dough\n500 g flour\n2 eggs\n250 ml milk\n# Filling\n200 g spinach"));
            recipe->setString(QStringLiteral("instructions"),
                              QStringLiteral("Mix the dough.\nRest for 30 minutes.\nFill and bake for 40 minutes."));
            recipe->setString(QStringLiteral("notes"), QStringLiteral("Keeps two days."));
            recipe->setString(QStringLiteral("yield"), QStringLiteral("4"));
            recipe->setCategories({QStringLiteral("Dinner"), QStringLiteral("Baking")}, active);
            recipe->setImages(
                RecipeImageObject::objects({*pantry::Image::with(photos[i % photos.size()])}, *context, active));
        }
        // All recipes go in with one save. A failure ends the process, since figures from a
        // partial library would mislead.
        if (const auto saved = Store::saveContext(*context); !saved)
            qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
    });
}

// Exports every recipe of the current library; the collection file or an empty file.
TemporaryFile exportAll(FreshStores& stores)
{
    // Stays empty until the exporter calls back, which tells "not finished yet" apart from
    // "failed".
    std::optional<platform::Result<TemporaryFile>> outcome;
    Exporter::export_({}, [&](platform::Result<TemporaryFile> file) { outcome = std::move(file); });
    // settle() runs the pending main-queue work in which the answer can arrive. There is no time
    // limit: the loop ends only with an outcome.
    while (!outcome)
        stores.settle();
    // A failure becomes a file with an empty path, which the export benchmark checks for.
    return outcome->ok() ? outcome->value() : TemporaryFile{};
}

void BM_ExportCollectionWithPictures(benchmark::State& state)
{
    FreshStores stores;
    makeLibrary();
    // Work left over from building the library runs out here, so that it is not charged to the
    // first export.
    stores.settle();
    // Taken after the library is built. The peak never falls, so an export that needs less than
    // the building did shows a growth of 0.
    const long before = peakKilobytes();
    qint64 bytes = 0;
    for (auto _ : state) {
        const TemporaryFile file = exportAll(stores);
        state.PauseTiming();
        if (file.path.isEmpty())
            state.SkipWithError("the export failed");
        bytes = QFileInfo(file.path).size();
        state.ResumeTiming();
    }
    state.counters["file_MB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
    state.SetItemsProcessed(state.iterations() * kRecipes);
}
// Real time is used because the export is not confined to the benchmark's thread, whose CPU time
// alone would miss the rest.
BENCHMARK(BM_ExportCollectionWithPictures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StageCollectionWithPictures(benchmark::State& state)
{
    // Declared outside the block so that the file outlives the library it came from. The source
    // stores are gone before a round makes its own, as both would set the same shared stores.
    TemporaryFile file;
    {
        FreshStores source;
        makeLibrary();
        source.settle();
        file = exportAll(source);
    }
    double cpuSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that closing the stores, which settles them first, can happen while
        // the clock is paused.
        auto stores = std::make_unique<FreshStores>();
        auto document = RecipeDocument::make(file.path, true);
        stores->settle();
        // Both baselines are read after settling, so opening the stores is left out of them.
        const long before = peakKilobytes();
        const double cpuBefore = processCpuSeconds();
        state.ResumeTiming();

        // Captured by reference in work running on another queue, so this frame must not be left
        // before it is filled. The document is captured by value, which keeps it alive in that
        // queue.
        std::optional<platform::Result<int>> staged;
        LocalStore::shared().backgroundContext()->perform(
            [&, document] { document->load([&](platform::Result<int> result) { staged = result; }); });
        while (!staged)
            stores->settle();

        state.PauseTiming();
        // The value is read only when the result is good. A smaller count is an error too, because
        // the per-recipe figures divide by the full thousand.
        if (!staged->ok() || staged->value() != kRecipes)
            state.SkipWithError("not every recipe was staged");
        state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
        // The work is spread over the store's queue and the thread pool: the process's CPU
        // time is the fair figure on a loaded machine.
        cpuSeconds += processCpuSeconds() - cpuBefore;
        stores.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecipes);
    // For example, 6 CPU seconds over three rounds of 1,000 recipes give 2 ms per recipe.
    state.counters["process_cpu_ms_per_recipe"] = cpuSeconds * 1000.0 / double(state.iterations() * kRecipes);
}
BENCHMARK(BM_StageCollectionWithPictures)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A recipe whose instructions run onto a second page.
pantry::Recipe twoPageRecipe()
{
    auto recipe = pantry::Recipe::empty(QStringLiteral("Slow-cooked beef stew with root vegetables"));
    recipe->setText(QStringLiteral("A **hearty** stew for cold evenings."));
    recipe->setLink(QStringLiteral("https://www.example.com/stew"));
    recipe->setYield(QStringLiteral("6"));
    recipe->setPrepTime(QStringLiteral("30 min"));
    recipe->setCookTime(QStringLiteral("3 h"));
    QStringList ingredients, steps;
    // Both places in the text take the same argument, so the third line reads "30 g ingredient
    // number 30, chopped".
    for (int i = 1; i <= 20; ++i)
        ingredients << QStringLiteral("%1 g ingredient number %1, chopped").arg(i * 10);
    // Thirty long steps are what pushes the text past the first page. The "pages" counter shows
    // whether it still does.
    for (int i = 1; i <= 30; ++i)
        steps
            << QStringLiteral(
                   "Step %1: stir the pot, taste, season and keep an eye on the heat so nothing sticks to the bottom.")
                   .arg(i);
    recipe->setIngredients(ingredients.join(QLatin1Char('\n')));
    recipe->setInstructions(steps.join(QLatin1Char('\n')));
    recipe->setNotes(QStringLiteral("Better on the second day."));
    recipe->setImages({*pantry::Image::with(photo(1))});
    return *recipe;
}

void BM_PdfOfTwoPageRecipe(benchmark::State& state)
{
    const pantry::Recipe recipe = twoPageRecipe();
    // As in the running program, where fonts, the shaper and the picture readers are loaded
    // by the time a recipe is exported: the first PDF of a process pays for loading them.
    if (!recipePdfFile(recipe).ok())
        state.SkipWithError("no PDF");
    int pages = 0;
    for (auto _ : state) {
        const auto file = recipePdfFile(recipe);
        state.PauseTiming();
        if (!file.ok()) {
            state.SkipWithError("no PDF");
            // SkipWithError() does not leave the loop body by itself, and without the break a
            // failed result would be read for its path.
            break;
        }
        // The finished file is opened and its pages counted while the clock is paused, so only the
        // making of the PDF is timed.
        QPdfDocument document;
        document.load(file->path);
        pages = document.pageCount();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PdfOfTwoPageRecipe)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(
        argc, argv, {.ready = [] {
            // This runs once the application exists and before any benchmark starts. A default
            // container with an empty account is put in place first, then syncing is switched off,
            // so the store benchmarks work on local data.
            platform::CloudContainer::setDefault(
                std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), platform::CloudAccount{}));
            pantry::Settings::shared().setICloudSyncEnabled(false);
        }});
}
