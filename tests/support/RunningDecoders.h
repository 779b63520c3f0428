#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>

namespace nimo::test {

// Decoder programs this process runs right now.
inline int runningDecoders()
{
    int count = 0;
    const QByteArray parent = "PPid:\t" + QByteArray::number(getpid()) + '\n';
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll() == "nimo-decode\n" && status.open(QIODevice::ReadOnly) &&
            status.readAll().contains(parent))
            ++count;
    }
    return count;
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
