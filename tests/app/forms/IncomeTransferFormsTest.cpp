// The income and transfer forms over the real facade: what a save hands to
// the library and writes (one commit each, balances equal to a recompute),
// the transfer's pairing of two accounts, its automatic description, the
// loan rule, receive dates, edits from either leg, a kind change, and the
// four ways a transfer form is filled.
#include "FormFixture.h"

#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/toolkit/FieldRefusal.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "core/model/LoanAccount.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Drives the forms through their fields and Done buttons, then checks the request the form kept,
// the transactions and balances in the store, and the parent's count of dismissals. A test takes
// its form from openForm, or builds a window, loads a transaction into it or switches its tab, and
// then fetches the form; on that second path a test that watches dismissals must attach `parent`
// itself. Saves run inside commitsDuring, and deferred steps need the manual clock advanced before
// their effect can be checked. The helper builds the expected description from the localized
// template, so expectations follow the string table.
QString between(const QString& a, const QString& b)
{
    // The sending account is passed first throughout, so a transfer from Checking to Savings is
    // filled in as {Checking, Savings}.
    return fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {a, b});
}

} // namespace

using IncomeFormTest = FormFixture;

TEST_F(IncomeFormTest, ANewIncomeSavesOnceWithItsCheque)
{
    checking->setEnableCheckbookRegister(true);
    // Saved before counting starts, so the register setting is not still waiting to be written
    // when the form's own save is measured.
    facade->saveData();
    auto* form = openForm<DepositTransactionVC>(checking, TransactionsVC::Income);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->categoryBox()->categoryType(), 2) << "income categories";
    form->payeeBox()->setPayee(QStringLiteral("Employer"));
    form->amountBox()->setFromAmount(100.0);
    form->categoryBox()->setSelectedCategories({rent});
    form->checkBox()->setText(QStringLiteral("1001"));
    // The count covers the tap alone. A cheque number written in a second step after the create
    // would raise it to 2.
    const int commits = commitsDuring([&] { form->tapDoneStep1(); });
    EXPECT_EQ(commits, 1) << "the cheque goes with the create: one save";
    ASSERT_TRUE(form->lastRequest());
    EXPECT_EQ(form->lastRequest()->checkbookNumber, QStringLiteral("1001"));
    const auto incomes = checking->transactionsHistory<DepositTransaction>();
    ASSERT_EQ(incomes.size(), 1u);
    EXPECT_DOUBLE_EQ(incomes.front()->amount(), 100.0);
    EXPECT_EQ(incomes.front()->checkbookNumber(), QStringLiteral("1001"));
    expectBalancesRecomputed();
    // The form asks to be dismissed through a deferred step, so manual time has to pass before the
    // parent's counter is read.
    clock->advance(0.1);
    EXPECT_EQ(parent.dismissed, 1);
}

// The fee is never touched on the form, so it has to travel from the loaded income into the
// request: the amount goes from 40 to 45 while the fee stays 1.5 in both the request and the
// stored income.
TEST_F(IncomeFormTest, AnEditKeepsTheFeeAndADuplicateChequeAsksNothing)
{
    checking->setEnableCheckbookRegister(true);
    auto income = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Salary")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(40).amount(40).fee(1.5).checkNumber(QStringLiteral("7")).createDeposit(*facade);
    ASSERT_TRUE(income);
    // This income is here to occupy cheque number 9, which the edit below then enters a second
    // time.
    testsupport::TransactionEntry().account(checking).description(QStringLiteral("Other")).originalCurrency(QStringLiteral("USD"))
        .originalAmount(5).amount(5).checkNumber(QStringLiteral("9")).createDeposit(*facade);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Income));
    // The income is loaded into the window before the form is fetched, so the form under test is
    // already filled from it.
    windows.back()->setTransactionToEdit(income);
    auto* form = qobject_cast<DepositTransactionVC*>(windows.back()->formForKind(TransactionsVC::Income));
    form->setParent(&parent);
    form->amountBox()->setFromAmount(45.0);
    form->checkBox()->setText(QStringLiteral("9"));
    form->tapDoneStep1();
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char(',')).toStdString();
    ASSERT_TRUE(form->lastRequest());
    EXPECT_DOUBLE_EQ(form->lastRequest()->fee, 1.5);
    // Read through the pointer obtained before the edit, which shows that the save changed this
    // same income rather than replacing it.
    EXPECT_DOUBLE_EQ(income->amount(), 45.0);
    EXPECT_DOUBLE_EQ(income->fee(), 1.5);
    expectBalancesRecomputed();
}

