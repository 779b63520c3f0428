#include "app/cooking/TimerManagable.h"

#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Timer.h"

#include <QUuid>
#include <cmath>

namespace nimo {

namespace {

double intervalOf(const platform::NotificationRequest& request)
{
    return request.trigger ? request.trigger->timeInterval : 0.0;
}

} // namespace

const platform::NotificationRequest* InAppTimer::request() const
{
    return std::any_cast<platform::NotificationRequest>(&timer_->userInfo());
}

QString InAppTimer::identifier() const
{
    if (const auto* request = this->request())
        return request->identifier;
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString InAppTimer::title() const
{
    const auto* request = this->request();
    return request ? request->content.title : QString();
}

QString InAppTimer::subtitle() const
{
    const auto* request = this->request();
    return request ? request->content.subtitle : QString();
}

QDateTime InAppTimer::fireDate() const
{
    return timer_->fireDate();
}

double InAppTimer::interval() const
{
    const auto* request = this->request();
    return request ? intervalOf(*request) : 0.0;
}

double InAppTimer::remaining() const
{
    const double fire = timer_->fireTime() - platform::Clock::referenceDateOffset;
    return fire - std::round(platform::Clock::absoluteTime());
}

QDateTime PendingTimer::fireDate() const
{
    const QVariant value = request_.content.userInfo.value(fireDateKey);
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime();
    return platform::Clock::date();
}

double PendingTimer::interval() const
{
    return intervalOf(request_);
}

double PendingTimer::remaining() const
{
    return platform::Clock::secondsFromDate(fireDate()) - platform::Clock::now();
}

} // namespace nimo
