// The expense form over the real facade: what a save hands to the library
// (one account and category, several through the split step, another typed
// currency, an edit), what it writes to the store, what stops a save (bad
// fields, a duplicate cheque, a library that refuses) and the closing steps
// on the form's clock.
#include "FormFixture.h"

#include "app/transactions/forms/SplitPaymentTables.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/ScheduledTransactionHandler.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <map>

namespace {

// A 40.00 expense of the form over Fuel and Rent, and over the accounts given
// (none: the form's own one), taken to the split step.
void fillAndGoToSplitStep(WithdrawTransactionVC* form, const std::vector<std::shared_ptr<TLAccount>>& accounts,
                          const std::vector<std::shared_ptr<TLCategory>>& categories)
{
    if (!accounts.empty()) {
        form->accountBox()->setSelectedAccounts(accounts);
        // The selection is set from code, so the form is told of the change by hand before any
        // later field is filled; the tests below that pick several accounts do the same.
        form->fieldDidChanged(form->accountBox());
    }
    form->payeeBox()->setPayee(QStringLiteral("Shop"));
    form->amountBox()->setFromAmount(40);
    form->categoryBox()->setSelectedCategories(categories);
    form->tapDoneStep1();
    // The move to the split step runs on the UI clock, which stands still unless a test advances
    // it; 0.6 s brings it to its end, so callers can read step 2 as soon as this returns.
    platform::ui::UiClock::shared().advance(0.6);
}

// Adds from left to right and gives 0 for an empty list. Shares that are not whole cents pick up
// binary rounding on the way, so callers compare the result with a tolerance.
double sum(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return s;
}

} // namespace

// The sign rule of edit and duplicate, per source kind.
TEST(ExpenseSignRule, AmountsShownPerKind)
{
    using K = TransactionBaseVC::SourceKind;
    // The pair `original`, `amount` goes in and `from`, `to` is what the form should show. For an
    // expense the sign follows `amount`, turned round: 10.0 with -9.2 shows 10.0 and 9.2, while
    // 10.0 with 10.0 shows -10.0 twice. Income takes the sign of `amount` as it stands, so 40.0
    // with -40.0 shows -40.0 in both places.
    struct Case {
        const char* name;
        K kind;
        double original, amount, from, to;
    } cases[] = {
        {"ordinary expense shows positive", K::Expense, 25.0, -25.0, 25.0, 25.0},
        {"expense stored positive shows negative", K::Expense, 10.0, 10.0, -10.0, -10.0},
        {"converted expense keeps both amounts", K::Expense, 10.0, -9.2, 10.0, 9.2},
        {"income shows its stored sign", K::Income, 40.0, 40.0, 40.0, 40.0},
        {"negative income stays negative", K::Income, 40.0, -40.0, -40.0, -40.0},
        {"other kinds show absolute values", K::Other, -5.0, -5.0, 5.0, 5.0},
    };
    for (const auto& c : cases) {
        // The rule is a static function of the kind and two numbers, so it is tested as a plain
        // TEST, without a form, store or clock.
        const SignedAmounts a = TransactionBaseVC::amountsForSource(c.kind, c.original, c.amount);
        EXPECT_DOUBLE_EQ(a.fromAmount, c.from) << c.name;
        EXPECT_DOUBLE_EQ(a.toAmount, c.to) << c.name;
    }
}

using ExpenseFormTest = FormFixture;

// The short path: with one account and one category there is nothing to split, so the first Done
// tap saves at once. The test looks at the same save from three sides: the request handed over,
// the expense read back from the store, and the form's closing on the clock.
TEST_F(ExpenseFormTest, OneAccountOneCategorySavesAndCloses)
{
    auto* form = openExpense(checking);
    form->payeeBox()->setPayee(QStringLiteral("Corner shop"));
    form->amountBox()->setFromAmount(12.50);
    form->categoryBox()->setSelectedCategories({fuel});
    form->tapDoneStep1();

    ASSERT_TRUE(form->lastRequest());
    const ExpenseSaveRequest& r = *form->lastRequest();
    EXPECT_EQ(r.accounts, std::vector<std::shared_ptr<TLAccount>>{checking});
    // The single account and the single category each carry the whole 12.50. Nothing is divided,
    // so exact equality holds here.
    EXPECT_EQ(r.accountsMoney, std::vector<double>{12.50});
    EXPECT_EQ(r.categoriesMoney, std::vector<double>{12.50});
    EXPECT_EQ(r.amountCurrency, QStringLiteral("USD"));
    EXPECT_EQ(r.fee, 0.0);
    // A null `transactionToEdit` is what marks the request as a new expense; the edit test below
    // expects the edited transaction in its place.
    EXPECT_FALSE(r.transactionToEdit);

    const auto stored = expensesOf(checking);
    ASSERT_EQ(stored.size(), 1u);
    // The request carries the amount as typed, 12.50, and the stored expense holds it negated.
    // Checks on `lastRequest()` therefore use positive numbers and checks on `expensesOf` negative
    // ones.
    EXPECT_DOUBLE_EQ(stored.front()->amount(), -12.50);
    ASSERT_TRUE(stored.front()->payee());
    EXPECT_EQ(stored.front()->payee()->name(), QStringLiteral("Corner shop"));
    EXPECT_EQ(stored.front()->categoriesArray(), std::vector<std::shared_ptr<TLCategory>>{fuel});
    EXPECT_FALSE(form->doneButton()->isEnabled()) << "no second save while the form closes";

    // The save is already in the store at this point, but closing waits for the clock, so the
    // dismissal count must still be 0 until the next line moves time on.
    EXPECT_EQ(parent.dismissed, 0);
    clock->advance(0.1);
    EXPECT_EQ(parent.dismissed, 1) << "closes 0.1 s after the save";
    // A second tap cannot save again.
    form->tapDone(0);
    // `tapDone` was called directly, not through the disabled button, so the unchanged count shows
    // that the form itself turns a second save away.
    EXPECT_EQ(expensesOf(checking).size(), 1u);
}

