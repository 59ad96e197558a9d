// The bills screen on the real facade: month grids, wrap and dot rules,
// calendar counts, due totals with and without rates, the menus, the cards'
// blocks and pool, the card actions' alerts, and one manual clock moving
// the dots, the panels and the forecast together.
#include "BillsFixture.h"

#include "app/planning/bills/AnimatedCalendarContainerView.h"
#include "app/planning/bills/BillsCalendarModel.h"
#include "app/planning/bills/TLBillCalendarView.h"
#include "app/planning/bills/TLBillsInfoPanelController.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/bills/TLTransactionTileViewCell.h"
#include "app/planning/bills/TLTransactionTileViewController.h"
#include "app/planning/bills/UIForecastViewController.h"
#include "app/shell/TLTopBarViewController.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoverHelpTextController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/lists/TransactionFiltersViewController.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/SearchManager.h"
#include "core/model/AppSettings.h"
#include "core/planning/PlanningClock.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"
#include "platform/ui/Window.h"
#include "platform/ui/ScrollView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QMenu>
#include <QTimer>
#include <set>

namespace {

// Midnight unless an hour is given. Grid cells and picked days hold midnight dates, so the default
// compares equal to them, while schedules pass an hour such as 9.
Date day(int y, int m, int d, int h = 0) { return DateHelper::dateWithYear(y, m, d, h, 0, 0); }

// Two kinds of time are moved separately here. The manual clock says which day it is for
// schedules, dots and totals, and the inherited stepped clock runs the delays of the screen.
// Advancing one leaves the other where it was, so a test that changes the day also runs the
// schedules' pass by hand.
class BillsScreenTest : public BillsFixture {
protected:
    void SetUp() override
    {
        BillsFixture::SetUp();
        // The deleter does nothing because the facade keeps owning its clock; the shared pointer
        // exists just so that the cast can be made. It must not be used once the facade has been
        // destroyed.
        manual = std::dynamic_pointer_cast<ManualClock>(std::shared_ptr<FacadeClock>(&facade->clock(), [](FacadeClock*) {}));
        ASSERT_TRUE(manual);
        // Noon on the 14th is the starting point for the expectations below: a payment at 9:00
        // that day is already due, one on the 20th is still to come, and the 13th is past.
        manual->setStartDate(day(2031, 3, 14, 12));
        // Windows the screen wants to show land in the fixture's list instead, which owns them.
        // Tests count that list to tell whether a form opened.
        TLBillsViewController::setWindowPresenter([this](std::unique_ptr<TransactionsVC> w, platform::ui::Window*) {
            windows.push_back(std::move(w));
            return windows.back().get();
        });
    }
    void TearDown() override
    {
        // The presenter is set on the class and captures this fixture, so it is cleared before the
        // fixture goes away; a later call would otherwise reach a dead object.
        TLBillsViewController::setWindowPresenter(nullptr);
        BillsFixture::TearDown();
    }
    // Gives fields and not a finished schedule, so a test can change the period, text or currency
    // before creating it. The amount is taken with its sign: the withdrawals in these tests pass
    // negative amounts and the deposits positive ones.
    ScheduledTransactionFields monthlyFrom(const Date& first, double amount, const QString& currency = QStringLiteral("USD"))
    {
        ScheduledTransactionFields f;
        f.account = checking;
        f.isRepeatable = true;
        f.executeDate = first;
        f.duration = 1;
        // The units code sets the period that duration multiplies. The series table further down
        // shows the codes in use: 4 yearly, 8 monthly, 16 daily, 8192 weekly. So 2 with 8192 means
        // every other week.
        f.durationUnits = 8;
        f.desc = QStringLiteral("Rent");
        f.categories = {rent};
        f.categoriesMoney = {amount};
        f.amount = amount;
        f.currencyName = currency;
        return f;
    }
    // Builds a screen without a window and brings it to a steady state in one call. The caller
    // owns the screen, and leaving its scope closes it.
    std::unique_ptr<TLBillsViewController> openScreen(double width = 1200)
    {
        auto screen = std::make_unique<TLBillsViewController>();
        // The frame comes before the reload and the layout, since both the number of calendars and
        // the number of card columns follow from the width.
        screen->view()->setFrame({0, 0, width, 900});
        screen->transactionsScrollViewController()->reloadScrollViewData();
        screen->layoutCalendars();
        settle();
        return screen;
    }
    void settle()
    {
        // Searches run on other threads. This waits up to five seconds for them and does not check
        // the outcome, so a search that takes longer shows up as a failed expectation in the test.
        if (auto* m = facade->searchThreadsManager())
            m->waitUntilIdle(5000);
        // Gives the event loop a short turn, so that what the finished search posted to this
        // thread is delivered before the test looks at the cards.
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    std::shared_ptr<ManualClock> manual;
};

// Day d sits in cell (firstDayCell + d - 1) % 35. In March with Sunday first the 1st is in cell 6,
// so the 29th takes 6 + 28 = 34, the last cell, and the 30th gives 35 and wraps to cell 0. The
// wrapped days can share the top row because the cells before the 1st are empty.
TEST_F(BillsScreenTest, AMonthTakes35CellsAndASixthWeekWrapsIntoTheFirstRow)
{
    struct Case {
        const char* name;
        // Weekdays count from 1 for Sunday to 7 for Saturday. A month that starts on Saturday has
        // its 1st in cell 6 when weeks begin on Sunday and in cell 5 when they begin on Monday.
        int year, month, firstWeekday;
        int firstDayCell;
        std::vector<std::pair<int, int>> dayInCell;  // day, cell
        std::vector<int> blank;
    };
    // 1 March 2031 is a Saturday, 1 December 2030 a Sunday, 1 February 2031 a Saturday.
    const Case cases[] = {
        {"March 2031, Sunday first", 2031, 3, 1, 6, {{1, 6}, {29, 34}, {30, 0}, {31, 1}}, {2, 3, 4, 5}},
        {"March 2031, Monday first", 2031, 3, 2, 5, {{1, 5}, {30, 34}, {31, 0}}, {1, 2, 3, 4}},
        {"December 2030, Monday first", 2030, 12, 2, 6, {{1, 6}, {30, 0}, {31, 1}}, {2, 3, 4, 5}},
        {"February 2031 fits five weeks", 2031, 2, 2, 5, {{1, 5}, {28, 32}}, {0, 1, 2, 3, 4, 33, 34}},
    };
    for (const Case& c : cases) {
        // The last argument is the current time, which decides the today and past marks and not
        // where the days go.
        const auto grid = bills::monthGrid(c.year, c.month, c.firstWeekday, day(2031, 3, 14, 12));
        ASSERT_EQ(grid.days.size(), 35u) << c.name;
        EXPECT_EQ(grid.firstDayCell, c.firstDayCell) << c.name;
        for (const auto& [d, cell] : c.dayInCell) {
            ASSERT_TRUE(grid.days[size_t(cell)].date) << c.name << " day " << d;
            EXPECT_EQ(*grid.days[size_t(cell)].date, day(c.year, c.month, d)) << c.name << " day " << d;
            // Asked with 18:00 although the cell holds midnight: the lookup goes by the day and
            // ignores the hour.
            EXPECT_EQ(grid.indexOfDate(day(c.year, c.month, d, 18)), cell) << c.name << " day " << d;
        }
        for (int cell : c.blank)
            EXPECT_FALSE(grid.days[size_t(cell)].hasDate()) << c.name << " cell " << cell;
        // The first day of the following month is not found, even when the grid has blank cells
        // left after the last day. February leaves cells 33 and 34 empty, and 1 March still gives
        // -1.
        EXPECT_EQ(grid.indexOfDate(DateHelper::dateWithStartDate(day(c.year, c.month, 1), CalendarUnitMonth, 1)), -1) << c.name;
    }
    const auto march = bills::monthGrid(2031, 3, 2, day(2031, 3, 14, 12));
    // The 18:00 asked for lies after the noon passed as now, yet both fall on the 14th, so the
    // cell counts as today. Its neighbours settle the past mark on either side.
    const int today = march.indexOfDate(day(2031, 3, 14, 18));
    EXPECT_TRUE(march.days[size_t(today)].isToday);
    EXPECT_TRUE(march.days[size_t(today - 1)].isPast);
    EXPECT_FALSE(march.days[size_t(today + 1)].isPast);

    // The calendar shows the same: 35 cells, the wrapped days with their
    // dots, and blank cells that take no click.
    auto f = monthlyFrom(day(2031, 3, 31, 9), -10);
    // A single payment on the 31st, still to come on the 14th, gives exactly one green dot in a
    // wrapped cell.
    f.isRepeatable = false;
    ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    auto screen = openScreen();
    CalendarViewController* first = screen->calendar(1);
    ASSERT_EQ(first->miniView()->cells().size(), 35u);
    // The screen follows the calendar of the running system, so the expected cell is worked out
    // from its first weekday and not written as a fixed number.
    const int firstWeekday = CalendarHelper::currentCalendar().firstWeekday();
    const int cell31 = first->grid().indexOfDate(day(2031, 3, 31));
    // 1 March is a Saturday, weekday 7, so the bracket gives its column, and 30 more cells lead to
    // the 31st. Sunday first gives 6 + 30 = 36, which wraps to 1; Monday first gives 5 + 30 = 35,
    // which wraps to 0.
    EXPECT_EQ(cell31, (((7 - firstWeekday + 7) % 7) + 30) % 35);
    EXPECT_EQ(first->miniView()->cells()[size_t(cell31)]->dotColors(), std::vector<QColor>{QColor(106, 196, 101)});
}

// Red counts occurrences that are due and waiting, grey those already dealt with, and green those
// to come. The grid keeps full counts for a day, and the cell view reduces them to one dot per
// colour when it draws.
TEST_F(BillsScreenTest, EachDayShowsOneDotOfEachColourItHas)
{
    // Monthly on the 10th from January: January skipped, February and March due, April to come.
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 1, 10, 9), -50));
    auto weekly = monthlyFrom(day(2031, 3, 3, 9), -10);
    // Weekly from Monday the 3rd falls on 3, 10, 17, 24 and 31 March. On the 14th the first two
    // are due and the other three are to come.
    weekly.durationUnits = 8192;
    auto w = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, weekly);
    // Another schedule due on the 10th (the weekly one is too): one red dot shows there.
    auto other = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 10, 9), -5));
    auto once = monthlyFrom(day(2031, 3, 5, 9), -20);
    once.isRepeatable = false;
    auto pastOnce = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    once.executeDate = day(2031, 3, 25, 9);
    auto laterOnce = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    ASSERT_TRUE(monthly && w && other && pastOnce && laterOnce);
    // The pass is run by hand to bring the schedules up to the clock before anything is skipped.
    // The skip then takes the earliest waiting occurrence, which is January's.
    part->onScheduledTransactionsHandlerTimer();
    part->skipScheduleTransaction(monthly);
    struct Dots {
        int red, grey, green;
        bool operator==(const Dots&) const = default;
    };
    // Builds a fresh grid on each call, so the counts reflect any skip made since the last one.
    // The first weekday passed does not matter, as the day is found through the grid.
    auto dotsOn = [&](const Date& d) {
        auto grid = bills::monthGrid(DateHelper::yearFromDate(d), DateHelper::monthFromDate(d), 2, planning::now());
        bills::markOccurrences(grid, part->scheduledTransactionsHandlersArray());
        const int i = grid.indexOfDate(d);
        EXPECT_GE(i, 0);
        // An expectation does not stop the lambda, so a day that was not found returns zero counts
        // instead of indexing with -1.
        return i >= 0 ? Dots{grid.days[size_t(i)].red, grid.days[size_t(i)].grey, grid.days[size_t(i)].green} : Dots{};
    };
    struct Case {
        const char* name;
        Date day;
        Dots dots;
    };
    // The three reds on 10 March come from the first monthly series, the weekly one and the second
    // monthly one. On 10 April the two monthly series meet again, but the weekly one falls on the
    // 7th and the 14th, hence two greens.
    const Case cases[] = {
        {"the skipped January occurrence greys", day(2031, 1, 10), {0, 1, 0}},
        {"February still waits", day(2031, 2, 10), {1, 0, 0}},
        {"three schedules due on one day", day(2031, 3, 10), {3, 0, 0}},
        {"weekly: due on the 3rd", day(2031, 3, 3), {1, 0, 0}},
        {"weekly: to come on the 17th", day(2031, 3, 17), {0, 0, 1}},
        {"weekly: every week of the month", day(2031, 3, 31), {0, 0, 1}},
        {"a one-off still waiting on a past day", day(2031, 3, 5), {1, 0, 0}},
        {"a one-off to come", day(2031, 3, 25), {0, 0, 1}},
        {"no occurrence", day(2031, 3, 11), {0, 0, 0}},
        {"April to come", day(2031, 4, 10), {0, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dotsOn(c.day), c.dots) << c.name;

    // Drawn: at most one dot of a colour, red, grey, green in that order.
    CalendarCellView cell({0, 0, 75, 75});
    // The counts are 2, 3 and 1, six in total, yet three dots are expected. A repeated colour adds
    // nothing to the drawing.
    bills::CalendarDay d;
    d.date = day(2031, 3, 10);
    d.day = 10;
    d.red = 2;
    d.green = 3;
    d.grey = 1;
    cell.setDay(d, false);
    EXPECT_EQ(cell.dotColors(), (std::vector<QColor>{QColor(243, 135, 113), QColor(176, 180, 186), QColor(106, 196, 101)}));
    // Dots are 11 wide and step by 14 from a margin of 7, four to a row. Index 2 gives 7 + 2 * 14
    // = 35. Index 5 is the second dot of the second row, so both coordinates are 7 + 14 = 21.
    EXPECT_EQ(CalendarCellView::dotFrame(0), (Rect{7, 7, 11, 11}));
    EXPECT_EQ(CalendarCellView::dotFrame(2), (Rect{35, 7, 11, 11}));
    EXPECT_EQ(CalendarCellView::dotFrame(5), (Rect{21, 21, 11, 11}));

    // Skipping February moves its dot to grey.
    part->skipScheduleTransaction(monthly);
    // This is the second skip of the series. January was taken by the first, so the next waiting
    // occurrence was February's.
    EXPECT_EQ(dotsOn(day(2031, 2, 10)), (Dots{0, 1, 0}));
}

// Checks the marking of a month against a slow second way of finding the same days: asking the
// series' own rule for one occurrence after another. The two sets of cells must be equal, so a
// missing dot fails the test as surely as an extra one.
TEST_F(BillsScreenTest, DotsFallOnEveryDayASeriesNamesInTheMonthAndNoOther)
{
    struct Case {
        const char* name;
        Date first;
        qint64 duration;
        unsigned units;
        bool repeats;
        // Zero means the series has no end. With a number, the series stops after that many
        // occurrences, counted from the first date.
        qint64 installments;
    };
    // Every 3 days from 20 February with six occurrences gives 20, 23 and 26 February, then 1, 4
    // and 7 March, so the end falls inside the month. The twelve monthly ones from January 2030
    // finish in December 2030 and leave March empty.
    const Case cases[] = {
        {"daily", day(2031, 2, 1, 23), 1, 16, true, 0},
        {"every 3 days, ending inside the month", day(2031, 2, 20, 9), 3, 16, true, 6},
        {"weekly from before the month", day(2030, 6, 4, 9), 1, 8192, true, 0},
        {"every other week from inside the month", day(2031, 3, 12, 9), 2, 8192, true, 0},
        {"monthly on the 31st", day(2031, 1, 31, 9), 1, 8, true, 0},
        {"monthly, ended before the month", day(2030, 1, 5, 9), 1, 8, true, 12},
        {"yearly", day(2029, 3, 2, 9), 1, 4, true, 0},
        {"once, inside", day(2031, 3, 19, 9), 0, 8, false, 0},
        {"once, after", day(2031, 4, 19, 9), 0, 8, false, 0},
    };
    for (const Case& c : cases) {
        auto f = monthlyFrom(c.first, -10);
        f.isRepeatable = c.repeats;
        f.duration = c.duration;
        f.durationUnits = c.units;
        f.installments = c.installments;
        auto s = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
        ASSERT_TRUE(s) << c.name;
        auto grid = bills::monthGrid(2031, 3, 1, planning::now());
        // Only this case's schedule is passed, so the dots cannot come from any other series in
        // the store.
        bills::markOccurrences(grid, {s});
        // The series walked one by one, each date in March found by its day.
        std::set<int> expected;
        const OccurrenceRule rule = s->occurrenceRule();
        // A series with a last date is walked up to its number of occurrences. One without an end
        // is stopped by the month check below, and 5000 is a ceiling that keeps the loop finite
        // whatever the rule returns.
        for (qint64 n = 0; n < 5000 && (!rule.lastExecuteDate || n < rule.installments()); ++n) {
            const Date d = rule.dateOfOccurrence(n);
            // The month's end is exclusive. Occurrences come in rising order, so the first one at
            // or past the end finishes the walk.
            if (!(d < grid.monthEnd))
                break;
            // Dates before the month are passed over without stopping, because a series that began
            // in 2030 reaches March only after many steps.
            if (!(d < grid.monthStart))
                expected.insert(grid.cellOfDay(DateHelper::dayFromDate(d)));
            // A one-off has a single occurrence, number 0. Asking its rule for a next one would
            // make no sense, so the walk ends here.
            if (!rule.repeats())
                break;
        }
        std::set<int> dotted;
        for (size_t i = 0; i < grid.days.size(); ++i)
            if (grid.days[i].red + grid.days[i].green + grid.days[i].grey > 0)
                dotted.insert(int(i));
        // Sets are compared, so two occurrences in one cell would count once; what matters here is
        // which days are marked and not how often.
        EXPECT_EQ(dotted, expected) << c.name;
        part->deleteScheduledTransactionHandler(s);
    }
}

// A row of n calendars needs n * 525 plus a gap of 20 between neighbours, which is 545 * n - 20.
// That puts the steps at 1070, 1615 and 2160, and the table tries each step and the width one
// below it.
TEST_F(BillsScreenTest, OneCountSaysHowManyCalendarsFitAndWherePlaced)
{
    struct Case {
        double width;
        int count;
    };
    for (const Case& c : {Case{500, 1}, Case{1069, 1}, Case{1070, 2}, Case{1614, 2}, Case{1615, 3}, Case{2159, 3}, Case{2160, 4}})
        EXPECT_EQ(AnimatedCalendarContainerView::viewsInRowForWidth(c.width, 525), c.count) << c.width;
    // Two calendars take 1070 of the 1200, and half of the remaining 130 is 65. The second stands
    // 525 + 20 further on, at 610. Index 2 is beyond the two that fit, so it goes to the parking
    // position.
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(0, 2, 1200, 525), 65);
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(1, 2, 1200, 525), 610);
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(2, 2, 1200, 525), AnimatedCalendarContainerView::kParkedX);

    auto screen = openScreen(1200);
    // The screen and the row each report a count, and the two must agree, because the screen fills
    // as many calendars with months as the row places.
    EXPECT_EQ(screen->getCurrentNumberOfAvailableCalendars(), screen->calendarsAnimFrameView()->visibleViewsCount());
    EXPECT_FALSE(screen->calendar(2)->view()->isHidden());
    // Calendars are numbered from 1, so number 3 is the first that does not fit at this width.
    EXPECT_EQ(screen->calendar(3)->view()->x(), AnimatedCalendarContainerView::kParkedX);
}

