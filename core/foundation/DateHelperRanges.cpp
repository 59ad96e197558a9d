// Date ranges cut into consecutive chart, report or budget periods.
#include "core/foundation/DateHelper.h"

#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/DateExtensions.h"

namespace {

// Cuts a range into a list of boundary dates in which each neighbouring pair is one chart, report
// or budget period. A Plan holds the step, the label pattern and the first calendar boundary; it
// comes from planFor for a requested unit, or from the length of the range when the unit is chosen
// automatically. The list opens with the start and closes with the end, and stepUntil fills in the
// boundaries between, so the first and last periods may be partial. The unit and the label pattern
// go back to the caller through reference or pointer arguments.
Calendar& cal()
{
    return CalendarHelper::currentCalendar();
}

// The start date split down to the minute. Seconds are left out because the finest boundary built
// from these parts is a full minute.
struct StartParts {
    int year, month, day, hour, minute;

    explicit StartParts(const Date& d)
    {
        const DateComponents c = cal().components(CalendarUnitYear | CalendarUnitMonth | CalendarUnitDay | CalendarUnitHour
                                                      | CalendarUnitMinute, d);
        year = c.year;
        month = c.month;
        day = c.day;
        hour = c.hour;
        minute = c.minute;
    }
};

// Callers add 1 to a field without checking for its limit, so month 13, hour 24 or minute 60 must
// carry into the next larger field. A failed conversion gives a default Date.
Date build(int year, int month, int day, int hour = 0, int minute = 0)
{
    DateComponents c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = hour;
    c.minute = minute;
    c.second = 0;
    return cal().dateFromComponents(c).value_or(Date());
}

// How one range is cut: the step between boundaries and the first boundary.
struct Plan {
    unsigned stepUnit = CalendarUnitMonth;
    // Lets a unit be stepped in groups: a quarter is stored as 3 months.
    int stepCount = 1;
    // Date pattern for labelling the periods, handed to the caller and not applied here.
    QString label;
    // Usually the first boundary after the start, but for quarters it can lie before the start;
    // splitByPlan handles both.
    Date first;
};

// Places the first boundary at the start of the next calendar unit. For 15 May 2024 10:20 that is
// 1 January 2025 for years, 1 June for months and 11:00 for hours. The monthLabel pattern is used
// for CalendarUnitMonth alone; an unknown unit falls back to monthly steps labelled "MM".
Plan planFor(unsigned unit, const Date& start, const QString& monthLabel)
{
    const StartParts s(start);
    Plan p;
    switch (unit) {
    case CalendarUnitYear:
        p = {CalendarUnitYear, 1, QStringLiteral("yyyy"), build(s.year + 1, 1, 1)};
        break;
    case CalendarUnitMonth:
        p = {CalendarUnitMonth, 1, monthLabel, build(s.year, s.month + 1, 1)};
        break;
    case CalendarUnitDay:
        p = {CalendarUnitDay, 1, QStringLiteral("dd"), build(s.year, s.month, s.day + 1)};
        break;
    case CalendarUnitHour:
        p = {CalendarUnitHour, 1, QStringLiteral("HH"), build(s.year, s.month, s.day, s.hour + 1)};
        break;
    case CalendarUnitMinute:
        p = {CalendarUnitMinute, 1, QStringLiteral("mm"), build(s.year, s.month, s.day, s.hour, s.minute + 1)};
        break;
    case CalendarUnitQuarter:
        // Integer division gives the start of the current quarter for its first two months and of
        // the next quarter for its third: May gives 1 * 3 + 1 = 4 (April), June gives 2 * 3 + 1 =
        // 7 (July). December gives 13, which carries to January.
        p = {CalendarUnitMonth, 3, QStringLiteral("QQ"), build(s.year, (s.month / 3) * 3 + 1, 1)};
        break;
    case CalendarUnitWeekOfYear:
        p = {CalendarUnitWeekOfYear, 1, QStringLiteral("w"), dateByAddingDays(dateWeekStart(start), 7)};
        break;
    default:
        p = {CalendarUnitMonth, 1, QStringLiteral("MM"), build(s.year, s.month + 1, 1)};
        break;
    }
    return p;
}

// Appends the boundaries after cursor that lie strictly before end. The cursor itself and the end
// are left to the caller, which must add them.
void stepUntil(std::vector<Date>& out, Date cursor, const Plan& p, const Date& end)
{
    for (;;) {
        const Date next = cal().dateByAddingUnit(p.stepUnit, p.stepCount, cursor);
        // The second test ends the loop when a step does not move forward; without it, such a step
        // would repeat forever.
        if (!(next < end) || !(next > cursor))
            break;
        out.push_back(next);
        cursor = next;
    }
}

// For quarters from 15 February to 10 August, the first boundary is 1 January, before the start,
// so the cursor moves to 1 April. The result is 15 February, 1 April, 1 July, 10 August. When the
// first boundary is not before the end, the list is just start and end.
std::vector<Date> splitByPlan(const Date& start, const Date& end, const Plan& p)
{
    std::vector<Date> out{start};
    Date cursor = start;
    if (p.first != start && p.first < end) {
        if (p.first > start) {
            out.push_back(p.first);
            cursor = p.first;
        } else {
            // A boundary before the start (a quarter that began earlier):
            // the next one is the first period start.
            cursor = cal().dateByAddingUnit(p.stepUnit, p.stepCount, p.first);
            // If this boundary already reaches the end, nothing is added, and stepUntil stops at
            // its first step.
            if (cursor < end)
                out.push_back(cursor);
        }
    }
    stepUntil(out, cursor, p, end);
    out.push_back(end);
    return out;
}

} // namespace

