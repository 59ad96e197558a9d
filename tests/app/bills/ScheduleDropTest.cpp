// Transactions dropped on the side bar's scheduled button, in a real main
// window on the real facade: one ordinary transaction opens the scheduled
// section with its form prefilled; several, a refund or a balance adjustment
// are refused with a notice; a payload naming no live transaction of the
// user is no drag at all.
#include "BillsFixture.h"

#include "app/planning/bills/TLBillsViewController.h"
#include "app/shell/MainContentViewController.h"
#include "app/shell/macTalloraViewController.h"
#include "app/shell/sidebar/SideBarAlerts.h"
#include "app/shell/sidebar/TLScheduledBudgeButton.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"

#include <QDataStream>

namespace {

// Drives the scheduled button's drag calls by hand, in the order enter, prepare, perform, and
// reads the outcome from the button's highlight, the messages gathered in notices, the windows
// handed to the presenter and the main window's section. SetUp opens the main window in the
// accounts section, so a change of section shows that a drop was taken. The two presenters are
// static and hold this fixture, so TearDown has to put them back before the fixture goes.
class ScheduleDropTest : public BillsFixture {
protected:
    void SetUp() override
    {
        BillsFixture::SetUp();
        TLBillsViewController::registerInScheduledSection();
        // The presenter takes over the window by storing it in windows and hands back a plain
        // pointer. The window therefore stays alive after the drop, and an empty windows list
        // proves that none was opened.
        TLBillsViewController::setWindowPresenter([this](std::unique_ptr<TransactionsVC> w, platform::ui::Window*) {
            windows.push_back(std::move(w));
            return windows.back().get();
        });
        SideBarAlerts::setPresenter([this](const SideBarAlert& a) { notices << a.message; });
        main = std::make_unique<macTalloraViewController>();
        main->showWindow();
        main->setAppMode(AppModeAccounts);
        // The cast gives null if the side bar holds another kind of button. The assertion then
        // ends SetUp, the test body is skipped and TearDown still runs.
        button = dynamic_cast<TLScheduledBudgeButton*>(main->mainSideBarController()->scheduledButton());
        ASSERT_TRUE(button);
    }
    void TearDown() override
    {
        // The window goes first, while the presenters and the base fixture's data still stand. The
        // plain button pointer must not be used after this line.
        main.reset();
        // Both lambdas captured this fixture, which GoogleTest destroys after TearDown; left in
        // place, a later notice or window would call into a dead object.
        SideBarAlerts::setPresenter(nullptr);
        TLBillsViewController::setWindowPresenter(nullptr);
        SectionScreens::unregisterScreen(QStringLiteral("TLBillsViewController"));
        BillsFixture::TearDown();
    }
    // The single category carries the whole amount, so the split adds up to the total: 40 gives a
    // split of 40 on fuel.
    std::shared_ptr<Transaction> expense(const QString& desc, double amount)
    {
        return facade->createWithdrawTransactionForAccount(checking, QString(), desc, QString(), QString(), 0, std::nullopt, amount, 0,
                                                           DateHelper::dateWithYear(2030, 5, 1, 9, 0, 0), {fuel}, {amount}, QString(), {},
                                                           QString(), {}, QString());
    }
    // Asked anew on each call instead of being kept from SetUp, so a test sees the screen that is
    // in place after the switch. Null if it is of another type.
    TLBillsViewController* bills() const
    {
        return dynamic_cast<TLBillsViewController*>(main->mainContentViewController()->scheduledController());
    }
    std::unique_ptr<macTalloraViewController> main;
    TLScheduledBudgeButton* button = nullptr;
    QStringList notices;
};

} // namespace

