// Pictures and documents made to cost a reader all it has: each ends within the decoder's time
// (once for its header, once for its pixels) with little memory held here but its pixels, as no
// picture, or as one of bounded size.
#include "framework/ui/Image.h"
#include "platform/sandbox/Sandbox.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"
#include "tests/support/ThreadTime.h"

#include <gtest/gtest.h>

using pantry::Image;

namespace {

QByteArray fixture(const char* name)
{
    return nimo::test::fileContents(QStringLiteral(NIMO_TEST_DATA "/pictures/") + QLatin1String(name));
}

} // namespace

TEST(PictureLimits, HostileDocumentsAndPicturesEndWithinTheirBudgets)
{
    const QByteArray heic = fixture("picture.heic");
    ASSERT_FALSE(heic.isEmpty());
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        // Before: never returned.
        {"PDF page tree that lists itself", nimo::test::selfReferencingPdf()},
        // Before: 16 x 16 x 16 forms drawn for 53 s.
        {"PDF of forms drawing forms", nimo::test::pdfOfNestedForms(3, 16)},
        // Before: 31 s for 10,000 scans of 2000 x 2000 pixels.
        {"progressive JPEG of 10,000 scans", nimo::test::progressiveJpegOfScans(QSize(2000, 2000), 10000)},
        // Before: 1.1 GB and 46 s of decoding at full size.
        {"HEIC grid of 19,456 pixels a side",
         nimo::test::heicGrid(nimo::test::heifBoxBody(heic, "hvcC"), nimo::test::heifBoxBody(heic, "mdat"), 19456)},
        // Before: 49 s here; the reader skips the byte, and the scan count stopped at it.
        {"progressive JPEG of 10,000 scans after a stray byte",
         nimo::test::withStrayByteBeforeFirstScan(nimo::test::progressiveJpegOfScans(QSize(2000, 2000), 10000))},
        // Before: 15 s and 150 MB here for 100 scans: the MNG reader decodes JPEG data of its own.
        // A thousand scans, so that the decoder never finishes within its time, whatever the
        // machine's speed, and no legitimate picture of the full size comes back.
        {"MNG of a 1,000-scan JPEG",
         nimo::test::mngHoldingJpeg(nimo::test::progressiveJpegClaiming(QSize(4000, 4000), 1000), QSize(4000, 4000))},
        // Before: 31 s and 1.1 GB here: the size box claims 512 x 512, the grid is decoded whole.
        {"HEIC grid claiming to be small", nimo::test::heicGrid(nimo::test::heifBoxBody(heic, "hvcC"),
                                                                nimo::test::heifBoxBody(heic, "mdat"), 19456, 512)},
        // Before: decoded at the 8192 x 4320 of its coded data, past the pixel cap.
        {"AVIF claiming 64 x 64", fixture("avif-claiming-64-pixels.avif")},
        // Before: 150 MB and 18 s to read its size here.
        {"SVG of 300,000 shapes", nimo::test::svgOfRectangles(300000)},
        // Before: 500 MB and 7 s here: its coefficients were counted for three components.
        {"progressive JPEG of four components", nimo::test::progressiveJpegClaiming(QSize(6688, 6688), 32, 4)},
    };
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    // One run for the header, one for the pixels, whose limits grow with the pixels claimed; on
    // the clock, a busy machine stretches them by what the decoders wait for a processor.
    constexpr qint64 processorCeilingMs =
        ((1 + platform::Sandbox::maxLimitsScale) * platform::Sandbox::cpuSeconds + 2) * 1000LL;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSize decoded;
        QSize natural;
        qint64 growth = 0;
        const qint64 decoders = nimo::test::childMilliseconds([&] {
            growth = nimo::test::peakResidentGrowth([&] {
                if (const auto image = Image::with(c.bytes)) {
                    natural = image->naturalSize();
                    decoded = image->bitmap().size();
                }
            });
        });
        EXPECT_LT(decoders, processorCeilingMs);
        EXPECT_GE(growth, 0);
        // Nothing is held here but the pixels drawn, four bytes each.
        EXPECT_LE(growth, memoryCeiling + qint64(decoded.width()) * decoded.height() * 4)
            << growth / (1024 * 1024) << " MiB";
        EXPECT_LE(qint64(decoded.width()) * decoded.height(), Image::maxDecodedPixels);
        // Whatever the coded data holds, the pixels are the size the header told.
        if (!decoded.isEmpty()) {
            EXPECT_EQ(decoded, natural);
        }
    }
}

