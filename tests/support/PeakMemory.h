#pragma once

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

namespace nimo::test {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("^%1:\\s*(\\d+) kB").arg(QLatin1StringView(field)),
                                  QRegularExpression::MultilineOption);
    const auto match = line.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

// Memory resident from a moment on: the resident peak is reset then, so earlier work does not
// count. For work that is not one call, as the first turn of a timed loop.
class ResidentWatch {
public:
    ResidentWatch()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1)
            before_ = statusBytes("VmRSS");
    }
    // The most resident at once since the watch began, beyond what was resident then. The
    // kernel counts each thread's pages in batches, so a peak may read a few pages below the
    // start when other threads freed some meanwhile: that is no growth.
    qint64 peakGrowth() const
    {
        return before_ < 0 ? -1 : std::max<qint64>(0, statusBytes("VmHWM") - before_);
    }
    // Resident now beyond what was resident then.
    qint64 growth() const { return before_ < 0 ? -1 : statusBytes("VmRSS") - before_; }

private:
    qint64 before_ = -1;
};

// The most memory resident at once while `work` ran, beyond what was resident before it.
inline qint64 peakResidentGrowth(const std::function<void()>& work)
{
    const ResidentWatch watch;
    work();
    return watch.peakGrowth();
}

} // namespace nimo::test
