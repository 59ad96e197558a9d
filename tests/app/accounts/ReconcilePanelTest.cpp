// The reconcile panel of the accounts screen, driven through a recording
// panel: opening switches to the register and narrows the list to the
// panel's dates, closing brings the list type and the filters back.
#include "AccountsFixture.h"

#include "app/accounts/TLAccountsViewController.h"
#include "app/toolkit/BaseViews.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"

#include <QPointer>

namespace {

// Opens and closes the reconcile panel of the accounts screen and checks the effect on the list
// type, the filters and the layout. SetUp installs a hook that makes a RecordingPanel. The screen
// owns that panel, while the fixture keeps a plain pointer for looking into it, which may be used
// only as long as the panel is open. The panel's dates set the register's period, and the rows
// handed to the panel are noted by description, so that a test can compare them with the register.
class RecordingPanel : public AdvancedReconcilePanel {
public:
    // The log belongs to the fixture, so its entries outlast the panel. The view's height of 120
    // is the number that the layout checks subtract.
    explicit RecordingPanel(QStringList* log) : m_log(log), m_view(new TLView({0, 0, 600, 120})) {}
    // The QPointer turns null if the view was already deleted along with its parent, and deleting
    // null does nothing, so the view is not deleted twice.
    ~RecordingPanel() override { delete m_view.data(); }
    View* view() override { return m_view; }
    void setDelegate(AdvancedReconcilePanelDelegate* d) override { delegate = d; }
    void setDoneAction(std::function<void()> d) override { done = std::move(d); }
    void setupOpeningClosingDatesForTransactions(const std::vector<std::shared_ptr<Transaction>>& t) override
    {
        *m_log << QStringLiteral("dates from %1").arg(t.size());
    }
    // A fixed moment, equal at each call, so it can be compared with the list's from date. The
    // closing date moves with the clock and lies a day ahead, so transactions made during the test
    // fall before it.
    OptionalDate openingDate() const override { return Date(1'700'000'000); }
    OptionalDate closingDate() const override { return Date::now().dateByAddingTimeInterval(86400); }
    void setTransactionsToDisplay(const std::vector<std::shared_ptr<Transaction>>& t) override
    {
        // Counts the calls, while the descriptions are replaced each time and show only the latest
        // list.
        ++shown;
        given.clear();
        for (const auto& one : t)
            given << one->desc();
    }
    void setAccountToReconcile(const std::shared_ptr<TLAccount>& a) override { account = a; }

    AdvancedReconcilePanelDelegate* delegate = nullptr;
    std::function<void()> done;
    std::shared_ptr<TLAccount> account;
    int shown = 0;
    QStringList given;  // descriptions of the last list handed over

private:
    QStringList* m_log;
    QPointer<View> m_view;
};

} // namespace

class ReconcilePanel : public AccountsFixture {
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        // Forgets the list type stored earlier, so that the screen starts with the grouped list
        // whatever ran before.
        UserDefaults::standardUserDefaults()->removeObjectForKey(kTransactionsTableTypeKey);
        AccountsHooks::shared().makeReconcilePanel = [this]() -> std::unique_ptr<AdvancedReconcilePanel> {
            auto p = std::make_unique<RecordingPanel>(&log);
            // Taken before the return hands the ownership to the caller.
            last = p.get();
            return p;
        };
        checking = cash(QStringLiteral("Checking"));
        // These two expenses are the "2" in the panel's log entry and the two "Lunch" rows of the
        // last test.
        expense(checking, 4);
        expense(checking, 9);
        screen = std::make_unique<TLAccountsViewController>();
        screen->view()->setFrameSize({900, 600});
        screen->setSelectedAccount(checking);
    }
    void TearDown() override
    {
        // The screen, with any panel it still holds, goes before the base class tears down.
        screen.reset();
        AccountsFixture::TearDown();
    }
    QStringList log;
    RecordingPanel* last = nullptr;
    std::shared_ptr<TLAccount> checking;
    std::unique_ptr<TLAccountsViewController> screen;
};

TEST_F(ReconcilePanel, OpeningNarrowsTheRegisterAndClosingRestoresTheList)
{
    // The user's filters, chosen in the filter popover.
    screen->transactionTypeDidSelected(2);
    screen->transactionStatusDidSelected(1);
    screen->transactionPeriodDidSelected(qint32(TransactionFilterPeriod::Custom));
    auto* list = screen->transactionsTableViewController();
    ASSERT_FALSE(screen->expertTableIsActive());

    screen->showAdvancedReconcileViewAnimated(false);
    ASSERT_NE(screen->advancedReconcileVC(), nullptr);
    EXPECT_TRUE(screen->expertTableIsActive()) << "the panel works above the register";
    // 0 is the grouped list and 1 the register. The type is noted on opening, so that closing
    // knows which one to bring back.
    EXPECT_EQ(screen->presentedTableTypeBeforeStartAdvancedReconcile(), 0);
    // Fetched again because opening has switched to the other list; the pointer taken earlier
    // belongs to the grouped one.
    list = screen->transactionsTableViewController();
    EXPECT_EQ(list->transactionFilterPeriodMask(), qint32(TransactionFilterPeriod::Custom));
    // The user's narrow choices, 2 for the type and 1 for the status, give way to wider masks: 127
    // has the seven lowest bits set and 3 the two lowest.
    EXPECT_EQ(list->transactionFilterTypeMask(), 127);
    EXPECT_EQ(list->transactionFilterStatusMask(), 3);
    // Keeps unreconciled rows visible even if they are older than the opening date.
    EXPECT_TRUE(list->transactionFilterIgnoreFromDateForUnreconciledTransactions());
    EXPECT_EQ(list->transactionFilterPeriodCustomFromDate(), last->openingDate());
    EXPECT_EQ(log, QStringList{QStringLiteral("dates from 2")});
    EXPECT_EQ(last->account, checking);
    EXPECT_GE(last->shown, 1);
    // While the panel is open it governs the filters, so the filter button and the search menu
    // stay out of use until it closes.
    EXPECT_FALSE(screen->filtersButton()->isEnabled());
    EXPECT_EQ(screen->searchMenu(), nullptr);
    const Rect frame = list->view()->superview()->bounds();
    // The y coordinate counts upwards from the bottom edge, so the height less 120 is the top
    // position, and the list gets the space below.
    EXPECT_DOUBLE_EQ(last->view()->y(), frame.height() - 120) << "the panel sits at the top of the content area";
    EXPECT_DOUBLE_EQ(list->view()->height(), frame.height() - 120);

    ASSERT_TRUE(last->done);
    // The screen drops its panel in this call, so the fixture's pointer to it is not used again in
    // this test.
    last->done();  // the panel's Done button
    EXPECT_EQ(screen->advancedReconcileVC(), nullptr);
    // The panel is gone at once but the grouped list may return later. The result of the wait is
    // ignored, since the next check reports a timeout.
    testsupport::spinUntil([&] { return !screen->expertTableIsActive(); }, 2s);
    EXPECT_FALSE(screen->expertTableIsActive()) << "the grouped list comes back";
    list = screen->transactionsTableViewController();
    EXPECT_EQ(list->transactionFilterTypeMask(), 2);
    EXPECT_EQ(list->transactionFilterStatusMask(), 1);
    EXPECT_EQ(list->transactionFilterPeriodMask(), qint32(TransactionFilterPeriod::AllTime)) << "a custom period comes back as all time";
    EXPECT_TRUE(screen->filtersButton()->isEnabled());
    EXPECT_NE(screen->searchMenu(), nullptr);
    const auto shown = list->view()->superview()->subviews();
    EXPECT_EQ(shown.size(), 1u) << "no panel view remains beside the list";
}

TEST_F(ReconcilePanel, OpenedFromTheRegisterTheRegisterStays)
{
    // Switches to the register first, so the type noted on opening is 1 and closing has nothing to
    // switch back.
    screen->setUpTable(1);
    screen->showAdvancedReconcileViewAnimated(false);
    EXPECT_EQ(screen->presentedTableTypeBeforeStartAdvancedReconcile(), 1);
    screen->hideAdvancedReconcileViewAnimated(false);
    EXPECT_TRUE(screen->expertTableIsActive());
}

TEST_F(ReconcilePanel, AnotherAccountOrAListSwitchClosesItAtOnce)
{
    auto savings = cash(QStringLiteral("Savings"));
    // Opened with animation and left at once, so choosing another account has to close the panel
    // even while it may still be moving.
    screen->showAdvancedReconcileViewAnimated(true);
    ASSERT_NE(screen->advancedReconcileVC(), nullptr);
    screen->setSelectedAccount(savings);
    EXPECT_EQ(screen->advancedReconcileVC(), nullptr);
    // No waiting here, unlike after Done: the grouped list must already be back when the selection
    // returns.
    EXPECT_FALSE(screen->expertTableIsActive());
    EXPECT_EQ(screen->transactionsTableViewController()->account(), savings);

    screen->setSelectedAccount(checking);
    screen->showAdvancedReconcileViewAnimated(false);
    ASSERT_NE(screen->advancedReconcileVC(), nullptr);
    screen->onListView();  // the shared switch, from any screen
    EXPECT_EQ(screen->advancedReconcileVC(), nullptr);
    EXPECT_FALSE(screen->expertTableIsActive());

    // Not offered in the all-transactions mode.
    screen->setShowAllTransactions(true);
    screen->setSelectedAccount(nullptr);
    // This command has to refuse by itself, where the tests above call the showing method
    // directly.
    screen->onAdvancedReconcile();
    EXPECT_EQ(screen->advancedReconcileVC(), nullptr);
}

// The panel counts the statement the register shows: reconciled rows before
// the opening date belong to earlier statements and are not handed over;
// unreconciled ones of any date are.
TEST_F(ReconcilePanel, ThePanelIsGivenTheRowsTheRegisterShows)
{
    // Rows dated before the list's period raise its notice; it is answered here.
    TransactionAlerts::setPresenter([](const TransactionAlert& a) {
        // Answers the notice at once by running its callback, which may be unset.
        if (a.dismissed)
            a.dismissed();
    });
    // Smaller than the panel's opening date of 1'700'000'000, so both old transactions lie before
    // the statement and only their reconciled state tells them apart.
    const Date longAgo(1'500'000'000);
    auto old = testsupport::TransactionEntry().account(checking).description(QStringLiteral("old reconciled")).amount(7).date(longAgo)
                   .createWithdraw(*facade);
    facade->setTransactionReconciled(old, true);
    testsupport::TransactionEntry().account(checking).description(QStringLiteral("old open")).amount(3).date(longAgo).createWithdraw(*facade);
    screen->showAdvancedReconcileViewAnimated(false);
    ASSERT_NE(screen->advancedReconcileVC(), nullptr);
    auto* list = screen->transactionsTableViewController();
    // Rows without a stored transaction are passed over. Both lists are sorted before they are
    // compared, because only their contents matter and not their order.
    const auto wanted = [&] {
        QStringList shownNow;
        for (const auto& r : list->rows())
            if (auto t = storedTransactionOf(r))
                shownNow << t->desc();
        shownNow.sort();
        return shownNow;
    };
    const auto given = [&] {
        QStringList g = last->given;
        g.sort();
        return g;
    };
    // The panel may get its rows some time after opening. The second condition keeps two lists
    // that are both still empty from counting as a match.
    testsupport::spinUntil([&] { return given() == wanted() && !wanted().isEmpty(); }, 3s);
    // "old open" stays although it predates the opening, because it is unreconciled, while "old
    // reconciled" is left out.
    EXPECT_EQ(wanted(), (QStringList{QStringLiteral("Lunch"), QStringLiteral("Lunch"), QStringLiteral("old open")}));
    EXPECT_EQ(given(), wanted());

    // A created transaction counts once the register shows it.
    expense(checking, 12, QStringLiteral("new"));
    testsupport::spinUntil([&] { return last->given.contains(QStringLiteral("new")); }, 3s);
    EXPECT_EQ(given(), wanted());
    EXPECT_FALSE(last->given.contains(QStringLiteral("old reconciled")));
    // The presenter is static and would otherwise stay in place for the tests that follow.
    TransactionAlerts::setPresenter(nullptr);
}