// An ordinary progressive JPEG is read here; one of many scans in the decoder program, with the
// same size and orientation.
TEST(PictureLimits, ProgressiveJpegsOfManyScansAreStillRead)
{
    for (int scans : {10, 200}) {
        SCOPED_TRACE(scans);
        const auto image = Image::with(nimo::test::progressiveJpegOfScans(QSize(300, 200), scans));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->bitmap().size(), QSize(300, 200));
        EXPECT_EQ(image->bitmap(QSize(30, 30)).size(), QSize(30, 30));
        EXPECT_NEAR(qGray(image->bitmap().pixel(10, 10)), qGray(QColor(Qt::darkGray).rgb()), 8);
    }
}

// A GIF's reader draws its whole logical screen, whatever its frames' sizes: the screen is the
// picture's size, and one past the pixel cap is drawn in the decoder, within the cap. Before:
// a 1 x 1 frame on a screen of 5000 x 5000 had the natural size 1 x 1 and a bitmap of 25
// megapixels (8000 x 8000: 64 megapixels, 308 MB and 8 s here).
TEST(PictureLimits, AGifIsAsLargeAsItsScreen)
{
    const struct {
        QSize screen, frame, natural;
    } cases[] = {
        {{5000, 5000}, {1, 1}, {4898, 4898}},
        {{100, 50}, {10, 10}, {100, 50}},
        // A frame past the screen is cut to it; without a screen the frame is the picture.
        {{3, 3}, {10, 10}, {3, 3}},
        {{0, 0}, {5, 7}, {5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        const auto image = Image::with(nimo::test::gifOnScreen(c.screen, c.frame));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->naturalSize(), c.natural);
        EXPECT_EQ(image->bitmap().size(), c.natural);
    }
}

// A picture of extreme shape, a line of pixels, passes every reader limit; covering a size, it
// is cut at the size's shape before it is scaled, so no more pixels are made than the size
// holds, whether the picture is decoded yet or not. Before: an 8000 x 1 GIF covering a square
// of 200 became 1,600,000 x 200 pixels, for seconds and gigabytes.
TEST(PictureLimits, PicturesOfExtremeShapeCoverASizeWithinItsPixels)
{
    constexpr qint64 memoryCeiling = 64LL * 1024 * 1024;
    // Far above the milliseconds the cut and scale take; only a blow-up reaches it.
    constexpr qint64 timeCeilingMs = 2000;
    const QSize sizes[] = {{200, 200}, {90, 90}, {375, 281}};
    for (const int n : {4000, 30000}) {
        for (const QSize line : {QSize(n, 1), QSize(1, n)}) {
            const struct {
                const char* format;
                QByteArray bytes;
            } pictures[] = {{"GIF", nimo::test::gifOnScreen(line, {1, 1})},
                            {"PNG", nimo::test::encodedPicture(line.width(), line.height())}};
            for (const auto& picture : pictures) {
                for (const QSize size : sizes) {
                    for (const bool decoded : {false, true}) {
                        SCOPED_TRACE(QStringLiteral("%1 of %2 x %3 covering %4 x %5%6")
                                         .arg(picture.format)
                                         .arg(line.width())
                                         .arg(line.height())
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(decoded ? QStringLiteral(", decoded") : QString())
                                         .toStdString());
                        const auto image = Image::with(picture.bytes);
                        ASSERT_TRUE(image);
                        ASSERT_EQ(image->naturalSize(), line);
                        if (decoded)
                            image->bitmap();
                        QImage shown;
                        qint64 ms = 0;
                        const qint64 growth = nimo::test::peakResidentGrowth(
                            [&] { ms = nimo::test::threadMilliseconds([&] { shown = image->bitmap(size); }); });
                        EXPECT_EQ(shown.size(), size);
                        EXPECT_LT(ms, timeCeilingMs);
                        EXPECT_LE(growth, memoryCeiling) << growth / (1024 * 1024) << " MiB";
                    }
                }
            }
        }
    }
}

// A size that holds more pixels than a picture may have, as the strip's editing thumbnail of a
// line of pixels (100 high and a million wide), gets its shape within the pixel cap.
TEST(PictureLimits, ASizeLargerThanAPictureMayBeGetsItsShapeWithinThePixelCap)
{
    const auto line = Image::with(nimo::test::encodedPicture(30000, 1));
    ASSERT_TRUE(line);
    QImage covered;
    const qint64 ms = nimo::test::threadMilliseconds([&] { covered = line->bitmap(QSize(30000 * 100, 100)); });
    EXPECT_LE(qint64(covered.width()) * covered.height(), Image::maxDecodedPixels);
    EXPECT_NEAR(double(covered.width()) / covered.height(), 30000.0, 30000.0 * 0.05);
    EXPECT_LT(ms, 5000);
}
