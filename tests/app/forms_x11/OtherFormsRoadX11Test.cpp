// The roads of the other forms on a real X display, by keyboard as a new
// user walks them: an income, a EUR -> USD transfer with a receive date, a
// balance adjustment, a refund from a row action, an income turned into a
// refund, and several expenses given one payee. With TALLORA_SCREENSHOT_DIR
// set, a picture of each form is written there. The store holds it all
// after a restart.
#include "RoadScript.h"

#include "app/transactions/fields/FieldControls.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/ReconcileTransactionVC.h"
#include "app/transactions/forms/RefundFromIncomeTransactionVC.h"
#include "app/transactions/forms/RefundTransactionVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"

class OtherFormsRoadX11Test : public FormRoadX11Test {
protected:
    OtherFormsRoadX11Test() : FormRoadX11Test(QStringLiteral("other-forms-road")) {}
};

TEST_F(OtherFormsRoadX11Test, KeyboardIncomeReachesTheStore)
{
    Script s;
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    auto desc = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->descriptionBox()) : nullptr; };
    s.add([amount] { tabInto(amount); });
    s.add([] { type(QStringLiteral("250000")); });
    s.add([desc] { tabInto(desc); });
    s.add([] { type(QStringLiteral("Salary")); });
    s.add([] { press(Qt::Key_Escape); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("income.png")); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateDepositTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<DepositTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto t = account->transactionsHistory<DepositTransaction>().front();
    EXPECT_DOUBLE_EQ(t->amount(), 2500.0);
    EXPECT_EQ(t->desc(), QStringLiteral("Salary"));
    const QString gid = t->GID();
    t.reset();
    EXPECT_TRUE(storeHoldsAfterRestart(gid));
}

TEST_F(OtherFormsRoadX11Test, EuroToDollarTransferWithAReceiveDate)
{
    screen->setSelectedAccount(euros);
    Script s;
    s.add([&] {
        auto* form = qobject_cast<TransferTransactionVC*>(shownForm());
        ASSERT_NE(form, nullptr);
        form->setTransactionToAccount(account);
        form->fieldDidChanged(form->accountBox());
    });
    auto amount = [] { return shownForm() ? static_cast<TransactionDataSelectorField*>(shownForm()->amountBox()) : nullptr; };
    // Tab reaches the sent amount first, then the rate the rows across
    // currencies show, then the received amount.
    s.add([amount] { tabInto(amount); });
    s.add([] { type(QStringLiteral("10000")); });
    s.add([] { press(Qt::Key_Tab); });
    s.add([] { type(QStringLiteral("1.1")); });
    s.add([] { press(Qt::Key_Tab); });
    s.add([&] {
        auto* form = shownForm();
        form->dateBox()->setReceiveDate(form->dateBox()->date().dateByAddingTimeInterval(2 * 86400));
        saveShot(shownWindowWidget(), QStringLiteral("transfer-eur-usd.png"));
    });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateTransferTransactionButton:"), nullptr); },
                    [&] { return !euros->transactionsHistory<TransferWithdrawTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    auto out = euros->transactionsHistory<TransferWithdrawTransaction>().front();
    EXPECT_DOUBLE_EQ(out->amount(), -100.0);
    ASSERT_TRUE(out->recipientTransaction());
    EXPECT_EQ(out->recipientTransaction()->account(), account);
    EXPECT_NEAR(out->recipientTransaction()->amount(), 110.0, 1e-9);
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
    s.add([] { type(QStringLiteral("15000")); });
    s.add([] { press(Qt::Key_Return); });
    ASSERT_TRUE(run(s, [&] { screen->tryToPerform(QStringLiteral("tapCreateReconcileTransactionButton:"), nullptr); },
                    [&] { return !account->transactionsHistory<ReconcileTransaction>().empty(); }))
        << alerts.join(',').toStdString();
    EXPECT_NEAR(account->ballance(), 150.0, 1e-9);
}

TEST_F(OtherFormsRoadX11Test, RefundFromARowActionAndAnIncomeConverted)
{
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
    ASSERT_TRUE(testsupport::spinUntil([] { return TransactionsVC::openWindows().empty(); }, 10s));

    answerWithAction = true;
    Script s2;
    s2.add([] {});
    // The expense is picked in the embedded register: Down on the list
    // selects its row; a click on Save converts.
    s2.add([&] {
        auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(shownForm());
        ASSERT_NE(form, nullptr);
        QWidget* table = form->transactionsTableViewController()->tableView();
        table->setFocus(Qt::TabFocusReason);
    });
    s2.add([] { press(Qt::Key_Down); });
    s2.add([&] {
        auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(shownForm());
        saveShot(shownWindowWidget(), QStringLiteral("refund-from-income.png"));
        EXPECT_EQ(form->selectedExpense(), e);
        QTest::mouseClick(fields::focusWidgetOf(form->doneButton()), Qt::LeftButton);
    });
    ASSERT_TRUE(run(s2, [&] { screen->transactionsTableViewControllerWantMakeRefundFromIncome(nullptr, income); },
                    [&] { return income->isDeleted(); }))
        << alerts.join(',').toStdString();
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_INCOME_CONVERTED_TO_REFUND")));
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
    s.add([] { press(Qt::Key_Escape); });
    s.add([] { saveShot(shownWindowWidget(), QStringLiteral("multi-edit.png")); });
    s.add([] {
        if (auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(shownForm()))
            form->doneButton()->performClick();
    });
    ASSERT_TRUE(run(s, [&] { screen->wantMultiEditTransactions({a, b}); },
                    [&] { return a->payee() && b->payee(); }))
        << alerts.join(',').toStdString();
    EXPECT_EQ(a->payee()->name(), QStringLiteral("Office"));
    EXPECT_EQ(b->payee()->name(), QStringLiteral("Office"));
    EXPECT_EQ(a->desc(), QStringLiteral("Lunch"));
}
