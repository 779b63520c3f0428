// The decoder's clock on a busy machine: the time a decoder waits for a processor is not its
// own, so a decoder that gets a processor late still has its time to work; one that sleeps,
// blocks or naps is stopped at its time whatever the machine's load. Stood in for by a program
// started the way the decoder is, on a processor it shares with busy loops.
#include "platform/sandbox/RunClock.h"
#include "platform/sandbox/Sandbox.h"
#include "tests/support/BusyProcessors.h"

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
    const nimo::test::BusyProcessors busy(1, busyLoops);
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
            std::optional<nimo::test::BusyProcessors> busy;
            if (starved)
                busy.emplace(1, busyLoops);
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
    const nimo::test::BusyProcessors busy(1, crowdedLoops);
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
