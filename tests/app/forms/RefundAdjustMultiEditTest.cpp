// The balance adjustment, refund, refund-from-income and multi-edit forms
// over the real facade: what each save writes (one commit, balances equal
// to a recompute), the refund's category rule, the read-only adjustment,
// and the multi-edit's shared, various, typed and emptied fields.
#include "FormFixture.h"

#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/ReconcileTransactionVC.h"
#include "app/transactions/forms/RefundFromIncomeTransactionVC.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/forms/RefundTransactionVC.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableView.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/TalloraEvents.h"

namespace {

// Books an expense through the facade. The amount is passed positive and stored negative: the
// multi-edit tests read -10 back for a 10. The category money is passed already signed, so a
// caller pairs 10 with {-10}. Both vectors default to empty, which gives an expense without
// categories. The original and the account amount are the same number in the account's own
// currency, so no conversion enters the checks.
std::shared_ptr<WithdrawTransaction> expense(TalloraManager& facade, const std::shared_ptr<TLAccount>& account, const QString& desc,
                                             double amount, std::vector<std::shared_ptr<TLCategory>> cats = {},
                                             std::vector<double> money = {})
{
    auto e = testsupport::TransactionEntry().account(account).description(desc).originalCurrency(account->currencyName())
                 .originalAmount(amount).amount(amount).date(Date::now()).split(std::move(cats), std::move(money)).createWithdraw(facade);
    facade.clearTransaction(e);
    return e;
}

} // namespace

using AdjustmentFormTest = FormFixture;

// The form takes the balance the account should have, not the change. The saved adjustment carries
// the difference between that balance and the current one.
TEST_F(AdjustmentFormTest, ATypedBalanceBooksTheDifferenceNow)
{
    auto* form = openForm<ReconcileTransactionVC>(checking, TransactionsVC::BalanceAdjustment);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->descriptionBox()->text(), LSTR(QStringLiteral("LBL_RECONCILE_LBL4")));
    // Its title shows once: in the window's header, not again in the form.
    EXPECT_EQ(windows.back()->titleLabel()->stringValue(), LSTR(QStringLiteral("LBL_ACTIONSHEET_TRANS4")));
    EXPECT_FALSE(windows.back()->titleLabel()->hidden());
    EXPECT_TRUE(form->registerExpensesLabel()->hidden());
    // Read before the save, since the save moves the balance. The typed value and the expected
    // result are both built from it.
    const double before = checking->ballance();
    form->amountBox()->setFromAmount(before - 50.0);
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);
    ASSERT_TRUE(form->lastReconcileRequest());
    const auto adjustments = checking->transactionsHistory<ReconcileTransaction>();
    ASSERT_EQ(adjustments.size(), 1u);
    // The booked amount is typed balance minus old balance. With 200 in the account, typing 150
    // books -50. The tolerance allows for rounding in that subtraction.
    EXPECT_NEAR(adjustments.front()->amount(), -50.0, 1e-9);
    EXPECT_NEAR(checking->ballance(), before - 50.0, 1e-9);
    EXPECT_EQ(parent.dismissed, 1) << "closes at once";
    expectBalancesRecomputed();
}

// Walks one form through its refusals, mending a field at a time, then saves it and opens the
// result again. validateFields() returns the boxes at fault, so an empty vector means the form can
// be saved.
TEST_F(AdjustmentFormTest, BadInputAndAnOpenedAdjustment)
{
    // No account, then an empty description: the field blinks, nothing written.
    auto* form = openForm<ReconcileTransactionVC>(nullptr, TransactionsVC::BalanceAdjustment);
    // The amount is filled first so that the missing account is the sole fault. The next check
    // compares the whole vector, and a second faulty box would fail it.
    form->amountBox()->setFromAmount(-30.0);
    EXPECT_EQ(form->validateFields(), std::vector<TransactionDataSelectorField*>{form->accountBox()});
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0);
    form->setTransactionAccount(checking);
    form->descriptionBox()->setText(QString());
    EXPECT_EQ(form->validateFields(), std::vector<TransactionDataSelectorField*>{form->descriptionBox()});
    form->descriptionBox()->setText(QStringLiteral("Count"));
    EXPECT_TRUE(form->validateFields().empty()) << "a negative balance is accepted";
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);

    // Opened again: shown read-only with Close alone; nothing can be saved.
    auto made = checking->transactionsHistory<ReconcileTransaction>().front();
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::BalanceAdjustment));
    windows.back()->setTransactionToEdit(made);
    auto* opened = qobject_cast<ReconcileTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isReadOnly());
    EXPECT_TRUE(opened->doneButton()->hidden());
    EXPECT_EQ(opened->cancelButton()->title(), LSTR(QStringLiteral("BTN_CLOSE")));
    // The reopened form shows the entered balance, while the transaction's amount is the
    // difference. From a balance of 200, the box reads -30 and the amount would be -230. An empty
    // box counts as 0 here and fails the check.
    EXPECT_NEAR(opened->amountBox()->fromAmount().value_or(0), -30.0, 1e-9) << "the balance that was entered";
    // Calls the save directly although its button is hidden, so the refusal is checked in the save
    // path as well as in what the user can tap.
    EXPECT_EQ(commitsDuring([&] { opened->tapDone(0); }), 0);
}

