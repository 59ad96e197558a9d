// The roads of the other forms on a real X display, by keyboard (and a
// mouse click where a user would) as a new user walks them: an income, a
// EUR -> USD transfer with a receive date, a loan payment split in step 2,
// a balance adjustment, a refund from a row action, an income turned into
// a refund, and several expenses given one payee. With
// TALLORA_SCREENSHOT_DIR set, a picture of each form is written there. The
// store holds it all after a restart.
#include "RoadScript.h"

#include "app/toolkit/FieldRefusal.h"
#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/ReconcileTransactionVC.h"
#include "app/transactions/forms/RefundFromIncomeTransactionVC.h"
#include "app/transactions/forms/RefundTransactionVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/Category.h"
#include "core/model/LoanAccount.h"
#include "core/model/Payee.h"

#include <map>

// Drives the transaction forms with scripted key presses and clicks, then checks the resulting
// model objects. A test queues its steps in a Script, and run() opens the form from the accounts
// screen and fires the steps from a timer until the test's condition holds. The form does not
// exist while the script is being built, so the steps look it up through shownForm() when they
// run. Expectations on saved data follow run(). Where storeHoldsAfterRestart() is used it comes
// last, because it destroys the screen and the manager.
class OtherFormsRoadX11Test : public FormRoadX11Test {
protected:
    // SetUp hands this name to startSharedFacade, so the tests of this class all start their book
    // under the same one.
    OtherFormsRoadX11Test() : FormRoadX11Test(QStringLiteral("other-forms-road")) {}
};

TEST_F(OtherFormsRoadX11Test, KeyboardIncomeReachesTheStore)
{
    Script s;
    // A lookup rather than a stored pointer: tabInto asks again before each Tab, and gets null as
    // long as no form is shown.
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    auto desc = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->descriptionBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    // The amount box takes digits from the cents up, with no decimal point: 250000 becomes
    // 2500.00, the value expected below.
    s.add([] { type(QStringLiteral("250000")); });
    s.add([desc] { tabInto(desc); });
    s.add([] { type(QStringLiteral("Salary")); });
    // Escape goes out only while one of the form's selector boxes has the keyboard. It has to come
    // before the Return, which is meant for the form and not for an open list.
    s.add([] { closeOpenList(); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("income.png")); });
    s.add([] { press(Qt::Key_Return); });
    // The opening request is posted to the main loop, so the form appears while run() is already
    // spinning. If no income exists by the deadline, run() closes the forms and the recorded alert
    // keys become the failure text.
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateDepositTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<DepositTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto t = account->transactionsHistory<DepositTransaction>().front();
    EXPECT_DOUBLE_EQ(t->amount(), 2500.0);
    EXPECT_EQ(t->desc(), QStringLiteral("Salary"));
    // The id is kept as a plain string because the transaction is let go before the restart, and
    // the reopened store is searched by id.
    const QString gid = t->GID();
    t.reset();
    // Reopens the book through a new manager and looks through the accounts' histories. The screen
    // is gone afterwards, so nothing that needs it may follow.
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}

