// The facade's investment operations: what each does to cash, shares,
// prices and the trade, the order of its events, one save each, and the
// refusal of values that are not numbers.
#include "InvestmentsFixture.h"

#include <cmath>
#include <limits>

using namespace investments_test;

namespace {

// Runs buys, sales, edits, moves and deletions through the investment facade and checks what they
// leave on the account, the holding and the trade. SetUp opens one account with 1000, and the
// fixture's buy and sell book on it unless a test passes another account. The fixture's event list
// keeps growing, so a test clears it just before the step whose events it compares. Balances are
// held against worked figures or against a total recomputed from the account, which shows when the
// running balance and the booked trades drift apart.
class OperationsTest : public InvestmentsFixture {
protected:
    void SetUp() override
    {
        // The base setup has to be called by hand, because gtest runs just the most derived SetUp.
        InvestmentsFixture::SetUp();
        account = makeAccount(1000);
    }
    // Without a second argument the lookup goes to the account of SetUp. The tests assert the
    // result before using it where the holding's existence is part of what they check.
    std::shared_ptr<InvestmentHolding> holding(const QString& symbol, std::shared_ptr<InvestmentAccount> in = {})
    {
        return (in ? in : account)->investmentHoldingForSymbol(symbol);
    }
};

TEST_F(OperationsTest, BuyingANewSymbolCreatesTheHoldingWithItsFirstManualPriceAndLowersTheCash)
{
    // Counting starts here so that saves made while SetUp creates the account stay out of the
    // total.
    countCommits();
    // The symbol goes in as lower case and is expected back as ACME, so symbols are stored in
    // upper case.
    auto t = buy(QStringLiteral("acme"), 10, 5, 1, Date(1700000000));
    stopCountingCommits();
    ASSERT_TRUE(t);
    auto h = holding(QStringLiteral("ACME"));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->symbol(), QStringLiteral("ACME"));
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 10);
    EXPECT_DOUBLE_EQ(h->pricePerShare(), 5);
    EXPECT_EQ(h->holdingType(), QStringLiteral("Stock"));
    EXPECT_EQ(h->cusip(), QStringLiteral("CUSIP1"));
    const ManualPrices prices = h->manualHistoricalPricesPerShare();
    ASSERT_EQ(prices.size(), 1u);
    // The manual price is filed under the day key of the trade date, not under the exact time of
    // the trade.
    EXPECT_EQ(prices.begin()->first, InvestmentPrices::dayKey(Date(1700000000)));
    EXPECT_DOUBLE_EQ(prices.begin()->second, 5);

    // A buy is negative and the commission adds to its cost: -(10 * 5) - 1 = -51, which takes the
    // cash from 1000 to 949.
    EXPECT_DOUBLE_EQ(t->amount(), -51);
    EXPECT_DOUBLE_EQ(t->originalAmount(), -51);
    EXPECT_DOUBLE_EQ(t->fee(), 1);
    EXPECT_EQ(t->status(), 2);
    EXPECT_EQ(t->originalCurrency(), QStringLiteral("USD"));
    EXPECT_EQ(t->investmentHolding(), h);
    EXPECT_DOUBLE_EQ(account->ballance(), 949);
    EXPECT_DOUBLE_EQ(account->ballance(), testsupport::recomputedBalance(account));
    // The total is cash plus the value of the shares at the current price, here 10 * 5 = 50.
    EXPECT_DOUBLE_EQ(account->totalAmount(), 949 + 50);
    // Holding, trade and new balance go to the store in one save, so no half-booked buy can be
    // stored between them.
    EXPECT_EQ(commits, 1);
    // The order counts for listeners: the holding is announced before the trade that refers to it,
    // and the account comes last, when its figures are final. The list was not cleared, so SetUp
    // must leave it empty.
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Investment holding created", "Transaction created", "Investment holding changed",
                                                  "Account info changed"}));
    EXPECT_FALSE(context().hasChanges());
}

