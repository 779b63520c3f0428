// Object store: saving, sorted fetching and opening at the size of a large recipe collection.
#include "bench/BenchMain.h"
#include "platform/objects/Container.h"
#include "platform/objects/Context.h"
#include "platform/objects/Model.h"
#include "platform/objects/PersistentStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace platform;

namespace {

// The fill, the saves and the count FetchSortedByTitle expects all use this one number, so they
// change together.
constexpr int kRecipes = 10000;
// Bounds how many new recipes are held in full between saves: 10,000 recipes make 20 saves of 500.
constexpr int kChunk = 500;

// A fresh model is built for each container opened, so OpenStore's time includes this work.
std::shared_ptr<Model> recipeModel()
{
    auto model = std::make_shared<Model>("Bench", 1);
    auto& recipe = model->entity("RecipeObject");
    for (const char* key : {"id", "title", "text", "ingredients", "instructions", "notes", "link"})
        recipe.string(key);
    // Each relationship is declared on both entities, and the last name given is the one on the
    // other side: "tags" here answers "recipes" on RecipeTag. Renaming one side means renaming it
    // in both places. Cascade makes deleting a recipe delete its images too.
    recipe.date("date")
        .boolean("favorite")
        .boolean("wantToCook")
        .toMany("tags", "RecipeTag", "recipes")
        .toMany("images", "RecipeImageObject", "recipe", DeleteRule::Cascade);
    model->entity("RecipeTag").string("title").toMany("recipes", "RecipeObject", "tags");
    model->entity("RecipeImageObject")
        .binary("data")
        .real("width")
        .real("height")
        .int16("index")
        .toOne("recipe", "RecipeObject", "images");
    return model;
}

// The path and history tracking must be set on the description before the stores are loaded, since
// loading is what opens the file.
std::unique_ptr<Container> open(const QString& path)
{
    auto container = std::make_unique<Container>("Bench", recipeModel());
    container->persistentStoreDescriptions().front().path = path;
    container->persistentStoreDescriptions().front().historyTracking = true;
    container->loadPersistentStores({});
    return container;
}

// Two words and the number: 10 gives "cherry Banana 10", from 10 % 8 = 2 and 10 / 8 = 1. The word
// pairs repeat after 64, so the number keeps titles distinct. Mixed case and the accented word
// give the localized, case-insensitive sort something to compare. The number must not be negative.
QString title(int n)
{
    static const char* words[] = {"apple", "Banana", "cherry", "Dumpling", "éclair", "fig", "Garlic", "honey"};
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromUtf8(words[n % 8]), QString::fromUtf8(words[(n / 8) % 8]))
        .arg(n);
}

// Saves recipes in chunks, each with three categories out of twenty and, when asked, one
// picture; objects are turned back into faults after each chunk, as the import does.
void saveRecipes(Context& context, int count, int pictureBytes)
{
    // Tags already in the store are looked up first, by title, so that a second call on the same
    // store reuses them.
    QHash<QString, ManagedObject::Ptr> tags;
    for (const auto& tag : context.fetch(FetchRequest("RecipeTag")).objects)
        tags.insert(*tag->string("title"), tag);
    const QByteArray picture(pictureBytes, 'p');
    for (int start = 0; start < count; start += kChunk) {
        std::vector<ManagedObject::Ptr> made;
        for (int n = start; n < std::min(count, start + kChunk); ++n) {
            auto recipe = context.insert("RecipeObject");
            recipe->setString("id", QStringLiteral("%1").arg(n));
            recipe->setString("title", title(n));
            recipe->setString("ingredients", QStringLiteral("2 eggs\n100 g flour\n1 pinch of salt"));
            recipe->setString("instructions", QStringLiteral("Mix everything.\nBake for 20 minutes."));
            recipe->setDate("date", QDateTime::currentDateTimeUtc());
            for (int k = 0; k < 3; ++k) {
                // Recipe 15 gets categories 15, 2 and 9. The offsets 0, 7 and 14 differ modulo 20,
                // so no recipe is given the same category twice.
                const QString name = QStringLiteral("Category %1").arg((n + k * 7) % 20);
                // A missing name leaves a null entry in the hash, and the reference lets the new
                // tag be stored straight into it.
                auto& tag = tags[name];
                if (!tag) {
                    tag = context.insert("RecipeTag");
                    tag->setString("title", name);
                }
                recipe->addTo("tags", tag);
            }
            if (pictureBytes > 0) {
                auto image = context.insert("RecipeImageObject");
                QByteArray bytes = picture; // a picture of its own, as decoded images are
                // Writing one byte detaches this array from the shared one, so each image holds
                // its own full buffer. Without it, all images would share one block of memory and
                // the peak would come out far too low.
                bytes[0] = char(n);
                image->setData("data", bytes);
                recipe->addTo("images", image);
                made.push_back(image);
            }
            made.push_back(recipe);
        }
        // A value returned here is the error; an empty one means the chunk was saved.
        if (auto error = context.save())
            qFatal("save failed: %s", qPrintable(error->message));
        // This has to follow the save, as refreshing without merging discards unsaved changes.
        // Tags are not in this list and stay as they are for the next chunks.
        for (const auto& object : made)
            context.refresh(object, false);
    }
}

