// The bills screen on the real facade: month grids, wrap and dot rules,
// calendar counts, due totals with and without rates, the menus, the cards'
// blocks and pool, the card actions' alerts, and one manual clock moving
// the dots, the panels and the forecast together.
#include "BillsFixture.h"

#include "app/planning/bills/AnimatedCalendarContainerView.h"
#include "app/planning/bills/BillsCalendarModel.h"
#include "app/planning/bills/TLBillsInfoPanelController.h"
#include "app/planning/bills/TLBillsViewController.h"
#include "app/planning/bills/TLTransactionTileViewCell.h"
#include "app/planning/bills/TLTransactionTileViewController.h"
#include "app/planning/bills/UIForecastViewController.h"
#include "app/shell/TLTopBarViewController.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/PopoversManager.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/lists/TransactionFiltersViewController.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/manager/SearchManager.h"
#include "core/model/AppSettings.h"
#include "core/planning/PlanningClock.h"
#include "platform/ui/ScrollView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QMenu>
#include <QTimer>
#include <set>

namespace {

Date day(int y, int m, int d, int h = 0) { return DateHelper::dateWithYear(y, m, d, h, 0, 0); }

class BillsScreenTest : public BillsFixture {
protected:
    void SetUp() override
    {
        BillsFixture::SetUp();
        manual = std::dynamic_pointer_cast<ManualClock>(std::shared_ptr<FacadeClock>(&facade->clock(), [](FacadeClock*) {}));
        ASSERT_TRUE(manual);
        manual->setStartDate(day(2031, 3, 14, 12));
        TLBillsViewController::setWindowPresenter([this](std::unique_ptr<TransactionsVC> w, platform::ui::Window*) {
            windows.push_back(std::move(w));
            return windows.back().get();
        });
    }
    void TearDown() override
    {
        TLBillsViewController::setWindowPresenter(nullptr);
        BillsFixture::TearDown();
    }
    ScheduledTransactionFields monthlyFrom(const Date& first, double amount, const QString& currency = QStringLiteral("USD"))
    {
        ScheduledTransactionFields f;
        f.account = checking;
        f.isRepeatable = true;
        f.executeDate = first;
        f.duration = 1;
        f.durationUnits = 8;
        f.desc = QStringLiteral("Rent");
        f.categories = {rent};
        f.categoriesMoney = {amount};
        f.amount = amount;
        f.currencyName = currency;
        return f;
    }
    std::unique_ptr<TLBillsViewController> openScreen(double width = 1200)
    {
        auto screen = std::make_unique<TLBillsViewController>();
        screen->view()->setFrame({0, 0, width, 900});
        screen->transactionsScrollViewController()->reloadScrollViewData();
        screen->layoutCalendars();
        settle();
        return screen;
    }
    void settle()
    {
        if (auto* m = facade->searchThreadsManager())
            m->waitUntilIdle(5000);
        testsupport::spinFor(std::chrono::milliseconds(5));
    }
    std::shared_ptr<ManualClock> manual;
};

TEST_F(BillsScreenTest, AMonthGridWrapsWholeWeeksAndMarksTodayAndThePast)
{
    struct Case {
        int year, month, firstWeekday;
        Date firstCell;
        int leadingOutside;
    };
    // March 2031 starts on a Saturday.
    for (const Case& c : {Case{2031, 3, 1, day(2031, 2, 23), 6}, Case{2031, 3, 2, day(2031, 2, 24), 5}, Case{2031, 3, 7, day(2031, 3, 1), 0}}) {
        const auto grid = bills::monthGrid(c.year, c.month, c.firstWeekday, day(2031, 3, 14, 12));
        ASSERT_EQ(grid.days.size(), 42u);
        EXPECT_EQ(grid.days.front().date, c.firstCell) << c.firstWeekday;
        int lead = 0;
        while (!grid.days[size_t(lead)].inMonth)
            ++lead;
        EXPECT_EQ(lead, c.leadingOutside) << c.firstWeekday;
        const int today = grid.indexOfDate(day(2031, 3, 14, 18));
        ASSERT_GE(today, 0);
        EXPECT_TRUE(grid.days[size_t(today)].isToday);
        EXPECT_TRUE(grid.days[size_t(today - 1)].isPast);
        EXPECT_FALSE(grid.days[size_t(today + 1)].isPast);
        EXPECT_FALSE(grid.days.back().inMonth) << "April's first days wrap in";
    }
}

TEST_F(BillsScreenTest, DotsFollowEachOccurrenceStateFromTheEngine)
{
    // Monthly on the 10th from January: January executed, February and March waiting, April to come.
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 1, 10, 9), -50));
    auto weekly = monthlyFrom(day(2031, 3, 3, 9), -10);
    weekly.durationUnits = 8192;
    auto w = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, weekly);
    ASSERT_TRUE(monthly && w);
    part->onScheduledTransactionsHandlerTimer();
    part->skipScheduleTransaction(monthly);
    auto dotIn = [&](int month, const Date& d) {
        auto grid = bills::monthGrid(2031, month, 2, planning::now());
        bills::markOccurrences(grid, part->scheduledTransactionsHandlersArray());
        const int i = grid.indexOfDate(d);
        EXPECT_GE(i, 0);
        return i >= 0 ? grid.days[size_t(i)].dot : bills::DayDot::None;
    };
    EXPECT_EQ(dotIn(2, day(2031, 2, 10)), bills::DayDot::Waiting) << "February still waits (January was skipped)";
    EXPECT_EQ(dotIn(1, day(2031, 1, 10)), bills::DayDot::Done) << "a skipped day greys";
    EXPECT_EQ(dotIn(3, day(2031, 3, 10)), bills::DayDot::Waiting);
    EXPECT_EQ(dotIn(3, day(2031, 3, 3)), bills::DayDot::Waiting) << "weekly: 3 and 10 March are due";
    EXPECT_EQ(dotIn(3, day(2031, 3, 17)), bills::DayDot::Coming);
    EXPECT_EQ(dotIn(3, day(2031, 3, 11)), bills::DayDot::None);
    EXPECT_EQ(dotIn(4, day(2031, 3, 31)), bills::DayDot::Coming) << "wrapped days carry their dots";
    part->skipScheduleTransaction(monthly);
    EXPECT_EQ(dotIn(2, day(2031, 2, 10)), bills::DayDot::Done);
}