// The first buy is at 5 and the second at 7. Without a cached quote the newer trade sets the price
// to 7; with one it stays at 5.
TEST_F(OperationsTest, BuyingMoreAddsSharesAndTakesTheTradePriceOnlyWithoutACachedQuote)
{
    struct Case {
        const char* name;
        bool cachedQuote;
        double expectedPrice;
    };
    const Case cases[] = {{"without a cached quote", false, 7}, {"with a cached quote", true, 5}};
    for (const auto& c : cases) {
        auto in = makeAccount(1000, QString::fromLatin1(c.name));
        // The cases use different symbols so that the quote cached for QQQ cannot reach the case
        // that needs none.
        const QString symbol = c.cachedQuote ? QStringLiteral("QQQ") : QStringLiteral("RRR");
        // The quote is priced 99, far from both trades, so a price wrongly taken from it would
        // show at once. It is cached before the first buy so that both buys meet it.
        if (c.cachedQuote)
            cacheQuote(symbol, 99, Date::now());
        buy(symbol, 10, 5, 0, Date(1700000000), in);
        events.clear();
        // Lower case again, this time to show that the existing holding is found and no second one
        // is created: 10 + 4 = 14 shares in one holding.
        buy(symbol.toLower(), 4, 7, 0, Date(1700000100), in);
        auto h = holding(symbol, in);
        ASSERT_TRUE(h) << c.name;
        EXPECT_EQ(in->investmentHoldings().size(), 1u) << c.name;
        EXPECT_DOUBLE_EQ(h->numberOfShares(), 14) << c.name;
        EXPECT_DOUBLE_EQ(h->pricePerShare(), c.expectedPrice) << c.name;
        // The same list as for a first buy, less the creation of the holding.
        EXPECT_EQ(eventNames(), (std::vector<QString>{"Transaction created", "Investment holding changed", "Account info changed"}))
            << c.name;
    }
}

// Selling a symbol that is not held creates its holding with a negative share count instead of
// being refused.
TEST_F(OperationsTest, SellingRaisesTheCashAndMayOpenAShortPosition)
{
    auto t = sell(QStringLiteral("SHRT"), 10, 5, 1);
    ASSERT_TRUE(t);
    auto h = holding(QStringLiteral("SHRT"));
    ASSERT_TRUE(h);
    EXPECT_DOUBLE_EQ(h->numberOfShares(), -10);
    // On a sale the commission reduces the proceeds: 10 * 5 - 1 = 49, so the cash rises to 1049.
    EXPECT_DOUBLE_EQ(t->amount(), 49);
    EXPECT_DOUBLE_EQ(account->ballance(), 1049);
    // The cost basis of a short position is negative and leaves the commission out: -10 * 5 = -50.
    EXPECT_DOUBLE_EQ(h->costBasis(), -50);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Investment holding created", "Transaction created", "Investment holding changed",
                                                  "Account info changed"}));
}

