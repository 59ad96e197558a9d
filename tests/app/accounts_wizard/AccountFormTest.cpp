// The account form: the rows and titles each kind shows, the credit display
// arithmetic, the validation order with its alerts, and the one facade call
// that creates or edits each kind.
#include "WizardFixture.h"

#include "../toolkit/LocaleScope.h"
#include "../toolkit/TypeKeys.h"
#include "app/toolkit/FieldRefusal.h"

#include "core/foundation/NumberFormatHelper.h"
#include "core/model/AppSettings.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/Calendar.h"
#include "platform/ui/FieldEditor.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <numeric>

using platform::ui::FieldEditor;

namespace {

// One line of the table below. The lines are filled by position, so a new flag must be added at
// the same place in each of them. A caption counts only if its row is shown, which is why some are
// empty.
struct MatrixCase {
    const char* name;
    AccountKind kind;
    bool limit, apr, duration, start, firstDue, opening, current, autoClear, creditMode, plan, cardExpiry, addCard;
    const char* limitCaption;
    const char* startCaption;
    const char* openingCaption;
    const char* createTitle;
    const char* editTitle;
};

// Shared by the row test and the Tab test, so a new kind added here is covered by both. Loan and
// credit card use the same limit row under different captions, and loan and investment do the same
// with the start date.
const MatrixCase kMatrix[] = {
    {"cash", AccountKind::Cash, false, false, false, false, false, true, false, true, false, false, false, false, "", "",
     "LBL_OPENING_BALANCE", "CREATE_CASH_ACCOUT_TITLE", "EDIT_CASH_ACCOUT_TITLE"},
    {"cheque", AccountKind::Cheque, false, false, false, false, false, true, false, true, false, false, true, true, "", "",
     "LBL_OPENING_BALANCE", "CREATE_CHECKING_ACCOUNT_TITLE", "EDIT_CHECKING_ACCOUNT_TITLE"},
    {"savings", AccountKind::Savings, false, false, false, false, false, true, false, true, false, false, true, true, "", "",
     "LBL_OPENING_BALANCE", "CREATE_SAVING_ACCOUNT_TITLE", "EDIT_SAVING_ACCOUNT_TITLE"},
    {"credit card", AccountKind::CreditCard, true, false, false, false, false, true, false, true, true, false, true, true,
     "LBL_CREDIT_ACCOUNT_TEXT4", "", "LBL_OPENING_BALANCE", "CREATE_CREDIT_ACCOUT_TITLE", "EDIT_CREDIT_ACCOUT_TITLE"},
    // A loan is a credit card by class, yet its own title and rows win.
    {"loan", AccountKind::Loan, true, true, true, true, true, false, false, false, false, true, true, true, "LBL_PRINCIPAL_AMOUNT",
     "LBL_BUDGETS_LBL6", "LBL_OPENING_BALANCE", "CREATE_LOANS_ACCOUNT_TITLE", "EDIT_LOANS_ACCOUNT_TITLE"},
    {"investment", AccountKind::Investment, false, false, false, true, false, true, false, false, false, false, true, true, "",
     "LBL_CASH_BALANCE_AS_OF_DATE", "LBL_CASH_BALANCE", "CREATE_INVESTMENT_ACCOUNT_TITLE", "EDIT_INVESTMENT_ACCOUNT_TITLE"},
};

} // namespace

// Adds nothing to the wizard fixture; it gives these tests a suite name of their own.
class AccountFormTest : public WizardFixture {};