TEST_F(BillsScreenTest, DotsFallOnEveryDayASeriesNamesInTheGridAndNoOther)
{
    struct Case {
        const char* name;
        Date first;
        qint64 duration;
        unsigned units;
        bool repeats;
        qint64 installments;
    };
    // The March 2031 grid runs from 23 February to 5 April (Sunday first).
    const Case cases[] = {
        {"daily", day(2031, 2, 1, 23), 1, 16, true, 0},
        {"every 3 days, ending inside the grid", day(2031, 2, 20, 9), 3, 16, true, 6},
        {"weekly from before the grid", day(2030, 6, 4, 9), 1, 8192, true, 0},
        {"every other week from inside the grid", day(2031, 3, 12, 9), 2, 8192, true, 0},
        {"monthly on the 31st", day(2031, 1, 31, 9), 1, 8, true, 0},
        {"monthly, ended before the grid", day(2030, 1, 5, 9), 1, 8, true, 12},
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
        bills::markOccurrences(grid, {s});
        // The series walked one by one, each date's day found by its midnight.
        std::set<int> expected;
        const OccurrenceRule rule = s->occurrenceRule();
        for (qint64 n = 0; n < 5000 && (!rule.lastExecuteDate || n < rule.installments()); ++n) {
            const Date d = rule.dateOfOccurrence(n);
            if (!(d < grid.end()))
                break;
            const Date midnight = DateHelper::timelessDateFromDate(d);
            for (size_t i = 0; i < grid.days.size(); ++i)
                if (grid.days[i].date == midnight)
                    expected.insert(int(i));
            if (!rule.repeats())
                break;
        }
        std::set<int> dotted;
        for (size_t i = 0; i < grid.days.size(); ++i)
            if (grid.days[i].dot != bills::DayDot::None)
                dotted.insert(int(i));
        EXPECT_EQ(dotted, expected) << c.name;
        part->deleteScheduledTransactionHandler(s);
    }
}