// Return on an income with only an amount: the form stays open with the
// reason under the three fields; typing a description clears it and Return
// saves.
TEST_F(OtherFormsRoadX11Test, AnIncomeWithoutDescriptionSaysWhy)
{
    Script s;
    // The dash marks a step that never ran. With an empty start value, the check that the reason
    // has disappeared would pass even if the script had stopped early.
    QString shownAfterRefusal = QStringLiteral("-"), shownAfterTyping = QStringLiteral("-");
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    auto desc = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->descriptionBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    // Read from the cents up, 4000 is 40.00.
    s.add([] { type(QStringLiteral("4000")); });
    // This Return is refused, so no income is created, the condition given to run() stays false
    // and the script goes on to the next step.
    s.add([] { press(Qt::Key_Return); });
    // The reason is copied out while the form is still up; the expectations run only after the
    // saving Return. If the form had closed by mistake, the empty string would fail the
    // comparison.
    s.add([&shownAfterRefusal] {
        shownAfterRefusal = shownForm() ? FieldRefusal::shownReason(shownForm()->descriptionBox()) : QString();
        saveShot(shownWindowWidget(), QStringLiteral("income-refused.png"));
    });
    s.add([desc] { tabInto(desc); });
    s.add([] { type(QStringLiteral("Gift")); });
    s.add([] { closeOpenList(); });
    // Has to be read before the second Return, since a successful save leaves no form to ask.
    s.add([&shownAfterTyping] { shownAfterTyping = shownForm() ? FieldRefusal::shownReason(shownForm()->descriptionBox()) : QString(); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateDepositTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<DepositTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    EXPECT_EQ(shownAfterRefusal, LSTR(QStringLiteral("LBL_REFUSED_DESC_PAYEE_CATEGORY")));
    EXPECT_TRUE(shownAfterTyping.isEmpty()) << shownAfterTyping.toStdString();
    const auto incomes = account->transactionsHistory<DepositTransaction>();
    // Exactly one income: the refused Return must not have left a second one behind. Being an
    // ASSERT, it also guards the front() calls below.
    ASSERT_EQ(incomes.size(), 1u);
    EXPECT_EQ(incomes.front()->desc(), QStringLiteral("Gift"));
    EXPECT_DOUBLE_EQ(incomes.front()->amount(), 40.0);
}

TEST_F(OtherFormsRoadX11Test, EuroToDollarTransferWithAReceiveDate)
{
    // The fixture starts on Checking. Euros is selected before the form is opened, so that the
    // transfer leaves from the EUR account.
    screen->setSelectedAccount(euros);
    Script s;
    s.add([&] {
        auto* form = qobject_cast<TransferTransactionVC*>(shownForm());
        // A failed ASSERT inside a step returns from that lambda only. The failure is recorded,
        // but the remaining steps still run.
        ASSERT_NE(form, nullptr);
        form->setTransactionToAccount(account);
        // The receiver was set from code, so the change is reported to the form by hand.
        form->fieldDidChanged(form->accountBox());
    });
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    // Tab reaches the sent amount first, then the rate the rows across
    // currencies show, then the received amount.
    s.add([amount] { tabInto(amount); });
    // 10000 is 100.00 EUR. The rate two steps later is typed with its decimal point, and the
    // received amount is not typed at all: 100 x 1.1 gives the 110 expected below.
    s.add([] { type(QStringLiteral("10000")); });
    s.add([] { press(Qt::Key_Tab); });
    s.add([] { type(QStringLiteral("1.1")); });
    s.add([] { press(Qt::Key_Tab); });
    s.add([&] {
        auto* form = shownForm();
        // Two days after the sending date, that is 172800 seconds.
        form->dateBox()->setReceiveDate(form->dateBox()->date().dateByAddingTimeInterval(2 * 86400));
        saveShot(shownWindowWidget(), QStringLiteral("transfer-eur-usd.png"));
    });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateTransferTransactionButton:"), nullptr); },
                    [&] { return !euros->transactionsHistory<TransferWithdrawTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto out = euros->transactionsHistory<TransferWithdrawTransaction>().front();
    // The sending side carries a negative amount; its recipient transaction holds the positive
    // one, in the receiver's currency.
    EXPECT_DOUBLE_EQ(out->amount(), -100.0);
    ASSERT_TRUE(out->recipientTransaction());
    EXPECT_EQ(out->recipientTransaction()->account(), account);
    EXPECT_NEAR(out->recipientTransaction()->amount(), 110.0, 1e-9);
    // Asks for more than one day although two were set, which leaves a day of slack.
    EXPECT_GT(out->recipientTransaction()->date()->timeIntervalSince1970(), out->date()->timeIntervalSince1970() + 86400);
    const QString gid = out->GID();
    out.reset();
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}

TEST_F(OtherFormsRoadX11Test, KeyboardBalanceAdjustment)
{
    Script s;
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("adjustment.png")); });
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    // 15000 is 150.00 and is the balance wanted, not a difference. Checking opens at 200, so the
    // adjustment has to take off 50; added as a difference it would give 350.
    s.add([] { type(QStringLiteral("15000")); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateReconcileTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<ReconcileTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    EXPECT_NEAR(account->ballance(), 150.0, 1e-9);
}

TEST_F(OtherFormsRoadX11Test, RefundFromARowActionAndAnIncomeConverted)
{
    // The expense of 60 is what both refunds are made against; the income of 20 below is the one
    // turned into a refund in the second half.
    auto e = testsupport::TransactionEntry().account(account).description(QStringLiteral("Jacket")).originalCurrency(QStringLiteral("USD"))
                 .originalAmount(60).amount(60).date(Date::now()).createWithdraw(*facade);
    auto income = testsupport::TransactionEntry().account(account).description(QStringLiteral("Jacket back")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(20).amount(20).date(Date::now()).createDeposit(*facade);
    Script s;
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("refund.png")); });
    // Return on the account button opens its list: save from the description.
    auto desc = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->descriptionBox()) : nullptr; };
    s.add([desc] { tabInto(desc); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->transactionsTableViewControllerWantMakeRefundTransaction(nullptr, e); },
                    [&] { return !account->transactionsHistory<RefundTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    // run() returns as soon as the refund exists, which may be before its window has closed.
    // shownForm() takes the last open window, so the second script must not start until the first
    // form is gone.
    ASSERT_TRUE(testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 10s));

    // From here the fixture's presenter answers an alert with its action, where it has one,
    // instead of dismissing it. The first road ran with dismissal.
    answerWithAction = true;
    Script s2;
    // An empty step that only uses up one tick of the script's timer before the register is
    // touched.
    s2.add([] {});
    // The expense is picked in the embedded register: Down on the list
    // selects its row; a click on Save converts.
    s2.add([&] {
        auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(shownForm());
        ASSERT_NE(form, nullptr);
        QWidget* table = form->transactionsTableViewController()->tableView();
        // press() sends its key to whichever widget has the focus, so the table must have it
        // before the Down of the next step.
        table->setFocus(Qt::TabFocusReason);
    });
    s2.add([] { press(Qt::Key_Down); });
    s2.add([&] {
        auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(shownForm());
        saveShot(shownWindowWidget(), QStringLiteral("refund-from-income.png"));
        // Checked before the click, so a wrong selection shows up here and not only as a failed
        // conversion.
        EXPECT_EQ(form->selectedExpense(), e);
        QTest::mouseClick(fields::focusWidgetOf(form->doneButton()), Qt::LeftButton);
    });
    // Converting deletes the income and puts a refund in its place, so the deletion is what ends
    // the wait.
    ASSERT_TRUE(run(s2, [&] { screen->transactionsTableViewControllerWantMakeRefundFromIncome(nullptr, income); },
                    [&] { return income->isDeleted(); }))
        << alerts.join(',').toStdString();
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_INCOME_CONVERTED_TO_REFUND")));
    // One refund from the row action and one from the converted income.
    EXPECT_EQ(account->transactionsHistory<RefundTransaction>().size(), 2u);
}

