// The scheduled expense, income and transfer forms in the transaction window
// opened for schedules: prefill rules, validation, one save per form, the
// kind change from another tab, transfers' automatic texts and loans.
#include "BillsFixture.h"

#include "core/foundation/DateHelper.h"
#include "core/model/DataAccessor.h"
#include "core/model/LoanAccount.h"

namespace {

// Fills the scheduled forms through their field boxes, calls their Done steps directly and
// compares the flagged fields, the stored schedules and the created, updated and deleted lists of
// the recording screen. Amounts change sign on the way: an expense or transfer entered as a
// positive number is stored negative, and a stored one opens positive again. A form saves once and
// then switches its Done button off, so a test that saves twice opens a second window.
class ScheduledFormsTest : public BillsFixture {};

TEST_F(ScheduledFormsTest, AScheduledWindowHoldsTheScheduledFormOfEachKind)
{
    auto* window = openScheduled(TransactionsVC::Expense, checking);
    EXPECT_TRUE(qobject_cast<ScheduledWithdrawTransactionVC*>(window->formForKind(TransactionsVC::Expense)));
    EXPECT_TRUE(qobject_cast<ScheduledDepositTransactionVC*>(window->formForKind(TransactionsVC::Income)));
    EXPECT_TRUE(qobject_cast<ScheduledTransferTransactionVC*>(window->formForKind(TransactionsVC::Transfer)));
    // A new schedule may still become any of the three kinds, so no tab is locked, although the
    // window was opened for an expense.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window->tabSegment(i)->isEnabled()) << i;
    // The contrast case, made without the scheduled helper. Storing it in windows keeps it alive
    // for the check.
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    EXPECT_TRUE(qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense)))
        << "an ordinary window keeps the ordinary form";

    // No cheque number or attachments; the repetition block ends the basic fields.
    auto* form = formOf<ScheduledWithdrawTransactionVC>(window, TransactionsVC::Expense);
    // Section 0 holds the basic fields. The loop below also goes through section 1, so a field
    // left out of the basic ones cannot turn up there.
    const auto basic = form->fieldsForCustomFormSectionType(0);
    ASSERT_FALSE(basic.empty());
    EXPECT_EQ(basic.back(), form->repeatBox());
    for (int section = 0; section < 2; ++section)
        for (auto* f : form->fieldsForCustomFormSectionType(section)) {
            EXPECT_NE(f, form->checkBox());
            EXPECT_NE(f, form->attachImageBox());
        }
    EXPECT_TRUE(form->repeatBox()->isRepeat());
    EXPECT_TRUE(form->dateBox()->showTime());
}

TEST_F(ScheduledFormsTest, PeriodsAndAmountsShowByTheWeekAndSignRules)
{
    // The first two values are what a schedule stores, the last two what the form is to show.
    struct Period {
        qint64 duration;
        unsigned units;
        qint64 period;
        int unit;
    };
    // A count in unit 16 that divides by seven is shown in unit 8192: 14 becomes 2 and 7 becomes
    // 1. Ten does not divide and stays 10 in unit 16, and 3 in unit 8 is left as it is.
    for (const Period& c : {Period{14, 16, 2, 8192}, Period{10, 16, 10, 16}, Period{7, 16, 1, 8192}, Period{3, 8, 3, 8}}) {
        const auto shown = ScheduledTransactionVC::shownPeriod(c.duration, c.units);
        EXPECT_EQ(shown.period, c.period) << c.duration;
        EXPECT_EQ(shown.unit, c.unit) << c.duration;
    }

    // Stored schedules open with positive amounts in their own tab.
    auto expense = schedule(TalloraManagerST::Kind::Withdraw, -25, 14, 16);
    // The expense above is stored as 14 of unit 16, so opening it takes the week rule through the
    // form itself: the repeat box has to show 2 of unit 8192.
    auto transfer = schedule(TalloraManagerST::Kind::Transfer, -40, 1, 8, savings);
    ASSERT_TRUE(expense && transfer);
    auto* window = openScheduled(TransactionsVC::Expense);
    window->setTransactionToEdit(expense);
    auto* form = formOf<ScheduledWithdrawTransactionVC>(window, TransactionsVC::Expense);
    EXPECT_EQ(form->amountBox()->fromAmount(), 25.0);
    EXPECT_EQ(form->repeatBox()->repeatPeriod(), 2);
    EXPECT_EQ(form->repeatBox()->repeatUnit(), 8192);
    EXPECT_EQ(form->categories().size(), 1u);
    // The window now edits a stored schedule, so there is something to delete and the button
    // shows.
    EXPECT_FALSE(form->deleteButton()->isHidden());
    auto* income = formOf<ScheduledDepositTransactionVC>(window, TransactionsVC::Income);
    EXPECT_TRUE(income->categories().empty()) << "another kind's split stays out";

    auto* tw = openScheduled(TransactionsVC::Transfer);
    tw->setTransactionToEdit(transfer);
    auto* tf = formOf<ScheduledTransferTransactionVC>(tw, TransactionsVC::Transfer);
    EXPECT_EQ(tf->amountBox()->fromAmount(), 40.0);
    EXPECT_EQ(tf->transactionFromAccount(), checking);
    EXPECT_EQ(tf->transactionToAccount(), savings);
    EXPECT_TRUE(tf->isDescriptionChangedByUser()) << "\"Rent\" is the user's own text";
}