// The long path: step 1 only prepares the split, the user corrects one row in each table, and step
// 2 saves one expense per account. The order of the rows matters throughout, because the shares
// are matched to accounts and categories by index.
TEST_F(ExpenseFormTest, TwoAccountsTwoCategoriesGoThroughTheSplitStep)
{
    auto* form = openExpense(checking);
    form->accountBox()->setSelectedAccounts({checking, savings});
    form->fieldDidChanged(form->accountBox());
    form->payeeBox()->setPayee(QStringLiteral("Market"));
    form->amountBox()->setFromAmount(100.0);
    // Chosen against the tree's order: the split follows the tree.
    form->categoryBox()->setSelectedCategories({rent, fuel});
    // With several accounts and categories chosen the first step no longer saves, and the button
    // says so. Comparing through `LSTR` keeps the check independent of the language in use.
    EXPECT_EQ(form->doneButton()->title(), LSTR(QStringLiteral("BTN_NEXT")));

    form->tapDoneStep1();
    finishFlip();
    ASSERT_TRUE(form->isStep2Shown());
    EXPECT_TRUE(expensesOf(checking).empty()) << "step 1 of a split saves nothing";
    EXPECT_FALSE(form->accountSplitersFrameView()->hidden());
    EXPECT_FALSE(form->categoriesSplitersFrameView()->hidden());
    // The box was given rent, fuel and now returns fuel, rent. From here on index 0 means fuel,
    // which the row edits and the expected shares below rely on.
    EXPECT_EQ(form->categoryBox()->selectedCategories(), (std::vector<std::shared_ptr<TLCategory>>{fuel, rent}));

    // The user gives the first account 70 and the first category 30.
    auto& accounts = form->accountsSplitPaymentViewController()->rows();
    // A session is opened on the row before its amount is changed, and the form is told
    // afterwards, as happens when a user moves that row. Setting row 0 to 70 of 100 leaves 30 for
    // the other account.
    accounts.beginSession(0);
    accounts.changeAmount(0, 70, true);
    form->splitPaymentDidChange(form->accountsSplitPaymentViewController());
    auto& categories = form->categoriesFlatSplitPaymentViewController()->rows();
    categories.beginSession(0);
    // Row 0 is fuel, so fuel gets 30 and rent takes up the remaining 70.
    categories.changeAmount(0, 30, true);
    form->splitPaymentDidChange(form->categoriesFlatSplitPaymentViewController());

    form->tapDoneStep2();
    ASSERT_TRUE(form->lastRequest());
    const ExpenseSaveRequest& r = *form->lastRequest();
    EXPECT_EQ(r.accountsMoney, (std::vector<double>{70, 30}));
    EXPECT_EQ(r.categoriesMoney, (std::vector<double>{30, 70}));
    EXPECT_EQ(r.categories, (std::vector<std::shared_ptr<TLCategory>>{fuel, rent}));
    EXPECT_TRUE(r.checkbookNumber.isNull()) << "no cheque number over two accounts";

    // The 100 becomes two expenses, 70 and 30. With fuel and rent at 30 to 70, the proportional
    // lines are 21 and 49 for checking, and 9 and 21 for savings. The sums below are negative
    // because stored expenses are.
    const auto a = expensesOf(checking), b = expensesOf(savings);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_DOUBLE_EQ(a.front()->amount(), -70.0);
    EXPECT_DOUBLE_EQ(b.front()->amount(), -30.0);
    // Each expense's lines keep the category proportions and add up to it.
    EXPECT_NEAR(sum(a.front()->categoriesMoneyArray()), -70.0, 1e-9);
    EXPECT_NEAR(sum(b.front()->categoriesMoneyArray()), -30.0, 1e-9);
}

