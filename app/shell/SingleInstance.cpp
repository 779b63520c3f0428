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

QString socketName()
{
    const QByteArray library =
        QCryptographicHash::hash(QFile::encodeName(libraryFolder()), QCryptographicHash::Sha256).toHex().left(16);
    return QStringLiteral("nimo-%1.socket").arg(QString::fromLatin1(library));
}

// Where the lock's holder listens, as it wrote it; empty while it has written nothing. Not
// blocking on whatever else stands in the lock's place.
QString recordedSocket()
{
    const int file =
        ::open(QFile::encodeName(SingleInstance::lockPath()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0)
        return {};
    QByteArray recorded(maxRecorded, '\0');
    const ssize_t size = ::pread(file, recorded.data(), recorded.size(), 0);
    ::close(file);
    return size > 0 ? QFile::decodeName(recorded.left(size)) : QString();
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
    const QDeadlineTimer deadline(timeoutMs);
    message.answerBy = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    QLocalSocket socket;
    // The program that holds the lock writes where it listens just after taking it, and a socket
    // left by a program that ended refuses until then.
    for (;;) {
        const QString listening = recordedSocket();
        const QFileInfo where(listening);
        const RuntimeFolder folder(where.path());
        if (!listening.isEmpty() && folder.isOpen()) {
            socket.connectToServer(folder.entryPath(where.fileName()));
            if (socket.waitForConnected(int(deadline.remainingTime())))
                return send(socket, listening, message, deadline);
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
    // Close-on-exec, so that no program this one starts holds the lock after it ends. The
    // system lets go of the lock when the program ends, however it ends. A link in its place is
    // not followed: whoever put it there would have the program make or lock a file of theirs.
    const QString lock = lockPath();
    QDir().mkpath(libraryFolder());
    lock_ = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                   S_IRUSR | S_IWUSR);
    if (lock_ < 0) {
        lockProblem_ = lockError(errno);
        qCWarning(lcApp) << "cannot make the lock" << lock << ":" << lockProblem_;
        return Listening::noLock;
    }
    if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_);
        lock_ = -1;
        if (error == EWOULDBLOCK)
            return Listening::taken;
        lockProblem_ = lockError(error);
        qCWarning(lcApp) << "cannot take the lock" << lock << ":" << lockProblem_;
        return Listening::noLock;
    }
    // What the lock says names the socket of a program that ended.
    if (::ftruncate(lock_, 0) != 0)
        qCWarning(lcApp) << "cannot empty the lock" << lock << ":" << qt_error_string(errno);
    return listenInRuntimeFolder() ? Listening::yes : Listening::noSocket;
}

bool SingleInstance::listenInRuntimeFolder()
{
    folder_ = std::make_unique<RuntimeFolder>();
    const QString folder = folder_->path();
    if (!folder_->isOpen()) {
        qCWarning(lcApp).noquote() << "no socket for later starts:"
                                   << (folder_->isShared()
                                           ? QStringLiteral("its folder %1 is not this user's alone: %2")
                                           : QStringLiteral("its folder %1 cannot be opened: %2"))
                                          .arg(folder, folder_->problem());
        return false;
    }
    // Whatever socket is there is of a program of the library that ended: only the lock's holder
    // listens. It is reached through the open folder, which keeps its path short enough for a
    // socket too.
    const QString name = socketName();
    const QString socket = folder + QLatin1Char('/') + name;
    folder_->remove(name);
    if (!server_->listen(folder_->entryPath(name))) {
        qCWarning(lcApp).noquote() << "cannot listen on" << socket << ":" << server_->errorString();
        return false;
    }
    const QByteArray recorded = QFile::encodeName(socket);
    if (::pwrite(lock_, recorded.constData(), size_t(recorded.size()), 0) != recorded.size())
        qCWarning(lcApp) << "cannot write where the program listens into" << lockPath() << ":" << qt_error_string(errno);
    return true;
}

} // namespace nimo