TEST_F(ScheduledFormsTest, AMonthlyExpenseSavesNegatedOnceAndTellsTheScreen)
{
    auto* window = openScheduled(TransactionsVC::Expense, checking);
    auto* form = formOf<ScheduledWithdrawTransactionVC>(window, TransactionsVC::Expense);
    form->amountBox()->setFromAmount(12.5);
    form->categoryBox()->setSelectedCategories({rent});
    form->repeatBox()->setRepeatPeriod(1);
    form->repeatBox()->setRepeatUnit(TransactionRepeatField::Month);
    form->tapDoneStep1();
    ASSERT_EQ(screen.created.size(), 1u);
    const auto s = screen.created.front();
    EXPECT_EQ(s->type(), 2);
    // The total and its split are negated together: 12.5 typed gives -12.5 in both, so the split
    // still adds up to the amount.
    EXPECT_DOUBLE_EQ(s->amount(), -12.5);
    ASSERT_EQ(s->categoriesMoneyArray().size(), 1u);
    EXPECT_DOUBLE_EQ(s->categoriesMoneyArray().front(), -12.5);
    EXPECT_TRUE(s->isRepeatable());
    EXPECT_EQ(s->durationUnits(), 8u);
    EXPECT_FALSE(form->doneButton()->isEnabled()) << "Save is off once the facade was called";

    // Both ways into saving are tried again, the button's action and the step behind it, since a
    // disabled button alone would not stop a direct call.
    form->tapDone(0);
    form->tapDoneStep1();
    EXPECT_EQ(part->scheduledTransactionsHandlersArray().size(), 1u) << "a form saves once";

    // Two weeks are sent as weeks; the facade keeps them as 14 days.
    auto* again = formOf<ScheduledWithdrawTransactionVC>(openScheduled(TransactionsVC::Expense, checking), TransactionsVC::Expense);
    // The sign is flipped, not forced to minus: 12.5 became -12.5 above, and -20 becomes 20 here.
    again->amountBox()->setFromAmount(-20);
    again->categoryBox()->setSelectedCategories({fuel});
    again->repeatBox()->setRepeatPeriod(2);
    again->repeatBox()->setRepeatUnit(TransactionRepeatField::Week);
    again->tapDoneStep1();
    // The screen is shared by both windows, so its list holds the monthly schedule and this one,
    // the newest last.
    ASSERT_EQ(screen.created.size(), 2u);
    EXPECT_DOUBLE_EQ(screen.created.back()->amount(), 20) << "a negative expense is saved as its opposite";
    EXPECT_EQ(screen.created.back()->duration(), 14);
}

