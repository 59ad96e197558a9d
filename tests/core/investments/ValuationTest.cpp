// What a holding is worth: average cost basis over its trades (short
// positions, scaling to the held shares, missing-share cost), gain with
// dividends and fees tagged with the symbol, percents, and the caches with
// the events that drop them.
#include "InvestmentsFixture.h"

#include <algorithm>
#include <cmath>
#include <optional>

using namespace investments_test;

namespace {

// Checks the cost basis, gain and percents of holdings against hand-computed numbers, and that
// cached values are dropped and refilled at the right events. Tests take one of two routes:
// holdingWith() records trades, then overrides the held shares and drops the cache, so the basis
// is worked out from scratch; buy() and sell() go through the facade with the cache alive, as in
// normal use. Observers record which keys a holding announces. A Trade is one step of such a
// sequence, with the shares positive and the direction in the flag.
struct Trade {
    bool buy;
    double shares, price;
};

class ValuationTest : public InvestmentsFixture {
protected:
    void SetUp() override
    {
        InvestmentsFixture::SetUp();
        account = makeAccount();
    }
    // A holding with the trades (one second apart, in order), then the held shares set.
    std::shared_ptr<InvestmentHolding> holdingWith(const QString& symbol, const std::vector<Trade>& trades, double held,
                                                   double missingCost = 0)
    {
        auto h = service->createInvestmentHoldingForAccount(account, {}, {}, {}, {}, symbol, 0, 10);
        double t = 1700000000;
        for (const auto& tr : trades) {
            if (tr.buy)
                service->createInvestmentBuyTransactionForInvestmentWithGID({}, account, h, symbol, {}, Date(t), tr.shares, tr.price, 0);
            else
                service->createInvestmentSellTransactionForInvestmentWithGID({}, account, h, symbol, {}, Date(t), tr.shares, tr.price, 0);
            t += 1;
        }
        // Set after the trades, so the held count can differ from their sum; that difference is
        // what the scaling cases need.
        h->setNumberOfShares(held);
        if (missingCost != 0)
            h->setCostBasisOfMissingOBShares(missingCost);
        // Without this, costBasis() could return a value cached while the trades were being added,
        // and the walk over all of them would go untested.
        h->dropCachedCostBasis();
        return h;
    }
};

// Sales leave at the average cost, not at their price. In the first case 50 + 70 pays for 20
// shares, 6 each, and selling 5 leaves 15 at 6, which is 90. Shares and cost are negative for a
// short position.
TEST_F(ValuationTest, CostBasisFollowsTheAverageCostMethodWithShortPositions)
{
    struct Case {
        const char* name;
        std::vector<Trade> trades;
        double held, missing, expected;
    };
    // Scaling multiplies by held over traded shares: 90 for 15 becomes 180 for 30. Selling 15 out
    // of 10 closes the long part and opens 5 short at 8, so -40. Buying back 4 of a short of 10 at
    // 5 leaves -30, whatever the buy cost. Missing-share cost is added after scaling: 1000 * 1.5 +
    // 7 = 1507. In the 1e-7 case scaling would give 1000, which the tolerance of 1e-9 tells apart.
    // In the last case the traded shares sum to zero, so there is nothing to divide by.
    const Case cases[] = {
        {"two buys and a sale", {{true, 10, 5}, {true, 10, 7}, {false, 5, 9}}, 15, 0, 90},
        {"more shares held than traded are costed at the average", {{true, 10, 5}, {true, 10, 7}, {false, 5, 9}}, 30, 0, 180},
        {"selling out empties the cost, a new buy restarts it", {{true, 10, 5}, {false, 10, 8}, {true, 5, 6}}, 5, 0, 30},
        {"selling through zero restarts at the sale's price", {{true, 10, 5}, {false, 15, 8}}, -5, 0, -40},
        {"a short partly bought back keeps its average", {{false, 10, 5}, {true, 4, 6}}, -6, 0, -30},
        {"a short sold further grows by the sale's value", {{false, 10, 5}, {false, 5, 7}}, -15, 0, -85},
        {"no trades: the missing-share cost alone", {}, 20, 300, 300},
        {"an empty position costs nothing", {{true, 10, 5}}, 0, 50, 0},
        {"scaled trades plus the missing-share cost", {{true, 100, 10}}, 150, 7, 1507},
        {"a difference below 1e-7 is not scaled", {{true, 100.00000005, 10}}, 100, 0, 1000.0000005},
        {"a buy back to exactly zero", {{true, 10, 5}, {false, 15, 8}, {true, 5, 9}}, 1e-12, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // All cases share one account, so each gets a symbol of its own to keep the trades apart.
        auto h = holdingWith(QStringLiteral("SYM%1").arg(n++), c.trades, c.held, c.missing);
        EXPECT_NEAR(h->costBasis(), c.expected, 1e-9) << c.name;
    }
}

// Unlike holdingWith(), nothing here drops the cache by hand: the trades and the bank's count have
// to do it themselves.
TEST_F(ValuationTest, TheBasisFollowsTheSharesOfTradesAndBankOverwritesWithTheCacheKept)
{
    // Through the facade's trades, the cached basis alive from the first
    // trade on; bankShares, when set, is the count the bank then reports.
    struct Case {
        const char* name;
        std::vector<Trade> trades;
        std::optional<double> bankShares;
        double shares, expected;
    };
    // A count from the bank keeps the average and changes the total: 120 for 20 shares is 6 each,
    // so a report of 5 shares gives 30, and 90 for 15 becomes 180 for 30.
    const Case cases[] = {
        {"two buys and a sale", {{true, 10, 5}, {true, 10, 7}, {false, 5, 9}}, {}, 15, 90},
        {"a sale through zero opens a short at the sale's price", {{true, 10, 5}, {false, 15, 8}}, {}, -5, -40},
        {"the bank doubles the shares", {{true, 10, 5}, {true, 10, 7}, {false, 5, 9}}, 30, 30, 180},
        {"the bank reports fewer shares", {{true, 10, 5}, {true, 10, 7}}, 5, 5, 30},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString symbol = QStringLiteral("LIVE%1").arg(n++);
        double t = 1700000000;
        std::shared_ptr<InvestmentHolding> h;
        for (const auto& tr : c.trades) {
            if (tr.buy)
                buy(symbol, tr.shares, tr.price, 0, Date(t));
            else
                sell(symbol, tr.shares, tr.price, 0, Date(t));
            t += 1;
            // Looked up after each trade, because the holding does not exist until the first one
            // has been booked.
            h = account->investmentHoldingForSymbol(symbol);
            ASSERT_TRUE(h) << c.name;
            // The result is ignored; the call fills the cache, so that the next trade meets a
            // value that would be stale if it were kept.
            h->costBasis();  // a screen reads the basis after every trade
        }
        std::vector<QString> heard;
        int owner = 0;
        // Added only after the trades, so what it hears comes from the bank's count. It holds
        // references to locals of this loop turn and is removed, by the address of owner, before
        // they go away.
        h->addValueObserver(&owner, [&](const QString& key) { heard.push_back(key); });
        if (c.bankShares)
            h->setNumberOfShares(*c.bankShares);
        EXPECT_DOUBLE_EQ(h->numberOfShares(), c.shares) << c.name;
        EXPECT_NEAR(h->costBasis(), c.expected, 1e-9) << c.name;
        if (c.bankShares) {
            EXPECT_NE(std::find(heard.begin(), heard.end(), QStringLiteral("costBasis")), heard.end()) << c.name;
        }
        h->removeValueObserver(&owner);
    }
}

// The two trades carry the same date, so something else has to decide which comes first.
TEST_F(ValuationTest, TradesOfTheSameMomentApplyInCreationOrder)
{
    auto h = service->createInvestmentHoldingForAccount(account, {}, {}, {}, {}, QStringLiteral("TIE"), 0, 10);
    auto first = service->createInvestmentBuyTransactionForInvestmentWithGID(QStringLiteral("zzz"), account, h, QStringLiteral("TIE"), {},
                                                                           Date(1700000000), 10, 5, 0);
    auto second = service->createInvestmentSellTransactionForInvestmentWithGID(QStringLiteral("aaa"), account, h, QStringLiteral("TIE"), {},
                                                                             Date(1700000000), 10, 8, 0);
    // Set explicitly, since both objects were created practically at once. The ids run the other
    // way, "zzz" before "aaa", so sorting by id would not give this order.
    first->setObjectCreationDate(Date(100));
    second->setObjectCreationDate(Date(200));
    h->setNumberOfShares(1e-6);  // not empty: the walk decides
    h->dropCachedCostBasis();
    // Buy then sell: 0 after the sale; the reverse order would go short at 8.
    EXPECT_NEAR(h->costBasis(), 0, 1e-12);
}

// Gain is value minus basis plus the tagged transactions: 80 - 50 + 5 = 35. The holding reports it
// as the fraction 35 / 50 = 0.7, the account as 70, so the two cannot be mixed without a factor of
// 100.
TEST_F(ValuationTest, GainCountsTheSymbolsOrdinaryTransactionsAndPercentsAreAFractionAndAPercent)
{
    auto h = holdingWith(QStringLiteral("DIV"), {{true, 10, 5}}, 10);
    h->setPricePerShare(8);
    facade->createDepositTransactionForAccount(account, QString(), QStringLiteral("dividend"), QString(), QStringLiteral("USD"), 1, 5, 5,
                                               0, Date(1700000100), {}, {}, QString(), {}, QString(), {}, QStringLiteral("DIV"));
    // The tag is matched with its case, so this deposit of 100 stays out of the gain. Looking up a
    // holding by symbol, checked at the end, ignores case.
    facade->createDepositTransactionForAccount(account, QString(), QStringLiteral("lower case"), QString(), QStringLiteral("USD"), 1, 100,
                                               100, 0, Date(1700000100), {}, {}, QString(), {}, QString(), {}, QStringLiteral("div"));
    h->dropCachedNonInvestmentGain();
    EXPECT_DOUBLE_EQ(h->totalPrice(), 80);
    EXPECT_DOUBLE_EQ(h->costBasis(), 50);
    EXPECT_DOUBLE_EQ(h->nonInvestmentTransactionsGain(), 5);
    EXPECT_DOUBLE_EQ(h->gain(), 35);
    EXPECT_DOUBLE_EQ(h->changePercents(), 0.7);
    EXPECT_DOUBLE_EQ(account->totalChangeTodayPercents(), 70);
    // Despite its name this is the market value, 10 shares at 8, and not the basis of 50.
    EXPECT_DOUBLE_EQ(account->investmentHoldingsTotalCost(), 80);
    EXPECT_DOUBLE_EQ(account->totalAmount(), account->ballance() + 80);

    auto empty = holdingWith(QStringLiteral("NONE"), {}, 0, 40);
    // The basis of an empty position is 0 even with a missing-share cost of 40, and the percentage
    // must then be 0 and not a division by zero.
    EXPECT_DOUBLE_EQ(empty->changePercents(), 0);
    EXPECT_EQ(account->notEmptyInvestmentHoldings().size(), 1u);
    EXPECT_EQ(account->investmentHoldingForSymbol(QStringLiteral("div")), h);
}

// The cache is inspected with hasCachedCostBasis() before costBasis() is called, because that call
// would fill it and hide a drop.
TEST_F(ValuationTest, CachesAreDroppedOnlyByEventsThatConcernTheHoldingAndObserversHearTheRecomputation)
{
    buy(QStringLiteral("ACME"), 10, 5);
    auto h = account->investmentHoldingForSymbol(QStringLiteral("ACME"));
    ASSERT_TRUE(h);
    // Fills the cache, so that there is something for the following events to keep or drop.
    EXPECT_DOUBLE_EQ(h->costBasis(), 50);
    std::vector<QString> heard;
    int owner = 0;
    h->addValueObserver(&owner, [&](const QString& key) { heard.push_back(key); });

    // Another account's trade leaves the cache alone.
    auto other = makeAccount(500, QStringLiteral("Other"));
    buy(QStringLiteral("ACME"), 3, 4, 0, Date(1700000001), other);
    EXPECT_TRUE(h->hasCachedCostBasis());
    // Other keys may be announced; only costBasis must not be among them.
    EXPECT_TRUE(heard.empty() || std::find(heard.begin(), heard.end(), QStringLiteral("costBasis")) == heard.end());

    // A trade of its own drops and refills it; observers hear costBasis and gain.
    heard.clear();
    // 10 at 5 and 10 at 7 make 120. The cache is full again right after the trade, before the test
    // asks for the value.
    buy(QStringLiteral("ACME"), 10, 7, 0, Date(1700000002));
    EXPECT_TRUE(h->hasCachedCostBasis());
    EXPECT_DOUBLE_EQ(h->costBasis(), 120);
    EXPECT_NE(std::find(heard.begin(), heard.end(), QStringLiteral("costBasis")), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), QStringLiteral("gain")), heard.end());

