#include "app/shell/SingleInstance.h"

#include "platform/log/Categories.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nimo {

namespace {
constexpr quint32 magic = 0x4e494d4f; // "NIMO"
constexpr char accepted = 'k';
// How often a start looks again for the socket of a program that holds the lock but has not
// made its socket yet.
constexpr int connectRetryMs = 20;

// The user's runtime folder, or without one a folder of the user's own in the temporary folder,
// where every user may put files and links of any name.
QString runtimeFolder()
{
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return given.isEmpty() ? QDir::tempPath() + QStringLiteral("/nimo-%1").arg(::geteuid()) : given;
}

// Why the folder is not the user's alone, so that another user could put a lock or a socket of
// theirs in it; empty when it is the user's alone. The folder itself, not what a link names.
QString notOwnFolder(const QString& folder)
{
    struct stat status { };
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return qt_error_string(errno);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("it is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("it is not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if (status.st_mode & (S_IRWXG | S_IRWXO))
        return QStringLiteral("other users may use it");
    return {};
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

// The lock that the program holds for its lifetime, beside its socket.
QString SingleInstance::lockPath()
{
    return runtimeFolder() + QStringLiteral("/nimo.lock");
}

QString SingleInstance::socketPath()
{
    return runtimeFolder() + QStringLiteral("/nimo.socket");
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
    // The program that holds the lock makes its socket just after taking it, and a socket
    // left by a program that ended refuses until then.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        const auto error = socket.error();
        if (deadline.hasExpired() ||
            (error != QLocalSocket::ServerNotFoundError && error != QLocalSocket::ConnectionRefusedError))
            return HandOver::notTaken;
        QThread::msleep(connectRetryMs);
    }
    // The links and file names of a start are the user's business alone.
    if (!sameUser(socket.socketDescriptor())) {
        lockProblem_ = QStringLiteral("the program listening on %1 is another user's").arg(socketPath());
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
    const QString folder = runtimeFolder();
    // Made for the user alone where no runtime folder is given; one that is there already is
    // used only when it is the user's alone.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        ::mkdir(QFile::encodeName(folder).constData(), S_IRWXU);
    if (const QString problem = notOwnFolder(folder); !problem.isEmpty()) {
        lockProblem_ = QStringLiteral("its folder %1 is not this user's alone: %2").arg(folder, problem);
        qCWarning(lcApp).noquote() << "cannot use the runtime folder" << folder << ":" << problem;
        return Listening::noLock;
    }
    // Close-on-exec, so that no program this one starts holds the lock after it ends. The
    // system lets go of the lock when the program ends, however it ends. A link in its place is
    // not followed: whoever put it there would have the program make or lock a file of theirs.
    const QString lock = lockPath();
    lock_ = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    // Whatever socket is there is of a program that ended: only the lock's holder listens.
    const QString path = socketPath();
    QLocalServer::removeServer(path);
    return server_->listen(path) ? Listening::yes : Listening::noSocket;
}

} // namespace nimo
