// The decoder's clock on a busy machine: the time a decoder waits for a processor is not its
// own, so a decoder that gets a processor late still has its time to work; one that sleeps,
// blocks or naps is stopped at its time whatever the machine's load. Stood in for by a program
// started the way the decoder is, on a processor it shares with busy loops.
#include "platform/sandbox/RunClock.h"
#include "platform/sandbox/Sandbox.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <optional>
#include <gtest/gtest.h>
#include <sched.h>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Busy programs on one processor of those this thread may use, which this thread and what it
// starts (child programs, threads) are held to as well while it lives: a machine so busy that
// they get a small share of a processor. Each loops in a session of its own, as the decoder
// does, so that the scheduler's grouping by session shares the processor among them all.
class StarvedProcessor {
public:
    explicit StarvedProcessor(int loops)
    {
        sched_getaffinity(0, sizeof allowed_, &allowed_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed_)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
        for (int i = 0; i < loops; ++i)
            if (const pid_t loop = fork(); loop == 0) {
                setsid();
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                for (;;) {
                }
            } else if (loop > 0) {
                loops_.push_back(loop);
            }
    }

    ~StarvedProcessor()
    {
        for (const pid_t loop : loops_) {
            kill(loop, SIGKILL);
            waitpid(loop, nullptr, 0);
        }
        sched_setaffinity(0, sizeof allowed_, &allowed_);
    }

private:
    cpu_set_t allowed_{};
    std::vector<pid_t> loops_;
};

// A processor shared with six others, and one shared with more than the clock leaves out.
constexpr int busyLoops = 6;
constexpr int crowdedLoops = 24;

platform::Result<QByteArray> runHostile(const QStringList& arguments, qint64 wallMs)
{
    return platform::Sandbox::run(QStringLiteral(NIMO_HOSTILE_DECODER), arguments, {},
                                  {wallMs, 10, platform::Sandbox::addressSpaceBytes, 16});
}

} // namespace

// Before: 300 ms of work on a seventh of a processor took over two seconds on the clock, and the
// decoder was stopped at its one second.
TEST(DecoderClock, ADecoderStarvedOfProcessorsHasItsWholeTimeToWork)
{
    const StarvedProcessor busy(busyLoops);
    const auto answer = runHostile({QStringLiteral("work"), QStringLiteral("300")}, 1000);
    ASSERT_TRUE(answer) << answer.error().message.toStdString();
    EXPECT_EQ(*answer, "done");
}

TEST(DecoderClock, ADecoderThatWaitsOnNothingIsStoppedAtItsTimeBusyOrNot)
{
    constexpr qint64 wallMs = 500;
    for (const bool starved : {false, true})
        for (const char* how : {"sleep", "block", "naps"}) {
            SCOPED_TRACE(std::string(how) + (starved ? ", starved" : ""));
            std::optional<StarvedProcessor> busy;
            if (starved)
                busy.emplace(busyLoops);
            QElapsedTimer clock;
            clock.start();
            const auto answer = runHostile({QString::fromLatin1(how)}, wallMs);
            ASSERT_FALSE(answer) << "a decoder that never answers was not stopped";
            EXPECT_EQ(answer.error().code, platform::Sandbox::unreadable);
            EXPECT_GE(clock.elapsed(), wallMs) << "stopped before its time";
        }
}

// A decoder that wakes for moments over and over on a crowded processor waits for it at every
// waking and uses almost none: that wait is left out only up to a share of the processor time it
// had, so that most of its clock counts and it is stopped near its time. Without that share, a
// twentieth of it counted.
TEST(DecoderClock, MostOfTheClockOfADecoderThatNapsOnACrowdedProcessorCounts)
{
    const StarvedProcessor busy(crowdedLoops);
    QProcess napping;
    napping.start(QStringLiteral(NIMO_HOSTILE_DECODER), {QStringLiteral("naps")});
    ASSERT_TRUE(napping.waitForStarted());
    platform::Sandbox::RunClock clock(napping.processId(), 60000);
    QElapsedTimer wall;
    wall.start();
    // Long enough for many wakings.
    while (wall.elapsed() < 1000)
        QThread::msleep(50);
    const qint64 own = clock.ownElapsedMs();
    const qint64 plain = wall.elapsed();
    napping.kill();
    napping.waitForFinished();
    EXPECT_GE(own, plain / 2) << own << " ms of " << plain;
}