// Several accounts and categories with an amount typed in a currency that
// is not the accounts': total, shares and lines all travel in the typed
// currency, so each expense's lines add up to it.
TEST_F(ExpenseFormTest, ForeignTypedCurrencyKeepsLinesAddingUp)
{
    const auto rates = CurrencyConverter::sharedCurrencyConverter()->currenciesDictionary();
    // The test needs a conversion from EUR into the accounts' currency. Without a positive rate
    // there is nothing to convert with, so it is skipped and not failed.
    if (!rates.contains(QStringLiteral("EUR")) || rates.value(QStringLiteral("EUR")) <= 0)
        GTEST_SKIP() << "no EUR rate in the test table";
    auto* form = openExpense(checking);
    form->accountBox()->setSelectedAccounts({checking, savings});
    form->fieldDidChanged(form->accountBox());
    form->amountBox()->setFromCurrency(QStringLiteral("EUR"));
    // The form handles the new currency before the amount is set, so the 50.0 that follows is an
    // amount in EUR.
    form->fieldDidChanged(form->amountBox());
    form->amountBox()->setFromAmount(50.0);
    form->payeeBox()->setPayee(QStringLiteral("Abroad"));
    form->categoryBox()->setSelectedCategories({fuel, rent});
    form->tapDoneStep1();
    finishFlip();
    // No row is touched in step 2, so the shares checked below are the ones the form proposes
    // itself.
    form->tapDoneStep2();
    ASSERT_TRUE(form->lastRequest());
    const ExpenseSaveRequest& r = *form->lastRequest();
    EXPECT_EQ(r.amountCurrency, QStringLiteral("EUR"));
    EXPECT_DOUBLE_EQ(r.amount, 50.0);
    // Both lists add up to the typed 50.0, not to its converted value; a list converted too early
    // would miss this sum by the exchange rate.
    EXPECT_NEAR(sum(r.accountsMoney), 50.0, 1e-9);
    EXPECT_NEAR(sum(r.categoriesMoney), 50.0, 1e-9);
    for (const auto& account : {checking, savings}) {
        const auto made = expensesOf(account);
        ASSERT_EQ(made.size(), 1u);
        // Lines and amount are both negative, so they are compared directly. The tolerance lies
        // just above one cent, so a difference of a single cent from rounding passes, even with
        // the binary error on top.
        EXPECT_NEAR(sum(made.front()->categoriesMoneyArray()), made.front()->amount(), 0.011);
    }
    // The warning about the converted amount may or may not have been shown by now, but an alert
    // list without it would mean that something else went wrong. After the clock passes 0.1 s it
    // must be there.
    EXPECT_TRUE(alerts.isEmpty() || alerts.contains(QStringLiteral("ALERT_CONVERTED_AMOUNT_WARNING")));
    clock->advance(0.1);
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_CONVERTED_AMOUNT_WARNING")));
}

// The amount is the one thing changed on the form, so the fee of 1.5 in the request and in the
// store can come only from the edited transaction.
TEST_F(ExpenseFormTest, EditKeepsTheTransactionsOwnFee)
{
    auto t = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Card")).amount(20).originalAmount(20)
                 .originalCurrency(QStringLiteral("USD")).fee(1.5).split({fuel}, {20}).createWithdraw(*facade);
    ASSERT_TRUE(t);
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    windows.back()->setTransactionToEdit(t);
    auto* form = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
    // The form reports to the fixture's parent, which counts dismissals and requests for a new
    // form.
    form->setParent(&parent);
    EXPECT_DOUBLE_EQ(form->amountBox()->fromAmount().value_or(0), 20.0) << "an expense shows positive";
    EXPECT_EQ(form->registerExpensesLabel()->stringValue(), LSTR(QStringLiteral("LBL_EXPENSE_EDIT_TITLE")));
    // The check above would also pass if both sides gave back the bare key, so this one makes sure
    // that the key really has a text.
    EXPECT_NE(LSTR(QStringLiteral("LBL_EXPENSE_EDIT_TITLE")), QStringLiteral("LBL_EXPENSE_EDIT_TITLE"));
    EXPECT_EQ(form->categoryBox()->selectedCategories(), std::vector<std::shared_ptr<TLCategory>>{fuel});
    form->amountBox()->setFromAmount(22.0);
    form->tapDoneStep1();
    ASSERT_TRUE(form->lastRequest());
    EXPECT_EQ(form->lastRequest()->transactionToEdit, t);
    EXPECT_DOUBLE_EQ(form->lastRequest()->fee, 1.5);
    // One expense remains after the save, so the edit changed the stored one and added none. The
    // amount is -22.0 with the fee of 1.5 kept beside it, not worked into it.
    const auto stored = expensesOf(checking);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.front()->amount(), -22.0);
    EXPECT_DOUBLE_EQ(stored.front()->fee(), 1.5);
}

