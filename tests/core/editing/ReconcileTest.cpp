/*
 * Checks reconciliation through the facade: the caller states a balance, and a transaction for the
 * difference must bring the account to it. The first test runs plain accounts through rising,
 * falling and equal figures. The second settles which balance the difference is measured from,
 * with one account that displays uncleared amounts and one that holds investments.
 */
#include "EditingFixture.h"

namespace {

class ReconcileTest : public EditingFixture {};

TEST_F(ReconcileTest, ReconcilingBooksTheDifferenceToTheStatedBalance)
{
    struct Case {
        double opening;
        double target;
    };
    // Up, down, to the same figure, and a difference left unrounded.
    for (const Case& c : {Case{950.00, 1000.00}, Case{1000.00, 900.00}, Case{500.00, 500.00}, Case{950.10, 1000.00}}) {
        auto a = account("Check", "EUR", c.opening);
        facade->saveData();
        // Drops the events of creating and saving the account, so the counts below belong to the
        // reconciliation alone.
        clearEvents();
        auto r = facade->createReconcileTransactionForAccount(a, "  Statement  ", "n", c.target, Date::now());
        ASSERT_TRUE(r);
        // Compared exactly, not approximately: 1000.00 - 950.10 is slightly off 49.9 in binary,
        // and an amount rounded to cents would fail here.
        EXPECT_EQ(r->amount(), c.target - c.opening);
        EXPECT_DOUBLE_EQ(r->reconcileAmount(), c.target);
        EXPECT_EQ(r->status(), 2);
        EXPECT_EQ(r->desc(), QStringLiteral("Statement"));
        EXPECT_EQ(r->account(), a);
        EXPECT_DOUBLE_EQ(a->ballance(), c.target);
        EXPECT_EQ(countOf("Transaction created"), 1);
        // Reconciling 500 to 500 still creates a transaction, with amount 0, but must not announce
        // a balance change.
        EXPECT_EQ(countOf("Account ballance changed"), c.target == c.opening ? 0 : 1);
        EXPECT_EQ(a->lastUsedReconcileDescsHistory().size(), 1u);
        EXPECT_TRUE(saved());
    }
}

TEST_F(ReconcileTest, TheDisplayedBalanceIsTheMeasureExceptForInvestmentAccounts)
{
    // Shown with its uncleared amounts, the account displays 950 on a stored 1000.
    auto shown = account("Shown", "EUR", 1000);
    shown->setBalanceDisplayMode(1);
    expense(shown, 50, 1);
    ASSERT_DOUBLE_EQ(shown->balanceDisplayNumber(), 950.0);
    // 1000 - 950 displayed gives 50; measured from the stored 1000 it would give 0.
    auto r = facade->createReconcileTransactionForAccount(shown, "Statement", "", 1000, Date::now());
    EXPECT_DOUBLE_EQ(r->amount(), 50.0);

    auto investments = facade->dataAccessor()->createManagedObject<InvestmentAccount>();
    investments->setName("Broker");
    investments->setCurrencyName("USD");
    investments->setOpeningBalance(200.0);
    user->addAccountsObject(investments);
    InvestmentAccount::setHoldingsValuation([](const InvestmentAccount&) { return 800.0; });
    ASSERT_DOUBLE_EQ(investments->balanceDisplayNumber(), 1000.0);
    // The display shows 200 cash plus 800 holdings, yet the amount is 250 - 200 = 50. Measured
    // from the displayed 1000 it would be -750.
    auto ri = facade->createReconcileTransactionForAccount(investments, "Cash", "", 250, Date::now());
    // The valuation is set on the class, not on this account, so it is removed before it can reach
    // other accounts.
    InvestmentAccount::setHoldingsValuation(nullptr);
    EXPECT_DOUBLE_EQ(ri->amount(), 50.0);
    EXPECT_DOUBLE_EQ(investments->ballance(), 250.0);
}

} // namespace