TEST_F(IncomeFormTest, AnIncomeDeletedMeanwhileIsNotWritten)
{
    auto income = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Salary")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(40).amount(40).createDeposit(*facade);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Income));
    windows.back()->setTransactionToEdit(income);
    auto* form = qobject_cast<DepositTransactionVC*>(windows.back()->formForKind(TransactionsVC::Income));
    form->setParent(&parent);
    form->amountBox()->setFromAmount(45.0);
    // Deleted after the form was filled and before counting starts: the form still holds the
    // income, and the deletion's own write stays out of the count of 0.
    facade->deleteTransaction(income);
    const int commits = commitsDuring([&] { form->tapDoneStep1(); });
    EXPECT_EQ(commits, 0);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_TRANSACTION_DELETED_ELSEWHERE")));
    EXPECT_TRUE(checking->transactionsHistory<DepositTransaction>().empty());
    // Twice the 0.1 s that is enough for the dismissal after a successful save, so a count of 0
    // means that none was requested, not that one is still pending.
    clock->advance(0.2);
    EXPECT_EQ(parent.dismissed, 0) << "the form stays open";
}

// Neither description, payee nor category: the three fields blink and a note
// under them says what is missing; typing clears it and the save goes on.
TEST_F(IncomeFormTest, AnEmptySaveSaysWhatIsMissingUntilTheUserTypes)
{
    const QString reason = LSTR(QStringLiteral("LBL_REFUSED_DESC_PAYEE_CATEGORY"));
    // Guards the comparisons below: if the lookup handed back the key itself, a form showing the
    // raw key would still match.
    ASSERT_NE(reason, QStringLiteral("LBL_REFUSED_DESC_PAYEE_CATEGORY"));
    for (int kind : {int(TransactionsVC::Income), int(TransactionsVC::Expense)}) {
        SCOPED_TRACE(kind);
        // The form is taken as TransactionStepsVC, the type through which the income and expense
        // forms can share this one loop body.
        auto* form = openForm<TransactionStepsVC>(checking, kind);
        ASSERT_NE(form, nullptr);
        // Windows are built without being shown, so this one is shown before the note is checked
        // and keys are sent. The qualified call picks Qt's own window(), which returns the
        // top-level widget.
        form->descriptionBox()->QWidget::window()->show();
        // Both rounds share one parent, so its counter carries over: the income round goes from 0
        // to 1 and the expense round from 1 to 2. Checks are therefore made against the value at
        // the start of the round.
        const int dismissedBefore = parent.dismissed;
        EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0);
        EXPECT_EQ(FieldRefusal::shownReason(form->descriptionBox()), reason);
        clock->advance(0.2);
        EXPECT_EQ(parent.dismissed, dismissedBefore) << "the form stays open";

        form->amountBox()->setFromAmount(25.0);
        // The inner line edit is needed because the text must arrive as key presses: the note is
        // expected to clear on typing, and setting the field's text from code would not exercise
        // that path.
        auto* edit = form->descriptionBox()->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, QStringLiteral("Gift"));
        EXPECT_TRUE(FieldRefusal::shownReason(form->descriptionBox()).isEmpty()) << "typing clears the note";
        EXPECT_EQ(form->descriptionBox()->text(), QStringLiteral("Gift"));
        EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);
        EXPECT_TRUE(FieldRefusal::shownReason(form->descriptionBox()).isEmpty());
        clock->advance(0.2);
        EXPECT_EQ(parent.dismissed, dismissedBefore + 1);
    }
    // One transaction of each kind in total, so neither refused tap left anything behind.
    EXPECT_EQ(checking->transactionsHistory<DepositTransaction>().size(), 1u);
    EXPECT_EQ(expensesOf(checking).size(), 1u);
    expectBalancesRecomputed();
}

using TransferFormTest = FormFixture;

