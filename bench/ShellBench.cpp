// The program's start with a library of 10,000 recipes, to the first painted window: cold (the
// stores opened from their files) and warm (the stores open already); and a resize across the
// compact width until the new layout has painted.
#include "app/shell/CompactViewController.h"
#include "app/shell/Content.h"
#include "app/shell/Program.h"
#include "app/shell/RegularViewController.h"
#include "app/shell/RootViewController.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipeObject.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "bench/BenchMain.h"
#include "framework/model/Settings.h"
#include "platform/cloud/CloudContainer.h"
#include "platform/objects/Context.h"
#include "platform/ui/Animator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nimo;

namespace {

// The library is filled once and shared by the three benchmarks, so this is the size each of them
// starts on.
constexpr int kRecipes = 10000;

// Notes when a widget has painted.
class PaintWatch : public QObject {
public:
    // The watch sees events only while it lives. Qt drops a destroyed filter by itself, so a watch
    // may go before its widget does.
    explicit PaintWatch(QWidget* widget) { widget->installEventFilter(this); }
    bool painted = false;

protected:
    // The flag is raised as the paint event is delivered, before the widget handles it.
    // waitForPaint reads the flag only after processEvents has returned, and by then the widget
    // has handled the event too.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        // False hands the event on to the widget; true would swallow it and nothing would be
        // drawn.
        return false;
    }
};

// Turns the event loop in slices of about 5 ms until the flag is up. After ten seconds it returns
// without an error, so a caller learns which of the two happened by reading painted.
void waitForPaint(const PaintWatch& watch)
{
    QElapsedTimer clock;
    clock.start();
    while (!watch.painted && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The library the starts open, made once in a folder of its own.
void fillLibrary()
{
    // The flag lasts for the whole process: whichever benchmark runs first pays for the filling,
    // before its timed loop, and the later ones return at once.
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    const auto view = Store::shared().viewContext();
    for (int i = 0; i < kRecipes; ++i) {
        auto recipe = view->insert<RecipeObject>(QStringLiteral("RecipeObject"));
        recipe->setString(QStringLiteral("id"), QStringLiteral("recipe-%1").arg(i));
        recipe->setString(QStringLiteral("title"), QStringLiteral("Recipe %1").arg(i));
        recipe->setString(QStringLiteral("ingredients"), QStringLiteral("200 g flour\n2 eggs\n1 pinch of salt"));
    }
    view->save();
    for (const char* title : {"Bread", "Desserts", "Soups"}) {
        auto tag = view->insert<RecipeTag>(QStringLiteral("RecipeTag"));
        tag->setString(QStringLiteral("title"), QString::fromLatin1(title));
    }
    view->save();
}

// Drops the shared stores, then runs the events still queued so that none is left over for the
// next start. It serves both the cold starts and the end of the run.
void closeStores()
{
    Store::setShared(nullptr);
    LocalStore::setShared(nullptr);
    QApplication::processEvents();
}

// Each iteration makes a new Program and times it until its root widget has painted. The only
// difference between cold and warm is whether the shared stores are dropped first, with the clock
// stopped.
void start(benchmark::State& state, bool cold)
{
    fillLibrary();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            closeStores();
            state.ResumeTiming();
        }
        Program program;
        if (program.start({}) != Program::Start::running) {
            state.SkipWithError("another program holds the socket");
            return;
        }
        PaintWatch watch(program.root());
        waitForPaint(watch);
        state.PauseTiming();
        if (!watch.painted)
            state.SkipWithError("the window never painted");
        // Runs with the clock stopped and while the program still exists, since that is destroyed
        // only at the end of the iteration.
        Content::reset();
        state.ResumeTiming();
    }
}

void ColdStartToFirstPaint(benchmark::State& state)
{
    start(state, true);
}
BENCHMARK(ColdStartToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

void WarmStartToFirstPaint(benchmark::State& state)
{
    start(state, false);
}
BENCHMARK(WarmStartToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(10);

void ResizeAcrossTheCompactWidthToPaint(benchmark::State& state)
{
    fillLibrary();
    Program program;
    if (program.start({}) != Program::Start::running) {
        state.SkipWithError("another program holds the socket");
        return;
    }
    QMainWindow* window = program.window();
    waitForPaint(PaintWatch(program.root()));
    bool narrow = false;
    for (auto _ : state) {
        // Each iteration turns to the other layout: 480 wide in the first, 1100 in the second, and
        // so on, so the twenty iterations hold ten changes each way.
        narrow = !narrow;
        // A shown window takes its new size at once, so the new layout exists before it paints.
        window->resize(narrow ? 480 : 1100, 720);
        QWidget* layout = narrow ? static_cast<QWidget*>(program.root()->compactController())
                                 : static_cast<QWidget*>(program.root()->regularController());
        // A null controller means that the resize has not built the layout belonging to the new
        // width, so there is nothing to watch.
        if (!layout) {
            state.SkipWithError("the layout did not change");
            return;
        }
        PaintWatch watch(layout);
        waitForPaint(watch);
    }
}
BENCHMARK(ResizeAcrossTheCompactWidthToPaint)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Declared before the run and captured by reference, so the folder exists until the whole run
    // is over.
    QTemporaryDir runtime;
    return nimo::bench::run<QApplication>(
        argc, argv,
        {.throwawayHome = true,
         .beforeApplication = [&runtime] { qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8()); },
         .ready =
             [] {
                 // With animations off, no transition adds its own length to the time until a
                 // paint.
                 platform::Animator::setAnimationsEnabled(false);
                 platform::CloudContainer::setDefault(
                     std::make_shared<platform::CloudContainer>(QStringLiteral("bench"), platform::CloudAccount{}));
                 pantry::Settings::shared().setICloudSyncEnabled(false);
                 RecipePersistence::install();
             },
         .finished = closeStores});
}
