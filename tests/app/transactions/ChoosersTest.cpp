// The lists' choosers over a real store: the sort and scope menus, the
// filters popover in both layouts, and the reconcile panel's dates at month
// ends and in a leap year, its counts, amount left and colour.
#include "ListFixture.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FloePopoverWindow.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/ProgressViews.h"
#include "app/transactions/fields/TransactionAmountField.h"
#include "app/transactions/lists/TLAdvancedReconcileVC.h"
#include "app/transactions/lists/TransactionFiltersViewController.h"
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Window.h"

#include <QPushButton>
#include <QTest>

#include <QDateTime>

using namespace platform::ui;

namespace {

// Stands in for the host of both choosers. All reports go into one list, so a test checks their
// order across kinds as well as their values, and a report too many fails the comparison.
struct Choices : TransactionFiltersViewControllerDelegate, TransactionsSortSelectorViewControllerDelegate {
    QStringList calls;
    void transactionTypeDidSelected(qint32 m) override { calls << QStringLiteral("type %1").arg(m); }
    void transactionStatusDidSelected(qint32 m) override { calls << QStringLiteral("status %1").arg(m); }
    void transactionPeriodDidSelected(qint32 p) override { calls << QStringLiteral("period %1").arg(p); }
    void sortOrderDidSelected(bool a) override { calls << (a ? QStringLiteral("asc") : QStringLiteral("desc")); }
    void sortFieldNameDidSelected(const QString& f) override { calls << f; }
};

// Reads the parts in the machine's local time zone and drops to whole seconds, so the expected
// dates hold wherever the test runs.
Date localDate(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return Date(double(QDateTime(QDate(y, m, d), QTime(h, min, s)).toSecsSinceEpoch()));
}

class ChoosersTest : public ListFixture {};

} // namespace

// Sets a sort from outside and reads the ticks, then performs two items and reads the reports.
TEST_F(ChoosersTest, SortMenuTicksFieldAndDirectionAndReportsChoices)
{
    Choices choices;
    auto menu = TransactionsSortSelectMenuController::createPopupMenuWithDelegate(&choices);
    menu->setSortAscending(false, QStringLiteral("amount"));
    // Collected in menu order, so the comparison also fixes that the direction stands above the
    // field.
    QStringList ticked;
    for (MenuItem* i : menu->popupMenu()->itemArray())
        if (i->state() == MenuItem::OnState)
            ticked << i->title();
    EXPECT_EQ(ticked, (QStringList{LSTR(QStringLiteral("BTN_ACC_TRANSACT_SORT_DESCENDING")), LSTR(QStringLiteral("LBL_SORT_TYPE4"))}));
    // Items are addressed by position: 0 is ascending and 6 is the payee. Inserting or moving a
    // menu item means changing these numbers.
    menu->popupMenu()->itemAtIndex(0)->performAction();
    menu->popupMenu()->itemAtIndex(6)->performAction();
    EXPECT_EQ(choices.calls, (QStringList{QStringLiteral("asc"), QStringLiteral("payee.name")}));
}

