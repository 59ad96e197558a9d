/*
 * Exercises edits that may have to replace a transaction instead of changing it: splits over
 * several accounts, a change of kind, conversion of an income to a refund, and budget transfers
 * that move to another period. Where an edit can stay in place, the same object and GID must
 * survive; otherwise new objects appear and the old one must be gone. The tests then check what
 * hangs on the transaction, such as refund links, tags, category lines, balances and the saved
 * state.
 */
#include "EditingFixture.h"

#include "support/QuietSubsystems.h"

namespace {

// Budgets whose periods are calendar months of the date's day count (30 days each).
class MonthBudgets : public testsupport::QuietBudgets {
public:
    std::optional<qint64> periodNumberForDate(const ObjectPtr&, const Date& date) override
    {
        // The cast drops the fraction, so dates within one 30-day stretch from the epoch share a
        // number.
        return qint64(date.timeIntervalSince1970() / (30 * 86400.0));
    }
};

class SplitEditTest : public EditingFixture {
protected:
    // Puts the whole amount on a single category and holds the texts and currency constant, so
    // that a test varies only the transaction, accounts, shares, amount and rate.
    std::vector<std::shared_ptr<Transaction>> splitWithdraw(const std::shared_ptr<Transaction>& t,
                                                            const std::vector<std::shared_ptr<TLAccount>>& accounts,
                                                            const std::vector<double>& shares, double amount, std::optional<double> rate = std::nullopt)
    {
        return facade->editSplitedWithdrawTransaction(t, accounts, shares, "Split", "Shop", "EUR", rate, amount, amount, "EUR", 0,
                                                      Date::now(), {cats[0]}, {amount}, {}, {}, "", {}, {});
    }
};

TEST_F(SplitEditTest, OneAccountEditsAnExpenseInPlaceAndRemakesAnotherKind)
{
    auto w = expense(eur, 10, 2);
    const QString gid = w->GID();
    auto same = splitWithdraw(w, {eur}, {20}, 20);
    ASSERT_EQ(same.size(), 1u);
    // Compares pointers: the edit must hand back the very object it was given, not an equal copy.
    EXPECT_EQ(same[0], w);
    EXPECT_EQ(w->GID(), gid);
    // An expense carries a negative amount, so the 20 passed in is stored as -20.
    EXPECT_DOUBLE_EQ(w->amount(), -20.0);

    auto d = income(eur, 15, 2);
    const QString depositGID = d->GID();
    // An income cannot become a WithdrawTransaction in place, since an object's class is settled
    // at creation. The edit therefore returns a new object with a GID of its own.
    auto made = splitWithdraw(d, {eur}, {15}, 15);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<WithdrawTransaction>(made[0]));
    EXPECT_NE(made[0]->GID(), depositGID);
    // Counts as gone in either state: without a context, or still in one but marked deleted.
    EXPECT_FALSE(d->managedObjectContext() && !d->isDeleted());
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    EXPECT_TRUE(saved());
}

TEST_F(SplitEditTest, SplittingAnExpenseKeepsItsRefundsOnTheFirstNewOne)
{
    auto w = expense(eur, 100, 2);
    // Two refunds with different statuses hang on the expense, so relinking must not depend on the
    // status.
    auto r1 = refundOf({w}, 10, 2);
    auto r2 = refundOf({w}, 5, 1);
    clearEvents();
    auto made = splitWithdraw(w, {eur, usd}, {60, 40}, 100, 1.0);
    ASSERT_EQ(made.size(), 2u);
    for (const auto& r : {r1, r2}) {
        ASSERT_TRUE(r->managedObjectContext());
        ASSERT_EQ(r->withdrawTransactionsLinks().size(), 1u);
        // The link has to move to the transaction of the first account, here the 60 share, and
        // there must still be just one. Deleting the old expense must take neither the refund nor
        // its link along.
        EXPECT_EQ(r->withdrawTransactionsLinks().front()->withdrawTransaction(), made[0]);
        // Replacing the expense touches each refund's link, yet listeners must hear of one change
        // per refund.
        EXPECT_EQ(eventNamesFor(r), std::vector<QString>{"Transaction changed"});
    }
    EXPECT_FALSE(w->managedObjectContext() && !w->isDeleted());
    for (const auto& a : {eur, usd})
        EXPECT_DOUBLE_EQ(a->ballance(), recomputed(a));
    EXPECT_TRUE(saved());
}

TEST_F(SplitEditTest, AShareWithoutARateLeavesTheOldTransactionAlone)
{
    auto xqz = account("Odd", "XQZ");
    auto d = income(eur, 15, 2);
    Error error;
    // No rate is passed although the second account is in another currency, so the 10 share cannot
    // be converted. The error object receives the reason.
    auto made = facade->editSplitedDepositTransaction(d, {eur, xqz}, {5, 10}, "Split", {}, "EUR", std::nullopt, 15, 15, "EUR", 0,
                                                      Date::now(), {}, {}, {}, {}, "", {}, {}, &error);
    EXPECT_TRUE(made.empty());
    EXPECT_NE(error.code, 0);
    EXPECT_TRUE(d->managedObjectContext() && !d->isDeleted());
    // All or nothing: the 5 share on eur could have been booked, but the balance stays at the
    // original 15 and the income stays stored.
    EXPECT_DOUBLE_EQ(eur->ballance(), 15.0);
    EXPECT_EQ(storedCount("DepositTransaction"), 1);
}