// Covers a resize after opening, where no reload or layout is called by hand: the change of frame
// alone has to reach both the calendars and the cards, in both directions.
TEST_F(BillsScreenTest, WideningTheWindowBringsInCalendarsAndCardColumns)
{
    // Enough cards for the vertical scroller, which narrows what shows.
    for (int i = 0; i < 30; ++i)
        part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 4, 1 + i % 28, 9), -10 - i));
    auto screen = openScreen(900);
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), 1);
    EXPECT_EQ(cards->containerView()->width(), cards->scrollView()->contentSize().width) << "laid out for the scroller's width";
    const int narrowColumns = cards->currentColsCount();
    // The window grows the way a user drags it: only the frame changes.
    screen->view()->setFrame({0, 0, 1800, 900});
    // The layout follows the resize with a delay, so the test polls for it. The result of the wait
    // is not used; the next line repeats the condition and reports the actual count on failure. At
    // 1800 three calendars fit, since four need 2160.
    testsupport::spinUntil([&] { return screen->calendarsAnimFrameView()->visibleViewsCount() == 3; });
    EXPECT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), 3);
    EXPECT_EQ(screen->getCurrentNumberOfAvailableCalendars(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(screen->calendar(n)->view()->isHidden()) << n;
        // A calendar that is shown but still parked would be out of sight, so being unhidden is
        // not enough.
        EXPECT_NE(screen->calendar(n)->view()->x(), AnimatedCalendarContainerView::kParkedX) << n;
    }
    EXPECT_GT(cards->currentColsCount(), narrowColumns);
    EXPECT_EQ(cards->containerView()->width(), cards->scrollView()->contentSize().width);
    // And back: the row shrinks again.
    screen->view()->setFrame({0, 0, 900, 900});
    testsupport::spinUntil([&] { return screen->calendarsAnimFrameView()->visibleViewsCount() == 1; });
    EXPECT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), 1);
    // The column count comes back to its first value, which shows that it depends on the width
    // alone and not on the widths passed through.
    EXPECT_EQ(cards->currentColsCount(), narrowColumns);
}

