/*
 * Checks the order in which queued work runs, the thread it runs on and whether it runs at all.
 * Where a DispatchDriver exists, main queue work stays pending until the test runs it or advances
 * a virtual clock; the other queue tests use real threads and the real event loop. Much of the
 * work writes to locals by reference, so a test has to see it finish before it returns.
 */
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/WhileAlive.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

using platform::DispatchDriver;
using platform::Queue;

TEST(DispatchDriver, MainQueueWorkWaitsUntilRunAndKeepsOrder)
{
    DispatchDriver driver;
    QStringList ran;
    Queue::main().async([&] {
        ran << "a";
        // Queued only when "a" runs, by which time "b" is already waiting, hence a, b, c. The same
        // runPending() call also runs and counts it, which makes 3.
        Queue::main().async([&] { ran << "c"; });
    });
    Queue::main().async([&] { ran << "b"; });
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(driver.runPending(), 3);
    EXPECT_EQ(ran, (QStringList{"a", "b", "c"}));
}

TEST(DispatchDriver, DelaysRunOnlyWhenTheVirtualClockPassesThem)
{
    DispatchDriver driver;
    QStringList ran;
    Queue::main().after(1.0, [&] { ran << "1s"; });
    Queue::main().after(0.3, [&] { ran << "0.3s"; });
    Queue::main().after(0.5, [&] {
        ran << "0.5s";
        // Counts from the virtual time at which this work runs: 0.5 + 0.1 = 0.6. The advance from
        // 0.29 to 0.6 must therefore still reach it, though it was not yet queued when that
        // advance began.
        Queue::main().after(0.1, [&] { ran << "0.6s"; });
    });
    Queue::main().after(0.5, [&] { ran << "0.5s second"; });

    driver.advance(0.29);
    EXPECT_TRUE(ran.isEmpty());
    driver.advance(0.31);
    EXPECT_EQ(ran, (QStringList{"0.3s", "0.5s", "0.5s second", "0.6s"}));
    EXPECT_DOUBLE_EQ(driver.now(), 0.6);
    driver.advance(0.4);
    EXPECT_EQ(ran.last(), "1s");
    EXPECT_EQ(driver.pendingCount(), 0);
}

TEST(Queue, WorkWithAContextIsDroppedOnceTheContextIsGone)
{
    DispatchDriver driver;
    QStringList ran;
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    for (QObject* context : {kept.get(), gone.get()}) {
        // Captured by value below, because the work runs after this loop variable is gone.
        const QString name = context == kept.get() ? QStringLiteral("kept") : QStringLiteral("gone");
        Queue::main().async(context, [&ran, name] { ran << name + QStringLiteral(" now"); });
        Queue::main().after(0.5, context, [&ran, name] { ran << name + QStringLiteral(" later"); });
    }
    gone.reset();
    driver.advance(1.0);
    EXPECT_EQ(ran, (QStringList{"kept now", "kept later"}));

    // A context destroyed by the work before it lets it run to its end.
    Queue::main().async(kept.get(), [&] {
        kept.reset();
        ran << QStringLiteral("ended");
    });
    driver.runPending();
    EXPECT_EQ(ran.last(), QStringLiteral("ended"));
}

TEST(WhileAlive, ACallbackHearsItsArgumentsOnlyWhileItsContextLives)
{
    auto context = std::make_unique<QObject>();
    QList<int> heard;
    const std::function<void(int)> answer = platform::whileAlive(context.get(), [&](int value) { heard << value; });
    answer(1);
    context.reset();
    answer(2);
    EXPECT_EQ(heard, QList<int>{1});
}

TEST(Queue, SyncIsReentrantOnItsOwnQueue)
{
    // Work on a serial queue that waited for the same queue would wait for itself forever, so
    // nested calls have to run in place. The depth reaches 3 only if both sync() and
    // performAndWait() do so.
    auto queue = Queue::serial("test.reentrant");
    std::atomic<int> depth{0};
    queue->sync([&] {
        depth = 1;
        queue->sync([&] {
            EXPECT_TRUE(queue->isCurrent());
            depth = 2;
            platform::performAndWait(*queue, [&] { depth = 3; });
        });
    });
    EXPECT_EQ(depth, 3);
    EXPECT_FALSE(queue->isCurrent());
}

TEST(Queue, SerialQueueRunsInOrderOffTheMainThread)
{
    auto queue = Queue::serial("test.order");
    std::vector<int> seen;
    std::atomic<bool> offMain{true};
    for (int i = 0; i < 100; ++i) {
        platform::perform(*queue, [&, i] {
            seen.push_back(i);
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                offMain = false;
        });
    }
    // Serves as a barrier: it returns after the 100 items queued before it, so the plain vector
    // can then be read from this thread.
    queue->sync([] {});
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(offMain);
}

TEST(Queue, MainQueueRunsOnTheEventLoopAndSyncFromAWorkerWaits)
{
    auto worker = Queue::serial("test.worker");
    bool ranOnMain = false;
    std::atomic<bool> done{false};
    worker->async([&] {
        // The worker blocks here until the main thread runs the work, so the test must keep the
        // event loop turning while it waits; blocking the main thread would leave both stuck.
        Queue::main().sync([&] { ranOnMain = Queue::main().isCurrent(); });
        done = true;
    });
    EXPECT_TRUE(nimo::test::waitFor([&] { return done.load(); }));
    EXPECT_TRUE(ranOnMain);
}

TEST(Queue, RealDelayOnTheMainQueue)
{
    bool fired = false;
    QElapsedTimer timer;
    timer.start();
    Queue::main().after(0.05, [&] { fired = true; });
    EXPECT_TRUE(nimo::test::waitFor([&] { return fired; }));
    // Allows 5 ms less than the delay asked for, as a timer may fire slightly early.
    EXPECT_GE(timer.elapsed(), 45);
}

TEST(Queue, LastOwnerMayLetGoFromWorkOnTheQueueItself)
{
    std::atomic<bool> released{false};
    {
        auto queue = Queue::serial("test.self-release");
        // Taken before the pointer is moved into the work, which then holds the last reference.
        // Its reset() destroys the queue from the queue's own work, where waiting for that work to
        // end would never return.
        auto* raw = queue.get();
        raw->async([queue = std::move(queue), &released]() mutable {
            queue.reset();
            released = true;
        });
    }
    EXPECT_TRUE(nimo::test::waitFor([&] { return released.load(); }));
}