TEST_F(BillsScreenTest, OneCountSaysHowManyCalendarsFitAndWherePlaced)
{
    struct Case {
        double width;
        int count;
    };
    for (const Case& c : {Case{500, 1}, Case{1069, 1}, Case{1070, 2}, Case{1614, 2}, Case{1615, 3}, Case{2159, 3}, Case{2160, 4}})
        EXPECT_EQ(AnimatedCalendarContainerView::viewsInRowForWidth(c.width, 525), c.count) << c.width;
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(0, 2, 1200, 525), 65);
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(1, 2, 1200, 525), 610);
    EXPECT_EQ(AnimatedCalendarContainerView::positionX(2, 2, 1200, 525), AnimatedCalendarContainerView::kParkedX);

    auto screen = openScreen(1200);
    EXPECT_EQ(screen->getCurrentNumberOfAvailableCalendars(), screen->calendarsAnimFrameView()->visibleViewsCount());
    EXPECT_FALSE(screen->calendar(2)->view()->isHidden());
    EXPECT_EQ(screen->calendar(3)->view()->x(), AnimatedCalendarContainerView::kParkedX);
}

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
    testsupport::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), 3);
    EXPECT_EQ(screen->getCurrentNumberOfAvailableCalendars(), 3);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(screen->calendar(n)->view()->isHidden()) << n;
        EXPECT_NE(screen->calendar(n)->view()->x(), AnimatedCalendarContainerView::kParkedX) << n;
    }
    EXPECT_GT(cards->currentColsCount(), narrowColumns);
    EXPECT_EQ(cards->containerView()->width(), cards->scrollView()->contentSize().width);
    // And back: the row shrinks again.
    screen->view()->setFrame({0, 0, 900, 900});
    testsupport::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen->calendarsAnimFrameView()->visibleViewsCount(), 1);
    EXPECT_EQ(cards->currentColsCount(), narrowColumns);
}

TEST_F(BillsScreenTest, PickingADayMovesTheCalendarsOnAndDropsClicksDuringTheMove)
{
    auto screen = openScreen(2300);
    EXPECT_EQ(screen->calendar(1)->month(), 3);
    EXPECT_EQ(screen->calendar(4)->month(), 6);
    clock->advance(0.6);
    ASSERT_TRUE(screen->nextMonthUpdateFinished());
    screen->calendar(2)->pickDate(day(2031, 5, 20));
    EXPECT_EQ(screen->currentSelectedCalendar(), 2);
    EXPECT_EQ(screen->calendar(1)->month(), 3) << "calendars to the left keep their months";
    EXPECT_FALSE(screen->calendar(1)->selectedDate());
    EXPECT_EQ(screen->calendar(3)->month(), 6);
    EXPECT_EQ(screen->calendar(4)->month(), 7);
    EXPECT_FALSE(screen->calendar(3)->selectedDate());
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionsDateToShow(), OptionalDate(day(2031, 5, 20)));

    clock->advance(0.6);
    screen->onTopBarDatePickerViewNext(nullptr);
    screen->onTopBarDatePickerViewNext(nullptr);
    EXPECT_EQ(screen->calendar(2)->month(), 6) << "the second click came during the move";
    clock->advance(0.6);
    screen->onTopBarDatePickerViewNext(nullptr);
    EXPECT_EQ(screen->calendar(2)->month(), 7);
}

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
    part->skipScheduleTransaction(w);
    part->skipScheduleTransaction(w);
    const auto all = part->scheduledTransactionsHandlersArray();
    // March: rent 50 once, the weekly 10 on 3, 10, 17, 24, 31 less the two skipped.
    EXPECT_DOUBLE_EQ(TLBillsInfoPanelController::dueTotal(1, planning::now(), "USD", all).value_or(-1), -(50 + 30));
    EXPECT_DOUBLE_EQ(TLBillsInfoPanelController::dueTotal(7, planning::now(), "USD", all).value_or(-1), 0) << "overdue: skipped ones are done";
    auto euro = monthlyFrom(day(2031, 3, 21, 9), -5, QStringLiteral("QQQ"));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, euro);
    EXPECT_FALSE(TLBillsInfoPanelController::dueTotal(1, planning::now(), "USD", part->scheduledTransactionsHandlersArray()));

    auto screen = openScreen();
    screen->panel(1)->setTimePeriod(1);
    EXPECT_EQ(screen->panel(1)->valueText(), QString());
    EXPECT_EQ(screen->panel(1)->titleText(), fillPlaceholders(LSTR("LBL_NO_RATE_FOR_A"), {"USD"}));
    screen->panel(2)->setTimePeriod(TLBillsInfoPanelController::kNoPeriod);
    EXPECT_EQ(screen->panel(2)->titleText(), LSTR("LBL_CLICK_TO_SET_BUDGET_PANEL_MODE"));
}