// The calendars show consecutive months, and one of them is the current one. A pick or a Next
// changes that calendar and the ones to its right, while the ones to its left stay. During the
// move that follows, further clicks are ignored.
TEST_F(BillsScreenTest, PickingADayMovesTheCalendarsOnAndDropsClicksDuringTheMove)
{
    // 2300 is enough for four calendars, which start at the current month and so show March to
    // June.
    auto screen = openScreen(2300);
    EXPECT_EQ(screen->calendar(1)->month(), 3);
    EXPECT_EQ(screen->calendar(4)->month(), 6);
    // The block on clicks is timed on the stepped clock. Advancing by 0.6 seconds carries it past
    // its end, as the next line confirms.
    clock->advance(0.6);
    ASSERT_TRUE(screen->nextMonthUpdateFinished());
    // 20 May is picked in the calendar that shows April. That calendar turns to May, and the two
    // on its right follow with June and July.
    screen->calendar(2)->pickDate(day(2031, 5, 20));
    EXPECT_EQ(screen->currentSelectedCalendar(), 2);
    EXPECT_EQ(screen->calendar(1)->month(), 3) << "calendars to the left keep their months";
    // Just one calendar holds the selection at a time, and the cards take their day from it.
    EXPECT_FALSE(screen->calendar(1)->selectedDate());
    EXPECT_EQ(screen->calendar(3)->month(), 6);
    EXPECT_EQ(screen->calendar(4)->month(), 7);
    EXPECT_FALSE(screen->calendar(3)->selectedDate());
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionsDateToShow(), OptionalDate(day(2031, 5, 20)));

    clock->advance(0.6);
    // Two clicks with no time between them: the first takes calendar 2 from May to June, and the
    // second arrives while that move is running and is dropped instead of being queued.
    screen->onTopBarDatePickerViewNext(nullptr);
    screen->onTopBarDatePickerViewNext(nullptr);
    EXPECT_EQ(screen->calendar(2)->month(), 6) << "the second click came during the move";
    clock->advance(0.6);
    screen->onTopBarDatePickerViewNext(nullptr);
    // With the clock moved on, a click counts again. Had the dropped one been stored, the month
    // would be August by now.
    EXPECT_EQ(screen->calendar(2)->month(), 7);
}

// A total is an optional value: a number when every amount counted can be turned into the panel's
// currency, and nothing when a rate is missing. The panel turns the second case into a title that
// says so and leaves its figure empty.
TEST_F(BillsScreenTest, PanelsTotalWhatFallsDueAndSayWhenARateIsMissing)
{
    auto rent50 = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    auto salary = monthlyFrom(day(2031, 3, 25, 9), 900);
    part->createScheduledTransaction(TalloraManagerST::Kind::Deposit, salary);
    auto weekly = monthlyFrom(day(2031, 3, 3, 9), -10);
    weekly.durationUnits = 8192;
    auto w = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, weekly);
    ASSERT_TRUE(rent50 && w);
    part->onScheduledTransactionsHandlerTimer();
    // Two skips deal with the weekly payments of the 3rd and the 10th, which were the overdue ones
    // on the 14th. What is left of March is the 17th, 24th and 31st, three times 10, and the rent
    // of 50 on the 20th. The income of 900 does not enter the due total.
    part->skipScheduleTransaction(w);
    part->skipScheduleTransaction(w);
    const auto all = part->scheduledTransactionsHandlersArray();
    // March: rent 50 once, the weekly 10 on 3, 10, 17, 24, 31 less the two skipped.
    EXPECT_DOUBLE_EQ(TLBillsInfoPanelController::dueTotal(1, planning::now(), "USD", all).value_or(-1), -(50 + 30));
    // Period 7 covers what is overdue. The fallback of -1 keeps a missing total apart from a true
    // zero, which would look the same with a fallback of 0.
    EXPECT_DOUBLE_EQ(TLBillsInfoPanelController::dueTotal(7, planning::now(), "USD", all).value_or(-1), 0) << "overdue: skipped ones are done";
    // QQQ has no rate to the dollar in this store. The payment falls on the 21st, inside the month
    // the panel totals.
    auto euro = monthlyFrom(day(2031, 3, 21, 9), -5, QStringLiteral("QQQ"));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, euro);
    // One payment without a rate removes the whole total, although the other 80 dollars are known;
    // a partial sum would pass for a complete one.
    EXPECT_FALSE(TLBillsInfoPanelController::dueTotal(1, planning::now(), "USD", part->scheduledTransactionsHandlersArray()));

    auto screen = openScreen();
    screen->panel(1)->setTimePeriod(1);
    EXPECT_EQ(screen->panel(1)->valueText(), QString());
    EXPECT_EQ(screen->panel(1)->titleText(), fillPlaceholders(LSTR("LBL_NO_RATE_FOR_A"), {"USD"}));
    // A panel without a period asks the user to choose one, which is a different state from having
    // a period whose total cannot be worked out.
    screen->panel(2)->setTimePeriod(TLBillsInfoPanelController::kNoPeriod);
    EXPECT_EQ(screen->panel(2)->titleText(), LSTR("LBL_CLICK_TO_SET_BUDGET_PANEL_MODE"));
}

// The identifiers of the menu entries are the values that get stored: numbers for periods and type
// masks, and a text or a boolean for sorting. Marks are read from the current state as a menu is
// built, so each menu here is made after the choice it should show.
TEST_F(BillsScreenTest, MenusCarryTheirCodesAndMarks)
{
    {
        // Settings never chosen (0 and 0): two panels, two periods.
        auto fresh = openScreen();
        // Both stored values are 0, which would give the two panels the same period. The second
        // one moves on to 1 so that they differ.
        EXPECT_EQ(fresh->panel(1)->timePeriod(), 0);
        EXPECT_EQ(fresh->panel(2)->timePeriod(), 1);
    }
    auto screen = openScreen();
    screen->panel(1)->setTimePeriod(1);
    screen->panel(2)->setTimePeriod(4);
    auto menu = screen->periodMenuForPanel(1);
    ASSERT_TRUE(menu->menuById(4) && menu->menuById(1));
    // The period in use by the other panel cannot be chosen, which keeps the two panels from
    // showing the same thing.
    EXPECT_FALSE(menu->menuById(4)->isEnabled()) << "the other panel's period";
    EXPECT_TRUE(menu->menuById(1)->state() == platform::ui::MenuItem::OnState);
    // The choice arrives through the same callback that a click would use, and it lands on panel
    // 1, for which the menu was made.
    screen->timePeriodSelectViewControllerDidSelectTimePeriod(menu.get(), 7);
    EXPECT_EQ(screen->panel(1)->timePeriod(), 7);
    EXPECT_EQ(user->appSettings()->scheduledTransactionsPanel1TimePeriod(), 7) << "kept in the settings";

    screen->sortOrderDidSelected(true);
    screen->sortFieldNameDidSelected(QStringLiteral("amount"));
    auto sort = screen->sortMenu();
    // Two marks are expected, one for the field and one for the direction. Entries without a value
    // are not counted.
    int marked = 0;
    for (const auto& e : sort->menuArray())
        if (auto* item = sort->menuById(e.value(kTLPopupMenuValueKey)); item && e.value(kTLPopupMenuValueKey).isValid() && item->state() == platform::ui::MenuItem::OnState)
            ++marked;
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(sort->menuById(QStringLiteral("amount"))->state() == platform::ui::MenuItem::OnState);
    // The direction entries are found by a boolean and the field entries by a name, so both groups
    // can live in one menu without their identifiers clashing.
    EXPECT_TRUE(sort->menuById(true)->state() == platform::ui::MenuItem::OnState);
    EXPECT_EQ(user->appSettings()->scheduledTransactionsHistorySortAttr(), QStringLiteral("amount"));

    auto type = screen->typeMenu();
    // 127 is the mask that stands for all kinds and is in force until something is chosen. In the
    // lines below 1 selects incomes and 2 selects expenses.
    EXPECT_TRUE(type->menuById(127)->state() == platform::ui::MenuItem::OnState);
    screen->scheduledTransactionTypeDidSelected(1);
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionFilterTypeMask(), 1);

    // The filter button opens the filters popover with its kind buttons alone, no refunds.
    screen->onFilterView(screen->topBar());
    ASSERT_TRUE(screen->filtersSelectPopover());
    auto* filters = qobject_cast<TransactionFiltersViewController*>(screen->filtersSelectPopover()->controller());
    ASSERT_TRUE(filters);
    // The popover is shared with the transaction lists, where status and period can be filtered
    // too. Here those two groups are hidden and the kinds stay.
    EXPECT_TRUE(filters->viewStatus->hidden());
    EXPECT_TRUE(filters->viewPeriod->hidden());
    EXPECT_FALSE(filters->viewType->hidden());
    EXPECT_TRUE(filters->btnRefunds->hidden());
    EXPECT_EQ(filters->btnTypeAll->frame().x(), filters->btnRefunds->frame().x()) << "all kinds stands where refunds would";
    EXPECT_TRUE(filters->btnIncomes->state() == platform::ui::Button::On) << "the cards' mask is shown";
    // A tap takes effect on the cards at once, while the popover is still open. Closing it
    // afterwards confirms nothing further.
    filters->tapType(filters->btnExpenses);
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionFilterTypeMask(), 2);
    screen->tapCloseFiltersWindow();
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 0);
}

