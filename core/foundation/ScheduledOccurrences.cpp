#include "core/foundation/ScheduledOccurrences.h"

#include "core/foundation/DateHelper.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"

#include <unicode/timezone.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

thread_local quint64 tComputations = 0;

// The stored week unit of older data (256) is the week of year.
unsigned normalizedUnit(unsigned unit)
{
    return unit == 256 ? CalendarUnitWeekOfYear : unit;
}

// The daylight-saving part of the calendar zone's offset at that moment.
int daylightSeconds(const Date& at)
{
    const TimeZone zone = CalendarHelper::currentCalendar().timeZone();
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone.icuZone().getOffset(at.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    return U_FAILURE(status) ? 0 : dst / 1000;
}

// The largest power-of-ten step the bracketing may reach before an overflow.
constexpr qint64 kBracketLimit = 100000000000000000LL;

} // namespace

bool OccurrenceRule::isValidPeriod(qint64 duration, unsigned units)
{
    if (duration < 1)
        return false;
    switch (normalizedUnit(units)) {
    case CalendarUnitYear:
    case CalendarUnitMonth:
    case CalendarUnitDay:
    case CalendarUnitWeekOfYear: return true;
    default: return false;
    }
}

bool OccurrenceRule::repeats() const
{
    return isRepeatable && isValidPeriod(duration, durationUnits);
}

quint64 OccurrenceRule::dateComputations()
{
    return tComputations;
}

Date OccurrenceRule::dateOfOccurrence(qint64 n, const Date& from) const
{
    ++tComputations;
    if (n == 0 || !isValidPeriod(duration, durationUnits))
        return from;
    if (n < 0 || n > INT_MAX / duration)
        return n < 0 ? from : Date::distantFuture();
    const int amount = static_cast<int>(n * duration);
    DateComponents c;
    switch (normalizedUnit(durationUnits)) {
    case CalendarUnitDay: c.day = amount; break;
    case CalendarUnitMonth: c.month = amount; break;
    case CalendarUnitYear: c.year = amount; break;
    default: c.weekOfYear = amount; break;
    }
    return CalendarHelper::currentCalendar().dateByAddingComponents(c, from);
}

qint64 OccurrenceRule::installments() const
{
    if (!lastExecuteDate)
        return 0;
    return DateHelper::numberOfPeriodsFromStartDate(firstExecuteDate, *lastExecuteDate, normalizedUnit(durationUnits),
                                                    static_cast<int>(duration)) +
           1;
}

OptionalDate OccurrenceRule::lastDateForInstallments(qint64 n) const
{
    if (n <= 0)
        return std::nullopt;
    return dateOfOccurrence(n - 1);
}

namespace {

// Bisects (left, right) for the date; an exact occurrence is answered at once,
// else the bounds close in to neighbours and `takeRight` picks one.
qint64 bisect(const OccurrenceRule& rule, const Date& date, qint64 left, qint64 right, bool takeRight)
{
    while (right - left >= 2) {
        const qint64 mid = left + (right - left) / 2;
        const Date at = rule.dateOfOccurrence(mid);
        if (at == date)
            return mid;
        if (date > at)
            left = mid;
        else
            right = mid;
    }
    return takeRight ? right : left;
}

// The mean length of a unit, for a first guess of an occurrence number.
double meanUnitSeconds(unsigned unit)
{
    switch (normalizedUnit(unit)) {
    case CalendarUnitDay: return 86400.0;
    case CalendarUnitWeekOfYear: return 7 * 86400.0;
    case CalendarUnitMonth: return 365.2425 / 12 * 86400.0;
    case CalendarUnitYear: return 365.2425 * 86400.0;
    default: return 0;
    }
}

// Bounds (left, right) with date(left) < date <= date(right) from a guess by
// the mean unit length: a few date computations where the powers of ten and
// their bisection take a dozen. False when the guess does not bracket (a
// date before the anchor, beyond the reachable occurrences, or a guess off by
// more than the margin): the caller brackets the long way.
bool bracketByGuess(const OccurrenceRule& rule, const Date& date, qint64& left, qint64& right)
{
    const double unit = meanUnitSeconds(rule.durationUnits) * double(rule.duration);
    const double span = date.timeIntervalSinceDate(rule.firstExecuteDate);
    if (!(unit > 0) || !(span > 0))
        return false;
    const double guess = std::floor(span / unit);
    if (!(guess + 4 < double(INT_MAX / rule.duration)))
        return false;
    qint64 l = std::max<qint64>(0, qint64(guess) - 1);
    if (!(rule.dateOfOccurrence(l) < date)) {
        if (l == 0)
            return false;
        l = std::max<qint64>(0, l - 2);
        if (!(rule.dateOfOccurrence(l) < date))
            return false;
    }
    qint64 r = qint64(guess) + 1;
    if (!(rule.dateOfOccurrence(r) >= date)) {
        r += 2;
        if (!(rule.dateOfOccurrence(r) >= date))
            return false;
    }
    left = l;
    right = r;
    return true;
}

// Bounds (left, right) around the date for the bisections: the guess, else
// powers of ten from the anchor.
void bracket(const OccurrenceRule& rule, const Date& date, qint64& left, qint64& right)
{
    if (bracketByGuess(rule, date, left, right))
        return;
    qint64 k = 1;
    while (k < kBracketLimit && rule.dateOfOccurrence(10 * k) < date)
        k *= 10;
    left = k - 1;
    right = 10 * k;
}

} // namespace