// Bad input flags the fields and writes nothing.
TEST_F(ExpenseFormTest, InvalidFieldsWriteNothing)
{
    // `fill` spoils one part of an otherwise valid form, and `flagged` names the field that should
    // be reported for it. Both take the form as a parameter because each case opens its own.
    struct Case {
        const char* name;
        std::function<void(WithdrawTransactionVC*)> fill;
        std::function<TransactionDataSelectorField*(WithdrawTransactionVC*)> flagged;
    } cases[] = {
        {"no account", [](WithdrawTransactionVC* f) { f->accountBox()->setSelectedAccounts({}); },
         [](WithdrawTransactionVC* f) -> TransactionDataSelectorField* { return f->accountBox(); }},
        {"empty amount", [](WithdrawTransactionVC* f) { f->amountBox()->setFromAmount(std::nullopt); },
         [](WithdrawTransactionVC* f) -> TransactionDataSelectorField* { return f->amountBox(); }},
        {"zero amount", [](WithdrawTransactionVC* f) { f->amountBox()->setFromAmount(0.0); },
         [](WithdrawTransactionVC* f) -> TransactionDataSelectorField* { return f->amountBox(); }},
        {"parent category with children", [this](WithdrawTransactionVC* f) { f->categoryBox()->setSelectedCategories({food}); },
         [](WithdrawTransactionVC* f) -> TransactionDataSelectorField* { return f->categoryBox(); }},
        {"no description, payee or category", [](WithdrawTransactionVC* f) {
             // The valid starting form already has a payee and a category but no description, so
             // both must be emptied before the missing description counts as an error.
             f->payeeBox()->setPayee(QString());
             f->categoryBox()->setSelectedCategories({});
         },
         [](WithdrawTransactionVC* f) -> TransactionDataSelectorField* { return f->descriptionBox(); }},
    };
    for (const auto& c : cases) {
        auto* form = openExpense(checking);
        form->payeeBox()->setPayee(QStringLiteral("Shop"));
        form->amountBox()->setFromAmount(5);
        form->categoryBox()->setSelectedCategories({fuel});
        // This runs after the valid values are in place, so the fault under test is the one thing
        // wrong with the form. Filling in the other order would overwrite it.
        c.fill(form);
        const auto invalid = form->validateFields();
        // The expected field has to be among the reported ones; the case does not fail if others
        // are reported with it.
        EXPECT_NE(std::find(invalid.begin(), invalid.end(), c.flagged(form)), invalid.end()) << c.name;
        form->tapDoneStep1();
        // `validateFields` only reports. The tap before this line shows that the save path obeys
        // the same rules and stops before a request is made.
        EXPECT_FALSE(form->lastRequest()) << c.name;
    }
    EXPECT_TRUE(expensesOf(checking).empty());
}

// The same form is filled twice against an older cheque with number 101, first with the alert
// answered by Cancel, then by Continue. The history count moves from 1 (the older cheque) to 2,
// and stays there after one more tap.
TEST_F(ExpenseFormTest, DuplicateChequeAsksAndSavesOnlyOnContinue)
{
    auto account = testsupport::AccountEntry().name(QStringLiteral("Cheques")).currency(QStringLiteral("USD")).checkbookRegister(true)
                       .createCash(*facade, user);
    testsupport::TransactionEntry().account(account).description(QStringLiteral("Older")).amount(3).checkNumber(QStringLiteral("101"))
        .createWithdraw(*facade);
    auto fill = [&](WithdrawTransactionVC* form) {
        form->payeeBox()->setPayee(QStringLiteral("Landlord"));
        form->amountBox()->setFromAmount(800);
        form->categoryBox()->setSelectedCategories({rent});
        // The account change is handled before the cheque number is typed, so 101 is what the form
        // holds when it is saved.
        form->fieldDidChanged(form->accountBox());
        form->checkBox()->setText(QStringLiteral("101"));
    };
    auto* first = openExpense(account);
    fill(first);
    first->tapDoneStep1();
    // The fixture answers the alert during the tap, so its outcome can be read straight after it.
    // `answerWithAction` has not been set yet, which makes this answer Cancel.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_DUPLICATE_CHECKBOOK_NUMBER")});
    EXPECT_FALSE(first->lastRequest()) << "Cancel saves nothing";
    EXPECT_TRUE(first->doneButton()->isEnabled()) << "Save is enabled again";
    EXPECT_EQ(account->transactionsHistory().size(), 1u);

    // Emptied so that the comparison below sees the alerts of the second form alone; the older
    // entry would make the lists differ.
    alerts.clear();
    answerWithAction = true;
    auto* second = openExpense(account);
    fill(second);
    second->tapDoneStep1();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_DUPLICATE_CHECKBOOK_NUMBER")});
    ASSERT_TRUE(second->lastRequest());
    EXPECT_EQ(second->lastRequest()->checkbookNumber, QStringLiteral("101"));
    EXPECT_EQ(account->transactionsHistory().size(), 2u) << "Continue saves once";
    EXPECT_FALSE(second->doneButton()->isEnabled()) << "a saved form stays disabled after the alert closes";
    second->tapDoneStep1();
    EXPECT_EQ(account->transactionsHistory().size(), 2u) << "no second save";
}