// The result of a search is split into the payments of the selected day and the others. Views are
// made just for the rows near the visible part and handed on as the user scrolls, so their number
// depends on the size of the view and not on the number of schedules.
TEST_F(BillsScreenTest, CardsShowTheDayInOneBlockAndTheRestInTheOtherWithPooledViews)
{
    auto dueToday = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 14, 9), -50));
    ASSERT_TRUE(dueToday);
    // The days run from 1 to 27 April and start over, so some days hold several bills. The
    // numbered texts are what the search further down relies on.
    for (int i = 0; i < 60; ++i) {
        auto f = monthlyFrom(day(2031, 4, 1 + i % 27, 9), -(i + 1));
        f.desc = QStringLiteral("Bill %1").arg(i);
        part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
    }
    auto screen = openScreen(1200);
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(cards->result().size(), 61u);
    // The selected day is today after opening, so the payment due on the 14th stands alone in the
    // first block.
    ASSERT_EQ(cards->dateTransactionsArray().size(), 1u);
    EXPECT_EQ(cards->dateTransactionsArray().front(), dueToday);
    EXPECT_EQ(cards->othersTransactionsArray().size(), 60u);
    EXPECT_FALSE(cards->headerSelectedDate()->isHidden());
    EXPECT_LT(cards->visibleCells().size(), 61u) << "only the rows on screen have views";
    EXPECT_GE(cards->currentColsCount(), 3);
    // The first argument is the block: 0 for the selected day, 1 for the others. The second is the
    // position within that block.
    const Rect first = cards->cardFrame(1, 0);
    const Rect second = cards->cardFrame(1, 1);
    // Neighbouring cards are one card width and one gap apart, and the other block starts below
    // the day's block.
    EXPECT_DOUBLE_EQ(second.origin.x - first.origin.x, TLTransactionTileViewCell::kWidth + TLTransactionTileViewController::kGap);
    EXPECT_GT(first.origin.y, cards->cardFrame(0, 0).origin.y);
    auto* card = cards->cellFor(dueToday);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->amountColor(), QColor(243, 135, 113));
    EXPECT_FALSE(card->isStruckThrough());

    // Scrolling to the end reuses the views: the rows met by what shows and
    // one row either side, each end possibly cut.
    const double rowH = TLTransactionTileViewCell::kHeight + TLTransactionTileViewController::kGap;
    // Whole rows in the visible height, plus four: one spare row above, one below, and one for a
    // cut row at each end. Multiplied by the columns, this is the most views that should ever
    // exist at once.
    const size_t bound = size_t((cards->scrollView()->contentSize().height / rowH + 4) * cards->currentColsCount());
    for (int step = 0; step < 20; ++step) {
        cards->scrollView()->scrollByWheel(0, -200);
        cards->updateCellsInVisibleRange();
        // Views in use and views waiting in the pool are counted together. If scrolling made new
        // views instead of taking pooled ones, this sum would grow with the steps.
        EXPECT_LE(cards->visibleCells().size() + cards->unusedCellsCount(), bound) << step;
    }
    cards->scrollView()->scrollToBottom();
    cards->updateCellsInVisibleRange();
    EXPECT_LE(cards->visibleCells().size() + cards->unusedCellsCount(), bound);
    EXPECT_TRUE(cards->cellFor(cards->othersTransactionsArray().back())) << "the last card shows at the bottom";

    // A search shows one block without headers and hides the calendars.
    screen->setSearchText(QStringLiteral("Bill 1"));
    settle();
    EXPECT_TRUE(screen->areCalendarsHidden());
    // During a search the day loses its special role: its block is empty, its header hidden, and
    // all matches go to the other block.
    EXPECT_TRUE(cards->dateTransactionsArray().empty());
    EXPECT_TRUE(cards->headerSelectedDate()->isHidden());
    // Bill 1 and Bill 10 to Bill 19 contain the text, which makes 11 of the 60.
    EXPECT_EQ(cards->othersTransactionsArray().size(), 11u);
    screen->setSearchText(QString());
    settle();
    EXPECT_FALSE(screen->areCalendarsHidden());
    EXPECT_EQ(cards->result().size(), 61u);

    // The minute pass re-posting unchanged counts lays nothing out again.
    const int layouts = cards->layoutCount();
    part->onScheduledTransactionsHandlerTimer();
    settle();
    part->onScheduledTransactionsHandlerTimer();
    settle();
    EXPECT_LE(cards->layoutCount(), layouts + 1);
}

// Skipping always goes through a question here, and executing does so just when the payment is not
// due yet. The fixture records each alert and answers it according to a flag, so one test can both
// decline and accept.
TEST_F(BillsScreenTest, SkipAndExecuteAskFirstWithTheRightTexts)
{
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    auto once = monthlyFrom(day(2031, 3, 21, 9), -20);
    once.isRepeatable = false;
    auto single = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    ASSERT_TRUE(monthly && single);
    auto screen = openScreen();
    // Drops whatever was recorded while the screen opened, so that the count below covers the
    // action alone.
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Skip, single);
    ASSERT_EQ(alerts.size(), 1);
    // Skipping the only payment of a one-off ends it, which is why it has its own text. A
    // repeating one names the date skipped and the date that comes next, 20 March and 20 April.
    EXPECT_EQ(alerts.back(), LSTR("ALERT_SKIP_PAYMENT_LAST_PAYMENT"));
    screen->performCardAction(ScheduledCardAction::Skip, monthly);
    EXPECT_EQ(alerts.back(), fillPlaceholders(LSTR("ALERT_SKIP_PAYMENT_NEXT_PAYMENT_DATE"),
                                              {stringDateValue(day(2031, 3, 20, 9)), stringDateValue(day(2031, 4, 20, 9))}));
    // Until now the questions were declined, so the monthly series still waits for 20 March. With
    // the flag set, the same action goes through and counts one occurrence as done.
    answerWithAction = true;
    screen->performCardAction(ScheduledCardAction::Skip, monthly);
    EXPECT_EQ(monthly->executesCount(), 1);

    // Early execution is confirmed first; a due one opens at once.
    answerWithAction = false;
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, single);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_EXECUTE_FEATURE_ST")});
    // The one-off of the 21st was early on the 14th. At noon on the 22nd it is due, once the pass
    // has seen the new time.
    manual->setStartDate(day(2031, 3, 22, 12));
    part->onScheduledTransactionsHandlerTimer();
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, single);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(screen->lastWindow());
    // Executing opens an ordinary transaction window, not the one for editing schedules. Its form
    // carries the schedule, so that saving can mark the occurrence as done.
    EXPECT_FALSE(screen->lastWindow()->isScheduled());
    EXPECT_EQ(screen->lastWindow()->genericController()->scheduledTransactionToExecute(), single);
}

// The list offers what the state of the schedule allows, and a choice runs the same action with
// the same question as a direct call would. The test covers a click on a row and then the
// keyboard.
TEST_F(BillsScreenTest, ACardsOptionsAreAValueListAndTheChoiceIsPerformed)
{
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    auto once = monthlyFrom(day(2031, 3, 2, 9), -20);
    // Its single payment fell on 2 March. The pass makes it due and the skip below uses it up, so
    // nothing remains to execute.
    once.isRepeatable = false;
    auto done = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    ASSERT_TRUE(monthly && done);
    part->onScheduledTransactionsHandlerTimer();
    part->skipScheduleTransaction(done);
    auto screen = openScreen();
    TLTransactionTileViewController* cards = screen->transactionsScrollViewController();
    auto titlesOf = [](CustomPopoverCustomValues* list) {
        QStringList keys;
        for (const QString& t : list->titleItemsArray())
            keys << t;
        return keys;
    };
    struct Case {
        std::shared_ptr<ScheduledTransactionHandler> schedule;
        QStringList keys;
    };
    const Case cases[] = {
        {monthly, {"BTN_EXECUTE", "BTN_SKIP_SCHEDULED_TRANSACTION", "BTN_EDIT", "BTN_DELETE", "BTN_DUPLICATE"}},
        {done, {"BTN_EDIT", "BTN_DELETE", "BTN_DUPLICATE"}},  // finished: nothing to execute or skip
    };
    for (const Case& c : cases) {
        // A card exists only for rows near the visible part. With two schedules both are on
        // screen, so neither lookup should come back empty.
        TLTransactionTileViewCell* card = cards->cellFor(c.schedule);
        ASSERT_TRUE(card);
        cards->tileViewCellOnOptions(card, card->optionsButton());
        ASSERT_TRUE(cards->cardOptionsPopover());
        QStringList shown;
        for (const QString& k : c.keys)
            shown << LSTR(k);
        EXPECT_EQ(titlesOf(cards->cardOptionsList()), shown);
        // Each option takes 25 in height and the list adds 10 around them: three options give 85,
        // five give 135.
        EXPECT_EQ(cards->cardOptionsPopover()->popoverContentSize(), (Size{200, 25.0 * double(c.keys.size()) + 10}));
        // The options again close the list.
        cards->tileViewCellOnOptions(card, card->optionsButton());
        EXPECT_FALSE(cards->cardOptionsPopover());
        EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 0);
    }
    // Five options: 200 by 135.
    TLTransactionTileViewCell* card = cards->cellFor(monthly);
    cards->tileViewCellOnOptions(card, card->optionsButton());
    EXPECT_EQ(cards->cardOptionsPopover()->popoverContentSize(), (Size{200, 135}));
    alerts.clear();
    CustomPopoverCustomValues* list = cards->cardOptionsList();
    // Row 1 is the second entry, the skip. The list closes first, and the question appears
    // afterwards.
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(1));
    EXPECT_FALSE(cards->cardOptionsPopover());
    ASSERT_EQ(alerts.size(), 1) << "the skip asks first";
    EXPECT_EQ(alerts.back(), fillPlaceholders(LSTR("ALERT_SKIP_PAYMENT_NEXT_PAYMENT_DATE"),
                                              {stringDateValue(day(2031, 3, 20, 9)), stringDateValue(day(2031, 4, 20, 9))}));

    // From the keyboard: Return opens the options, the arrows walk them while
    // the card keeps the focus, Return picks (the third: edit).
    card = cards->cellFor(monthly);
    ASSERT_TRUE(card);
    // The key press goes to the card's handler directly, while the release is sent as an event. A
    // Return needs both halves to pass as a complete key stroke.
    auto press = [&](int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        card->keyDown(&down);
        QApplication::sendEvent(card, &up);
    };
    // Windows collect in the fixture's list over the test, so the check below compares with the
    // number before and does not expect a fixed one.
    const size_t windowsBefore = windows.size();
    press(Qt::Key_Return);
    ASSERT_TRUE(cards->cardOptionsPopover());
    // Nothing is highlighted as the list opens, so three steps down reach the third entry, which
    // is the edit.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Down);
    // If the arrows had moved the selection between cards, or the cards had been rebuilt, this
    // pointer would differ.
    EXPECT_EQ(cards->cellFor(monthly), card) << "the arrows stayed in the options";
    press(Qt::Key_Return);
    EXPECT_FALSE(cards->cardOptionsPopover());
    ASSERT_EQ(windows.size(), windowsBefore + 1) << "the edit form opened";
    EXPECT_TRUE(screen->lastWindow()->isScheduled());
}