// Opens a new form for each kind and compares it with its line in the table, then checks the order
// of some rows by their positions.
TEST_F(AccountFormTest, EachKindShowsItsRowsCaptionsAndTitles)
{
    for (const MatrixCase& c : kMatrix) {
        auto* f = form(c.kind);
        // Pairs each row with its flag so that one loop checks shown and hidden rows alike; a row
        // that shows up where it shouldn't fails too.
        const std::pair<AccountFormRow, bool> rows[] = {
            {AccountFormRow::CreditLimit, c.limit},     {AccountFormRow::APR, c.apr},
            {AccountFormRow::Duration, c.duration},     {AccountFormRow::StartDate, c.start},
            {AccountFormRow::FirstDueDate, c.firstDue}, {AccountFormRow::OpeningBalance, c.opening},
            {AccountFormRow::CurrentBalance, c.current}, {AccountFormRow::AutoClear, c.autoClear},
            {AccountFormRow::CreditMode, c.creditMode}, {AccountFormRow::PaymentPlan, c.plan},
            {AccountFormRow::CardExpirySwitch, c.cardExpiry},
        };
        for (const auto& [row, shown] : rows)
            EXPECT_EQ(f->isRowShown(row), shown) << c.name << " row " << int(row);
        EXPECT_EQ(f->addCardButton()->isEnabled(), c.addCard) << c.name;
        // A caption is compared only where the row is shown. Loan's opening caption, for one, is
        // in the table but never read here.
        if (c.limit) {
            EXPECT_EQ(f->rowCaption(AccountFormRow::CreditLimit), LSTR(QString::fromLatin1(c.limitCaption))) << c.name;
        }
        if (c.start) {
            EXPECT_EQ(f->rowCaption(AccountFormRow::StartDate), LSTR(QString::fromLatin1(c.startCaption))) << c.name;
        }
        if (c.opening) {
            EXPECT_EQ(f->rowCaption(AccountFormRow::OpeningBalance), LSTR(QString::fromLatin1(c.openingCaption))) << c.name;
        }
        EXPECT_EQ(f->titleLabel()->stringValue(), LSTR(QString::fromLatin1(c.createTitle))) << c.name;
        // The edit title is asked for by kind alone; no edit form is opened for it here.
        EXPECT_EQ(titleKeyFor(c.kind, true), QString::fromLatin1(c.editTitle)) << c.name;
        EXPECT_EQ(f->doneButton()->title(), LSTR(QStringLiteral("BTN_CREATE"))) << c.name;
        EXPECT_EQ(f->accountCreditInfoDisplayMode(), 0) << c.name;
        EXPECT_TRUE(f->onlineBankingButton()->hidden()) << c.name;
    }
    // Rows touch from the top of page 1; the investment start date sits after the current balance.
    auto* inv = form(AccountKind::Investment);
    // The y of a row grows upwards here, so the smaller value is the lower row: the date stands
    // below the cash balance.
    EXPECT_LT(inv->rowView(AccountFormRow::StartDate)->y(), inv->rowView(AccountFormRow::OpeningBalance)->y());
    auto* loan = form(AccountKind::Loan);
    // The top edge of the principal row meets the bottom edge of the name row, so there is no gap
    // for the rows hidden between them.
    EXPECT_DOUBLE_EQ(loan->rowView(AccountFormRow::CreditLimit)->frame().maxY(), loan->rowView(AccountFormRow::Name)->y());
    EXPECT_GT(loan->rowView(AccountFormRow::StartDate)->y(), loan->rowView(AccountFormRow::FirstDueDate)->y());
}

// Covers what a form holds before anything is typed: the minus in a card's opening balance and the
// state of the register switch.
TEST_F(AccountFormTest, NewCardsAndChequesStartAsTheRulesSay)
{
    auto* card = form(AccountKind::CreditCard);
    EXPECT_EQ(card->openingBalanceField()->stringValue(), QStringLiteral("-0"));
    // The style is a shared setting, so it is turned off again before the later forms are made.
    facade->enableUsePOSInputStyle(true);
    EXPECT_EQ(form(AccountKind::CreditCard)->openingBalanceField()->stringValue(), QStringLiteral("-0.00"));
    facade->enableUsePOSInputStyle(false);
    // The default currency is USD: a cheque account starts with its register on.
    auto* cheque = form(AccountKind::Cheque);
    EXPECT_EQ(cheque->accountCurrencyName(), QStringLiteral("USD"));
    EXPECT_EQ(cheque->checkbookSwitch()->state(), platform::ui::Button::On);
    // The currency decides where the switch starts. Choosing another one later must not turn it
    // off.
    cheque->setAccountCurrencyName(QStringLiteral("EUR"));
    EXPECT_EQ(cheque->checkbookSwitch()->state(), platform::ui::Button::On);
    // The same default currency leaves a savings account's register off, so the kind matters as
    // well.
    EXPECT_EQ(form(AccountKind::Savings)->checkbookSwitch()->state(), platform::ui::Button::Off);
}

