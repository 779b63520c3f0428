#include "platform/objects/RemoteChangeWatcher.h"

#include "platform/dispatch/Queue.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace platform {

namespace {

// The fallback for changes the file watcher misses (a log made anew, a file system without
// change events).
constexpr int kPollMs = 1000;

} // namespace

struct RemoteChangeWatcher::Watch {
    QFileSystemWatcher files;
    QTimer poll;
    std::function<bool()> committedElsewhere;
    std::function<void()> changed;

    void check()
    {
        if (committedElsewhere())
            changed();
    }
};

RemoteChangeWatcher::RemoteChangeWatcher(const QString& storePath, std::function<bool()> committedElsewhere,
                                         std::function<void()> changed)
    : queue_(Queue::serial(QStringLiteral("objects.remote-changes")))
{
    queue_->sync([&] {
        watch_ = new Watch;
        watch_->committedElsewhere = std::move(committedElsewhere);
        watch_->changed = std::move(changed);
        const QString log = storePath + QStringLiteral("-wal");
        watch_->files.addPath(QFileInfo::exists(log) ? log : storePath);
        QObject::connect(&watch_->files, &QFileSystemWatcher::fileChanged, &watch_->files, [watch = watch_, log] {
            // A log removed and made again is a new file to watch.
            if (!watch->files.files().contains(log) && QFileInfo::exists(log))
                watch->files.addPath(log);
            watch->check();
        });
        QObject::connect(&watch_->poll, &QTimer::timeout, &watch_->poll, [watch = watch_] { watch->check(); });
        watch_->poll.start(kPollMs);
    });
}

RemoteChangeWatcher::~RemoteChangeWatcher()
{
    queue_->sync([this] { delete watch_; });
}

} // namespace platform
