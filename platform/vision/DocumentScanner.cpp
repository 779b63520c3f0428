#include "platform/vision/DocumentScanner.h"

#include "platform/dispatch/Queue.h"
#include "platform/sandbox/Framing.h"
#include "platform/sandbox/Sandbox.h"
#include "platform/vision/ScannerReply.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace platform::Vision {

// SANE sessions run in the scanner program (ScannerMain.cpp): a backend that hangs or crashes
// (their reader threads can deadlock when cancelled) ends that child, never the scanner's
// queue or the program waiting for it at exit.
namespace {

QString scanner()
{
    static const QString path =
        Sandbox::programAt(QStringLiteral(NIMO_SCANNER_BUILT), QStringLiteral(NIMO_SCANNER_INSTALLED));
    return path;
}

// A full feeder at a slow scanner takes minutes; a session running longer is taken for hung.
constexpr qint64 scanMs = 10 * 60 * 1000;
// Scanners on the network take a while to answer when listed.
constexpr qint64 listMs = 60 * 1000;
// Address space of a session: the backends, and a page as sent and as drawn.
constexpr qint64 sessionBytes = 3 * ScannerReply::maximumPageBytes;
// What a record holds besides its body, and a picture besides its pixels.
constexpr qint64 recordOverhead = 64;

// Set as the program ends (see `async`).
std::atomic<bool> ending = false;

Error failure(const QString& message, int code = DocumentScanner::scanFailed)
{
    return Error{message, code};
}

Error garbled()
{
    return failure(QStringLiteral("The scanner's driver sent something that cannot be read."));
}

// Whether the output holds the reply's last record whole.
bool whole(const QByteArray& output)
{
    qint64 at = 0;
    while (output.size() - at >= 8) {
        const auto kind = qFromBigEndian<qint32>(output.constData() + at);
        const auto length = qFromBigEndian<quint32>(output.constData() + at + 4);
        at += 8 + (length == 0xFFFFFFFF ? 0 : length);
        if (kind == ScannerReply::end)
            return at <= output.size();
    }
    return false;
}

// Runs a session in the scanner program; the bodies of the records of `kind` it sent, or the
// error it ended with.
Result<QList<QByteArray>> session(const QStringList& arguments, ScannerReply::Kind kind, qint64 wallMs,
                                  const std::atomic<bool>* cancel)
{
    const auto cancelled = [cancel] { return ending || (cancel && *cancel); };
    if (cancelled())
        return failure(QStringLiteral("The scan was cancelled."), DocumentScanner::cancelled);
    const qint64 maxOutput = DocumentScanner::maximumPages * (ScannerReply::maximumPageBytes + recordOverhead);
    Sandbox::Limits limits{wallMs, int(wallMs / 1000), sessionBytes, maxOutput, cancelled, whole};
    // A backend takes its settings from the environment: where its configuration is, what to log.
    limits.inheritsEnvironment = true;
    const auto output = Sandbox::run(scanner(), arguments, {}, limits);
    if (!output && output.error().code == Sandbox::cancelled)
        return failure(QStringLiteral("The scan was cancelled."), DocumentScanner::cancelled);
    if (!output)
        return failure(QStringLiteral("The scanner's driver stopped without finishing."));
    QDataStream in(*output);
    QList<QByteArray> bodies;
    while (true) {
        qint32 recordKind = 0;
        QByteArray body;
        in >> recordKind >> body;
        if (in.status() != QDataStream::Ok || body.size() > ScannerReply::maximumPageBytes + recordOverhead)
            return garbled();
        if (recordKind == ScannerReply::end)
            return in.atEnd() ? Result<QList<QByteArray>>(bodies) : garbled();
        if (recordKind == ScannerReply::error) {
            QDataStream error(body);
            qint32 code = 0;
            QString message;
            error >> code >> message;
            if (error.status() != QDataStream::Ok)
                return garbled();
            return failure(message, code == DocumentScanner::noDevice ? code : DocumentScanner::scanFailed);
        }
        if (recordKind != kind)
            return garbled();
        bodies.append(body);
    }
}

// SANE's configuration folders as its backends read them: those SANE_CONFIG_DIR names (the
// defaults too when it ends in a colon), else the defaults, the first of which is the session's
// working folder, the root.
QStringList configurationFolders()
{
    const QStringList defaults{QStringLiteral("/"), QStringLiteral("/etc/sane.d")};
    if (!qEnvironmentVariableIsSet("SANE_CONFIG_DIR"))
        return defaults;
    const QString named = qEnvironmentVariable("SANE_CONFIG_DIR");
    QStringList folders = named.split(u':', Qt::SkipEmptyParts);
    if (named.endsWith(u':'))
        folders += defaults;
    return folders;
}

// The first of the folders that holds the file.
QString configurationFile(const QStringList& folders, const QString& name)
{
    for (const QString& folder : folders)
        if (QFileInfo(QDir(folder).filePath(name)).isFile())
            return QDir(folder).filePath(name);
    return {};
}

// The backends a configuration file lists, one a line; "#" starts a comment line.
QStringList backendsIn(const QString& path)
{
    QFile file(path);
    QStringList names;
    // A configuration file is a few lines: one that is not is none.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString name = QString::fromUtf8(line).trimmed();
        if (!name.isEmpty() && !name.startsWith(u'#'))
            names.append(name);
    }
    return names;
}

