#pragma once

#include <QFile>
#include <QRegularExpression>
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

// The most memory resident at once while `work` ran, beyond what was resident before it: the
// resident peak is reset first, so earlier work does not count.
inline qint64 peakResidentGrowth(const std::function<void()>& work)
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    const qint64 before = statusBytes("VmRSS");
    work();
    return statusBytes("VmHWM") - before;
}

} // namespace nimo::test
