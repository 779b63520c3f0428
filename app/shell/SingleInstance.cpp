#include "app/shell/SingleInstance.h"

#include "app/shell/RuntimeFolder.h"
#include "framework/model/SharedDefaults.h"
#include "platform/appgroup/AppGroup.h"
#include "platform/log/Categories.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nimo {

namespace {
constexpr quint32 magic = 0x4e494d4f; // "NIMO"
constexpr char accepted = 'k';
// The lines of the lock after where its holder listens: starting until it has opened its window,
// then running; or, in place of where it listens, why it takes nothing from later starts.
const QByteArray startingLine = QByteArrayLiteral("starting");
const QByteArray runningLine = QByteArrayLiteral("running");
const QString takesNothingPrefix = QStringLiteral("takes nothing: ");
// How often a start looks again for the socket of a program that holds the lock but has not
// made its socket yet.
constexpr int connectRetryMs = 20;
const QString lockName = QStringLiteral("nimo.lock");
// A lock file that says more than this names no socket of a program.
constexpr int maxRecorded = 4096;

// The folder of the library, which every start of it shares whatever its runtime folder.
QString libraryFolder()
{
    return platform::Xdg::dataHome() + QLatin1Char('/') + pantry::appGroupIdentifier;
}

// A name of the library's own, so that programs of two libraries can share a runtime folder.
QString libraryName(const char* suffix)
{
    const QByteArray library =
        QCryptographicHash::hash(QFile::encodeName(libraryFolder()), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("nimo-%1.%2").arg(QString::fromLatin1(library), QLatin1String(suffix));
}

QString socketName()
{
    return libraryName("socket");
}

// What the lock's holder wrote of itself. A holder that has written nothing yet has only just
// taken the lock, and one that has not said that it runs is taken to be starting, whatever else
// a read in the middle of its write shows.
struct Recorded {
    QString socket;
    QString takesNothing;
    bool starting = true;
};

// Not blocking on whatever else stands in the lock's place.
Recorded recorded(const QString& lock)
{
    Recorded found;
    const int file = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return found;
    QByteArray bytes(maxRecorded, '\0');
    const ssize_t size = ::pread(file, bytes.data(), bytes.size(), 0);
    ::close(file);
    const QList<QByteArray> lines = size > 0 ? bytes.left(size).split('\n') : QList<QByteArray>();
    if (lines.isEmpty())
        return found;
    const QString first = QFile::decodeName(lines.front());
    if (first.startsWith(takesNothingPrefix))
        found.takesNothing = first.mid(takesNothingPrefix.size());
    else
        found.socket = first;
    found.starting = !(lines.size() > 2 && lines[1] == runningLine && lines[2].isEmpty());
    return found;
}

// Writes the whole record over what the lock said before.
bool record(int lock, const QByteArray& what)
{
    return ::pwrite(lock, what.constData(), size_t(what.size()), 0) == what.size() &&
           ::ftruncate(lock, what.size()) == 0;
}

// Whether the other end of a connected local socket runs as this user.
bool sameUser(qintptr socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// The reason an open or lock of the lock file failed, in words a user can act on.
QString lockError(int error)
{
    // Opened without following links, a link in its place fails as a loop would.
    if (error == ELOOP)
        return QStringLiteral("it is a symbolic link");
    return qt_error_string(error);
}

// Close-on-exec, so that no program this one starts holds the lock after it ends. A link in its
// place is not followed: whoever put it there would have the program make or lock a file of theirs.
int openLock(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  S_IRUSR | S_IWUSR);
}
} // namespace

// The lock that the program holds for its lifetime, beside the library's "Data" folder.
QString SingleInstance::lockPath()
{
    return libraryFolder() + QLatin1Char('/') + lockName;
}

QString SingleInstance::socketPath()
{
    return RuntimeFolder().path() + QLatin1Char('/') + socketName();
}

bool SingleInstance::fits(const Message& message)
{
    return message.arguments.size() <= maxArguments && encode(message).size() - 4 <= maxBytes;
}

QByteArray SingleInstance::encode(const Message& message)
{
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    const QStringList arguments = message.arguments.mid(0, maxArguments);
    out << magic << message.answerBy << message.workingFolder << quint32(arguments.size());
    for (const QString& argument : arguments)
        out << argument;
    QByteArray framed(4, '\0');
    qToBigEndian(quint32(body.size()), framed.data());
    return framed + body;
}

std::optional<SingleInstance::Message> SingleInstance::decode(const QByteArray& bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData());
    if (length > quint32(maxBytes) || bytes.size() - 4 != qsizetype(length))
        return std::nullopt;
    QDataStream in(bytes.mid(4));
    in.setVersion(QDataStream::Qt_6_4);
    quint32 tag = 0;
    quint32 count = 0;
    Message message;
    in >> tag >> message.answerBy >> message.workingFolder >> count;
    // The count is read before any argument so that a false one cannot reserve memory.
    if (in.status() != QDataStream::Ok || tag != magic || count > quint32(maxArguments))
        return std::nullopt;
    for (quint32 i = 0; i < count; ++i) {
        QString argument;
        in >> argument;
        message.arguments.append(argument);
    }
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return message;
}

