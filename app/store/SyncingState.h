#pragma once

#include <QObject>
#include <functional>

namespace nimo {

// Screens that show whether the store is syncing: any number of them, each told on the main
// queue whenever the state changes, in the order they came, for as long as its owner lives.
// The store has a single handler slot; this fills it and shares it, so that no screen takes
// the news away from another.
namespace SyncingState {

void addObserver(const QObject* owner, std::function<void()> handler);

} // namespace SyncingState

} // namespace nimo
