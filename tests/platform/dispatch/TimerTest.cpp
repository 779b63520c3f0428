/*
 * Runs timers on the driver's virtual clock, so an hour passes without real waiting and
 * Clock::now() inside a callback tells the virtual moment of firing.
 */
#include "platform/dispatch/Timer.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchDriver.h"

#include <gtest/gtest.h>

namespace Clock = platform::Clock;
using platform::DispatchDriver;
using platform::Timer;

TEST(Timer, FiresOnceWhenTheVirtualClockReachesItsDate)
{
    DispatchDriver driver;
    const double start = Clock::now();
    QList<double> firedAt;
    auto timer = Timer::scheduled(3600.5, QStringLiteral("pasta"), [&](const std::shared_ptr<Timer>& fired) {
        firedAt << Clock::now();
        EXPECT_FALSE(fired->isValid());
        EXPECT_EQ(std::any_cast<QString>(fired->userInfo()), QStringLiteral("pasta"));
    });
    EXPECT_DOUBLE_EQ(timer->fireTime(), start + 3600.5);
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 3600.5);

    driver.advance(3600.4);
    EXPECT_TRUE(firedAt.isEmpty());
    EXPECT_TRUE(timer->isValid());
    // Moves the clock from 3600.4 to 3610.4, well past the date. The callback must still see about
    // 3600.5, so the clock has to stop at each due time on its way.
    driver.advance(10);
    ASSERT_EQ(firedAt.size(), 1);
    EXPECT_NEAR(firedAt[0], start + 3600.5, 0.001);
    driver.advance(3600);
    EXPECT_EQ(firedAt.size(), 1);
}

TEST(Timer, AnInvalidatedTimerNeverFiresAndAZeroIntervalWaitsForTheNextTurn)
{
    DispatchDriver driver;
    int fired = 0;
    // Adds 1 where the other timer adds 10, so the sum tells which fired: 10 means the
    // zero-interval timer alone, once.
    auto cancelled = Timer::scheduled(5, {}, [&](const auto&) { ++fired; });
    cancelled->invalidate();
    auto now = Timer::scheduled(0, {}, [&](const auto&) { fired += 10; });
    EXPECT_EQ(fired, 0);
    driver.advance(0);
    EXPECT_EQ(fired, 10);
    driver.advance(60);
    EXPECT_EQ(fired, 10);
    EXPECT_EQ(driver.pendingCount(), 0);
}
