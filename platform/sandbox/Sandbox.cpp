#include "platform/sandbox/Sandbox.h"

#include "platform/log/Categories.h"
#include "platform/sandbox/Budget.h"
#include "platform/sandbox/Child.h"
#include "platform/sandbox/Framing.h"
#include "platform/sandbox/RunClock.h"
#include "platform/sandbox/Session.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <memory>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::Sandbox {

QString decoder()
{
    static const QString path = programAt(QStringLiteral(NIMO_DECODER_BUILT), QStringLiteral(NIMO_DECODER_INSTALLED));
    return path;
}

platform::Error couldNotBeRead()
{
    return {QStringLiteral("The file could not be read."), unreadable};
}

namespace {

// Bytes a decoded pixel takes at most as the decoder writes it (four channels of floats), and
// as it mostly does (four channels of bytes).
constexpr qint64 maxBytesPerPixel = 16;
constexpr qint64 expectedBytesPerPixel = 4;
// What a reply holds besides pixels: sizes and formats.
constexpr qint64 replyOverhead = 64;
// Page sizes of a document: 16 bytes a page, for a million pages.
constexpr qint64 maxPageSizesBytes = 16LL * 1024 * 1024;

// What a child says on its error output that goes to the log: reasons, not a flood.
constexpr qsizetype maxErrorBytes = 4096;
// What a child that does not inherit the environment keeps of it: where the libraries and Qt's
// plugins are, should they not be in the system's places, and the runtime folder, without
// which Qt makes one as it starts. Nothing of the user or their session.
constexpr const char* keptVariables[] = {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "XDG_RUNTIME_DIR"};

QProcessEnvironment childEnvironment(const Limits& limits)
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    if (limits.inheritsEnvironment)
        return own;
    QProcessEnvironment kept;
    for (const char* name : keptVariables)
        if (own.contains(QLatin1String(name)))
            kept.insert(QLatin1String(name), own.value(QLatin1String(name)));
    return kept;
}

// Runs in the child between fork and exec: only calls that are safe there.
void limitChild(const Limits& limits)
{
    // A session of its own has no controlling terminal, so nothing it does reaches the
    // terminal the program was started from.
    setsid();
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds)};
    const rlimit space{rlim_t(limits.addressSpaceBytes), rlim_t(limits.addressSpaceBytes)};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &space);
    // A child never outlives the program that waits for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing the program has open (its stores, its sockets) reaches the child: only the
    // standard channels stay across exec.
    if (syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        for (int fd = 3; rlim_t(fd) < files.rlim_cur; ++fd)
            fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
}

// How long a cancelled run may go on, and a run whose reply is whole may take to end.
constexpr int cancelCheckMs = 50;
constexpr int endingMs = 5000;

bool isCancelled(const Limits& limits)
{
    return limits.cancelled && limits.cancelled();
}

bool isWhole(const Limits& limits, const QByteArray& output)
{
    return limits.whole && limits.whole(output);
}

// Reads what the program writes until it ends, runs past its time, writes too much, is
// cancelled or has written a whole reply.
QByteArray readUntilDone(QProcess& process, const Limits& limits)
{
    RunClock clock(process.processId(), limits.wallMs, limits.workMs);
    QByteArray output;
    reserveAnswer(output, std::min(limits.expectedOutput, limits.maxOutput));
    while (process.state() != QProcess::NotRunning && !clock.hasExpired() && output.size() <= limits.maxOutput &&
           !isCancelled(limits) && !isWhole(limits, output)) {
        const qint64 wait = clock.remainingMs();
        process.waitForReadyRead(int(limits.cancelled ? std::min<qint64>(wait, cancelCheckMs) : wait));
        readInto(process, output);
    }
    if (isWhole(limits, output) && !process.waitForFinished(endingMs)) {
        qCInfo(lcPlatform) << process.program() << "did not end after its reply and was stopped";
        stop(process);
    }
    return output;
}

} // namespace

QString programAt(const QString& built, const QString& installed)
{
    return QFileInfo::exists(built) ? built : installed;
}

bool start(QProcess& process, const QString& program, const QStringList& arguments, const Limits& limits)
{
    process.setProgram(program);
    process.setArguments(arguments);
    process.setChildProcessModifier([limits] { limitChild(limits); });
    process.setProcessEnvironment(childEnvironment(limits));
    process.setWorkingDirectory(QStringLiteral("/"));
    // Its error output comes here, never to the program's own (a terminal, maybe): taken as
    // it comes, so that the child never waits on it, and logged only up to the bound.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto logged = std::make_shared<qsizetype>(0);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, [&process, program, logged] {
        const QByteArray said = process.readAllStandardError().left(maxErrorBytes - *logged);
        *logged += said.size();
        // Quoted and escaped: what a child writes is no command to the log's terminal.
        if (!said.isEmpty())
            qCInfo(lcPlatform) << program << "said:" << QString::fromUtf8(said);
    });
    process.start();
    if (!process.waitForStarted()) {
        qCWarning(lcPlatform) << program << "did not start:" << process.errorString();
        return false;
    }
    return true;
}

void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished();
}