qint64 OccurrenceRule::nearestRightNum(const Date& date, qint64 left, qint64 right) const
{
    return bisect(*this, date, left, right, true);
}

qint64 OccurrenceRule::nearestLeftNum(const Date& date, qint64 left, qint64 right) const
{
    return bisect(*this, date, left, right, false);
}

qint64 OccurrenceRule::firstNumInRange(const Date& from, const Date& rangeEnd) const
{
    if (!repeats())
        return (firstExecuteDate >= from && firstExecuteDate < rangeEnd) ? 0 : -1;
    if (firstExecuteDate >= rangeEnd)
        return -1;
    if (from <= firstExecuteDate)
        return 0;
    Date to = rangeEnd;
    if (lastExecuteDate) {
        if (*lastExecuteDate < from)
            return -1;
        if (to > *lastExecuteDate)
            to = Date(lastExecuteDate->timeIntervalSince1970() + 1);
    }
    qint64 left = 0, right = 0;
    bracket(*this, from, left, right);
    qint64 n = nearestRightNum(from, left, right);
    const double x = to.timeIntervalSinceDate(dateOfOccurrence(n));
    if (n >= 0 && x == 0)
        --n;
    else if (x < 0)
        return -1;
    if (n < 0)
        return -1;
    if (dateOfOccurrence(n) < from)
        return -1;
    return lastExecuteDate ? std::min(n, installments() - 1) : n;
}

qint64 OccurrenceRule::lastNumInRange(const Date& from, const Date& to) const
{
    if (!repeats())
        return (firstExecuteDate >= from && firstExecuteDate < to) ? 0 : -1;
    if (to < firstExecuteDate)
        return -1;
    if (lastExecuteDate && *lastExecuteDate < from)
        return -1;
    qint64 left = 0, right = 0;
    bracket(*this, to, left, right);
    qint64 n = nearestLeftNum(to, left, right);
    if (n >= 0 && dateOfOccurrence(n) == to)
        --n;
    if (n < 0)
        return -1;
    if (dateOfOccurrence(n) < from)
        return -1;
    return lastExecuteDate ? std::min(n, installments() - 1) : n;
}

bool OccurrenceRule::isScheduledForDay(const Date& day) const
{
    const Date asked = DateHelper::timelessDateFromDate(day);
    if (lastExecuteDate && asked > DateHelper::timelessDateFromDate(*lastExecuteDate))
        return false;
    const Date anchor = DateHelper::timelessDateFromDate(firstExecuteDate);
    const double raw = day.timeIntervalSinceDate(anchor) - daylightSeconds(anchor) + daylightSeconds(day);
    const qint64 s = static_cast<qint64>(raw);
    if (s < -86399)
        return false;
    if (s <= 86399)
        return true;
    if (!repeats())
        return false;
    const unsigned unit = normalizedUnit(durationUnits);
    if (unit == CalendarUnitDay)
        return (s / 86400) % duration == 0;
    // The whole units from the anchor's day give the candidate occurrence
    // numbers; the occurrence itself (computed from the anchor) must then
    // fall on the asked day. A month-end anchor clamps in short months, so
    // the neighbours of the truncated count are tried as well.
    const DateComponents c = CalendarHelper::currentCalendar().componentsFromDateToDate(unit, anchor, asked);
    const int units = unit == CalendarUnitMonth ? c.month : unit == CalendarUnitYear ? c.year : c.weekOfYear;
    if (!DateComponents::isSet(units))
        return false;
    for (qint64 total = qint64(units) - 1; total <= qint64(units) + 1; ++total) {
        if (total <= 0 || total % duration != 0)
            continue;
        if (DateHelper::timelessDateFromDate(dateOfOccurrence(total / duration)) == asked)
            return true;
    }
    return false;
}

OccurrenceRule RecurringSchedule::rule() const
{
    OccurrenceRule r;
    r.firstExecuteDate = firstExecuteDate;
    r.isRepeatable = isRepeatable;
    r.duration = duration;
    r.durationUnits = durationUnits;
    if (instalments > 0 && r.repeats())
        r.lastExecuteDate = r.dateOfOccurrence(instalments - 1);
    return r;
}

qint64 RecurringSchedule::lastExecuteDateNum(const Date& from, const Date& to) const
{
    return rule().lastNumInRange(from, to);
}
