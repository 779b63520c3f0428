#pragma once

#include <QString>
#include <functional>

namespace platform {

class Queue;

// Takes over the timing of queued work while it is alive, so that tests can tell
// "ran synchronously" from "ran later on the main queue" and step through delays
// without sleeping. Main-queue work waits until the test runs it; delayed work on any
// queue waits until the virtual clock passes its time, then goes to its queue.
class DispatchDriver {
public:
    DispatchDriver();
    ~DispatchDriver();
    DispatchDriver(const DispatchDriver&) = delete;
    DispatchDriver& operator=(const DispatchDriver&) = delete;

    static DispatchDriver* current();

    // Runs main-queue work until none is left that is due (work queued while running runs too).
    int runPending();
    // Moves the virtual clock forward, running due work in time order on the way.
    int advance(double seconds);
    // Seconds of virtual time since the driver was made.
    double now() const;
    // The virtual wall clock in seconds since 1970: it starts at the real time's whole second
    // and moves only with advance().
    double date() const;
    int pendingCount() const;

private:
    friend class Queue;
    friend class MainQueue;
    void enqueueMain(std::function<void()> work);
    void enqueueDelayed(Queue& queue, double seconds, std::function<void()> work);

    struct State;
    State* state_;
};

} // namespace platform