// Follows a due payment through to the account: the action opens the form of its kind, filled from
// the schedule, and saving that form writes the transaction and also advances the schedule by one
// occurrence.
TEST_F(BillsScreenTest, ExecutingAnIncomeOrATransferOpensAndSavesItsOwnForm)
{
    auto incomeFields = monthlyFrom(day(2031, 3, 10, 9), 900);
    incomeFields.desc = QStringLiteral("Salary");
    auto salary = part->createScheduledTransaction(TalloraManagerST::Kind::Deposit, incomeFields);
    auto transferFields = monthlyFrom(day(2031, 3, 11, 9), 75);
    transferFields.desc = QStringLiteral("To savings");
    transferFields.recipientAccount = savings;
    // A transfer goes from account to account and carries no categories, so the ones set by the
    // helper are removed.
    transferFields.categories = {};
    transferFields.categoriesMoney = {};
    auto saving = part->createScheduledTransaction(TalloraManagerST::Kind::Transfer, transferFields);
    ASSERT_TRUE(salary && saving);
    // Both payments, of the 10th and the 11th, become due with this pass. Without it they would
    // count as early and the action would ask first.
    part->onScheduledTransactionsHandlerTimer();
    auto screen = openScreen();

    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, salary);
    EXPECT_TRUE(alerts.isEmpty()) << "a due income opens at once";
    ASSERT_TRUE(screen->lastWindow());
    auto* income = qobject_cast<DepositTransactionVC*>(screen->lastWindow()->genericController());
    ASSERT_TRUE(income) << "an income executes in the income form";
    // The fixture's parent object takes over the form, as the helper for schedule forms does as
    // well.
    income->setParent(&parent);
    EXPECT_EQ(income->descriptionBox()->text(), QStringLiteral("Salary"));
    EXPECT_DOUBLE_EQ(income->amountBox()->fromAmount().value_or(0), 900);
    income->tapDoneStep1();
    const auto deposits = checking->transactionsHistory<DepositTransaction>();
    ASSERT_EQ(deposits.size(), 1u);
    EXPECT_EQ(deposits.front()->desc(), QStringLiteral("Salary"));
    EXPECT_DOUBLE_EQ(deposits.front()->amount(), 900);
    // The count rises only after the form has been saved; opening it alone leaves the occurrence
    // waiting.
    EXPECT_EQ(salary->executesCount(), 1) << "the occurrence is done";

    screen->performCardAction(ScheduledCardAction::Execute, saving);
    // The last window is fetched again, because the second action opened one of its own.
    auto* transfer = qobject_cast<TransferTransactionVC*>(screen->lastWindow()->genericController());
    ASSERT_TRUE(transfer) << "a transfer executes in the transfer form";
    transfer->setParent(&parent);
    EXPECT_EQ(transfer->descriptionBox()->text(), QStringLiteral("To savings"));
    const auto to = transfer->accountBox()->selectedToAccounts();
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(to.front(), savings);
    transfer->tapDoneStep1();
    // The receiving account keeps its side of the transfer as a transaction type of its own, so
    // the history is asked for that type.
    const auto arrived = savings->transactionsHistory<TransferDepositTransaction>();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_DOUBLE_EQ(arrived.front()->amount(), 75);
    EXPECT_EQ(saving->executesCount(), 1);
}

// Creating, duplicating and converting a transaction each lead to a new schedule, so each has to
// check the limit. The check belongs to the screen and comes before a form opens; the loop here
// fills the store through the manager.
TEST_F(BillsScreenTest, AtTheLimitOf999SchedulesNothingNewIsOffered)
{
    for (int i = 0; i < TLBillsViewController::kLimit; ++i) {
        auto f = monthlyFrom(day(2031, 3, 20, 9), -1 - i);
        f.desc = QStringLiteral("Bill %1").arg(i);
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    }
    auto screen = openScreen();
    const size_t windowsBefore = windows.size();
    // An ordinary expense with no schedule behind it, needed for the third way in.
    auto lunch = facade->createWithdrawTransactionForAccount(checking, QString(), QStringLiteral("Lunch"), QString(), QString(), 0,
                                                             std::nullopt, 12, 0, day(2031, 3, 1), {}, {}, QString(), {}, QString(), {},
                                                             QString());
    struct Case {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"new expense", [&] { screen->tapCreateScheduledTransaction(TransactionsVC::Expense); }},
        {"duplicate", [&] {
             screen->performCardAction(ScheduledCardAction::Duplicate, part->scheduledTransactionsHandlersArray().front());
         }},
        {"make scheduled", [&] { screen->convertTransactionToScheduled(lunch); }},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the comparison demands exactly one alert from the action
        // just tried.
        alerts.clear();
        c.act();
        EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_ST_LIMIT")}) << c.name;
    }
    EXPECT_EQ(windows.size(), windowsBefore) << "no form opened";
    // The number of schedules is compared as well, since a duplicate could be stored without any
    // window.
    EXPECT_EQ(part->scheduledTransactionsHandlersArray().size(), size_t(TLBillsViewController::kLimit));

    // Below the limit the form opens again.
    ASSERT_TRUE(part->deleteScheduledTransactionHandler(part->scheduledTransactionsHandlersArray().back()));
    // One schedule has been deleted, which leaves 998, so the next one is allowed and no alert is
    // expected.
    alerts.clear();
    screen->tapCreateScheduledTransaction(TransactionsVC::Expense);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(windows.size(), windowsBefore + 1);
}

// Moves the date once and checks three parts of the screen that work it out on their own. If one
// of them read the system time instead, it would disagree with the other two.
TEST_F(BillsScreenTest, OneManualClockMovesDotsPanelsAndTheForecast)
{
    auto rent50 = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    ASSERT_TRUE(rent50);
    auto screen = openScreen();
    // Period 7 totals what is overdue. On the 14th the payment of the 20th is not, so the panel
    // shows a formatted zero.
    screen->panel(1)->setTimePeriod(7);
    EXPECT_EQ(screen->panel(1)->valueText(), NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(0, "USD"), "USD"));
    // Grid and cell are looked up on every call, as the calendar may rebuild its grid when the day
    // changes. The 20th is found by date, so the first weekday of the system does not matter.
    auto dot = [&] {
        const auto& g = screen->calendar(1)->grid();
        return screen->calendar(1)->miniView()->cells()[size_t(g.indexOfDate(day(2031, 3, 20)))]->dotColors();
    };
    EXPECT_EQ(dot(), std::vector<QColor>{QColor(106, 196, 101)});
    auto* forecast = screen->showForecast(day(2031, 3, 31), nullptr);
    ASSERT_TRUE(forecast->isComplete());

    manual->setStartDate(day(2031, 3, 21, 12));
    // The new time alone changes nothing on screen. The pass finds the payment due and announces
    // it, and settling lets the screen take that in.
    part->onScheduledTransactionsHandlerTimer();
    settle();
    EXPECT_EQ(dot(), std::vector<QColor>{QColor(243, 135, 113)}) << "the pass and the calendar read the same clock";
    EXPECT_NE(screen->panel(1)->valueText(), NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(0, "USD"), "USD"))
        << "the overdue panel follows";
    auto* later = screen->showForecast(day(2031, 3, 31), nullptr);
    EXPECT_FALSE(later->allAccountsBalanceLabel()->stringValue().isEmpty());
    // One label for each of the three accounts of the fixture.
    EXPECT_EQ(later->accountNameLabels().size(), 3u);
}

// A forecast adds up all accounts in one currency. If any amount on the way has no rate, the total
// is withheld and a dash and a reason take its place. The rest of the test checks that the reason
// can be read and that the popover finds room.
TEST_F(BillsScreenTest, TheForecastSaysARateIsMissingInsteadOfATotal)
{
    auto whole = UIForecastViewController::create();
    whole->setDate(day(2031, 3, 31));
    // The same date without the odd payment gives a full total, so the later failure can only come
    // from the added currency.
    ASSERT_TRUE(whole->isComplete());
    EXPECT_TRUE(whole->rateMissingLabel()->hidden());

    auto odd = monthlyFrom(day(2031, 3, 20, 9), -50, QStringLiteral("QQQ"));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, odd);
    auto forecast = UIForecastViewController::create();
    forecast->setDate(day(2031, 3, 31));
    EXPECT_FALSE(forecast->isComplete());
    // A dash, not a zero or a partial sum, either of which could be taken for a real balance.
    EXPECT_EQ(forecast->allAccountsBalanceLabel()->stringValue(), QStringLiteral("\u2014"));
    EXPECT_EQ(forecast->explanationTextView()->stringValue(), LSTR("FINANCIAL_EXPLANATION"));
    // The reason shows as the popover opens: under the total, above every
    // account block, inside what the scroll view shows before any scroll.
    TextField* missing = forecast->rateMissingLabel();
    EXPECT_FALSE(missing->hidden());
    EXPECT_EQ(missing->stringValue(), LSTR("LBL_FORECAST_RATE_MISSING"));
    const Rect at = missing->frame();
    // Coordinates grow downwards in this document, so a larger y lies lower. The label has to
    // start after the expenses end and finish before the first account begins.
    EXPECT_GE(at.origin.y, forecast->allAccountsExpensesLabel()->frame().origin.y + forecast->allAccountsExpensesLabel()->height());
    ASSERT_FALSE(forecast->accountNameLabels().empty());
    EXPECT_LE(at.origin.y + at.size.height, forecast->accountNameLabels().front()->frame().origin.y);
    auto* scroll = platform::ui::ScrollView::enclosingScrollView(forecast->scrollDocumentView());
    ASSERT_TRUE(scroll);
    const Rect seen = scroll->documentVisibleRect();
    EXPECT_GE(at.origin.y, seen.origin.y);
    EXPECT_LE(at.origin.y + at.size.height, seen.origin.y + seen.size.height);
    // The whole text fits the label's lines.
    const QFontMetricsF metrics(missing->font());
    // Measures the text wrapped to the label's own width. The 1000 is just a height large enough
    // not to limit the measurement.
    EXPECT_LE(metrics.boundingRect(QRectF(0, 0, at.size.width, 1000), Qt::TextWordWrap, missing->stringValue()).height(), at.size.height);
    struct Edge {
        int position, edge;
    };
    // Positions 1 to 4 map to the edges 1, 0, 3 and 2. A value outside that range, here 9, falls
    // back to the edge of position 3.
    for (const Edge& e : {Edge{1, 1}, Edge{2, 0}, Edge{3, 3}, Edge{4, 2}, Edge{9, 3}})
        EXPECT_EQ(TLForeCastPopoverController::preferredEdgeForPosition(e.position), e.edge) << e.position;

    // The popover (320 x 460) goes where it fits whole, in a window content of 1600 x 800 (y up).
    struct Place {
        const char* name;
        Point day;
        int position;
    };
    const Size area{1600, 800}, popover{320, 460};
    // Above is tried first: 200 + 460 = 660 fits into 800. From 600 it would reach 1060, but below
    // there is room down to 140. From 400 neither works, as 860 is too high and -60 too low.
    // Centred on the day the popover needs 160 to each side, so 1500 and 100 are too close to the
    // edges and it goes beside the day, towards the middle.
    const Place places[] = {
        {"room above", {800, 200}, 3},
        {"no room above, room below", {800, 600}, 1},
        {"neither above nor below: beside", {800, 400}, 2},
        {"at the right edge", {1500, 200}, 2},
        {"at the left edge", {100, 200}, 4},
    };
    for (const Place& p : places)
        EXPECT_EQ(TLForeCastPopoverController::positionForPoint(p.day, area, popover), p.position) << p.name;
}

