#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;

namespace nimo {

class RuntimeFolder;

// One program per user: the start that takes the lock file in the user's runtime folder is the
// program, for as long as it lives, and listens on a socket beside it; every other start
// hands its arguments (links, files) to it and ends. Whether a program answers on the socket
// never decides who the program is: a busy one does not.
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
    enum class HandOver { taken, notTaken, otherUser };
    // Hands the message to a running program, waiting for its answer at most that long. Only to
    // a program of this user: one that listens as another user is handed nothing (`otherUser`,
    // lockProblem() says so).
    HandOver handOver(Message message, int timeoutMs = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    enum class Listening { yes, taken, noLock, noSocket };
    // Takes the lock, held until this object goes, and listens on a socket made anew: `taken`
    // when another program holds the lock (whether or not it answers), `noLock` when the lock
    // cannot be made or taken (lockProblem() says why), `noSocket` when the lock is held but the
    // socket cannot be made. Asked again, it answers as it did the first time. Both are in the
    // RuntimeFolder; when that cannot be used (another user's, open to others, a link), the lock
    // is not taken. Starts of another user are not answered.
    Listening listen();
    // Why the lock could not be made or taken, or the message not handed over; empty when it
    // was, or was not tried.
    QString lockProblem() const { return lockProblem_; }
    static QString lockPath();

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
    Listening takeLockAndListen();

    QLocalServer* server_;
    // Open for as long as the program listens: the socket is reached through it.
    std::unique_ptr<RuntimeFolder> folder_;
    int lock_ = -1;
    QString lockProblem_;
    std::optional<Listening> listening_;
};

} // namespace nimo