TEST_F(OtherFormsRoadX11Test, SeveralExpensesGivenOnePayee)
{
    auto a = testsupport::TransactionEntry().account(account).description(QStringLiteral("Lunch")).originalCurrency(QStringLiteral("USD"))
                 .originalAmount(10).amount(10).createWithdraw(*facade);
    auto b = testsupport::TransactionEntry().account(account).description(QStringLiteral("Taxi")).originalCurrency(QStringLiteral("USD"))
                 .originalAmount(20).amount(20).createWithdraw(*facade);
    Script s;
    auto payee = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->payeeBox()) : nullptr; };
    s.add([payee] { tabInto(payee); });
    s.add([] { type(QStringLiteral("Office")); });
    s.add([] { closeOpenList(); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("multi-edit.png")); });
    s.add([] {
        // With another form on top the cast gives null and nothing is clicked; the road then fails
        // at the deadline.
        if (auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(shownForm()))
            form->doneButton()->performClick();
    });
    // Waits for both expenses, since a payee on one alone would not show that the edit reached the
    // whole selection.
    ASSERT_TRUE(run(s, [&] { screen->wantMultiEditTransactions({a, b}); },
                    [&] { return a->payee() && b->payee(); }))
        << alerts.join(',').toStdString();
    EXPECT_EQ(a->payee()->name(), QStringLiteral("Office"));
    EXPECT_EQ(b->payee()->name(), QStringLiteral("Office"));
    // Only the payee was typed, so the description must survive the edit.
    EXPECT_EQ(a->desc(), QStringLiteral("Lunch"));
}