TEST_F(BillsScreenTest, MenusCarryTheirCodesAndMarks)
{
    {
        // Settings never chosen (0 and 0): two panels, two periods.
        auto fresh = openScreen();
        EXPECT_EQ(fresh->panel(1)->timePeriod(), 0);
        EXPECT_EQ(fresh->panel(2)->timePeriod(), 1);
    }
    auto screen = openScreen();
    screen->panel(1)->setTimePeriod(1);
    screen->panel(2)->setTimePeriod(4);
    auto menu = screen->periodMenuForPanel(1);
    ASSERT_TRUE(menu->menuById(4) && menu->menuById(1));
    EXPECT_FALSE(menu->menuById(4)->isEnabled()) << "the other panel's period";
    EXPECT_TRUE(menu->menuById(1)->state() == platform::ui::MenuItem::OnState);
    screen->timePeriodSelectViewControllerDidSelectTimePeriod(menu.get(), 7);
    EXPECT_EQ(screen->panel(1)->timePeriod(), 7);
    EXPECT_EQ(user->appSettings()->scheduledTransactionsPanel1TimePeriod(), 7) << "kept in the settings";

    screen->sortOrderDidSelected(true);
    screen->sortFieldNameDidSelected(QStringLiteral("amount"));
    auto sort = screen->sortMenu();
    int marked = 0;
    for (const auto& e : sort->menuArray())
        if (auto* item = sort->menuById(e.value(kTLPopupMenuValueKey)); item && e.value(kTLPopupMenuValueKey).isValid() && item->state() == platform::ui::MenuItem::OnState)
            ++marked;
    EXPECT_EQ(marked, 2);
    EXPECT_TRUE(sort->menuById(QStringLiteral("amount"))->state() == platform::ui::MenuItem::OnState);
    EXPECT_TRUE(sort->menuById(true)->state() == platform::ui::MenuItem::OnState);
    EXPECT_EQ(user->appSettings()->scheduledTransactionsHistorySortAttr(), QStringLiteral("amount"));

    auto type = screen->typeMenu();
    EXPECT_TRUE(type->menuById(127)->state() == platform::ui::MenuItem::OnState);
    screen->scheduledTransactionTypeDidSelected(1);
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionFilterTypeMask(), 1);

    // The filter button opens the filters popover with its kind buttons alone, no refunds.
    screen->onFilterView(screen->topBar());
    ASSERT_TRUE(screen->filtersSelectPopover());
    auto* filters = qobject_cast<TransactionFiltersViewController*>(screen->filtersSelectPopover()->controller());
    ASSERT_TRUE(filters);
    EXPECT_TRUE(filters->viewStatus->hidden());
    EXPECT_TRUE(filters->viewPeriod->hidden());
    EXPECT_FALSE(filters->viewType->hidden());
    EXPECT_TRUE(filters->btnRefunds->hidden());
    EXPECT_EQ(filters->btnTypeAll->frame().x(), filters->btnRefunds->frame().x()) << "all kinds stands where refunds would";
    EXPECT_TRUE(filters->btnIncomes->state() == platform::ui::Button::On) << "the cards' mask is shown";
    filters->tapType(filters->btnExpenses);
    EXPECT_EQ(screen->transactionsScrollViewController()->transactionFilterTypeMask(), 2);
    screen->tapCloseFiltersWindow();
    EXPECT_EQ(PopoversManager::sharedPopoverManager()->numberOfPopovers(), 0);
}