// The backends SANE is told to load: those of "dll.conf", and of the files in the first "dll.d"
// folder there is.
QStringList configuredBackends()
{
    const QStringList folders = configurationFolders();
    QStringList names = backendsIn(configurationFile(folders, QStringLiteral("dll.conf")));
    for (const QString& folder : folders) {
        const QDir parts(QDir(folder).filePath(QStringLiteral("dll.d")));
        if (!parts.exists())
            continue;
        for (const QString& part : parts.entryList(QDir::Files | QDir::Readable, QDir::Name))
            if (!part.endsWith(u'~') && !part.endsWith(u'#'))
                names += backendsIn(parts.filePath(part));
        break;
    }
    return names;
}

} // namespace

bool DocumentScanner::isSupported()
{
    // A backend is there when its library is where SANE loads it from.
    QStringList libraries = qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts);
    libraries.append(QStringLiteral(NIMO_SANE_BACKENDS));
    for (const QString& backend : configuredBackends()) {
        // A name is a plain word; one with a path in it loads nothing.
        if (backend.contains(u'/'))
            continue;
        for (const QString& folder : libraries)
            if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral("libsane-%1.so.1").arg(backend))))
                return true;
    }
    return false;
}

Result<QList<DocumentScanner::Device>> DocumentScanner::devices()
{
    const auto bodies = session({QStringLiteral("scanners")}, ScannerReply::device, listMs, nullptr);
    if (!bodies)
        return bodies.error();
    QList<Device> found;
    for (const QByteArray& body : *bodies) {
        QDataStream in(body);
        Device device;
        in >> device.name >> device.vendor >> device.model;
        if (in.status() != QDataStream::Ok)
            return garbled();
        found.append(device);
    }
    if (found.isEmpty())
        return failure(QStringLiteral("No document scanner was found."), noDevice);
    return found;
}

Result<QList<QImage>> DocumentScanner::scan(const QString& deviceName, const std::atomic<bool>* cancel)
{
    const auto bodies = session({QStringLiteral("scan"), deviceName}, ScannerReply::page, scanMs, cancel);
    if (!bodies)
        return bodies.error();
    QList<QImage> pages;
    for (const QByteArray& body : *bodies) {
        qsizetype at = 0;
        auto page = Sandbox::readPicture(body, at);
        if (!page || at != body.size())
            return garbled();
        pages.append(std::move(*page));
    }
    return pages;
}

void DocumentScanner::async(std::function<void()> work)
{
    static const std::shared_ptr<Queue> queue = Queue::serial(QStringLiteral("scanner"));
    // Work still running at exit would report to a main queue that is already gone, so the
    // application waits for it as it ends: moments, since its sessions are stopped first.
    static const bool waitedForAtExit = [] {
        qAddPostRoutine([] {
            ending = true;
            queue->sync([] {});
        });
        return true;
    }();
    Q_UNUSED(waitedForAtExit);
    queue->async(std::move(work));
}

} // namespace platform::Vision
