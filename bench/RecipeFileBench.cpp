// Reading and writing the system's own recipe files, and refusing hostile ones: 16 MB of
// one-letter categories or of empty picture entries, and the other app's export with 16 MB
// of one-letter categories or of blank lines.
#include "bench/BenchMain.h"
#include "framework/model/RecipeRizidod.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace pantry;

namespace {

// Gives every benchmark in this file the same scratch folder. It is created at the first call and,
// being a static QTemporaryDir, is removed with its files when the program ends normally.
QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// About 3 KB of recipe text, typical of a recipe without pictures.
Recipe::JSON textOnlyRecipe()
{
    Recipe::JSON json;
    // The date is the moment of the call, so two calls can encode to different bytes. The
    // benchmarks therefore build the recipe once, before their loops.
    json.setDate(QDateTime::currentDateTimeUtc());
    json.setId(QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    json.setLink(QStringLiteral("https://www.example.com/recipes/spaghetti-carbonara/"));
    json.setTitle(QStringLiteral("Spaghetti carbonara"));
    json.setText(QStringLiteral("A Roman classic: pasta with eggs, cheese, guanciale and pepper. ").repeated(4));
    // Ingredients and steps are each one string with an entry per line. The ingredient lines run
    // from "0 g of ingredient number 0" to "1150 g of ingredient number 23".
    QStringList ingredients;
    for (int i = 0; i < 24; ++i)
        ingredients << QStringLiteral("%1 g of ingredient number %2, finely chopped").arg(50 * i).arg(i);
    json.setIngredients(ingredients.join(QLatin1Char('\n')));
    QStringList steps;
    for (int i = 0; i < 14; ++i)
        steps << QStringLiteral("Step %1: stir the pan gently over a low heat for two minutes, then taste.").arg(i);
    json.setInstructions(steps.join(QLatin1Char('\n')));
    json.setNutrition(QStringLiteral("**Calories** 620 kcal\n**Fat** 28 g"));
    json.setNotes(QStringLiteral("Use the pasta water to loosen the sauce."));
    json.setCategories({QStringLiteral("Pasta"), QStringLiteral("Italian"), QStringLiteral("Quick")});
    json.setYield(QStringLiteral("4 servings"));
    json.setPrepTime(QStringLiteral("10 min"));
    json.setCookTime(QStringLiteral("15 min"));
    json.setTotalTime(QStringLiteral("25 min"));
    json.setFavorite(true);
    json.setWantToCook(false);
    return json;
}

// A JPEG of about 1 MB: noise keeps the encoder from compressing it much.
QByteArray megabytePicture(quint32 seed)
{
    QImage image(900, 900, QImage::Format_RGB32);
    // A fixed seed gives the same noise in every run, and different seeds give different pictures.
    // A pixel of this format is one 32-bit word, so each random number fills one pixel.
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = random.generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    writer.write(image);
    return bytes;
}

// Writes bytes under a name in the scratch folder and returns the full path. A file of that name
// is replaced, so callers that need separate files must pass separate names. The file closes as
// the function returns, before the caller can open the path.
QString writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = folder().filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

void ReadTextOnlyRecipeFile(benchmark::State& state)
{
    // Encoding and writing happen before the loop, so only the reads are timed.
    const QByteArray bytes = *textOnlyRecipe().encode();
    const QString path = writeFile(QStringLiteral("text.nimorecipe"), bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(Recipe::JSON::with(path));
    state.counters["file bytes"] = double(bytes.size());
    // A rate counter is divided by the measured time: 10,000 passes in 2 seconds show as 5,000
    // files/s. The plain counter above is shown as it is.
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReadTextOnlyRecipeFile);

void WriteTextOnlyRecipeFile(benchmark::State& state)
{
    const auto recipe = std::make_shared<Recipe>(std::make_shared<Recipe::JSON>(textOnlyRecipe()), true);
    // Each export is a new file: emptying an existing file first makes some file systems
    // flush it, which would measure the disk rather than the writing.
    const QString prefix = folder().filePath(QStringLiteral("written-"));
    qint64 count = 0;
    for (auto _ : state) {
        QFile file(prefix + QString::number(++count) + QStringLiteral(".nimorecipe"));
        file.open(QIODevice::WriteOnly);
        // The recipe is asked for its JSON inside the loop, and the file closes at the end of each
        // pass, so both count towards the time. EncodeTextOnlyRecipe times the same call without a
        // file.
        file.write(*recipe->jsonData());
    }
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(WriteTextOnlyRecipeFile);

void EncodeTextOnlyRecipe(benchmark::State& state)
{
    const auto recipe = std::make_shared<Recipe>(std::make_shared<Recipe::JSON>(textOnlyRecipe()), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(recipe->jsonData());
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(EncodeTextOnlyRecipe);

// Decodes from memory the kind of recipe that ReadTextOnlyRecipeFile loads by path, so the two
// figures together show what the file access adds.
void DecodeTextOnlyRecipe(benchmark::State& state)
{
    const QByteArray bytes = *textOnlyRecipe().encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(Recipe::JSON::decode(bytes));
    state.counters["files/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DecodeTextOnlyRecipe);

// Two pictures as base64 text, and the path of a recipe file that holds those same texts.
struct TwoPictures {
    QList<QByteArray> base64;
    QString path;
};

const TwoPictures& twoPictures()
{
    // The static is filled once, at the first call, and shared by both picture benchmarks. Each
    // fetches it before its loop, which keeps the slow JPEG encoding out of the times.
    static const TwoPictures pictures = [] {
        TwoPictures made;
        Recipe::JSON json = textOnlyRecipe();
        made.base64 = {megabytePicture(1).toBase64(), megabytePicture(2).toBase64()};
        json.setImages(made.base64);
        made.path = writeFile(QStringLiteral("pictures.nimorecipe"), *json.encode());
        return made;
    }();
    return pictures;
}

void ReadFileWithTwoPictures(benchmark::State& state)
{
    const TwoPictures& pictures = twoPictures();
    // Four base64 characters carry three bytes. Padding is counted too, so the figure can be up to
    // two bytes too high per picture: 1,000,001 bytes become 1,333,336 characters and count as
    // 1,000,002.
    state.counters["picture bytes"] = double(pictures.base64[0].size() / 4 * 3 + pictures.base64[1].size() / 4 * 3);
    for (auto _ : state) {
        const auto json = Recipe::JSON::with(pictures.path);
        benchmark::DoNotOptimize(json->allImages());
    }
}
BENCHMARK(ReadFileWithTwoPictures)->Unit(benchmark::kMillisecond);

// Decodes the same two texts with no file or JSON around them, a floor to compare
// ReadFileWithTwoPictures with.
void Base64DecodingOfTwoPictures(benchmark::State& state)
{
    const TwoPictures& pictures = twoPictures();
    for (auto _ : state) {
        for (const QByteArray& text : pictures.base64)
            benchmark::DoNotOptimize(QByteArray::fromBase64(text));
    }
}
BENCHMARK(Base64DecodingOfTwoPictures)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks defined below are run as well: BENCHMARK registers them from static objects,
// which are initialized before main starts.
int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(argc, argv);
}

namespace {

constexpr qsizetype hostileSize = 16 * 1024 * 1024;

// Builds head, an array of repeated entries, and tail. The loop leaves room for the closing
// bracket and the tail, so the result ends just under hostileSize: with the three-byte entry "a"
// it is 2 to 5 bytes short.
QByteArray filled(const QByteArray& head, const QByteArray& entry, const QByteArray& tail)
{
    QByteArray out = head + '[';
    out.reserve(hostileSize + 64);
    while (out.size() + entry.size() + tail.size() + 2 < hostileSize)
        out += entry + ',';
    // Drops the comma after the last entry, which would make the array invalid JSON. The file has
    // to be well formed, or it could be refused for its syntax instead of its contents.
    out.chop(1);
    return out + ']' + tail;
}

// Reads a hostile file again and again; every read must refuse it.
void refuse(benchmark::State& state, const QByteArray& json, bool otherApp)
{
    static int made = 0;
    // qCompress puts a four-byte length before its zlib stream, and mid(4) removes it. The counter
    // in the name gives each call a file of its own.
    const QString path =
        writeFile(QStringLiteral("hostile-%1").arg(++made), otherApp ? qCompress(json, 1).mid(4) : json);
    for (auto _ : state) {
        const bool read = otherApp ? bool(Recipe::JSON::Rizidod::with(path)) : bool(Recipe::JSON::with(path));
        if (read)
            state.SkipWithError("a hostile file was read");
    }
    // Counts the JSON before compression, so the throughput of both formats refers to the same
    // kind of bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * json.size());
}

} // namespace

// Each entry takes four bytes with its comma, which makes about 4.2 million categories.
void RefuseOneLetterCategories16MB(benchmark::State& state)
{
    refuse(state, filled(R"({"images":[],"categories":)", "\"a\"", "}"), false);
}
BENCHMARK(RefuseOneLetterCategories16MB)->Unit(benchmark::kMillisecond);

// An empty string and its comma take three bytes, which makes about 5.6 million entries.
void RefuseEmptyPictures16MB(benchmark::State& state)
{
    refuse(state, filled(R"({"categories":[],"images":)", "\"\"", "}"), false);
}
BENCHMARK(RefuseEmptyPictures16MB)->Unit(benchmark::kMillisecond);

// The repeated text compresses to a far smaller file, so the size on disk says little about what a
// reader has to unpack.
void RefuseOtherAppCategories16MB(benchmark::State& state)
{
    refuse(state, filled(R"({"name":"x","categories":)", "\"a\"", "}"), true);
}
BENCHMARK(RefuseOtherAppCategories16MB)->Unit(benchmark::kMillisecond);

void RefuseOtherAppBlankLines16MB(benchmark::State& state)
{
    // Each of the 8,388,608 placeholder letters becomes the two characters of a JSON newline
    // escape. The text is 16 MB long and decodes to over eight million line breaks in one string.
    refuse(state, "{\"ingredients\":\"" + QByteArray(hostileSize / 2, 'x').replace('x', "\\n") + "\"}", true);
}
BENCHMARK(RefuseOtherAppBlankLines16MB)->Unit(benchmark::kMillisecond);
