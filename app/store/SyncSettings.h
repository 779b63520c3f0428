#pragma once

#include <functional>
#include <memory>

namespace nimo {

// The two settings the synchronised store follows: whether sync is on ("sync.icloud") and
// the user's role in a shared collection ("sync.icloud.container": 0 none, 1 owner,
// 2 participant).
namespace SyncSettings {

enum Container { Private = 0, Owner = 1, Shared = 2 };

bool iCloudSyncEnabled();
void setICloudSyncEnabled(bool enabled);
int iCloudContainer();
void setICloudContainer(int value);
// Runs the handler after every change of the sync switch, for as long as the owner lives.
void observeSyncEnabled(const std::shared_ptr<void>& owner, std::function<void()> handler);

} // namespace SyncSettings

} // namespace nimo
