#include "app/shell/EndingSignals.h"

#include "platform/log/Categories.h"

#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <semaphore>
#include <unistd.h>

namespace nimo {

namespace {

constexpr std::array ended = {SIGTERM, SIGHUP, SIGINT};

// How long the late line may take to be written before the process ends without it: an error
// output on a folder that does not answer, or a pipe nobody reads, must not keep it.
constexpr auto lateLineBound = std::chrono::milliseconds(500);

// The pipe the handler tells the main thread through, and the semaphore it wakes the watch
// with: all a handler may safely do is write and post.
int pipeEnds[2] = {-1, -1};
sem_t woken;
// The first signal, claimed at once: signals sent together may reach two threads at the same time.
std::atomic<int> taken = 0;
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use lock-free atomics");
// The watch ends without a signal when its object goes.
std::atomic<bool> leaving = false;
// The end was begun by a quit, which the program lives through: once it has ended in time, its
// object goes and the watch with it, rather than end the process from under what follows.
std::atomic<bool> quitting = false;
std::binary_semaphore endedInTime(0);

std::mutex lateMutex;
// Never destroyed: the watch may read it while the process's exit destroys its statics.
QByteArray& lateLine = *new QByteArray;

void onSignal(int signal)
{
    // A session sends more than one: a logout SIGTERM then SIGHUP, a closed terminal SIGHUP from
    // the shell and again from the system. They are the same end, which goes on within its bound.
    int none = 0;
    if (!taken.compare_exchange_strong(none, signal))
        return;
    const int saved = errno;
    // The error output may be a pipe whose reader went with the session: the end's lines must
    // not end the program before the save.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
    const char byte = char(signal);
    [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
    ::sem_post(&woken);
    errno = saved;
}

// Waits for the first signal, then ends the process once the bound has passed.
void watch(std::chrono::milliseconds bound)
{
    while (::sem_wait(&woken) != 0 && errno == EINTR) {
    }
    if (leaving)
        return;
    if (endedInTime.try_acquire_for(bound) && leaving)
        return;
    QByteArray line;
    {
        std::lock_guard lock(lateMutex);
        line = lateLine;
    }
    // Written from a thread of its own, which the process does not wait for past a moment.
    auto written = std::make_shared<std::binary_semaphore>(0);
    std::thread([line, written] {
        [[maybe_unused]] const auto count = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
        written->release();
    }).detach();
    written->try_acquire_for(lateLineBound);
    ::_exit(1);
}

} // namespace

EndingSignals::EndingSignals(std::chrono::milliseconds bound, std::function<void(int signal)> ending, QObject* parent)
    : QObject(parent), ending_(std::move(ending))
{
    if (pipeEnds[0] != -1) {
        qCWarning(lcApp) << "the signals that end a session are taken already";
        return;
    }
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "the signals that end a session cannot be taken:" << strerror(errno);
        return;
    }
    taken = 0;
    leaving = false;
    quitting = false;
    while (endedInTime.try_acquire()) {
    }
    ::sem_init(&woken, 0, 0);
    tellWhenLate(QStringLiteral("nimo: the session ended, and the program did not end within %1 seconds: it ended "
                                "without waiting any longer.\n")
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(bound).count())
                     .toLocal8Bit());
    watch_ = std::thread(watch, bound);
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndingSignals::take);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : ended)
        ::sigaction(signal, &action, nullptr);
}

EndingSignals::~EndingSignals()
{
    if (!notifier_)
        return;
    // Once a signal's end has begun, later signals are still the same end while the process goes.
    for (int signal : ended)
        ::signal(signal, taken && !quitting ? SIG_IGN : SIG_DFL);
    // A watch that was woken by a signal ends the process itself; the program ended before.
    if (!taken) {
        leaving = true;
        ::sem_post(&woken);
        watch_.join();
    } else if (quitting) {
        leaving = true;
        endedInTime.release();
        watch_.join();
    } else {
        watch_.detach();
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void EndingSignals::tellWhenLate(const QByteArray& line)
{
    std::lock_guard lock(lateMutex);
    lateLine = line;
}

void EndingSignals::endingBegins(const QByteArray& line)
{
    if (pipeEnds[0] == -1)
        return;
    int none = 0;
    // Signals after this are the same end, as after a first signal.
    if (!taken.compare_exchange_strong(none, SIGTERM))
        return;
    quitting = true;
    tellWhenLate(line);
    ::sem_post(&woken);
}

void EndingSignals::take()
{
    char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) != 1)
        return;
    notifier_->setEnabled(false);
    ending_(byte);
}

} // namespace nimo