TEST_F(ScheduleDropTest, OneExpenseDroppedOpensTheScheduledSectionWithItsFormPrefilled)
{
    auto fill = expense(QStringLiteral("Fill up"), 40);
    ASSERT_TRUE(fill);
    // This first pass only enters and leaves, to show that the highlight follows the drag and that
    // leaving drops it.
    EXPECT_TRUE(button->draggingEnteredWithData(transactionDragData({fill})));
    EXPECT_TRUE(button->isCellHighlighted()) << "one expense can be scheduled";
    button->draggingExitedButton();
    EXPECT_FALSE(button->isCellHighlighted());

    // The drag left the button above, so it has to enter again before prepare can accept it.
    ASSERT_TRUE(button->draggingEnteredWithData(transactionDragData({fill})));
    ASSERT_TRUE(button->prepareForDragOperation());
    // False is the answer of a successful drop too, so the return value cannot tell success from
    // refusal; the section, the window and the empty notices below do.
    EXPECT_FALSE(button->performDragOperation()) << "the drop itself moves nothing";
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(button->draggingTransactions().empty());
    EXPECT_EQ(main->appMode(), int(AppModeScheduled));
    ASSERT_TRUE(bills());
    TransactionsVC* window = bills()->lastWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isScheduled());
    auto* form = qobject_cast<ScheduledWithdrawTransactionVC*>(window->genericController());
    ASSERT_TRUE(form) << "an expense becomes a scheduled expense";
    EXPECT_EQ(form->transactionDescription(), QStringLiteral("Fill up"));
    EXPECT_EQ(form->amountBox()->fromAmount(), 40.0);
    EXPECT_EQ(part->scheduledTransactionsHandlersArray().size(), 0u) << "nothing is saved before the form is";
}

TEST_F(ScheduleDropTest, SeveralARefundOrAnAdjustmentAreRefusedWithANotice)
{
    // The first expense also serves as the source of the refund, which takes back 2 of its 5, so
    // it has to exist before the refund is made.
    auto a = expense(QStringLiteral("A"), 5);
    auto b = expense(QStringLiteral("B"), 6);
    auto adjustment = facade->createReconcileTransactionForAccount(checking, QStringLiteral("Fix"), QString(), 999.0,
                                                                   DateHelper::dateWithYear(2030, 5, 2, 9, 0, 0));
    auto refund = facade->createRefundTransactionForAccount(checking, std::dynamic_pointer_cast<WithdrawTransaction>(a),
                                                            QStringLiteral("Back"), QString(), QString(), std::nullopt, 2, 2, 0,
                                                            DateHelper::dateWithYear(2030, 5, 3, 9, 0, 0), {fuel}, {2}, QString(), {},
                                                            QString(), {}, QString());
    ASSERT_TRUE(a && b && adjustment && refund);
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<Transaction>> dragged;
        const char* notice;
    } cases[] = {
        {"two expenses", {a, b}, "LBL_MAKE_MANY_TRANSACTIONS_SHEDULED_ALERT"},
        {"a refund", {refund}, "LBL_MAKE_REFUND_TRANSACTION_SHEDULED_ALERT"},
        {"an adjustment", {adjustment}, "LBL_MAKE_ADJUST_BALANCE_TRANSACTION_SHEDULED_ALERT"},
    };
    for (const auto& c : cases) {
        notices.clear();
        // Entering answers true even for a drag that will be refused, because the payload does
        // name live transactions. Only the missing highlight and the false from prepare show the
        // refusal.
        EXPECT_TRUE(button->draggingEnteredWithData(transactionDragData(c.dragged))) << c.name;
        EXPECT_FALSE(button->isCellHighlighted()) << c.name;
        EXPECT_FALSE(button->prepareForDragOperation()) << c.name;
        // The whole list is compared, so a second notice for the same drag would fail as well.
        EXPECT_EQ(notices, QStringList{LSTR(QString::fromLatin1(c.notice))}) << c.name;
    }
    EXPECT_EQ(main->appMode(), int(AppModeAccounts)) << "a refused drop switches nothing";
    EXPECT_TRUE(windows.empty());

    // A payload that names nothing live of this user is no drag: not taken, no notice.
    QByteArray forged;
    {
        // A well-formed list whose ids lead to no transaction: the first is unknown, the second is
        // real but belongs to an account. The inner block ends the stream before the bytes are
        // used.
        QDataStream out(&forged, QIODevice::WriteOnly);
        out << QStringList{QStringLiteral("no-such-gid"), checking->GID()};
    }
    notices.clear();
    // Prepare and perform are called although entering was refused, so neither may rely on the
    // caller stopping there.
    for (const QByteArray& payload : {forged, QByteArray("garbage"), QByteArray()}) {
        EXPECT_FALSE(button->draggingEnteredWithData(payload));
        EXPECT_FALSE(button->prepareForDragOperation());
        EXPECT_FALSE(button->performDragOperation());
    }
    // The test's pointer keeps the object alive after the deletion, so a payload can still be
    // built from it; the button has to notice that the transaction is gone.
    facade->deleteTransaction(b);
    EXPECT_FALSE(button->draggingEnteredWithData(transactionDragData({b}))) << "a deleted transaction is not dragged";
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(windows.empty());
}
