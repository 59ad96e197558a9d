// Investment accounts: the starting cash with the value of the initial
// trades, the trades booked after the account is announced, and editing.
#include "LifecycleFixture.h"

#include "core/model/CreditCard.h"
#include "core/model/LinkedEntities.h"

using namespace lifecycle_test;

namespace {

// Shares, price and commission stay optional so that a test can leave them out and see what the
// facade makes of a missing number. The description is derived from the symbol, so "ACME" gives
// "initial ACME", and the fixed date, asset class and holding type let a recorded TradeCall be
// compared with known values. No gid or cusip is set here, which is why the first test expects
// both to arrive empty.
InvestmentTransactionDTO trade(const QString& symbol, std::optional<double> shares, std::optional<double> price,
                               std::optional<double> commission = std::nullopt)
{
    InvestmentTransactionDTO t;
    t.symbol = symbol;
    t.numberOfShares = shares;
    t.pricePerShare = price;
    t.commission = commission;
    t.desc = QStringLiteral("initial ") + symbol;
    t.assetClass = QStringLiteral("Stocks");
    t.holdingType = QStringLiteral("Long");
    t.date = Date(1700000000);
    return t;
}

class InvestmentAccountTest : public LifecycleFixture {
protected:
    // Varies the starting cash and the trades and fixes the rest, so a difference in the opening
    // balance between tests comes from these two arguments. The cash date is earlier than the date
    // trade() gives, which keeps the two apart when they are checked.
    std::shared_ptr<InvestmentAccount> create(double cash, const std::vector<InvestmentTransactionDTO>& trades)
    {
        return facade->createInvestmentAccountForUser(user, QStringLiteral("Brokerage"), QStringLiteral("desc"), cash, Date(1690000000),
                                                      QStringLiteral("USD"), -1, true, false, true, QStringLiteral("chart"), trades);
    }
};

} // namespace