// With a limit of 1000 and a balance of -250 the available credit is 1000 - 250 = 750. Turning
// back takes the limit off again, 750 - 1000 = -250, so the round trip must lose nothing.
TEST_F(AccountFormTest, CreditModeTurnsBetweenBalanceAndAvailableCredit)
{
    auto* f = form(AccountKind::CreditCard);
    type(f->creditLimitField(), QStringLiteral("1000"));
    type(f->openingBalanceField(), QStringLiteral("-250"));
    // Kept to show that setting the mode already in force leaves the caption as it was.
    const QString captionBefore = f->rowCaption(AccountFormRow::OpeningBalance);
    // The mode that is set changes nothing, not even the captions.
    f->setAccountCreditInfoDisplayMode(0);
    EXPECT_EQ(f->rowCaption(AccountFormRow::OpeningBalance), captionBefore);
    EXPECT_EQ(f->openingBalanceField()->numberValue(), -250.0);
    f->setAccountCreditInfoDisplayMode(1);
    EXPECT_EQ(f->openingBalanceField()->numberValue(), 750.0);  // o + c
    EXPECT_EQ(f->rowCaption(AccountFormRow::OpeningBalance), LSTR(QStringLiteral("LBL_OPENING_AVAILABLE_BALANCE")));
    // Trimmed because the button's title may carry spaces around the text.
    EXPECT_EQ(f->creditModeButton()->title().trimmed(), LSTR(QStringLiteral("LBL_AVAILABLE_CREDIT")));
    f->setAccountCreditInfoDisplayMode(0);
    EXPECT_EQ(f->openingBalanceField()->numberValue(), -250.0);  // o + c - c
    EXPECT_EQ(f->rowCaption(AccountFormRow::OpeningBalance), LSTR(QStringLiteral("LBL_OPENING_BALANCE")));
}

// Follows a typed amount from the field to the stored account: a card's opening balance ends up as
// a debt whether or not the minus was typed.
TEST_F(AccountFormTest, ACardsOpeningBalanceIsWhatTheHolderOwes)
{
    struct Case {
        const char* name;
        bool pos;
        QString typed;  // the whole text, as when the prefilled "-0" is typed over
        double stored;
    };
    // In register style the last two digits are the cents, so 25000 reads as 250.00 and is stored
    // as -250. Zero stays without a minus.
    const Case cases[] = {
        {"typed over without a sign", false, QStringLiteral("250"), -250.0},
        {"typed with the minus", false, QStringLiteral("-250"), -250.0},
        {"register style over the prefill", true, QStringLiteral("25000"), -250.0},
        {"nothing owed", false, QStringLiteral("0"), 0.0},
    };
    // Cards from earlier cases stay with the user, and a name already taken would be refused, so
    // each card gets its own number.
    int n = 0;
    for (const Case& c : cases) {
        // Set before the form is made, because the prefilled text depends on the style.
        facade->enableUsePOSInputStyle(c.pos);
        auto* f = form(AccountKind::CreditCard);
        const QString name = QStringLiteral("Card %1").arg(++n);
        type(f->nameField(), name);
        type(f->creditLimitField(), QStringLiteral("1000"));
        type(f->openingBalanceField(), c.typed);
        // Ends the editing by hand, so that the field's final value can be read before Done is
        // tapped.
        f->openingBalanceField()->textDidEndEditing();
        // 99 matches no case, so a field without a number fails here instead of passing for zero.
        EXPECT_EQ(f->openingBalanceField()->numberValue().value_or(99), c.stored) << c.name;
        // Shown as it is stored: with the minus of a debt.
        EXPECT_EQ(f->openingBalanceField()->stringValue().startsWith(QLatin1Char('-')), c.stored != 0) << c.name;
        f->tapDone();
        // No highlighted field means that the form was accepted; otherwise there would be no
        // account to look for.
        ASSERT_TRUE(f->lastHighlightedViews().empty()) << c.name;
        std::shared_ptr<TLAccount> made;
        for (const auto& a : user->accountsArray())
            if (a->name() == name)
                made = a;
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->openingBalance().value_or(99), c.stored) << c.name;
        EXPECT_LE(made->ballance(), 0.0) << c.name << ": a debt never adds to net worth";
    }
    facade->enableUsePOSInputStyle(false);
}

