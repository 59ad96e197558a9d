// The report date ranges of accounts, categories, budgets, payees and tags.
#include "LedgerFixture.h"
#include "core/foundation/DateHelper.h"
#include "core/manager/PlanningReads.h"

#include <algorithm>
#include <random>

namespace {

class DateRangesTest : public LedgerFixture {
protected:
    // An absent range, or one without exactly two dates, becomes {-1, -1}. Two absent ranges
    // therefore compare equal, and nothing is dereferenced. The ranges expected in these tests lie
    // far from -1.
    static std::pair<double, double> span(const std::optional<TalloraManager::DateRange>& r)
    {
        if (!r || r->size() != 2)
            return {-1, -1};
        return {(*r)[0].timeIntervalSince1970(), (*r)[1].timeIntervalSince1970()};
    }
};

// The two dates are 432000 s apart, more than the largest margins used below (86400 and 100000 s),
// so an expected value shows which transaction set each end.
constexpr double D1 = 1.7e9;
constexpr double D2 = 1.7e9 + 5 * 86400;

TEST_F(DateRangesTest, AccountsRangeIsOneQueryWithTodayAsFallback)
{
    auto cash = account(QStringLiteral("Cash"));
    // Mode 1 counts uncleared rows as well, which is why the row with status 1 at D2 can set the
    // end of the range.
    cash->setBalanceDisplayMode(1);
    auto cleared = account(QStringLiteral("Cleared only"));
    cleared->setBalanceDisplayMode(0);
    add(cash, -1, D1 + 10);
    add(cash, -1, D2, QString(), 1);
    add(cleared, -1, D1, QString(), 1);  // uncleared: not counted in mode 0
    add(cleared, -1, D2 + 50, QString(), 1);
    // The margin is one second each way: D1 + 10 gives D1 + 9, and D2 gives D2 + 1. Had the
    // uncleared rows of the second account counted, the range would be D1 - 1 to D2 + 51.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cash, cleared})), std::make_pair(D1 + 9, D2 + 1));
    // The same from the store file.
    ASSERT_TRUE(context().save());
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cash, cleared})), std::make_pair(D1 + 9, D2 + 1));
    // The order in which the accounts are given must not change the answer, even though their
    // display modes differ.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromAccounts({cleared, cash})), std::make_pair(D1 + 9, D2 + 1));

    // Midnight today; adding 86399 gives the last second of the same day.
    const double today = DateHelper::timelessDateFromDate(Date::now()).timeIntervalSince1970();
    // This account has rows, but none that count in mode 0, so it falls back to today just as an
    // empty list does.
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
    // Both picks carry the date D1. The end is therefore the last pick plus 2 s, not the 100000 s
    // that a single pick gets.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({cash}, {food, car}, true)), std::make_pair(D1 - 86400, D1 + 2));
    // The only row has a negative amount. Unlike the accounts range, nothing picked means no range
    // at all, not today.
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromCategories({cash}, {food}, false));  // no income

    // The amount is positive, yet the refund must also show up in the expense range, where it
    // moves the end to D2.
    auto refund = add<RefundTransaction>(cash, 3, D2);
    assign(refund, food);
    refund->setPayee(shop);
    one->setPayee(shop);
    refund->addTagsObject(trip);
    // A refund is picked for both ranges; accounts default to the user's.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({}, {food}, true)), std::make_pair(D1 - 86400, D2 + 2));
    // The expense of -5 drops out for income and only the refund is left, so the margins of a
    // single pick apply.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories({}, {food}, false)), std::make_pair(D2 - 86400, D2 + 100000));
    // Payees use 1 s after the last pick where categories use 2 s.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromPayees({shop}, true)), std::make_pair(D1 - 86400, D2 + 1));
    // Only the refund carries the tag, so the range starts from D2 although the payee's range
    // starts from D1.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromTags({trip}, true)), std::make_pair(D2 - 86400, D2 + 100000));
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromTags({tag(QStringLiteral("Unused"))}, true));
}

