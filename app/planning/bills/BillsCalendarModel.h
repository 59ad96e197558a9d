#pragma once
// What one month calendar of the bills screen shows, apart from drawing: six
// weeks of seven days starting on the user's first weekday on or before the
// 1st (days of the months before and after wrap in, marked as outside), which
// day is today, which days are past, and a dot on each day an occurrence of a
// schedule falls on. Occurrences come from each schedule's own numbering over
// the grid's range (one range query per schedule), so a month of 2 000
// schedules costs 2 000 queries, not 42 × 2 000 day tests.
//
// Dot of a day, by its occurrences: Waiting when one is due and not executed
// or skipped, else Coming when one is still ahead, else Done (all executed or
// skipped, shown grey).
#include "platform/foundation/Date.h"

#include <memory>
#include <vector>

class ScheduledTransactionHandler;

namespace bills {

enum class DayDot { None, Done, Coming, Waiting };

struct CalendarDay {
    Date date;  // the day's midnight
    int day = 1;
    bool inMonth = true;
    bool isToday = false;
    bool isPast = false;
    DayDot dot = DayDot::None;
};

struct MonthGrid {
    int year = 0;
    int month = 0;
    std::vector<CalendarDay> days;  // 42, week by week
    Date after;                     // the first moment after the grid
    Date start() const { return days.front().date; }
    // The first moment after the grid.
    Date end() const { return after; }
    // The cell of a date inside the grid, or -1. The days are consecutive, so
    // the cell is found among their midnights, without calendar arithmetic.
    int indexOfDate(const Date& date) const;
};

// firstWeekday: 1 Sunday ... 7 Saturday.
MonthGrid monthGrid(int year, int month, int firstWeekday, const Date& now);
// Puts the dots of the schedules on the grid's days.
void markOccurrences(MonthGrid& grid, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules);
// The schedules with an occurrence on the day that is still waiting or to come.
std::vector<std::shared_ptr<ScheduledTransactionHandler>> schedulesDueOn(
    const Date& day, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules);

} // namespace bills