// Each case taps Done on a form with something wrong and checks four things: which fields are
// marked and in what order, the note under the first, the return to the first page, and that no
// account was added.
TEST_F(AccountFormTest, ValidationRunsEveryCheckInOrderAndWritesNothing)
{
    // The name that the duplicate case collides with.
    cash(QStringLiteral("Wallet"));
    const size_t before = accountCount();
    struct Case {
        const char* name;
        AccountKind kind;
        const char* accountName;
        const char* opening;
        const char* limit;
        const char* apr;
        // Whether a duration is chosen; a loan without one is refused.
        bool months;
        std::vector<QString> invalid;  // in order
        bool sameNameAlert;
        const char* reason;  // the note under the first refused field
    };
    // The duplicate differs from Wallet in case and in kind, and is still refused. When name and
    // opening are both empty both are reported, so the checks don't stop at the first failure. The
    // loans leave the opening balance empty without being refused for it, as a loan doesn't show
    // that row.
    const Case cases[] = {
        {"empty name", AccountKind::Cash, "", "10", "", "", false, {QStringLiteral("name")}, false, "LBL_REFUSED_ACCOUNT_NAME"},
        {"only spaces", AccountKind::Cash, "   ", "10", "", "", false, {QStringLiteral("name")}, false, "LBL_REFUSED_ACCOUNT_NAME"},
        {"taken in another case", AccountKind::Savings, "wALLET", "10", "", "", false, {QStringLiteral("name")}, true, "ALERT_ACCOUNT_WITH_SAME_NAME_EXIST"},
        {"empty opening", AccountKind::Cheque, "Bank", "", "", "", false, {QStringLiteral("opening")}, false, "LBL_REFUSED_OPENING_BALANCE"},
        {"name and opening", AccountKind::Cheque, "", "", "", "", false, {QStringLiteral("name"), QStringLiteral("opening")}, false, "LBL_REFUSED_ACCOUNT_NAME"},
        {"no credit limit", AccountKind::CreditCard, "Visa", "-0", "", "", false, {QStringLiteral("limit")}, false, "LBL_REFUSED_CREDIT_LIMIT"},
        {"zero principal", AccountKind::Loan, "Car", "", "0", "5", true, {QStringLiteral("limit")}, false, "LBL_REFUSED_LOAN_PRINCIPAL"},
        {"zero APR", AccountKind::Loan, "Car", "", "5000", "0", true, {QStringLiteral("APR")}, false, "LBL_REFUSED_INTEREST_RATE"},
        {"principal not a number", AccountKind::Loan, "Car", "", "abc", "5", true, {QStringLiteral("limit")}, false, "LBL_REFUSED_LOAN_PRINCIPAL"},
        {"no duration", AccountKind::Loan, "Car", "", "5000", "5", false, {QStringLiteral("duration")}, false, "LBL_REFUSED_LOAN_DURATION"},
    };
    for (const Case& c : cases) {
        alerts.clear();
        auto* f = form(c.kind);
        // The same fields are filled for each kind, shown or not; a kind that has no use for one
        // gets an empty text.
        type(f->nameField(), QString::fromLatin1(c.accountName));
        type(f->openingBalanceField(), QString::fromLatin1(c.opening));
        type(f->creditLimitField(), QString::fromLatin1(c.limit));
        type(f->aprField(), QString::fromLatin1(c.apr));
        if (c.months)
            f->chooseDuration(24);
        // Leaves the first page on purpose, so the page check below proves that a refusal brings
        // the user back to the marked fields.
        f->changePageTo(1);
        f->tapDone();
        // Turns the marked views into words, so a failure prints readable names. A view that isn't
        // expected becomes "other" and so can't match.
        std::vector<QString> got;
        for (View* v : f->lastHighlightedViews())
            got.push_back(v == f->nameField() ? QStringLiteral("name") : v == f->openingBalanceField() ? QStringLiteral("opening")
                          : v == f->creditLimitField() ? QStringLiteral("limit") : v == f->aprField() ? QStringLiteral("APR")
                          : v == f->durationButton() ? QStringLiteral("duration") : QStringLiteral("other"));
        EXPECT_EQ(got, c.invalid) << c.name;
        // The alert belongs to the duplicate name; the other refusals must do without it.
        EXPECT_EQ(alerts.contains(QStringLiteral("ALERT_ACCOUNT_WITH_SAME_NAME_EXIST")), c.sameNameAlert) << c.name;
        // The next line reads the first marked view, which an empty list doesn't have.
        ASSERT_FALSE(f->lastHighlightedViews().empty()) << c.name;
        EXPECT_EQ(FieldRefusal::shownReason(f->lastHighlightedViews().front()), LSTR(QString::fromLatin1(c.reason))) << c.name;
        EXPECT_EQ(f->currentPage(), 0) << c.name;
        EXPECT_EQ(accountCount(), before) << c.name;
    }
}

TEST_F(AccountFormTest, ALineBreakInTheNameBecomesASpace)
{
    auto* f = form(AccountKind::Cash);
    type(f->nameField(), QStringLiteral("Petty\ncash"));
    type(f->openingBalanceField(), QStringLiteral("12.50"));
    // The name is read after validation and before anything is saved, so the space must already
    // stand in the field by then.
    EXPECT_TRUE(f->validateAccountInfo().empty());
    EXPECT_EQ(f->nameField()->stringValue(), QStringLiteral("Petty cash"));
}