TEST_F(TransferFormTest, PairingAndAutomaticDescription)
{
    // With these two the user has five accounts, the fixture's three plus Wallet and Card, so the
    // form has no single other account to offer as receiver.
    auto cash = testsupport::AccountEntry().name(QStringLiteral("Wallet")).currency(QStringLiteral("USD")).createCash(*facade, user);
    auto card = testsupport::AccountEntry().name(QStringLiteral("Card")).currency(QStringLiteral("USD")).createCreditCard(*facade, user);
    auto* form = openForm<TransferTransactionVC>(checking, TransactionsVC::Transfer);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->transactionFromAccount(), checking);
    EXPECT_EQ(form->transactionToAccount(), nullptr) << "more than two accounts: no guess";

    struct Case {
        const char* name;
        std::shared_ptr<TLAccount> from, to;
        QString description;
    } cases[] = {
        {"between two banks", checking, savings, between(QStringLiteral("Checking"), QStringLiteral("Savings"))},
        {"card to cash", card, cash, LSTR(QStringLiteral("ATM_WITHDRAWAL"))},
        {"cash to cash", checking, cash, between(QStringLiteral("Checking"), QStringLiteral("Wallet"))},
    };
    // The cases share one form, so each begins with the pair left by the one before. In the
    // second, Card first sends to Savings and then to Wallet, and the automatic text has to follow
    // each change. The card as sender with Wallet as receiver gives the ATM text; the other two
    // pairs give the two names.
    for (const auto& c : cases) {
        form->setTransactionFromAccount(c.from);
        form->setTransactionToAccount(c.to);
        EXPECT_EQ(form->descriptionBox()->text(), c.description) << c.name;
    }
    // Choosing as sending account the receiving one empties the receiving choice.
    form->setTransactionFromAccount(cash);
    // The loop ended with Checking sending to Wallet, so making Wallet the sender would put it on
    // both sides. With several other accounts to choose from, the receiver is emptied instead of
    // guessed.
    EXPECT_EQ(form->transactionToAccount(), nullptr);
    // A typed description stays whatever the accounts.
    form->descriptionBox()->setText(QStringLiteral("Mine"));
    // The text was set from code, so the form is told of the change as it would be after user
    // input. Otherwise the next choice of account could put an automatic description over it.
    form->fieldDidChanged(form->descriptionBox());
    form->setTransactionToAccount(savings);
    EXPECT_EQ(form->descriptionBox()->text(), QStringLiteral("Mine"));
}

TEST_F(TransferFormTest, WithTwoAccountsTheOtherIsTheReceiver)
{
    // Removing Euros leaves Checking and Savings, so once one is the sender the other is the sole
    // possible receiver.
    ASSERT_TRUE(facade->deleteAccount(euros));
    auto* form = openForm<TransferTransactionVC>(checking, TransactionsVC::Transfer);
    EXPECT_EQ(form->transactionToAccount(), savings);
    EXPECT_EQ(form->descriptionBox()->text(), between(QStringLiteral("Checking"), QStringLiteral("Savings")));
    // Checking is the sender at this point. Naming it as receiver moves Savings to the sending
    // side, whereas with more accounts the clashing side is left empty.
    form->setTransactionToAccount(checking);
    EXPECT_EQ(form->transactionFromAccount(), savings);
}

TEST_F(TransferFormTest, AcrossCurrenciesTheRateIsReceivedOverSent)
{
    auto* form = openForm<TransferTransactionVC>(euros, TransactionsVC::Transfer);
    form->setTransactionToAccount(checking);
    form->amountBox()->setFromAmount(100.0);
    form->amountBox()->setToAmount(108.0);
    // One notice after both amounts are set, so the form reacts to the finished pair of 100 sent
    // and 108 received.
    form->fieldDidChanged(form->amountBox());
    EXPECT_TRUE(form->dateBox()->showReceiveSection()) << "a receive date across currencies";
    EXPECT_EQ(std::find(form->allVisualControls().begin(), form->allVisualControls().end(), form->categoryBox()),
              form->allVisualControls().end())
        << "no categories outside a loan payment";
    const Date sent = form->dateBox()->date();
    // One day (86400 s) after the sending date, which keeps the two in order, so the save is not
    // stopped by the date check.
    form->dateBox()->setReceiveDate(sent.dateByAddingTimeInterval(86400));
    const int commits = commitsDuring([&] { form->tapDoneStep1(); });
    EXPECT_EQ(commits, 1);
    ASSERT_TRUE(form->lastTransferRequest());
    const auto& r = *form->lastTransferRequest();
    EXPECT_DOUBLE_EQ(r.amount, 100.0);
    // 108 received / 100 sent = 1.08. A missing rate is read as 0 and fails here instead of being
    // dereferenced.
    EXPECT_NEAR(r.exchangeRate.value_or(0), 1.08, 1e-9);
    const auto outs = euros->transactionsHistory<TransferWithdrawTransaction>();
    ASSERT_EQ(outs.size(), 1u);
    ASSERT_TRUE(outs.front()->recipientTransaction());
    // The receiving leg is reached through the sending one. 100 at 1.08 gives 108, with a
    // tolerance for floating-point rounding.
    EXPECT_NEAR(outs.front()->recipientTransaction()->amount(), 108.0, 1e-9);
    expectBalancesRecomputed();
}