TEST_F(BillsScreenTest, CardsShowTheDayInOneBlockAndTheRestInTheOtherWithPooledViews)
{
    auto dueToday = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 14, 9), -50));
    ASSERT_TRUE(dueToday);
    for (int i = 0; i < 60; ++i) {
        auto f = monthlyFrom(day(2031, 4, 1 + i % 27, 9), -(i + 1));
        f.desc = QStringLiteral("Bill %1").arg(i);
        part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
    }
    auto screen = openScreen(1200);
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(cards->result().size(), 61u);
    ASSERT_EQ(cards->dateTransactionsArray().size(), 1u);
    EXPECT_EQ(cards->dateTransactionsArray().front(), dueToday);
    EXPECT_EQ(cards->othersTransactionsArray().size(), 60u);
    EXPECT_FALSE(cards->headerSelectedDate()->isHidden());
    EXPECT_LT(cards->visibleCells().size(), 61u) << "only the rows on screen have views";
    EXPECT_GE(cards->currentColsCount(), 3);
    const Rect first = cards->cardFrame(1, 0);
    const Rect second = cards->cardFrame(1, 1);
    EXPECT_DOUBLE_EQ(second.origin.x - first.origin.x, TLTransactionTileViewCell::kWidth + TLTransactionTileViewController::kGap);
    EXPECT_GT(first.origin.y, cards->cardFrame(0, 0).origin.y);
    auto* card = cards->cellFor(dueToday);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->amountColor(), QColor(214, 72, 56));
    EXPECT_FALSE(card->isStruckThrough());

    // Scrolling to the end reuses the views.
    const double rowH = TLTransactionTileViewCell::kHeight + TLTransactionTileViewController::kGap;
    const size_t bound = size_t((cards->scrollView()->contentSize().height / rowH + 3) * cards->currentColsCount());
    for (int step = 0; step < 20; ++step) {
        cards->scrollView()->scrollByWheel(0, -200);
        cards->updateCellsInVisibleRange();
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
    EXPECT_TRUE(cards->dateTransactionsArray().empty());
    EXPECT_TRUE(cards->headerSelectedDate()->isHidden());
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

TEST_F(BillsScreenTest, SkipAndExecuteAskFirstWithTheRightTexts)
{
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    auto once = monthlyFrom(day(2031, 3, 21, 9), -20);
    once.isRepeatable = false;
    auto single = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, once);
    ASSERT_TRUE(monthly && single);
    auto screen = openScreen();
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Skip, single);
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.back(), LSTR("ALERT_SKIP_PAYMENT_LAST_PAYMENT"));
    screen->performCardAction(ScheduledCardAction::Skip, monthly);
    EXPECT_EQ(alerts.back(), fillPlaceholders(LSTR("ALERT_SKIP_PAYMENT_NEXT_PAYMENT_DATE"),
                                              {stringDateValue(day(2031, 3, 20, 9)), stringDateValue(day(2031, 4, 20, 9))}));
    answerWithAction = true;
    screen->performCardAction(ScheduledCardAction::Skip, monthly);
    EXPECT_EQ(monthly->executesCount(), 1);

    // Early execution is confirmed first; a due one opens at once.
    answerWithAction = false;
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, single);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_EXECUTE_FEATURE_ST")});
    manual->setStartDate(day(2031, 3, 22, 12));
    part->onScheduledTransactionsHandlerTimer();
    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, single);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_TRUE(screen->lastWindow());
    EXPECT_FALSE(screen->lastWindow()->isScheduled());
    EXPECT_EQ(screen->lastWindow()->genericController()->scheduledTransactionToExecute(), single);
}

