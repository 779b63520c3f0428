#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <optional>

// The clock a run of a child program is held to (Sandbox.h's Limits). A busy machine gives a
// child its processor late: what its threads spend waiting for one is not counted, so that a
// decoder beside other work still has its whole time to draw a picture. A child that sleeps or
// blocks waits for no processor and is stopped on time; one that works is bounded besides by
// its processor time, which the system counts (RLIMIT_CPU).
//
// A thread that wakes for a moment over and over waits for a processor at every waking and
// uses almost none: the wait left out is at most `waitPerRun` times the processor time the
// child had, which a child that works reaches only where more than that many others share its
// processor. So no child outlives its time by more than that many times its processor limit.
namespace platform::Sandbox {

class RunClock {
public:
    static constexpr int waitPerRun = 16;

    // Time a thread, or the threads together, ran and waited for a processor.
    struct Times {
        qint64 ranNs = 0;
        qint64 waitedNs = 0;
    };

    // From now, for the process: `ownMs` of its own time, and at most `workMs` of plain time
    // on the clock, waiting included, where the run belongs to work with a budget of its own.
    RunClock(qint64 pid, qint64 ownMs, std::optional<qint64> workMs = std::nullopt);

    bool hasExpired();
    // How long the run may surely go on before it could be past either bound (at least 1 ms).
    qint64 remainingMs();
    // Time on the clock since the start, less what the process's threads waited for a
    // processor; plain time where the system does not say (no /proc, no scheduler statistics).
    qint64 ownElapsedMs();

private:
    // What the threads waited for a processor since the start that is left out, in
    // nanoseconds. Each thread's is read on its own (/proc/<pid>/schedstat is the first
    // thread's alone); one that came and ended between two readings is not seen, which only
    // counts more of the clock.
    qint64 leftOutNs();

    qint64 pid_;
    qint64 ownMs_;
    std::optional<qint64> workMs_;
    QElapsedTimer wall_;
    // Each thread's times when it was last read, by thread id.
    QHash<qint64, Times> threads_;
    Times since_;
};

} // namespace platform::Sandbox
