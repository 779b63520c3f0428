#include "app/shell/SingleInstance.h"

#include "app/shell/RuntimeFolder.h"
#include "platform/log/Categories.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <cerrno>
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
const QString socketName = QStringLiteral("nimo.socket");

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
    return RuntimeFolder().path() + QLatin1Char('/') + lockName;
}

QString SingleInstance::socketPath()
{
    return RuntimeFolder().path() + QLatin1Char('/') + socketName;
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
    const RuntimeFolder folder;
    if (!folder.isOpen())
        return HandOver::notTaken;
    QLocalSocket socket;
    // The program that holds the lock makes its socket just after taking it, and a socket
    // left by a program that ended refuses until then.
    for (;;) {
        socket.connectToServer(folder.entryPath(socketName));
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
        lockProblem_ = QStringLiteral("the program listening on %1 is another user's")
                           .arg(folder.path() + QLatin1Char('/') + socketName);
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
    folder_ = std::make_unique<RuntimeFolder>();
    const QString folder = folder_->path();
    if (!folder_->isOpen()) {
        lockProblem_ =
            folder_->isShared()
                ? QStringLiteral("its folder %1 is not this user's alone: %2").arg(folder, folder_->problem())
                : QStringLiteral("its folder %1 cannot be opened: %2").arg(folder, folder_->problem());
        qCWarning(lcApp).noquote() << "cannot use the runtime folder" << folder << ":" << folder_->problem();
        return Listening::noLock;
    }
    // Close-on-exec, so that no program this one starts holds the lock after it ends. The
    // system lets go of the lock when the program ends, however it ends. A link in its place is
    // not followed: whoever put it there would have the program make or lock a file of theirs.
    const QString lock = folder + QLatin1Char('/') + lockName;
    lock_ = folder_->openFile(lockName);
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
    // Whatever socket is there is of a program that ended: only the lock's holder listens. It is
    // reached through the open folder, which keeps its path short enough for a socket too.
    folder_->remove(socketName);
    if (server_->listen(folder_->entryPath(socketName)))
        return Listening::yes;
    qCWarning(lcApp).noquote() << "cannot listen on" << folder + QLatin1Char('/') + socketName << ":"
                               << server_->errorString();
    return Listening::noSocket;
}

} // namespace nimo
