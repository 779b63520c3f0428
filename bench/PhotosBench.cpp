// Phone photos drawn as the program draws them, beside libheif's own converter on the same
// files: 12 and 48 megapixels, HEIC in tiles of 512 x 512 as phones write it, and AVIF. The
// photos are made once into the build folder; encoding the large ones takes minutes.
#include "bench/BenchMain.h"
#include "framework/ui/Image.h"
#include "tests/support/PhonePhotos.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

struct Photo {
    const char* name;
    QSize size;
};

const Photo photos[] = {
    {"phone-12mp.heic", {4032, 3024}},
    {"phone-48mp.heic", {8064, 6048}},
    {"phone-12mp.avif", {4032, 3024}},
    {"phone-48mp.avif", {8064, 6048}},
};

// The size the recipe screen draws a photo at on a large display.
const QSize onScreen(1600, 1200);

QString pathOf(const Photo& photo)
{
    return QStringLiteral(NIMO_BENCH_PHOTOS "/") + QLatin1String(photo.name);
}

// The photo's file, made when it is missing.
QString made(const Photo& photo)
{
    const QString path = pathOf(photo);
    if (QFile::exists(path))
        return path;
    QDir().mkpath(QStringLiteral(NIMO_BENCH_PHOTOS));
    const QImage picture = nimo::test::photographicPicture(photo.size);
    const QByteArray bytes = QString::fromLatin1(photo.name).endsWith(u".avif") ? nimo::test::phoneAvif(picture)
                                                                                : nimo::test::phoneHeic(picture);
    QFile file(path + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.rename(path))
        return {};
    return path;
}

// Processor time of the children that ended so far: the decoder and the converter.
double childCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

void reportChildCpu(benchmark::State& state, double before)
{
    state.counters["child_cpu_ms"] = (childCpuMs() - before) / double(state.iterations());
}

// libheif's converter writing the photo as a JPEG, as a user would turn it into one.
void BM_HeifConvert(benchmark::State& state, const Photo* photo)
{
    const QString path = made(*photo);
    QTemporaryDir out;
    const double before = childCpuMs();
    for (auto _ : state) {
        QProcess convert;
        convert.start(QStringLiteral("heif-convert"), {path, out.filePath(QStringLiteral("photo.jpg"))});
        if (!convert.waitForFinished(-1) || convert.exitCode() != 0) {
            state.SkipWithError("heif-convert failed");
            return;
        }
    }
    reportChildCpu(state, before);
}

// The photo drawn as the program draws it: whole within its pixel cap (`covering` empty), or
// covering the size the recipe screen shows it at.
void BM_Drawn(benchmark::State& state, const Photo* photo, QSize covering)
{
    QFile file(made(*photo));
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const double before = childCpuMs();
    for (auto _ : state) {
        const auto image = pantry::Image::with(bytes);
        if (!image || (covering.isEmpty() ? image->bitmap() : image->bitmap(covering)).isNull()) {
            state.SkipWithError("the photo was not drawn");
            return;
        }
    }
    reportChildCpu(state, before);
}

void registerPhotos()
{
    for (const Photo& photo : photos) {
        const std::string name = photo.name;
        const auto timed = [](benchmark::internal::Benchmark* benchmark) {
            benchmark->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        };
        timed(benchmark::RegisterBenchmark(("BM_HeifConvert/" + name).c_str(), BM_HeifConvert, &photo));
        timed(benchmark::RegisterBenchmark(("BM_Drawn/" + name).c_str(), BM_Drawn, &photo, QSize()));
        timed(benchmark::RegisterBenchmark(("BM_DrawnOnScreen/" + name).c_str(), BM_Drawn, &photo, onScreen));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QGuiApplication>(argc, argv, {.ready = registerPhotos});
}
