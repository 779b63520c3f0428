// Pictures from outside never load anything else: an SVG that names a file, a FIFO, an
// entity or a style sheet elsewhere is no picture, whatever it names.
#include "framework/ui/Image.h"
#include "tests/support/Checksums.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestPictures.h"

#include <QFile>
#include <QUrl>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using pantry::Image;

namespace {

// The prologue goes before the root element, where XML wants style sheet instructions and the
// document type. The root declares the xlink namespace because imageOf() writes xlink:href unless
// told otherwise.
QByteArray svg(const QString& body, const QString& prologue = {})
{
    return (prologue + QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" "
                                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"40\" height=\"30\">") +
            body + QStringLiteral("</svg>"))
        .toUtf8();
}

// The address goes in without XML escaping, so callers must pass one free of quotes and
// ampersands. Both values are filled in by one arg() call, so a percent sign inside the address is
// not taken for a placeholder.
QString imageOf(const QString& address, const char* attribute = "xlink:href")
{
    return QStringLiteral("<image %1=\"%2\" width=\"40\" height=\"30\"/>").arg(QLatin1String(attribute), address);
}

// The type is only a label and is not checked against the bytes, which lets a case below announce
// an SVG as image/png.
QString dataAddress(const QByteArray& bytes, const char* type)
{
    return QStringLiteral("data:%1;base64,%2").arg(QLatin1String(type), QString::fromLatin1(bytes.toBase64()));
}

} // namespace

TEST(SvgPicture, ReferencesOutsideThePictureAreRefused)
{
    nimo::test::TempFolder folder;
    const QString secret = nimo::test::secretPicture(folder.file(QStringLiteral("secret.png")));
    // With an empty path the cases below would name no file at all, and their refusal would prove
    // nothing.
    ASSERT_FALSE(secret.isEmpty());
    const QString url = QUrl::fromLocalFile(secret).toString();
    // Nothing here writes a style sheet to this path; the cases only need an address that lies
    // outside the picture.
    const QString css = QUrl::fromLocalFile(folder.file(QStringLiteral("style.css"))).toString();
    // An SVG that itself names the file. The cases wrap it in a data address, append it to a real
    // picture's payload and compress it, so the reference is one layer deeper each time.
    const QByteArray nested = svg(imageOf(url));

    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"file address", svg(imageOf(url))},
        {"plain path", svg(imageOf(secret))},
        {"plain href", svg(imageOf(url, "href"))},
        {"web address", svg(imageOf(QStringLiteral("http://127.0.0.1:9/p.png")))},
        {"svg in a data address", svg(imageOf(dataAddress(nested, "image/png")))},
        // The reader draws what follows the last "base64,", not the first comma.
        {"svg behind a plain-text data address", nimo::test::svgSmugglingFile(secret)},
        {"svg after a picture's payload", svg(imageOf(dataAddress(nimo::test::encodedPicture(4, 3), "image/png") +
                                                      QStringLiteral("base64,") + QString::fromLatin1(nested.toBase64())))},
        // The reader opens a fragment of an <image> as a file of the working folder.
        {"fragment as a picture's file", svg(imageOf(QStringLiteral("#secret")))},
        {"style sheet", svg({}, QStringLiteral("<?xml-stylesheet type=\"text/css\" href=\"%1\"?>").arg(css))},
        {"external entity", svg(QStringLiteral("<text>&x;</text>"),
                                QStringLiteral("<!DOCTYPE svg [<!ENTITY x SYSTEM \"%1\">]>").arg(url))},
        {"imported style", svg(QStringLiteral("<style>@import url(%1);</style>").arg(css))},
        {"fetched fill", svg(QStringLiteral("<rect width=\"9\" height=\"9\" style=\"fill: url(%1)\"/>").arg(url))},
        {"compressed", nimo::test::gzip(nested)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Decoding, normalizing and resizing are separate ways in, so each case has to be refused
        // by all three.
        EXPECT_FALSE(Image::with(c.bytes));
        EXPECT_FALSE(Image::normalizedImage(c.bytes, 20));
        EXPECT_FALSE(Image::resizedImage(c.bytes, QSizeF(10, 10), 1));
    }
}

// Drawn in the decoder program, which reads the system's fonts for the text.
TEST(SvgPicture, SelfContainedPicturesAreDrawn)
{
    // The picture is as large as the canvas, so blue shows wherever nothing is drawn over it.
    const QString png = dataAddress(nimo::test::encodedPicture(40, 30, "png", Qt::blue), "image/png");
    // Elements are painted in order: the blue picture first, then the gradient square, the reused
    // square and the text. The gradient has a single stop, which paints solid red. Both "#g" and
    // "#r" point inside the document, so these references must keep working while outside ones are
    // refused.
    const QByteArray picture = svg(QStringLiteral("<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/>"
                                                  "</linearGradient><rect id=\"r\" width=\"5\" height=\"5\" "
                                                  "fill=\"lime\"/></defs>%1"
                                                  "<rect width=\"10\" height=\"10\" style=\"fill: url(#g)\"/>"
                                                  "<use xlink:href=\"#r\" x=\"30\" y=\"0\"/>"
                                                  "<text x=\"12\" y=\"28\" font-size=\"16\" fill=\"black\">MW</text>")
                                       .arg(imageOf(png)));
    const auto image = Image::with(picture);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->naturalSize(), QSize(40, 30));
    const QImage pixels = image->bitmap();
    // The points are chosen apart: (35, 10) lies clear of both squares and shows the picture, (5,
    // 5) is in the red square of 10 by 10, and (32, 2) is in the lime square, which covers 30 to
    // 35 across and 0 to 5 down.
    EXPECT_GT(qBlue(pixels.pixel(35, 10)), 200);
    EXPECT_GT(qRed(pixels.pixel(5, 5)), 200);
    EXPECT_GT(qGreen(pixels.pixel(32, 2)), 200);
    int dark = 0;
    for (int y = 16; y < 30; ++y)
        for (int x = 12; x < 40; ++x)
            dark += qGray(pixels.pixel(x, y)) < 60;
    EXPECT_GT(dark, 10) << "the text is not drawn";
}

// A reader stuck on the FIFO is let go by opening its other end, so the test ends either way.
TEST(SvgPicture, AFifoItNamesIsNeverOpened)
{
    nimo::test::TempFolder folder;
    const QByteArray fifo = QFile::encodeName(folder.file(QStringLiteral("pipe")));
    // Opening a FIFO for reading blocks until someone opens it for writing, so a decoder that
    // touched this path would hang instead of failing.
    ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
    const QString path = QString::fromLocal8Bit(fifo);
    for (const QByteArray& picture : {svg(imageOf(path)), nimo::test::svgSmugglingFile(path)}) {
        // The read runs on its own thread so that this one can time it. The lambda holds the
        // picture by reference, which is sound because get() is called before the loop moves on.
        auto read = std::async(std::launch::async, [&] { return Image::with(picture).has_value(); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the picture waited on the FIFO";
            // O_NONBLOCK makes this open fail at once if no reader is waiting, where a plain open
            // for writing would block the test too. If a reader is waiting, the open releases it
            // and the close ends its input.
            const int end = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (end >= 0)
                ::close(end);
        }
        // get() waits for the thread, so it has to come after the reader has been released.
        EXPECT_FALSE(read.get());
    }
}