TEST_F(ScheduledFormsTest, BadInputFlagsTheFieldAndWritesNothing)
{
    // The fields up to categories are the input; the last three say which box is flagged and
    // whether the auto-pay alert appears.
    struct Case {
        const char* name;
        // Kept as text, so that a case can hold something that is not a number.
        QString period;
        bool autoPay;
        // Without a value the amount is left open, which is not the same as 0: an open amount with
        // one category passes, while 0 split over two categories is flagged.
        std::optional<double> amount;
        std::vector<std::shared_ptr<TLCategory>> categories;
        bool repeatFlagged;
        bool amountFlagged;
        bool alert;
    };
    // The accepted period ends at 999: 999 passes and 1000 is flagged, as are 0 and text. Auto-pay
    // needs an amount other than zero, and its two cases are the only ones that raise the alert
    // besides flagging the box.
    const Case cases[] = {
        {"period 0", "0", false, 10.0, {rent}, true, false, false},
        {"period 1000", "1000", false, 10.0, {rent}, true, false, false},
        {"period not a number", "x", false, 10.0, {rent}, true, false, false},
        {"auto-pay without amount", "1", true, std::nullopt, {rent}, false, true, true},
        {"auto-pay with zero", "1", true, 0.0, {rent}, false, true, true},
        {"zero split over two categories", "1", false, 0.0, {rent, fuel}, false, true, false},
        {"no amount, one category", "1", false, std::nullopt, {rent}, false, false, false},
        {"period 999", "999", false, 5.0, {rent}, false, false, false},
    };
    // The expense and income forms share the repetition and amount rules.
    const std::pair<int, const char*> kinds[] = {{TransactionsVC::Expense, "expense"}, {TransactionsVC::Income, "income"}};
    for (const auto& [kind, kindName] : kinds)
        for (const Case& c : cases) {
            // The alerts gather over the whole test, so a message from an earlier case would
            // otherwise count for this one.
            alerts.clear();
            // The shared base type is enough here, so one loop body serves both the expense and
            // the income form.
            auto* form = qobject_cast<ScheduledTransactionVC*>(openScheduled(kind, checking)->formForKind(kind));
            ASSERT_TRUE(form) << kindName;
            form->setParent(&parent);
            form->amountBox()->setFromAmount(c.amount);
            form->categoryBox()->setSelectedCategories(c.categories);
            form->repeatBox()->setIsAutopay(c.autoPay);
            // The text goes straight into the period control, since setRepeatPeriod is given
            // numbers and could not carry "x".
            form->repeatBox()->periodBtn()->setStringValue(c.period);
            const auto invalid = form->validateFields();
            auto has = [&](TransactionDataSelectorField* f) { return std::find(invalid.begin(), invalid.end(), f) != invalid.end(); };
            EXPECT_EQ(has(form->repeatBox()), c.repeatFlagged) << kindName << ": " << c.name;
            EXPECT_EQ(has(form->amountBox()), c.amountFlagged) << kindName << ": " << c.name;
            EXPECT_EQ(alerts.contains(QStringLiteral("ALERT_NO_AMOUNT_WHEN_AUTO_PAY_ON")), c.alert) << kindName << ": " << c.name;
            // Save is tried only when a field was flagged. The valid cases stop after validation,
            // so the store stays empty and the emptiness checks hold for the cases that follow.
            if (!invalid.empty()) {
                form->tapDoneStep1();
                EXPECT_TRUE(part->scheduledTransactionsHandlersArray().empty()) << kindName << ": " << c.name;
                EXPECT_TRUE(screen.created.empty()) << kindName << ": " << c.name;
            }
        }

    // A transfer needs a destination and a positive number; Save then writes nothing.
    struct TransferCase {
        const char* name;
        bool destination;
        QString amount;
    };
    for (const TransferCase& c : {TransferCase{"no destination", false, QStringLiteral("30")},
                                  TransferCase{"a negative transfer", true, QStringLiteral("-5")}}) {
        // Each case gets a fresh window, so neither a destination nor an amount is left over from
        // the case before.
        auto* tf = formOf<ScheduledTransferTransactionVC>(openScheduled(TransactionsVC::Transfer, checking), TransactionsVC::Transfer);
        tf->setTransactionToAccount(c.destination ? savings : nullptr);
        // Typed as text, the way a user would enter it, so the minus sign reaches the form's own
        // parsing.
        tf->transactionAmountTextField()->setStringValue(c.amount);
        const auto invalid = tf->validateFields();
        // A missing destination is blamed on the account box, a bad number on the amount box. The
        // casts give both branches the same pointer type, which the conditional needs.
        TransactionDataSelectorField* flagged = c.destination ? static_cast<TransactionDataSelectorField*>(tf->amountBox())
                                                              : static_cast<TransactionDataSelectorField*>(tf->accountBox());
        EXPECT_NE(std::find(invalid.begin(), invalid.end(), flagged), invalid.end()) << c.name;
        tf->tapDoneStep1Transfer();
        EXPECT_TRUE(part->scheduledTransactionsHandlersArray().empty()) << c.name;
        EXPECT_TRUE(screen.created.empty()) << c.name;
    }
}

