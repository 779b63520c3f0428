#include "app/library/DayTracker.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <QGuiApplication>
#include <algorithm>

namespace nimo {

namespace {

QDate currentDay()
{
    return platform::Clock::date().toLocalTime().date();
}

} // namespace

DayTracker& DayTracker::shared()
{
    static DayTracker* tracker = new DayTracker;
    return *tracker;
}

DayTracker::DayTracker() : trackedDay_(currentDay())
{
    midnight_.setSingleShot(true);
    midnight_.setTimerType(Qt::VeryCoarseTimer);
    connect(&midnight_, &QTimer::timeout, this, [this] {
        checkDay();
        scheduleMidnight();
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                checkDay();
        });
    scheduleMidnight();
    checkDay();
}

void DayTracker::scheduleMidnight()
{
    const QDateTime now = platform::Clock::date().toLocalTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    // A suspended machine does not count its sleep: check at least hourly.
    midnight_.start(int(std::clamp<qint64>(now.msecsTo(next), 1000, 3600 * 1000)));
}

void DayTracker::addObserver(const QObject* owner, std::function<void()> handler)
{
    observers_.push_back({owner, std::move(handler)});
}

void DayTracker::checkDay()
{
    const QDate today = currentDay();
    if (today == trackedDay_)
        return;
    trackedDay_ = today;
    platform::Queue::main().async([] { shared().dayDidChange(); });
}

void DayTracker::dayDidChange()
{
    std::vector<Observer> live;
    // A handler may register another owner: walk a copy.
    const std::vector<Observer> current = std::move(observers_);
    observers_.clear();
    for (const Observer& each : current) {
        if (!each.object)
            continue;
        live.push_back(each);
        if (each.handler)
            each.handler();
    }
    live.insert(live.end(), observers_.begin(), observers_.end());
    observers_ = std::move(live);
    platform::NotificationCenter::default_().post(didChangeNotification);
}

} // namespace nimo
