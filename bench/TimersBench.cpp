// Cooking timers with 100 running: the timer list's once-a-second update, and how late a
// timer fires after its due time, on the virtual clock and on the real one.
#include "app/cooking/CookingTimers.h"
#include "app/cooking/TimerList.h"
#include "app/cooking/TimerManager.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/usernotifications/DesktopNotifications.h"
#include "platform/usernotifications/UserNotificationCenter.h"

#include "bench/BenchMain.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nimo;

namespace {

constexpr int kTimers = 100;

// No live activities: the benchmarks measure the timers alone.
class NoActivities final : public platform::ActivityCenter {
public:
    bool areActivitiesEnabled() const override { return false; }
    QList<std::shared_ptr<platform::Activity>> activities() const override { return {}; }
    platform::Result<std::shared_ptr<platform::Activity>> request(const QJsonObject&, const QJsonObject&) override
    {
        return platform::Error{QStringLiteral("none")};
    }
    void end(const std::shared_ptr<platform::Activity>&, const QJsonObject&) override { }
};

// The timer part of the program with a notification centre on no bus at all.
struct Program {
    QTemporaryDir home;
    platform::DesktopNotifications desktop{QDBusConnection(QStringLiteral("no bus"))};
    platform::UserNotificationCenter center{home.filePath(QStringLiteral("PendingNotifications.json")), desktop};
    NoActivities activities;
    CookingTimers cookingTimers{center, activities};
    TimerManager manager{TimerManager::Dependencies{center, cookingTimers, {}, [] { return false; }, {}}};
};

platform::NotificationRequest request(int index, double seconds)
{
    platform::NotificationRequest request;
    request.identifier = QStringLiteral("Nimo-Timer-%1").arg(index);
    request.content.title = QStringLiteral("Timer %1").arg(index);
    request.content.userInfo = {{fireDateKey, platform::Clock::dateFromSeconds(platform::Clock::now() + seconds)}};
    request.trigger = platform::TimeIntervalNotificationTrigger{seconds};
    return request;
}

// One tick of an open list of 100 running timers: every time-left text is read and redrawn.
void TimerListTick(benchmark::State& state)
{
    platform::DispatchDriver driver;
    Program program;
    TimerList list(program.manager, program.cookingTimers);
    QList<CookingTimers::Item> items;
    for (int i = 0; i < kTimers; ++i)
        items.append(CookingTimers::Item(std::make_shared<PendingTimer>(request(i, 60.0 + i * 37))));
    list.showItems(items);
    int changedRows = 0;
    QObject::connect(&list, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
        changedRows += last.row() - first.row() + 1;
    });
    for (auto _ : state) {
        state.PauseTiming();
        driver.advance(1);
        state.ResumeTiming();
        platform::NotificationCenter::default_().post(TimerList::tickNotification);
    }
    state.counters["rows_redrawn_per_tick"] = double(changedRows) / double(state.iterations());
}
BENCHMARK(TimerListTick)->Unit(benchmark::kMicrosecond);

struct Lateness {
    double worst = 0;
    double total = 0;
    int fired = 0;

    void record(double late)
    {
        worst = std::max(worst, late);
        total += late;
        ++fired;
    }
};

// Takes each notification's lateness against the fire date it carries, and shows nothing.
class LatenessDelegate final : public platform::UserNotificationCenterDelegate {
public:
    explicit LatenessDelegate(Lateness& lateness) : lateness_(lateness) { }
    void willPresent(const platform::UserNotification& notification,
                     std::function<void(platform::PresentationOptions)> completion) override
    {
        const QDateTime due = notification.request.content.userInfo.value(fireDateKey).toDateTime();
        lateness_.record(platform::Clock::now() - platform::Clock::secondsFromDate(due));
        completion({});
    }

private:
    Lateness& lateness_;
};

// A notification centre on no bus at all, with a file of its own.
struct Centre {
    explicit Centre(Lateness& lateness) : delegate(lateness) { center.setDelegate(&delegate); }
    ~Centre() { center.setDelegate(nullptr); }

    QTemporaryDir home;
    platform::DesktopNotifications desktop{QDBusConnection(QStringLiteral("no bus"))};
    platform::UserNotificationCenter center{home.filePath(QStringLiteral("PendingNotifications.json")), desktop};
    LatenessDelegate delegate;
};

// 100 in-app timers and 100 notifications.
void schedule(platform::UserNotificationCenter& center, Lateness& lateness, const std::function<double(int)>& seconds)
{
    for (int i = 0; i < kTimers; ++i) {
        platform::Timer::scheduled(seconds(i), {}, [&lateness](const auto& timer) {
            lateness.record(platform::Clock::now() - timer->fireTime());
        });
        center.add(request(i, seconds(i)));
    }
    center.queue().sync([] {});
}

void report(benchmark::State& state, const Lateness& lateness)
{
    state.counters["late_ms_worst"] = lateness.worst * 1000;
    state.counters["late_ms_mean"] = lateness.fired ? lateness.total / lateness.fired * 1000 : 0;
    state.counters["fired"] = lateness.fired;
}

// 100 in-app timers and their notifications on the virtual clock, stepped a second at a time.
void TimersFireOnTheVirtualClock(benchmark::State& state)
{
    Lateness lateness;
    for (auto _ : state) {
        platform::DispatchDriver driver;
        Centre centre(lateness);
        schedule(centre.center, lateness, [](int i) { return 1.5 + i * 35.3; });
        for (int second = 0; second < 3600; ++second)
            driver.advance(1);
    }
    report(state, lateness);
}
BENCHMARK(TimersFireOnTheVirtualClock)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same on the real clock, due within two seconds once the 100 are stored (scheduling waits
// for the centre, so an earlier due time would measure the wait), with the event loop running.
void TimersFireOnTheRealClock(benchmark::State& state)
{
    Lateness lateness;
    for (auto _ : state) {
        Centre centre(lateness);
        const int before = lateness.fired;
        schedule(centre.center, lateness, [](int i) { return 2.0 + i * 0.018; });
        QElapsedTimer clock;
        clock.start();
        while (lateness.fired - before < 2 * kTimers && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    report(state, lateness);
}
BENCHMARK(TimersFireOnTheRealClock)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return nimo::bench::run<QCoreApplication>(argc, argv, {.throwawayHome = true});
}