// Three taps on the same form: the first is refused for want of a receiver, the second for its
// dates, and the third saves. A refusal must therefore leave the form usable with its input
// intact.
TEST_F(TransferFormTest, BadInputFlagsTheFieldAndWritesNothing)
{
    auto* form = openForm<TransferTransactionVC>(euros, TransactionsVC::Transfer);
    form->amountBox()->setFromAmount(10.0);
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0) << "no receiving account";
    EXPECT_FALSE(form->lastTransferRequest());

    form->setTransactionToAccount(checking);
    form->amountBox()->setToAmount(11.0);
    form->fieldDidChanged(form->amountBox());
    const Date d = form->dateBox()->date();
    form->dateBox()->setReceiveDate(d.dateByAddingTimeInterval(-86400));
    // From here the recorder answers an alert by running its action, which for the date alert
    // swaps the two dates. The receive date, set to d minus one day, becomes d. That tap still
    // writes nothing; saving takes another one.
    answerWithAction = true;
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0) << "receive date before the date";
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_INCORRECT_DATES")));
    EXPECT_NEAR(form->dateBox()->receiveDate().timeIntervalSince1970(), d.timeIntervalSince1970(), 1.0) << "swapped";
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1) << "saved once the dates are swapped";
}

TEST_F(TransferFormTest, EditingFromTheReceivingLegKeepsTheTransfer)
{
    auto out = testsupport::TransferEntry().from(checking).to(savings).description(between(QStringLiteral("Checking"), QStringLiteral("Savings")))
                   .amount(30).date(Date::now()).receiveDate(Date::now()).create(*facade);
    ASSERT_TRUE(out && out->recipientTransaction());
    // Set on the sending leg before the edit, so that the check after the save can tell whether an
    // edit begun from the other leg preserves it.
    facade->setTransactionReconciled(out, true);
    auto in = out->recipientTransaction();
    const QString gid = out->GID();
    windows.push_back(TransactionsVC::createWithAccount(savings, false, TransactionsVC::Transfer));
    // The window belongs to Savings and is given the receiving leg, yet the form has to show the
    // whole transfer, with Checking as the sender.
    windows.back()->setTransactionToEdit(in);
    auto* form = qobject_cast<TransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::Transfer));
    form->setParent(&parent);
    EXPECT_EQ(form->transactionFromAccount(), checking);
    EXPECT_EQ(form->transactionToAccount(), savings);
    EXPECT_EQ(form->descriptionBox()->text(), between(QStringLiteral("Checking"), QStringLiteral("Savings")));
    EXPECT_FALSE(form->isDescriptionChangedByUser()) << "the system's own leg texts keep the automatic description";
    // The form shows the size of the transfer without a sign. The sign belongs to the legs:
    // entering 35 stores -35 on the sending leg and 35 on the receiving one.
    EXPECT_DOUBLE_EQ(form->amountBox()->fromAmount().value_or(0), 30.0);
    form->amountBox()->setFromAmount(35.0);
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);
    EXPECT_FALSE(out->isDeleted()) << "edited through the sending leg, not made again";
    EXPECT_EQ(out->GID(), gid);
    EXPECT_TRUE(out->reconciled());
    EXPECT_DOUBLE_EQ(out->amount(), -35.0);
    EXPECT_DOUBLE_EQ(out->recipientTransaction()->amount(), 35.0);
    expectBalancesRecomputed();
}