TEST_F(ScheduledFormsTest, SavingAnExpenseFromTheTransferTabReplacesItWithATransfer)
{
    auto expense = schedule(TalloraManagerST::Kind::Withdraw, -60);
    ASSERT_TRUE(expense);
    auto* window = openScheduled(TransactionsVC::Expense);
    window->setTransactionToEdit(expense);
    // Changing the tab after loading the expense moves the edit to the transfer form, which has to
    // keep the schedule's account as its source.
    window->tabChangedAction(TransactionsVC::Transfer);
    auto* tf = formOf<ScheduledTransferTransactionVC>(window, TransactionsVC::Transfer);
    EXPECT_EQ(tf->transactionFromAccount(), checking);
    // An expense has no recipient, so the destination must be chosen before the transfer can pass
    // validation.
    tf->setTransactionToAccount(savings);
    tf->amountBox()->setFromAmount(60);
    tf->tapDoneStep1Transfer();
    // The screen hears of an update, although the kind change leaves a different schedule in the
    // store.
    ASSERT_EQ(screen.updated.size(), 1u);
    const auto all = part->scheduledTransactionsHandlersArray();
    // Exactly one schedule remains: the transfer is there and the expense is gone, so the bill is
    // not counted twice.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front()->type(), 4);
    EXPECT_EQ(all.front()->recipientAccountOrNone(), savings);
    EXPECT_DOUBLE_EQ(all.front()->amount(), -60);
    // The test still holds the old object. Being marked deleted or having lost its account both
    // count as removed.
    EXPECT_TRUE(expense->isDeleted() || !expense->account());
}

TEST_F(ScheduledFormsTest, TransfersNameThemselvesAndLoanPaymentsBringTheirCategories)
{
    auto cash = testsupport::AccountEntry().name(QStringLiteral("Wallet")).currency(QStringLiteral("USD")).createCash(*facade, user);
    auto* tf = formOf<ScheduledTransferTransactionVC>(openScheduled(TransactionsVC::Transfer), TransactionsVC::Transfer);
    // The window was opened without an account, so both ends are set by hand; the automatic text
    // needs both names.
    tf->setTransactionFromAccount(checking);
    tf->setTransactionToAccount(savings);
    EXPECT_EQ(tf->descriptionBox()->text(), fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {"Checking", "Savings"}));
    // Both are cash accounts here: only a non-cash source into cash reads as a withdrawal.
    tf->setTransactionToAccount(cash);
    // Nobody has typed a description, so the text follows the new destination from "Savings" to
    // "Wallet".
    EXPECT_EQ(tf->descriptionBox()->text(), fillPlaceholders(LSTR(QStringLiteral("TRANSFER_BETWEEN_A_B")), {"Checking", "Wallet"}));

    // A loan destination: principal and interest, its payee, and the split step.
    auto principal = facade->createCategoryForUser(user, QStringLiteral("Principal"), QString(), nullptr, 1);
    auto interest = facade->createCategoryForUser(user, QStringLiteral("Interest"), QString(), nullptr, 1);
    const Date start = DateHelper::dateWithYear(2030, 1, 1, 0, 0, 0);
    const Date firstDue = DateHelper::dateWithYear(2030, 2, 1, 0, 0, 0);
    auto& ctx = *facade->dataAccessor()->managedObjectContext();
    // The plan and the loan account below are given the same 1200, the same pair of twelves, the
    // same two dates and the same currency, so the instalments belong to the loan they are stored
    // with.
    const auto items = LoanAccount::generatePaymentPlan(1200, 12, 12, start, firstDue, QStringLiteral("USD"), &ctx);
    auto loan = facade->createLoanAccountForUser(user, QStringLiteral("Car loan"), QString(), 1200, QStringLiteral("USD"), 0, -1, false, false,
                                                 {}, true, QStringLiteral("car"), {}, std::nullopt, false, 12, 12, start, firstDue, checking,
                                                 principal, interest, QStringLiteral("Bank"), 0, QString(), items, nullptr, true);
    ASSERT_TRUE(loan);
    tf->setTransactionToAccount(loan);
    // The lists are compared in order, so principal has to come before interest.
    EXPECT_EQ(tf->categories(), (TransactionBaseVC::CategoryList{principal, interest}));
    const auto basic = tf->fieldsForCustomFormSectionType(0);
    EXPECT_NE(std::find(basic.begin(), basic.end(), tf->categoryBox()), basic.end()) << "a loan shows its categories";
    // The test plays the part of the form's own events: it marks the previous destination as a
    // loan, changes the destination and then reports the change. The categories are checked only
    // after that report.
    tf->setWasLoan(true);
    tf->setTransactionToAccount(savings);
    tf->fieldDidChanged(tf->accountBox());
    EXPECT_TRUE(tf->categories().empty()) << "back to an ordinary destination";
    const auto plain = tf->fieldsForCustomFormSectionType(0);
    EXPECT_EQ(std::find(plain.begin(), plain.end(), tf->categoryBox()), plain.end());
}

