/*
 * Tests the timer list model, its text helpers and the sheet that starts a timer. The fixture
 * starts timers through the manager, and the list then shows them below a fixed add row, ordered
 * by time left. Starting, loading and cancelling finish asynchronously, so the tests settle on a
 * condition or drain the centre before they look at the result, and they advance the driver to
 * make the countdown move.
 */
#include "app/cooking/TimerList.h"
#include "app/cooking/TimerSheet.h"
#include "platform/dispatch/Clock.h"
#include "tests/app/cooking/timers/TimersFixture.h"

#include <QSignalSpy>

using nimo::TimerList;
using nimo::TimerSheet;

namespace {

TEST(TimerListTexts, TimeLeftDurationAndTick)
{
    // Time left is cut down to whole seconds, so 59.9 reads 00:59. Hours appear from 3600 on and
    // do not wrap at a day: 360000 seconds are 100 hours. Below one whole second, as with 0.6,
    // there is no text at all.
    const std::pair<double, const char*> timeLeft[] = {
        {3725, "01:02:05"}, {65, "01:05"}, {3600, "01:00:00"}, {1, "00:01"}, {59.9, "00:59"}, {360000, "100:00:00"},
    };
    for (const auto& [remaining, expected] : timeLeft)
        EXPECT_EQ(TimerList::timeLeftText(remaining), QString::fromUtf8(expected)) << remaining;
    for (double none : {0.6, 0.0, -30.0})
        EXPECT_FALSE(TimerList::timeLeftText(none).has_value()) << none;

    EXPECT_EQ(TimerList::durationText(5400), QStringLiteral("1h 30m"));
    EXPECT_EQ(TimerList::durationText(90.9), QStringLiteral("1m 30s"));
    EXPECT_EQ(TimerList::durationText(0), QStringLiteral("0s"));

    // The delay runs to the next whole second, 11 - 10.25 = 0.75. Exactly on a second it is a full
    // 1.0 and not 0, so a tick does not follow itself at once.
    EXPECT_DOUBLE_EQ(TimerList::tickDelay(10.25), 0.75);
    EXPECT_DOUBLE_EQ(TimerList::tickDelay(10.0), 1.0);
}

class TimerListTest : public nimo::test::TimersFixture {
protected:
    // Includes row 0, the add row, which is why the expected lists begin with an empty string.
    QStringList column(const TimerList& list, int role)
    {
        QStringList values;
        for (int row = 0; row < list.rowCount(); ++row)
            values << list.data(list.index(row), role).toString();
        return values;
    }
};

TEST_F(TimerListTest, ShowsTheAddRowThenTheTimersByTimeLeftAndCountsDown)
{
    ASSERT_TRUE(start(QStringLiteral("Stock"), 600).ok());
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 5).ok());
    ASSERT_TRUE(start(QStringLiteral("Rice"), 30).ok());

    TimerList list(*manager, *cookingTimers);
    bool loaded = false;
    list.loadItems([&] { loaded = true; });
    ASSERT_TRUE(settle([&] { return loaded; }));
    list.viewDidLoad();

    EXPECT_EQ(column(list, TimerList::TitleRole),
              (QStringList{QString(), QStringLiteral("Pasta"), QStringLiteral("Rice"), QStringLiteral("Stock")}));
    EXPECT_TRUE(list.data(list.index(0), TimerList::IsAddRowRole).toBool());
    EXPECT_EQ(list.data(list.index(0), TimerList::IdentifierRole).toString(), QStringLiteral("add"));
    EXPECT_EQ(column(list, TimerList::DurationRole),
              (QStringList{QString(), QStringLiteral("5s"), QStringLiteral("30s"), QStringLiteral("10m")}));
    EXPECT_EQ(column(list, TimerList::TimeLeftRole),
              (QStringList{QString(), QStringLiteral("00:05"), QStringLiteral("00:30"), QStringLiteral("10:00")}));

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    int ticks = 0;
    auto token = platform::NotificationCenter::default_().addObserver(TimerList::tickNotification, nullptr,
                                                                      [&](const auto&) { ++ticks; });
    driver.advance(3);
    EXPECT_EQ(ticks, 3) << "one tick at every whole second";
    // One dataChanged per tick, not one per timer row: three timers over three seconds give 3
    // signals and not 9.
    EXPECT_EQ(changed.size(), 3);
    EXPECT_EQ(column(list, TimerList::TimeLeftRole)[1], QStringLiteral("00:02"));

    // A timer that runs out while the list is open stays with its check mark.
    alertsShow = false;
    // Six seconds have now passed, one more than Pasta's five. Its row remains, so the count is
    // still the add row plus three timers, and its time left is empty.
    driver.advance(3);
    EXPECT_EQ(list.rowCount(), 4);
    EXPECT_TRUE(list.data(list.index(1), TimerList::FinishedRole).toBool());
    EXPECT_EQ(column(list, TimerList::TimeLeftRole)[1], QString());
}

