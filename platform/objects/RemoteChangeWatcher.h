#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace platform {

class Queue;

// Watches one store file for commits made through other connections (other processes):
// the write-ahead log changes at once on every commit, and a slow poll backs that up.
// Both callbacks run on the watcher's own thread; `changed` only after `committedElsewhere`
// said a commit happened since it was last asked.
class RemoteChangeWatcher {
public:
    RemoteChangeWatcher(const QString& storePath, std::function<bool()> committedElsewhere,
                        std::function<void()> changed);
    // Waits for a callback under way to return.
    ~RemoteChangeWatcher();
    RemoteChangeWatcher(const RemoteChangeWatcher&) = delete;
    RemoteChangeWatcher& operator=(const RemoteChangeWatcher&) = delete;

private:
    struct Watch;
    std::shared_ptr<Queue> queue_;
    Watch* watch_ = nullptr; // lives on the queue's thread
};

} // namespace platform
