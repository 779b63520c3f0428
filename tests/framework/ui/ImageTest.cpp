#include "framework/ui/Image.h"
#include "tests/support/Checksums.h"
#include "tests/support/PhonePhotos.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSizeF>
#include <gtest/gtest.h>

using pantry::Image;
namespace Data = pantry::Data;

using nimo::test::crc32;

namespace {

void appendBigEndian(QByteArray& out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// The start of a PNG whose header claims the given size and holds no pixels.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    QByteArray chunk("IHDR");
    appendBigEndian(chunk, width);
    appendBigEndian(chunk, height);
    chunk.append("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendBigEndian(png, 13);
    png.append(chunk);
    appendBigEndian(png, crc32(chunk));
    return png;
}

QByteArray rotatedJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.write(image);
    return bytes;
}

} // namespace

TEST(ImageData, PdfNeedsMoreThan1024BytesStartingWithTheMark)
{
    QByteArray exact("%PDF");
    exact.resize(1024, ' ');
    EXPECT_FALSE(Data::isPDF(exact));
    exact.append(' ');
    EXPECT_TRUE(Data::isPDF(exact));
    QByteArray late(" %PDF");
    late.resize(2000, ' ');
    EXPECT_FALSE(Data::isPDF(late));
    EXPECT_EQ(Data::imageData(late), late);
}

TEST(ImageData, Utf8)
{
    EXPECT_EQ(Data::utf8(QByteArray("gr\xc3\xbc\xc3\x9f")), QString::fromUtf8("grüß"));
    EXPECT_FALSE(Data::utf8(QByteArray("\xc3\x28")));
}

TEST(Image, MadeFromBytesKeepsThemAndTheirHash)
{
    const QByteArray png = nimo::test::encodedPicture(5, 7);
    const auto image = Image::with(png);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalData(), png);
    EXPECT_EQ(image->dataHash(), qHash(png));
    EXPECT_EQ(image->naturalSize(), QSize(5, 7));
    EXPECT_FALSE(Image::with(std::nullopt));
    EXPECT_FALSE(Image::with(QByteArray("garbage")));
    EXPECT_FALSE(Image::with(QByteArray()));

    Image drawn(QImage(3, 3, QImage::Format_RGB32));
    EXPECT_FALSE(drawn.originalData());
    EXPECT_EQ(drawn.dataHash(), 0u);
    EXPECT_EQ(Image().naturalSize(), QSize(0, 0));
    EXPECT_FALSE(Image().jpegData());
}

TEST(Image, PdfBytesGiveThePictureOfTheFirstPage)
{
    const auto image = Image::with(nimo::test::pdfDocument(120, 90));
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->originalData()->startsWith("%PDF"));
    EXPECT_EQ(image->naturalSize(), QSize(120, 90));
    const auto huge = Image::with(nimo::test::pdfDocument(20000, 10000));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->naturalSize(), QSize(Image::maxPdfPageSide, Image::maxPdfPageSide / 2));
}

TEST(Image, OrientationIsAppliedWhenDecodingAndEncoding)
{
    const auto image = Image::with(rotatedJpeg(40, 20));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->naturalSize(), QSize(20, 40));
    const auto jpeg = image->jpegData();
    ASSERT_TRUE(jpeg);
    EXPECT_TRUE(jpeg->startsWith("\xff\xd8"));
    EXPECT_EQ(Image::with(jpeg)->naturalSize(), QSize(20, 40));
    const auto stored = image->heicData();
    ASSERT_TRUE(stored);
    EXPECT_EQ(Image::with(stored)->naturalSize(), QSize(20, 40));
    const auto url = image->jpegDataUrl();
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->startsWith(QStringLiteral("data:image/jpeg;base64,/9j/")));
    EXPECT_FALSE(url->contains(QLatin1Char('\n')));
}

TEST(Image, AbsurdClaimedSizesAreRefused)
{
    EXPECT_FALSE(Image::with(pngHeaderClaiming(100000, 100000)));
    EXPECT_FALSE(Image::normalizedImage(pngHeaderClaiming(100000, 100000), 600));
}

