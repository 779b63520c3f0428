#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <sys/types.h>

namespace platform {

// Stands between a connection's socket and the library that reads it, for as long as it is
// open: the library's socket number leads to one end of a pair, and only the bytes let through
// from the server reach it. So a server that sends more than asked never puts more into the
// process than was let through, however long the messages it declares or however fast it
// sends, over TLS or not. What the library writes goes on to the server as the server takes it,
// never waiting for room there: a server that stops reading holds up the library, which sends
// without waiting, not the line.
class MeteredLine {
public:
    // How long close() waits by default for the server to take what the library wrote.
    static constexpr int closeMilliseconds = 10000;

    explicit MeteredLine(int socket);
    ~MeteredLine();
    MeteredLine(const MeteredLine&) = delete;
    MeteredLine& operator=(const MeteredLine&) = delete;

    // Whether it stands between them; if not, the library reads its socket as before.
    bool ok() const { return real_ >= 0; }
    // Whether the library's socket number still leads to the pair: the library closes it to try
    // another address, and the number may then name a new socket of its own.
    bool inPlace() const;

    // Lets through at most `most` bytes that the server sent, waiting up to `milliseconds` (-1:
    // as long as it takes) for any, or until `wake` can be read, and carries on what the
    // library wrote as far as the server takes it: how many, or -1 once the server's side has
    // ended (the library then sees the end).
    qint64 letThrough(qint64 most, int milliseconds, int wake = -1);
    // Bytes let through that the library has not read yet.
    qint64 unread() const;
    // What the server's side took of what went on to it: the bytes carried on, less those its
    // socket still holds. It grows while the server takes a statement, on a slow line too, and
    // stands still once the server stops reading.
    qint64 taken() const;
    // Whether some of what the library wrote has not reached the server's side yet: it waits
    // here, or in the socket, for the server to take it.
    bool holdsUnsent() const;
    // Gives the library its socket back once what it wrote went on to the server, or after
    // `milliseconds` (0 for a connection about to be dropped): what the server did not take by
    // then is lost, as are bytes let through and not read, so the library is to read them first.
    // A pair the library closed meanwhile is let go of, as abandon() does.
    void close(int milliseconds = closeMilliseconds);
    // Lets go of a line whose pair the library closed (inPlace() is false): the number is the
    // library's again, and the server's socket ends with the line.
    void abandon();

private:
    qint64 end();
    bool flushPending();
    bool carryUp();
    bool sendUp();
    qint64 held() const;

    int socket_;
    // The pair's end that the library's number leads to, as the system names it.
    dev_t pairDevice_ = 0;
    ino_t pairNode_ = 0;
    // The server's socket, and the pair's end this side writes to.
    int real_ = -1;
    int ours_ = -1;
    // Bytes taken from the server that the pair did not hold yet, and bytes the library wrote
    // that the server did not take yet.
    QByteArray pending_;
    QByteArray up_;
    bool ended_ = false;
    qint64 carried_ = 0;
};

} // namespace platform
