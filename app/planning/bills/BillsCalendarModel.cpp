/*
 * Builds the day cells of one month, counts on them the dots of scheduled transactions, and finds
 * the schedules still open on a given day. monthGrid has to run before markOccurrences, which
 * relies on the month's bounds, the cell of the 1st and the moment stored in the grid. Marking
 * adds to the counters and does not clear them, so a new count needs a fresh grid. Schedules
 * number their occurrences from 0, and those numbers are compared with executesCount to tell done
 * from open.
 */
#include "app/planning/bills/BillsCalendarModel.h"

#include "core/foundation/DateHelper.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"

#include <algorithm>

namespace bills {

namespace {

constexpr double kSecondsPerDay = 86400;

Date addDays(const Date& d, int n)
{
    return CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, n, d);
}

bool inMonth(const MonthGrid& grid, const Date& d)
{
    return DateHelper::monthFromDate(d) == grid.month && DateHelper::yearFromDate(d) == grid.year;
}

CalendarDay* dayOf(MonthGrid& grid, const Date& d)
{
    const int i = grid.indexOfDate(d);
    return i >= 0 ? &grid.days[size_t(i)] : nullptr;
}

// Grey dots: the executions and skips booked in the month. The stored dates
// are read once (they are kept as texts) and searched here.
void markExecutedDates(MonthGrid& grid, const ScheduledTransactionHandler& s)
{
    if (s.executesCount() < 1)
        return;
    const std::vector<Date> done = s.executedTransactionsDatesArray();
    // The binary search needs the dates in ascending order; the loop then stops at the first one
    // past the month.
    auto it = std::lower_bound(done.begin(), done.end(), grid.monthStart);
    for (; it != done.end() && *it < grid.monthEnd; ++it) {
        if (!inMonth(grid, *it))
            break;
        if (CalendarDay* d = dayOf(grid, *it))
            ++d->grey;
    }
}

// Red or green dots of a repeating schedule's occurrences in the month.
void markRepeatingOccurrences(MonthGrid& grid, const ScheduledTransactionHandler& s)
{
    const qint64 first = s.firstExecuteDateNumFromDate(grid.monthStart, grid.monthEnd);
    if (first < 0)
        return;
    const OccurrenceRule rule = s.occurrenceRule();
    const qint64 e = s.executesCount();
    // The day of the last occurrence done (executed or skipped); 0 when none is.
    const double lastDone = e >= 1 ? rule.dateOfOccurrence(e - 1).timeIntervalSinceReferenceDate() : 0;
    const OptionalDate end = s.lastExecuteDate();
    const OptionalDate next = s.executeDate();
    // Only series counted in days or weeks can fall more than once in a month.
    const unsigned unit = s.durationUnits();
    const bool several = unit == CalendarUnitDay || unit == CalendarUnitWeekOfYear;
    for (qint64 n = first;; ++n) {
        const Date d = rule.dateOfOccurrence(n);
        if ((end && d > *end) || !(d < grid.monthEnd))
            break;
        // Occurrences up to the last one done get no red or green dot here; markExecutedDates
        // counts what was booked.
        if (e < 1 || DateHelper::timelessDateFromDate(d).timeIntervalSinceReferenceDate() > lastDone)
            if (CalendarDay* day = dayOf(grid, d)) {
                // With next on the 10th, an occurrence on the 10th gives 0 and counts green, while
                // one on the 8th gives 172800 and counts red. With no next date x is 0, so the dot
                // is green.
                const double x = next ? next->timeIntervalSinceDate(d) : 0;
                ++(x < kSecondsPerDay ? day->green : day->red);
            }
        if (!several)
            break;
    }
    markExecutedDates(grid, s);
}

} // namespace

int MonthGrid::indexOfDate(const Date& date) const
{
    // The month is a half-open range: monthStart belongs to it, monthEnd does not.
    if (days.empty() || date < monthStart || !(date < monthEnd))
        return -1;
    return cellOfDay(DateHelper::dayFromDate(date));
}

MonthGrid monthGrid(int year, int month, int firstWeekday, const Date& now)
{
    MonthGrid grid;
    grid.year = year;
    grid.month = month;
    grid.now = now;
    grid.monthStart = DateHelper::dateWithYear(year, month, 1);
    grid.monthEnd = DateHelper::dateWithStartDate(grid.monthStart, CalendarUnitMonth, 1);
    const int weekday = CalendarHelper::currentCalendar().components(CalendarUnitWeekday, grid.monthStart).weekday;
    // Adding 7 keeps the remainder from going negative: weekday 1 with firstWeekday 2 gives (1 - 2
    // + 7) % 7 = 6.
    grid.firstDayCell = (weekday - firstWeekday + 7) % 7;
    grid.days.assign(MonthGrid::kCells, CalendarDay{});
    const Date today = DateHelper::timelessDateFromDate(now);
    // Day by day while the month lasts; a sixth week starts over in the first row.
    int i = grid.firstDayCell;
    // Steps go by calendar day and are cut back to midnight, so a day of 23 or 25 hours does not
    // shift the dates. With the 1st in cell 6, the 30th reaches 35 and goes to cell 0, the 31st to
    // cell 1, both still blank.
    for (Date d = grid.monthStart; d < grid.monthEnd; d = DateHelper::timelessDateFromDate(addDays(d, 1)), ++i) {
        CalendarDay& c = grid.days[size_t(i % MonthGrid::kCells)];
        c.date = d;
        c.day = DateHelper::dayFromDate(d);
        c.isToday = d == today;
        c.isPast = d < today;
    }
    return grid;
}

void markOccurrences(MonthGrid& grid, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules)
{
    if (grid.days.empty())
        return;
    for (const auto& s : schedules) {
        if (!s || s->isDeleted())
            continue;
        if (s->isRepeatable()) {
            const OptionalDate first = s->firstExecuteDate();
            // A series that starts after the month, or has no first date, can have no open
            // occurrence here, so just its booked dates are looked up.
            if (first && *first < grid.monthEnd)
                markRepeatingOccurrences(grid, *s);
            else
                markExecutedDates(grid, *s);
            continue;
        }
        if (s->executesCount() < 1) {
            const OptionalDate at = s->executeDate();
            if (!at || !inMonth(grid, *at))
                continue;
            if (CalendarDay* d = dayOf(grid, *at))
                ++(*at < grid.now ? d->red : d->green);
        }
        markExecutedDates(grid, *s);
    }
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> schedulesDueOn(
    const Date& day, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    const Date from = DateHelper::timelessDateFromDate(day);
    // The day runs from its midnight up to the next one.
    const Date to = addDays(from, 1);
    for (const auto& s : schedules) {
        if (!s || s->isDeleted())
            continue;
        const qint64 first = s->firstExecuteDateNumFromDate(from, to);
        const qint64 last = s->lastExecuteDateNumFromDate(from, to);
        // An occurrence executed or skipped is done; the others wait or come.
        for (qint64 n = std::max<qint64>(first, 0); first >= 0 && n <= last; ++n)
            if (n >= s->executesCount()) {
                out.push_back(s);
                // One open occurrence is enough; stopping here lists each entry of schedules at
                // most once.
                break;
            }
    }
    return out;
}

} // namespace bills