std::vector<Date> DateHelper::calculateApropriateDatesPeriodsFromDate(const Date& start, const Date& end,
                                                                      unsigned& periodCalendarUnit, QString& periodDateFormat)
{
    // Each field holds what remains after the larger units are taken out, so 10 days arrive as 1
    // week and 3 days. The choice below relies on this.
    const DateComponents d = cal().componentsFromDateToDate(CalendarUnitYear | CalendarUnitMonth | CalendarUnitWeekOfYear
                                                                | CalendarUnitDay | CalendarUnitHour | CalendarUnitMinute,
                                                            start, end);
    const StartParts s(start);
    unsigned unit;
    Plan p;
    // Picks the largest unit that fits at least twice, or the next smaller one when a unit fits
    // once. Three months are cut by month, 1 month and 5 days by week, 10 days by day and 40
    // minutes by minute. Ranges under two minutes reach the final branch and get the monthly plan.
    if (d.year >= 2) {
        unit = CalendarUnitYear;
        p = {CalendarUnitYear, 1, QStringLiteral("yyyy"), build(s.year + 1, 1, 1)};
    } else if (d.month >= 2 || d.year == 1) {
        unit = CalendarUnitMonth;
        p = {CalendarUnitMonth, 1, QStringLiteral("MMM"), build(s.year, s.month + 1, 1)};
    } else if (d.weekOfYear >= 2 || d.month == 1) {
        unit = CalendarUnitWeekOfYear;
        p = {CalendarUnitWeekOfYear, 1, QStringLiteral("w"), dateByAddingDays(dateWeekStart(start), 7)};
    } else if (d.day >= 2 || d.weekOfYear == 1) {
        unit = CalendarUnitDay;
        p = {CalendarUnitDay, 1, QStringLiteral("dd"), build(s.year, s.month, s.day + 1)};
    } else if (d.hour >= 2 || d.day == 1) {
        unit = CalendarUnitHour;
        p = {CalendarUnitHour, 1, QStringLiteral("HH"), build(s.year, s.month, s.day, s.hour + 1)};
    } else if (d.minute >= 2 || d.hour == 1) {
        unit = CalendarUnitMinute;
        p = {CalendarUnitMinute, 1, QStringLiteral("mm"), build(s.year, s.month, s.day, s.hour, s.minute + 1)};
    } else {
        unit = CalendarUnitMonth;
        p = {CalendarUnitMonth, 1, QStringLiteral("MM"), build(s.year, s.month + 1, 1)};
    }

    std::vector<Date> out{start};
    // The first boundary is added even when it lies past the end.
    if (p.first != start)
        out.push_back(p.first);
    // Continues from the last date added: the first boundary, or the start itself when the two
    // coincide.
    stepUntil(out, out.back(), p, end);
    out.push_back(end);
    periodCalendarUnit = unit;
    periodDateFormat = p.label;
    return out;
}