TEST_F(TransferFormTest, AnExpenseTurnedIntoATransferIsReplacedInOneSave)
{
    auto expense = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Move")).originalCurrency(QStringLiteral("USD"))
                       .originalAmount(50).amount(50).createWithdraw(*facade);
    facade->clearTransaction(expense);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    windows.back()->setTransactionToEdit(expense);
    windows.back()->tabChangedAction(TransactionsVC::Transfer);
    // Changing the tab brings up another form, so it is fetched from the window after the switch
    // and given the parent then.
    auto* form = qobject_cast<TransferTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(form, nullptr);
    form->setParent(&parent);
    EXPECT_EQ(form->transactionFromAccount(), checking);
    EXPECT_DOUBLE_EQ(form->amountBox()->fromAmount().value_or(0), 50.0);
    // Without a receiving account nothing is lost.
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0);
    EXPECT_FALSE(expense->isDeleted());
    form->setTransactionToAccount(savings);
    // The single commit covers both the removal of the expense and the creation of the transfer,
    // so the store never holds one change without the other.
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);
    EXPECT_TRUE(expense->isDeleted());
    ASSERT_EQ(checking->transactionsHistory<TransferWithdrawTransaction>().size(), 1u);
    // A transfer's sending leg is not listed as a WithdrawTransaction, so this can be empty while
    // the line above finds one transfer.
    EXPECT_TRUE(checking->transactionsHistory<WithdrawTransaction>().empty()) << "no expense left beside the transfer";
    expectBalancesRecomputed();
}

TEST_F(TransferFormTest, DuplicatingKeepsOldDatesOnlyOnAnIdleAccount)
{
    // Twenty days back, far enough that a date reset to today could not pass the one-second
    // tolerance below.
    const Date old = Date::now().dateByAddingTimeInterval(-20 * 86400);
    auto out = testsupport::TransferEntry().from(checking).to(savings).description(QStringLiteral("Rent share")).amount(12).date(old)
                   .receiveDate(old).create(*facade);
    ASSERT_TRUE(out);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Transfer));
    windows.back()->setTransactionToDuplicate(out);
    auto* form = qobject_cast<TransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::Transfer));
    EXPECT_NEAR(form->dateBox()->date().timeIntervalSince1970(), old.timeIntervalSince1970(), 1.0);
    // "Rent share" is not the text the form would build from the account names, so the copy treats
    // it as the user's own and keeps it.
    EXPECT_TRUE(form->isDescriptionChangedByUser());
    EXPECT_EQ(form->descriptionBox()->text(), QStringLiteral("Rent share"));

    // The receiving leg of a transfer fills nothing.
    windows.push_back(TransactionsVC::createWithAccount(savings, false, TransactionsVC::Transfer));
    auto* other = qobject_cast<TransferTransactionVC*>(windows.back()->formForKind(TransactionsVC::Transfer));
    // Given straight to the form, not through the window as above, so the form's own handling of a
    // receiving leg is what gets tested.
    other->setTransactionToDuplicate(out->recipientTransaction());
    // Passes when the amount is empty or is anything but 12. The has_value() test comes first, so
    // an empty amount is not dereferenced.
    EXPECT_FALSE(other->amountBox()->fromAmount().has_value() && *other->amountBox()->fromAmount() == 12.0);
}

