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
    // What one start hands over: its working folder (for relative file names) and arguments.
    struct Message {
        QString workingFolder;
        QStringList arguments;
    };

    static QString socketPath();
    // Hands the message to a running program; true when it took it.
    static bool handOver(const Message& message, int timeoutMs = 3000);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;
    // Starts listening; false when another program listens already or the socket cannot be made.
    bool listen();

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
