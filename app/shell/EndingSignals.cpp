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
#include <unistd.h>

namespace nimo {

namespace {

constexpr std::array ended = {SIGTERM, SIGHUP, SIGINT};

// The pipe the handler tells the main thread through, and the semaphore it wakes the watch
// with: all a handler may safely do is write and post.
int pipeEnds[2] = {-1, -1};
sem_t woken;
volatile sig_atomic_t taken = 0;
// The watch ends without a signal when its object goes.
std::atomic<bool> leaving = false;

std::mutex lateMutex;
QByteArray lateLine;

void onSignal(int signal)
{
    if (taken) {
        // Asked twice: whoever sends it will not wait for the save.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    taken = signal;
    const int saved = errno;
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
    std::this_thread::sleep_for(bound);
    std::lock_guard lock(lateMutex);
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, lateLine.constData(), size_t(lateLine.size()));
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
    for (int signal : ended)
        ::signal(signal, SIG_DFL);
    // A watch that was woken by a signal ends the process itself; the program ended before.
    if (!taken) {
        leaving = true;
        ::sem_post(&woken);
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

void EndingSignals::take()
{
    char byte = 0;
    if (::read(pipeEnds[0], &byte, 1) != 1)
        return;
    notifier_->setEnabled(false);
    ending_(byte);
}

} // namespace nimo
