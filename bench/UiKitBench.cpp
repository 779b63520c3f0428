// A list of 10,000 recipe rows: applying a snapshot that changes 100 of them, and painting a
// frame while scrolling; a thumbnail of a 12-megapixel JPEG decoded on a worker thread.
#include "bench/BenchMain.h"
#include "framework/ui/Image.h"
#include "framework/ui/ListViewController.h"
#include "platform/ui/Animator.h"
#include "tests/support/QtEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <benchmark/benchmark.h>

using namespace pantry;

namespace {

// Times a list widget of 10,000 text rows and the making of a thumbnail. recipes() builds the row
// texts for a numbered generation, snapshot() puts them in a single section, and Rows turns each
// text into a cell's content. The list benchmarks show and fill the widget before their timed
// loops, so these measure only later changes and frames. The thumbnail benchmark uses no list,
// just a JPEG encoded once in memory.
class Rows : public ListViewController<int, QString> {
public:
    void configure(ListViewCell& cell, const IndexPath& path, const QString& item) override
    {
        ListViewController::configure(cell, path, item);
        ListContentConfiguration content;
        content.text = item;
        content.secondaryText = QStringLiteral("Dinner · 45 min");
        content.symbol = QStringLiteral("book");
        cell.contentConfiguration = content;
    }
    std::optional<int> estimatedCellHeight() const override { return 64; }
};

Snapshot<int, QString> snapshot(const QStringList& items)
{
    Snapshot<int, QString> result;
    result.appendSections({0});
    result.appendItems(items);
    return result;
}

QStringList recipes(int count, int generation)
{
    QStringList items;
    items.reserve(count);
    for (int i = 0; i < count; ++i)
        items.append(QStringLiteral("Recipe %1").arg(i));
    // 100 rows change: 40 leave, 40 new ones arrive, 20 move.
    for (int i = 0; i < 40; ++i)
        items[i * 97 + generation % 7] = QStringLiteral("New recipe %1-%2").arg(generation).arg(i);
    for (int i = 0; i < 20; ++i)
        items.swapItemsAt(5000 + i * 3 + generation % 2, 9000 - i * 5);
    return items;
}

void ApplySnapshotChangingHundredOfTenThousandRows(benchmark::State& state)
{
    Rows rows;
    rows.resize(420, 800);
    rows.show();
    QApplication::processEvents();
    rows.apply(snapshot(recipes(10000, 0)), false);
    QApplication::processEvents();
    int generation = 1;
    for (auto _ : state) {
        // Building 10,000 strings is kept out of the time. Events are not processed in the loop
        // either, so work the list leaves to the event loop is not counted.
        state.PauseTiming();
        const auto next = snapshot(recipes(10000, generation++));
        state.ResumeTiming();
        rows.apply(next, false);
    }
}
BENCHMARK(ApplySnapshotChangingHundredOfTenThousandRows)->Unit(benchmark::kMillisecond);

void PaintFrameWhileScrolling(benchmark::State& state)
{
    Rows rows;
    rows.resize(420, 800);
    rows.show();
    rows.apply(snapshot(recipes(10000, 0)), false);
    QApplication::processEvents();
    QScrollBar* bar = rows.collectionView()->verticalScrollBar();
    QImage frame(rows.collectionView()->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        // Moves on by 37 and wraps before the maximum, which must not be zero: the rows have to be
        // laid out by now.
        bar->setValue((step++ * 37) % bar->maximum());
        QPainter painter(&frame);
        rows.collectionView()->viewport()->render(&painter);
    }
}
BENCHMARK(PaintFrameWhileScrolling)->Unit(benchmark::kMillisecond);

QByteArray twelveMegapixelJpeg()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 4000, 3000);
    gradient.setColorAt(0, QColor(190, 90, 60));
    gradient.setColorAt(1, QColor(240, 200, 100));
    // A new QImage has undefined pixels, so the fill has to cover all of it.
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpeg").write(image);
    return bytes;
}

void ThumbnailOfTwelveMegapixelJpegOffTheMainThread(benchmark::State& state)
{
    const QByteArray jpeg = twelveMegapixelJpeg();
    for (auto _ : state) {
        // result() blocks until the worker is done, which keeps the captured reference valid and
        // puts the decoding into the wall time.
        auto thumbnail = QtConcurrent::run([&jpeg] { return Image::resizedImage(jpeg, QSizeF(90, 90), 3); }).result();
        benchmark::DoNotOptimize(thumbnail);
    }
}
BENCHMARK(ThumbnailOfTwelveMegapixelJpegOffTheMainThread)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QApplication>(
        argc, argv, {.throwawayHome = true, .ready = [] { platform::Animator::setAnimationsEnabled(false); }});
}