SingleInstance::HandOver SingleInstance::handOver(Message message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const QDeadlineTimer whileStarting(std::max(timeoutMs, startingWaitMs));
    QLocalSocket socket;
    // The program that holds the lock writes where it listens just after taking it, and a socket
    // left by a program that ended refuses until then.
    for (;;) {
        const Recorded holder = recorded(lockEntry_.isEmpty() ? lockPath() : lockEntry_);
        if (!holder.takesNothing.isEmpty()) {
            lockProblem_ = holder.takesNothing;
            return HandOver::takesNothing;
        }
        // A program that is starting answers once it is up, however long a busy machine keeps it.
        if (holder.starting)
            deadline = whileStarting;
        const QFileInfo where(holder.socket);
        const RuntimeFolder folder(where.path());
        if (!holder.socket.isEmpty() && folder.isOpen()) {
            socket.connectToServer(folder.entryPath(where.fileName()));
            if (socket.waitForConnected(int(deadline.remainingTime()))) {
                message.answerBy = QDateTime::currentMSecsSinceEpoch() + deadline.remainingTime();
                return send(socket, holder.socket, message, deadline);
            }
            const auto error = socket.error();
            if (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError)
                return HandOver::notTaken;
        }
        if (deadline.hasExpired())
            return HandOver::notTaken;
        QThread::msleep(connectRetryMs);
    }
}

SingleInstance::HandOver SingleInstance::send(QLocalSocket& socket, const QString& listening, const Message& message,
                                              const QDeadlineTimer& deadline)
{
    // The links and file names of a start are the user's business alone.
    if (!sameUser(socket.socketDescriptor())) {
        lockProblem_ = QStringLiteral("the program listening on %1 is another user's").arg(listening);
        qCWarning(lcApp).noquote() << lockProblem_ << "- nothing was handed to it";
        return HandOver::otherUser;
    }
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return HandOver::notTaken;
    return socket.waitForReadyRead(int(deadline.remainingTime())) && socket.read(1) == QByteArray(1, accepted)
               ? HandOver::taken
               : HandOver::notTaken;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!sameUser(socket->socketDescriptor())) {
                qCWarning(lcApp) << "a start of another user was not answered";
                socket->abort();
                continue;
            }
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                if (buffer->size() > maxBytes + 4) {
                    qCWarning(lcApp) << "a start handed over more than a start may; it was refused";
                    socket->abort();
                    return;
                }
                if (buffer->size() < 4 || buffer->size() - 4 < qsizetype(qFromBigEndian<quint32>(buffer->constData())))
                    return;
                const auto message = decode(*buffer);
                buffer->clear();
                if (!message) {
                    qCWarning(lcApp) << "a start handed over something unreadable";
                    socket->abort();
                    return;
                }
                if (message->answerBy < QDateTime::currentMSecsSinceEpoch()) {
                    qCWarning(lcApp) << "a start gave up waiting before this program could take its files";
                    socket->abort();
                    return;
                }
                socket->write(QByteArray(1, accepted));
                socket->flush();
                emit received(*message);
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    // The socket goes while the lock is still held: once it is let go, the socket at that place
    // may be the next program's.
    server_->close();
    if (lock_ >= 0)
        ::close(lock_);
}

