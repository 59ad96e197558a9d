/*
 * Checks what facade->moveTransactions does to a transaction, to its linked records and to the
 * balances when it goes to another account. A test books its transactions through the facade or
 * straight into the model, moves them, then reads the objects, the balances, the recorded events
 * and whether unsaved changes remain. Tests that count events empty the records after booking,
 * since booking posts events of its own. Balances follow one rule, the opening balance plus the
 * cleared amounts, so a cleared amount leaves the old account and lands in the new one.
 */
#include "MovesFixture.h"
#include "tests/support/TestPictures.h"

#include "core/model/Category.h"
#include "core/model/Payee.h"

using namespace tallora_events;

namespace {

class MoveTransactionsTest : public MovesFixture {
protected:
    void SetUp() override
    {
        // The base SetUp must run first because account() and the category loop below need its
        // facade and user.
        MovesFixture::SetUp();
        usd = account("Dollars", "USD", 100);
        eur = account("Euros", "EUR", 200);
        jpy = account("Yen", "JPY", 1000);
        for (const char* name : {"Food", "Fun"}) {
            auto c = facade->dataAccessor()->createManagedObject<TLCategory>();
            c->setName(name);
            cats.push_back(c);
        }
        // Expenses made in this account start out cleared (status 2). Uncleared ones would not
        // count toward the balances that the tests compare.
        usd->setClearTransactionOnCreation(true);
        facade->saveData();
        clearRecords();
    }
    // Books an expense with every optional detail filled in, so a test can see which of them
    // survive a move. The amounts go in positive and are stored negative: 30 becomes -30.
    std::shared_ptr<WithdrawTransaction> expense(double amount, const std::vector<double>& lines)
    {
        // Pairs the lines with the first categories in cats. SetUp makes two, so lines may hold at
        // most two entries; more would read past the end of cats.
        std::vector<std::shared_ptr<TLCategory>> categories(cats.begin(), cats.begin() + static_cast<long>(lines.size()));
        return facade->createWithdrawTransactionForAccount(usd, {}, "Lunch", "Cafe", "USD", amount, std::nullopt, amount, 1.5,
                                                           Date(1700000000), categories, lines, "17", {testsupport::jpegPicture()},
                                                           "with friends", {"Trip"}, {});
    }
    // Returns the signed category amounts in ascending order, so comparisons do not depend on the
    // order in which the transaction holds them.
    static std::vector<double> lines(const std::shared_ptr<Transaction>& t)
    {
        std::vector<double> out;
        for (const auto& l : t->categoriesAssigments())
            out.push_back(l->storedAmount());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::shared_ptr<TLAccount> usd, eur, jpy;
    std::vector<std::shared_ptr<TLCategory>> cats;
};

TEST_F(MoveTransactionsTest, AnExpenseKeepsItsNumbersRoundedToTheNewCurrencyAndBothBalancesMove)
{
    auto lunch = expense(30, {30});
    ASSERT_TRUE(lunch);
    ASSERT_EQ(lunch->status(), 2);
    const QString gid = lunch->GID();
    clearRecords();

    // Moving takes no exchange rate: 30 dollars become 30 euros.
    facade->moveTransactions({lunch}, eur);
    EXPECT_EQ(lunch->account(), eur);
    EXPECT_EQ(lunch->GID(), gid);
    EXPECT_DOUBLE_EQ(lunch->amount(), -30);
    EXPECT_EQ(lines(lunch), (std::vector<double>{-30}));
    // What the short edit leaves alone.
    EXPECT_EQ(lunch->notes(), QStringLiteral("with friends"));
    EXPECT_EQ(lunch->tagsNames(), QStringList{"Trip"});
    EXPECT_EQ(lunch->payee()->name(), QStringLiteral("Cafe"));
    EXPECT_EQ(lunch->checkbookNumber(), QStringLiteral("17"));
    EXPECT_DOUBLE_EQ(lunch->fee(), 1.5);
    EXPECT_EQ(lunch->imagesCount(), 1u);
    // The dollar account returns from 70 to its opening 100, and the euro account goes from 200 to
    // 170. The fee of 1.5 takes no part in either figure.
    EXPECT_DOUBLE_EQ(usd->ballance(), 100);
    EXPECT_DOUBLE_EQ(eur->ballance(), 170);
    // One edit posts one change for the transaction and one balance event for each of the two
    // accounts.
    EXPECT_EQ(count(events, TransactionChanged, lunch), 1);
    EXPECT_EQ(count(events, AccountBallanceChanged, usd), 1);
    EXPECT_EQ(count(events, AccountBallanceChanged, eur), 1);
    // The move has already saved, so the caller has nothing left to store.
    EXPECT_FALSE(context().hasChanges());

    // Into an account without fraction digits the split lines are rounded.
    auto split = expense(20.4, {10.2, 10.2});
    facade->moveTransactions({split}, jpy);
    EXPECT_EQ(split->account(), jpy);
    // Only the lines are rounded, -10.2 to -10 each; the transaction's own amount keeps its
    // fraction.
    EXPECT_DOUBLE_EQ(split->amount(), -20.4);
    EXPECT_EQ(lines(split), (std::vector<double>{-10, -10}));
    testsupport::expectBalancesMatchRecompute({usd, eur, jpy});
}

TEST_F(MoveTransactionsTest, EachMovedTransactionIsItsOwnEditAndSave)
{
    auto a = expense(5, {});
    auto b = facade->createDepositTransactionForAccount(usd, {}, "Pay", "Boss", "USD", std::nullopt, 50, 50, 0, Date(1700000000), {cats[0]},
                                                        {50}, {}, {}, "notes", {"Job"}, {});
    ASSERT_TRUE(a && b);
    clearRecords();
    facade->moveTransactions({a, b}, eur);
    EXPECT_EQ(count(events, TransactionChanged), 2);
    // The edits follow the order of the list passed in, so the first change event for a comes
    // before the one for b.
    EXPECT_EQ(indexOf(events, TransactionChanged, a) < indexOf(events, TransactionChanged, b), true);
    EXPECT_EQ(b->account(), eur);
    // An income keeps all of its own values.
    EXPECT_DOUBLE_EQ(b->amount(), 50);
    EXPECT_EQ(lines(b), (std::vector<double>{50}));
    EXPECT_EQ(b->notes(), QStringLiteral("notes"));
    EXPECT_EQ(b->tagsNames(), QStringList{"Job"});
    EXPECT_EQ(b->payee()->name(), QStringLiteral("Boss"));
    EXPECT_FALSE(context().hasChanges());
    testsupport::expectBalancesMatchRecompute({usd, eur});
}

TEST_F(MoveTransactionsTest, MovingTheIncomingLegChangesOnlyTheReceivingSide)
{
    // 40 dollars at a rate of 0.5 arrive as 20 euros. With both legs cleared, the balances stand
    // at 60 and 220 before the move.
    auto [w, d] = transfer(usd, eur, 40, 0.5, 2);
    ASSERT_TRUE(w && d);
    clearRecords();
    facade->moveTransactions({d}, jpy);
    EXPECT_EQ(w->account(), usd);
    EXPECT_EQ(w->recipientAccount(), jpy);
    EXPECT_DOUBLE_EQ(w->amount(), -40);
    EXPECT_EQ(w->recipientTransaction(), d);
    EXPECT_EQ(d->account(), jpy);
    EXPECT_EQ(d->senderAccount(), usd);
    // Recomputed from the outgoing amount and the transfer's rate.
    EXPECT_DOUBLE_EQ(d->amount(), 20);
    // The sending side stays at 60. The 20 leaves the euro account, 220 to 200, and reaches the
    // yen account, 1000 to 1020.
    EXPECT_DOUBLE_EQ(usd->ballance(), 60);
    EXPECT_DOUBLE_EQ(eur->ballance(), 200);
    EXPECT_DOUBLE_EQ(jpy->ballance(), 1020);
    testsupport::expectBalancesMatchRecompute({usd, eur, jpy});
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(MoveTransactionsTest, MovingTheOutgoingLegChangesOnlyTheSendingSide)
{
    auto [w, d] = transfer(usd, eur, 40, 0.5, 2);
    ASSERT_TRUE(w && d);
    facade->moveTransactions({w}, jpy);
    EXPECT_EQ(w->account(), jpy);
    EXPECT_EQ(d->account(), eur);
    EXPECT_EQ(d->senderAccount(), jpy);
    EXPECT_DOUBLE_EQ(w->amount(), -40);
    EXPECT_DOUBLE_EQ(d->amount(), 20);
    // The dollar account gets its 40 back, the yen account pays it instead, 1000 to 960, and the
    // euro account keeps the 20 it received.
    EXPECT_DOUBLE_EQ(usd->ballance(), 100);
    EXPECT_DOUBLE_EQ(jpy->ballance(), 960);
    EXPECT_DOUBLE_EQ(eur->ballance(), 220);
    testsupport::expectBalancesMatchRecompute({usd, eur, jpy});
}

TEST_F(MoveTransactionsTest, ARefundMovesWithItsLinkAReconcileAndABudgetTransferStay)
{
    auto purchase = expense(30, {30});
    auto back = refund(purchase, usd, 10, 2);
    auto reconcile = facade->createReconcileTransactionForAccount(usd, "Check", {}, 500, Date(1700000000));
    ASSERT_TRUE(back && reconcile);
    clearRecords();

    // Created directly and never added to an account's history, so its account is null both before
    // and after the attempted move.
    auto budgetMove = facade->dataAccessor()->createManagedObject<TransferBudgetTransaction>();
    budgetMove->setAmount(15);
    budgetMove->setStatus(2);
    facade->saveData();
    facade->moveTransactions({reconcile, budgetMove}, eur);
    EXPECT_EQ(reconcile->account(), usd);
    EXPECT_EQ(budgetMove->account(), nullptr);
    // Transactions that may not move are passed over silently: no event is posted and nothing is
    // left to save.
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(context().hasChanges());

    facade->moveTransactions({back}, eur);
    EXPECT_EQ(back->account(), eur);
    EXPECT_DOUBLE_EQ(back->amount(), 10);
    // Asserted rather than expected, because front() on an empty list is undefined.
    ASSERT_EQ(back->withdrawTransactionsLinksCount(), 1u);
    EXPECT_EQ(back->withdrawTransactionsLinks().front()->withdrawTransaction(), purchase);
    EXPECT_EQ(count(events, TransactionChanged, back), 1);
    testsupport::expectBalancesMatchRecompute({usd, eur});
}

TEST_F(MoveTransactionsTest, AnIncomingLegWithoutItsSendingLegStays)
{
    // Booked straight into the model, so it has no sending leg from which an amount could be
    // recomputed.
    auto orphan = book<TransferDepositTransaction>(eur, 25, 2);
    facade->saveData();
    clearRecords();
    // The null entry shows that a list with gaps is tolerated.
    facade->moveTransactions({orphan, nullptr}, jpy);
    EXPECT_EQ(orphan->account(), eur);
    EXPECT_TRUE(events.empty());
}

} // namespace
