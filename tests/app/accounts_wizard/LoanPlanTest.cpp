// Loans: the plan settings, the schedule and the instalment details work on
// copies; the plan reaches the store only with the loan's own create or edit
// call, and a cancelled or incomplete loan leaves nothing behind.
#include "WizardFixture.h"

#include "app/toolkit/TLNavigationController.h"

#include "core/foundation/NumberFormatHelper.h"

#include <cmath>

namespace {
// Computed amounts are typed through the program's own currency formatter, in USD like the
// accounts that cash() makes, so a field receives them as money text and not as a raw double.
QString moneyText(double v) { return NumberFormatHelper::stringFromCurrencyNumber(v, QStringLiteral("USD")); }
} // namespace

// Tests call loanForm() first, then openPlan() on its result, and only then press the form's Done.
// The settings screen needs a form that already has its figures, and the payer and both categories
// are shared by the helpers and the checks.
class LoanPlanTest : public WizardFixture {
protected:
    // A loan form inside a page stack, with its figures typed.
    CreateAccountWizardPage1ViewController* loanForm(const QString& principal = QStringLiteral("12000"), int months = 12)
    {
        auto* f = form(AccountKind::Loan);
        // The stack gets a raw pointer, while the form itself stays owned by the fixture's list of
        // forms. This sets the order in TearDown().
        stacks.push_back(std::make_unique<TLWizardNavigationController>(f));
        type(f->nameField(), QStringLiteral("Car loan"));
        type(f->creditLimitField(), principal);
        type(f->aprField(), QStringLiteral("6"));
        // The months decide the number of instalments: the default 12 gives a plan of 12 items,
        // and 3 gives a plan of 3.
        f->chooseDuration(months);
        return f;
    }
    // The settings screen with its paying account and categories chosen.
    PaymentPlanFieldsViewController* openPlan(CreateAccountWizardPage1ViewController* f)
    {
        f->tapPaymentPlan();
        PaymentPlanFieldsViewController* fields = f->paymentPlanFieldsViewController();
        // A form that offers no settings screen yields null, so callers assert on the result
        // before they use it.
        if (!fields)
            return nullptr;
        // The payer and the categories are made on first use and kept, so a test can compare them
        // by pointer with what the plan holds. The payer is a real stored account: it counts in
        // accountCount() and raises a new-account event.
        if (!payer)
            payer = cash(QStringLiteral("Checking"), 5000);
        if (!principalCat)
            principalCat = category(QStringLiteral("Loan principal"));
        if (!interestCat)
            interestCat = category(QStringLiteral("Loan interest"));
        fields->chooseAccountForPayments(payer);
        // True sets the category for principal, false the one for interest.
        fields->chooseCategory(true, principalCat);
        fields->chooseCategory(false, interestCat);
        return fields;
    }
    void TearDown() override
    {
        // The stacks point at forms that the base TearDown() destroys, so they have to go first.
        stacks.clear();
        WizardFixture::TearDown();
    }

    std::vector<std::unique_ptr<TLWizardNavigationController>> stacks;
    std::shared_ptr<TLAccount> payer;
    std::shared_ptr<TLCategory> principalCat, interestCat;
};