TEST_F(DateRangesTest, BudgetsByMonitoredAccountsAndTransfers)
{
    auto cash = account(QStringLiteral("Cash"));
    auto budget = context().insertNewObject<Budget>();
    budget->setUser(user);
    // With neither a watched account nor a transfer there is nothing to pick.
    EXPECT_FALSE(TalloraManager::getMinMaxDatesFromBudgets({budget}));
    // A transfer into the budget alone.
    auto transfer = context().insertNewObject<TransferBudgetTransaction>();
    transfer->setDate(Date(D1));
    transfer->setBudgetTo(budget);
    // The budget watches no account yet, so the transfer is a single pick with the wide margins.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget})), std::make_pair(D1 - 86400, D1 + 100000));

    // The link is what makes the budget watch the account; before it, the rows of cash would not
    // count.
    auto link = context().insertNewObject<AccountBudgetLink>();
    link->setAccount(cash);
    link->setBudget(budget);
    // Lies 1000 s before the transfer, so it moves the start of the range as soon as uncleared
    // rows count.
    add(cash, -1, D1 - 1000, QString(), 1);  // uncleared
    add(cash, -1, D2);
    // Added after the later row, so order of insertion and order of date differ. The transfer at
    // D1 is earlier still and sets the start while uncleared rows are ignored.
    add(cash, -1, D2 - 100);
    // Without the display mode every budget ignores uncleared transactions.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget})), std::make_pair(D1 - 86400, D2 + 1));
    // With it, a budget whose stored mode is absent (0) counts them.
    EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets({budget}, true)), std::make_pair(D1 - 1000 - 86400, D2 + 1));
}

// The ranges as walking every transaction of the objects gives them: each
// way a row is picked counts, one pick gives [d − 1 day, d + 100000 s].
class WalkedRanges {
public:
    using Range = std::optional<TalloraManager::DateRange>;
    static Range payees(const std::vector<std::shared_ptr<Payee>>& owners, bool isExpense) { return owned(owners, isExpense); }
    static Range tags(const std::vector<std::shared_ptr<Tag>>& owners, bool isExpense) { return owned(owners, isExpense); }
    // Picks are made per split line: a transaction with two lines in the given categories gives
    // two. Listing an account or a category twice also multiplies them, which matters because a
    // single pick has its own end.
    static Range categories(const std::vector<std::shared_ptr<TLAccount>>& accounts, const std::vector<std::shared_ptr<TLCategory>>& categories,
                            bool isExpense)
    {
        std::vector<double> picks;
        // No accounts: those of the categories' user.
        auto sources = accounts;
        // The fallback reads the user from the first category, so it needs at least one. With both
        // lists empty nothing is walked and there is no range.
        if (sources.empty() && !categories.empty())
            sources = categories.front()->user()->accountsArray();
        for (const auto& a : sources)
            for (const auto& t : a->transactionsHistory())
                for (const auto& line : t->categoriesAssigments())
                    for (const auto& c : categories)
                        if (t->date() && line->category() == c && picked(*t, isExpense))
                            picks.push_back(t->date()->timeIntervalSince1970());
        return rangeOf(picks, 2);
    }
    // Each watched account gives its earliest date, and its latest if it has two or more.
    // Transfers into the budget give only their latest date.
    static Range budgets(const std::vector<std::shared_ptr<Budget>>& budgets, bool considerMode)
    {
        std::vector<double> picks;
        for (const auto& b : budgets) {
            // True only when the mode is considered and reads ClearedOnly; the status test below
            // is then skipped and rows of every status count.
            const bool any = considerMode && planning_reads::budgetBalanceDisplayMode(*b) == BalanceDisplayMode::ClearedOnly;
            for (const auto& a : planning_reads::accountsToMonitor(*b)) {
                std::vector<double> dates;
                for (const auto& t : a->transactionsHistory())
                    if (t->date() && (any || t->status() == storedValue(TransactionStatus::Cleared)))
                        dates.push_back(t->date()->timeIntervalSince1970());
                std::sort(dates.begin(), dates.end());
                if (!dates.empty())
                    picks.push_back(dates.front());
                // A lone dated row must stay one pick. Adding it as both first and last would turn
                // D + 100000 into D + 1.
                if (dates.size() >= 2)
                    picks.push_back(dates.back());
            }
            std::vector<double> transfers;
            for (const auto& t : planning_reads::transferBudgetTransactions(*b))
                if (t->date())
                    transfers.push_back(t->date()->timeIntervalSince1970());
            // An earlier transfer never widens the range: of two at D1 and D2, only D2 becomes a
            // pick.
            if (!transfers.empty())
                picks.push_back(*std::max_element(transfers.begin(), transfers.end()));
        }
        return rangeOf(picks, 1);
    }

private:
    // A refund is picked for both ranges whatever its amount. For other kinds the sign decides, so
    // an amount of 0 is in neither.
    static bool picked(const Transaction& t, bool isExpense)
    {
        return dynamic_cast<const RefundTransaction*>(&t) || (isExpense ? t.amount() < 0 : t.amount() > 0);
    }
    // Shared by payees and tags. An owner listed twice has its rows walked twice, so even one row
    // then counts as two picks.
    template <typename Owner>
    static Range owned(const std::vector<std::shared_ptr<Owner>>& owners, bool isExpense)
    {
        std::vector<double> picks;
        for (const auto& o : owners)
            for (const auto& t : o->transactions())
                if (t->date() && picked(*t, isExpense))
                    picks.push_back(t->date()->timeIntervalSince1970());
        return rangeOf(picks, 1);
    }
    // With lastPad 1, a single pick D gives D - 86400 to D + 100000, while the picks D and D give
    // D - 86400 to D + 1. The number of picks matters, not how many dates differ. No picks give no
    // range.
    static Range rangeOf(std::vector<double> picks, double lastPad)
    {
        if (picks.empty())
            return std::nullopt;
        std::sort(picks.begin(), picks.end());
        const double end = picks.size() == 1 ? picks.front() + 100000 : picks.back() + lastPad;
        return TalloraManager::DateRange{Date(picks.front() - 86400), Date(end)};
    }
};

