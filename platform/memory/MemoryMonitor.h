#pragma once

#include <QList>
#include <QObject>

class QDBusConnection;

namespace platform {

// The desktop's warnings that memory runs short: the desktop portal's memory monitor
// (org.freedesktop.portal.MemoryMonitor, on the session bus) and the low-memory-monitor
// service (org.freedesktop.LowMemoryMonitor, on the system bus) both send LowMemoryWarning
// with a level: 50 low, 100 medium, 255 critical. Only the named services are listened to;
// where neither runs, or there is no bus, no warning ever comes.
class MemoryMonitor : public QObject {
    Q_OBJECT
public:
    // The portal is listened for on the first connection, the service on the second.
    MemoryMonitor(const QDBusConnection& portalBus, const QDBusConnection& serviceBus);

    // Over the user's session bus and the system bus, made on first use.
    static MemoryMonitor& shared();

signals:
    void lowMemoryWarning(int level);

private slots:
    void warned(uchar level);
};

} // namespace platform