SingleInstance::Listening SingleInstance::listen()
{
    if (!listening_)
        listening_ = takeLockAndListen();
    return *listening_;
}

SingleInstance::Listening SingleInstance::takeLockAndListen()
{
    // The system lets go of the lock when the program ends, however it ends.
    lockEntry_ = lockPath();
    QDir().mkpath(libraryFolder());
    lock_ = openLock(lockEntry_);
    int error = errno;
    if (lock_ < 0 && (error == EROFS || error == EACCES)) {
        // A library that nobody can write cannot be written by a second program either: its
        // lock then lives where every start of this user meets, whatever runtime folder its
        // environment names, and still keeps one program to a library there.
        folder_ = RuntimeFolder::usersOwn();
        if (folder_->isOpen()) {
            lockEntry_ = folder_->entryPath(libraryName("lock"));
            lock_ = openLock(lockEntry_);
            error = errno;
            if (lock_ >= 0)
                qCInfo(lcApp).noquote() << "the library's folder" << libraryFolder() << "cannot be written; its lock is"
                                        << folder_->path() + QLatin1Char('/') + libraryName("lock");
        }
    }
    if (lock_ < 0) {
        lockProblem_ = lockError(error);
        qCWarning(lcApp) << "cannot make the lock" << lockPath() << ":" << lockProblem_;
        return Listening::noLock;
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(lock_);
        lock_ = -1;
        if (error == EWOULDBLOCK)
            return Listening::taken;
        lockProblem_ = lockError(error);
        qCWarning(lcApp) << "cannot take the lock" << lockPath() << ":" << lockProblem_;
        return Listening::noLock;
    }
    // What the lock says names the socket of a program that ended.
    if (::ftruncate(lock_, 0) != 0)
        qCWarning(lcApp) << "cannot empty the lock" << lockPath() << ":" << qt_error_string(errno);
    return listenInRuntimeFolder() ? Listening::yes : Listening::noSocket;
}

void SingleInstance::started()
{
    if (lock_ >= 0 && !recordedSocket_.isEmpty() && !record(lock_, recordedSocket_ + '\n' + runningLine + '\n'))
        qCWarning(lcApp) << "cannot write that the program runs into" << lockPath() << ":" << qt_error_string(errno);
}

bool SingleInstance::listenInRuntimeFolder()
{
    if (!folder_)
        folder_ = std::make_unique<RuntimeFolder>();
    const QString folder = folder_->path();
    if (!folder_->isOpen()) {
        takesNothing((folder_->isShared() ? QStringLiteral("its folder %1 is not this user's alone: %2")
                                          : QStringLiteral("its folder %1 cannot be opened: %2"))
                         .arg(folder, folder_->problem()));
        return false;
    }
    // Whatever socket is there is of a program of the library that ended: only the lock's holder
    // listens. It is reached through the open folder, which keeps its path short enough for a
    // socket too.
    const QString name = socketName();
    const QString socket = folder + QLatin1Char('/') + name;
    folder_->remove(name);
    if (!server_->listen(folder_->entryPath(name))) {
        takesNothing(QStringLiteral("it cannot listen on %1: %2").arg(socket, server_->errorString()));
        return false;
    }
    recordedSocket_ = QFile::encodeName(socket);
    if (!record(lock_, recordedSocket_ + '\n' + startingLine + '\n'))
        qCWarning(lcApp) << "cannot write where the program listens into" << lockPath() << ":"
                         << qt_error_string(errno);
    return true;
}

void SingleInstance::takesNothing(const QString& why)
{
    qCWarning(lcApp).noquote() << "no socket for later starts:" << why;
    // Later starts read why here, rather than wait for an answer that cannot come.
    if (!record(lock_, QFile::encodeName(takesNothingPrefix + why) + '\n'))
        qCWarning(lcApp) << "cannot write why into" << lockPath() << ":" << qt_error_string(errno);
}

} // namespace nimo
