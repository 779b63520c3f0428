/*
 * Keeps the sync switch and the sharing role in the app's defaults, and tells observers when the
 * switch changes. Setting an unchanged value does nothing, and a new role is stored without
 * notifying anyone.
 */
#include "app/store/SyncSettings.h"

#include "framework/model/SharedDefaults.h"

#include <QMutex>
#include <QString>
#include <vector>

namespace nimo {

namespace {

const QString syncKey = QStringLiteral("sync.icloud");
const QString containerKey = QStringLiteral("sync.icloud.container");

struct Observer {
    std::weak_ptr<void> owner;
    std::function<void()> handler;
};

// Guards the observer list, which is read and changed under this lock.
QMutex observersMutex;
std::vector<Observer>& observers()
{
    static std::vector<Observer> list;
    return list;
}

// Drops observers whose owner is gone, then calls a copy of the list outside the lock. A handler
// may thus register another observer without a deadlock; the new one hears of the next change.
void notifySyncObservers()
{
    std::vector<Observer> live;
    {
        QMutexLocker lock(&observersMutex);
        auto& list = observers();
        std::erase_if(list, [](const Observer& o) { return o.owner.expired(); });
        live = list;
    }
    for (const auto& observer : live)
        if (auto owner = observer.owner.lock())
            observer.handler();
}

} // namespace

bool SyncSettings::iCloudSyncEnabled()
{
    return pantry::NSUserDefaults::boolForKey(pantry::NSUserDefaults::nimo(), syncKey, true);
}

void SyncSettings::setICloudSyncEnabled(bool enabled)
{
    if (enabled == iCloudSyncEnabled())
        return;
    pantry::NSUserDefaults::nimo().set(syncKey, enabled);
    notifySyncObservers();
}

int SyncSettings::iCloudContainer()
{
    return int(pantry::NSUserDefaults::integerValue(pantry::NSUserDefaults::nimo().value(containerKey)));
}

void SyncSettings::setICloudContainer(int value)
{
    if (value == iCloudContainer())
        return;
    pantry::NSUserDefaults::nimo().set(containerKey, value);
}

void SyncSettings::observeSyncEnabled(const std::shared_ptr<void>& owner, std::function<void()> handler)
{
    QMutexLocker lock(&observersMutex);
    observers().push_back({owner, std::move(handler)});
}

} // namespace nimo