// The categories are cleared so that none of them can supply the icon. The number in the name is
// padded to three digits, and without the padding it would not match.
TEST_F(BillsScreenTest, AScheduledTransfersOwnIconIsTheThreeDigitName)
{
    auto f = monthlyFrom(day(2031, 3, 20, 9), -40);
    f.recipientAccount = savings;
    f.categories.clear();
    f.categoriesMoney.clear();
    auto transfer = part->createScheduledTransaction(TalloraManagerST::Kind::Transfer, f);
    ASSERT_TRUE(transfer);
    EXPECT_EQ(transfer->categoryImageName(), QStringLiteral("tl2_category_icon_028"));
}

// Looks at the geometry of one card with all its lines filled, since a line that is empty could
// hide an overlap.
TEST_F(BillsScreenTest, ACardsTextsShowWholeAndTheBarOffersAdding)
{
    auto f = monthlyFrom(day(2031, 3, 10, 9), -50);
    f.desc = QStringLiteral("Flat rent Hyggelig");
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
    // The payment of the 10th has to be found due by this pass, or the waiting line would stay
    // empty.
    part->onScheduledTransactionsHandlerTimer();
    auto screen = openScreen(1200);
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_FALSE(cards->visibleCells().empty());
    TLTransactionTileViewCell* card = cards->visibleCells().front();
    ASSERT_FALSE(card->waitingLabel()->stringValue().isEmpty()) << "a payment waits, so every line shows";
    // Each line holds its font's height (descenders included), inside the card, without overlapping the next.
    const TextField* lines[] = {card->titleLabel(), card->accountLabel(), card->amountLabel(), card->dateLabel(), card->waitingLabel()};
    // The bottom edge of the line before. It starts at 0, so the first line must begin within the
    // card, and each following line must begin at or below the end of its predecessor.
    double below = 0;
    for (const TextField* l : lines) {
        const Rect r = l->frame();
        // The height is compared with the font's full line height, which includes the part below
        // the baseline.
        EXPECT_GE(r.size.height, QFontMetricsF(l->font()).height()) << l->stringValue().toStdString();
        EXPECT_GE(r.origin.y, below) << l->stringValue().toStdString();
        EXPECT_LE(r.origin.y + r.size.height, card->height()) << l->stringValue().toStdString();
        below = r.origin.y + r.size.height;
    }
    // The bar's add button opens the add menu (the Ctrl keys reach the same forms).
    auto* add = screen->bottomBar()->addNewEntity();
    EXPECT_FALSE(add->hidden());
    EXPECT_TRUE(add->isEnabled());
}

// Opens the screen at three widths and renders it. The pictures are kept just when a directory is
// named in the environment; otherwise the test still checks the number of calendars and that
// rendering gives an image.
TEST_F(BillsScreenTest, TheScreenLooksRight)
{
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 14, 9), -50));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 28, 9), -1200));
    auto salary = monthlyFrom(day(2031, 3, 25, 9), 2400);
    salary.desc = QStringLiteral("Salary");
    part->createScheduledTransaction(TalloraManagerST::Kind::Deposit, salary);
    part->onScheduledTransactionsHandlerTimer();
    // March 2031 needs a sixth week when the week starts on Sunday: its 30th and 31st share the first row.
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    struct Shot {
        const char* name;
        double width;
        int calendars;
    };
    // Two calendars need 1070 and four need 2160, so 1200, 900 and 2200 give two, one and four.
    for (const Shot& shot : {Shot{"bills-screen.png", 1200, 2}, Shot{"bills-screen-narrow.png", 900, 1}, Shot{"bills-screen-wide.png", 2200, 4}}) {
        auto screen = openScreen(shot.width);
        screen->refreshCalendarViewControllers();
        EXPECT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), shot.calendars) << shot.name;
        const QPixmap picture = screen->view()->grab();
        EXPECT_FALSE(picture.isNull()) << shot.name;
        if (!dir.isEmpty()) {
            // Saving does not create the directory, so a path that does not exist stops the test
            // here.
            ASSERT_TRUE(picture.save(QDir(dir).filePath(QString::fromLatin1(shot.name))));
        }
    }
}

} // namespace

// Replaces the manager in the middle of the test to act out a new start on the saved file. The
// screen opened afterwards must show its cards from the stored schedules and the stored sort order
// with a single search.
TEST_F(BillsScreenTest, AfterARestartTheCardsShowWithoutASearch)
{
    for (int i = 0; i < 5; ++i) {
        auto f = monthlyFrom(day(2031, 3, 20 + i, 9), -(i + 10));
        f.desc = QStringLiteral("Bill %1").arg(i);
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    }
    // A sort the user chose before: the screen reads it back as it opens.
    user->appSettings()->setScheduledTransactionsHistorySortAttr(QStringLiteral("amount"));
    user->appSettings()->setScheduledTransactionsHistorySortAsc(false);
    // The new manager reads the file, so whatever has not been saved by now would be lost to it.
    ASSERT_TRUE(facade->saveData());
    // Windows are dropped before the manager, so that none outlives the store it was opened on.
    windows.clear();

    // The program ends and starts again on the same store file.
    TalloraManager::destroySharedManagerForTesting();
    auto again = std::make_shared<ManualClock>();
    again->setStartDate(day(2031, 3, 14, 12));
    // The clock has to be in place before the shared manager is next asked for, since that call
    // creates it.
    TalloraManager::setClockForSharedManager(again);
    // The fixture's pointers still refer to the old store, so each is fetched again. The manual
    // clock member is not renewed and is left alone from here on.
    facade = TalloraManager::sharedManager();
    user = facade->getUser();
    part = TalloraManagerST::shared();
    ASSERT_TRUE(part);
    ASSERT_EQ(facade->scheduledTransactionsHandlersArray().size(), 5u);

    auto screen = openScreen(1200);
    auto* cards = screen->transactionsScrollViewController();
    EXPECT_EQ(cards->sortByFieldName(), QStringLiteral("amount"));
    EXPECT_FALSE(cards->isAscending());
    EXPECT_EQ(cards->result().size(), 5u);
    EXPECT_FALSE(cards->visibleCells().empty());
    // Reading back the sort field and the direction could each start a search of its own. One
    // search in all means that both were set before it began.
    EXPECT_EQ(cards->searchCount(), 1) << "opening costs one search, in the stored order";
    // An answer that grows the document fills each card shown once.
    const auto answer = cards->result();
    cards->takeResult({}, false);
    // Counted after the empty answer has removed the cards. The difference then covers the full
    // answer alone, and it equals the visible cards if none was filled twice.
    const int before = cards->fillCount();
    cards->takeResult(answer, false);
    EXPECT_EQ(cards->fillCount() - before, int(cards->visibleCells().size()));
}

// With no height there are no visible rows, so the answer arrives and no card can be made. The
// later change of size has to make the cards by itself, as no new search follows to do it.
TEST_F(BillsScreenTest, CardsAnsweredBeforeTheScreenHasItsSizeShowOnceItHasIt)
{
    for (int i = 0; i < 5; ++i) {
        auto f = monthlyFrom(day(2031, 3, 20 + i, 9), -(i + 10));
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    }
    // As at a start with the section restored: built and answered before the window is laid out.
    auto screen = std::make_unique<TLBillsViewController>();
    screen->view()->setFrame({0, 0, 0, 0});
    // Ends the first search while the frame is still empty. The five results are held, ready for a
    // later layout.
    settle();
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(cards->result().size(), 5u);
    // Only the frame is set. The opening helper is avoided in this test because it would reload
    // the cards and lay out the calendars itself.
    screen->view()->setFrame({0, 0, 1200, 900});
    settle();
    EXPECT_FALSE(cards->visibleCells().empty());
}

// The button takes its width from the measured title, and the navigator stays centred as it grows,
// so the extra width is shared between its two sides.
TEST_F(BillsScreenTest, TheMonthNavigatorGrowsToShowTheWholeMonth)
{
    auto screen = openScreen(1200);
    TLCalendarNavigationView* nav = screen->topBar()->calendarView();
    const double middle = nav->x() + nav->width() / 2;
    nav->setTitle(QStringLiteral("September 2031"));
    const double text = QFontMetricsF(nav->currentButton()->font()).horizontalAdvance(QStringLiteral("September 2031"));
    EXPECT_GE(nav->currentButton()->width(), text);
    // One point of tolerance allows for rounding when the width is halved.
    EXPECT_NEAR(nav->x() + nav->width() / 2, middle, 1);
}

