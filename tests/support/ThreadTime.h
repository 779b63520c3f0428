#pragma once

#include <ctime>
#include <sys/resource.h>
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

// Processor time of the child programs (decoders) that ended during `work`, in milliseconds:
// what their limits bound, however long a busy machine made them take on the clock.
inline qint64 childMilliseconds(const std::function<void()>& work)
{
    const auto now = [] {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    };
    const qint64 before = now();
    work();
    return now() - before;
}

} // namespace nimo::test