// Seeded books, part saved and part only in memory, with objects listed
// twice and lone rows: every range equals the walk over the rows.
TEST_F(DateRangesTest, RangesFromTheStoreEqualAWalkOverEveryRow)
{
    // The fixed seed makes each run build the same books, so a failure can be repeated.
    std::mt19937 random(5);
    // Gives an index from 0 to n - 1, so n must not be 0. The plain remainder avoids library
    // distributions, whose results may differ between platforms.
    auto pick = [&random](size_t n) { return size_t(random() % n); };
    std::vector<std::shared_ptr<TLAccount>> accounts{account(QStringLiteral("A")), account(QStringLiteral("B")), account(QStringLiteral("C"))};
    std::vector<std::shared_ptr<TLCategory>> cats{category(QStringLiteral("Food")), category(QStringLiteral("Car")), category(QStringLiteral("Pay"))};
    std::vector<std::shared_ptr<Payee>> payees{payee(QStringLiteral("P1")), payee(QStringLiteral("P2")), payee(QStringLiteral("P3"))};
    std::vector<std::shared_ptr<Tag>> tags{tag(QStringLiteral("t1")), tag(QStringLiteral("t2")), tag(QStringLiteral("t3"))};
    std::vector<std::shared_ptr<Budget>> budgets;
    for (int i = 0; i < 3; ++i) {
        auto b = context().insertNewObject<Budget>();
        b->setUser(user);
        budgets.push_back(b);
    }
    // The first budget watches A, the second A and B; the third nothing yet.
    for (auto [b, a] : {std::pair{0, 0}, {1, 0}, {1, 1}}) {
        auto link = context().insertNewObject<AccountBudgetLink>();
        link->setAccount(accounts[size_t(a)]);
        link->setBudget(budgets[size_t(b)]);
    }
    // Compares each query with its walk for the books as they stand, so it can be called again
    // after each change or save.
    auto expectAgreement = [&](const char* stage) {
        SCOPED_TRACE(stage);
        // Indexes into the five object vectors: single objects, mixed orders, repeats such as {1,
        // 1}, which turn one row into several picks, and the empty list.
        const std::vector<std::vector<size_t>> lists{{0}, {1}, {2}, {0, 1}, {1, 2, 0}, {1, 1}, {2, 0, 2}, {}};
        for (bool isExpense : {true, false}) {
            for (const auto& list : lists) {
                std::vector<std::shared_ptr<Payee>> ps;
                std::vector<std::shared_ptr<Tag>> ts;
                std::vector<std::shared_ptr<TLCategory>> cs;
                std::vector<std::shared_ptr<TLAccount>> as;
                std::vector<std::shared_ptr<Budget>> bs;
                for (size_t i : list) {
                    ps.push_back(payees[i]);
                    ts.push_back(tags[i]);
                    cs.push_back(cats[i]);
                    as.push_back(accounts[i]);
                    bs.push_back(budgets[i]);
                }
                EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromPayees(ps, isExpense)), span(WalkedRanges::payees(ps, isExpense)));
                EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromTags(ts, isExpense)), span(WalkedRanges::tags(ts, isExpense)));
                EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories(as, cs, isExpense)), span(WalkedRanges::categories(as, cs, isExpense)));
                // The category is fixed here, so the empty list leaves only the accounts empty and
                // reaches the fallback to the user's accounts.
                EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromCategories(as, {cats[0]}, isExpense)),
                          span(WalkedRanges::categories(as, {cats[0]}, isExpense)));
                // isExpense means nothing for budgets. Its negation serves as the display mode
                // flag, so the loop covers both modes.
                EXPECT_EQ(span(TalloraManager::getMinMaxDatesFromBudgets(bs, !isExpense)), span(WalkedRanges::budgets(bs, !isExpense)));
            }
        }
    };
    auto addRows = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // Whole hours within 400 hours of D1, few enough that several rows can share a date.
            const double when = D1 + double(pick(400)) * 3600;
            const auto& a = accounts[pick(accounts.size())];
            // From -100 to 99, so an amount of 0, which neither range picks for an ordinary row,
            // can occur.
            const double amount = double(int(pick(200)) - 100);
            const int status = pick(2) == 0 ? 1 : 2;
            std::shared_ptr<Transaction> t;
            if (pick(6) == 0)
                t = add<RefundTransaction>(a, std::fabs(amount), when, QString(), status);
            else
                t = add(a, amount, when, QString(), status);
            // Adds no, one or two split lines, numbered downwards. Both may name the same
            // category, which makes two picks from one row.
            for (size_t l = pick(3); l > 0; --l)
                assign(t, cats[pick(cats.size())], int(l));
            if (pick(4) != 0)
                t->setPayee(payees[pick(payees.size())]);
            for (const auto& tg : tags)
                if (pick(3) == 0)
                    t->addTagsObject(tg);
            // About one row in fifteen loses its date after being built. The walk skips such rows,
            // so the queries must too.
            if (pick(15) == 0)
                t->setDate(std::nullopt);
        }
    };
    // A lone row of each kind first: one pick, or two through a double listing.
    auto lone = add(accounts[2], -4, D1 + 7);
    // Category, payee, tag and account all have index 2, so list {2} finds exactly this row. No
    // budget watches that account.
    assign(lone, cats[2]);
    lone->setPayee(payees[2]);
    lone->addTagsObject(tags[2]);
    // Run before and after the save, so the same row is first found in memory and then in the
    // store.
    expectAgreement("one row in memory");
    ASSERT_TRUE(context().save());
    expectAgreement("one row stored");
    addRows(60);
    ASSERT_TRUE(context().save());
    auto transfer = context().insertNewObject<TransferBudgetTransaction>();
    transfer->setDate(Date(D2));
    // The third budget watches no account, so this unsaved transfer is its only source of a date
    // while the other rows are already stored.
    transfer->setBudgetTo(budgets[2]);
    expectAgreement("stored rows, a transfer in memory");
    // These rows stay unsaved for the next comparison, so a range may need one end from the store
    // and the other from memory.
    addRows(25);
    expectAgreement("stored and unsaved rows");
    ASSERT_TRUE(context().save());
    expectAgreement("all stored");
}

} // namespace
