#pragma once

#include "tests/support/ChildProcesses.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <thread>

namespace nimo::test {

// The process ids of the decoder programs this process runs right now.
inline QStringList decoderProcesses()
{
    QStringList decoders;
    for (const QString& pid : childProcesses()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll() == "nimo-decode\n")
            decoders.append(pid);
    }
    return decoders;
}

inline int runningDecoders()
{
    return int(decoderProcesses().size());
}

// The most decoder programs this process ran at once while the sampler lived, looked at over
// and over on a thread of its own.
class MostRunningDecoders {
public:
    ~MostRunningDecoders()
    {
        stop_ = true;
        sampler_.join();
    }
    int most() const { return most_; }

private:
    std::atomic<bool> stop_ = false;
    std::atomic<int> most_ = 0;
    std::thread sampler_{[this] {
        while (!stop_)
            most_ = std::max(most_.load(), runningDecoders());
    }};
};

} // namespace nimo::test
