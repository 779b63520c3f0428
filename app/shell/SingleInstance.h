#pragma once

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace nimo {

// One program per user: the first start listens on a socket in the user's runtime folder; a
// later start hands its arguments (links, files) to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What one start hands over: its working folder (for relative file names) and arguments,
    // and until when it waits for the answer (milliseconds since the epoch): a program that
    // reads it later drops it, for the start has told its user that nothing was opened.
    struct Message {
        QString workingFolder;
        QStringList arguments;
        qint64 answerBy = 0;
    };

    static QString socketPath();
    // Hands the message to a running program, waiting for its answer at most that long; true
    // when it took it.
    static bool handOver(Message message, int timeoutMs = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    enum class Listening { yes, taken, failed };
    // Starts listening: `taken` when another program listens on the socket already (whether or
    // not it answers), `failed` when the socket cannot be made.
    Listening listen();

    // What may arrive of a message: this many arguments, this many bytes in all.
    static constexpr int maxArguments = 256;
    static constexpr int maxBytes = 1 << 20;
    // Whether the message is within those limits, so that a running program takes it whole.
    static bool fits(const Message& message);
    static QByteArray encode(const Message& message);
    static std::optional<Message> decode(const QByteArray& bytes);

signals:
    void received(const nimo::SingleInstance::Message& message);

private:
    QLocalServer* server_;
};

} // namespace nimo