using RefundFormTest = FormFixture;

// Refunds part of an expense that has one category. refundTransaction() fills the form from the
// expense, a foreign category is refused, and the same form is then corrected and saved.
TEST_F(RefundFormTest, FilledFromTheExpenseAndLimitedToItsCategories)
{
    auto e = expense(*facade, checking, QStringLiteral("Shoes"), 45, {fuel}, {-45});
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Refund));
    windows.back()->refundTransaction(e);
    auto* form = qobject_cast<RefundTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(form, nullptr);
    form->setParent(&parent);
    EXPECT_EQ(form->descriptionBox()->text(), fillPlaceholders(LSTR(QStringLiteral("LBL_REFUND_OF_A")), {QStringLiteral("Shoes")}));
    EXPECT_EQ(form->categoryBox()->selectedCategories(), std::vector<std::shared_ptr<TLCategory>>{fuel});
    // The expense is stored as a negative amount, but the refund form offers it as a positive one:
    // -45 becomes 45.
    EXPECT_DOUBLE_EQ(form->amountBox()->fromAmount().value_or(0), 45.0);

    form->categoryBox()->setSelectedCategories({rent});
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 0) << "a category the expense lacks";
    form->categoryBox()->setSelectedCategories({fuel});
    // Less than the 45 on offer, so this also shows that a partial refund is accepted and that the
    // typed 20 is booked, not the prefilled amount.
    form->amountBox()->setFromAmount(20.0);
    EXPECT_EQ(commitsDuring([&] { form->tapDoneStep1(); }), 1);
    ASSERT_TRUE(form->lastRequest());
    EXPECT_EQ(form->lastRequest()->withdrawTransaction, e);
    const auto refunds = checking->transactionsHistory<RefundTransaction>();
    ASSERT_EQ(refunds.size(), 1u);
    EXPECT_DOUBLE_EQ(refunds.front()->amount(), 20.0);
    // Asserted, not just expected, because the next line calls front(), which is undefined on an
    // empty vector.
    ASSERT_FALSE(refunds.front()->withdrawTransactionsLinks().empty());
    EXPECT_EQ(refunds.front()->withdrawTransactionsLinks().front()->withdrawTransaction(), e);
    expectBalancesRecomputed();
}

