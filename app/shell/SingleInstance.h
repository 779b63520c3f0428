#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;

namespace nimo {

class RuntimeFolder;

// One program per library: the start that takes the lock file beside the library's own folder is
// the program, for as long as it lives, whatever runtime folder its environment names. It listens
// on a socket in its runtime folder and writes where into the lock file, so that every other
// start of the library, of any environment, hands its arguments (links, files) to it and ends.
// Whether a program answers on the socket never decides who the program is: a busy one does not.
// A library on a folder nobody can write keeps its lock, and the socket, in the user's own folder
// in the system's temporary folder instead, which every start of the user finds.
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

    // Where this environment's program of the library would listen: a name of the library's own,
    // so that programs of two libraries can share a runtime folder.
    static QString socketPath();
    enum class HandOver { taken, notTaken, otherUser, takesNothing };
    // How long a start waits for a program that runs to take its message, and for one that is
    // still starting: on a busy machine a start-up takes many seconds, and a running program may
    // go unscheduled for several; a start that gave up on it would lose its links although
    // nothing is wrong.
    static constexpr int answerWaitMs = 10000;
    static constexpr int startingWaitMs = 30000;
    // Hands the message to the running program where its lock file says it listens, waiting for
    // its answer at most that long, or while the lock says that the program is starting, at most
    // startingWaitMs. Only to a program of this user: one that listens as another user is handed
    // nothing (`otherUser`, lockProblem() says so). A program that can take nothing from later
    // starts has said why in its lock (`takesNothing`, lockProblem() says why).
    HandOver handOver(Message message, int timeoutMs = answerWaitMs);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    enum class Listening { yes, taken, noLock, noSocket };
    // Takes the lock, held until this object goes, and listens on a socket made anew: `taken`
    // when another program holds the lock (whether or not it answers), `noLock` when the lock
    // cannot be made or taken (lockProblem() says why), `noSocket` when the lock is held but the
    // socket cannot be made, for one in the RuntimeFolder, which cannot be used when it is
    // another user's, open to others or a link. Asked again, it answers as it did the first
    // time. Starts of another user are not answered.
    Listening listen();
    // Says in the lock that the program has started: later starts wait for it as for a program
    // that runs. Until then they wait longer, as for one that is starting.
    void started();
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
    // Whether the program listens in its runtime folder, and the lock says where.
    bool listenInRuntimeFolder();
    // Says why in the lock, for the starts that will find no socket to hand their links to.
    void takesNothing(const QString& why);
    HandOver send(QLocalSocket& socket, const QString& listening, const Message& message,
                  const QDeadlineTimer& deadline);

    QLocalServer* server_;
    // Open for as long as the program listens: the socket, and a lock kept there, are reached
    // through it.
    std::unique_ptr<RuntimeFolder> folder_;
    int lock_ = -1;
    // Where the lock was looked for: beside the library, or in the user's own folder for a library
    // that cannot be written.
    QString lockEntry_;
    QByteArray recordedSocket_;
    QString lockProblem_;
    std::optional<Listening> listening_;
};

} // namespace nimo
