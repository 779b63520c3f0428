#include "app/shell/SingleInstance.h"

#include "platform/log/Categories.h"

#include <QDataStream>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>
#include <optional>

namespace nimo {

namespace {
constexpr quint32 magic = 0x4e494d4f; // "NIMO"
constexpr char accepted = 'k';
} // namespace

QString SingleInstance::socketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/nimo.socket");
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

bool SingleInstance::handOver(Message message, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    message.answerBy = QDateTime::currentMSecsSinceEpoch() + timeoutMs;
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(encode(message));
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    return socket.waitForReadyRead(int(deadline.remainingTime())) && socket.read(1) == QByteArray(1, accepted);
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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

SingleInstance::~SingleInstance() = default;

SingleInstance::Listening SingleInstance::listen()
{
    const QString path = socketPath();
    // Listening puts a new socket in the place of whatever is there: first make sure no program
    // listens on it, even one too busy to answer. What is left is a socket of a program that
    // ended without closing it.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return Listening::taken;
    QLocalServer::removeServer(path);
    return server_->listen(path) ? Listening::yes : Listening::failed;
}

} // namespace nimo