TEST_F(BillsScreenTest, AnActionChosenFromACardsMenuIsPerformed)
{
    auto monthly = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    ASSERT_TRUE(monthly);
    auto screen = openScreen();
    TLTransactionTileViewController* cards = screen->transactionsScrollViewController();
    TLTransactionTileViewCell* card = cards->cellFor(monthly);
    ASSERT_TRUE(card);
    // The menu runs its own loop: the user's pick comes from inside it.
    QString offered;
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions()) {
            offered += a->text() + QLatin1Char('|');
            if (a->text() == LSTR("BTN_SKIP_SCHEDULED_TRANSACTION"))
                a->trigger();
        }
        menu->close();
    });
    alerts.clear();
    cards->tileViewCellOnOptions(card, card);
    EXPECT_TRUE(offered.contains(LSTR("BTN_EXECUTE"))) << offered.toStdString();
    ASSERT_EQ(alerts.size(), 1) << "the skip asks first";
    EXPECT_EQ(alerts.back(), fillPlaceholders(LSTR("ALERT_SKIP_PAYMENT_NEXT_PAYMENT_DATE"),
                                              {stringDateValue(day(2031, 3, 20, 9)), stringDateValue(day(2031, 4, 20, 9))}));
}

TEST_F(BillsScreenTest, ExecutingAnIncomeOrATransferOpensAndSavesItsOwnForm)
{
    auto incomeFields = monthlyFrom(day(2031, 3, 10, 9), 900);
    incomeFields.desc = QStringLiteral("Salary");
    auto salary = part->createScheduledTransaction(TalloraManagerST::Kind::Deposit, incomeFields);
    auto transferFields = monthlyFrom(day(2031, 3, 11, 9), 75);
    transferFields.desc = QStringLiteral("To savings");
    transferFields.recipientAccount = savings;
    transferFields.categories = {};
    transferFields.categoriesMoney = {};
    auto saving = part->createScheduledTransaction(TalloraManagerST::Kind::Transfer, transferFields);
    ASSERT_TRUE(salary && saving);
    part->onScheduledTransactionsHandlerTimer();
    auto screen = openScreen();

    alerts.clear();
    screen->performCardAction(ScheduledCardAction::Execute, salary);
    EXPECT_TRUE(alerts.isEmpty()) << "a due income opens at once";
    ASSERT_TRUE(screen->lastWindow());
    auto* income = qobject_cast<DepositTransactionVC*>(screen->lastWindow()->genericController());
    ASSERT_TRUE(income) << "an income executes in the income form";
    income->setParent(&parent);
    EXPECT_EQ(income->descriptionBox()->text(), QStringLiteral("Salary"));
    EXPECT_DOUBLE_EQ(income->amountBox()->fromAmount().value_or(0), 900);
    income->tapDoneStep1();
    const auto deposits = checking->transactionsHistory<DepositTransaction>();
    ASSERT_EQ(deposits.size(), 1u);
    EXPECT_EQ(deposits.front()->desc(), QStringLiteral("Salary"));
    EXPECT_DOUBLE_EQ(deposits.front()->amount(), 900);
    EXPECT_EQ(salary->executesCount(), 1) << "the occurrence is done";

    screen->performCardAction(ScheduledCardAction::Execute, saving);
    auto* transfer = qobject_cast<TransferTransactionVC*>(screen->lastWindow()->genericController());
    ASSERT_TRUE(transfer) << "a transfer executes in the transfer form";
    transfer->setParent(&parent);
    EXPECT_EQ(transfer->descriptionBox()->text(), QStringLiteral("To savings"));
    const auto to = transfer->accountBox()->selectedToAccounts();
    ASSERT_EQ(to.size(), 1u);
    EXPECT_EQ(to.front(), savings);
    transfer->tapDoneStep1();
    const auto arrived = savings->transactionsHistory<TransferDepositTransaction>();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_DOUBLE_EQ(arrived.front()->amount(), 75);
    EXPECT_EQ(saving->executesCount(), 1);
}