// Fills in what each kind requires, taps Done and finds the new account by its name. One more
// event for each form shows that the account is created once.
TEST_F(AccountFormTest, DoneCreatesEachKindWithOneCall)
{
    struct Case {
        AccountKind kind;
        const char* name;
        const char* entity;
    };
    const Case cases[] = {{AccountKind::Cash, "Wallet", "CashAccount"},
                          {AccountKind::Cheque, "Checking", "BankChequeAccount"},
                          {AccountKind::Savings, "Savings", "BankSavingAccount"},
                          {AccountKind::CreditCard, "Visa", "CreditCardAccount"}};
    for (const Case& c : cases) {
        // The counter runs on through the cases, so each compares with its own starting value.
        const int events = newAccountEvents;
        auto* f = form(c.kind);
        type(f->nameField(), QString::fromLatin1(c.name));
        type(f->openingBalanceField(), QStringLiteral("-40"));
        // A card without a limit would be refused, so this kind needs one more field.
        if (c.kind == AccountKind::CreditCard)
            type(f->creditLimitField(), QStringLiteral("500"));
        f->descriptionView()->setStringValue(QStringLiteral("notes"));
        f->tapDone();
        EXPECT_TRUE(f->lastHighlightedViews().empty()) << c.name;
        std::shared_ptr<TLAccount> made;
        for (const auto& a : user->accountsArray())
            if (a->name() == QLatin1String(c.name))
                made = a;
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->entity()->name(), QString::fromLatin1(c.entity)) << c.name;
        EXPECT_EQ(made->openingBalance().value_or(0), -40.0) << c.name;
        EXPECT_EQ(made->info(), QStringLiteral("notes")) << c.name;
        // No group was chosen, and -1 is how the account says so.
        EXPECT_EQ(made->groupID(), -1) << c.name;
        // A missing mode would read as -1 and fail, so the mode must really be stored.
        EXPECT_EQ(made->balanceDisplayMode().value_or(-1), 1) << c.name;
        EXPECT_EQ(newAccountEvents, events + 1) << c.name;
        // A loan is a credit card by class, so the first cast alone would accept a loan; the
        // second one rules that out.
        if (auto card = std::dynamic_pointer_cast<CreditCardAccount>(made)) {
            EXPECT_EQ(card->creditLimit().value_or(0), 500.0);
            EXPECT_EQ(std::dynamic_pointer_cast<LoanAccount>(made), nullptr);
        }
    }
}

// Opens an existing account, checks what the form was filled with, changes the name and the
// balance, and checks that Done writes to the same account.
TEST_F(AccountFormTest, EditFillsTheFormRenamesAndKeepsTheDisplayMode)
{
    auto wallet = cash(QStringLiteral("Wallet"), 30);
    // New accounts get mode 1. Setting 0 here lets the last check tell a kept mode from one that
    // was written anew.
    wallet->setBalanceDisplayMode(0);
    auto* f = editForm(wallet);
    EXPECT_EQ(f->titleLabel()->stringValue(), LSTR(QStringLiteral("EDIT_CASH_ACCOUT_TITLE")));
    EXPECT_EQ(f->nameField()->stringValue(), QStringLiteral("Wallet"));
    // An edit form offers cancel in place of back, and shows the online banking button that a new
    // form hides.
    EXPECT_TRUE(f->backButton()->hidden());
    EXPECT_FALSE(f->cancelEditButton()->hidden());
    EXPECT_FALSE(f->onlineBankingButton()->hidden());
    EXPECT_EQ(f->openingBalanceField()->numberValue(), 30.0);
    // Its own name in another case passes.
    type(f->nameField(), QStringLiteral("WALLET"));
    // The account is left out when its own name is looked up; otherwise changing only the case
    // would count as a duplicate.
    EXPECT_TRUE(f->validateAccountInfo().empty());
    type(f->openingBalanceField(), QStringLiteral("45"));
    f->tapDone();
    EXPECT_EQ(wallet->name(), QStringLiteral("WALLET"));
    EXPECT_EQ(wallet->openingBalance().value_or(0), 45.0);
    EXPECT_EQ(wallet->balanceDisplayMode().value_or(-1), 0);
}

// Name and opening balance are valid, so the one field reported must be the alert field.
TEST_F(AccountFormTest, BadNumbersInTheAlertFieldAreRefused)
{
    auto* f = form(AccountKind::Cash);
    type(f->nameField(), QStringLiteral("Wallet"));
    type(f->openingBalanceField(), QStringLiteral("5"));
    // 1e999 looks like a number but is too large for a double.
    f->balanceFallField()->setStringValue(QStringLiteral("1e999"));
    const auto invalid = f->validateAccountInfo();
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid.front(), f->balanceFallField());
}