// An expense the library refuses keeps the form open.
TEST_F(ExpenseFormTest, RefusedExpenseKeepsTheFormOpen)
{
    auto* form = openExpense(checking);
    form->accountBox()->setSelectedAccounts({checking, euros});
    form->fieldDidChanged(form->accountBox());
    form->amountBox()->setFromCurrency(QStringLiteral("XQZ"));
    form->amountBox()->setFromAmount(40);
    form->payeeBox()->setPayee(QStringLiteral("Nowhere"));
    form->categoryBox()->setSelectedCategories({fuel});
    // The account shares are put in by hand, 20 and 20 for the 40 typed, and `tapDone(1)` is
    // called directly, so the save is tried without going through the split step.
    form->transactionAccountsMoneyArray() = {20, 20};
    form->tapDone(1);
    // The converter is shared by the whole process, so the made-up code is taken out again before
    // it can reach later tests.
    CurrencyConverter::sharedCurrencyConverter()->removeCurrency(QStringLiteral("XQZ"));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("ALERT_EXPENSE_NOT_SAVED")});
    EXPECT_FALSE(form->hasSaved());
    // Either button will do: what matters is that the user can try again, whichever step the form
    // is showing.
    EXPECT_TRUE(form->doneButton()->isEnabled() || form->doneButtonView2()->isEnabled());
    // A saved form closes after 0.1 s, so a full second leaves ample time for a wrong closing to
    // show up.
    clock->advance(1.0);
    EXPECT_EQ(parent.dismissed, 0) << "the form stays open";
    EXPECT_TRUE(expensesOf(checking).empty());
    EXPECT_TRUE(expensesOf(euros).empty());
}

// Ctrl+Return on a new expense saves and asks the window for a fresh one;
// on an edit it does nothing.
TEST_F(ExpenseFormTest, SaveAndNewAsksForAFreshForm)
{
    auto* form = openExpense(checking);
    form->payeeBox()->setPayee(QStringLiteral("Bakery"));
    form->amountBox()->setFromAmount(4);
    form->categoryBox()->setSelectedCategories({fuel});
    // The expense is stored during this call, while closing and the request for a new form wait
    // for the clock. That is why the store is checked before time is advanced and the parent's
    // counters after.
    form->saveAndStartNew();
    EXPECT_EQ(expensesOf(checking).size(), 1u);
    clock->advance(0.1);
    EXPECT_EQ(parent.dismissed, 1);
    EXPECT_EQ(parent.newOnes, 1);

    // The expense just saved serves as the source for the edit form, where the same shortcut must
    // not produce a request.
    auto t = expensesOf(checking).front();
    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    windows.back()->setTransactionToEdit(t);
    auto* edit = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
    edit->saveAndStartNew();
    EXPECT_FALSE(edit->lastRequest());
}

// Duplicating dates the copy today in an account used lately and keeps the
// source's date in one left alone for two weeks or more; the copy gets new
// pictures of the receipts, while an edit shows the stored receipts.
TEST_F(ExpenseFormTest, DuplicateDatesAndReceipts)
{
    QByteArray png;
    {
        // The buffer writes into `png`, and the block closes it before the bytes are used. The
        // pixels are not set because the test looks at the number of pictures and their `stored`
        // flag, not at their content.
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage(8, 8, QImage::Format_RGB32).save(&buffer, "PNG");
    }
    // Twenty days back is clearly past the two-week limit.
    const Date old = Date::now().dateByAddingTimeInterval(-20 * 86400.0);
    auto quiet = testsupport::TransactionEntry().account(savings).description(QStringLiteral("Old")).amount(9).originalAmount(9)
                     .date(old).images({png}).createWithdraw(*facade);
    // This source has the same old date as the first one. What separates the two cases is the
    // expense of yesterday that follows, which makes checking an account in recent use.
    auto busySource = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Old too")).amount(9)
                          .originalAmount(9).date(old).createWithdraw(*facade);
    testsupport::TransactionEntry().account(checking).description(QStringLiteral("Yesterday")).amount(1).originalAmount(1)
        .date(Date::now().dateByAddingTimeInterval(-86400.0)).createWithdraw(*facade);
    ASSERT_TRUE(quiet && busySource);

    struct Case {
        const char* name;
        std::shared_ptr<WithdrawTransaction> source;
        bool keepsDate;
    } cases[] = {{"account left alone keeps the date", quiet, true}, {"account used yesterday dates today", busySource, false}};
    for (const auto& c : cases) {
        windows.push_back(TransactionsVC::createWithAccount(c.source->account(), false, TransactionsVC::Expense));
        windows.back()->setTransactionToDuplicate(c.source);
        auto* form = windows.back()->formForKind(TransactionsVC::Expense);
        EXPECT_FALSE(form->isEditMode()) << c.name;
        EXPECT_DOUBLE_EQ(form->amount(), 9.0) << c.name;
        // Dates are compared with some slack because time passes between filling the form and this
        // check. The 60 and 120 seconds are tiny against the 20 days between the two possible
        // outcomes.
        const double shown = form->transactionDate().timeIntervalSince1970();
        if (c.keepsDate)
            EXPECT_NEAR(shown, old.timeIntervalSince1970(), 60.0) << c.name;
        else
            EXPECT_NEAR(shown, Date::now().timeIntervalSince1970(), 120.0) << c.name;
    }
    // The first window opened in this test belongs to the first case, whose source is the expense
    // with a receipt.
    auto* copy = windows.front()->formForKind(TransactionsVC::Expense);
    ASSERT_EQ(copy->images().size(), 1u);
    EXPECT_FALSE(copy->images().front().stored) << "a copy gets a new picture";

    windows.push_back(TransactionsVC::createWithAccount(savings, false, TransactionsVC::Expense));
    windows.back()->setTransactionToEdit(quiet);
    auto* edit = windows.back()->formForKind(TransactionsVC::Expense);
    ASSERT_EQ(edit->images().size(), 1u);
    // The same expense gives the opposite flag here: the edit refers to the picture in the store,
    // where the duplicate above holds a picture of its own still to be saved.
    EXPECT_TRUE(edit->images().front().stored) << "an edit shows the stored receipt";
}

