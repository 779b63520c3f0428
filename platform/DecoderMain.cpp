// The decoder program: reads a picture or a PDF document on its standard input and writes
// what it was asked for on its standard output. The program that starts it sets its limits
// (sandbox/Sandbox.cpp) and reads what it writes; any failure is a non-zero exit. It confines
// itself (sandbox/Confinement.h) before it reads a byte of its input, and refuses to work
// where it cannot.
#include "platform/sandbox/Confinement.h"
#include "platform/sandbox/Framing.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPdfDocument>
#include <QSizeF>
#include <cstdio>
#include <malloc.h>

namespace {

// Where pictures and pages that draw text find the system's fonts and their configuration;
// the decoder may read below these folders and nowhere else.
const std::vector<std::string> fontFolders = {"/etc/fonts", "/usr/share/fonts", "/usr/local/share/fonts",
                                              "/usr/share/X11/fonts", "/var/cache/fontconfig"};

// Loads every picture reader now, without reading: once confined, the decoder can open no
// library.
void loadReaders()
{
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        QImageReader(&empty, format).supportsOption(QImageIOHandler::Size);
}

QByteArray standardInput()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

bool write(const QByteArray& bytes)
{
    QFile out;
    return out.open(stdout, QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
}

bool writeImage(const QImage& image)
{
    return !image.isNull() && write(platform::Sandbox::pictureBytes(image));
}

struct Picture {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QImageReader reader;

    explicit Picture(QByteArray data) : bytes(std::move(data))
    {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setAutoTransform(true);
    }
    bool turned() { return reader.transformation() & QImageIOHandler::TransformationRotate90; }
};

// The stored size and whether the picture shows turned; read whole where the header has no size.
bool header(QByteArray bytes)
{
    Picture picture(std::move(bytes));
    if (!picture.reader.canRead())
        return false;
    const bool turned = picture.turned();
    QSize stored = picture.reader.size();
    if (!stored.isValid()) {
        const QImage image = picture.reader.read();
        stored = turned ? image.size().transposed() : image.size();
    }
    if (stored.isEmpty())
        return false;
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out << qint32(stored.width()) << qint32(stored.height()) << qint32(turned);
    return write(reply);
}

// Drawn upright at exactly the size asked, whatever size the coded data has.
bool picture(QByteArray bytes, const QSize& upright)
{
    Picture picture(std::move(bytes));
    if (upright.isEmpty() || !picture.reader.canRead())
        return false;
    picture.reader.setScaledSize(picture.turned() ? upright.transposed() : upright);
    QImage image = picture.reader.read();
    if (!image.isNull() && image.size() != upright)
        image = image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return writeImage(image);
}

struct Pdf {
    QByteArray bytes;
    QBuffer buffer{&bytes};
    QPdfDocument document;

    explicit Pdf(QByteArray data) : bytes(std::move(data))
    {
        buffer.open(QIODevice::ReadOnly);
        document.load(&buffer);
    }
    bool ready() const { return document.status() == QPdfDocument::Status::Ready; }
};

bool pdfSizes(QByteArray bytes)
{
    Pdf pdf(std::move(bytes));
    if (!pdf.ready())
        return false;
    QList<QSizeF> sizes;
    for (int page = 0; page < pdf.document.pageCount(); ++page)
        sizes.append(pdf.document.pagePointSize(page));
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out << sizes;
    return write(reply);
}

// Pages drawn one after the other, each given by its number, width and height.
bool pdfPages(QByteArray bytes, const QList<int>& numbers)
{
    Pdf pdf(std::move(bytes));
    if (!pdf.ready() || numbers.isEmpty() || numbers.size() % 3 != 0)
        return false;
    for (qsizetype i = 0; i < numbers.size(); i += 3) {
        const int page = numbers[i];
        const QSize pixels(numbers[i + 1], numbers[i + 2]);
        if (page < 0 || page >= pdf.document.pageCount() || pixels.isEmpty() ||
            !writeImage(pdf.document.render(page, pixels)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Every thread a reader starts would otherwise reserve an arena of its own, and a
    // many-threaded decoder then runs out of address space before it runs out of memory.
    mallopt(M_ARENA_MAX, 1);
    // Drawing text needs fonts, which need a GUI application; no screen is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The address-space limit bounds what the readers allocate here.
    QImageReader::setAllocationLimit(0);
    loadReaders();
    if (!platform::Sandbox::confine(fontFolders).confined()) {
        std::fputs("nimo-decode: this system cannot confine the decoder, so it reads nothing\n", stderr);
        return 1;
    }
    const QStringList arguments = app.arguments().mid(1);
    QList<int> numbers;
    for (const QString& argument : arguments.mid(1))
        numbers.append(argument.toInt());
    const QString command = arguments.value(0);
    bool done = false;
    if (command == u"header" && numbers.isEmpty())
        done = header(standardInput());
    else if (command == u"picture" && numbers.size() == 2)
        done = picture(standardInput(), QSize(numbers[0], numbers[1]));
    else if (command == u"pdf-sizes" && numbers.isEmpty())
        done = pdfSizes(standardInput());
    else if (command == u"pdf-pages")
        done = pdfPages(standardInput(), numbers);
    return done ? 0 : 1;
}