TEST_F(TransferFormTest, ALoanPaymentTakesTheLoanCategoriesAndPayee)
{
    auto principal = facade->createCategoryForUser(user, QStringLiteral("Principal"), QString(), nullptr, 1);
    auto interest = facade->createCategoryForUser(user, QStringLiteral("Interest"), QString(), nullptr, 1);
    auto loan = facade->createLoanAccountForUser(user, QStringLiteral("Car loan"), QString(), 1000, QStringLiteral("USD"), 0, -1, false, false, {},
                                                 true, QString(), {}, std::nullopt, false, 5, 12, Date::now(), Date::now(), checking, principal,
                                                 interest, QStringLiteral("Lender"), 0, QString(), {}, nullptr, false);
    ASSERT_TRUE(loan && loan->paymentPlan());
    auto* form = openForm<TransferTransactionVC>(checking, TransactionsVC::Transfer);
    form->accountBox()->setSelectedToAccounts({loan});
    // Selecting in the box and then notifying the form follows the path of a user's pick; the
    // loan's categories and payee are filled in response.
    form->fieldDidChanged(form->accountBox());
    // The order matters: principal comes first, and the split amounts checked further down are
    // listed in the same order.
    EXPECT_EQ(form->categoryBox()->selectedCategories(), (std::vector<std::shared_ptr<TLCategory>>{principal, interest}));
    EXPECT_EQ(form->payeeBox()->payee(), QStringLiteral("Lender"));
    EXPECT_NE(std::find(form->allVisualControls().begin(), form->allVisualControls().end(), form->categoryBox()),
              form->allVisualControls().end())
        << "a loan payment shows its categories";
    // Two categories: Save goes to the split of step 2.
    form->amountBox()->setFromAmount(100.0);
    form->tapDoneStep1();
    // The flip runs on the UI clock, not on the fixture's `clock`, so it has to be advanced
    // separately before step 2 counts as shown.
    finishFlip();
    EXPECT_TRUE(form->isStep2Shown());
    auto& rows = form->categoriesFlatSplitPaymentViewController()->rows();
    rows.beginSession(0);
    // Row 0 is the principal. Setting it to 80 of the 100 leaves 20 for the interest row, which is
    // the {80, 20} expected in the request.
    rows.changeAmount(0, 80, true);
    // The rows were changed directly, so the form is told of the new split before it is saved.
    form->splitPaymentDidChange(form->categoriesFlatSplitPaymentViewController());
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep2(); }), 1);
    ASSERT_TRUE(form->lastTransferRequest());
    EXPECT_EQ(form->lastTransferRequest()->payeeName, QStringLiteral("Lender"));
    EXPECT_EQ(form->lastTransferRequest()->categoriesMoney, (std::vector<double>{80, 20}));
    expectBalancesRecomputed();

    // Leaving the loan drops its categories and payee.
    auto* next = openForm<TransferTransactionVC>(checking, TransactionsVC::Transfer);
    next->accountBox()->setSelectedToAccounts({loan});
    next->fieldDidChanged(next->accountBox());
    // Sent while the loan is still selected; the new selection and the notice after it follow.
    // Keep this order, so the form can see which account is being left.
    next->fieldWillChange(next->accountBox());
    next->accountBox()->setSelectedToAccounts({savings});
    next->fieldDidChanged(next->accountBox());
    EXPECT_TRUE(next->categoryBox()->selectedCategories().empty());
    EXPECT_TRUE(next->payeeBox()->payee().isEmpty());
}

TEST_F(TransferFormTest, SwitchingFromTheExpenseTabConvertsTheAmount)
{
    windows.push_back(TransactionsVC::createWithAccount(euros, false, TransactionsVC::Expense));
    auto* expense = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
    // The expense is entered in dollars on a euro account. A transfer is entered in the sender's
    // currency, so switching tabs must convert the amount and not just copy it.
    expense->amountBox()->setFromCurrency(QStringLiteral("USD"));
    expense->amountBox()->setFromAmount(20.0);
    windows.back()->tabChangedAction(TransactionsVC::Transfer);
    auto* form = qobject_cast<TransferTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->transactionFromAccount(), euros);
    EXPECT_EQ(form->amountBox()->fromCurrency(), QStringLiteral("EUR"));
    // The fixture's rates are 1.0 for USD and 0.9 for EUR, so 20 / 1.0 * 0.9 = 18.
    EXPECT_NEAR(form->amountBox()->fromAmount().value_or(0), 18.0, 0.01) << "20 USD in EUR at 0.9";
    // From income to transfer the income account receives.
    windows.push_back(TransactionsVC::createWithAccount(savings, false, TransactionsVC::Income));
    windows.back()->tabChangedAction(TransactionsVC::Transfer);
    auto* t2 = qobject_cast<TransferTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(t2, nullptr);
    // The account keeps its role across the switch: money was coming into Savings, so it becomes
    // the receiver, while the expense account above became the sender.
    EXPECT_EQ(t2->transactionToAccount(), savings);
}
