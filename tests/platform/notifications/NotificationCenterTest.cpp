/*
 * Checks which observers a post reaches and how long an observer lives. The token from
 * addObserver() keeps the observer registered and removes it when destroyed, so the tests hold
 * tokens in variables even where they never read them. A post calls its observers before it
 * returns, which lets the tests compare results right after it.
 */
#include "platform/notifications/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, DeliversByNameAndSenderWithUserInfo)
{
    NotificationCenter center;
    int sender = 0, other = 0;
    QStringList seen;
    auto any = center.addObserver("Store.didReload", nullptr,
                                  [&](const Notification& n) { seen << "any:" + n.userInfo.value("k").toString(); });
    auto fromSender = center.addObserver("Store.didReload", &sender, [&](const Notification&) { seen << "sender"; });
    // An empty name matches every notification, as a null sender matches every sender.
    auto everything = center.addObserver({}, nullptr, [&](const Notification& n) { seen << "all:" + n.name; });

    center.post("Store.didReload", &other, {{"k", "v"}});
    // Observers are called in the order they were added; "sender" is missing because the post came
    // from `other`.
    EXPECT_EQ(seen, (QStringList{"any:v", "all:Store.didReload"}));
    seen.clear();
    center.post("Store.didReload", &sender);
    EXPECT_EQ(seen, (QStringList{"any:", "sender", "all:Store.didReload"}));
}

TEST(NotificationCenter, ObserverGoesWithItsOwner)
{
    NotificationCenter center;
    int calls = 0;
    {
        struct Owner {
            NotificationCenter::Token token;
        } owner;
        owner.token = center.addObserver("X", nullptr, [&](const Notification&) { ++calls; });
        center.post("X");
    }
    center.post("X");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, ObserverRemovedDuringPostIsNotCalled)
{
    NotificationCenter center;
    std::optional<NotificationCenter::Token> second;
    int secondCalls = 0;
    // Runs first because it was added first, and drops the second observer while the same post is
    // still under way.
    auto first = center.addObserver("X", nullptr, [&](const Notification&) { second.reset(); });
    second = center.addObserver("X", nullptr, [&](const Notification&) { ++secondCalls; });
    center.post("X");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, ObserverMayAddObserversWhileBeingCalled)
{
    NotificationCenter center;
    std::vector<NotificationCenter::Token> added;
    int calls = 0;
    auto first = center.addObserver("X", nullptr, [&](const Notification&) {
        // The token must be kept, or the new observer would be gone at once. The first post adds
        // one observer and calls none of the added ones; the second calls that one, so `calls` is
        // 1.
        added.push_back(center.addObserver("X", nullptr, [&](const Notification&) { ++calls; }));
    });
    center.post("X");
    EXPECT_EQ(calls, 0);
    center.post("X");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, RemovalWaitsForADeliveryUnderWayOnAnotherThread)
{
    NotificationCenter center;
    std::atomic<bool> entered{false}, finished{false};
    auto token = std::make_unique<NotificationCenter::Token>(center.addObserver("X", nullptr, [&](const Notification&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    }));
    std::thread poster([&] { center.post("X"); });
    // Waits until the callback is running; a removal before that would leave nothing to wait for
    // and `finished` false.
    while (!entered)
        std::this_thread::yield();
    // Must block until the callback returns, or the check below would run during its 100 ms sleep.
    token.reset();
    EXPECT_TRUE(finished);
    poster.join();
}
