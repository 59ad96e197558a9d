/*
 * Checks the bracket that groups several edits into one save, and the lookups that find
 * transactions by transfer details or by GID. startTransactionsMultiEdit returns a balance
 * snapshot and holds back saving and the external events, while the facade's own listeners still
 * hear each change. endTransactionsMultiEdit needs that same snapshot; it saves, turns both back
 * on, posts balance events and finishes with one bulk event. The tests therefore compare two
 * lists, heard for the internal centre and events for the external one, before and after the end
 * call.
 */
#include "MovesFixture.h"

using namespace tallora_events;

namespace {

// Starts with one uncleared expense of 30 in cash and one uncleared income of 20 in bank. Neither
// counts yet, so the balances are the opening 100 and 50.
class MultiEditTest : public MovesFixture {
protected:
    void SetUp() override
    {
        MovesFixture::SetUp();
        cash = account("Cash", "USD", 100);
        bank = account("Bank", "EUR", 50);
        a = book<WithdrawTransaction>(cash, -30, 1);
        b = book<DepositTransaction>(bank, 20, 1);
        facade->saveData();
        clearRecords();
    }
    std::shared_ptr<TLAccount> cash, bank;
    std::shared_ptr<WithdrawTransaction> a;
    std::shared_ptr<DepositTransaction> b;
};

TEST_F(MultiEditTest, TwoClearsInsideTheBracketGiveOneSaveOneReloadAndOneRoundOfBalanceEvents)
{
    // Keep the snapshot until the end call, which takes it as its argument.
    const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
    EXPECT_FALSE(facade->isDataSavingEnabled());
    facade->clearTransaction(a);
    facade->clearTransaction(b);
    // The facade's own listeners heard each change; the store is not saved yet.
    EXPECT_EQ(count(heard, TransactionChanged), 2);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(context().hasChanges());

    facade->endTransactionsMultiEdit(snapshot);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    // The single changes are not replayed to the screens afterwards; the one bulk event stands in
    // for them.
    EXPECT_EQ(count(events, TransactionChanged), 0);
    EXPECT_EQ(count(events, AccountBallanceChanged, cash), 1);
    EXPECT_EQ(count(events, AccountBallanceChanged, bank), 1);
    ASSERT_FALSE(events.empty());
    // The bulk event comes last and carries no object, so whoever hears it finds the balances
    // already announced.
    EXPECT_EQ(events.back().first, QStringLiteral("Transaction bulk edited"));
    EXPECT_EQ(events.back().second, nullptr);
    EXPECT_EQ(count(events, QStringLiteral("Transaction bulk edited")), 1);
    // Clearing makes both amounts count: 100 - 30 and 50 + 20 both give 70.
    EXPECT_DOUBLE_EQ(cash->ballance(), 70);
    EXPECT_DOUBLE_EQ(bank->ballance(), 70);
}

TEST_F(MultiEditTest, ABulkDeletionInsideTheBracketLeavesTheScreensSilencedUntilTheEnd)
{
    // Cleared before the bracket opens, so cash stands at 70 and deleting the expense will change
    // its balance.
    facade->clearTransaction(a);
    clearRecords();
    const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
    facade->deleteTransactions({a, b});
    // The bulk deletion must not switch the external events back on when it finishes, or the
    // screens would hear about a half-done edit.
    EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(count(heard, TransactionDeleted), 2);
    EXPECT_TRUE(context().hasChanges());
    facade->endTransactionsMultiEdit(snapshot);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(count(events, AccountBallanceChanged, cash), 1);
    // The deleted income was never cleared, so the bank balance did not change and no event is due
    // for it.
    EXPECT_EQ(count(events, AccountBallanceChanged, bank), 0);
    EXPECT_EQ(events.back().first, QStringLiteral("Transaction bulk edited"));
    // Deleting the cleared expense gives its 30 back: 70 to 100.
    EXPECT_DOUBLE_EQ(cash->ballance(), 100);
}

TEST_F(MultiEditTest, CreatesInsideTheBracketReachOnlyTheFacadesListenersUntilTheEnd)
{
    const BalanceSnapshot snapshot = facade->startTransactionsMultiEdit();
    // Set before the creation below, so the taxi is born cleared and cash changes by 12.
    // Uncleared, it would cause no balance event.
    cash->setClearTransactionOnCreation(true);
    auto made = facade->createWithdrawTransactionForAccount(cash, {}, "Taxi", {}, "USD", 12, std::nullopt, 12, 0, Date::now(), {}, {},
                                                            {}, {}, {}, {}, {});
    ASSERT_TRUE(made);
    EXPECT_EQ(count(heard, TransactionCreated, made), 1);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(context().hasChanges());
    facade->endTransactionsMultiEdit(snapshot);
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(count(events, AccountBallanceChanged, cash), 1);
    EXPECT_EQ(count(events, AccountBallanceChanged, bank), 0);
    EXPECT_EQ(events.back().first, QStringLiteral("Transaction bulk edited"));
}

// Uses the fixture as it is; each test creates the accounts it needs.
class FindersTest : public MovesFixture {};

TEST_F(FindersTest, TransferLegsAreFoundOnlyBetweenCurrenciesAndOnTheExactDate)
{
    auto usd = account("Dollars", "USD");
    auto eur = account("Euros", "EUR");
    auto usd2 = account("More dollars", "USD");
    const double day = 1700000000;
    // From the dollar account to the euro account, and between the two dollar accounts.
    auto [w, d] = transfer(usd, eur, 100, 0.9, 2, day);
    auto same = transfer(usd, usd2, 10, 1, 2, day);
    facade->saveData();

    // The withdrawal leg is held by the sending account and sends to the first one.
    EXPECT_EQ(facade->getTransferTransactionFromAccount(eur, usd, Date(day), true), w);
    // With the accounts swapped, this asks for a withdrawal held by the euro account, and no such
    // transfer was made.
    EXPECT_EQ(facade->getTransferTransactionFromAccount(usd, eur, Date(day), true), nullptr);
    // The deposit leg is held by the first account and comes from the second.
    EXPECT_EQ(facade->getTransferTransactionFromAccount(eur, usd, Date(day), false), d);
    EXPECT_EQ(facade->getTransferTransactionFromAccount(usd, eur, Date(day), false), nullptr);
    // One second off is already a miss; the date is not matched by day.
    EXPECT_EQ(facade->getTransferTransactionFromAccount(eur, usd, Date(day + 1), true), nullptr);
    // A withdrawal with exactly these roles and this date exists, so it is the shared currency
    // that rules it out.
    EXPECT_EQ(facade->getTransferTransactionFromAccount(usd2, usd, Date(day), true), nullptr);
    EXPECT_EQ(facade->getTransferTransactionFromAccount(usd, usd2, Date(day), false), nullptr);
    EXPECT_EQ(facade->getTransferTransactionFromAccount(nullptr, usd, Date(day), true), nullptr);
    (void)same;
}

TEST_F(FindersTest, ATransactionIsFoundByGIDBeforeAndAfterItIsSaved)
{
    auto cash = account("Cash");
    auto t = book<DepositTransaction>(cash, 5, 1);
    const QString gid = t->GID();
    ASSERT_FALSE(gid.isEmpty());
    // Looked up before any save, so the search has to see objects that are still only in the
    // context.
    EXPECT_EQ(facade->getTransactionWithGID(gid), t);
    facade->saveData();
    EXPECT_EQ(facade->getTransactionWithGID(gid), t);
    EXPECT_EQ(facade->getTransactionWithGID(QStringLiteral("no-such-gid")), nullptr);
}

} // namespace
