#include "platform/sandbox/RunClock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform::Sandbox {

namespace {

// A thread's time run and time waited for a processor so far, in nanoseconds: the first two of
// the three numbers of its schedstat (the third is how often it ran); none when unreadable.
std::optional<RunClock::Times> threadTimes(qint64 pid, qint64 thread)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%lld/task/%lld/schedstat", static_cast<long long>(pid),
                  static_cast<long long>(thread));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[96] = {};
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return std::nullopt;
    char* end = nullptr;
    const long long ran = std::strtoll(text, &end, 10);
    const char* waitedAt = end;
    const long long waited = std::strtoll(waitedAt, &end, 10);
    if (end == waitedAt || ran < 0 || waited < 0)
        return std::nullopt;
    return RunClock::Times{ran, waited};
}

} // namespace

RunClock::RunClock(qint64 pid, qint64 ownMs, std::optional<qint64> workMs)
    : pid_(pid), ownMs_(ownMs), workMs_(workMs)
{
    leftOutNs();
    since_ = {};
    wall_.start();
}

qint64 RunClock::leftOutNs()
{
    char folder[48];
    std::snprintf(folder, sizeof folder, "/proc/%lld/task", static_cast<long long>(pid_));
    if (DIR* tasks = opendir(folder)) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const qint64 thread = std::atoll(entry->d_name);
            const auto now = threadTimes(pid_, thread);
            if (!now)
                continue;
            const auto before = threads_.constFind(thread);
            // A thread seen for the first time began after the start; one whose times went
            // down is another under a number used again.
            const bool same = before != threads_.constEnd() && before->ranNs <= now->ranNs &&
                              before->waitedNs <= now->waitedNs;
            since_.ranNs += now->ranNs - (same ? before->ranNs : 0);
            since_.waitedNs += now->waitedNs - (same ? before->waitedNs : 0);
            threads_.insert(thread, *now);
        }
        closedir(tasks);
    }
    return std::min(since_.waitedNs, waitPerRun * since_.ranNs);
}

qint64 RunClock::ownElapsedMs()
{
    const qint64 wall = wall_.elapsed();
    // Threads waiting side by side may together have waited longer than the clock ran.
    return wall - std::min(wall, leftOutNs() / 1'000'000);
}

bool RunClock::hasExpired()
{
    const qint64 wall = wall_.elapsed();
    if (workMs_ && wall >= *workMs_)
        return true;
    // Its own time is never more than the clock's: the threads are read only when it may be up.
    return wall >= ownMs_ && ownElapsedMs() >= ownMs_;
}

qint64 RunClock::remainingMs()
{
    const qint64 wall = wall_.elapsed();
    qint64 remaining = wall < ownMs_ ? ownMs_ - wall : ownMs_ - ownElapsedMs();
    if (workMs_)
        remaining = std::min(remaining, *workMs_ - wall);
    return std::max<qint64>(remaining, 1);
}

} // namespace platform::Sandbox