TEST(Image, BoundedDecoding)
{
    const QByteArray portrait = nimo::test::encodedPicture(300, 400, "jpeg");
    const QByteArray landscape = nimo::test::encodedPicture(400, 300, "jpeg");
    EXPECT_EQ(Image::normalizedImage(portrait, 60)->naturalSize(), QSize(60, 80));
    EXPECT_EQ(Image::normalizedImage(landscape, 60)->naturalSize(), QSize(60, 45));
    EXPECT_EQ(Image::normalizedImage(landscape, std::nullopt)->naturalSize(), QSize(400, 300));
    EXPECT_FALSE(Image::normalizedImage(landscape, 60)->originalData());
    EXPECT_EQ(Image::normalizedImage(rotatedJpeg(40, 20), std::nullopt)->naturalSize(), QSize(20, 40));

    const QByteArray wide = nimo::test::encodedPicture(900, 600, "jpeg");
    EXPECT_EQ(Image::resizedImage(wide, QSizeF(20, 12), 3)->naturalSize(), QSize(90, 60));
    // 100 x 4/3 x 3 falls just short of 400 in floating point.
    EXPECT_EQ(Image::resizedImage(landscape, QSizeF(100, 60), 3)->naturalSize().width(), 399);
    EXPECT_FALSE(Image::resizedImage(QByteArray("nothing"), QSizeF(10, 10), 3));
}

TEST(Image, ExtensionHelpers)
{
    auto image = *Image::with(nimo::test::encodedPicture(80, 40));
    Image shared = image;
    image.reduceMemoryForUseInExtensionOnly();
    EXPECT_FALSE(shared.originalData());
    EXPECT_EQ(shared.dataHash(), 0u);
    EXPECT_EQ(shared.naturalSize(), QSize(80, 40));
    EXPECT_TRUE(shared.ensureDataAvailability()->originalData());

    const Image smaller = image.resizedForExtension(20);
    EXPECT_EQ(smaller.naturalSize(), QSize(20, 10));
    EXPECT_EQ(image.resizedForExtension(80).naturalSize(), QSize(80, 40));
    EXPECT_EQ(Image().resizedForExtension(10).naturalSize(), QSize(0, 0));
}

TEST(Image, DrawingHelpers)
{
    QImage shape(4, 4, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    shape.setPixelColor(1, 2, Qt::black);
    const QImage tinted = Image(shape).image(Qt::red).bitmap();
    EXPECT_EQ(tinted.pixelColor(1, 2), QColor(Qt::red));
    EXPECT_EQ(tinted.pixelColor(0, 0).alpha(), 0);

    EXPECT_EQ(Image::opaqueBarBackground(Qt::blue).bitmap().pixelColor(0, 0), QColor(Qt::blue));
    const QImage shadow = Image::opaqueBarShadow(Qt::gray, 16).bitmap();
    EXPECT_EQ(shadow.size(), QSize(33, 1));
    EXPECT_EQ(shadow.pixelColor(16, 0), QColor(Qt::gray));
    EXPECT_EQ(shadow.pixelColor(15, 0).alpha(), 0);
    EXPECT_EQ(shadow.pixelColor(17, 0).alpha(), 0);
}

TEST(Image, HugePicturesDecodeScaledDownKeepingTheirBytes)
{
    const QByteArray bytes = nimo::test::encodedPicture(5600, 4500, "jpeg");
    const auto image = Image::with(bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->originalData(), bytes);
    const QSize size = image->naturalSize();
    EXPECT_LE(qint64(size.width()) * size.height(), Image::maxDecodedPixels);
    EXPECT_NEAR(double(size.width()) / size.height(), 5600.0 / 4500.0, 0.01);
    EXPECT_EQ(image->bitmap().size(), size) << "the header's size is the decoded one";
    EXPECT_EQ(Image::normalizedImage(bytes, 560)->naturalSize(), QSize(560, 450));
}

// The picture strip sizes pictures from their headers and decodes them at the size shown: the
// middle of the picture at that size, decoded or not.
TEST(Image, SizeAndShownPixelsAgreeWithTheDecodedPicture)
{
    const QByteArray pictures[] = {rotatedJpeg(40, 20), nimo::test::encodedPicture(300, 200, "jpeg"),
                                   nimo::test::encodedPicture(300, 200)};
    for (const QByteArray& bytes : pictures) {
        const QSize decoded = Image::with(bytes)->bitmap().size();
        SCOPED_TRACE(decoded.width());
        EXPECT_EQ(Image::with(bytes)->naturalSize(), decoded);
        for (const QSize covering : {QSize(30, 30), QSize(600, 100), QSize(900, 900)}) {
            EXPECT_EQ(Image::with(bytes)->bitmap(covering).size(), covering);
            const auto whole = Image::with(bytes);
            whole->bitmap();
            EXPECT_EQ(whole->bitmap(covering).size(), covering);
        }
        EXPECT_TRUE(Image::with(bytes)->bitmap(QSize(0, 30)).isNull()) << "an empty size holds no pixels";
    }
}

// Covering a size shows the picture's middle at the size's shape, all of its width or height.
TEST(Image, CoveringShowsTheMiddleOfThePicture)
{
    QImage picture(300, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QPainter(&picture).fillRect(100, 0, 100, 100, Qt::blue);
    EXPECT_EQ(pantry::Bitmap::middle(picture.size(), QSize(50, 50)), QRect(100, 0, 100, 100));
    EXPECT_EQ(pantry::Bitmap::middle(QSize(1, 30000), QSize(400, 300)), QRect(0, 14999, 1, 1));
    const QImage shown = pantry::Bitmap::covering(picture, QSize(40, 40));
    ASSERT_EQ(shown.size(), QSize(40, 40));
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(shown.pixelColor(39, 39), QColor(Qt::blue));
    EXPECT_EQ(pantry::Bitmap::covering(picture, QSize(600, 200)).pixelColor(0, 100), QColor(Qt::red))
        << "a size of the picture's shape shows it whole";
    EXPECT_EQ(pantry::Bitmap::fitting(picture, QSize(90, 90)).size(), QSize(90, 30));
}

// Whether a picture is one, and its size, come from its header: asking never decodes it, as
// a PNG cut short in its pixel data shows until it is drawn.
TEST(Image, AskingWhetherAPictureIsNullDoesNotDecodeIt)
{
    const QByteArray png = nimo::test::encodedPicture(300, 200);
    const auto cut = Image::with(png.left(png.indexOf("IDAT") + 12));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(cut->isNull());
    EXPECT_EQ(cut->naturalSize(), QSize(300, 200));
    EXPECT_TRUE(cut->bitmap().isNull());
    EXPECT_TRUE(cut->isNull());
    EXPECT_FALSE(Image::with(nimo::test::encodedPicture(3, 2))->isNull());
    EXPECT_TRUE(Image().isNull());
}

// Pages and phones hand us WebP, TIFF and HEIC: each reads like any other picture, with the
// same scaled and bounded decoding.
TEST(Image, WebpTiffAndHeicPicturesAreRead)
{
    QFile heicFile(QStringLiteral(NIMO_TEST_DATA "/pictures/picture.heic"));
    ASSERT_TRUE(heicFile.open(QIODevice::ReadOnly));
    const struct {
        const char* format;
        QByteArray bytes;
    } pictures[] = {
        {"webp", nimo::test::encodedPicture(64, 48, "webp", QColor(20, 20, 220))},
        {"tiff", nimo::test::encodedPicture(64, 48, "tiff", QColor(20, 20, 220))},
        {"heic", heicFile.readAll()},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.format);
        ASSERT_FALSE(picture.bytes.isEmpty());
        const auto image = Image::with(picture.bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->naturalSize(), QSize(64, 48));
        EXPECT_GT(qBlue(image->bitmap().pixel(60, 24)), 150);
        EXPECT_EQ(image->originalData(), picture.bytes);
        const auto thumbnail = Image::resizedImage(picture.bytes, QSizeF(16, 12), 1);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->naturalSize().height(), 16);
    }
    QFile again(heicFile.fileName());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    const QByteArray heic = again.readAll();
    EXPECT_LT(qBlue(Image::with(heic)->bitmap().pixel(4, 24)), 100);
    // A cut HEIC file is no picture, never a crash.
    for (qsizetype length : {12, 40, 200})
        EXPECT_TRUE(Image::with(heic.left(length)) == std::nullopt ||
                    Image::with(heic.left(length))->bitmap().isNull());
}

