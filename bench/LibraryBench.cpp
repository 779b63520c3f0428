// The Recipes list over libraries of 1,000, 5,000 and 20,000 recipes: importing them from a
// collection file, showing the list, switching entries and categories, filtering it for each
// typed character, changing its sort, and the memory the first list takes and holds.
#include "app/library/Install.h"
#include "app/library/RecipeListController.h"
#include "app/shell/Content.h"
#include "app/store/DocumentObjects.h"
#include "app/store/RecipeObject.h"
#include "bench/BenchMain.h"
#include "bench/FreshStores.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "tests/support/PeakMemory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <malloc.h>
#include <benchmark/benchmark.h>

using namespace nimo;

namespace {

constexpr int kSizes[] = {1000, 5000, 20000};

const QStringList& words()
{
    static const QStringList list = {QStringLiteral("tomato"), QStringLiteral("lentil"), QStringLiteral("crème"),
                                     QStringLiteral("basil"),  QStringLiteral("garlic"), QStringLiteral("lemon")};
    return list;
}

// One in five recipes has a category of four; the rest none.
QStringList categoriesOf(int i)
{
    static const QStringList names = {QStringLiteral("Soups"), QStringLiteral("Dinner"), QStringLiteral("Quick"),
                                      QStringLiteral("Winter")};
    if (i % 5 != 0)
        return {};
    return {names[(i / 5) % names.size()]};
}

// The fields of the benchmark's recipe number i.
template<typename Object> void fillRecipe(Object& recipe, int i)
{
    recipe.setString(QStringLiteral("id"), QStringLiteral("bench-%1").arg(i));
    recipe.setString(QStringLiteral("title"),
                     QStringLiteral("%1 soup number %2").arg(words()[i % words().size()]).arg(i));
    recipe.setString(QStringLiteral("text"), QStringLiteral("A warming bowl for cold evenings, with "
                                                            "bread on the side and herbs on top."));
    recipe.setString(QStringLiteral("ingredients"), QStringLiteral("2 %1s\n1 onion\n2 cloves garlic\n1 l stock\n200 ml "
                                                                   "cream\nsalt")
                                                        .arg(words()[(i / 7) % words().size()]));
    recipe.setString(QStringLiteral("instructions"), QStringLiteral("Chop.\nSimmer for 20 minutes.\nBlend."));
    recipe.setString(QStringLiteral("link"), QStringLiteral("https://www.example.com/soup/%1").arg(i));
    recipe.setBoolean(QStringLiteral("favorite"), i % 9 == 0);
}

struct ShownList {
    std::unique_ptr<RecipeListController> list = std::make_unique<RecipeListController>();
    ShownList()
    {
        list->resize(420, 900);
        list->show();
        list->loadViewIfNeeded();
        list->grab();
    }
};

// One library at a time, kept while the benchmarks of its size run.
struct Library {
    bench::FreshStores stores;
    int size = 0;
    explicit Library(int count) : size(count)
    {
        auto context = Store::shared().backgroundContext();
        const auto active = Store::shared().activePersistentStore();
        context->performAndWait([&] {
            for (int i = 0; i < count; ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                fillRecipe(*recipe, i);
                recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1600000000 + i * 600));
                recipe->setCategories(categoriesOf(i), active);
            }
            if (const auto saved = Store::saveContext(*context); !saved)
                qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
        });
        stores.settle();
        Content::reset();
        installLibrary();
    }

    static std::unique_ptr<Library>& held()
    {
        static std::unique_ptr<Library> library;
        return library;
    }
    static Library& of(int count)
    {
        auto& library = held();
        if (!library || library->size != count) {
            library.reset();
            library = std::make_unique<Library>(count);
        }
        return *library;
    }

    static Source::Item entry(const QString& id) { return *Content::recipes().item(id); }
    static Source::Item category(const QString& title)
    {
        for (const Source::Item& item : Content::recipes().childItems())
            if (item.title == title)
                return item;
        return entry(QStringLiteral("recipes.all"));
    }
};

// Staged recipes of an opened collection file, as its review list holds them.
std::vector<std::shared_ptr<DocumentRecipeObject>> stage(int count)
{
    auto local = LocalStore::shared().backgroundContext();
    std::vector<std::shared_ptr<DocumentRecipeObject>> staged;
    local->performAndWait([&] {
        for (int i = 0; i < count; ++i) {
            auto recipe = local->insert<DocumentRecipeObject>(QStringLiteral("DocumentRecipeObject"));
            fillRecipe(*recipe, i);
            recipe->setString(QStringLiteral("tags"), categoriesOf(i).join(u','));
            recipe->setBoolean(QStringLiteral("importing"), true);
        }
        if (const auto saved = LocalStore::shared().saveBackgroundContext(); !saved)
            qFatal("the staged sample could not be saved: %s", qPrintable(saved.error().message));
        staged = local->fetch<DocumentRecipeObject>(DocumentRecipeObject::fetchRequest()).objects;
    });
    return staged;
}

// Importing every recipe of a collection file while the library's list is shown, until the
// list has them all.
void BM_Import(benchmark::State& state, int count)
{
    Library::held().reset();
    for (auto _ : state) {
        state.PauseTiming();
        bench::FreshStores stores;
        Content::reset();
        installLibrary();
        auto staged = stage(count);
        stores.settle();
        auto shown = std::make_unique<ShownList>();
        state.ResumeTiming();

        std::optional<int> imported;
        auto local = LocalStore::shared().backgroundContext();
        local->performAndWait(
            [&] { DocumentRecipeObject::importIntoLibrary(staged, [&](int made) { imported = made; }); });
        staged.clear();
        while (!imported)
            stores.settle();

        state.PauseTiming();
        if (*imported != count || int(shown->list->objects().size()) != count)
            state.SkipWithError("not every recipe was imported and listed");
        shown.reset();
        Content::reset();
        state.ResumeTiming();
    }
}

