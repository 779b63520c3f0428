#include "app/store/SyncingState.h"

#include "app/store/Store.h"

#include <QPointer>
#include <vector>

namespace nimo::SyncingState {

namespace {

struct SyncingStateObserver {
    QPointer<const QObject> owner;
    std::function<void()> handler;
};

std::vector<SyncingStateObserver>& syncingStateObservers()
{
    static std::vector<SyncingStateObserver> observers;
    return observers;
}

void notifySyncingStateObservers()
{
    auto& observers = syncingStateObservers();
    std::erase_if(observers, [](const SyncingStateObserver& each) { return !each.owner; });
    // A handler may add observers; those hear of the next change.
    const auto current = observers;
    for (const auto& each : current)
        if (each.owner && each.handler)
            each.handler();
}

} // namespace

void addObserver(const QObject* owner, std::function<void()> handler)
{
    syncingStateObservers().push_back({owner, std::move(handler)});
    // The store in use may be a new one (a reload of the account, a test): its slot is filled
    // each time, always with the same sharing handler.
    Store::shared().setSyncingStateChangedHandler(notifySyncingStateObservers);
}

} // namespace nimo::SyncingState