// Each split table's hint shows all its lines, in English and in German
// (where it wraps to two), and its table starts below it.
TEST_F(ExpenseFormTest, SplitHintsShowEveryLineAboveTheirTables)
{
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QString::fromLatin1(language)));
        auto* form = openExpense(checking);
        // The form takes its texts while it is built, so the shared localizer can go back to
        // English at once. Doing it here, before any assertion that may end the test, keeps German
        // from leaking into later tests.
        StringsLocalizer::sharedStringsLocalizer()->setLocalizationCode(QStringLiteral("en"));
        fillAndGoToSplitStep(form, {checking, savings}, {fuel, rent});
        ASSERT_TRUE(form->isStep2Shown());
        const struct {
            View* frame;
            TextField* hint;
            View* table;
        } parts[] = {{form->accountSplitersFrameView(), form->accountsSplitInstructLabel(), form->accountsSplitPaymentViewController()->view()},
                     {form->categoriesSplitersFrameView(), form->categoriesSplitInstructLabel(),
                      form->categoriesFlatSplitPaymentViewController()->view()}};
        for (const auto& part : parts) {
            const auto hint = part.hint->frame(), table = part.table->frame(), frame = part.frame->bounds();
            // `heightForWidth` gives the height the text needs at the width it really has, so a
            // lower frame would cut off a line.
            EXPECT_GE(hint.size.height, part.hint->heightForWidth(hint.size.width)) << part.hint->stringValue().toStdString();
            EXPECT_LE(hint.origin.y + hint.size.height, frame.size.height) << "the hint stays inside its frame";
            // The y axis points upwards: a view's top edge is its origin plus its height, and a
            // view lies below another when that edge does not pass the other's origin.
            EXPECT_LE(table.origin.y + table.size.height, hint.origin.y) << "the table starts below the hint";
            EXPECT_GT(table.size.height, 40.0) << "the table keeps room for its rows";
        }
        if (QLatin1String(language) == QLatin1String("de")) {
            EXPECT_GT(form->categoriesSplitInstructLabel()->frame().size.height, 30.0) << "the German hint takes two lines";
        }
    }
}

