#include "platform/dispatch/Timer.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <algorithm>

namespace platform {

namespace {

// The queue's long delays may wake late by a share of their length, and a suspended machine
// stops the clock they count with; waking at least this often keeps the error to the final
// short wait.
constexpr double longestSleep = 10.0;
// Below this the queue times precisely; wake this early before longer waits and finish from there.
constexpr double preciseWait = 1.5;

} // namespace

Timer::Timer(double fireTime, double interval, std::any userInfo, Action action)
    : fireTime_(fireTime), interval_(interval), userInfo_(std::move(userInfo)), action_(std::move(action))
{
}

std::shared_ptr<Timer> Timer::scheduled(double interval, std::any userInfo, Action action)
{
    auto timer = std::make_shared<Timer>(Clock::now() + interval, interval, std::move(userInfo), std::move(action));
    timer->sleep(interval);
    return timer;
}

QDateTime Timer::fireDate() const
{
    return Clock::dateFromSeconds(fireTime_);
}

void Timer::wake()
{
    if (!isValid())
        return;
    const double left = fireTime_ - Clock::now();
    if (left <= 0.0005) {
        valid_.store(false);
        if (action_)
            action_(shared_from_this());
        return;
    }
    sleep(left);
}

void Timer::sleep(double left)
{
    const double seconds = left <= preciseWait ? left : std::min(left - 1.0, longestSleep);
    Queue::main().after(std::max(seconds, 0.0), [self = shared_from_this()] { self->wake(); });
}

} // namespace platform
