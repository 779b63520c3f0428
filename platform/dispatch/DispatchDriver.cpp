/*
 * Holds work back in two stores: a first-in, first-out list for the main queue and a map ordered
 * by virtual due time for delays. Advancing the clock hands due work to its queue and drains the
 * main list after each piece. One mutex guards both stores and the clock, and it is released
 * before work runs, so that work may itself queue more.
 */
#include "platform/dispatch/DispatchDriver.h"

#include "platform/dispatch/Queue.h"

#include <QDateTime>
#include <QMutex>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <utility>

namespace platform {

namespace {
std::atomic<DispatchDriver*> installed{nullptr};
}

struct DispatchDriver::State {
    mutable QMutex mutex;
    double start = std::floor(QDateTime::currentMSecsSinceEpoch() / 1000.0);
    double now = 0;
    std::deque<std::function<void()>> main;
    // Keyed by due time, then by order of arrival, so equal times keep their order.
    std::multimap<double, std::pair<Queue*, std::function<void()>>> delayed;
};

DispatchDriver::DispatchDriver() : state_(new State)
{
    installed.store(this);
}

DispatchDriver::~DispatchDriver()
{
    installed.store(nullptr);
    delete state_;
}

DispatchDriver* DispatchDriver::current()
{
    return installed.load();
}

void DispatchDriver::enqueueMain(std::function<void()> work)
{
    QMutexLocker lock(&state_->mutex);
    state_->main.push_back(std::move(work));
}

void DispatchDriver::enqueueDelayed(Queue& queue, double seconds, std::function<void()> work)
{
    QMutexLocker lock(&state_->mutex);
    // A negative or NaN delay counts as zero: at time 5, a delay of 2 is due at 7 and one of -1 at
    // 5.
    const double due = state_->now + (seconds > 0 ? seconds : 0);
    // Only the queue's address is kept, so the queue must still exist when the clock reaches this
    // work.
    state_->delayed.emplace(due, std::make_pair(&queue, std::move(work)));
}

int DispatchDriver::runPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> work;
        {
            QMutexLocker lock(&state_->mutex);
            if (state_->main.empty())
                return ran;
            work = std::move(state_->main.front());
            state_->main.pop_front();
        }
        work();
        ++ran;
    }
}

int DispatchDriver::advance(double seconds)
{
    double target;
    {
        QMutexLocker lock(&state_->mutex);
        target = state_->now + (seconds > 0 ? seconds : 0);
    }
    // Main-queue work already waiting runs at the old time, before the clock moves.
    int ran = runPending();
    for (;;) {
        Queue* queue = nullptr;
        std::function<void()> work;
        {
            QMutexLocker lock(&state_->mutex);
            auto first = state_->delayed.begin();
            if (first == state_->delayed.end() || first->first > target) {
                state_->now = target;
                break;
            }
            // The clock stands at the due time while main-queue work runs, so new delays count
            // from there: in advance(5) from 0, work due at 2 that asks for 1 more second gets its
            // turn at 3.
            state_->now = first->first;
            queue = first->second.first;
            work = std::move(first->second.second);
            state_->delayed.erase(first);
        }
        // Work for a serial queue goes to that queue's thread and is neither waited for nor
        // counted in the result.
        queue->async(std::move(work));
        ran += runPending();
    }
    return ran + runPending();
}

double DispatchDriver::now() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->now;
}

double DispatchDriver::date() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->start + state_->now;
}

int DispatchDriver::pendingCount() const
{
    QMutexLocker lock(&state_->mutex);
    return int(state_->main.size() + state_->delayed.size());
}

} // namespace platform