std::vector<Date> DateHelper::calculateApropriateDatesFromDate(const Date& start, const Date& end, unsigned forPeriodCalendarUnit,
                                                               QString* periodDateFormat)
{
    // The other overload may overwrite its unit argument, so it gets a local copy and the caller's
    // value stays as passed.
    unsigned unit = forPeriodCalendarUnit;
    return calculateApropriateDatesFromDate(start, end, std::nullopt, unit, periodDateFormat);
}

// With kCalendarUnitBudgetPeriod and a budget, the budget's length is translated into a real
// calendar unit, which is written back to forPeriodCalendarUnit. Without a budget, the unit goes
// to planFor as it is.
std::vector<Date> DateHelper::calculateApropriateDatesFromDate(const Date& start, const Date& end,
                                                               const std::optional<BudgetPeriodLength>& forBudget,
                                                               unsigned& forPeriodCalendarUnit, QString* periodDateFormat)
{
    Plan p;
    if (forPeriodCalendarUnit == kCalendarUnitBudgetPeriod && forBudget) {
        const long long units = static_cast<long long>(forBudget->durationUnits);
        const unsigned long long duration = static_cast<unsigned long long>(static_cast<long long>(forBudget->duration));
        unsigned chosen = kCalendarUnitBudgetPeriod;
        QString monthLabel = QStringLiteral("MMM");
        switch (units) {
        case CalendarUnitYear: chosen = CalendarUnitYear; break;
        // The duration selects the unit but not the step: a 3 month budget is still cut month by
        // month, and 12 months or more switch to years.
        case CalendarUnitMonth: chosen = duration < 12 ? CalendarUnitMonth : CalendarUnitYear; break;
        case CalendarUnitWeekOfYear: chosen = CalendarUnitWeekOfYear; break;
        case CalendarUnitDay:
            // Day budgets are matched to the nearest unit not longer than them: 400 days give
            // years, 45 months, 14 weeks and 5 days.
            if (duration >= 365) chosen = CalendarUnitYear;
            else if (duration >= 30) chosen = CalendarUnitMonth;
            else if (duration >= 7) chosen = CalendarUnitWeekOfYear;
            else chosen = CalendarUnitDay;
            break;
        default: break;
        }
        forPeriodCalendarUnit = chosen;
        p = planFor(chosen, start, monthLabel);
    } else if (forPeriodCalendarUnit == CalendarUnitDay && forBudget && forBudget->duration == 7
               && static_cast<long long>(forBudget->durationUnits) == CalendarUnitDay) {
        const StartParts s(start);
        // Weeks of a 7 day budget count from the start day, not from the calendar week: a start on
        // Wednesday 15 May gives 22 May, then 29 May. The caller's unit stays CalendarUnitDay.
        p = {CalendarUnitWeekOfYear, 1, QStringLiteral("w"), build(s.year, s.month, s.day + 7)};
    } else {
        p = planFor(forPeriodCalendarUnit, start, QStringLiteral("MMM, yyyy"));
    }
    if (periodDateFormat)
        *periodDateFormat = p.label;
    return splitByPlan(start, end, p);
}
