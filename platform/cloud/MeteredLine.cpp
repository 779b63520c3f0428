#include "platform/cloud/MeteredLine.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The most taken from the server at once, and from the library.
constexpr qint64 kChunkBytes = 128 * 1024;
constexpr qint64 kUpBytes = 64 * 1024;

// Sends what `socket` takes of `bytes` without waiting, and drops that from them: whether the
// socket still stands.
bool sendWhatFits(int socket, QByteArray& bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t n = ::send(socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            bytes.remove(0, n);
        else if (n == 0 || errno != EINTR)
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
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
    struct stat pairEnd {};
    if (::fstat(pair[0], &pairEnd) == 0) {
        pairDevice_ = pairEnd.st_dev;
        pairNode_ = pairEnd.st_ino;
    }
    ::close(pair[0]);
    real_ = real;
    ours_ = pair[1];
}

bool MeteredLine::inPlace() const
{
    struct stat now {};
    return ok() && ::fstat(socket_, &now) == 0 && now.st_dev == pairDevice_ && now.st_ino == pairNode_;
}

void MeteredLine::abandon()
{
    if (!ok())
        return;
    ::close(real_);
    ::close(ours_);
    real_ = ours_ = -1;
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
    // While the server has no room for what the library wrote, the line takes no more of it.
    const bool held = !up_.isEmpty();
    pollfd ready[3] = {
        {real_, short(held ? POLLIN | POLLOUT : POLLIN), 0}, {held ? -1 : ours_, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(ready, wake >= 0 ? 3 : 2, milliseconds) <= 0)
        return 0;
    // A server that takes nothing more has gone: the library reads what it sent last, then the
    // end.
    const bool gone = ((ready[0].revents & POLLOUT) || (ready[1].revents & POLLIN)) && !carryUp();
    if (!gone && !(ready[0].revents & (POLLIN | POLLHUP | POLLERR)))
        return 0;
    if (most <= 0)
        return gone ? end() : 0;
    pending_.resize(std::min(most, kChunkBytes));
    const ssize_t n = ::recv(real_, pending_.data(), size_t(pending_.size()), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        pending_.clear();
        return gone ? end() : 0;
    }
    if (n <= 0)
        return end();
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

qint64 MeteredLine::taken() const
{
    return carried_ - held();
}

bool MeteredLine::holdsUnsent() const
{
    return !up_.isEmpty() || held() > 0;
}

// What the server's socket holds of what went on to it, not taken by the other side yet.
qint64 MeteredLine::held() const
{
    int held = 0;
    if (!ok() || ::ioctl(real_, SIOCOUTQ, &held) != 0)
        held = 0;
    return held;
}

void MeteredLine::close(int milliseconds)
{
    // A number the library closed (it does so once it finds the server gone) may name a file of
    // someone else's by now: it is not taken back.
    if (!inPlace())
        return abandon();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (carryUp() && !up_.isEmpty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd room{real_, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&room, 1, int(left.count())) <= 0)
            break;
    }
    ::dup3(real_, socket_, O_CLOEXEC);
    ::close(real_);
    ::close(ours_);
    real_ = ours_ = -1;
}

// The library reads the end where it would have read the server's.
qint64 MeteredLine::end()
{
    pending_.clear();
    ended_ = true;
    ::shutdown(ours_, SHUT_WR);
    return -1;
}

// Puts into the pair what it has room for; the rest waits for the library to read.
bool MeteredLine::flushPending()
{
    return sendWhatFits(ours_, pending_);
}

// What the library wrote (a statement, or TLS answering the server while it reads) goes on to
// the server as far as it takes it; the rest waits for room there.
bool MeteredLine::carryUp()
{
    while (up_.isEmpty() || sendUp()) {
        if (!up_.isEmpty())
            return true;
        up_.resize(kUpBytes);
        const ssize_t n = ::recv(ours_, up_.data(), size_t(up_.size()), MSG_DONTWAIT);
        up_.resize(std::max<ssize_t>(n, 0));
        if (n == 0 || (n < 0 && errno != EINTR))
            return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return false;
}

// Sends what the server's socket takes of what the library wrote, counting it: whether the
// socket still stands.
bool MeteredLine::sendUp()
{
    const qsizetype before = up_.size();
    const bool stands = sendWhatFits(real_, up_);
    carried_ += before - up_.size();
    return stands;
}

} // namespace platform