// Covers values set by the host, clicks, slider positions and one key, then the reduced layout on
// a second controller.
TEST_F(ChoosersTest, FiltersPopoverShowsTheHostsValuesAndReportsEachChoice)
{
    Choices choices;
    auto filters = TransactionFiltersViewController::create();
    filters->setDelegate(&choices);
    EXPECT_EQ(filters->contentSize(), (Size{600, 140}));
    // Kind 1 is incomes and status 4 is cleared. The last argument marks the period as custom,
    // which overrides the 2 passed for it.
    filters->setCurrentButtonsStateType(1, 4, 2, true);
    EXPECT_EQ(filters->btnIncomes->state(), Button::On);
    EXPECT_EQ(filters->btnTypeAll->state(), Button::Off);
    EXPECT_EQ(filters->btnCleared->state(), Button::On);
    EXPECT_EQ(filters->transactionPeriod(), 3) << "a custom period shows as all dates";

    filters->btnTransfers->performClick();
    filters->btnPending->performClick();
    // The kinds exclude one another: choosing transfers releases incomes, which the host had set.
    EXPECT_EQ(filters->btnTransfers->state(), Button::On);
    EXPECT_EQ(filters->btnIncomes->state(), Button::Off);
    // Positions between stops go to the nearest one, and a half goes up: 0.4 gives 0, 2.6 gives 3,
    // 1.5 gives 2.
    const std::pair<double, int> stops[] = {{0.4, 0}, {2.6, 3}, {1.5, 2}};
    for (const auto& [value, period] : stops) {
        filters->sliderPeriod->setValue(value);
        EXPECT_EQ(filters->transactionPeriod(), period) << value;
    }
    // The keyboard moves the slider one stop and reports it.
    filters->sliderPeriod->setValue(0);
    // Sent straight to the slider, so this part needs neither a shown window nor the focus.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(filters->sliderPeriod, &right);
    // The list has nothing from the host's own settings or from setValue, so values set by code
    // are not reported back. That keeps a host from being told of its own changes.
    EXPECT_EQ(choices.calls, (QStringList{QStringLiteral("type 4"), QStringLiteral("status 1"), QStringLiteral("period 1")}));

    // The bills screen's layout: kinds only, all-kinds where refunds stood.
    auto bills = TransactionFiltersViewController::create();
    // Read before the layout changes, as the all-kinds button is expected to move to this place.
    const double refundsX = bills->btnRefunds->x();
    bills->toggleRefundsButtonVisibility();
    bills->showOnlyTypeFilter(true);
    EXPECT_TRUE(bills->btnRefunds->hidden());
    EXPECT_EQ(bills->btnTypeAll->x(), refundsX);
    EXPECT_TRUE(bills->viewStatus->hidden() && bills->viewPeriod->hidden());
    EXPECT_EQ(bills->contentSize(), (Size{600, 60}));
    // The kind row lies inside the popover, not below it.
    EXPECT_EQ(bills->view()->frame(), (Rect{0, 0, 600, 60}));
    // The row ends at 11 + 38 = 49 of the 60 available, which leaves 11 above and below.
    EXPECT_EQ(bills->viewType->frame(), (Rect{0, 11, 600, 38}));
}

// Filters are set by keyboard alone: the popover takes the keyboard when it
// opens, Tab walks its buttons and the slider, Space chooses, End and Home
// move the slider to its ends. Other popovers still drop Tab.
TEST_F(ChoosersTest, FiltersAreSetByKeyboardInTheOpenPopover)
{
    // Declared before the popover, since the controller is handed a plain pointer to it.
    Choices choices;
    platform::ui::Window window({100, 100, 700, 400});
    auto* anchor = new Button({300, 300, 80, 26});
    window.contentView()->addSubview(anchor);
    window.makeKeyAndOrderFront();
    // Activation comes from the window system some time after the request, so events are processed
    // until it arrives, for a second at most.
    testsupport::spinUntil([&] { return QApplication::activeWindow() == window.widget(); }, 1s);

    // Created without a delegate; the recorder is attached to the controller itself below.
    auto popover = TransactionFiltersViewController::createPopoverWithDelegate(nullptr);
    auto* filters = qobject_cast<TransactionFiltersViewController*>(popover->controller());
    ASSERT_NE(filters, nullptr);
    filters->setDelegate(&choices);
    // 127 stands for all kinds, so the all-kinds button is the chosen one and should receive the
    // keyboard.
    filters->setCurrentButtonsStateType(127, 2, 3, false);
    popover->popoverWindow()->setContentSize(filters->contentSize());
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionUp);
    // Called after presenting, when the popover's window exists on screen and can take the focus.
    filters->focusChosenKind();
    QWidget* panel = popover->popoverWindow()->widget();
    testsupport::spinUntil([&] { return QApplication::activeWindow() == panel; }, 1s);
    // Stops the test here if the panel is not active, because every key below goes to whatever
    // widget has the focus.
    ASSERT_EQ(QApplication::activeWindow(), panel);
    EXPECT_EQ(QApplication::focusWidget(), filters->btnTypeAll->qtButton()) << "the chosen kind has the keyboard";

    // Looks the focus up anew for each key, since Tab has moved it in between.
    auto press = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k, m);
    };
    // Walks backwards from all kinds: one step to refunds, then three more to expenses.
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), filters->btnRefunds->qtButton());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), filters->btnExpenses->qtButton());
    press(Qt::Key_Space);
    // From expenses the third Tab is on refunds, the fourth on all kinds and the fifth on the
    // first status button, pending.
    for (int i = 0; i < 5; ++i)  // on through the other kinds to the pending button
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), filters->btnPending->qtButton());
    press(Qt::Key_Space);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), filters->sliderPeriod) << "the last Tab stop is the period slider";
    // End goes to the last stop, 3, Home to 0, and Right from there to 1; each move is reported.
    press(Qt::Key_End);
    press(Qt::Key_Home);
    press(Qt::Key_Right);
    // The buttons that Tab merely passed left no entry, so moving the focus does not choose.
    EXPECT_EQ(choices.calls, (QStringList{QStringLiteral("type 2"), QStringLiteral("status 1"), QStringLiteral("period 3"),
                                          QStringLiteral("period 0"), QStringLiteral("period 1")}));
    EXPECT_EQ(filters->btnExpenses->state(), Button::On);
    EXPECT_EQ(filters->btnTypeAll->state(), Button::Off);
    EXPECT_EQ(filters->btnPending->state(), Button::On);

    // A popover without controls of its own keeps dropping Tab.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // False lets the key through to the popover's controls, true swallows it.
    EXPECT_FALSE(popover->popoverWindow()->filterKeyEvent(&tab, false));
    FloePopoverWindow plain;
    EXPECT_TRUE(plain.filterKeyEvent(&tab, false));
    // Closes the popover while its anchor, its window and the recorder still exist; the short spin
    // then lets pending events run.
    PopoversManager::sharedPopoverManager()->dismissAllPopovers();
    testsupport::spinFor(20ms);
}