TEST_F(BillsScreenTest, AtTheLimitOf999SchedulesNothingNewIsOffered)
{
    for (int i = 0; i < TLBillsViewController::kLimit; ++i) {
        auto f = monthlyFrom(day(2031, 3, 20, 9), -1 - i);
        f.desc = QStringLiteral("Bill %1").arg(i);
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    }
    auto screen = openScreen();
    const size_t windowsBefore = windows.size();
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
        alerts.clear();
        c.act();
        EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_ST_LIMIT")}) << c.name;
    }
    EXPECT_EQ(windows.size(), windowsBefore) << "no form opened";
    EXPECT_EQ(part->scheduledTransactionsHandlersArray().size(), size_t(TLBillsViewController::kLimit));

    // Below the limit the form opens again.
    ASSERT_TRUE(part->deleteScheduledTransactionHandler(part->scheduledTransactionsHandlersArray().back()));
    alerts.clear();
    screen->tapCreateScheduledTransaction(TransactionsVC::Expense);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(windows.size(), windowsBefore + 1);
}

TEST_F(BillsScreenTest, OneManualClockMovesDotsPanelsAndTheForecast)
{
    auto rent50 = part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 20, 9), -50));
    ASSERT_TRUE(rent50);
    auto screen = openScreen();
    screen->panel(1)->setTimePeriod(7);
    EXPECT_EQ(screen->panel(1)->valueText(), NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(0, "USD"), "USD"));
    auto dot = [&] {
        const auto& g = screen->calendar(1)->grid();
        return g.days[size_t(g.indexOfDate(day(2031, 3, 20)))].dot;
    };
    EXPECT_EQ(dot(), bills::DayDot::Coming);
    auto* forecast = screen->showForecast(day(2031, 3, 31), nullptr);
    ASSERT_TRUE(forecast->isComplete());

    manual->setStartDate(day(2031, 3, 21, 12));
    part->onScheduledTransactionsHandlerTimer();
    settle();
    EXPECT_EQ(dot(), bills::DayDot::Waiting) << "the pass and the calendar read the same clock";
    EXPECT_NE(screen->panel(1)->valueText(), NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(0, "USD"), "USD"))
        << "the overdue panel follows";
    auto* later = screen->showForecast(day(2031, 3, 31), nullptr);
    EXPECT_FALSE(later->allAccountsBalanceLabel()->stringValue().isEmpty());
    EXPECT_EQ(later->accountNameLabels().size(), 3u);
}

TEST_F(BillsScreenTest, TheForecastSaysARateIsMissingInsteadOfATotal)
{
    auto whole = UIForecastViewController::create();
    whole->setDate(day(2031, 3, 31));
    ASSERT_TRUE(whole->isComplete());
    EXPECT_TRUE(whole->rateMissingLabel()->hidden());

    auto odd = monthlyFrom(day(2031, 3, 20, 9), -50, QStringLiteral("QQQ"));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, odd);
    auto forecast = UIForecastViewController::create();
    forecast->setDate(day(2031, 3, 31));
    EXPECT_FALSE(forecast->isComplete());
    EXPECT_EQ(forecast->allAccountsBalanceLabel()->stringValue(), QStringLiteral("\u2014"));
    EXPECT_EQ(forecast->explanationTextView()->stringValue(), LSTR("FINANCIAL_EXPLANATION"));
    // The reason shows as the popover opens: under the total, above every
    // account block, inside what the scroll view shows before any scroll.
    TextField* missing = forecast->rateMissingLabel();
    EXPECT_FALSE(missing->hidden());
    EXPECT_EQ(missing->stringValue(), LSTR("LBL_FORECAST_RATE_MISSING"));
    const Rect at = missing->frame();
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
    EXPECT_LE(metrics.boundingRect(QRectF(0, 0, at.size.width, 1000), Qt::TextWordWrap, missing->stringValue()).height(), at.size.height);
    struct Edge {
        int position, edge;
    };
    for (const Edge& e : {Edge{1, 1}, Edge{2, 0}, Edge{3, 3}, Edge{4, 2}, Edge{9, 3}})
        EXPECT_EQ(TLForeCastPopoverController::preferredEdgeForPosition(e.position), e.edge) << e.position;

    // The popover (320 x 460) goes where it fits whole, in a window content of 1600 x 800 (y up).
    struct Place {
        const char* name;
        Point day;
        int position;
    };
    const Size area{1600, 800}, popover{320, 460};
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

