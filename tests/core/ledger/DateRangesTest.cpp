// The report date ranges of accounts, categories, budgets, payees and tags.
#include "LedgerFixture.h"
#include "core/foundation/DateHelper.h"

namespace {

class DateRangesTest : public LedgerFixture {
protected:
    static std::pair<double, double> span(const std::optional<TalloraManager::DateRange>& r)
    {
        if (!r || r->size() != 2)
            return {-1, -1};
        return {(*r)[0].timeIntervalSince1970(), (*r)[1].timeIntervalSince1970()};
    }
};

constexpr double D1 = 1.7e9;
constexpr double D2 = 1.7e9 + 5 * 86400;

TEST_F(DateRangesTest, AccountsRangeIsOneQueryWithTodayAsFallback)
{
    auto cash = account(QStringLiteral("Cash"));
    cash->setBalanceDisplayMode(1);
    auto cleared = account(QStringLiteral("Cleared only"));
    cleared->setBalanceDisplayMode(0);
    add(cash, -1, D1 + 10);
    add(cash, -1, D2, QString(), 1);
    add(cleared, -1, D1, QString(), 1);  // uncleared: not counted in mode 0
    add(cleared, -1, D2 + 50, QString(), 1);
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cash, cleared})), std::make_pair(D1 + 9, D2 + 1));
    // The same from the store file.
    ASSERT_TRUE(context().save());
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cash, cleared})), std::make_pair(D1 + 9, D2 + 1));
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cleared, cash})), std::make_pair(D1 + 9, D2 + 1));

    const double today = DateHelper::timelessDateFromDate(Date::now()).timeIntervalSince1970();
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cleared})), std::make_pair(today, today + 86399));
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({})), std::make_pair(today, today + 86399));
}

TEST_F(DateRangesTest, PickedTransactionsOfCategoriesPayeesAndTags)
{
    auto cash = account(QStringLiteral("Cash"));
    auto food = category(QStringLiteral("Food"));
    auto car = category(QStringLiteral("Car"));
    auto shop = payee(QStringLiteral("Shop"));
    auto trip = tag(QStringLiteral("Trip"));

    auto one = add(cash, -5, D1);
    assign(one, food);
    // One expense: [D - 1 day, D + 100000 s].
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({cash}, {food}, true)), std::make_pair(D1 - 86400, D1 + 100000));
    // Two split lines in the given categories count as two picks.
    assign(one, car, 1);
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({cash}, {food, car}, true)), std::make_pair(D1 - 86400, D1 + 2));
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromCategories({cash}, {food}, false));  // no income

    auto refund = add<RefundTransaction>(cash, 3, D2);
    assign(refund, food);
    refund->setPayee(shop);
    one->setPayee(shop);
    refund->addTagsObject(trip);
    // A refund is picked for both ranges; accounts default to the user's.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({}, {food}, true)), std::make_pair(D1 - 86400, D2 + 2));
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({}, {food}, false)), std::make_pair(D2 - 86400, D2 + 100000));
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromPayees({shop}, true)), std::make_pair(D1 - 86400, D2 + 1));
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromTags({trip}, true)), std::make_pair(D2 - 86400, D2 + 100000));
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromTags({tag(QStringLiteral("Unused"))}, true));
}

TEST_F(DateRangesTest, BudgetsByMonitoredAccountsAndTransfers)
{
    auto cash = account(QStringLiteral("Cash"));
    auto budget = context().insertNewObject<Budget>();
    budget->setUser(user);
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromBudgets({budget}));
    // A transfer into the budget alone.
    auto transfer = context().insertNewObject<TransferBudgetTransaction>();
    transfer->setDate(Date(D1));
    transfer->setBudgetTo(budget);
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget})), std::make_pair(D1 - 86400, D1 + 100000));

    auto link = context().insertNewObject<AccountBudgetLink>();
    link->setAccount(cash);
    link->setBudget(budget);
    add(cash, -1, D1 - 1000, QString(), 1);  // uncleared
    add(cash, -1, D2);
    add(cash, -1, D2 - 100);
    // Without the display mode every budget ignores uncleared transactions.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget})), std::make_pair(D1 - 86400, D2 + 1));
    // With it, a budget whose stored mode is absent (0) counts them.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget}, true)), std::make_pair(D1 - 1000 - 86400, D2 + 1));
}

} // namespace
