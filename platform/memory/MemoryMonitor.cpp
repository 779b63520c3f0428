#include "platform/memory/MemoryMonitor.h"

#include <QDBusConnection>

namespace platform {

namespace {

const QString warningSignal = QStringLiteral("LowMemoryWarning");

} // namespace

MemoryMonitor::MemoryMonitor(const QDBusConnection& portalBus, const QDBusConnection& serviceBus)
{
    // connect() with a service name takes the signal from that name's owner alone; it fails
    // quietly on a bus that is not there.
    QDBusConnection(portalBus).connect(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.MemoryMonitor"), warningSignal, this, SLOT(warned(uchar)));
    QDBusConnection(serviceBus)
        .connect(QStringLiteral("org.freedesktop.LowMemoryMonitor"),
                 QStringLiteral("/org/freedesktop/LowMemoryMonitor"),
                 QStringLiteral("org.freedesktop.LowMemoryMonitor"), warningSignal, this, SLOT(warned(uchar)));
}

MemoryMonitor& MemoryMonitor::shared()
{
    // Kept past the application's end, like the buses it listens on.
    static auto* monitor = new MemoryMonitor(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    return *monitor;
}

void MemoryMonitor::warned(uchar level)
{
    emit lowMemoryWarning(int(level));
}

} // namespace platform