// Takes an account out of two budgets. Food would be left with no account, so the form must ask
// before it deletes that budget; Shared still has the other account and must survive.
TEST_F(AccountFormTest, UntickingTheOnlyBudgetOfAnAccountAsksFirst)
{
    auto budgets = FacadeBudgets::shared();
    // Without the budget facade there is nothing to test, so the test is skipped instead of
    // failing.
    if (!budgets)
        GTEST_SKIP() << "no budgets subsystem";
    auto wallet = cash(QStringLiteral("Wallet"));
    auto other = cash(QStringLiteral("Other"));
    BudgetFields fields;
    fields.name = QStringLiteral("Food");
    fields.balance = 300;
    fields.currencyName = QStringLiteral("USD");
    fields.accountsToMonitor = {wallet};
    // From yesterday to thirty days ahead, so that both budgets are running now.
    fields.startDate = Date::now().dateByAddingTimeInterval(-86400.0);
    fields.endDate = Date::now().dateByAddingTimeInterval(30 * 86400.0);
    auto food = budgets->createBudgetForUser(user, fields);
    ASSERT_NE(food, nullptr);
    // The remaining fields are reused, so the two budgets differ only in name and accounts.
    fields.name = QStringLiteral("Shared");
    fields.accountsToMonitor = {wallet, other};
    auto shared = budgets->createBudgetForUser(user, fields);
    ASSERT_NE(shared, nullptr);

    // A new account is monitored by every budget.
    auto* created = form(AccountKind::Cash);
    EXPECT_TRUE(created->isRowShown(AccountFormRow::Budgets));
    EXPECT_EQ(created->accountBudgetsArray().size(), 2u);

    auto* f = editForm(wallet);
    EXPECT_EQ(f->accountBudgetsArray().size(), 2u);
    // An empty list takes the wallet out of both budgets at once.
    f->setAccountBudgetsArray({});
    type(f->nameField(), QStringLiteral("Cash box"));
    answer = 0;
    f->tapDone();
    EXPECT_EQ(alerts.count(QStringLiteral("WRN_DELETE_ACCOUNT_WITH_ONLY_BUDGET")), 1);
    // Declining stops the whole save: the rename typed beside it isn't written either.
    EXPECT_EQ(wallet->name(), QStringLiteral("Wallet"));
    EXPECT_FALSE(food->isDeleted());
    answer = 1;
    f->tapDone();
    // The alerts weren't cleared, so 2 means that the second Done asked once more; the earlier
    // refusal isn't remembered.
    EXPECT_EQ(alerts.count(QStringLiteral("WRN_DELETE_ACCOUNT_WITH_ONLY_BUDGET")), 2);
    EXPECT_TRUE(f->deleteEmptyBudgetsConfirmed());
    EXPECT_EQ(wallet->name(), QStringLiteral("Cash box"));
    EXPECT_TRUE(food->isDeleted());
    EXPECT_FALSE(shared->isDeleted());
}

// Picks an icon, removes it, picks another and saves. The remove button must follow along, hidden
// while there is no icon.
TEST_F(AccountFormTest, TheIconGridChoosesTheAccountsIcon)
{
    auto* f = form(AccountKind::Savings);
    EXPECT_TRUE(f->removeIconButton()->hidden());
    f->tapIconButton();
    CategoriesIconsController* grid = f->openIconGrid();
    ASSERT_NE(grid, nullptr);
    // A fixed number: adding or removing an icon in the grid means changing it here.
    EXPECT_EQ(grid->iconCount(), 283);
    grid->pick(QStringLiteral("tl2_category_icon_007"));
    // Picking closes the grid, so the pointer taken above must not be used from here on; the
    // second pick asks the form for the grid again.
    EXPECT_EQ(f->openIconGrid(), nullptr);
    EXPECT_EQ(f->accountIconFileName(), QStringLiteral("tl2_category_icon_007"));
    EXPECT_FALSE(f->removeIconButton()->hidden());
    f->tapDeleteIconButton();
    EXPECT_TRUE(f->accountIconFileName().isEmpty());
    EXPECT_TRUE(f->removeIconButton()->hidden());
    f->tapIconButton();
    f->openIconGrid()->pick(QStringLiteral("tl2_category_icon_003"));
    type(f->nameField(), QStringLiteral("Holiday"));
    type(f->openingBalanceField(), QStringLiteral("0"));
    f->tapDone();
    // Makes sure that there is a first account before the next line reads it.
    ASSERT_EQ(accountCount(), 1u);
    EXPECT_EQ(user->accountsArray().front()->iconFileName(), QStringLiteral("tl2_category_icon_003"));
}