// Turns an existing income into a refund. The form embeds a transaction list for picking the
// expense. Saving with no pick writes nothing; saving with one creates the refund and deletes the
// income in a single commit.
TEST_F(RefundFormTest, AnIncomeBecomesARefundOfThePickedExpense)
{
    auto e = expense(*facade, checking, QStringLiteral("Hotel"), 80, {rent}, {-80});
    auto income = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Hotel back")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(30).amount(30).createDeposit(*facade);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::RefundFromIncome));
    windows.back()->setTransactionToEdit(income);
    auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(windows.back()->genericController());
    ASSERT_NE(form, nullptr);
    form->setParent(&parent);
    ASSERT_NE(form->transactionsTableViewController(), nullptr);
    EXPECT_TRUE(form->transactionsTableViewController()->isReadOnly());
    EXPECT_EQ(form->transactionsTableViewController()->transactionFilterTypeMask(), 2) << "expenses only";
    EXPECT_EQ(form->searchBox()->searchOptions(), 1) << "starts with all accounts";
    auto* list = form->transactionsTableViewController();
    EXPECT_TRUE(list->transactionSearchInAllAccounts());
    EXPECT_FALSE(list->isColumnVisible(QStringLiteral("status"))) << "compact";
    // The scope is set on the search box and read back from the list, which proves that the box
    // passes its change on.
    form->searchBox()->setAllAccountsSearchOption(false);  // the scope menu's answer
    EXPECT_FALSE(list->transactionSearchInAllAccounts());

    // Has to run before a row is selected below, while the form still has no expense.
    EXPECT_EQ(commitsDuring([&] { form->tapDone(); }), 0) << "no expense picked: nothing";
    std::shared_ptr<Transaction> shown;
    // The hook is called without an object and its lambda refers to the local variable above. It
    // is therefore reset at the end of the test, before that variable goes away.
    TransactionFormHooks::setTransactionEditor([&](const std::shared_ptr<Transaction>& t) { shown = t; });
    // Set before the save because the alert comes up during it. Taking the alert's action is what
    // leads to the editor hook.
    answerWithAction = true;
    // The list is filled by a search on other threads. The test moves the clock on and runs the
    // event loop to get the search going, waits for the search threads to fall idle, then runs the
    // loop again so the results can reach the list. Looking for the expense earlier could miss it.
    clock->advance(1.0);
    testsupport::spinFor(1ms);
    facade->searchThreadsManager()->waitUntilIdle(5000);
    testsupport::spinFor(5ms);
    // A negative index means the expense is not listed. The index counts transactions, so it is
    // translated to a table row before selecting.
    const long index = list->selectedTransactionWithId(e->GID());
    ASSERT_GE(index, 0) << "the expense is listed";
    list->selectRowAtIndex({list->tableRowForRowIndex(index)});
    ASSERT_EQ(form->selectedExpense(), e);
    EXPECT_EQ(commitsDuring([&] { form->tapDone(); }), 1);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_INCOME_CONVERTED_TO_REFUND")));
    ASSERT_TRUE(form->createdRefundTransaction());
    // The test still holds its own pointer to the income, so the deleted flag can be read after
    // the save.
    EXPECT_TRUE(income->isDeleted());
    // The editor is opened from the alert after a short delay, so the clock has to move before the
    // captured transaction is compared.
    clock->advance(0.1);
    EXPECT_EQ(shown, form->createdRefundTransaction()) << "BTN_SHOW opens the new refund";
    TransactionFormHooks::setTransactionEditor(nullptr);
    expectBalancesRecomputed();
}

// Column widths are stored in the user defaults. With nothing stored, the list fits its columns to
// the space it has; once a width is stored, that width wins over the fit.
TEST_F(RefundFormTest, TheCompactListFitsItsColumnsOnceAndKeepsTheUsersWidths)
{
    const QString key = platform::ui::TableView::autosaveKey(QStringLiteral("ExpertCompact"));
    // Removes widths left by an earlier run or test. With them in place the list would restore
    // those and the fit would not be tested.
    UserDefaults::standardUserDefaults()->removeObjectForKey(key);
    auto income = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Back")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(30).amount(30).createDeposit(*facade);
    // Opens a new form on the same income and returns its table. The checks inside are EXPECT
    // because ASSERT returns without a value, which a lambda returning a pointer can't do.
    auto open = [&] {
        windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::RefundFromIncome));
        windows.back()->setTransactionToEdit(income);
        auto* form = qobject_cast<RefundFromIncomeTransactionVC*>(windows.back()->genericController());
        EXPECT_NE(form, nullptr);
        form->setParent(&parent);
        return form->transactionsTableViewController()->tableView();
    };
    platform::ui::TableView* table = open();
    // The width of the scroll view, which is the visible part. The table inside can be wider than
    // that.
    const double room = table->enclosingScrollView()->frame().width();
    const long amount = table->columnWithIdentifier(QStringLiteral("amount"));
    ASSERT_GE(amount, 0);
    ASSERT_FALSE(table->tableColumns()[size_t(amount)]->isHidden());
    EXPECT_LE(table->rectOfColumn(amount).maxX(), room) << "the amount shows without scrolling";
    double shown = 0;
    for (const auto& c : table->tableColumns())
        shown += c->isHidden() ? 0 : c->width();
    EXPECT_LE(shown, room) << "the shown columns share the list's width";
    // Together with the check above, the shown widths must lie above room - 40 and at most at
    // room. For a 600 wide list, 580 passes, while 550 and 610 fail.
    EXPECT_GT(shown, room - 40) << "and take it";

    // The user's width stays, in this list and in the next one.
    table->tableColumnWithIdentifier(QStringLiteral("desc"))->setWidth(150);
    // Drops the first window before opening the second, so the 150 can reach the new table only
    // through the stored widths. The old table pointer isn't used after this; the next line
    // replaces it.
    windows.clear();
    table = open();
    EXPECT_EQ(table->tableColumnWithIdentifier(QStringLiteral("desc"))->width(), 150);
}

