#include "app/scanner/PageImages.h"

#include "platform/sandbox/Sandbox.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ThreadTime.h"

#include <gtest/gtest.h>

using namespace nimo;

namespace {

bool isWhite(const QImage& image, int x, int y)
{
    return image.pixel(x, y) == qRgb(255, 255, 255);
}

bool isBlue(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    return c.blue() > 200 && c.red() < 60 && c.green() < 60;
}

QImage filled(int width, int height, QColor color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(PageImages, StacksPdfPagesAtTwoPixelsAPointWithWhiteGaps)
{
    const auto image = PageImages::pdfPages(nimo::test::pdfDocument(600, 800, 2));
    ASSERT_TRUE(image.ok()) << image.error().message.toStdString();
    EXPECT_EQ(image->size(), QSize(1200, 3220));
    EXPECT_TRUE(isBlue(*image, 10, 10));
    EXPECT_TRUE(isWhite(*image, 1100, 1500)) << "a page's own background is white";
    for (int y : {1600, 1605, 1609, 3210, 3219})
        EXPECT_TRUE(isWhite(*image, 600, y)) << y;
    EXPECT_TRUE(isBlue(*image, 10, 1620));
    EXPECT_FALSE(isBlue(*image, 10, 1605));
}

// Each limit in turn stops a 100-page document, on pages small enough that drawing the ones
// kept stays cheap on a busy machine.
TEST(PageImages, ALongPdfStopsAtTheLimits)
{
    const int side = PageImages::Limits::standard().maxSide;
    struct Case {
        const char* name;
        QSizeF pagePoints;
        PageImages::Limits limits;
        int pagesKept;
    };
    // Pages of 120×160 pixels take 170 with their gap.
    const Case cases[] = {
        {"pages", {60, 80}, PageImages::Limits::standard(), PageImages::Limits::standard().maxPages},
        {"pixels", {60, 80}, {side, 120 * 170 * 7 + 100, 20}, 7},
        {"side", {60, 80}, {170 * 5 + 20, 1000000000, 20}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = PageImages::pdfPages(
            nimo::test::pdfDocument(c.pagePoints.width(), c.pagePoints.height(), 100), c.limits);
        ASSERT_TRUE(image.ok()) << image.error().message.toStdString();
        EXPECT_EQ(image->size(), QSize(120, 170 * c.pagesKept));
        EXPECT_TRUE(isBlue(*image, 5, 170 * (c.pagesKept - 1) + 5)) << "the last page kept is drawn";
    }

    // A page beyond a limit on its own is drawn smaller rather than cut.
    const auto small = PageImages::pdfPages(nimo::test::pdfDocument(600, 800, 3), {1000, 1000000000, 20});
    ASSERT_TRUE(small.ok());
    EXPECT_EQ(small->height(), 1000);
    EXPECT_NEAR(small->width(), 742, 1);
}

TEST(PageImages, RefusesWhatIsNoPdf)
{
    QByteArray notPdf = nimo::test::encodedPicture(40, 40);
    EXPECT_EQ(PageImages::pdfPages(notPdf).error().code, PageImages::notPDF);
    QByteArray broken("%PDF-1.4\n");
    broken.append(QByteArray(2000, 'x'));
    EXPECT_EQ(PageImages::pdfPages(broken).error().code, PageImages::notPDF);
    EXPECT_EQ(PageImages::pdfPages(QByteArray()).error().code, PageImages::notPDF);
}

// Before, the page tree never returned and the forms were drawn for 53 s, on the screen's thread
// when the scanner first looked at the document.
TEST(PageImages, HostileDocumentsAreRefusedWithinTheDecodersBudget)
{
    for (const QByteArray& document : {nimo::test::selfReferencingPdf(), nimo::test::pdfOfNestedForms(3, 16)}) {
        bool refused = false;
        qint64 growth = 0;
        // One run for the page sizes, one for the pages, each within its processor time (on the
        // clock, a busy machine stretches them by what the decoder waits for a processor).
        const qint64 decoders = nimo::test::childMilliseconds([&] {
            growth = nimo::test::peakResidentGrowth([&] { refused = !PageImages::pdfPages(document).ok(); });
        });
        EXPECT_TRUE(refused);
        EXPECT_LT(decoders, (2 * platform::Sandbox::cpuSeconds + 2) * 1000LL);
        EXPECT_LE(growth, 32LL * 1024 * 1024);
    }
}

TEST(PageImages, StacksScannedPagesWithoutGaps)
{
    const QImage three = PageImages::scanPages(
        {filled(1000, 1400, Qt::red), filled(1000, 1400, Qt::green), filled(1000, 1400, Qt::blue)});
    EXPECT_EQ(three.size(), QSize(1000, 4200));
    EXPECT_EQ(three.pixel(500, 1399), qRgb(255, 0, 0));
    EXPECT_EQ(three.pixel(500, 1400), qRgb(0, 255, 0));
    EXPECT_EQ(three.pixel(500, 4199), qRgb(0, 0, 255));

    const QImage mixed = PageImages::scanPages({filled(400, 100, Qt::red), filled(200, 100, Qt::green)});
    EXPECT_EQ(mixed.size(), QSize(400, 200));
    EXPECT_TRUE(isWhite(mixed, 300, 150)) << "beside a narrower page";

    EXPECT_TRUE(PageImages::scanPages({}).isNull());
    EXPECT_EQ(PageImages::scanPages(QList<QImage>(30, filled(100, 100, Qt::red))).height(),
              100 * PageImages::Limits::standard().maxPages);
}
