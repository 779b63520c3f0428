// The decoder program: reads a picture or a PDF document on its standard input and writes
// what it was asked for on its standard output. The program that starts it sets its limits
// (sandbox/Sandbox.cpp) and reads what it writes; any failure is a non-zero exit.
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPdfDocument>
#include <QSizeF>
#include <cstdio>

namespace {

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

// Size and format, then each line's pixels packed.
bool writeImage(const QImage& image)
{
    if (image.isNull())
        return false;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(image.width()) << qint32(image.height()) << qint32(image.format());
    const int line = int((qint64(image.width()) * image.depth() + 7) / 8);
    for (int y = 0; y < image.height(); ++y)
        out.writeRawData(reinterpret_cast<const char*>(image.constScanLine(y)), line);
    return write(bytes);
}

bool picture(QByteArray bytes, const QSize& scaledSize)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The address-space limit bounds what the readers allocate here.
    QImageReader::setAllocationLimit(0);
    if (!scaledSize.isEmpty())
        reader.setScaledSize(scaledSize);
    return writeImage(reader.read());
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
    // Drawing text needs fonts, which need a GUI application; no screen is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QList<int> numbers;
    for (const QString& argument : arguments.mid(1))
        numbers.append(argument.toInt());
    const QString command = arguments.value(0);
    bool done = false;
    if (command == u"picture" && numbers.size() == 2)
        done = picture(standardInput(), QSize(numbers[0], numbers[1]));
    else if (command == u"pdf-sizes" && numbers.isEmpty())
        done = pdfSizes(standardInput());
    else if (command == u"pdf-pages")
        done = pdfPages(standardInput(), numbers);
    return done ? 0 : 1;
}