// An edit keeps the trade object when account, symbol and direction stay the same, with letter
// case ignored in the symbol. A change in one of these deletes the trade and books a new one.
TEST_F(OperationsTest, EditsInPlaceOrByReplacement)
{
    // Shared by the cases, so what the move to it books stays there for the later ones. Its
    // balance is therefore compared with the recomputed one and not with a fixed number.
    auto other = makeAccount(0, QStringLiteral("Second"));
    struct Case {
        const char* name;
        bool sellForm;
        QString symbol;
        bool toOther;
        double shares;
        bool inPlace;
    };
    const Case cases[] = {
        {"more shares in place", false, QStringLiteral("EDT"), false, 15, true},
        {"symbol changed only in case", false, QStringLiteral("edt"), false, 12, true},
        {"to another account", false, QStringLiteral("EDT"), true, 10, false},
        {"another symbol", false, QStringLiteral("NEW"), false, 10, false},
        {"a buy edited on the sell form", true, QStringLiteral("EDT"), false, 10, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A fresh account per case keeps the EDT shares of one case out of the next.
        auto in = makeAccount(1000, QStringLiteral("Edit %1").arg(n++));
        auto t = buy(QStringLiteral("EDT"), 10, 5, 0, Date(1700000000), in);
        // Copied before the edit, since a replacement deletes the trade it came from.
        const QString oldGID = t->GID();
        events.clear();
        auto target = c.toOther ? other : in;
        auto edited = c.sellForm ? service->editInvestmentsSellTransaction(t, target, QStringLiteral("edited"), QStringLiteral("A"),
                                                                           QStringLiteral("Bond"), QStringLiteral("C2"), Date(1700000500),
                                                                           c.symbol, c.shares, 6, 1)
                                 : service->editInvestmentsBuyTransaction(t, target, QStringLiteral("edited"), QStringLiteral("A"),
                                                                          QStringLiteral("Bond"), QStringLiteral("C2"), Date(1700000500),
                                                                          c.symbol, c.shares, 6, 1);
        ASSERT_TRUE(edited) << c.name;
        const auto names = eventNames();
        if (c.inPlace) {
            EXPECT_EQ(edited, t) << c.name;
            EXPECT_EQ(edited->GID(), oldGID) << c.name;
            EXPECT_DOUBLE_EQ(holding(QStringLiteral("EDT"), in)->numberOfShares(), c.shares) << c.name;
            // The edit passes price 6 and commission 1, so 15 shares give -(15 * 6) - 1 = -91 and
            // 12 shares give -73.
            EXPECT_DOUBLE_EQ(edited->amount(), -(c.shares * 6) - 1) << c.name;
            EXPECT_EQ(names, (std::vector<QString>{"Transaction changed", "Investment holding changed", "Account info changed"})) << c.name;
        } else {
            EXPECT_NE(edited->GID(), oldGID) << c.name;
            // A replaced trade may still be marked as deleted or may already have left its context
            // after the save; both count as gone.
            EXPECT_TRUE(t->isDeleted() || !t->managedObjectContext()) << c.name;
            // The old holding stays, its shares taken back out.
            ASSERT_TRUE(holding(QStringLiteral("EDT"), in)) << c.name;
            const double left = c.sellForm ? -c.shares : (c.toOther || c.symbol != QStringLiteral("EDT") ? 0 : 0);
            // With the sell form the 10 bought shares are first taken back to 0, then the new sale
            // of 10 leaves -10. In the other replacements the new trade lands on another holding,
            // and this one ends at 0.
            EXPECT_DOUBLE_EQ(holding(QStringLiteral("EDT"), in)->numberOfShares(), left) << c.name;
            ASSERT_FALSE(names.empty()) << c.name;
            // The old trade is undone before the new one is booked. The middle of the list is not
            // compared, because a new symbol or account needs a new holding while the sell form
            // reuses EDT.
            EXPECT_EQ(names.front(), QStringLiteral("Transaction deleted")) << c.name;
            EXPECT_EQ(names[1], QStringLiteral("Investment holding changed")) << c.name;
            EXPECT_EQ(names.back(), QStringLiteral("Account info changed")) << c.name;
        }
        EXPECT_DOUBLE_EQ(in->ballance(), testsupport::recomputedBalance(in)) << c.name;
        EXPECT_DOUBLE_EQ(other->ballance(), testsupport::recomputedBalance(other)) << c.name;
        EXPECT_FALSE(context().hasChanges()) << c.name;
    }
}

TEST_F(OperationsTest, ManualPriceCostBasisAndHoldingDeletion)
{
    buy(QStringLiteral("MAN"), 10, 12);
    auto h = holding(QStringLiteral("MAN"));
    ASSERT_TRUE(h);
    events.clear();

    // A price without a date has no day to be filed under, so the call changes nothing and sends
    // no event.
    service->updateInvestmentHoldingAddManualPricePerShare(h, 9.5, std::nullopt);
    EXPECT_TRUE(events.empty());
    service->updateInvestmentHoldingAddManualPricePerShare(h, 9.5, Date::now());
    EXPECT_DOUBLE_EQ(h->pricePerShare(), 9.5);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Investment holding changed"}));

    events.clear();
    // The basis comes from the trade, 10 * 12 = 120, and is not moved by the manual price of 9.5.
    EXPECT_DOUBLE_EQ(h->costBasis(), 120);
    // The wanted basis is not stored as such: the gap to what the trades explain is, 150 - 120 =
    // 30, and costBasis adds it back.
    service->updateInvestmentHoldingSetCostBasis(h, 150);
    EXPECT_DOUBLE_EQ(h->costBasisOfMissingOBShares(), 30);
    EXPECT_DOUBLE_EQ(h->costBasis(), 150);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Investment holding changed"}));

    events.clear();
    const size_t before = account->transactionsHistory().size();
    // With false the holding goes but its trades stay in the account's history, so the count is
    // unchanged and the one event is the holding's.
    EXPECT_TRUE(service->deleteInvestmentHoldingDeleteTrades(h, false));
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Investment holding deleted"}));
    EXPECT_EQ(account->transactionsHistory().size(), before);
    EXPECT_TRUE(account->investmentHoldings().empty());

    buy(QStringLiteral("GONE"), 3, 4);
    events.clear();
    EXPECT_TRUE(service->deleteInvestmentHoldingDeleteTrades(holding(QStringLiteral("GONE")), true));
    EXPECT_EQ(eventNames().back(), QStringLiteral("Investment holding deleted"));
    // The buy of GONE added one trade and the deletion with true removed it again, which brings
    // the count back to the earlier one.
    EXPECT_EQ(account->transactionsHistory().size(), before);
    EXPECT_DOUBLE_EQ(account->ballance(), testsupport::recomputedBalance(account));
}

TEST_F(OperationsTest, ValuesThatAreNotNumbersAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double shares, price, commission;
    };
    // One bad value per case, so that each of the three arguments is shown to be checked by
    // itself. The negative infinity covers the other sign.
    const Case cases[] = {{"shares", nan, 5, 0}, {"price", 10, inf, 0}, {"commission", 10, 5, -inf}};
    for (const auto& c : cases) {
        EXPECT_FALSE(buy(QStringLiteral("BAD"), c.shares, c.price, c.commission)) << c.name;
        EXPECT_FALSE(sell(QStringLiteral("BAD"), c.shares, c.price, c.commission)) << c.name;
    }
    // Checked after the loop, so a single event or holding left by one of the six refused calls
    // fails the test.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(account->investmentHoldings().empty());
    EXPECT_DOUBLE_EQ(account->ballance(), 1000);

    // A valid holding is needed for the second half, where the two update calls must refuse bad
    // values as well.
    buy(QStringLiteral("OK"), 1, 1);
    auto h = holding(QStringLiteral("OK"));
    events.clear();
    service->updateInvestmentHoldingAddManualPricePerShare(h, nan, Date::now());
    service->updateInvestmentHoldingSetCostBasis(h, inf);
    EXPECT_TRUE(events.empty());
    EXPECT_DOUBLE_EQ(h->pricePerShare(), 1);
}

