// The decoder program: reads a picture or a PDF document on its standard input and writes
// what it was asked for on its standard output; any failure is a non-zero exit. Started to
// serve, it answers one request after another instead (sandbox/Serving.h), a failure ending
// only its request. The program that starts it sets its limits (sandbox/Sandbox.cpp) and reads
// what it writes. It confines itself (sandbox/Confinement.h) before it reads a byte of its
// input, and refuses to work where it cannot.
#include "platform/sandbox/Confinement.h"
#include "platform/sandbox/Framing.h"
#include "platform/sandbox/Serving.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPdfDocument>
#include <QSizeF>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <optional>
#include <string>
#include <unistd.h>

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
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t wrote = ::write(STDOUT_FILENO, bytes.constData() + written, size_t(bytes.size() - written));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        written += wrote;
    }
    return true;
}

// Where a command's answer goes, part by part: straight out when the decoder answers one
// request, or kept whole when it serves many, as a reply tells its length first.
using Sink = std::function<bool(const QByteArray&)>;

bool writeImage(const QImage& image, const Sink& out)
{
    return !image.isNull() && out(platform::Sandbox::pictureBytes(image));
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
bool header(QByteArray bytes, const Sink& out)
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
    QDataStream stream(&reply, QIODevice::WriteOnly);
    stream << qint32(stored.width()) << qint32(stored.height()) << qint32(turned);
    return out(reply);
}

// Drawn upright at exactly the size asked, whatever size the coded data has.
bool picture(QByteArray bytes, const QSize& upright, const Sink& out)
{
    Picture picture(std::move(bytes));
    if (upright.isEmpty() || !picture.reader.canRead())
        return false;
    picture.reader.setScaledSize(picture.turned() ? upright.transposed() : upright);
    QImage image = picture.reader.read();
    if (!image.isNull() && image.size() != upright)
        image = image.scaled(upright, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return writeImage(image, out);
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

bool pdfSizes(QByteArray bytes, const Sink& out)
{
    Pdf pdf(std::move(bytes));
    if (!pdf.ready())
        return false;
    QList<QSizeF> sizes;
    for (int page = 0; page < pdf.document.pageCount(); ++page)
        sizes.append(pdf.document.pagePointSize(page));
    QByteArray reply;
    QDataStream stream(&reply, QIODevice::WriteOnly);
    stream << sizes;
    return out(reply);
}

// Pages drawn one after the other, each given by its number, width and height.
bool pdfPages(QByteArray bytes, const QList<int>& numbers, const Sink& out)
{
    Pdf pdf(std::move(bytes));
    if (!pdf.ready() || numbers.isEmpty() || numbers.size() % 3 != 0)
        return false;
    for (qsizetype i = 0; i < numbers.size(); i += 3) {
        const int page = numbers[i];
        const QSize pixels(numbers[i + 1], numbers[i + 2]);
        if (page < 0 || page >= pdf.document.pageCount() || pixels.isEmpty() ||
            !writeImage(pdf.document.render(page, pixels), out))
            return false;
    }
    return true;
}

bool answer(const QStringList& arguments, QByteArray input, const Sink& out)
{
    QList<int> numbers;
    for (const QString& argument : arguments.mid(1))
        numbers.append(argument.toInt());
    const QString command = arguments.value(0);
    if (command == u"header" && numbers.isEmpty())
        return header(std::move(input), out);
    if (command == u"picture" && numbers.size() == 2)
        return picture(std::move(input), QSize(numbers[0], numbers[1]), out);
    if (command == u"pdf-sizes" && numbers.isEmpty())
        return pdfSizes(std::move(input), out);
    if (command == u"pdf-pages")
        return pdfPages(std::move(input), numbers, out);
    return false;
}

// Answers requests until the input ends; a request that fails ends only itself.
int serve()
{
    while (auto request = platform::Sandbox::Serving::readRequest(STDIN_FILENO)) {
        std::optional<QByteArray> reply = QByteArray();
        if (!answer(request->arguments, std::move(request->input), [&reply](const QByteArray& part) {
                *reply += part;
                return true;
            }))
            reply.reset();
        if (!write(platform::Sandbox::Serving::replyHead(reply)) || (reply && !write(*reply)))
            return 1;
        // What one picture took goes back before the next: the session's address space is
        // bounded as a whole.
        malloc_trim(0);
    }
    return 0;
}

// Photos pass through buffers of tens of megabytes, each touched page by page as it is first
// written: on huge pages that costs a fraction of what the small pages' faults did, which in a
// virtual machine took longer than decoding itself. The allocator takes them only as told by
// its environment, so the decoder starts itself again with it, once, before it loads anything.
void useHugePages(char** argv)
{
    constexpr char tunable[] = "glibc.malloc.hugetlb=1";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return;
    const std::string value = tunables ? std::string(tunables) + ":" + tunable : std::string(tunable);
    // Started by its own path rather than /proc/self/exe, so that it keeps its name.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0 || setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    self[length] = '\0';
    execv(self, argv);
    // Where it cannot, it goes on as it is.
}

} // namespace

int main(int argc, char** argv)
{
    useHugePages(argv);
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
    if (arguments == QStringList{platform::Sandbox::Serving::command})
        return serve();
    return answer(arguments, standardInput(), [](const QByteArray& part) { return write(part); }) ? 0 : 1;
}
