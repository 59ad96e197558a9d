#include "core/foundation/ScheduledOccurrences.h"

#include "platform/foundation/Calendar.h"

#include <climits>
#include <cmath>

namespace {

double approximateUnitSeconds(unsigned unit)
{
    switch (unit) {
    case CalendarUnitYear: return 365.2425 * 86400;
    case CalendarUnitMonth: return 30.436875 * 86400;
    case CalendarUnitDay: return 86400;
    case CalendarUnitWeekOfYear: return 7 * 86400;
    default: return 0;
    }
}

} // namespace

bool RecurringSchedule::repeats() const
{
    return isRepeatable && duration > 0 && approximateUnitSeconds(durationUnits) > 0;
}

qint64 RecurringSchedule::lastAllowed() const
{
    if (!repeats())
        return 0;
    return instalments > 0 ? instalments - 1 : LLONG_MAX;
}

Date RecurringSchedule::nextExecuteDateAfterFirstExecuteDate(qint64 n) const
{
    if (n <= 0 || !repeats())
        return firstExecuteDate;
    const qint64 amount = n * duration;
    if (amount > INT_MAX)
        return Date::distantFuture();
    return Calendar::currentCalendar()->dateByAddingUnit(durationUnits, static_cast<int>(amount), firstExecuteDate);
}

qint64 RecurringSchedule::firstAtOrAfter(const Date& date) const
{
    if (date <= firstExecuteDate)
        return 0;
    const double step = approximateUnitSeconds(durationUnits) * static_cast<double>(duration);
    const double estimate = std::floor(date.timeIntervalSinceDate(firstExecuteDate) / step);
    if (estimate > 1e12)
        return LLONG_MAX;
    // Start a little before the estimate and walk: calendar months and years vary in length.
    qint64 n = std::max<qint64>(0, static_cast<qint64>(estimate) - 2);
    while (n > 0 && nextExecuteDateAfterFirstExecuteDate(n) >= date)
        --n;
    while (nextExecuteDateAfterFirstExecuteDate(n) < date)
        ++n;
    return n;
}

qint64 RecurringSchedule::firstExecuteDateNum(const Date& from, const Date& to) const
{
    if (!(from < to))
        return -1;
    if (!repeats())
        return (firstExecuteDate >= from && firstExecuteDate < to) ? 0 : -1;
    const qint64 n = firstAtOrAfter(from);
    if (n > lastAllowed() || !(nextExecuteDateAfterFirstExecuteDate(n) < to))
        return -1;
    return n;
}

qint64 RecurringSchedule::lastExecuteDateNum(const Date& from, const Date& to) const
{
    const qint64 first = firstExecuteDateNum(from, to);
    if (first < 0)
        return -1;
    if (!repeats())
        return 0;
    // The last occurrence before `to`.
    qint64 n = firstAtOrAfter(to) - 1;
    n = std::min(n, lastAllowed());
    return n >= first ? n : -1;
}
