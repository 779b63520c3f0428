// The recipe screen: opening a recipe of 30 ingredients, 15 steps and 3 pictures up to its
// first painted frame, repainting the ingredients after a change of scale or unit system, and
// opening a recipe with a hostile name or other hostile fields.
#include "bench/BenchMain.h"
#include "framework/ingredients/UnitConverter.h"
#include "framework/model/Recipe.h"
#include "framework/textviews/IngredientsTextView.h"
#include "framework/viewer/RecipeViewController.h"
#include "framework/viewer/SampleRecipe.h"
#include "platform/ui/Animator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace pantry;

namespace {

// Paints the whole screen once, as the first frame on screen does.
void paint(QWidget* widget)
{
    QImage frame(widget->size(), QImage::Format_ARGB32_Premultiplied);
    widget->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// The screen is made and loaded once, as the app keeps it; the pictures are decoded already.
void OpenRecipe(benchmark::State& state)
{
    RecipeViewController screen;
    screen.resize(1024, 768);
    screen.loadViewIfNeeded();
    const std::shared_ptr<Recipe> recipes[] = {sampleRecipe(), sampleRecipe()};
    int round = 0;
    for (auto _ : state) {
        screen.setRecipe(recipes[++round % 2], false);
        paint(&screen);
    }
}
BENCHMARK(OpenRecipe)->Unit(benchmark::kMillisecond);

// A cold open: the screen made for the recipe, its pictures still the camera's JPEG bytes,
// up to the first painted frame.
void OpenRecipeCold(benchmark::State& state)
{
    const std::shared_ptr<Recipe> sample = sampleRecipe();
    QList<QByteArray> pictures;
    for (const Image& image : sample->images())
        pictures.append(image.jpegData().value_or(QByteArray()));
    std::optional<RecipeViewController> screen;
    for (auto _ : state) {
        state.PauseTiming();
        screen.reset();
        const std::shared_ptr<Recipe> recipe = sampleRecipe();
        QList<Image> images;
        for (const QByteArray& bytes : pictures)
            images.append(Image::with(bytes).value_or(Image()));
        recipe->setImages(images);
        state.ResumeTiming();
        screen.emplace();
        screen->resize(1024, 768);
        screen->loadViewIfNeeded();
        screen->setRecipe(recipe, false);
        paint(&*screen);
    }
}
BENCHMARK(OpenRecipeCold)->Unit(benchmark::kMillisecond);

void RescaleIngredients(benchmark::State& state)
{
    RecipeViewController screen;
    screen.resize(1024, 768);
    screen.loadViewIfNeeded();
    screen.setRecipe(sampleRecipe(), false);
    paint(&screen);
    const Parser::UnitConverter* converters[] = {nullptr, &Parser::UnitConverter::usMetric()};
    int round = 0;
    for (auto _ : state) {
        ++round;
        if (state.range(0) == 0)
            screen.setScale(round % 2 ? 2 : 1);
        else
            screen.setConversion(converters[round % 2]);
        paint(screen.ingredientsView());
    }
}
BENCHMARK(RescaleIngredients)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Opening a recipe that carries one word of a mebibyte in a field, on the screen the app
// keeps, and each turn of the event loop after, painting, until the texts are laid out: the
// slowest of these steps in milliseconds.
double slowestStepOpeningWithOneMegabyteWord(const std::function<void(Recipe&, const QString&)>& setField)
{
    std::vector<double> steps;
    RecipeViewController screen;
    screen.resize(1024, 768);
    screen.show();
    screen.setRecipe(sampleRecipe(), false);
    for (int turn = 0; turn < 50; ++turn)
        QApplication::processEvents();
    const std::shared_ptr<Recipe> recipe = sampleRecipe();
    setField(*recipe, QString(1 << 20, u'm'));
    QElapsedTimer clock;
    clock.start();
    screen.setRecipe(recipe, false);
    steps.push_back(clock.nsecsElapsed() / 1e6);
    for (int turn = 0; turn < 200; ++turn) {
        clock.restart();
        QApplication::processEvents();
        paint(&screen);
        steps.push_back(clock.nsecsElapsed() / 1e6);
    }
    return *std::max_element(steps.begin(), steps.end());
}

// A recipe whose name is one word of a mebibyte, as a recipe file may carry. No step may come
// near 100 ms.
void OpenRecipeNamedWithOneMegabyteWord(benchmark::State& state)
{
    double slowest = 0;
    for (auto _ : state)
        slowest =
            slowestStepOpeningWithOneMegabyteWord([](Recipe& recipe, const QString& word) { recipe.setTitle(word); });
    state.counters["slowest_step_ms"] = slowest;
}
BENCHMARK(OpenRecipeNamedWithOneMegabyteWord)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same word in each other field: 0 description, 1 ingredients, 2 instructions, 3 notes,
// 4 nutrition.
void OpenRecipeWithOneMegabyteWordInAField(benchmark::State& state)
{
    const std::function<void(Recipe&, const QString&)> setters[] = {
        [](Recipe& recipe, const QString& word) { recipe.setText(word); },
        [](Recipe& recipe, const QString& word) { recipe.setIngredients(word); },
        [](Recipe& recipe, const QString& word) { recipe.setInstructions(word); },
        [](Recipe& recipe, const QString& word) { recipe.setNotes(word); },
        [](Recipe& recipe, const QString& word) { recipe.setNutrition(word); },
    };
    double slowest = 0;
    for (auto _ : state)
        slowest = slowestStepOpeningWithOneMegabyteWord(setters[state.range(0)]);
    state.counters["slowest_step_ms"] = slowest;
}
BENCHMARK(OpenRecipeWithOneMegabyteWordInAField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(
        argc, argv, {.throwawayHome = true, .ready = [] { platform::Animator::setAnimationsEnabled(false); }});
}
