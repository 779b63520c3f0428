// The program started on a library of 0, 1,000 and 20,000 recipes (a quarter of them with a
// picture, and at 20,000 also a tenth), from the process's start to its first painted window and
// to the Recipes list holding every recipe, and quitting it with saves still pending, from Quit
// to the process's end. Every start checks that the saves pending at the quit before were kept.
#include "app/library/RecipesContent.h"
#include "app/shell/Content.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "bench/ProgramChild.h"
#include "framework/model/Recipe.h"
#include "framework/model/RecipeSaving.h"
#include "framework/ui/Image.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/objects/Context.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <map>

using namespace nimo;
using namespace nimo::bench;

namespace {

// Libraries by size and how many recipes of each picture one: a quarter, and at 20,000 also a
// tenth, so that what a start pays per picture shows.
struct Size {
    int count;
    int pictureEvery;
};
constexpr Size kSizes[] = {{0, 4}, {1000, 4}, {20000, 4}, {20000, 10}};
constexpr int kStarts = 5;

// A photo-like JPEG as a recipe page gives it, about 40 KB.
QByteArray photo(int seed)
{
    QImage image(480, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 480, 360);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv(seed * 91 % 360, 120, 90));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator grain{quint32(seed)};
    for (int i = 0; i < 6000; ++i)
        image.setPixel(int(grain.bounded(480)), int(grain.bounded(360)), grain.generate());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Makes the library of a size under `home` with the program's own store, and closes it.
void makeLibrary(const QString& home, int count, int pictureEvery)
{
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
    Store::setShared(nullptr);
    QList<QByteArray> photos;
    for (int i = 0; i < 50; ++i)
        photos << photo(i);
    auto& store = Store::shared();
    const auto active = store.activePersistentStore();
    auto context = store.backgroundContext();
    for (int start = 0; start < count; start += 500) {
        context->performAndWait([&] {
            for (int i = start; i < std::min(count, start + 500); ++i) {
                auto recipe = context->insert<RecipeObject>(QStringLiteral("RecipeObject"));
                context->assign(recipe, active);
                recipe->setString(QStringLiteral("id"), QStringLiteral("recipe-%1").arg(i));
                recipe->setString(QStringLiteral("title"), QStringLiteral("Soup number %1").arg(i));
                recipe->setString(QStringLiteral("ingredients"),
                                  QStringLiteral("2 tomatoes\n1 onion\n2 cloves garlic\n1 l stock\n200 ml cream"));
                recipe->setString(QStringLiteral("instructions"),
                                  QStringLiteral("Chop.\nSimmer for 20 minutes.\nBlend."));
                if (i % 5 == 0)
                    recipe->setCategories({QStringLiteral("Soups")}, active);
                if (i % pictureEvery == 0)
                    recipe->setImages(RecipeImageObject::objects(
                        {*pantry::Image::with(photos[(i / pictureEvery) % photos.size()])}, *context, active));
            }
            if (const auto saved = Store::saveContext(*context); !saved)
                qFatal("the library could not be saved: %s", qPrintable(saved.error().message));
            context->reset();
        });
    }
    Store::setShared(nullptr);
}

// A library of a size, made once and kept for the program's run.
QString library(const Size& size)
{
    static std::map<std::pair<int, int>, std::unique_ptr<QTemporaryDir>> made;
    auto& home = made[{size.count, size.pictureEvery}];
    if (!home) {
        home = std::make_unique<QTemporaryDir>();
        makeLibrary(home->path(), size.count, size.pictureEvery);
    }
    return home->path();
}

// The child: reports whether the saves left pending by the start before were kept, when the
// list holds the library, then leaves a recipe saving and a mark unsaved, and quits at once.
int startChild(int argc, char** argv)
{
    const int count = QByteArray(argv[3]).toInt();
    const QString mark = QString::fromLocal8Bit(argv[4]);
    return runProgramChild(argc, argv, [count, mark](Program&) {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll, count, mark] {
            auto* list = static_cast<RecipesContent&>(Content::recipes()).list();
            if (!list || int(list->objects().size()) < count)
                return;
            poll->stop();
            moment("listed");
            report("memory_MB", residentMB());
            report("kept", RecipeObject::findTitle(mark) ? 1 : 0);
            auto recipe = pantry::Recipe::empty(mark + QStringLiteral("+"));
            pantry::Recipe::saving()->save(recipe, {});
            quitProgram();
        });
        poll->start(2);
    });
}

void BM_StartAndQuit(benchmark::State& state, Size size)
{
    const int count = size.count;
    const QString home = library(size);
    std::vector<double> painted, paintedCpu, loaded, listed, quits, memory;
    int lost = 0;
    QString mark = QStringLiteral("none");
    for (auto _ : state) {
        const ChildRun run = runChild({QStringLiteral("start"), QString::number(count), mark}, home);
        if (!run.finished || run.figure("quit_at") < 0) {
            state.SkipWithError(qPrintable(QStringLiteral("the start failed: ") + run.errors.right(2000)));
            return;
        }
        if (mark != u"none" && run.figure("kept") != 1)
            ++lost;
        mark += QStringLiteral("+");
        painted.push_back(run.between("start", "painted"));
        paintedCpu.push_back(run.cpuBetween("start", "painted"));
        loaded.push_back(run.between("start", "main"));
        listed.push_back(run.between("start", "listed"));
        quits.push_back(run.between("quit", "end"));
        memory.push_back(run.figure("memory_MB"));
        state.SetIterationTime(painted.back() / 1000.0);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["first_paint_ms"] = median(painted);
    // Of which the loading of the program before its own code runs.
    state.counters["to_main_ms"] = median(loaded);
    state.counters["first_paint_cpu_ms"] = median(paintedCpu);
    state.counters["list_full_ms"] = median(listed);
    state.counters["quit_ms"] = median(quits);
    state.counters["quit_max_ms"] = quits.empty() ? 0.0 : *std::max_element(quits.begin(), quits.end());
    state.counters["memory_MB"] = median(memory);
    state.counters["saves_lost"] = lost;
    state.counters["library_MB"] = [&] {
        qputenv("XDG_DATA_HOME", (home + QStringLiteral("/data")).toUtf8());
        return storeFilesMB(QStringLiteral("Larder.sqlite"));
    }();
}

void registerBenchmarks()
{
    for (const Size& size : kSizes) {
        std::string name = "BM_StartAndQuit/" + std::to_string(size.count);
        // The quarter pictured keeps the plain name.
        if (size.pictureEvery != 4)
            name += "/pictured:" + std::to_string(size.count / size.pictureEvery);
        benchmark::RegisterBenchmark(name.c_str(), BM_StartAndQuit, size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(kStarts)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 5 && qstrcmp(argv[1], childFlag) == 0 && qstrcmp(argv[2], "start") == 0)
        return startChild(argc, argv);
    QTemporaryDir home;
    test::prepareQtEnvironment(home.path());
    QGuiApplication app(argc, argv);
    platform::CloudContainer::setDefault(
        std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), platform::CloudAccount{}));
    RecipePersistence::install();
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Store::setShared(nullptr);
    return 0;
}