TEST_F(TimerListTest, CancellingATimerTakesItsRowItsNotificationAndItsActivity)
{
    ASSERT_TRUE(start(QStringLiteral("Pasta"), 300).ok());
    ASSERT_TRUE(start(QStringLiteral("Rice"), 30).ok());
    TimerList list(*manager, *cookingTimers);
    list.viewDidLoad();
    ASSERT_TRUE(settle([&] { return list.rowCount() == 3; }));

    // Row 0 is the add row and Rice with 30 seconds is row 1, so row 2 is Pasta with 300.
    list.cancelTimer(2);
    ASSERT_TRUE(settle([&] { return list.rowCount() == 2; }));
    // The row can go before the rest of the cancellation is done, so the centre is drained before
    // its items and the activities are checked.
    drain(*center);
    EXPECT_EQ(list.data(list.index(1), TimerList::TitleRole).toString(), QStringLiteral("Rice"));
    EXPECT_EQ(titles(items()), QStringList{QStringLiteral("Rice")});
    EXPECT_EQ(activities.running(), QStringList{QStringLiteral("Rice")});
    list.cancelTimer(0);
    list.cancelTimer(7);
    EXPECT_EQ(list.rowCount(), 2) << "the add row and rows that are not there cancel nothing";
}

TEST_F(TimerListTest, TheSheetStartsOneTimerAndSaysWhyWhenItCannot)
{
    TimerSheet sheet(90, QStringLiteral("Risotto"));
    int dismissed = 0;
    std::optional<platform::Error> failure;
    // The name typed in is blank, so the timer takes the sheet's own title, Risotto.
    sheet.start(
        QStringLiteral("  "), *manager, [&] { ++dismissed; }, [&](const platform::Error& error) { failure = error; });
    EXPECT_FALSE(sheet.isStartEnabled()) << "a second tap starts nothing";
    // Called while the first start is still under way. Had it started a timer, the list below
    // would hold a second entry, and dismissed would not stay at 1.
    sheet.start(QStringLiteral("again"), *manager, [&] { ++dismissed; }, {});
    ASSERT_TRUE(settle([&] { return dismissed > 0; }));
    drain(*center);
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(failure.has_value());
    const auto listed = items();
    ASSERT_EQ(titles(listed), QStringList{QStringLiteral("Risotto")});
    EXPECT_EQ(listed[0].interval, 90);

    // With the server gone the next start is refused as notAuthorized, and the Risotto timer from
    // before remains the one item.
    server.reset();
    TimerSheet refused(60, QString());
    refused.start(
        QStringLiteral("Tea"), *manager, [&] { ++dismissed; }, [&](const platform::Error& error) { failure = error; });
    // The callbacks capture locals by reference, so the test waits for the failure before those go
    // out of scope.
    ASSERT_TRUE(settle([&] { return failure.has_value(); }));
    EXPECT_EQ(dismissed, 2) << "the sheet closes after a failed start too";
    EXPECT_EQ(failure->code, nimo::TimerManager::notAuthorized);
    EXPECT_EQ(items().size(), 1);
}

} // namespace
