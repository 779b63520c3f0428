#include "platform/sandbox/Serving.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>
#include <cerrno>
#include <limits>
#include <unistd.h>

namespace platform::Sandbox::Serving {

namespace {

// Lengths of the arguments and of the input.
constexpr qsizetype requestHeaderSize = 12;
// The arguments of a request are a few words and numbers; a PDF's pages take three each.
constexpr quint32 maxArgumentBytes = 16 * 1024 * 1024;

bool readExactly(int descriptor, char* into, qint64 size)
{
    while (size > 0) {
        const ssize_t got = ::read(descriptor, into, size_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        size -= got;
    }
    return true;
}

} // namespace

QByteArray request(const QStringList& arguments, const QByteArray& input)
{
    QByteArray words;
    QDataStream out(&words, QIODevice::WriteOnly);
    out << arguments;
    QByteArray head(requestHeaderSize, '\0');
    qToBigEndian(quint32(words.size()), head.data());
    qToBigEndian(quint64(input.size()), head.data() + 4);
    return head + words + input;
}

std::optional<Request> readRequest(int descriptor)
{
    QByteArray head(requestHeaderSize, '\0');
    if (!readExactly(descriptor, head.data(), head.size()))
        return std::nullopt;
    const quint32 wordBytes = qFromBigEndian<quint32>(head.constData());
    const quint64 inputBytes = qFromBigEndian<quint64>(head.constData() + 4);
    if (wordBytes > maxArgumentBytes || inputBytes > quint64(std::numeric_limits<qsizetype>::max()))
        return std::nullopt;
    QByteArray words(wordBytes, Qt::Uninitialized);
    if (!readExactly(descriptor, words.data(), words.size()))
        return std::nullopt;
    Request request;
    QDataStream in(words);
    in >> request.arguments;
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    request.input.resize(qsizetype(inputBytes));
    if (!readExactly(descriptor, request.input.data(), request.input.size()))
        return std::nullopt;
    return request;
}

QByteArray replyHead(const std::optional<QByteArray>& answer)
{
    QByteArray head(replyHeaderSize, '\0');
    head[0] = answer ? 1 : 0;
    qToBigEndian(quint64(answer ? answer->size() : 0), head.data() + 1);
    return head;
}

ReplyHeader replyHeader(const QByteArray& bytes)
{
    const quint64 length = qFromBigEndian<quint64>(bytes.constData() + 1);
    return {bytes[0] == 1, length > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(length)};
}

} // namespace platform::Sandbox::Serving
