/*
 * Reads the time from the installed DispatchDriver or else the system clock, and converts between
 * seconds since 1970 and UTC dates at millisecond precision.
 */
#include "platform/dispatch/Clock.h"

#include "platform/dispatch/DispatchDriver.h"

#include <QTimeZone>
#include <cmath>

namespace platform::Clock {

double now()
{
    if (auto* driver = DispatchDriver::current())
        return driver->date();
    return QDateTime::currentMSecsSinceEpoch() / 1000.0;
}

QDateTime date()
{
    return dateFromSeconds(now());
}

QDateTime dateFromSeconds(double secondsSince1970)
{
    // NaN and infinity have no millisecond count to round to, so they give an invalid QDateTime.
    if (!std::isfinite(secondsSince1970))
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(secondsSince1970 * 1000.0)), QTimeZone::utc());
}

double secondsFromDate(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000.0;
}

} // namespace platform::Clock