// HEIC as phones write it: tiles of 512 x 512 under a grid that crops them. Each tile's colour
// is drawn where the tile lies, and the picture's size is the grid's, at full size and scaled.
TEST(Image, APhonesTiledPhotoIsDrawnWithItsTilesInPlace)
{
    QImage quarters(1000, 700, QImage::Format_RGB32);
    const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 30), QColor(30, 30, 220), QColor(230, 230, 230)};
    QPainter painter(&quarters);
    for (int quarter = 0; quarter < 4; ++quarter)
        painter.fillRect(quarter % 2 * 512, quarter / 2 * 512, 512, 512, colours[quarter]);
    painter.end();
    const auto image = Image::with(nimo::test::phoneHeic(quarters, 90));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->naturalSize(), QSize(1000, 700));
    for (const QSize& size : {QSize(1000, 700), QSize(200, 140)}) {
        const QImage drawn = size == image->naturalSize() ? image->bitmap() : image->bitmap(size);
        ASSERT_EQ(drawn.size(), size);
        for (int quarter = 0; quarter < 4; ++quarter) {
            // The middle of the part of each tile that the grid keeps.
            const QPoint middle((quarter % 2 ? 756 : 256) * size.width() / 1000,
                                (quarter / 2 ? 606 : 256) * size.height() / 700);
            const QColor shown = drawn.pixelColor(middle);
            EXPECT_NEAR(shown.red(), colours[quarter].red(), 12) << quarter;
            EXPECT_NEAR(shown.green(), colours[quarter].green(), 12) << quarter;
            EXPECT_NEAR(shown.blue(), colours[quarter].blue(), 12) << quarter;
        }
    }
}
