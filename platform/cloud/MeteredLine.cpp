#include "platform/cloud/MeteredLine.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// The most taken from the server at once.
constexpr qint64 kChunkBytes = 128 * 1024;
// How long a write to the server waits for room before the line is taken for lost.
constexpr int kWriteWaitMilliseconds = 10000;

bool sendAll(int socket, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        pollfd writable{socket, POLLOUT, 0};
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || ::poll(&writable, 1, kWriteWaitMilliseconds) <= 0)
            return false;
    }
    return true;
}

} // namespace

MeteredLine::MeteredLine(int socket) : socket_(socket)
{
    int pair[2];
    if (socket < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0)
        return;
    const int real = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    // The library's number now leads to the pair; its end reads without waiting, as its
    // socket did.
    if (real < 0 || ::dup3(pair[0], socket, O_CLOEXEC) < 0) {
        if (real >= 0)
            ::close(real);
        ::close(pair[0]);
        ::close(pair[1]);
        return;
    }
    ::close(pair[0]);
    real_ = real;
    ours_ = pair[1];
}

MeteredLine::~MeteredLine()
{
    close();
}

qint64 MeteredLine::letThrough(qint64 most, int milliseconds, int wake)
{
    if (!ok() || ended_)
        return -1;
    if (!pending_.isEmpty())
        return flushPending() ? 0 : -1;
    pollfd ready[3] = {{real_, POLLIN, 0}, {ours_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(ready, wake >= 0 ? 3 : 2, milliseconds) <= 0)
        return 0;
    if ((ready[1].revents & POLLIN) && !carryUp())
        return -1;
    if (!(ready[0].revents & (POLLIN | POLLHUP | POLLERR)) || most <= 0)
        return 0;
    pending_.resize(std::min(most, kChunkBytes));
    const ssize_t n = ::recv(real_, pending_.data(), size_t(pending_.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        pending_.clear();
        return 0;
    }
    if (n <= 0) {
        // The library reads the end where it would have read the server's.
        pending_.clear();
        ended_ = true;
        ::shutdown(ours_, SHUT_WR);
        return -1;
    }
    pending_.resize(n);
    return flushPending() ? n : -1;
}

qint64 MeteredLine::unread() const
{
    int waiting = 0;
    if (!ok() || ::ioctl(socket_, FIONREAD, &waiting) != 0)
        waiting = 0;
    return waiting + pending_.size();
}

void MeteredLine::close()
{
    if (!ok())
        return;
    carryUp();
    ::dup3(real_, socket_, O_CLOEXEC);
    ::close(real_);
    ::close(ours_);
    real_ = ours_ = -1;
}

// Puts into the pair what it has room for; the rest waits for the library to read.
bool MeteredLine::flushPending()
{
    while (!pending_.isEmpty()) {
        const ssize_t n = ::send(ours_, pending_.constData(), size_t(pending_.size()), MSG_NOSIGNAL);
        if (n > 0)
            pending_.remove(0, n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// What the library wrote (TLS may answer the server while it reads) goes on to the server.
bool MeteredLine::carryUp()
{
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(ours_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0 && !sendAll(real_, buffer, n))
            return false;
        if (n <= 0)
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

} // namespace platform
