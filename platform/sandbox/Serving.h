#pragma once

#include <QByteArray>
#include <QStringList>
#include <optional>

// How the program talks to a decoder that draws one picture after another (Session.h), on its
// standard input and output: a request is its arguments and its input, each after its length;
// a reply is whether the request was answered, the length of the answer and the answer.
namespace platform::Sandbox::Serving {

// The argument that has the decoder serve requests until its input ends.
inline const QString command = QStringLiteral("serve");

QByteArray request(const QStringList& arguments, const QByteArray& input);
struct Request {
    QStringList arguments;
    QByteArray input;
};
// The next request read from the descriptor; none at its end or where it does not parse.
std::optional<Request> readRequest(int descriptor);

// What a reply starts with: whether the request was answered and how long the answer is, which
// follows it.
QByteArray replyHead(const std::optional<QByteArray>& answer);
constexpr qsizetype replyHeaderSize = 9;
struct ReplyHeader {
    bool answered;
    qint64 length;
};
// The header at the start of the bytes, which hold at least `replyHeaderSize`.
ReplyHeader replyHeader(const QByteArray& bytes);

} // namespace platform::Sandbox::Serving
