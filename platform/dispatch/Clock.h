#pragma once

#include <QDateTime>

namespace platform::Clock {

// Seconds from 1970 to the reference date (1 January 2001, UTC) that absolute times count from.
inline constexpr double referenceDateOffset = 978307200.0;

// The wall clock in seconds since 1970: the real one, or the virtual one of the installed
// DispatchDriver, so that everything timed against it can be stepped in tests.
double now();
// The same instant as a date (millisecond precision).
QDateTime date();
// Seconds since the reference date.
inline double absoluteTime()
{
    return now() - referenceDateOffset;
}

QDateTime dateFromSeconds(double secondsSince1970);
double secondsFromDate(const QDateTime& date);

} // namespace platform::Clock
