// The Recipes list over a library of 10,000 recipes: showing it, filtering it for each typed
// character, changing its sort, and the memory the shown list holds.
#include "app/library/Install.h"
#include "app/library/RecipeController.h"
#include "app/library/RecipeListController.h"
#include "app/shell/Content.h"
#include "app/store/RecipeObject.h"
#include "bench/BenchMain.h"
#include "bench/FreshStores.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "tests/support/PeakMemory.h"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace nimo;

namespace {

constexpr int kRecipes = 10000;

// One library for every benchmark: made once, kept until the program ends.
bench::FreshStores& library()
{
    static bench::FreshStores* stores = [] {
        auto* made = new bench::FreshStores;
        auto context = Store::shared().backgroundContext();
        const auto active = Store::shared().activePersistentStore();
        const QStringList words = {QStringLiteral("tomato"), QStringLiteral("lentil"), QStringLiteral("crème"),
                                   QStringLiteral("basil"),  QStringLiteral("garlic"), QStringLiteral("lemon")};
        context->performAndWait([&] {
            for (int i = 0; i < kRecipes; ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                recipe->setString(QStringLiteral("id"), QStringLiteral("bench-%1").arg(i));
                recipe->setString(QStringLiteral("title"),
                                  QStringLiteral("%1 soup number %2").arg(words[i % words.size()]).arg(i));
                recipe->setString(QStringLiteral("text"), QStringLiteral("A warming bowl for cold evenings, with "
                                                                         "bread on the side and herbs on top."));
                recipe->setString(QStringLiteral("ingredients"),
                                  QStringLiteral("2 %1s\n1 onion\n2 cloves garlic\n1 l stock\n200 ml cream\nsalt")
                                      .arg(words[(i / 7) % words.size()]));
                recipe->setString(QStringLiteral("instructions"),
                                  QStringLiteral("Chop.\nSimmer for 20 minutes.\nBlend."));
                recipe->setString(QStringLiteral("link"), QStringLiteral("https://www.example.com/soup/%1").arg(i));
                recipe->setDate(QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1600000000 + i * 600));
                recipe->setFavorite(i % 9 == 0);
            }
            if (const auto saved = Store::saveContext(*context); !saved)
                qFatal("the sample could not be saved: %s", qPrintable(saved.error().message));
        });
        made->settle();
        Content::reset();
        installLibrary();
        return made;
    }();
    return *stores;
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

void BM_ListShown(benchmark::State& state)
{
    library();
    for (auto _ : state) {
        ShownList shown;
        benchmark::DoNotOptimize(shown.list->objects().size());
    }
    const qint64 growth = test::peakResidentGrowth([] { ShownList shown; });
    state.counters["list_MB"] = double(growth) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ListShown)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_TypedSearchCharacter(benchmark::State& state)
{
    library();
    ShownList shown;
    const QString word = QStringLiteral("tomato soup 12");
    int length = 0;
    size_t found = 0;
    for (auto _ : state) {
        length = length % word.size() + 1;
        shown.list->searchTextDidChange(word.left(length));
        shown.list->applyPendingFilter();
        found += shown.list->objects().size();
    }
    benchmark::DoNotOptimize(found);
}
BENCHMARK(BM_TypedSearchCharacter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SortChange(benchmark::State& state)
{
    library();
    ShownList shown;
    int sort = 1;
    for (auto _ : state) {
        sort = sort == 1 ? 2 : 1;
        shown.list->setSort(sort);
    }
    shown.list->setSort(1);
}
BENCHMARK(BM_SortChange)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(argc, argv, {.throwawayHome = true, .ready = [] {
                                                           platform::CloudContainer::setDefault(
                                                               std::make_shared<platform::CloudContainer>(
                                                                   QStringLiteral("bench"), platform::CloudAccount{}));
                                                           pantry::Settings::shared().setICloudSyncEnabled(false);
                                                       }});
}
