#include "platform/dispatch/ReadingPool.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace platform {

namespace {
// Its threads mostly wait on a child process, so there may be more of them than cores: a few
// documents dropped at once each get a decoder without waiting for the others.
constexpr int fewestThreads = 4;
} // namespace

QThreadPool& readingPool()
{
    // Never destroyed, but emptied with the application: work still queued is dropped, and work
    // under way ends before the main queue it reports to is gone.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(std::max(fewestThreads, QThread::idealThreadCount()));
        qAddPostRoutine([] {
            readingPool().clear();
            readingPool().waitForDone();
        });
        return made;
    }();
    return *pool;
}

} // namespace platform