TEST_F(InvestmentAccountTest, CashAndTheInitialTradesMakeTheOpeningBalanceAndTheTradesAreBookedAfterTheAnnouncement)
{
    // Starts as false, so the check further down fails both when the announcement comes before the
    // save and when it never comes at all.
    bool savedWhenAnnounced = false;
    int probe = 0;
    // The address of probe serves as the observer's identity. The lambda captures locals by
    // reference, so the observer has to be removed before this test body ends.
    TalloraManager::addObserver(&probe, QStringLiteral("New account created"),
                                [&](const Notification&) { savedWhenAnnounced = !context().hasChanges(); });
    auto account = create(1000, {trade("ACME", 10, 20, 1.5)});
    TalloraManager::removeObserver(&probe);
    ASSERT_TRUE(account);
    // 1000 cash plus 10 shares at 20 makes 1200; the commission of 1.5 is not part of the sum.
    EXPECT_DOUBLE_EQ(account->openingBalance().value_or(0), 1200);
    EXPECT_EQ(account->cashAsOfDate(), Date(1690000000));
    EXPECT_EQ(account->balanceDisplayMode(), 1);
    EXPECT_TRUE(account->budgetsArray().empty());
    EXPECT_TRUE(account->creditCardsArray().empty());
    EXPECT_FALSE(account->alertCreditCardsExpire());
    // Read by key because a null shows that the limit was left unset, which a plain number could
    // not tell apart from a limit of zero.
    EXPECT_TRUE(account->valueForKey(QStringLiteral("alertBalanceFallUnderAmount")).isNull());
    EXPECT_TRUE(account->clearTransactionOnCreation());
    EXPECT_TRUE(savedWhenAnnounced);
    EXPECT_EQ(eventNamesFor(account), (std::vector<QString>{"New account created"}));

    ASSERT_EQ(investments->trades.size(), 1u);
    const TradeCall& t = investments->trades[0];
    EXPECT_TRUE(t.buy);
    EXPECT_EQ(t.account, account);
    EXPECT_TRUE(t.gid.isEmpty());
    EXPECT_TRUE(t.cusip.isEmpty());
    EXPECT_EQ(t.desc, QStringLiteral("initial ACME"));
    EXPECT_EQ(t.assetClass, QStringLiteral("Stocks"));
    EXPECT_EQ(t.holdingType, QStringLiteral("Long"));
    EXPECT_EQ(t.symbol, QStringLiteral("ACME"));
    EXPECT_EQ(t.date, Date(1700000000));
    EXPECT_DOUBLE_EQ(t.shares, 10);
    EXPECT_DOUBLE_EQ(t.price, 20);
    EXPECT_DOUBLE_EQ(t.commission, 1.5);
    // eventsBefore is the number of events already delivered when the trade arrived. Being equal
    // to the final number, it shows that the announcement came first and that nothing was
    // announced after the trade.
    EXPECT_EQ(t.eventsBefore, events.size()); // after "New account created"
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(InvestmentAccountTest, TradesWithoutPositiveSharesAreSoldAtAbsoluteValues)
{
    // The first row of members is what goes into the trade; the rest is what the investments part
    // should receive.
    struct Case {
        std::optional<double> shares, price, commission;
        bool buy;
        double soldShares, soldPrice, soldCommission;
    };
    // The third row shows signs being dropped: -5 shares at -3 with commission -2 arrive as a sale
    // of 5 at 3 with 2. The fourth has a positive count, but one so tiny that it still counts as
    // no shares and is sold. In the last, missing numbers arrive as zeros.
    const std::vector<Case> cases = {
        {10, 20, 1, true, 10, 20, 1},
        {0, 5, 1, false, 0, 5, 1},
        {-5, -3, -2, false, 5, 3, 2},
        {0.00000005, 100, std::nullopt, false, 0.00000005, 100, 0},
        {std::nullopt, std::nullopt, std::nullopt, false, 0, 0, 0},
    };
    std::vector<InvestmentTransactionDTO> trades;
    double value = 0;
    for (const auto& c : cases) {
        // The symbol takes the vector's size before the push, giving S0 to S4, so a recorded call
        // can be matched to its case by index.
        trades.push_back(trade(QStringLiteral("S%1").arg(trades.size()), c.shares, c.price, c.commission));
        // The products keep their signs, unlike the values passed on. The rows add 200, 0, 15,
        // 0.000005 and 0, so the account should open at 315.000005.
        value += c.shares.value_or(0) * c.price.value_or(0);
    }
    // A failed trade does not undo the account or stop the others.
    investments->failTrades = true;
    auto account = create(100, trades);
    ASSERT_TRUE(account);
    EXPECT_DOUBLE_EQ(account->openingBalance().value_or(0), 100 + value);
    ASSERT_EQ(investments->trades.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const TradeCall& t = investments->trades[i];
        EXPECT_EQ(t.symbol, trades[i].symbol);
        EXPECT_EQ(t.buy, cases[i].buy) << i;
        EXPECT_DOUBLE_EQ(t.shares, cases[i].soldShares) << i;
        EXPECT_DOUBLE_EQ(t.price, cases[i].soldPrice) << i;
        EXPECT_DOUBLE_EQ(t.commission, cases[i].soldCommission) << i;
    }
    EXPECT_FALSE(account->isDeleted());
}

TEST_F(InvestmentAccountTest, WithoutTheInvestmentsPartTheAccountIsStillCreated)
{
    FacadeSubsystems::setInvestments(nullptr);
    auto account = create(50, {trade("ACME", 1, 2)});
    ASSERT_TRUE(account);
    // The trade's value still counts although no trade can be booked: 50 + 1 * 2 = 52.
    EXPECT_DOUBLE_EQ(account->openingBalance().value_or(0), 52);
    EXPECT_TRUE(investments->trades.empty());
    EXPECT_FALSE(context().hasChanges());
}

TEST_F(InvestmentAccountTest, EditingSetsTheCashAsOpeningBalanceAndKeepsWhatTheFormDoesNotShow)
{
    auto account = create(1000, {trade("ACME", 10, 20)});
    ASSERT_TRUE(account);
    // Settings the investment form does not show.
    auto budget = facade->dataAccessor()->createManagedObject<Budget>();
    budget->setName(QStringLiteral("Savings plan"));
    // A budget belongs to an account through a link object, so keeping the budget in an edit means
    // keeping this link.
    auto link = facade->dataAccessor()->createManagedObject<AccountBudgetLink>();
    link->setAccount(account);
    link->setBudget(budget);
    auto card = facade->dataAccessor()->createManagedObject<CreditCard>();
    account->addCreditCardsObject(card);
    account->setAlertBalanceFallUnderAmount(25);
    account->setAlertCreditCardsExpire(true);
    account->setBalanceDisplayMode(0);
    // Saved and cleared here so that the later checks for events and pending changes speak for the
    // edit alone.
    facade->saveData();
    events.clear();

    auto edited = facade->editInvestmentAccount(account, QStringLiteral(" Broker "), QStringLiteral("new"), 700, Date(1710000000),
                                                QStringLiteral("EUR"), -1, false, true, false, QStringLiteral("other"), true, false);
    EXPECT_EQ(edited, account);
    EXPECT_DOUBLE_EQ(account->openingBalance().value_or(0), 700); // no trade value added
    EXPECT_EQ(account->name(), QStringLiteral("Broker"));
    EXPECT_EQ(account->currencyName(), QStringLiteral("EUR"));
    EXPECT_EQ(account->cashAsOfDate(), Date(1710000000));
    EXPECT_FALSE(account->includeInNetworth());
    EXPECT_TRUE(account->autoCategorizeOBTransactions());
    EXPECT_EQ(account->budgetsArray(), (std::vector<std::shared_ptr<Budget>>{budget}));
    EXPECT_EQ(account->creditCardsArray(), (std::vector<std::shared_ptr<CreditCard>>{card}));
    EXPECT_DOUBLE_EQ(account->alertBalanceFallUnderAmount(), 25);
    EXPECT_TRUE(account->alertCreditCardsExpire());
    EXPECT_EQ(account->balanceDisplayMode(), 0);
    EXPECT_EQ(eventNames(), (std::vector<QString>{"Account info changed"}));
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(investments->trades.size(), 1u); // editing books nothing

    // Not an investment account, or a deleted one: left alone.
    auto other = cash(QStringLiteral("Wallet"), 5);
    // Drops the events from creating the wallet; the empty list at the end then covers both
    // refused edits.
    events.clear();
    facade->editInvestmentAccount(other, QStringLiteral("x"), QString(), 1, std::nullopt, QStringLiteral("USD"), -1, false, false, true,
                                  QString(), false, false);
    EXPECT_DOUBLE_EQ(other->openingBalance().value_or(0), 5);
    // The test's own pointer keeps the deleted object readable, so its balance can still be
    // compared afterwards.
    context().deleteObject(account);
    facade->editInvestmentAccount(account, QStringLiteral("x"), QString(), 1, std::nullopt, QStringLiteral("USD"), -1, false, false,
                                  true, QString(), false, false);
    EXPECT_DOUBLE_EQ(account->openingBalance().value_or(0), 700);
    EXPECT_TRUE(events.empty());
}
