#pragma once
// What one month calendar of the bills screen shows, apart from drawing: 35
// day cells (5 weeks of 7 days from the user's first weekday), the 1st in the
// cell of its weekday in the first row. A month that needs a sixth week goes
// on in cells 0, 1, ... of the first row (over the blank cells before the
// 1st); the grid never grows. Cells without a day of the month are blank.
//
// Each day counts its dots of three colours, and shows at most one of each:
// red for an occurrence that fell due and still waits, green for one not yet
// due (the schedule's next execution date is less than a day after it), grey
// for an execution or a skip booked that day. Occurrences come from each
// schedule's own numbering over the month (one range query per schedule).
#include "platform/foundation/Date.h"

#include <memory>
#include <vector>

class ScheduledTransactionHandler;

namespace bills {

struct CalendarDay {
    OptionalDate date;  // the day's midnight; none for a blank cell
    int day = 0;
    bool isToday = false;
    bool isPast = false;  // a day before today
    int green = 0, red = 0, grey = 0;
    bool hasDate() const { return date.has_value(); }
};

struct MonthGrid {
    static constexpr int kCells = 35;
    int year = 0;
    int month = 0;
    int firstDayCell = 0;  // the cell of the 1st
    std::vector<CalendarDay> days;  // kCells, row by row
    Date monthStart;  // the 1st at midnight
    Date monthEnd;    // the 1st of the next month
    Date now;         // the moment the grid was made for
    // The cell of day D of the month.
    int cellOfDay(int day) const { return (firstDayCell + day - 1) % kCells; }
    // The cell of a date of the month, or -1.
    int indexOfDate(const Date& date) const;
};

// firstWeekday: 1 Sunday ... 7 Saturday.
MonthGrid monthGrid(int year, int month, int firstWeekday, const Date& now);
// Counts the dots of the schedules on the month's days.
void markOccurrences(MonthGrid& grid, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules);
// The schedules with an occurrence on the day that is still waiting or to come.
std::vector<std::shared_ptr<ScheduledTransactionHandler>> schedulesDueOn(
    const Date& day, const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules);

} // namespace bills