TEST_F(LoanPlanTest, GeneratedPlanLivesInCopiesUntilTheLoanIsCreated)
{
    auto* f = loanForm();
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    // This is a reference into the form's options, not a copy, so it is only read before the
    // form's Done below.
    const auto& plan = f->paymentPlanOptions()->paymentPlan;
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->size(), 12u);
    double principal = 0;
    for (const auto& i : *plan)
        principal += i.principalAmount;
    // The parts are added as doubles, so the sum is compared with a small tolerance and not for
    // equality.
    EXPECT_NEAR(principal, 12000, 0.0001);
    EXPECT_EQ(fields->planTypeButton()->title(), QStringLiteral("   ") + LSTR(QStringLiteral("LABEL_EQUAL_PAYMENTS")));
    // Nothing of the plan is in the store's context: an unrelated save stores no instalment.
    EXPECT_EQ(unsavedCount(QStringLiteral("PaymentPlanItem")), 0);
    // Saving another account is the real probe. The count before it finds only inserted objects,
    // while the count after it would also find instalments that had been saved along with the
    // account.
    cash(QStringLiteral("Unrelated"));
    EXPECT_EQ(storedCount(QStringLiteral("PaymentPlanItem")), 0);

    fields->tapDone();
    // The recorder answers as soon as an alert is presented, so the answer must be set before Done
    // is pressed.
    answer = 1;  // register past payments
    f->tapDone();
    EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_AUTOCREATE_PAST_TRANSACTIONS")));
    std::shared_ptr<LoanAccount> loan;
    // The user also owns the two cash accounts by now, so the loan is picked out by its type and
    // not by its position.
    for (const auto& a : user->accountsArray())
        if (auto l = std::dynamic_pointer_cast<LoanAccount>(a))
            loan = l;
    ASSERT_NE(loan, nullptr);
    ASSERT_NE(loan->paymentPlan(), nullptr);
    EXPECT_EQ(loan->paymentPlan()->paymentPlanItemsCount(), 12u);
    // These compare pointers: the created plan must refer to the very objects chosen on the
    // settings screen, not to look-alikes with the same name.
    EXPECT_EQ(loan->paymentPlan()->categoryPrincipal(), principalCat);
    EXPECT_EQ(loan->paymentPlan()->accountPayments(), payer);
    EXPECT_EQ(loan->creditLimit().value_or(0), 12000.0);
    // The same count was 0 before Done, so all 12 instalments came in with the loan's creation.
    EXPECT_EQ(storedCount(QStringLiteral("PaymentPlanItem")), 12);
    // The facade's own event and the form's.
    EXPECT_EQ(newAccountEvents, 2 + 2);
}

// With equal payments the payment is fixed, so a new principal changes the interest; in a custom
// plan the interest is kept and the payment follows. If a payment of 405 held 5 interest, typing
// 300 would give 105 interest in the first case and a payment of 305 in the second.
TEST_F(LoanPlanTest, ScheduleEditsFollowThePlanTypeAndKeepTheSum)
{
    auto* f = loanForm(QStringLiteral("1200"), 3);
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    struct Case {
        const char* name;
        qint64 planType;
        bool paymentEnabled;
    };
    for (const Case c : {Case{"equal payments", 0, false}, Case{"custom plan", 1, true}}) {
        // A full copy is taken, before the plan type is chosen, because the later checks need the
        // old amounts whatever happens to the live plan.
        const std::vector<PaymentPlanItemDTO> before = *f->paymentPlanOptions()->paymentPlan;
        fields->choosePlanType(c.planType);
        fields->tapSchedule();
        PaymentPlanViewController* schedule = fields->schedule();
        ASSERT_NE(schedule, nullptr) << c.name;
        EXPECT_EQ(schedule->innerPaymentPlan().size(), 3u) << c.name;
        EXPECT_NEAR(schedule->principalSum(), 1200, 0.0001) << c.name;
        schedule->openDetailsForRow(0);
        PaymentPlanDetailsViewController* d = schedule->details();
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->paymentField()->isEnabled(), c.paymentEnabled) << c.name;
        // Both figures are read before typing, since the typed principal rewrites one of them.
        const double payment = *d->paymentValue(), interest = *d->interestValue();
        type(d->principalField(), QStringLiteral("300"));
        if (c.planType == 0) {
            EXPECT_NEAR(*d->interestValue(), payment - 300, 1e-9) << c.name;
            EXPECT_NEAR(*d->paymentValue(), payment, 1e-9) << c.name;
        } else {
            EXPECT_NEAR(*d->paymentValue(), 300 + interest, 1e-9) << c.name;
        }
        d->tapDone();
        // The principal parts no longer add up: Done refuses and the plan stays.
        alerts.clear();
        // The alert list was emptied just before, otherwise the second case would pass on the
        // alert left by the first.
        schedule->tapDone();
        EXPECT_TRUE(alerts.contains(QStringLiteral("ALERT_DIFFERENT_PRINCIPAL_AMOUNT"))) << c.name;
        EXPECT_EQ(f->paymentPlanOptions()->paymentPlan->front().principalAmount, before.front().principalAmount) << c.name;
        // After the refused Done the schedule is left by Back, which must not write its edited
        // copies into the plan either.
        schedule->tapBack();
        EXPECT_EQ(f->paymentPlanOptions()->paymentPlan->front().principalAmount, before.front().principalAmount) << c.name;
        // The two cases share one form and one settings screen, so the page change gets time to
        // finish before the schedule is opened again.
        testsupport::spinFor(400ms);
    }
}

