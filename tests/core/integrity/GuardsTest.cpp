// Paths where money or a transaction could silently go missing: a lone
// transfer leg without a rate, a remake without an account, marks set on a
// deleted transaction.
#include "core/editing/EditingFixture.h"

namespace {

// Each test puts the facade before something it must cope with, such as a missing partner leg, a
// null account or a deleted object, and then reads amounts, balances and the store to see that
// nothing was lost or invented.
class GuardsTest : public EditingFixture {};

TEST_F(GuardsTest, ClearingALoneLegWithoutARateBooksTheOtherLegOneToOne)
{
    // Outgoing leg alone: the incoming one is made from it.
    auto w = transfer(eur, usd, 100, 0.0, 1, false).first;
    // The transfer was made with a rate of 0.0 and no incoming leg. Clearing makes that leg and
    // takes the zero rate as one to one, so 100 leaving eur arrives as 100 in usd; multiplying by
    // the rate would have booked 0.
    facade->clearTransaction(w);
    ASSERT_TRUE(w->recipientTransaction());
    EXPECT_DOUBLE_EQ(w->recipientTransaction()->amount(), 100.0);

    // Incoming leg alone: the outgoing one is made from it.
    auto d = facade->dataAccessor()->createTransferDepositTransactionForAccount(usd, eur, "Move", "", 70, 0, Date::now());
    facade->saveData();
    facade->clearTransaction(d);
    ASSERT_TRUE(d->senderTransaction());
    // The partner gets the opposite sign: 70 coming into usd is booked as -70 on eur.
    EXPECT_DOUBLE_EQ(d->senderTransaction()->amount(), -70.0);
    EXPECT_TRUE(saved());
}

TEST_F(GuardsTest, ARemakeWithoutAnAccountLeavesTheTransactionAsItWas)
{
    auto d = income(eur, 15, 2);
    // An empty result is how the caller learns that nothing was remade. The income goes to the
    // withdrawal version on purpose, because a change of kind needs a new transaction, and the old
    // one must not be deleted before an account for the new one is known.
    EXPECT_TRUE(facade->editSplitedWithdrawTransaction(d, {nullptr}, {15}, "x", {}, "EUR", 1.0, 15, 15, "EUR", 0, Date::now(), {}, {}, {}, {},
                                                       "", {}, {})
                    .empty());
    EXPECT_TRUE(facade->editSplitedRefundTransaction(d, nullptr, {nullptr}, {15}, "x", {}, "EUR", 1.0, 15, 15, "EUR", 0, Date::now(), {}, {},
                                                     {}, {}, "", {}, {})
                    .empty());
    auto w = expense(eur, 5, 2);
    EXPECT_TRUE(facade->editSplitedDepositTransaction(w, {nullptr}, {5}, "x", {}, "EUR", 1.0, 5, 5, "EUR", 0, Date::now(), {}, {}, {}, {}, "",
                                                      {}, {})
                    .empty());
    EXPECT_FALSE(d->isDeleted());
    EXPECT_FALSE(w->isDeleted());
    EXPECT_EQ(eur->transactionsHistoryCount(), 2u);
    // 15 - 5 = 10, so both cleared transactions still count.
    EXPECT_DOUBLE_EQ(eur->ballance(), 10.0);
    EXPECT_TRUE(saved());
}

TEST_F(GuardsTest, ADeletedTransactionGetsNoMarkAndADeletedLegNoPartner)
{
    auto t = expense(eur, 10, 2);
    facade->deleteTransactionWithBalanceRecalculation(t);
    auto w = transfer(eur, usd, 5, 1.0, 1, false).first;
    auto d = facade->dataAccessor()->createTransferDepositTransactionForAccount(usd, eur, "Move", "", 7, 0, Date::now());
    facade->saveData();
    facade->deleteTransaction(w);
    facade->deleteTransaction(d);
    // The deletions have announced themselves by now; dropping those events leaves the list empty
    // unless one of the calls below reacts to a deleted object.
    clearEvents();
    facade->setTransactionReconciled(t);
    facade->setTransactionReconciled(t, true);
    // The null entry checks that a list with a gap in it is worked through without a crash.
    facade->setAllTransactionsReconciled({t, nullptr}, true);
    facade->clearTransferTransaction(w);
    facade->clearTransferDepositTransaction(d);
    facade->saveData();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(storedCount("Transaction"), 0);
    // A partner made for the deleted leg w would show up here, in the history of usd.
    EXPECT_EQ(usd->transactionsHistoryCount(), 0u);
    EXPECT_TRUE(saved());
}

} // namespace
