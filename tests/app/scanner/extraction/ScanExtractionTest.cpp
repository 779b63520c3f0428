#include "app/scanner/ScanExtraction.h"
#include "app/scanner/ScannerSession.h"
#include "app/scanner/TextUnits.h"

#include "tests/app/scanner/extraction/RegionFixture.h"
#include "tests/support/TextObservations.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

using namespace nimo;
using nimo::test::observation;
using nimo::test::region;
using TextType = Region::TextType;

namespace {

QList<QRectF> frames(const QList<Region>& regions)
{
    QList<QRectF> list;
    for (const Region& r : regions)
        list.append(r.frame);
    return list;
}

// A progress display that writes down what happens to it, in order.
class RecordedProgress : public ScanExtraction::Progress {
public:
    explicit RecordedProgress(QStringList& log) : log_(log) { }
    void present() override { log_.append(QStringLiteral("present")); }
    void setProgress(float fraction) override { log_.append(QString::number(fraction, 'f', 2)); }
    void dismiss(std::function<void()> completion) override
    {
        log_.append(QStringLiteral("dismiss"));
        if (completion)
            completion();
    }

private:
    QStringList& log_;
};

// A blank page of 1000 by 1000 pixels, shown at that size, with words where the regions go.
std::shared_ptr<TextExtractor> page()
{
    QImage image(1000, 1000, QImage::Format_RGB32);
    image.fill(Qt::white);
    auto extractor = TextExtractor::make(pantry::Image(image));
    extractor->setRawBlocks(
        {observation("Soup", QRectF(0.1, 0.05, 0.2, 0.05)), observation("2 eggs", QRectF(0.1, 0.3, 0.2, 0.02)),
         observation("salt", QRectF(0.6, 0.2, 0.2, 0.02)), observation("Keeps well", QRectF(0.1, 0.8, 0.3, 0.02))});
    return extractor;
}

const QRectF wholePage(0, 0, 1000, 1000);

} // namespace

TEST(ScanExtraction, RegionsReadByColumnsWithinEachType)
{
    const QRectF lowerLeft(100, 500, 200, 100);
    const QRectF upperRight(400, 100, 200, 100);
    const QRectF upper(100, 100, 300, 100);
    const QRectF lower(150, 300, 300, 100);
    EXPECT_TRUE(ScanExtraction::readsBefore(lowerLeft, upperRight)) << "left of it";
    EXPECT_FALSE(ScanExtraction::readsBefore(upperRight, lowerLeft));
    EXPECT_TRUE(ScanExtraction::readsBefore(upper, lower)) << "above it in one column";
    EXPECT_FALSE(ScanExtraction::readsBefore(lower, upper));
    // Side by side and level: each reads before the other.
    const QRectF a(100, 100, 200, 50);
    const QRectF b(150, 100, 200, 80);
    EXPECT_TRUE(ScanExtraction::readsBefore(a, b) && ScanExtraction::readsBefore(b, a));

    const auto lists =
        ScanExtraction::orderedByType({region(upperRight, TextType::ingredients), region(lower, TextType::notes),
                                       region(lowerLeft, TextType::ingredients), region(upper, TextType::notes),
                                       region(a, TextType::title), region(b, TextType::title)});
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(frames(lists[0]), (QList<QRectF>{b, a})) << "titles first; of a level pair the later first";
    EXPECT_EQ(frames(lists[1]), (QList<QRectF>{lowerLeft, upperRight}));
    EXPECT_EQ(frames(lists[2]), (QList<QRectF>{upper, lower}));

    // Many regions where every pair overlaps and stands level: the sort stays in bounds.
    QList<Region> level;
    for (int i = 0; i < 200; ++i)
        level.append(region(QRectF(100 + i % 7, 100, 300, 50), TextType::notes));
    EXPECT_EQ(ScanExtraction::orderedByType(level).value(0).size(), 200);
}

TEST(ScanExtraction, ReportsEachTypeThenHandsOverTheScanThenCloses)
{
    TextExtractor::groupingVersion = 3;
    QStringList log;
    std::optional<TextExtractor::Scan> delivered;
    const auto run = ScanExtraction::start(
        page(),
        {region({90, 290, 220, 30}, TextType::ingredients), region({90, 40, 220, 70}, TextType::title),
         region({590, 190, 220, 30}, TextType::ingredients), region({90, 790, 320, 30}, TextType::notes)},
        wholePage, std::make_shared<RecordedProgress>(log),
        [&](TextExtractor::Scan scan) {
            log.append(QStringLiteral("handler"));
            delivered = std::move(scan);
        },
        [&] { log.append(QStringLiteral("close")); });
    ASSERT_TRUE(run);
    ASSERT_TRUE(nimo::test::waitFor([&] { return log.contains(QStringLiteral("close")); }, 60000));
    EXPECT_EQ(log, (QStringList{"present", "0.33", "0.67", "1.00", "handler", "dismiss", "close"}));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->title, QStringLiteral("Soup"));
    EXPECT_EQ(delivered->ingredients, QStringLiteral("2 eggs\nsalt"));
    EXPECT_EQ(delivered->notes, QStringLiteral("Keeps well"));
    EXPECT_TRUE(run->isFinished());
}

TEST(ScanExtraction, NothingToReadShowsNothing)
{
    QStringList log;
    const auto progress = std::make_shared<RecordedProgress>(log);
    EXPECT_FALSE(ScanExtraction::start(page(), {}, wholePage, progress, {}, {}));
    EXPECT_FALSE(
        ScanExtraction::start(nullptr, {region({90, 40, 220, 70}, TextType::title)}, wholePage, progress, {}, {}));
    EXPECT_TRUE(log.isEmpty());

    // The screen's own check: before recognition has delivered there is nothing to read.
    ScannerSession session;
    EXPECT_FALSE(session.extract(progress, [] {}));
    EXPECT_TRUE(log.isEmpty());
}

TEST(ScanExtraction, AScreenThatGoesMidwayGetsNoScanAndLosesItsProgress)
{
    QStringList log;
    bool handled = false;
    auto run = ScanExtraction::start(
        page(), {region({90, 40, 220, 70}, TextType::title)}, wholePage, std::make_shared<RecordedProgress>(log),
        [&](auto) { handled = true; }, [&] { log.append(QStringLiteral("close")); });
    ASSERT_TRUE(run);
    run.reset();
    EXPECT_EQ(log, (QStringList{"present", "dismiss"}));
    nimo::test::waitFor([] { return false; }, 300);
    EXPECT_FALSE(handled);
    EXPECT_EQ(log, (QStringList{"present", "dismiss"}));
}