// The type, status and period masks are each kept under a key of their own, apart from the period
// key of the accounts lists. The test clears the keys, stores a choice, reads the defaults again
// from their file and opens the screen.
TEST_F(BillsScreenTest, TheCardsKeepTheirThreeFiltersUnderTheirOwnKeysAcrossARestart)
{
    auto defaults = UserDefaults::standardUserDefaults();
    for (const QString& k : {kScheduledFilterTypeKey, kScheduledFilterStatusKey, kScheduledFilterPeriodKey, kTransactionFilterPeriodKey})
        defaults->removeObjectForKey(k);
    // The accounts lists' own choice stays theirs.
    defaults->setInteger(2, kTransactionFilterPeriodKey);
    {
        // A controller on its own, without a screen. It starts with 127 for the types and 3 for
        // status and period, and loading says no because no key has been written.
        TLTransactionTileViewController fresh;
        EXPECT_EQ(fresh.transactionFilterTypeMask(), 127);
        EXPECT_EQ(fresh.transactionFilterStatusMask(), 3);
        EXPECT_EQ(fresh.transactionFilterPeriodMask(), 3);
        EXPECT_FALSE(fresh.loadFilters()) << "nothing kept yet";
        // Each setter writes its mask at once, so nothing needs saving before the controller goes
        // out of scope.
        fresh.setTypeMask(2);
        fresh.setStatusMask(1);
        fresh.setPeriodMask(1);
        // The custom period is never kept: the stored one stays.
        fresh.setPeriodMask(4);
    }
    EXPECT_EQ(defaults->integerForKey(kTransactionFilterPeriodKey), 2) << "the accounts lists' key is untouched";
    // The program starts again: the defaults come back from their file.
    UserDefaults::setStorageDirectory(UserDefaults::storageDirectory());
    // Fetched again after the storage was set anew, so the values below come from what was written
    // to the file.
    defaults = UserDefaults::standardUserDefaults();
    struct Case {
        const QString& key;
        qint64 stored;
    };
    for (const Case& c : {Case{kScheduledFilterTypeKey, 2}, Case{kScheduledFilterStatusKey, 1}, Case{kScheduledFilterPeriodKey, 1}})
        EXPECT_EQ(defaults->integerForKey(c.key), c.stored) << c.key.toStdString();
    auto screen = openScreen();
    auto* cards = screen->transactionsScrollViewController();
    EXPECT_EQ(cards->transactionFilterTypeMask(), 2);
    EXPECT_EQ(cards->transactionFilterStatusMask(), 1);
    EXPECT_EQ(cards->transactionFilterPeriodMask(), 1);
    // A custom period stored by an older version reads as all time.
    defaults->setInteger(4, kScheduledFilterPeriodKey);
    // The stored 4 stands for a custom period, whose dates are not kept. Loading still reports
    // success and uses 3, all time, in its place.
    TLTransactionTileViewController older;
    EXPECT_TRUE(older.loadFilters());
    EXPECT_EQ(older.transactionFilterPeriodMask(), 3);
}

// The colour comes from the sign of the amount and the size from the length of the formatted text.
// The cells are made on their own here and given a schedule directly, without the controller that
// normally fills them.
TEST_F(BillsScreenTest, TheAmountsSizeAndColourFollowItsTextAndSign)
{
    struct Case {
        const char* name;
        TalloraManagerST::Kind kind;
        double amount;
        QColor colour;
    };
    // The amount of -0.001 is less than half a cent and displays as zero, so it takes the green of
    // amounts that are not negative. The sign alone would have made it red.
    const Case cases[] = {
        {"expense", TalloraManagerST::Kind::Withdraw, -50, QColor(243, 135, 113)},
        {"income", TalloraManagerST::Kind::Deposit, 900, QColor(106, 196, 101)},
        {"an expense of nothing", TalloraManagerST::Kind::Withdraw, -0.001, QColor(106, 196, 101)},
        {"a large expense", TalloraManagerST::Kind::Withdraw, -123456789.5, QColor(243, 135, 113)},
    };
    for (const Case& c : cases) {
        auto f = monthlyFrom(day(2031, 3, 20, 9), c.amount);
        auto s = part->createScheduledTransaction(c.kind, f);
        ASSERT_TRUE(s) << c.name;
        TLTransactionTileViewCell cell;
        cell.setScheduledTransaction(s);
        EXPECT_EQ(cell.amountColor(), c.colour) << c.name;
        EXPECT_EQ(cell.amountLabel()->textColor(), c.colour) << c.name;
        const QString text = cell.amountLabel()->stringValue();
        // The expected size is worked out from the text actually shown, since separators and the
        // currency add characters that depend on the formatting.
        EXPECT_EQ(cell.amountLabel()->font().pointSizeF(), text.size() < 14 ? 18 : 14) << c.name << " " << text.toStdString();
    }
    // The rule at its edge: 13 characters take 18 points, 14 take 14.
    EXPECT_EQ(TLTransactionTileViewCell::amountFontSize(QString(13, QLatin1Char('9'))), 18);
    EXPECT_EQ(TLTransactionTileViewCell::amountFontSize(QString(14, QLatin1Char('9'))), 14);

    // A finished one-off shows its amount struck through and centred.
    auto once = monthlyFrom(day(2031, 3, 2, 9), -20);
    once.isRepeatable = false;
    auto done = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    // The pass makes the payment of 2 March due, and the skip then uses up the only occurrence,
    // which is what counts as finished.
    part->onScheduledTransactionsHandlerTimer();
    part->skipScheduleTransaction(done);
    TLTransactionTileViewCell cell;
    cell.setScheduledTransaction(done);
    EXPECT_TRUE(cell.isStruckThrough());
    EXPECT_TRUE(cell.amountLabel()->font().strikeOut());
    EXPECT_TRUE(cell.amountLabel()->alignment() & Qt::AlignHCenter);
}

namespace {

// Keeps picks and forecast requests in separate lists, so a test can show that one press led to
// one of them and not to the other.
struct CalendarRecorder : CalendarViewControllerDelegate {
    std::vector<Date> picked, forecasts;
    void calendarViewControllerDidSelectDate(CalendarViewController*, const Date& d) override { picked.push_back(d); }
    void calendarViewControllerWantsForecast(CalendarViewController*, const Date& d, View*) override { forecasts.push_back(d); }
};

platform::ui::MouseEvent mouseAt(Point p)
{
    platform::ui::MouseEvent e;
    e.locationInView = p;
    return e;
}

// The point of a day's cell in the calendar's view.
Point pointOfDay(CalendarViewController* c, const Date& d)
{
    // A cell's frame is relative to the view that holds the cells, so that view's own offset is
    // added, and half the cell's size leads to its centre. The day must belong to the month shown:
    // the index is used as it comes, and it is -1 for other days.
    CalendarMiniView* mini = c->miniView();
    const Rect cell = mini->cells()[size_t(c->grid().indexOfDate(d))]->frame();
    return {mini->calendarCellsFrameView()->x() + cell.origin.x + cell.size.width / 2,
            mini->calendarCellsFrameView()->y() + cell.origin.y + cell.size.height / 2};
}

} // namespace

// A press has three outcomes. Let go early, it picks the day. Held for half a second it asks for
// the forecast while the button is still down, and the release that follows no longer picks. On a
// past day the hold shows a tip instead.
TEST_F(BillsScreenTest, AHeldPressOpensTheForecastAfterHalfASecondOrTellsWhyOnAPastDay)
{
    CalendarViewController::resetSelectionTip();
    auto calendar = CalendarViewController::create();
    CalendarRecorder heard;
    calendar->setDelegate(&heard);
    CalendarMiniView* mini = calendar->miniView();
    // The clock shared by the interface is stepped by hand, so 0.49 and 0.5 seconds are exact and
    // the test does not have to wait.
    auto& clock = platform::ui::UiClock::shared();
    auto press = [&](const Date& d, double seconds) {
        const platform::ui::MouseEvent at = mouseAt(pointOfDay(calendar.get(), d));
        mini->mouseDown(at);
        clock.advance(seconds);
        mini->mouseUp(at);
    };
    // Released before half a second: the day is picked, no forecast.
    press(day(2031, 3, 20), 0.49);
    EXPECT_EQ(heard.picked, std::vector<Date>{day(2031, 3, 20)});
    EXPECT_TRUE(heard.forecasts.empty());
    // Held half a second on a day to come (today counts): the forecast, no pick.
    heard.picked.clear();
    for (const Date& d : {day(2031, 3, 20), day(2031, 3, 14)}) {
        const platform::ui::MouseEvent at = mouseAt(pointOfDay(calendar.get(), d));
        mini->mouseDown(at);
        // 0.3 seconds are too short and 0.2 more reach the half second exactly, which must be
        // enough.
        clock.advance(0.3);
        // In the second round the list still holds the first day, so the check is that the last
        // entry is not the day being held now.
        EXPECT_TRUE(heard.forecasts.empty() || heard.forecasts.back() != d) << "not yet";
        clock.advance(0.2);
        ASSERT_FALSE(heard.forecasts.empty());
        EXPECT_EQ(heard.forecasts.back(), d);
        mini->mouseUp(at);
    }
    // Both holds ended with a release, and neither was counted as a pick.
    EXPECT_TRUE(heard.picked.empty());
    // Held on a past day: the tip, never the forecast.
    const size_t forecasts = heard.forecasts.size();
    // The tenth is before today, the fourteenth, so there is nothing to forecast for it.
    press(day(2031, 3, 10), 0.5);
    EXPECT_EQ(heard.forecasts.size(), forecasts);
    ASSERT_TRUE(CalendarViewController::lastHelpPopover());
    auto* tip = qobject_cast<PopoverHelpTextController*>(CalendarViewController::lastHelpPopover()->contentViewController());
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->textLabel()->stringValue(), LSTR("FINANCIAL_FORECAST_TIP"));
    // A blank cell takes no press (March 2031 leaves cells before the 1st blank).
    const Rect blank = mini->cells()[size_t(calendar->grid().firstDayCell - 1)]->frame();
    const platform::ui::MouseEvent onBlank = mouseAt({blank.origin.x + 5, mini->calendarCellsFrameView()->y() + blank.origin.y + 5});
    heard.picked.clear();
    mini->mouseDown(onBlank);
    // Longer than the half second, so a blank cell that did take presses would have asked for a
    // forecast by now.
    clock.advance(0.6);
    mini->mouseUp(onBlank);
    EXPECT_TRUE(heard.picked.empty());
    EXPECT_EQ(heard.forecasts.size(), forecasts);
    // Popovers and the count of picks are shared by the whole program, so both are put back for
    // the tests that follow.
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    CalendarViewController::resetSelectionTip();
}

