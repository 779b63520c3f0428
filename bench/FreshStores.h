#pragma once
// What the store benchmarks share: fresh, empty stores in a folder of their own, and the
// process's peak memory.
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/objects/Context.h"

#include <QTemporaryDir>
#include <sys/resource.h>

namespace nimo::bench {

inline long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// CPU seconds the whole process has used, every thread counted.
inline double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct FreshStores {
    QTemporaryDir home;
    platform::DispatchDriver driver;

    FreshStores()
    {
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        RecipePersistence::install();
    }
    ~FreshStores()
    {
        settle();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        driver.runPending();
    }

    // Lets the stores' background work and what it posts to the main queue run out.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            Store::shared().backgroundContext()->performAndWait([] {});
            LocalStore::shared().backgroundContext()->performAndWait([] {});
            driver.runPending();
        }
    }
};

} // namespace nimo::bench