    // A dividend of the account drops the non-investment gain only.
    facade->createDepositTransactionForAccount(account, QString(), QStringLiteral("dividend"), QString(), QStringLiteral("USD"), 1, 12, 12,
                                               0, Date(1700000100), {}, {}, QString(), {}, QString(), {}, QStringLiteral("ACME"));
    EXPECT_DOUBLE_EQ(h->nonInvestmentTransactionsGain(), 12);
    h->removeValueObserver(&owner);
}

// Setting the cost does not merely drop the cache: the new basis, 120 + 30 = 150, is already there
// when the setter returns.
TEST_F(ValuationTest, SettingTheMissingShareCostRecomputesAtOnce)
{
    auto h = holdingWith(QStringLiteral("OB"), {{true, 10, 12}}, 10);
    EXPECT_DOUBLE_EQ(h->costBasis(), 120);
    h->setCostBasisOfMissingOBShares(30);
    EXPECT_TRUE(h->hasCachedCostBasis());
    EXPECT_DOUBLE_EQ(h->costBasis(), 150);
}

// The commission is left unset for the first check and counts as 0, giving 10 * 2.5 = 25; once set
// to 1 it is added, giving 26.
TEST(InvestmentTransactionDTOTest, TotalPriceCountsAbsentValuesAsZero)
{
    InvestmentTransactionDTO t;
    t.numberOfShares = 10;
    t.pricePerShare = 2.5;
    EXPECT_DOUBLE_EQ(t.totalPrice(), 25);
    t.commission = 1;
    EXPECT_DOUBLE_EQ(t.totalPrice(), 26);
}

} // namespace
