#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nimo::test {

// Busy programs on the first `processors` processors this thread may use, to which this thread
// and what it starts (child programs, threads) are held as well while it lives: a machine busy
// with other work. Each loops in a session of its own, as a program started elsewhere does, so
// that the scheduler's grouping by session shares the processors among them all.
class BusyProcessors {
public:
    BusyProcessors(int processors, int loops)
    {
        sched_getaffinity(0, sizeof allowed_, &allowed_);
        cpu_set_t held;
        CPU_ZERO(&held);
        for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&held) < processors; ++cpu)
            if (CPU_ISSET(cpu, &allowed_))
                CPU_SET(cpu, &held);
        sched_setaffinity(0, sizeof held, &held);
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
    ~BusyProcessors()
    {
        for (const pid_t loop : loops_) {
            kill(loop, SIGKILL);
            waitpid(loop, nullptr, 0);
        }
        sched_setaffinity(0, sizeof allowed_, &allowed_);
    }
    BusyProcessors(const BusyProcessors&) = delete;
    BusyProcessors& operator=(const BusyProcessors&) = delete;

private:
    cpu_set_t allowed_{};
    std::vector<pid_t> loops_;
};

} // namespace nimo::test