using MultiEditFormTest = FormFixture;

// Each case edits a pair of expenses that differ in description, amount and category. A field left
// alone keeps both old values, and a typed one is written to both transactions.
TEST_F(MultiEditFormTest, SharedAndVariousFieldsPerCase)
{
    const QString various = LSTR(QStringLiteral("MULTIEDIT_VARIOUS_TEXT"));
    struct Case {
        const char* name;
        std::function<void(MultiEditWithdrawTransactionController*)> edit;
        QString lunchDesc, taxiDesc;
        // Expected amounts carry the stored sign: a typed 15 is saved as -15 on both expenses.
        double lunchAmount, taxiAmount;
    } cases[] = {
        {"untouched keeps each", [](auto*) {}, QStringLiteral("Lunch"), QStringLiteral("Taxi"), -10, -20},
        {"typed description sets both", [](auto* f) { f->descriptionBox()->setText(QStringLiteral("Work")); }, QStringLiteral("Work"),
         QStringLiteral("Work"), -10, -20},
        {"typed amount sets both", [](auto* f) { f->amountBox()->setFromAmount(15.0); }, QStringLiteral("Lunch"), QStringLiteral("Taxi"), -15,
         -15},
    };
    for (const auto& c : cases) {
        // Made anew in each pass, so an edit saved by one case can't show up as the starting value
        // of the next.
        auto lunch = expense(*facade, checking, QStringLiteral("Lunch"), 10, {food}, {-10});
        auto taxi = expense(*facade, checking, QStringLiteral("Taxi"), 20, {fuel}, {-20});
        auto window = TransactionsVC::editTransactions({lunch, taxi}, TransactionsVC::Expense);
        ASSERT_TRUE(window);
        auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(window->genericController());
        ASSERT_NE(form, nullptr);
        form->setParent(&parent);
        // The two descriptions differ, so the box stays empty and the placeholder says so. Saving
        // with this untouched empty box must not erase anything, as the first case shows.
        EXPECT_TRUE(form->descriptionBox()->text().isEmpty()) << c.name;
        EXPECT_EQ(form->descriptionBox()->placeholder(), various) << c.name;
        EXPECT_EQ(std::find(form->allVisualControls().begin(), form->allVisualControls().end(), form->dateBox()),
                  form->allVisualControls().end())
            << "no date row";
        c.edit(form);
        QStringList events;
        // The observer is registered under the address of a local list and writes to it, so it is
        // removed before the pass ends. Two edited transactions must give one event.
        TalloraManager::addObserver(static_cast<const void*>(&events), tallora_events::TransactionBulkEdited, [&](const Notification&) { events << QStringLiteral("bulk"); });
        EXPECT_EQ(commitsDuring([&] { form->multiEdit().save(); }), 1) << c.name;
        TalloraManager::removeObserver(static_cast<const void*>(&events));
        EXPECT_EQ(events.size(), 1) << c.name;
        EXPECT_EQ(lunch->desc(), c.lunchDesc) << c.name;
        EXPECT_EQ(taxi->desc(), c.taxiDesc) << c.name;
        EXPECT_DOUBLE_EQ(lunch->amount(), c.lunchAmount) << c.name;
        EXPECT_DOUBLE_EQ(taxi->amount(), c.taxiAmount) << c.name;
        // With one category its money has to equal the transaction's amount. Typing 15 moves the
        // line from -10 to -15 along with it.
        EXPECT_NEAR(lunch->categoriesMoneyArray().front(), c.lunchAmount, 1e-9) << "single line follows the amount: " << c.name;
        expectBalancesRecomputed();
    }
}