TEST_F(OperationsTest, DeletingATradeTakesItsSharesBackAndMovingItReentersItInTheTarget)
{
    auto t = buy(QStringLiteral("MOV"), 10, 5);
    auto s = sell(QStringLiteral("MOV"), 4, 6);
    auto h = holding(QStringLiteral("MOV"));
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 6);
    // Deleting the sale gives its 4 shares back: 10 - 4 = 6 becomes 10 again. The holding object
    // is the same throughout.
    facade->deleteTransactionWithBalanceRecalculation(s);
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 10);

    auto target = makeAccount(0, QStringLiteral("Target"));
    auto cash = facade->createCashAccountForUser(user, QStringLiteral("Cash"), QString(), 0, QStringLiteral("USD"), 0, -1, false, false,
                                                 {}, true, QString(), {}, std::nullopt, false);
    facade->moveTransactions({t}, cash);
    EXPECT_FALSE(t->isDeleted());  // trades move only between investment accounts
    facade->moveTransactions({t}, target);
    // The move undoes the buy in the source, whose holding remains with 0 shares, and books it
    // again in the target, where 10 * 5 turns an opening 0 into -50.
    EXPECT_DOUBLE_EQ(h->numberOfShares(), 0);
    ASSERT_TRUE(holding(QStringLiteral("MOV"), target));
    EXPECT_DOUBLE_EQ(holding(QStringLiteral("MOV"), target)->numberOfShares(), 10);
    EXPECT_DOUBLE_EQ(target->ballance(), -50);
    EXPECT_DOUBLE_EQ(account->ballance(), testsupport::recomputedBalance(account));
}