// Checks the closing date as a plain calculation first, then the opening date proposed from a list
// of entries.
TEST_F(ChoosersTest, ReconcileDatesAtMonthEndsAndInALeapYear)
{
    struct Case {
        Date opening, closing;
    };
    // The closing moment is one second before the same day of the next month begins, with that day
    // cut to the month's length. 31 January 2025 leads to 28 February, so the period ends on the
    // 27th at 23:59:59; in 2024 it leads to the 29th and ends on the 28th. The third case shows
    // that the opening's time of day does not count.
    const Case cases[] = {
        {localDate(2025, 1, 31), localDate(2025, 2, 27, 23, 59, 59)},
        {localDate(2024, 1, 31), localDate(2024, 2, 28, 23, 59, 59)},
        {localDate(2025, 3, 1, 15, 30), localDate(2025, 3, 31, 23, 59, 59)},
        {localDate(2025, 5, 15), localDate(2025, 6, 14, 23, 59, 59)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TLAdvancedReconcileVC::closingDateForOpeningDate(c.opening).timeIntervalSince1970(), c.closing.timeIntervalSince1970());

    // The proposal: the day after the last reconciled one, else the start of the first unreconciled one's day.
    auto reconciled = expense(5, localDate(2025, 5, 14, 9), QStringLiteral("reconciled"));
    auto open = expense(6, localDate(2025, 4, 2, 11, 20), QStringLiteral("open"));
    // The open entry is dated earlier than the reconciled one, so the next check shows that a
    // reconciled entry takes precedence over an older open one.
    facade->setTransactionReconciled(reconciled, true);
    auto panel = TLAdvancedReconcileVC::create();
    panel->setupOpeningClosingDatesForTransactions({reconciled, open});
    EXPECT_EQ(panel->openingDate()->timeIntervalSince1970(), localDate(2025, 5, 15).timeIntervalSince1970());
    // The same pair of dates as the fourth case above.
    EXPECT_EQ(panel->closingDate()->timeIntervalSince1970(), localDate(2025, 6, 14, 23, 59, 59).timeIntervalSince1970());
    // The reconciled entry is still in the store but not in this list, and the proposal goes by
    // the list: 2 April at 11:20 becomes the start of that day.
    panel->setupOpeningClosingDatesForTransactions({open});
    EXPECT_EQ(panel->openingDate()->timeIntervalSince1970(), localDate(2025, 4, 2).timeIntervalSince1970());
}

// An account never reconciled: with the proposed dates and balances, ticking
// every row of the statement leaves nothing to reconcile (the first row was
// counted in the opening balance too, so its amount was always left).
TEST_F(ChoosersTest, ReconcilingEveryRowOfAFirstStatementLeavesNothing)
{
    // The earliest entry, so the proposed period opens on its day; this is the row that could be
    // counted twice.
    auto first = expense(23.37, localDate(2025, 4, 2, 11, 20), QStringLiteral("first"));
    auto second = expense(10, localDate(2025, 4, 9, 8), QStringLiteral("second"));
    auto panel = TLAdvancedReconcileVC::create();
    // The dates are proposed while both entries are still open, then the account and the rows
    // follow. Reconciling first would move the opening past the last entry.
    panel->setupOpeningClosingDatesForTransactions({first, second});
    panel->setAccountToReconcile(account);
    panel->setTransactionsToDisplay({first, second});
    // Reconciled after the panel has its rows, so the panel has to notice the change by itself.
    facade->setTransactionReconciled(first, true);
    facade->setTransactionReconciled(second, true);
    EXPECT_EQ(panel->reconcileProgressView()->progress(), 1.0);
    // The expected text is built from zero with the account's currency, so an amount left over
    // that is large enough to be shown fails the comparison.
    EXPECT_EQ(panel->leftToTeconcileAmountLabel()->stringValue(),
              fillPlaceholders(LSTR(QStringLiteral("LBL_LEFT_TO_RECONCILE_X")),
                               {NumberFormatHelper::stringFromCurrencyNumber(0, account->currencyName()) + QLatin1Char(' ') + account->currencyName()}));
}

// Uses balances that do not add up, to tell a finished list with money left over from a list still
// in progress.
TEST_F(ChoosersTest, ReconcileCountsAndTheAmountLeft)
{
    auto a = expense(10, daysAgo(2), QStringLiteral("a"));
    auto b = expense(10, daysAgo(3), QStringLiteral("b"));
    auto c = expense(10, daysAgo(4), QStringLiteral("c"));
    // With the amounts set here the reconciled entries add 120 + 20 to the opening balance of 100,
    // which makes 240 against a closing balance of 250: 10 are left.
    a->setAmount(120);
    b->setAmount(20);
    facade->saveData();
    facade->setTransactionReconciled(a, true);
    facade->setTransactionReconciled(b, true);
    auto panel = TLAdvancedReconcileVC::create();
    panel->setAccountToReconcile(account);
    panel->openingBalanceField()->setFromAmount(100);
    panel->closingBalanceField()->setFromAmount(250);
    // Both rows are reconciled, so no row remains that could explain the 10; this is when the
    // label turns red.
    panel->setTransactionsToDisplay({a, b});
    const QColor red(243, 135, 113);
    EXPECT_TRUE(panel->leftToTeconcileAmountLabel()->stringValue().contains(QStringLiteral("10"))) << panel->leftToTeconcileAmountLabel()->stringValue().toStdString();
    EXPECT_EQ(panel->leftToTeconcileAmountLabel()->textColor(), red) << "everything shown is reconciled and 10 are left";
    EXPECT_EQ(panel->reconcileProgressView()->progress(), 1.0);
    // The third row is still open and may yet account for the difference, so the label is not red
    // and progress is two of three.
    panel->setTransactionsToDisplay({a, b, c});
    EXPECT_NE(panel->leftToTeconcileAmountLabel()->textColor(), red);
    EXPECT_NEAR(panel->reconcileProgressView()->progress(), 2.0 / 3.0, 1e-9);
    EXPECT_EQ(panel->reconciledAmountLabel()->stringValue(), fillPlaceholders(LSTR(QStringLiteral("LBL_RECONCILED_X_UNRECONCILED_Y")),
                                                                               {QStringLiteral("2"), QStringLiteral("1")}));
    // Reconciling in the register recounts without a new list; a deleted entry is not read.
    facade->setTransactionReconciled(c, true);
    EXPECT_EQ(panel->reconcileProgressView()->progress(), 1.0);
    facade->deleteTransaction(b);
    // Lets the panel handle the deletion through the event loop before it is read again.
    testsupport::spinFor(5ms);
    // The pointer still holds the object, but the reader no longer takes it for a transaction.
    ASSERT_FALSE(TransactionRowReader(std::shared_ptr<Transaction>(b)).isTransaction()) << "the store keeps it";
    // The deleted entry drops out of both counts, leaving a and c as reconciled and nothing open.
    EXPECT_EQ(panel->reconciledAmountLabel()->stringValue(), fillPlaceholders(LSTR(QStringLiteral("LBL_RECONCILED_X_UNRECONCILED_Y")),
                                                                               {QStringLiteral("2"), QStringLiteral("0")}));
}
