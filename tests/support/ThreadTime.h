#pragma once

#include <ctime>
#include <functional>

namespace nimo::test {

// Processor time the calling thread spent on `work`, in milliseconds: unlike the clock, it does
// not grow when other programs keep the machine busy.
inline qint64 threadMilliseconds(const std::function<void()>& work)
{
    const auto now = [] {
        timespec time{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    };
    const qint64 before = now();
    work();
    return now() - before;
}

} // namespace nimo::test