// The first of three instalments moves to ten days after the last, so the order 1, 2, 3 becomes 2,
// 3, 1. The GID identifies it throughout, as its date and its row both change.
TEST_F(LoanPlanTest, MovingAnInstalmentPastTheNextReSortsAndDoneTakesTheCopies)
{
    auto* f = loanForm(QStringLiteral("900"), 3);
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    fields->tapSchedule();
    PaymentPlanViewController* schedule = fields->schedule();
    ASSERT_NE(schedule, nullptr);
    // The GID and the last date are kept as values, because the edit below reorders the list they
    // are read from.
    const QString firstGid = schedule->innerPaymentPlan().front().GID;
    const Date last = *schedule->innerPaymentPlan().back().date;
    schedule->openDetailsForRow(0);
    PaymentPlanDetailsViewController* d = schedule->details();
    ASSERT_NE(d, nullptr);
    d->datePicker()->setDate(last.dateByAddingTimeInterval(10 * 86400.0));
    d->tapDone();
    // The details' Done already sorts the schedule's copies; the form's plan takes that order with
    // the schedule's own Done.
    EXPECT_EQ(schedule->innerPaymentPlan().back().GID, firstGid);
    schedule->tapDone();
    EXPECT_EQ(f->paymentPlanOptions()->paymentPlan->back().GID, firstGid);
    // Opening the schedule again without a changed figure shows the same plan.
    testsupport::spinFor(400ms);
    fields->tapSchedule();
    EXPECT_EQ(fields->schedule()->innerPaymentPlan().back().GID, firstGid);
    // A changed principal gives a fresh plan.
    fields->schedule()->tapBack();
    // The settings screen is left and opened again through the same pointer, so this part depends
    // on the form keeping that controller. The payer and the categories are not chosen a second
    // time.
    fields->tapBack();
    testsupport::spinFor(400ms);
    type(f->creditLimitField(), QStringLiteral("1500"));
    f->tapPaymentPlan();
    testsupport::spinFor(350ms);
    fields->tapSchedule();
    EXPECT_NEAR(fields->schedule()->principalSum(), 1500, 0.0001);
}

TEST_F(LoanPlanTest, AnIncompleteLoanIsRefusedAndNeverBecomesACreditCard)
{
    auto* f = loanForm();
    // The figures are valid, but no plan was made: the plan button is pointed at.
    f->tapDone();
    // Pages count from zero, so a refused Done leaves the form on its second page.
    EXPECT_EQ(f->currentPage(), 1);
    ASSERT_EQ(f->lastHighlightedViews().size(), 1u);
    EXPECT_EQ(f->lastHighlightedViews().front(), f->paymentPlanButton());
    // Calling the creation directly, past the Done button, must be refused as well. The count of
    // zero has to be checked before openPlan(), which adds the paying account.
    EXPECT_EQ(f->createAccount(false), nullptr);
    EXPECT_EQ(accountCount(), 0u);
    // The same category for principal and interest is no plan either.
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    fields->chooseCategory(false, principalCat);
    // One category in both roles gives exactly one complaint, and choosing a different one for
    // interest clears it, so no other field is at fault.
    EXPECT_EQ(f->validateLoanAccountInfo().size(), 1u);
    fields->chooseCategory(false, interestCat);
    EXPECT_TRUE(f->validateLoanAccountInfo().empty());
    for (const auto& a : user->accountsArray())
        EXPECT_EQ(std::dynamic_pointer_cast<CreditCardAccount>(a), nullptr);
}