// The picker lists the currencies the user displays. A form that holds a different currency must
// still find its own in the list, so that one is put in front.
TEST_F(AccountFormTest, TheCurrencyComesFromTheUsersDisplayedCurrencies)
{
    user->appSettings()->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP"));
    struct Case {
        const char* name;
        QString current;
        QStringList listed;
    };
    // EUR is on display, so the list stays as it is and row 1 is ticked. CHF is not, so it is
    // added at the top and row 0 is ticked.
    for (const Case& c : {Case{"displayed", QStringLiteral("EUR"), {"USD", "EUR", "GBP"}},
                          Case{"kept in another currency", QStringLiteral("CHF"), {"CHF", "USD", "EUR", "GBP"}}}) {
        SCOPED_TRACE(c.name);
        auto* f = form(AccountKind::Savings);
        f->setAccountCurrencyName(c.current);
        f->tapCurrency(f->currencyButton());
        CurrencyTableViewController* list = f->openCurrencyList();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currencies(), c.listed);
        EXPECT_EQ(list->currentChoice(), c.listed.indexOf(c.current)) << "the form's currency is ticked";
        // The row depends on the case: GBP is at 2 in the first list and at 3 in the second, where
        // CHF comes before the others.
        list->pickRow(c.listed.indexOf(QStringLiteral("GBP")));
        EXPECT_EQ(f->openCurrencyList(), nullptr) << "a pick closes the picker";
        EXPECT_EQ(f->accountCurrencyName(), QStringLiteral("GBP"));
        f->tapCurrency(f->currencyButton());
        f->tapCurrency(f->currencyButton());  // a second tap closes it
        EXPECT_EQ(f->openCurrencyList(), nullptr);
    }
}

// Tab from the name walks the first page's rows from the top down as they
// show, whatever order the rows were made in (an investment shows its cash
// balance above its date).
TEST_F(AccountFormTest, TabFollowsTheRowsFromTheTop)
{
    // The order here doesn't matter, since the shown rows are sorted by their place on the screen
    // below.
    const AccountFormRow page1Rows[] = {AccountFormRow::Name,           AccountFormRow::CreditLimit,    AccountFormRow::APR,
                                        AccountFormRow::Duration,       AccountFormRow::StartDate,      AccountFormRow::FirstDueDate,
                                        AccountFormRow::OpeningBalance, AccountFormRow::CurrentBalance, AccountFormRow::AutoClear,
                                        AccountFormRow::CreditMode};
    for (const MatrixCase& c : kMatrix) {
        SCOPED_TRACE(c.name);
        auto* f = form(c.kind);
        // The form must be visible and its window active, or its widgets would neither count as
        // visible nor take the keyboard focus.
        f->view()->show();
        QApplication::setActiveWindow(f->view());
        // The shown rows that take keyboard focus, top first on the screen.
        auto takesTab = [](View* row) {
            // A row counts if at least one widget inside it is visible, enabled and reachable by
            // Tab. Rows without such a widget are left out, as Tab can't stop there.
            for (QWidget* w : row->findChildren<QWidget*>())
                if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
                    return true;
            return false;
        };
        std::vector<View*> shown;
        for (AccountFormRow r : page1Rows)
            if (f->isRowShown(r) && takesTab(f->rowView(r)))
                shown.push_back(f->rowView(r));
        // Global positions are Qt's, where y grows downwards, so the smallest value is the top
        // row. This is the opposite of the rows' own y used in the first test.
        std::sort(shown.begin(), shown.end(), [](View* a, View* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(shown.front(), f->rowView(AccountFormRow::Name));
        // Finds the row that holds the focus. The field editor isn't looked up by its parent but
        // by the date control it is editing for; other widgets are found by the row that contains
        // them. The result is -1 for a widget outside the shown rows.
        auto rowOf = [&](QWidget* w) -> long {
            // The date control hands its keys to the window's field editor.
            if (auto* e = qobject_cast<platform::ui::FieldEditor*>(w); e && e->parentWidget())
                for (long i = 0; i < long(shown.size()); ++i)
                    for (auto* d : shown[size_t(i)]->findChildren<CustomDateControl*>())
                        if (e->isEditingFor(d))
                            return i;
            for (long i = 0; i < long(shown.size()); ++i)
                if (shown[size_t(i)]->isAncestorOf(w))
                    return i;
            return -1;
        };
        f->nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
        // The walk starts in the name field, which was just checked to be row 0.
        std::vector<long> visited{0};
        // Ends at the last shown row, when the focus leaves the rows, or after 30 presses, so that
        // a focus going round in circles can't hang the test.
        for (int step = 0; step < 30 && visited.back() >= 0 && visited.back() + 1 < long(shown.size()); ++step) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_Tab);
            const long row = rowOf(QApplication::focusWidget());
            // A row can have several Tab stops, and those in a row count as one visit. Coming back
            // to an earlier row adds it again and fails the comparison.
            if (row != visited.back())
                visited.push_back(row);
        }
        // Each shown row in turn, none skipped, none visited out of order.
        std::vector<long> expected(shown.size());
        std::iota(expected.begin(), expected.end(), 0);
        std::vector<long> reached(visited.begin(), visited.end());
        // A final -1 only says that the focus left the rows. Dropping it keeps the failure
        // readable: if rows were missed, the list is still too short.
        if (!reached.empty() && reached.back() < 0)
            reached.pop_back();
        EXPECT_EQ(reached, expected);
        // Hidden again so that the next form can take the focus.
        f->view()->hide();
    }
}