TEST_F(ScheduledFormsTest, ConvertingTakesTheSplitOnlyIntoTheFormOfItsKind)
{
    // The source is an ordinary income, not a schedule. Its one category carries the full 900, so
    // a split that went missing would show.
    auto income = facade->createDepositTransactionForAccount(checking, QString(), QStringLiteral("Salary"), QString(), QStringLiteral("USD"),
                                                             std::nullopt, 900, 900, 0, DateHelper::dateWithYear(2030, 5, 1, 9, 0, 0), {rent},
                                                             {900}, QString(), {}, QString(), {}, QString());
    ASSERT_TRUE(income);
    auto* window = openScheduled(TransactionsVC::Income, checking);
    window->setTransactionToConvert(income);
    auto* deposit = formOf<ScheduledDepositTransactionVC>(window, TransactionsVC::Income);
    // Both forms belong to the same window, so this one could have received the split too; an
    // income category must not end up on an expense.
    auto* expense = formOf<ScheduledWithdrawTransactionVC>(window, TransactionsVC::Expense);
    EXPECT_EQ(deposit->amountBox()->fromAmount(), 900.0);
    EXPECT_EQ(deposit->categories().size(), 1u);
    EXPECT_TRUE(expense->categories().empty());
    EXPECT_EQ(deposit->transactionDescription(), QStringLiteral("Salary"));
    // The date is taken over with its time of day, 9:00, not just the day.
    EXPECT_EQ(deposit->transactionDate(), DateHelper::dateWithYear(2030, 5, 1, 9, 0, 0));
}

TEST_F(ScheduledFormsTest, DeletingAsksFirstAndCancelDeletesNothing)
{
    auto expense = schedule(TalloraManagerST::Kind::Withdraw, -60);
    auto* window = openScheduled(TransactionsVC::Expense);
    window->setTransactionToEdit(expense);
    auto* form = formOf<ScheduledWithdrawTransactionVC>(window, TransactionsVC::Expense);
    // The answer has to be set before the tap, because the alert is answered while tapDelete runs
    // and the checks follow at once.
    answerWithAction = false;
    form->tapDelete();
    EXPECT_EQ(alerts.back(), QStringLiteral("ALERT_DELETE_ST"));
    EXPECT_TRUE(screen.deleted.empty());
    EXPECT_TRUE(form->doneButton()->isEnabled()) << "buttons back after the answer";
    answerWithAction = true;
    // The same form is used again, which shows that a cancelled deletion leaves it fully usable.
    form->tapDelete();
    ASSERT_EQ(screen.deleted.size(), 1u);
    // The store is checked besides the screen's list, so a deletion that was only reported would
    // not pass.
    EXPECT_TRUE(part->scheduledTransactionsHandlersArray().empty());
}

} // namespace