TEST_F(LoanPlanTest, EditingALoanChangesItsPlanOnlyWhenSaved)
{
    auto* f = loanForm(QStringLiteral("600"), 3);
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    // Zero declines the offer to register past payments.
    answer = 0;
    f->tapDone();
    std::shared_ptr<LoanAccount> loan;
    for (const auto& a : user->accountsArray())
        if (auto l = std::dynamic_pointer_cast<LoanAccount>(a))
            loan = l;
    ASSERT_NE(loan, nullptr);
    auto itemsBefore = loan->paymentPlan()->paymentPlanItems();
    // The items are sorted by date so that the front one matches row 0 of the schedule. They are
    // the stored objects themselves, so reading them later shows what the store's context holds
    // then, while firstPrincipal keeps the old number.
    std::sort(itemsBefore.begin(), itemsBefore.end(), [](const auto& a, const auto& b) { return *a->date() < *b->date(); });
    const double firstPrincipal = itemsBefore.front()->principalAmount();

    // Edit: the form opens on the loan's class with Cancel for Back.
    auto* e = editForm(loan);
    stacks.push_back(std::make_unique<TLWizardNavigationController>(e));
    EXPECT_EQ(e->accountClass(), AccountKind::Loan);
    EXPECT_TRUE(e->backButton()->hidden());
    // The edit form carries the loan's plan from the start, before the settings screen is opened.
    ASSERT_TRUE(e->paymentPlanOptions()->paymentPlan.has_value());
    e->tapPaymentPlan();
    PaymentPlanFieldsViewController* ef = e->paymentPlanFieldsViewController();
    ASSERT_NE(ef, nullptr);
    ef->choosePlanType(1);
    ef->tapSchedule();
    PaymentPlanViewController* s = ef->schedule();
    ASSERT_NE(s, nullptr);
    // Move 10 from the first instalment's principal to the second's: the sum stays.
    s->openDetailsForRow(0);
    // Shares of 199, 200 and 201 would become 189, 210 and 201: still 600 in all, which the
    // schedule's Done requires before it accepts.
    type(s->details()->principalField(), moneyText(firstPrincipal - 10));
    s->details()->tapDone();
    s->openDetailsForRow(1);
    type(s->details()->principalField(), moneyText(s->innerPaymentPlan()[1].principalAmount + 10));
    s->details()->tapDone();
    s->tapDone();
    // The stored item is untouched until the edit is saved; a cancel would keep it so.
    EXPECT_DOUBLE_EQ(itemsBefore.front()->principalAmount(), firstPrincipal);
    cash(QStringLiteral("Unrelated"));
    // Checked again after an unrelated save, which would have carried along a change made too
    // early.
    EXPECT_DOUBLE_EQ(itemsBefore.front()->principalAmount(), firstPrincipal);
    e->tapDone();
    // The same stored object now shows the new amount, so saving updates the existing instalments
    // in place, and their number stays 3.
    EXPECT_NEAR(itemsBefore.front()->principalAmount(), firstPrincipal - 10, 0.001);
    EXPECT_EQ(loan->paymentPlan()->paymentPlanItemsCount(), 3u);
    EXPECT_EQ(loan->paymentPlan()->planType(), 1);
}

TEST_F(LoanPlanTest, ThePayingAccountComesFromTheListOfAccounts)
{
    auto* f = loanForm();
    PaymentPlanFieldsViewController* fields = openPlan(f);
    ASSERT_NE(fields, nullptr);
    // Made after the settings screen was opened, so the list has to pick up accounts when it
    // opens.
    auto savings = cash(QStringLiteral("Savings"));

    fields->tapAccount();
    TLAccountsTableViewController* list = fields->openAccountList();
    ASSERT_NE(list, nullptr) << "the list of accounts, not a value list";
    EXPECT_EQ(fields->openValueList(), nullptr);
    EXPECT_FALSE(list->accountsMultiselectAllowed());
    EXPECT_EQ(list->specialRowsCount(), 0) << "no switch and no select-all in single selection";
    EXPECT_EQ(list->rowKind(0), AccountsRowKind::Option) << "a none row on top";
    EXPECT_TRUE(list->isChecked(payer));
    // Three rows must fit: the none row, Checking and Savings.
    EXPECT_GE(list->currentPopOverHeightSelected(), 3 * TLAccountsTableViewController::kRowHeight);

    // An account row picks it and closes the list once the click is done.
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(list->rowForObject(savings)));
    // The choice counts at once, while the list closes a little later; hence the wait, after which
    // the old list pointer is not used again.
    EXPECT_EQ(fields->paymentPlanOptions()->accountForPayment, savings);
    testsupport::spinUntil([fields] { return !fields->openAccountList(); }, 1s);
    EXPECT_EQ(fields->openAccountList(), nullptr);

    // The none row clears it.
    fields->tapAccount();
    list = fields->openAccountList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isChecked(savings));
    EXPECT_FALSE(list->isChecked(payer)) << "one account at a time";
    // Row 0 is the none row checked above.
    list->tableViewDidSelectRowAtIndexPath(list->tableView(), IndexPath::indexPathForRow(0));
    EXPECT_EQ(fields->paymentPlanOptions()->accountForPayment, nullptr);
    testsupport::spinUntil([fields] { return !fields->openAccountList(); }, 1s);
    EXPECT_EQ(fields->openAccountList(), nullptr);

    fields->tapAccount();
    fields->tapAccount();  // a second tap closes it
    EXPECT_EQ(fields->openAccountList(), nullptr);
}
