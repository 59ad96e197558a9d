// Running balances: each display mode, available credit, cleaning of
// rounding dust, entry order on equal dates, and agreement with a recompute.
#include "LedgerTestSupport.h"
#include "core/manager/TransactionsBalanceResults.h"

#include <gtest/gtest.h>

namespace {

// Counts the calls, so a test can tell that loading reported its result and how often.
struct Told : TransactionsBalanceResultsDelegate {
    int calls = 0;
    void balancesUpdated(TransactionsBalanceResults&) override { ++calls; }
};

class RunningBalanceTest : public ::testing::Test {
protected:
    LedgerBook book{QStringLiteral("balances")};
};

TEST_F(RunningBalanceTest, ClearedOnlyAndAllModes)
{
    auto cash = book.account(QStringLiteral("Cash"));
    cash->setOpeningBalance(100);
    auto a = book.add(cash, -30, 1);
    auto b = book.add(cash, -20, 2);
    // In display mode 0 an entry with this status keeps its row but its amount is left out of the
    // balance.
    b->setStatus(1);
    // Amounts and status were changed after the account was set up, so a balance cached earlier
    // must not be used.
    cash->invalidateBalanceCache();
    auto results = TransactionsBalanceResults::createWithAccount(cash);
    auto told = std::make_shared<Told>();
    results->setDelegate(told);
    cash->setBalanceDisplayMode(0);
    results->load();
    // Checked right after load returns: the delegate has been told by then, once.
    EXPECT_EQ(told->calls, 1);
    EXPECT_DOUBLE_EQ(*results->balanceForTransaction(*a), 70);
    // The opening 100 less 30 gives 70 for the first row. The second row repeats 70, as its 20 is
    // not counted in this mode.
    EXPECT_DOUBLE_EQ(*results->balanceForTransaction(*b), 70);
    cash->setBalanceDisplayMode(1);
    results->load();
    // Mode 1 counts the entry too: 70 - 20 = 50.
    EXPECT_DOUBLE_EQ(*results->balanceForTransaction(*b), 50);

    auto other = book.account(QStringLiteral("Other"));
    // A transaction of another account has no balance in these results, which is told apart from a
    // balance of zero.
    EXPECT_FALSE(results->balanceForTransaction(*book.add(other, 1, 1)).has_value());
}

TEST_F(RunningBalanceTest, AvailableCreditAndDust)
{
    auto card = book.context->insertNewObject<CreditCardAccount>();
    card->setName(QStringLiteral("Card"));
    card->setCurrencyName(QStringLiteral("USD"));
    card->setCreditLimit(1000);
    // With this mode the rows show the credit still available, so they start from the limit of
    // 1000 and not from the opening balance.
    card->setInfoDisplayMode(1);
    card->setOpeningBalance(0);
    card->setBalanceDisplayMode(0);
    auto a = book.add(card, -100, 1);
    auto b = book.add(card, -50, 2);
    auto c = book.add(card, -25, 3);
    c->setStatus(1);
    auto d = book.add(card, -5, 4);
    card->invalidateBalanceCache();
    // The table is keyed by GID. It runs 1000 - 100 = 900, then 850, then 850 again because the
    // third entry is not counted in mode 0, then 845.
    const auto table = TransactionsBalanceResults::computeBalances({a, b, c, d});
    EXPECT_DOUBLE_EQ(table.value(a->GID()), 900);
    EXPECT_DOUBLE_EQ(table.value(b->GID()), 850);
    EXPECT_DOUBLE_EQ(table.value(c->GID()), 850);
    EXPECT_DOUBLE_EQ(table.value(d->GID()), 845);

    auto cash = book.account(QStringLiteral("Cash"));
    cash->setOpeningBalance(0);
    auto x = book.add<DepositTransaction>(cash, 0.10, 1);
    auto y = book.add<DepositTransaction>(cash, 0.20, 2);
    auto z = book.add(cash, -0.30, 3);
    const auto dust = TransactionsBalanceResults::computeBalances({x, y, z});
    // Compared exactly. In doubles 0.1 + 0.2 - 0.3 leaves about 5.6e-17, and such a remainder must
    // come out as a true zero.
    EXPECT_EQ(dust.value(z->GID()), 0.0);
    EXPECT_DOUBLE_EQ(dust.value(y->GID()), 0.1 + 0.2);
}

// Every row of a mixed register equals the opening balance plus the amounts
// counted so far in date order, in both display modes.
TEST_F(RunningBalanceTest, EveryRowMatchesARecompute)
{
    auto cash = book.account(QStringLiteral("Cash"));
    cash->setOpeningBalance(250);
    std::vector<std::shared_ptr<Transaction>> list;
    // The 60 entries fall on 13 dates, 88 to 100, so most dates are shared and the order within a
    // date matters. Every fifth entry is a deposit; entry 5, for instance, is 10.5 * 5 = 52.5 on
    // date 95.
    for (int i = 0; i < 60; ++i) {
        auto t = i % 5 == 0 ? std::static_pointer_cast<Transaction>(book.add<DepositTransaction>(cash, 10.5 * (i % 7), 100 - i % 13))
                            : std::static_pointer_cast<Transaction>(book.add(cash, -1.25 * (i % 9), 100 - i % 13));
        if (i % 3 == 0)
            t->setStatus(1);
        list.push_back(t);
    }
    cash->invalidateBalanceCache();
    auto results = TransactionsBalanceResults::createWithAccount(cash);
    for (qint64 mode : {0, 1}) {
        cash->setBalanceDisplayMode(mode);
        results->load();
        auto ordered = list;
        // Entries of the same date follow in order of creation. std::sort does not keep equal
        // elements in place, so without the second key the expected order would be undefined for
        // them.
        std::sort(ordered.begin(), ordered.end(), [](const auto& p, const auto& q) {
            if (*p->date() != *q->date())
                return *p->date() < *q->date();
            return *p->objectCreationDate() < *q->objectCreationDate();
        });
        double r = 250;
        for (const auto& t : ordered) {
            // Mode 1 counts everything, mode 0 just entries with status 2. A row that is not
            // counted is still compared, against the unchanged sum.
            if (t->status() == 2 || mode == 1)
                r += t->realAmount();
            // The tolerance allows for rounding that differs with the way the amounts are summed
            // up.
            EXPECT_NEAR(*results->balanceForTransaction(*t), r, 1e-9) << mode;
        }
    }
}

} // namespace
