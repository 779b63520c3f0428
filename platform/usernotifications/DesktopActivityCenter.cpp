#include "platform/usernotifications/DesktopActivityCenter.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Queue.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace platform {

DesktopActivityCenter::DesktopActivityCenter(std::unique_ptr<ActivitySurface> surface, Widget widget)
    : surface_(std::move(surface)), widget_(std::move(widget))
{
    surface_->dismissed = [this] { dismissAll(); };
}

DesktopActivityCenter::~DesktopActivityCenter()
{
    surface_->dismissed = nullptr;
    surface_->hide();
}

bool DesktopActivityCenter::areActivitiesEnabled() const
{
    return surface_->isAvailable();
}

QList<std::shared_ptr<Activity>> DesktopActivityCenter::activities() const
{
    return activities_;
}

Result<std::shared_ptr<Activity>> DesktopActivityCenter::request(const QJsonObject& attributes,
                                                                 const QJsonObject& content)
{
    if (!surface_->isAvailable())
        return Error{QStringLiteral("This desktop has nowhere to show running activities.")};
    auto activity = std::make_shared<Activity>(QUuid::createUuid().toString(QUuid::WithoutBraces), attributes, content);
    activities_.append(activity);
    refresh();
    return activity;
}

void DesktopActivityCenter::end(const std::shared_ptr<Activity>& activity, const QJsonObject& finalContent)
{
    if (!activity)
        return;
    activity->setContent(finalContent);
    // Ended and taken off the desktop at once, as after the user dismissed it.
    activity->setState(ActivityState::dismissed);
    activities_.removeAll(activity);
    refresh();
}

void DesktopActivityCenter::refresh()
{
    // A reconcile ends and requests many activities in a row; the surface is drawn once after.
    if (redrawScheduled_)
        return;
    redrawScheduled_ = true;
    Queue::main().async([this, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        redrawScheduled_ = false;
        redraw();
    });
}

void DesktopActivityCenter::withdraw()
{
    withdrawn_ = true;
    surface_->hide();
}

void DesktopActivityCenter::redraw()
{
    if (withdrawn_)
        return;
    QList<std::shared_ptr<const Activity>> running;
    for (const auto& activity : activities_) {
        if (activity->state() == ActivityState::active)
            running.append(activity);
    }
    if (running.isEmpty()) {
        surface_->hide();
        return;
    }
    const ActivityPresentation presentation = widget_ ? widget_(running) : ActivityPresentation{};
    surface_->show(presentation);
    scheduleRedraw(presentation.changesIn);
}

void DesktopActivityCenter::scheduleRedraw(std::optional<double> changesIn)
{
    double delay = 60.0 - std::fmod(Clock::now(), 60.0);
    if (changesIn && *changesIn > 0)
        delay = std::min(delay, *changesIn);
    Queue::main().after(delay, [this, alive = std::weak_ptr<int>(alive_), generation = ++redrawGeneration_] {
        if (!alive.expired() && generation == redrawGeneration_)
            refresh();
    });
}

void DesktopActivityCenter::dismissAll()
{
    for (const auto& activity : activities_) {
        if (activity->state() == ActivityState::active)
            activity->setState(ActivityState::dismissed);
    }
    refresh();
}

} // namespace platform