// Digits typed into a part of the form's date give that part the number
// typed, in each locale's order of the parts, also when a click in the
// part's editor has put the cursor behind its old value.
TEST_F(AccountFormTest, TypedDigitsGiveTheDatePartTheirValue)
{
    struct Case {
        const char* part;
        CustomDateControl::Kind kind;
        const char* typed;
        int expected;
    };
    // None of the expected values equals the part of the starting date it replaces, so a control
    // that ignored the keys would fail.
    const Case cases[] = {{"month", CustomDateControl::Month, "12", 12}, {"month", CustomDateControl::Month, "09", 9},
                          {"day", CustomDateControl::Day, "28", 28},     {"day", CustomDateControl::Day, "10", 10},
                          {"year", CustomDateControl::Year, "2024", 2024}};
    // The three locales put the month, the day and the year first in turn, so each part is tried
    // at different places.
    for (const char* locale : {"en_US", "de_DE", "ja_JP"}) {
        // Set before the form is made, so that its date control is built for this locale.
        LocaleScope scope(QString::fromLatin1(locale));
        auto* f = form(AccountKind::Investment);
        f->view()->show();
        QApplication::setActiveWindow(f->view());
        CustomDateControl* date = f->startDatePicker();
        // Both loops share one body: five typed values, each with and without the second click,
        // make ten rounds for each locale.
        for (const Case& c : cases)
        for (bool clickInTheEditor : {false, true}) {
            SCOPED_TRACE(std::string(locale) + " " + c.part + " " + c.typed + (clickInTheEditor ? " after a click in the editor" : ""));
            // Each round starts again from 15 June 2023, so a value typed in one round can't help
            // the next. Noon keeps the date well away from the change of day.
            auto cal = Calendar::currentCalendar();
            DateComponents start;
            start.year = 2023;
            start.month = 6;
            start.day = 15;
            start.hour = 12;
            date->setDate(*cal->dateFromComponents(start));
            // Looks the part up by kind, as its position changes with the locale, and then
            // converts the rectangle to Qt's coordinates to find the point to click.
            const platform::ui::Rect r = date->segmentRect(date->positionOf(c.kind));
            const QPointF at = platform::ui::toQtRectF(r, date->height(), date->isFlipped()).center();
            QTest::mouseClick(date, Qt::LeftButton, {}, at.toPoint());
            FieldEditor* editor = FieldEditor::forView(date);
            // The digits go to the editor, not to the control, so it must already be working for
            // this date.
            ASSERT_TRUE(editor->isEditingFor(date));
            if (clickInTheEditor) {
                // A second click lands in the editor: the cursor after the old value, nothing selected.
                QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(editor->width() - 1, editor->height() / 2));
                ASSERT_TRUE(editor->isEditingFor(date));
                // With nothing selected, plain typing would add to the old value, giving 1528 for
                // the day instead of 28. This is what makes the second click worth testing.
                ASSERT_FALSE(editor->hasSelectedText());
            }
            typeKeys(editor, QString::fromLatin1(c.typed));
            // Checked before Return, so the old digits must be gone as soon as the new ones are
            // typed.
            EXPECT_EQ(editor->text(), QString::fromLatin1(c.typed));
            // Return ends the entry; the control's own value is read after it.
            QTest::keyClick(editor, Qt::Key_Return);
            const int got = c.kind == CustomDateControl::Day ? date->day() : c.kind == CustomDateControl::Month ? date->month() : date->year();
            EXPECT_EQ(got, c.expected);
        }
        f->view()->hide();
    }
}
