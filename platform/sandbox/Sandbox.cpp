#include "platform/sandbox/Sandbox.h"

#include "platform/log/Categories.h"

#include <QDataStream>
#include <QFileInfo>
#include <QProcess>
#include <optional>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform::Sandbox {

namespace {

QString program()
{
    static const QString path = [] {
        const QString built = QStringLiteral(NIMO_DECODER_BUILT);
        return QFileInfo::exists(built) ? built : QStringLiteral(NIMO_DECODER_INSTALLED);
    }();
    return path;
}

platform::Error couldNotBeRead()
{
    return {QStringLiteral("The file could not be read."), unreadable};
}

// Runs in the child between fork and exec: only calls that are safe there.
void limitChild()
{
    const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
    const rlimit space{rlim_t(addressSpaceBytes), rlim_t(addressSpaceBytes)};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &space);
    // A decoder never outlives the program that waits for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// An image as the decoder writes it: size and format, then each line's pixels packed.
std::optional<QImage> readImage(QDataStream& in, qint64 size)
{
    qint32 width = 0, height = 0, format = 0;
    in >> width >> height >> format;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || format <= QImage::Format_Invalid ||
        format >= QImage::NImageFormats)
        return std::nullopt;
    QImage image(width, height, QImage::Format(format));
    const qint64 line = (qint64(width) * image.depth() + 7) / 8;
    if (image.isNull() || size - in.device()->pos() < line * height)
        return std::nullopt;
    for (int y = 0; y < height; ++y)
        in.readRawData(reinterpret_cast<char*>(image.scanLine(y)), int(line));
    return image;
}

// Images as the decoder writes them, one after the other, `count` of them and nothing after.
Result<QList<QImage>> readImages(const Result<QByteArray>& output, qsizetype count)
{
    if (!output)
        return output.error();
    QDataStream in(*output);
    QList<QImage> images;
    while (images.size() < count) {
        auto image = readImage(in, output->size());
        if (!image)
            return couldNotBeRead();
        images.append(std::move(*image));
    }
    if (!in.atEnd())
        return couldNotBeRead();
    return images;
}

QString number(int value)
{
    return QString::number(value);
}

} // namespace

Result<QByteArray> run(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.setProgram(program());
    process.setArguments(arguments);
    process.setChildProcessModifier(limitChild);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcPlatform) << "the decoder did not start:" << process.errorString();
        return couldNotBeRead();
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(wallSeconds * 1000)) {
        qCWarning(lcPlatform) << "the decoder ran past its time and was stopped";
        process.kill();
        process.waitForFinished();
        return couldNotBeRead();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qCInfo(lcPlatform) << "the decoder could not read the file";
        return couldNotBeRead();
    }
    return process.readAllStandardOutput();
}

Result<QImage> picture(const QByteArray& bytes, const QSize& scaledSize)
{
    const QSize size = scaledSize.isValid() ? scaledSize : QSize(0, 0);
    auto images = readImages(run({QStringLiteral("picture"), number(size.width()), number(size.height())}, bytes), 1);
    if (!images)
        return images.error();
    return images->first();
}

Result<QList<QSizeF>> pdfPageSizes(const QByteArray& document)
{
    const auto output = run({QStringLiteral("pdf-sizes")}, document);
    if (!output)
        return output.error();
    QDataStream in(*output);
    QList<QSizeF> sizes;
    in >> sizes;
    if (in.status() != QDataStream::Ok)
        return couldNotBeRead();
    return sizes;
}

Result<QList<QImage>> pdfPages(const QByteArray& document, const QList<Page>& pages)
{
    QStringList arguments = {QStringLiteral("pdf-pages")};
    for (const Page& page : pages)
        arguments << number(page.number) << number(page.pixels.width()) << number(page.pixels.height());
    return readImages(run(arguments, document), pages.size());
}

} // namespace platform::Sandbox