TEST_F(SplitEditTest, ARefundEditOfAnotherKindMakesARealRefund)
{
    auto w = expense(eur, 40, 2);
    auto d = income(eur, 12, 2);
    // The transaction passed in is a plain income, so the result has to be a RefundTransaction
    // linked to the expense, not an edited deposit.
    auto made = facade->editSplitedRefundTransaction(d, w, {eur}, {12}, "Back", {}, "EUR", std::nullopt, 12, 12, "EUR", 0, Date::now(), {},
                                                     {}, {}, {}, "", {}, {});
    ASSERT_EQ(made.size(), 1u);
    auto refund = std::dynamic_pointer_cast<RefundTransaction>(made[0]);
    ASSERT_TRUE(refund);
    EXPECT_DOUBLE_EQ(refund->amount(), 12.0);
    ASSERT_EQ(refund->withdrawTransactionsLinks().size(), 1u);
    EXPECT_EQ(refund->withdrawTransactionsLinks().front()->withdrawTransaction(), w);
}

TEST_F(SplitEditTest, ConvertingAClearedReconciledIncomeGivesTheSameRefund)
{
    // The expense is divided 60 to 40 over two categories; the refund's lines are derived from
    // these proportions.
    auto w = facade->createWithdrawTransactionForAccount(eur, {}, "Dinner", {}, "EUR", 100, std::nullopt, 100, 0, Date::now(),
                                                         {cats[0], cats[1]}, {60, 40}, {}, {}, {}, {"Out"}, {});
    auto d = income(eur, 25, 2);
    facade->addTagsNames({"Back"}, d, true);
    d->setReconciled(true);
    facade->saveData();
    clearEvents();
    auto refund = facade->convertDepositTransactionToRefund(d, w);
    ASSERT_TRUE(refund);
    EXPECT_EQ(refund->status(), 2);
    EXPECT_TRUE(refund->reconciled());
    EXPECT_DOUBLE_EQ(refund->amount(), 25.0);
    auto lines = refund->categoriesMoneyArray();
    ASSERT_EQ(lines.size(), 2u);
    // The refund of 25 follows the expense's division: 25 * 60 / 100 = 15 and 25 * 40 / 100 = 10.
    EXPECT_DOUBLE_EQ(lines[0], 15.0);
    EXPECT_DOUBLE_EQ(lines[1], 10.0);
    // Tags of both sides are merged: "Out" from the expense and "Back" from the income.
    EXPECT_EQ(refund->tagsNames().size(), 2u);
    EXPECT_FALSE(d->managedObjectContext() && !d->isDeleted());
    EXPECT_EQ(storedCount("DepositTransaction"), 0);
    EXPECT_EQ(storedCount("RefundTransaction"), 1);
    EXPECT_DOUBLE_EQ(eur->ballance(), recomputed(eur));
    // Saving has to be enabled once the conversion returns, or later changes would stay unsaved.
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_TRUE(saved());
}

TEST_F(SplitEditTest, ABudgetTransferStaysInPlaceWithinItsPeriods)
{
    FacadeSubsystems::setBudgets(std::make_shared<MonthBudgets>());
    auto from = facade->dataAccessor()->createManagedObject<Budget>();
    auto to = facade->dataAccessor()->createManagedObject<Budget>();
    // One day into period 700, so that adding a day stays inside the period.
    const Date start(30 * 86400.0 * 700 + 86400.0);
    auto t = facade->createTransferTransactionFromBudget(from, to, "Move", "", 50, 1.0, 0, start, {}, {});
    ASSERT_TRUE(t);
    const QString gid = t->GID();
    auto same = facade->editTransferBudgetTransaction(t, from, to, "Moved", "n", 60, 1.0, 0, start.dateByAddingTimeInterval(86400.0), {}, {});
    EXPECT_EQ(same, t);
    EXPECT_DOUBLE_EQ(t->amount(), 60.0);
    EXPECT_EQ(t->GID(), gid);
    // Day 1 + 40 = 41 after the start of period 700 lies in period 701, which forces a new
    // transfer with a new GID.
    auto moved = facade->editTransferBudgetTransaction(t, from, to, "Later", "", 60, 1.0, 0, start.dateByAddingTimeInterval(40 * 86400.0), {}, {});
    ASSERT_TRUE(moved);
    EXPECT_NE(moved, t);
    EXPECT_NE(moved->GID(), gid);
    // The replaced transfer must not remain beside the new one.
    EXPECT_EQ(storedCount("TransferBudgetTransaction"), 1);
    EXPECT_TRUE(saved());
}

} // namespace