// A loan payment: the loan as receiving account brings its two categories
// and its payee, so Return leads to the split of step 2; the principal
// share is typed there and Save is clicked.
TEST_F(OtherFormsRoadX11Test, LoanPaymentSplitInStepTwo)
{
    auto principal = facade->createCategoryForUser(user, QStringLiteral("Principal"), QString(), nullptr, 1);
    auto interest = facade->createCategoryForUser(user, QStringLiteral("Interest"), QString(), nullptr, 1);
    // The plan gets Checking as the paying account, the two categories and the payee name. The
    // form takes them from the loan; the script types neither categories nor payee.
    auto loan = facade->createLoanAccountForUser(user, QStringLiteral("Car loan"), QString(), 1000, QStringLiteral("USD"), 0, -1, false, false, {},
                                                 true, QString(), {}, std::nullopt, false, 5, 12, Date::now(), Date::now(), account, principal,
                                                 interest, QStringLiteral("Lender"), 0, QString(), {}, nullptr, false);
    ASSERT_TRUE(loan && loan->paymentPlan());
    ASSERT_TRUE(facade->saveData());
    // Null when the form on top is not a transfer, so the steps test it before use.
    auto transferForm = [] { return qobject_cast<TransferTransactionVC*>(shownForm()); };
    Script s;
    // The loan as receiving account, as its picker leaves it.
    s.add([&] {
        auto* form = transferForm();
        ASSERT_NE(form, nullptr);
        form->accountBox()->setSelectedToAccounts({loan});
        form->fieldDidChanged(form->accountBox());
    });
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    s.add([] { type(QStringLiteral("10000")); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("loan-step1.png")); });
    s.add([] { press(Qt::Key_Return); });  // two categories: Next, to the split
    // Typing must wait until step two is shown and the focus is inside it. The timer's interval
    // alone does not promise that, and the digits could land in a field of step one.
    s.waitFor([] { return step2HasTheKeys(); });
    s.add([&] {
        auto* form = transferForm();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isStep2Shown());
        saveShot(shownWindowWidget(), QStringLiteral("loan-step2.png"));
    });
    // The rows go by name: the first one (the interest) has the focus; 20
    // typed as the amount box takes it (point of sale).
    s.add([] { type(QStringLiteral("2000")); });
    // Leaves the interest row. Nothing is typed for the principal, which is expected to hold the
    // rest: 100 - 20 = 80.
    s.add([] { press(Qt::Key_Tab); });
    s.add([&] {
        saveShot(shownWindowWidget(), QStringLiteral("loan-step2-typed.png"));
        if (auto* form = transferForm())
            QTest::mouseClick(fields::focusWidgetOf(form->doneButtonView2()), Qt::LeftButton);
    });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateTransferTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<TransferWithdrawTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto out = account->transactionsHistory<TransferWithdrawTransaction>().front();
    EXPECT_DOUBLE_EQ(out->amount(), -100.0);
    ASSERT_TRUE(out->recipientTransaction());
    EXPECT_EQ(out->recipientTransaction()->account(), loan);
    // The two arrays run in parallel: the money at an index belongs to the category at the same
    // index.
    const auto categories = out->categoriesArray();
    const auto money = out->categoriesMoneyArray();
    ASSERT_EQ(categories.size(), 2u);
    ASSERT_EQ(money.size(), 2u);
    // Keyed by category so that the checks do not depend on the order of the split, and without
    // sign because only the sizes matter. A category missing from the transaction would read as 0
    // and fail its check.
    std::map<std::shared_ptr<TLCategory>, double> shares{{categories[0], std::abs(money[0])}, {categories[1], std::abs(money[1])}};
    EXPECT_NEAR(shares[principal], 80.0, 1e-9);
    EXPECT_NEAR(shares[interest], 20.0, 1e-9);
    // The payee was never typed; it has to come from the loan.
    ASSERT_TRUE(out->payee());
    EXPECT_EQ(out->payee()->name(), QStringLiteral("Lender"));
    const QString gid = out->GID();
    out.reset();
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}
