#include "platform/calendar/ZoneChanges.h"

#include <algorithm>
#include <cmath>

namespace platform::ZoneChanges {

namespace {

constexpr int kDaysInYear = 366;
constexpr int kWeeksInYear = 53;
constexpr int kMonthsInYear = 12;
// A weekday without a position falls this often in a month.
constexpr int kWeekdaysInMonth = 5;

int sizeOf(const short* list, int capacity)
{
    int size = 0;
    while (size < capacity && list[size] != ICAL_RECURRENCE_ARRAY_MAX)
        ++size;
    return size;
}

// Days a BYDAY list names within a month (or a year, `weeks` weeks): a weekday with a position
// once, one without it every week.
int daysNamed(const icalrecurrencetype& rule, int weeks)
{
    int days = 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        days += icalrecurrencetype_day_position(rule.by_day[i]) != 0 ? 1 : weeks;
    return days;
}

// The most occurrences the rule has in one year, before its interval is applied. Parts that only
// narrow the occurrences down are not counted on.
double perYear(const icalrecurrencetype& rule)
{
    const int months = sizeOf(rule.by_month, ICAL_BY_MONTH_SIZE);
    const int monthDays = sizeOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const int yearDays = sizeOf(rule.by_year_day, ICAL_BY_YEARDAY_SIZE);
    const int weekNumbers = sizeOf(rule.by_week_no, ICAL_BY_WEEKNO_SIZE);
    const int positions = sizeOf(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    double count = kDaysInYear;
    double periods = 1;
    switch (rule.freq) {
    case ICAL_DAILY_RECURRENCE:
        periods = kDaysInYear;
        break;
    case ICAL_WEEKLY_RECURRENCE:
        periods = kWeeksInYear;
        count = kWeeksInYear * std::max(1, daysNamed(rule, 1));
        break;
    case ICAL_MONTHLY_RECURRENCE:
        periods = kMonthsInYear;
        count = kMonthsInYear * (monthDays ? monthDays : std::max(1, daysNamed(rule, kWeekdaysInMonth)));
        break;
    case ICAL_YEARLY_RECURRENCE:
        if (yearDays)
            count = yearDays;
        else if (weekNumbers)
            count = 7.0 * weekNumbers;
        else if (monthDays)
            count = double(months ? months : kMonthsInYear) * monthDays;
        else if (daysNamed(rule, 1))
            count = months ? double(months) * daysNamed(rule, kWeekdaysInMonth) : daysNamed(rule, kWeeksInYear);
        else
            count = std::max(1, months);
        break;
    default:
        break;
    }
    if (positions)
        count = std::min(count, periods * positions);
    return std::min<double>(count, kDaysInYear);
}

// More than one occurrence a day: a frequency finer than daily, or several hours, minutes or
// seconds named.
bool subDaily(const icalrecurrencetype& rule)
{
    return rule.freq < ICAL_DAILY_RECURRENCE || sizeOf(rule.by_hour, ICAL_BY_HOUR_SIZE) > 1 ||
           sizeOf(rule.by_minute, ICAL_BY_MINUTE_SIZE) > 1 || sizeOf(rule.by_second, ICAL_BY_SECOND_SIZE) > 1;
}

std::optional<long long> observanceBound(icalcomponent* observance)
{
    icalproperty* start = icalcomponent_get_first_property(observance, ICAL_DTSTART_PROPERTY);
    if (!start)
        return 0; // the library skips an observance that does not start
    const int firstYear = std::clamp(icalproperty_get_dtstart(start).year, 0, lastYear);
    long long changes = 1;
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(observance, ICAL_RDATE_PROPERTY))
        ++changes;
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq == ICAL_NO_RECURRENCE)
            continue;
        if (subDaily(rule))
            return std::nullopt;
        const int until = icaltime_is_null_time(rule.until) ? lastYear : std::clamp(rule.until.year, 0, lastYear);
        const double years = std::max(0, until - firstYear + 1);
        double occurrences = std::ceil(perYear(rule) * years / std::max<short>(rule.interval, 1));
        if (rule.count > 0)
            occurrences = std::min<double>(occurrences, rule.count);
        changes += (long long)std::min(occurrences, 1e15);
    }
    return changes;
}

} // namespace

std::optional<long long> bound(icalcomponent* zone)
{
    long long changes = 0;
    for (icalcomponent* c = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind kind = icalcomponent_isa(c);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        const auto observance = observanceBound(c);
        if (!observance)
            return std::nullopt;
        changes += *observance;
    }
    return changes;
}

} // namespace platform::ZoneChanges