// Both expenses have the same description, so the box shows it as text. Each refused save leaves
// the form open, and the next step goes on from there.
TEST_F(MultiEditFormTest, RefusalsAndAlerts)
{
    auto a = expense(*facade, checking, QStringLiteral("Lunch"), 10, {food}, {-10});
    auto b = expense(*facade, checking, QStringLiteral("Lunch"), 12, {food}, {-12});
    auto window = TransactionsVC::editTransactions({a, b}, TransactionsVC::Expense);
    auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(window->genericController());
    form->setParent(&parent);
    EXPECT_EQ(form->descriptionBox()->text(), QStringLiteral("Lunch"));
    EXPECT_FALSE(TransactionsVC::editTransactions({a, b}, TransactionsVC::Transfer)) << "only expenses and incomes";

    // Two categories would need a division of the money for each transaction, which this form has
    // no place for, so the save is refused with an alert.
    form->categoryBox()->setSelectedCategories({food, fuel});
    EXPECT_EQ(commitsDuring([&] { form->multiEdit().save(); }), 0);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_MULTIEDIT_NO_SPLIT_TRANSACTIONS")));
    // Back to one category, so that the next refusal can come only from the emptied fields.
    form->categoryBox()->setSelectedCategories({food});
    alerts.clear();
    // Emptying a box that showed a shared value counts as an edit, unlike a box that was empty
    // because the values differ.
    form->descriptionBox()->setText(QString());
    form->payeeBox()->setPayee(QString());
    EXPECT_EQ(commitsDuring([&] { form->multiEdit().save(); }), 0) << "description and payee both emptied";
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_ENTER_DESC_OR_PAYEE")));
    EXPECT_EQ(a->desc(), QStringLiteral("Lunch"));
}

TEST_F(MultiEditFormTest, SplitIncomeLinesFollowATypedAmountAndFeesStay)
{
    auto split = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Pay")).originalCurrency(QStringLiteral("USD"))
                     .originalAmount(100).amount(100).fee(2).split({food, rent}, {60, 40}).createDeposit(*facade);
    auto single = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Bonus")).originalCurrency(QStringLiteral("USD"))
                      .originalAmount(30).amount(30).split({rent}, {30}).createDeposit(*facade);
    auto window = TransactionsVC::editTransactions({split, single}, TransactionsVC::Income);
    auto* form = dynamic_cast<MultiEditDepositTransactionController*>(window->genericController());
    ASSERT_NE(form, nullptr);
    form->setParent(&parent);
    form->amountBox()->setFromAmount(50.0);
    EXPECT_EQ(commitsDuring([&] { form->multiEdit().save(); }), 1);
    EXPECT_DOUBLE_EQ(split->amount(), 50.0);
    const auto lines = split->categoriesMoneyArray();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0] + lines[1], 50.0, 1e-9) << "the split still adds up";
    // The split keeps its proportions: 50 / 100 halves both lines, so 60 becomes 30 and 40 becomes
    // 20. The single line of the other income goes from 30 to 50.
    EXPECT_NEAR(lines[0], 30.0, 1e-9);
    EXPECT_NEAR(single->categoriesMoneyArray().front(), 50.0, 1e-9);
    EXPECT_DOUBLE_EQ(split->fee(), 2.0) << "each transaction keeps its fee";
    expectBalancesRecomputed();
}

// One typed number can't stand for amounts in two currencies, so the field is disabled and the
// currency button shows a dash in place of a code. The remaining fields can still be saved.
TEST_F(MultiEditFormTest, AcrossCurrenciesTheAmountCannotBeTyped)
{
    auto a = expense(*facade, checking, QStringLiteral("Lunch"), 10);
    auto b = expense(*facade, euros, QStringLiteral("Dinner"), 20);
    auto window = TransactionsVC::editTransactions({a, b}, TransactionsVC::Expense);
    auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(window->genericController());
    EXPECT_FALSE(form->multiEdit().sameCurrency);
    EXPECT_FALSE(form->amountBox()->fromAmountField()->isEnabled());
    EXPECT_EQ(form->amountBox()->currencyBtn()->title(), QStringLiteral("\uFF0D"));
    form->setParent(&parent);
    // Saves with nothing typed. Both amounts must come through unchanged, each in the currency of
    // its own account.
    EXPECT_EQ(commitsDuring([&] { form->multiEdit().save(); }), 1);
    EXPECT_DOUBLE_EQ(a->amount(), -10.0);
    EXPECT_DOUBLE_EQ(b->amount(), -20.0);
    expectBalancesRecomputed();
}