// The folder is declared before the path because the path is made from it. The container is closed
// when the constructor ends, so later benchmarks open the finished file anew.
struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath("bench.sqlite");
    Fixture()
    {
        auto container = open(path);
        saveRecipes(*container->viewContext(), kRecipes, 0);
    }
};

// Filled on the first call and shared afterwards. Callers ask for it ahead of their timed loop,
// which keeps the fill out of their times. A benchmark that added recipes here would break the
// count FetchSortedByTitle checks.
Fixture& filled()
{
    static Fixture fixture;
    return fixture;
}

// Linux gives this in kilobytes. It is the highest value the process has reached and never falls,
// so a difference shows only growth beyond every earlier peak.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Registered ahead of the others in this file, so that their memory has not already raised the
// peak. It runs a single iteration for the same reason: a second would start from the first one's
// peak and show little growth.
void SaveRecipesWithPictures(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        auto container = open(dir.filePath("pictures.sqlite"));
        const long before = peakKilobytes();
        saveRecipes(*container->viewContext(), kRecipes, 200 * 1024);
        state.counters["peak_MB"] = double(peakKilobytes()) / 1024.0;
        state.counters["peak_growth_MB"] = double(peakKilobytes() - before) / 1024.0;
        // Worked out from the picture sizes, not measured: 10,000 times 200 KB is about 1,953 MB.
        state.counters["written_MB"] = double(kRecipes) * 200.0 / 1024.0;
    }
}
BENCHMARK(SaveRecipesWithPictures)->Unit(benchmark::kMillisecond)->Iterations(1);

void SaveRecipesInChunks(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        auto container = open(dir.filePath("save.sqlite"));
        saveRecipes(*container->viewContext(), kRecipes, 0);
    }
    // Turns the time into recipes per second, counted over all iterations.
    state.SetItemsProcessed(state.iterations() * kRecipes);
}
BENCHMARK(SaveRecipesInChunks)->Unit(benchmark::kMillisecond)->Iterations(3);

// One edit saved, as the screens save each.
void SaveOneEdit(benchmark::State& state)
{
    QTemporaryDir dir;
    auto container = open(dir.filePath("edit.sqlite"));
    auto context = container->viewContext();
    // One hundred recipes fit in a single chunk, and saving them happens before the timing starts.
    saveRecipes(*context, 100, 0);
    auto recipe = context->fetch(FetchRequest("RecipeObject")).objects.front();
    int n = 0;
    for (auto _ : state) {
        // The counter makes the text differ each time, so every save has a real change to write.
        recipe->setString("notes", title(++n));
        if (auto error = context->save())
            state.SkipWithError(qPrintable(error->message));
    }
}
BENCHMARK(SaveOneEdit)->Unit(benchmark::kMicrosecond);

void FetchSortedByTitle(benchmark::State& state)
{
    auto container = open(filled().path);
    auto context = container->viewContext();
    FetchRequest request("RecipeObject");
    request.sortDescriptors = {{"title", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}};
    for (auto _ : state) {
        state.PauseTiming();
        // Drops the objects the previous iteration registered, so that each fetch has to build
        // them again. The timer is paused to leave this out.
        context->reset();
        state.ResumeTiming();
        auto result = context->fetch(request);
        if (result.objects.size() != size_t(kRecipes))
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(FetchSortedByTitle)->Unit(benchmark::kMillisecond);

// Each iteration also closes the container it opened, so the time covers both opening and closing.
void OpenStore(benchmark::State& state)
{
    const QString path = filled().path;
    for (auto _ : state) {
        auto container = open(path);
        benchmark::DoNotOptimize(container->persistentStoreCoordinator()->persistentStores().size());
    }
}
BENCHMARK(OpenStore)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The BENCHMARK macros have registered everything before main starts, so no setup is passed
    // in.
    return nimo::bench::run<QCoreApplication>(argc, argv);
}