TEST_F(BillsScreenTest, ACardsTextsShowWholeAndTheBarOffersAdding)
{
    auto f = monthlyFrom(day(2031, 3, 10, 9), -50);
    f.desc = QStringLiteral("Flat rent Hyggelig");
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f);
    part->onScheduledTransactionsHandlerTimer();
    auto screen = openScreen(1200);
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_FALSE(cards->visibleCells().empty());
    TLTransactionTileViewCell* card = cards->visibleCells().front();
    ASSERT_FALSE(card->waitingLabel()->stringValue().isEmpty()) << "a payment waits, so every line shows";
    // Each line holds its font's height (descenders included), inside the card, without overlapping the next.
    const TextField* lines[] = {card->titleLabel(), card->accountLabel(), card->amountLabel(), card->dateLabel(), card->waitingLabel()};
    double below = 0;
    for (const TextField* l : lines) {
        const Rect r = l->frame();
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

TEST_F(BillsScreenTest, TheScreenLooksRight)
{
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 14, 9), -50));
    part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, monthlyFrom(day(2031, 3, 28, 9), -1200));
    auto salary = monthlyFrom(day(2031, 3, 25, 9), 2400);
    salary.desc = QStringLiteral("Salary");
    part->createScheduledTransaction(TalloraManagerST::Kind::Deposit, salary);
    part->onScheduledTransactionsHandlerTimer();
    auto screen = openScreen(1200);
    screen->refreshCalendarViewControllers();
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        ASSERT_TRUE(screen->view()->grab().save(QDir(dir).filePath(QStringLiteral("bills-screen.png"))));
    }
    EXPECT_FALSE(screen->view()->grab().isNull());
}

} // namespace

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
    ASSERT_TRUE(facade->saveData());
    windows.clear();

    // The program ends and starts again on the same store file.
    TalloraManager::destroySharedManagerForTesting();
    auto again = std::make_shared<ManualClock>();
    again->setStartDate(day(2031, 3, 14, 12));
    TalloraManager::setClockForSharedManager(again);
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
    EXPECT_EQ(cards->searchCount(), 1) << "opening costs one search, in the stored order";
    // An answer that grows the document fills each card shown once.
    const auto answer = cards->result();
    cards->takeResult({}, false);
    const int before = cards->fillCount();
    cards->takeResult(answer, false);
    EXPECT_EQ(cards->fillCount() - before, int(cards->visibleCells().size()));
}

TEST_F(BillsScreenTest, CardsAnsweredBeforeTheScreenHasItsSizeShowOnceItHasIt)
{
    for (int i = 0; i < 5; ++i) {
        auto f = monthlyFrom(day(2031, 3, 20 + i, 9), -(i + 10));
        ASSERT_TRUE(part->createScheduledTransaction(TalloraManagerST::Kind::Withdraw, f));
    }
    // As at a start with the section restored: built and answered before the window is laid out.
    auto screen = std::make_unique<TLBillsViewController>();
    screen->view()->setFrame({0, 0, 0, 0});
    settle();
    auto* cards = screen->transactionsScrollViewController();
    ASSERT_EQ(cards->result().size(), 5u);
    screen->view()->setFrame({0, 0, 1200, 900});
    settle();
    EXPECT_FALSE(cards->visibleCells().empty());
}

TEST_F(BillsScreenTest, TheMonthNavigatorGrowsToShowTheWholeMonth)
{
    auto screen = openScreen(1200);
    TLCalendarNavigationView* nav = screen->topBar()->calendarView();
    const double middle = nav->x() + nav->width() / 2;
    nav->setTitle(QStringLiteral("September 2031"));
    const double text = QFontMetricsF(nav->currentButton()->font()).horizontalAdvance(QStringLiteral("September 2031"));
    EXPECT_GE(nav->currentButton()->width(), text);
    EXPECT_NEAR(nav->x() + nav->width() / 2, middle, 1);
}