// The sign of the share count decides the direction: 10 is booked as a buy, -2 as a sale. The 100
// passed in is the balance after these trades, so the opening amount is worked back from it.
TEST_F(OperationsTest, InitialTradesOfANewAccountAreBookedAsBuysAndSells)
{
    InvestmentTransactionDTO b;
    b.symbol = QStringLiteral("INI");
    b.numberOfShares = 10;
    b.pricePerShare = 3;
    b.date = Date(1700000000);
    InvestmentTransactionDTO s = b;
    s.symbol = QStringLiteral("OUT");
    s.numberOfShares = -2;
    auto a = facade->createInvestmentAccountForUser(user, QStringLiteral("Initial"), QString(), 100, Date(1690000000),
                                                    QStringLiteral("USD"), -1, true, false, true, QString(), {b, s});
    ASSERT_TRUE(a);
    EXPECT_DOUBLE_EQ(a->investmentHoldingForSymbol(QStringLiteral("INI"))->numberOfShares(), 10);
    EXPECT_DOUBLE_EQ(a->investmentHoldingForSymbol(QStringLiteral("OUT"))->numberOfShares(), -2);
    // Opening 100 + 30 - 6; the buy takes 30, the sale brings 6.
    EXPECT_DOUBLE_EQ(a->ballance(), 100);
}

TEST_F(OperationsTest, RecordsOfHoldingsTradesAndTheAccount)
{
    auto t = buy(QStringLiteral("REC"), 10, 5, 1, Date(1700000000));
    auto h = holding(QStringLiteral("REC"));
    const QString trade = t->objectDataXML();
    EXPECT_TRUE(trade.startsWith(QStringLiteral("<objectData ")));
    EXPECT_TRUE(trade.contains(QStringLiteral("type='Investment buy transaction'")));
    EXPECT_TRUE(trade.contains(QStringLiteral("symbol='REC'")));
    EXPECT_TRUE(trade.contains(QStringLiteral("numberOfShares='10'")));
    EXPECT_TRUE(trade.contains(QStringLiteral("fee='1'")));
    EXPECT_FALSE(trade.contains(QStringLiteral("currencyExchangeRate")));
    EXPECT_FALSE(trade.contains(QStringLiteral("<categories>")));
    // Counts the attributes of the record, so one that is added or dropped fails here even if no
    // other line looks for it.
    EXPECT_EQ(trade.count(QStringLiteral("='")), 17);
    EXPECT_EQ(t->syncObjectType(), 1);

    const QString record = h->objectDataXML();
    EXPECT_TRUE(record.contains(QStringLiteral("accountGID='%1'").arg(account->GID())));
    // The record names its account by GID, and the manual prices are nested elements rather than
    // attributes.
    EXPECT_TRUE(record.contains(QStringLiteral("<manualHistoricalPricesPerShare><pricePerShare date='")));
    EXPECT_EQ(h->syncObjectType(), 19);
    EXPECT_TRUE(account->subclassSpecificAccountAttributesXML().startsWith(QStringLiteral("type='Investment' invType='")));
}

TEST_F(OperationsTest, HoldingsAndTradesSurviveAReopenOfTheStore)
{
    buy(QStringLiteral("KEEP"), 10, 5, 0, Date(1700000000));
    sell(QStringLiteral("KEEP"), 4, 9, 0, Date(1700000100));
    auto h = holding(QStringLiteral("KEEP"));
    const ManualPrices prices = h->manualHistoricalPricesPerShare();
    const QString gid = account->GID();
    // Objects of the old store are let go before the manager is destroyed, so that none outlives
    // it; the values needed later were copied above.
    h.reset();
    account.reset();
    // Lets work already queued on the main loop finish while the old manager still exists.
    testsupport::spinFor(std::chrono::milliseconds(20));
    TalloraManager::removeObserver(&screen);
    user.reset();
    TalloraManager::destroySharedManagerForTesting();
    facade = TalloraManager::sharedManager();
    user = facade->getUser();
    // The old pointers mean nothing to the new manager, so the account is found again by its GID.
    account = std::dynamic_pointer_cast<InvestmentAccount>(facade->getAccountWithGID(gid));
    ASSERT_TRUE(account);
    auto again = account->investmentHoldingForSymbol(QStringLiteral("KEEP"));
    ASSERT_TRUE(again);
    EXPECT_DOUBLE_EQ(again->numberOfShares(), 6);
    EXPECT_EQ(again->manualHistoricalPricesPerShare(), prices);
    EXPECT_EQ(again->investmentTransactions().size(), 2u);
    // The sold shares leave at what they cost, not at their sale price: 6 left * 5 = 30.
    EXPECT_DOUBLE_EQ(again->costBasis(), 30);
    EXPECT_DOUBLE_EQ(account->ballance(), 1000 - 50 + 36);
}

} // namespace