// The third quick pick brings up the tip, whichever calendars the picks were made in. It does not
// come again until the count is reset, and the picks themselves go through as usual.
TEST_F(BillsScreenTest, TheThirdPickOfARunTellsOfTheForecastOnce)
{
    CalendarViewController::resetSelectionTip();
    auto first = CalendarViewController::create();
    auto second = CalendarViewController::create();
    CalendarRecorder heard;
    first->setDelegate(&heard);
    second->setDelegate(&heard);
    // Down and up follow each other with no step of the clock, so the click can never turn into a
    // held press.
    auto click = [&](CalendarViewController* c, const Date& d) {
        const platform::ui::MouseEvent at = mouseAt(pointOfDay(c, d));
        c->miniView()->mouseDown(at);
        c->miniView()->mouseUp(at);
    };
    click(first.get(), day(2031, 3, 16));
    click(second.get(), day(2031, 3, 17));
    EXPECT_FALSE(CalendarViewController::lastHelpPopover()) << "the count is shared by all calendars";
    click(first.get(), day(2031, 3, 18));
    auto shown = CalendarViewController::lastHelpPopover();
    ASSERT_TRUE(shown);
    auto* tip = qobject_cast<PopoverHelpTextController*>(shown->contentViewController());
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->textLabel()->stringValue(), LSTR("FINANCIAL_FORECAST_TIP"));
    for (int d = 19; d < 25; ++d)
        click(second.get(), day(2031, 3, d));
    // Comparing the pointers shows that no second tip has replaced the first during the six
    // further picks.
    EXPECT_EQ(CalendarViewController::lastHelpPopover(), shown) << "once a run";
    // Three picks before the tip and six after it, from the 19th to the 24th. Showing the tip
    // swallowed none of them.
    EXPECT_EQ(heard.picked.size(), 9u);
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    CalendarViewController::resetSelectionTip();
}

// Columns are 75 wide. Sunday stands in column (8 - first weekday) % 7 and Saturday in column 7 -
// first weekday. With Monday first that is 6 and 5, so 450 and 375; with Saturday first it is 1
// and 0, so 75 and 0.
TEST_F(BillsScreenTest, TheWeekendColumnsAreShadedWhereverTheWeekStarts)
{
    struct Case {
        int firstWeekday;
        double sunday, saturday;
    };
    for (const Case& c : {Case{1, 0, 450}, Case{2, 450, 375}, Case{7, 75, 0}}) {
        EXPECT_EQ(CalendarViewController::weekend1X(c.firstWeekday), c.sunday) << c.firstWeekday;
        EXPECT_EQ(CalendarViewController::weekend2X(c.firstWeekday), c.saturday) << c.firstWeekday;
    }
    auto calendar = CalendarViewController::create();
    const int f = CalendarHelper::currentCalendar().firstWeekday();
    CalendarMiniView* mini = calendar->miniView();
    // The shading covers one column over five rows of 75, which makes 375, and that is the whole
    // height of the grid.
    EXPECT_EQ(mini->weekend1BGView()->frame(), (Rect{CalendarViewController::weekend1X(f), 0, 75, 375}));
    EXPECT_EQ(mini->weekend2BGView()->frame(), (Rect{CalendarViewController::weekend2X(f), 0, 75, 375}));
    // The Sunday column holds the Sundays.
    const int sundayColumn = int(CalendarViewController::weekend1X(f) / 75);
    const int cell = calendar->grid().indexOfDate(day(2031, 3, 16));  // a Sunday
    // The column is the cell number modulo 7. The 16th is in cell 21 with Sunday first, column 0,
    // and in cell 20 with Monday first, column 6. A wrapped day would keep its column too, as 35
    // is a multiple of 7.
    EXPECT_EQ(cell % 7, sundayColumn);
}

namespace {

// A screen with a custom panel of its own, to say whether it is pinned.
class PinnableScreen : public TLContentBaseViewController {
public:
    PinnableScreen() : TLContentBaseViewController(QStringLiteral("PinnableScreen"), QString()) {}
    // Hands out its own member, so the panel lives exactly as long as the screen does.
    TLCustomSectionViewController* customSection() override { return &panel; }
    TLCustomSectionViewController panel{QStringLiteral("TLCustomSectionViewController")};
};

} // namespace

// The calendar area sits inside the scrolling document of the cards. It therefore has to make the
// cards move when its height changes, pass scrolling on to them and place views in their document.
TEST_F(BillsScreenTest, TheCalendarAreaReloadsTheCardsAndRedrawsThemAsTheCalendarsSettle)
{
    for (int i = 0; i < 30; ++i)
        part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 4, 1 + i % 28, 9), -10 - i));
    auto screen = openScreen(1200);
    TLBillCalendarView* area = screen->calendarFrameView();
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(area->controller(), cards);
    EXPECT_EQ(area->section(), cards->containerView());
    EXPECT_EQ(area->superview(), cards->containerView()) << "in the cards' scroll area";
    // Three seconds take the redraws left over from opening past their last time, 2.5 seconds, so
    // that the count below starts from rest.
    clock->advance(3);
    const int before = area->redrawCount();
    area->updateHeight();
    EXPECT_FALSE(cards->visibleCells().empty());
    struct Step {
        double advance;
        int redraws;
    };
    // On the injected clock: redrawn at 0.7, 1.1 and 2.5 s, then no more.
    double at = 0;
    // The steps add up to 0.69, 0.71, 1.09, 1.11, 2.49 and 2.51 seconds, just before and just
    // after each redraw. The last five seconds show that no fourth one follows.
    for (const Step& s : {Step{0.69, 0}, Step{0.02, 1}, Step{0.38, 1}, Step{0.02, 2}, Step{1.38, 2}, Step{0.02, 3}, Step{5, 3}}) {
        clock->advance(s.advance);
        at += s.advance;
        EXPECT_EQ(area->redrawCount() - before, s.redraws) << at << " s";
    }

    // Hiding the calendars (a search) lays the cards out without the area.
    const double withArea = cards->cardFrame(1, 0).origin.y;
    screen->setSearchText(QStringLiteral("Rent"));
    settle();
    // The first card of the second block moves up, as the room taken by the calendars is given
    // free.
    EXPECT_LT(cards->cardFrame(1, 0).origin.y, withArea);

    // The area scrolls the cards.
    screen->setSearchText(QString());
    settle();
    area->scrollPoint({0, 120});
    EXPECT_DOUBLE_EQ(cards->scrollView()->documentVisibleRect().origin.y, 120);

    // A panel's height change: unchanged without a panel or with it pinned, none while it scrolls with the cards.
    EXPECT_EQ(area->convertDiff(25), 25) << "this screen has no custom panel";
    PinnableScreen pinnable;
    area->setScreen(&pinnable);
    EXPECT_EQ(area->convertDiff(25), 0) << "not pinned";
    // Pinning is what makes the difference: the same panel gave 0 a moment ago, and now the change
    // of height comes back in full.
    pinnable.panel.doPin();
    ASSERT_TRUE(pinnable.panel.isPinned());
    EXPECT_EQ(area->convertDiff(25), 25) << "pinned";
    area->setScreen(screen.get());
    // A view given to the area goes into the cards' document.
    auto* panelView = new TLView({0, 0, 10, 10});
    area->setCustomView(panelView);
    EXPECT_EQ(area->detail(), panelView);
    EXPECT_EQ(panelView->superview(), cards->containerView());
}

// Here the screen stands in a visible window, so the row really moves and the test can watch it on
// the way. It waits for states rather than for fixed times, with limits wide enough for a slow
// machine.
TEST_F(BillsScreenTest, WideningTheShownWindowSlidesTheNewCalendarInFromTheRight)
{
    // With a schedule the screen shows its calendars, not the help.
    ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50)));
    auto screen = openScreen(1000);
    platform::ui::Window window{{0, 0, 1000, 900}};
    window.contentView()->addSubview(screen->view());
    screen->view()->setFrame(window.contentView()->bounds());
    window.makeKeyAndOrderFront();
    AnimatedCalendarContainerView* row = screen->calendarsAnimFrameView();
    // The opening has its own movement. Waiting for it to end keeps it from being taken for the
    // slide that the wider window starts.
    ASSERT_TRUE(testsupport::spinUntil([&] { return row->isVisible() && !row->isAnimating(); }, 10s));
    ASSERT_EQ(row->visibleViewsCount(), 1);
    std::vector<qlonglong> posted;
    // The notification carries the new count as its object. The callback writes to a local list,
    // so the observer is removed before the test ends.
    NotificationCenter::defaultCenter().addObserver(this, kVisibleFrameCountChangedNotification,
                                                    [&](const Notification& n) { posted.push_back(objectValue(n.object).toLongLong()); });
    // The window grows so that two calendars fit.
    window.setFrame({0, 0, 1400, 900});
    screen->view()->setFrame({0, 0, 1400, 900});
    View* second = screen->calendar(2)->view();
    ASSERT_TRUE(testsupport::spinUntil([&] { return row->visibleViewsCount() == 2; }, 10s));
    EXPECT_EQ(posted, std::vector<qlonglong>{2});
    // The place of the second calendar in the row: one width of 525 and one gap of 20, which is
    // 545.
    const double arrived = CalendarMiniView::kWidth + AnimatedCalendarContainerView::kGap;
    EXPECT_TRUE(row->isAnimating()) << "it slides";
    EXPECT_GT(second->x(), arrived) << "it comes from the right";
    EXPECT_FALSE(second->isHidden());
    // Within the second (a generous deadline for a loaded machine) it stands in the row.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !row->isAnimating(); }, 10s));
    // Compared exactly and not roughly: the slide must finish on the final position itself.
    EXPECT_EQ(second->x(), arrived);
    EXPECT_EQ(screen->calendar(1)->view()->x(), 0);
    EXPECT_EQ(row->width(), 2 * CalendarMiniView::kWidth + AnimatedCalendarContainerView::kGap);
    // Positions are rounded down to whole points. In an area 1400 wide, the row of 1070 leaves
    // 330, so it would start at 165.
    EXPECT_EQ(row->x(), std::floor((std::floor(screen->calendarFrameView()->width()) - row->width()) * 0.5)) << "the row is centred";

    // Narrowing again: the second slides out and parks beyond the row.
    window.setFrame({0, 0, 1000, 900});
    screen->view()->setFrame({0, 0, 1000, 900});
    ASSERT_TRUE(testsupport::spinUntil([&] { return row->visibleViewsCount() == 1; }, 10s));
    // Parking happens after the slide out has ended, so the position is read once the row is at
    // rest.
    EXPECT_TRUE(testsupport::spinUntil([&] { return !row->isAnimating(); }, 10s));
    EXPECT_EQ(second->x(), AnimatedCalendarContainerView::kParkedX);
    // One entry per change, 2 and then 1. Steps of the animation or repeated layouts in between
    // post nothing.
    EXPECT_EQ(posted, (std::vector<qlonglong>{2, 1}));
    NotificationCenter::defaultCenter().removeObserver(this);
    // The window was declared after the screen and is destroyed first, so the view is taken out of
    // it and stays with the screen.
    screen->view()->removeFromSuperview();
}