// The first list of a library makes what later ones find kept; its time, and the memory it
// takes and keeps while shown, are given on their own. Memory freed by earlier work is given
// back first, so that the list's own shows.
void BM_ListShown(benchmark::State& state, int count)
{
    Library::of(count);
    Content::recipes().setSelectedItem(Library::entry(QStringLiteral("recipes.all")));
    std::optional<qint64> first;
    qint64 firstPeak = -1, firstKept = -1, later = 0;
    for (auto _ : state) {
        std::optional<test::ResidentWatch> watch;
        if (!first) {
            state.PauseTiming();
            malloc_trim(0);
            watch.emplace();
            state.ResumeTiming();
        }
        QElapsedTimer timer;
        timer.start();
        auto shown = std::make_unique<ShownList>();
        benchmark::DoNotOptimize(shown->list->objects().size());
        const qint64 elapsed = timer.elapsed();
        // Taking a list down is no part of showing one.
        state.PauseTiming();
        if (!first) {
            first = elapsed;
            firstPeak = watch->peakGrowth();
            firstKept = watch->growth();
        } else {
            later += elapsed;
        }
        shown.reset();
        state.ResumeTiming();
    }
    constexpr double megabyte = 1024.0 * 1024.0;
    state.counters["first_ms"] = double(first.value_or(0));
    // The lists after the first, as a user meets them.
    state.counters["later_ms"] = state.iterations() > 1 ? double(later) / double(state.iterations() - 1) : 0.0;
    state.counters["first_list_MB"] = double(firstPeak) / megabyte;
    state.counters["first_list_kept_MB"] = double(firstKept) / megabyte;
}

// Back and forth between two entries of the sidebar, each step timed.
void switchEntries(benchmark::State& state, const Source::Item& first, const Source::Item& second)
{
    Content::recipes().setSelectedItem(second);
    ShownList shown;
    const Source::Item* entries[] = {&first, &second};
    int next = 0;
    for (auto _ : state) {
        Content::recipes().setSelectedItem(*entries[next]);
        next = 1 - next;
    }
    benchmark::DoNotOptimize(shown.list->objects().size());
}

void BM_EntrySwitch(benchmark::State& state, int count)
{
    Library::of(count);
    switchEntries(state, Library::entry(QStringLiteral("recipes.recent")),
                  Library::entry(QStringLiteral("recipes.all")));
}

// Each category holds a twentieth of the library.
void BM_CategorySwitch(benchmark::State& state, int count)
{
    Library::of(count);
    switchEntries(state, Library::category(QStringLiteral("Soups")), Library::category(QStringLiteral("Winter")));
}

// One more character of a search over All, drawn as the user sees it. The first character
// of the library's first search reads what the list had no need of; its time is given on its own.
void BM_TypedSearchCharacter(benchmark::State& state, int count)
{
    Library::of(count);
    Content::recipes().setSelectedItem(Library::entry(QStringLiteral("recipes.all")));
    ShownList shown;
    const QString word = QStringLiteral("tomato soup 12");
    int length = 0;
    size_t found = 0;
    std::optional<qint64> first;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        length = length % word.size() + 1;
        shown.list->searchTextDidChange(word.left(length));
        shown.list->applyPendingFilter();
        shown.list->grab();
        found += shown.list->objects().size();
        if (!first)
            first = timer.elapsed();
    }
    state.counters["first_ms"] = double(first.value_or(0));
    benchmark::DoNotOptimize(found);
}

void BM_SortChange(benchmark::State& state, int count)
{
    Library::of(count);
    Content::recipes().setSelectedItem(Library::entry(QStringLiteral("recipes.all")));
    ShownList shown;
    int sort = 1;
    for (auto _ : state) {
        sort = sort == 1 ? 2 : 1;
        shown.list->setSort(sort);
        shown.list->grab();
    }
    shown.list->setSort(1);
}

// Registered size by size, so that each library is made once.
void registerBenchmarks()
{
    for (const int count : kSizes) {
        const std::string size = "/" + std::to_string(count);
        benchmark::RegisterBenchmark(("BM_Import" + size).c_str(), BM_Import, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("BM_ListShown" + size).c_str(), BM_ListShown, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->UseRealTime();
        using Step = void (*)(benchmark::State&, int);
        const std::pair<const char*, Step> steps[] = {{"BM_EntrySwitch", BM_EntrySwitch},
                                                      {"BM_CategorySwitch", BM_CategorySwitch},
                                                      {"BM_TypedSearchCharacter", BM_TypedSearchCharacter},
                                                      {"BM_SortChange", BM_SortChange}};
        for (const auto& [name, step] : steps)
            benchmark::RegisterBenchmark((name + size).c_str(), step, count)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(
        argc, argv,
        {.throwawayHome = true,
         .ready =
             [] {
                 platform::CloudContainer::setDefault(
                     std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), platform::CloudAccount{}));
                 pantry::Settings::shared().setICloudSyncEnabled(false);
                 registerBenchmarks();
             },
         .finished = [] { Library::held().reset(); }});
}