void reserveAnswer(QByteArray& buffer, qsizetype size)
{
    if (size <= buffer.capacity())
        return;
    buffer.reserve(size);
    constexpr quintptr hugePage = 2 << 20;
    const auto begin = (quintptr(buffer.data()) + hugePage - 1) & ~(hugePage - 1);
    const auto end = (quintptr(buffer.data()) + quintptr(buffer.capacity())) & ~(hugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void readInto(QProcess& process, QByteArray& output)
{
    const qint64 available = process.bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype at = output.size();
    if (at + available > output.capacity())
        reserveAnswer(output, std::max(at + available, 2 * output.capacity()));
    output.resize(at + available);
    output.resize(at + std::max<qint64>(process.read(output.data() + at, available), 0));
}

Result<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input,
                       const Limits& limits)
{
    QProcess process;
    if (!start(process, program, arguments, limits))
        return couldNotBeRead();
    process.write(input);
    process.closeWriteChannel();
    QByteArray output = readUntilDone(process, limits);
    if (isWhole(limits, output))
        return output;
    if (process.state() != QProcess::NotRunning) {
        stop(process);
        if (isCancelled(limits))
            return platform::Error{QStringLiteral("The work was cancelled."), cancelled};
        qCWarning(lcPlatform) << program
                              << (output.size() > limits.maxOutput ? "wrote more than it was asked for"
                                                                   : "ran past its time and was stopped");
        return couldNotBeRead();
    }
    readInto(process, output);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || output.size() > limits.maxOutput) {
        qCInfo(lcPlatform) << program << "failed";
        return couldNotBeRead();
    }
    return output;
}

namespace {

// Images as the decoder writes them, one after the other, `count` of them and nothing after.
Result<QList<QImage>> readImages(const Result<QByteArray>& output, qsizetype count)
{
    if (!output)
        return output.error();
    QList<QImage> images;
    qsizetype at = 0;
    while (images.size() < count) {
        auto image = readPicture(*output, at);
        if (!image)
            return couldNotBeRead();
        images.append(std::move(*image));
    }
    if (at != output->size())
        return couldNotBeRead();
    return images;
}

QString number(int value)
{
    return QString::number(value);
}

} // namespace

Result<QByteArray> run(const QStringList& arguments, const QByteArray& input, qint64 maxOutput, qint64 pixels,
                       qint64 expectedOutput)
{
    auto budgeted = Budget::startRun();
    if (!budgeted) {
        qCInfo(lcPlatform) << "the decoder time of this work is spent";
        return couldNotBeRead();
    }
    QElapsedTimer clock;
    clock.start();
    const double scale = std::clamp(double(pixels) / double(pixelsWithinLimits), 1.0, double(maxLimitsScale));
    const qint64 wallMs = qint64(wallSeconds * 1000 * scale);
    const qint64 limitMs = std::min(wallMs, budgeted->limitMs().value_or(wallMs));
    const Limits limits{.wallMs = limitMs,
                        .cpuSeconds = int(std::clamp<qint64>((limitMs + 999) / 1000, 1, qint64(cpuSeconds * scale))),
                        .addressSpaceBytes = addressSpaceBytes,
                        .maxOutput = maxOutput,
                        .expectedOutput = expectedOutput,
                        .workMs = budgeted->limitMs()};
    // The pictures of one piece of work go to the decoders it keeps, one after another.
    auto output = budgeted->session() ? budgeted->session()->request(arguments, input, limits)
                                      : run(decoder(), arguments, input, limits);
    budgeted->charge(clock.elapsed());
    return output;
}

Result<PictureHeader> pictureHeader(const QByteArray& bytes)
{
    const auto output = run({QStringLiteral("header")}, bytes, replyOverhead);
    if (!output)
        return output.error();
    QDataStream in(*output);
    qint32 width = 0, height = 0, turned = 0;
    in >> width >> height >> turned;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0)
        return couldNotBeRead();
    return PictureHeader{QSize(width, height), turned != 0};
}

Result<QImage> picture(const QByteArray& bytes, const QSize& upright, const QSize& stored)
{
    if (upright.isEmpty())
        return couldNotBeRead();
    const qint64 pixels = qint64(upright.width()) * upright.height();
    auto images = readImages(run({QStringLiteral("picture"), number(upright.width()), number(upright.height())}, bytes,
                                 pixels * maxBytesPerPixel + replyOverhead,
                                 std::max(pixels, qint64(stored.width()) * stored.height()),
                                 pixels * expectedBytesPerPixel + replyOverhead),
                             1);
    if (!images)
        return images.error();
    if (images->first().size() != upright)
        return couldNotBeRead();
    return images->first();
}

Result<QList<QSizeF>> pdfPageSizes(const QByteArray& document)
{
    const auto output = run({QStringLiteral("pdf-sizes")}, document, maxPageSizesBytes);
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
    qint64 pixels = 0;
    for (const Page& page : pages) {
        arguments << number(page.number) << number(page.pixels.width()) << number(page.pixels.height());
        pixels += qint64(page.pixels.width()) * page.pixels.height();
    }
    const qint64 overhead = replyOverhead * pages.size();
    auto images = readImages(
        run(arguments, document, pixels * maxBytesPerPixel + overhead, 0, pixels * expectedBytesPerPixel + overhead),
        pages.size());
    if (!images)
        return images.error();
    for (qsizetype i = 0; i < pages.size(); ++i)
        if ((*images)[i].size() != pages[i].pixels)
            return couldNotBeRead();
    return images;
}

} // namespace platform::Sandbox
