#include "app/planning/bills/BillsCalendarModel.h"

#include "core/foundation/DateHelper.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"

#include <algorithm>
#include <limits>

namespace bills {

namespace {

Date addDays(const Date& d, int n)
{
    return CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, n, d);
}

DayDot stronger(DayDot a, DayDot b)
{
    return int(a) > int(b) ? a : b;
}

// The state of occurrence n of s: executed or skipped, waiting, or to come.
DayDot dotOf(const ScheduledTransactionHandler& s, qint64 n)
{
    if (n < s.executesCount())
        return DayDot::Done;
    if (n < s.executesCount() + s.waitingExecutesCount())
        return DayDot::Waiting;
    return DayDot::Coming;
}

} // namespace

int MonthGrid::indexOfDate(const Date& date) const
{
    if (days.empty() || date < days.front().date || !(date < after))
        return -1;
    // The last day starting at or before the date.
    const auto it = std::upper_bound(days.begin(), days.end(), date, [](const Date& d, const CalendarDay& day) { return d < day.date; });
    return int(it - days.begin()) - 1;
}

MonthGrid monthGrid(int year, int month, int firstWeekday, const Date& now)
{
    MonthGrid grid;
    grid.year = year;
    grid.month = month;
    const Date first = DateHelper::dateWithYear(year, month, 1);
    const int weekday = CalendarHelper::currentCalendar().components(CalendarUnitWeekday, first).weekday;
    const int lead = (weekday - firstWeekday + 7) % 7;
    const Date today = DateHelper::timelessDateFromDate(now);
    grid.days.reserve(42);
    for (int i = 0; i < 42; ++i) {
        CalendarDay d;
        d.date = DateHelper::timelessDateFromDate(addDays(first, i - lead));
        d.day = DateHelper::dayFromDate(d.date);
        d.inMonth = DateHelper::monthFromDate(d.date) == month && DateHelper::yearFromDate(d.date) == year;
        d.isToday = d.date == today;
        d.isPast = d.date < today;
        grid.days.push_back(d);
    }
    grid.after = addDays(grid.days.back().date, 1);
    return grid;
}

void markOccurrences(MonthGrid& grid, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules)
{
    if (grid.days.empty())
        return;
    const Date from = grid.start();
    const Date to = grid.end();
    for (const auto& s : schedules) {
        if (!s || s->isDeleted())
            continue;
        const OccurrenceRule rule = s->occurrenceRule();
        const qint64 first = rule.firstNumInRange(from, to);
        if (first < 0)
            continue;
        // Occurrence dates only grow with their number: walk from the first
        // in the grid until one falls after it (or the series ends). A series
        // counted in days or weeks keeps its time of day, so each occurrence
        // is a whole number of cells after the one before.
        const qint64 last = rule.lastExecuteDate ? rule.installments() - 1 : std::numeric_limits<qint64>::max();
        const qint64 stepDays = !rule.repeats()                             ? 0
                                : rule.durationUnits == CalendarUnitDay     ? rule.duration
                                : rule.durationUnits == CalendarUnitWeekOfYear ? 7 * rule.duration
                                                                            : 0;
        qint64 i = grid.indexOfDate(rule.dateOfOccurrence(first));
        for (qint64 n = first; n <= last && i >= 0 && i < qint64(grid.days.size()); ++n) {
            grid.days[size_t(i)].dot = stronger(grid.days[size_t(i)].dot, dotOf(*s, n));
            if (!rule.repeats())
                break;
            i = stepDays > 0 ? i + stepDays : grid.indexOfDate(rule.dateOfOccurrence(n + 1));
        }
    }
}

std::vector<std::shared_ptr<ScheduledTransactionHandler>> schedulesDueOn(
    const Date& day, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules)
{
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> out;
    const Date from = DateHelper::timelessDateFromDate(day);
    const Date to = addDays(from, 1);
    for (const auto& s : schedules) {
        if (!s || s->isDeleted())
            continue;
        const qint64 first = s->firstExecuteDateNumFromDate(from, to);
        const qint64 last = s->lastExecuteDateNumFromDate(from, to);
        for (qint64 n = std::max<qint64>(first, 0); first >= 0 && n <= last; ++n)
            if (dotOf(*s, n) != DayDot::Done) {
                out.push_back(s);
                break;
            }
    }
    return out;
}

} // namespace bills