// Step 2 shows the frames the choice needs and starts from the edited
// expense's own lines while amount, currency and categories are unchanged.
TEST_F(ExpenseFormTest, SplitStepFramesAndTakenOverLines)
{
    {
        auto* form = openExpense(checking);
        // An empty account list keeps the form's single account, so only the categories need a
        // table.
        fillAndGoToSplitStep(form, {}, {fuel, rent});
        ASSERT_TRUE(form->isStep2Shown());
        EXPECT_TRUE(form->accountSplitersFrameView()->hidden());
        ASSERT_FALSE(form->categoriesSplitersFrameView()->hidden());
        const auto holder = form->categoriesSplitersFrameView()->superview()->bounds();
        EXPECT_EQ(form->categoriesSplitersFrameView()->frame().size.height, holder.size.height) << "categories take the whole holder";
        EXPECT_EQ(form->transactionAccountsMoneyArray(), std::vector<double>{40}) << "one account holds the total";
        // The proposal divides evenly: 40 over two categories gives 20 each.
        EXPECT_EQ(form->categoriesFlatSplitPaymentViewController()->splitPaymentsArray(), (std::vector<double>{20, 20}));
    }
    {
        auto* form = openExpense(checking);
        fillAndGoToSplitStep(form, {checking, savings}, {fuel, rent});
        const auto holder = form->categoriesSplitersFrameView()->superview()->bounds();
        const auto a = form->accountSplitersFrameView()->frame(), c = form->categoriesSplitersFrameView()->frame();
        // With y pointing upwards, the frame that starts at half the height is the upper one and
        // the frame at 0 the lower.
        EXPECT_EQ(a.origin.y, holder.size.height / 2) << "accounts above";
        EXPECT_EQ(c.origin.y, 0.0) << "categories below";
        EXPECT_EQ(a.size.height, holder.size.height / 2);
        EXPECT_EQ(c.size.height, holder.size.height / 2);
    }
    auto edited = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Split")).amount(100).originalAmount(100)
                      .originalCurrency(QStringLiteral("USD")).split({fuel, rent}, {60, 40}).createWithdraw(*facade);
    ASSERT_TRUE(edited);
    // `fuelAndRent` is read in the unchanged case alone, so the other case leaves it empty.
    struct Case {
        const char* name;
        double amount;
        std::vector<double> fuelAndRent;
    } cases[] = {{"unchanged: the stored lines", 100.0, {60, 40}}, {"changed amount: near-equal shares of the new total", 100.01, {}}};
    for (const auto& k : cases) {
        windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
        windows.back()->setTransactionToEdit(edited);
        auto* form = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
        form->setParent(&parent);
        // The unchanged case sets the same 100.0 again. Writing the field does not by itself
        // discard the stored lines; a different value does.
        form->amountBox()->setFromAmount(k.amount);
        form->tapDoneStep1();
        finishFlip();
        ASSERT_TRUE(form->isStep2Shown()) << k.name;
        auto* split = form->categoriesFlatSplitPaymentViewController();
        const auto& cats = split->categoriesArray();
        const auto& money = split->splitPaymentsArray();
        ASSERT_EQ(cats.size(), 2u) << k.name;
        // Looking shares up by category keeps the check independent of the order in which the
        // table lists them.
        std::map<std::shared_ptr<TLCategory>, double> byCategory{{cats[0], money[0]}, {cats[1], money[1]}};
        if (k.amount == 100.0) {
            EXPECT_NEAR(byCategory[fuel], k.fuelAndRent[0], 1e-9) << k.name;
            EXPECT_NEAR(byCategory[rent], k.fuelAndRent[1], 1e-9) << k.name;
        } else {
            EXPECT_NEAR(money[0] + money[1], k.amount, 1e-9) << k.name;
            // 100.01 has no equal halves in whole cents; shares of 50.01 and 50.00 differ by one
            // cent. The limit allows that cent plus binary error, and does not fix which row gets
            // it.
            EXPECT_LE(std::fabs(money[0] - money[1]), 0.0100001) << k.name;
        }
    }
}

// Executing a scheduled expense fills the form from it (a zero amount leaves
// the typed one) and saves through the facade with the scheduled transaction.
TEST_F(ExpenseFormTest, ExecutingAScheduledExpense)
{
    // Due tomorrow, so the date taken from the scheduled expense cannot be mistaken for today's
    // within the 60 seconds allowed below.
    const Date due = Date::now().dateByAddingTimeInterval(86400);
    auto* da = facade->dataAccessor();
    // The scheduled amount and its line are negative, like those of stored expenses; the form is
    // expected to show 40.0.
    auto handler = da->createScheduledWithdrawTransactionHandlerIsRepeatable(false, due, 1, 8, QStringLiteral("Rent"), QStringLiteral("May"),
                                                                             {rent}, {-40}, -40, 0, QStringLiteral("USD"), false);
    ASSERT_TRUE(handler);
    handler->setAccount(checking);
    auto zero = da->createScheduledWithdrawTransactionHandlerIsRepeatable(false, due, 1, 8, QStringLiteral("Open"), QString(), {rent}, {0},
                                                                          0, 0, QStringLiteral("USD"), false);
    zero->setAccount(checking);

    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    auto* form = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
    // The 7 has to be typed before the execution, since the case is about what the execution
    // leaves in place.
    form->amountBox()->setFromAmount(7);
    windows.back()->executeTransaction(zero);
    EXPECT_DOUBLE_EQ(form->amount(), 7.0) << "a zero amount keeps the typed one";

    windows.push_back(TransactionsVC::createWithAccount(checking, false, TransactionsVC::Expense));
    windows.back()->executeTransaction(handler);
    form = qobject_cast<WithdrawTransactionVC*>(windows.back()->formForKind(TransactionsVC::Expense));
    form->setParent(&parent);
    EXPECT_DOUBLE_EQ(form->amount(), 40.0);
    EXPECT_EQ(form->transactionDescription(), QStringLiteral("Rent"));
    EXPECT_EQ(form->memo(), QStringLiteral("May"));
    EXPECT_EQ(form->categories(), std::vector<std::shared_ptr<TLCategory>>{rent});
    EXPECT_NEAR(form->transactionDate().timeIntervalSince1970(), due.timeIntervalSince1970(), 60.0);
    form->tapDoneStep1();
    ASSERT_TRUE(form->lastRequest());
    // The request must carry the very same object, so pointers are compared; the cast only brings
    // both sides to one type.
    EXPECT_EQ(form->lastRequest()->scheduledTransactionHandler, std::static_pointer_cast<ScheduledTransactionHandler>(handler));
    const auto made = expensesOf(checking);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front()->flags(), 1) << "made by a scheduled transaction";
}

