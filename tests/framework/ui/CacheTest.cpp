#include "framework/ui/Cache.h"

#include <QString>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using pantry::Cache;

TEST(Cache, StoresReadsAndRemovesByEqualKeys)
{
    Cache<QString, int> cache;
    EXPECT_FALSE(cache[QStringLiteral("a")]);
    cache.set(QStringLiteral("a"), 1);
    EXPECT_EQ(cache[QString::fromUtf8("a")], 1);
    cache.set(QStringLiteral("a"), 2);
    EXPECT_EQ(cache.value(QStringLiteral("a")), 2);
    cache.set(QStringLiteral("a"), std::nullopt);
    EXPECT_FALSE(cache[QStringLiteral("a")]);
}

TEST(Cache, EvictsPastItsCountLimit)
{
    Cache<int, int> cache(3);
    for (int i = 0; i < 10; ++i)
        cache.insert(i, i);
    int kept = 0;
    for (int i = 0; i < 10; ++i)
        kept += cache[i].has_value();
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(cache[9], 9);
}

TEST(Cache, ManyThreadsReadAndWriteAtOnce)
{
    Cache<int, QString> cache(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < 2000; ++i) {
                const int key = (i * 7 + t) % 100;
                cache.insert(key, QString::number(key));
                if (const auto value = cache[key]) {
                    EXPECT_EQ(*value, QString::number(key));
                }
                if (i % 5 == 0)
                    cache.remove(key);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
}