// Picking a payee fills an empty description and the categories from the
// payee's last remembered expense; text already typed stays.
TEST_F(ExpenseFormTest, PickedPayeeFillsFromTheRememberedExpense)
{
    // Saving an expense with a payee is enough for the library to remember it, so no further
    // set-up is needed.
    auto first = testsupport::TransactionEntry().account(checking).description(QStringLiteral("Groceries")).payee(QStringLiteral("Market"))
                     .amount(20).originalAmount(20).split({fuel}, {20}).createWithdraw(*facade);
    ASSERT_TRUE(first && first->payee());
    auto market = first->payee();

    auto* empty = openExpense(checking);
    // Calls the form's handler for a picked entry directly, as if the user had chosen the payee
    // from the box's list.
    empty->transactionDataSelectorField(empty->payeeBox(), market);
    EXPECT_EQ(empty->transactionDescription(), QStringLiteral("Groceries"));
    EXPECT_EQ(empty->categories(), std::vector<std::shared_ptr<TLCategory>>{fuel});

    auto* typed = openExpense(checking);
    // Description and category are filled before the payee is picked, so both would be lost if the
    // pick overwrote what is there.
    typed->descriptionBox()->setText(QStringLiteral("Own words"));
    typed->categoryBox()->setSelectedCategories({rent});
    typed->transactionDataSelectorField(typed->payeeBox(), market);
    EXPECT_EQ(typed->transactionDescription(), QStringLiteral("Own words"));
    EXPECT_EQ(typed->categories(), std::vector<std::shared_ptr<TLCategory>>{rent}) << "chosen categories stay";
}

// An amount typed into a split row is kept to the cent and saved so, typed as
// digits in the point-of-sale style or with the decimal mark in the classic
// one; the other row takes up the rest. Typed up to the total, the row keeps
// its exact amount (not the slider's thousandth of the total), flagged.
TEST_F(ExpenseFormTest, TypedSplitAmountsAreStoredExactly)
{
    // In the point-of-sale style the last two digits are cents, so "2600" means 26.00. In the
    // classic style the same keys mean 2600, far over the total of 86.00; 26 is the last value on
    // the way that still fits, so the row stays at 26.00 and is flagged.
    struct Case {
        bool pointOfSale;
        const char* typed;
        double expected;
        bool flagged;
    } cases[] = {
        {true, "2600", 26.00, false}, {true, "3000", 30.00, false}, {true, "1000", 10.00, false},
        {false, "26.00", 26.00, false}, {false, "30.00", 30.00, false}, {false, "10.00", 10.00, false},
        {false, "2600", 26.00, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set before the form is opened, so that the form and its split rows are built with the
        // style under test.
        user->appSettings()->setUsePOSInputStyle(c.pointOfSale);
        auto* form = openExpense(checking);
        form->payeeBox()->setPayee(QStringLiteral("Market"));
        form->amountBox()->setFromAmount(86.0);
        form->categoryBox()->setSelectedCategories({fuel, rent});
        form->tapDoneStep1();
        finishFlip();
        ASSERT_TRUE(form->isStep2Shown());
        auto* split = form->categoriesFlatSplitPaymentViewController();
        // Row 1 is rent; row 0, fuel, is the one that takes up the rest.
        auto* row = split->cellForRow(1);
        ASSERT_NE(row, nullptr);
        QLineEdit* edit = row->paymentAmountField()->lineEdit();
        ASSERT_NE(edit, nullptr);
        // The row already holds its proposed share, so it is selected for the first key to replace
        // it. The keys then arrive one by one, which puts the field through each value in between.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(row->paymentAmountField()->numberValue(), c.expected);
        EXPECT_EQ(row->paymentAmountField()->isFlagged(), c.flagged);
        // Exact equality is intended: for 26.00 the rows must hold 60 and 26, with no rounding
        // error left from a share.
        EXPECT_EQ(split->splitPaymentsArray(), (std::vector<double>{86.0 - c.expected, c.expected}));
        // The slider follows the typed amount.
        EXPECT_EQ(row->paymentSlider()->doubleValue(), std::lround(1000 * c.expected / 86.0));

        form->tapDoneStep2();
        const auto stored = expensesOf(checking);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back()->categoriesMoneyArray(), (std::vector<double>{-(86.0 - c.expected), -c.expected}));
        // The account is emptied again, so that `stored.back()` in the next round is the expense
        // made in that round.
        facade->deleteTransaction(stored.back());
    }
}
