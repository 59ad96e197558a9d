// The balance forecast and the totals of all budgets.
#include "BudgetsFixture.h"

#include "core/foundation/ScheduledOccurrences.h"

#include <map>

namespace {

// Builds the inputs of a forecast: pending rows, schedules and the list of accounts. Each vector
// of the result has one entry per listed account, in list order, and then one for the total.
class ForecastAndTotalsTest : public BudgetsFixture {
protected:
    // Writes the row through the data accessor rather than through the facade as spend() does. The
    // amount is given as a positive number and booked as negative, in the account's own currency
    // at rate 1.
    std::shared_ptr<Transaction> pendingAt(const std::shared_ptr<TLAccount>& a, double amount, const Date& date)
    {
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(a, "Pending", "", a->currencyName(), -amount, 1.0, -amount, 0, date);
        t->setStatus(1);
        return t;
    }
    // An endless monthly euro schedule. The amount is passed as a positive number and stored
    // negative; executed is how many occurrences, counted from 0 at the first date, were already
    // made, and waiting is how many are due but not made.
    static ForecastScheduled monthlyWithdrawal(double amount, const Date& first, qint64 executed, qint64 waiting)
    {
        auto s = std::make_shared<RecurringSchedule>();
        s->firstExecuteDate = first;
        s->isRepeatable = true;
        s->duration = 1;
        s->durationUnits = 8;
        s->executed = executed;
        ForecastScheduled f;
        f.kind = ForecastScheduled::Kind::Withdrawal;
        f.amount = -amount;
        f.currencyName = "EUR";
        f.waitingExecutesCount = waiting;
        f.occurrences = s;
        return f;
    }
    using Scheduled = std::map<const TLAccount*, std::vector<ForecastScheduled>>;
    BalanceForecast forecast(const Date& date, const std::vector<std::shared_ptr<TLAccount>>& accounts, const Scheduled& scheduled = {})
    {
        // The forecast asks for the schedules of each account through this callback. An account
        // that is not in the map simply has none.
        return budgets->calculateForecastForDate(date, accounts, [&](const std::shared_ptr<TLAccount>& a) {
            auto it = scheduled.find(a.get());
            return it == scheduled.end() ? std::vector<ForecastScheduled>() : it->second;
        });
    }
};

TEST_F(ForecastAndTotalsTest, AnEmptyListGivesOnlyZeroTotals)
{
    const auto f = forecast(day(2026, 3, 10), {});
    // With no accounts, the total is the only entry left in each vector.
    EXPECT_EQ(f.incomes, (std::vector<double>{0}));
    EXPECT_EQ(f.expenses, (std::vector<double>{0}));
    EXPECT_EQ(f.balances, (std::vector<double>{0}));
}

TEST_F(ForecastAndTotalsTest, PendingTransactionsCountUpToTheEndOfTheDay)
{
    const Date d = day(2026, 3, 10);
    struct Case {
        const char* name;
        double offset;
        int status;
        double balance;
    };
    // The date is midnight, so the day ends 86,400 s later and that moment itself is outside:
    // 23:59:59 counts, midnight of 11 March does not.
    const Case cases[] = {
        {"86,399 s after", 86399, 1, -10},
        {"exactly 86,400 s after", 86400, 1, 0},
        {"long before", -86400 * 90.0, 1, -10},
        {"cleared: already in the balance", 0, 2, 0},
    };
    for (const Case& c : cases) {
        auto a = account(c.name, "EUR");
        auto t = pendingAt(a, 10, d.dateByAddingTimeInterval(c.offset));
        // Replaces the pending status that pendingAt set, which matters for the last case.
        t->setStatus(c.status);
        // The status was changed directly on the row, so the balance has to be worked out again
        // before the forecast reads it.
        a->invalidateBalanceCache();
        // A cleared row reaches the forecast through the account balance: 0 pending plus -10
        // booked gives the same -10 as a pending row, by the other route.
        const double cleared = c.status == 2 ? -10 : 0;
        const auto f = forecast(d, {a});
        EXPECT_DOUBLE_EQ(f.balances[0], c.balance + cleared) << c.name;
    }
}

TEST_F(ForecastAndTotalsTest, ScheduledWithdrawalsCountTheirExecutionsStillToCome)
{
    // Monthly from 10 October: executions 5, 6 and 7 fall on 10 March, April and May.
    const Date first = day(2025, 10, 10);
    // The window runs from now, 3 March, to 20 May, so it holds those three executions.
    const Date d = day(2026, 5, 20);
    struct Case {
        const char* name;
        qint64 executed;
        qint64 waiting;
        double expense;
    };
    // With 4 made, numbers 0 to 3 are done, number 4 waits and 5 to 7 are to come: 4 times 50 is
    // 200. With 6 made, number 5 is done as well, which leaves 6 and 7, or 100. With 8 made
    // nothing is left in the window, and the waiting count adds nothing.
    const Case cases[] = {
        {"three in the window and one waiting", 4, 1, 200},
        {"execution 5 made early", 6, 0, 100},
        {"all of the window made already", 8, 3, 0},
    };
    for (const Case& c : cases) {
        auto a = account(c.name, "EUR");
        const auto f = forecast(d, {a}, {{a.get(), {monthlyWithdrawal(50, first, c.executed, c.waiting)}}});
        EXPECT_DOUBLE_EQ(f.expenses[0], c.expense) << c.name;
        // A new account starts at 0, so the balance is just the expense with its sign turned.
        EXPECT_DOUBLE_EQ(f.balances[0], -c.expense) << c.name;
        // One account is listed, so index 1 is the total.
        EXPECT_DOUBLE_EQ(f.expenses[1], c.expense) << c.name << ": total";
    }
    // A date in the past leaves only the waiting executions.
    auto a = account("past", "EUR");
    // 1 January lies before the clock's 3 March, so no execution falls in between and the two
    // waiting ones give 2 times 50.
    const auto past = forecast(day(2026, 1, 1), {a}, {{a.get(), {monthlyWithdrawal(50, first, 4, 2)}}});
    EXPECT_DOUBLE_EQ(past.expenses[0], 100);
}

TEST_F(ForecastAndTotalsTest, TransfersBetweenListedAccountsMoveBalancesNotTotals)
{
    auto from = account("From", "EUR");
    auto to = account("To", "EUR");
    // Starts from the withdrawal schedule for its amount and currency; the kind, recipient and
    // occurrences are replaced below.
    auto s = monthlyWithdrawal(100, day(2026, 3, 10), 0, 0);
    s.kind = ForecastScheduled::Kind::Transfer;
    s.recipientAccount = to;
    // A fresh schedule with nothing but a first date stands for one execution on 10 March, inside
    // the window that ends on 20 March.
    s.occurrences = [] {
        auto once = std::make_shared<RecurringSchedule>();
        once->firstExecuteDate = day(2026, 3, 10);
        return once;
    }();
    // The recipient may come before or after the sender in the list, and the amounts must not
    // depend on which is handled first.
    for (const auto& order : {std::vector<std::shared_ptr<TLAccount>>{from, to}, std::vector<std::shared_ptr<TLAccount>>{to, from}}) {
        const auto f = forecast(day(2026, 3, 20), order, {{from.get(), {s}}});
        // i is the sender's place and j the recipient's, whichever order is being tried.
        const size_t i = order[0] == from ? 0 : 1;
        const size_t j = 1 - i;
        EXPECT_DOUBLE_EQ(f.expenses[i], 100);
        EXPECT_DOUBLE_EQ(f.incomes[j], 100);
        EXPECT_DOUBLE_EQ(f.balances[i], -100);
        EXPECT_DOUBLE_EQ(f.balances[j], 100);
        // Index 2 is the total. Money that moves between two listed accounts is neither earned nor
        // spent, so the 100 out and the 100 in leave no trace there.
        EXPECT_DOUBLE_EQ(f.incomes[2], 0);
        EXPECT_DOUBLE_EQ(f.expenses[2], 0);
        EXPECT_DOUBLE_EQ(f.balances[2], 0);
    }
}

TEST_F(ForecastAndTotalsTest, APendingOneLegTransferRaisesTheRecipientWhateverTheOrder)
{
    auto from = account("From", "EUR");
    auto to = account("To", "EUR");
    // Only the sending row exists; no deposit is booked on the recipient.
    auto leg = facade->dataAccessor()->createTransferWithdrawTransactionForAccount(from, to, "Move", "", -25, 1.0, 0, day(2026, 3, 5));
    leg->setStatus(1);
    for (const auto& order : {std::vector<std::shared_ptr<TLAccount>>{from, to}, std::vector<std::shared_ptr<TLAccount>>{to, from}}) {
        const auto f = forecast(day(2026, 3, 10), order);
        const size_t i = order[0] == from ? 0 : 1;
        // The recipient has no row of its own, so its 25 must be derived from the sender's row.
        EXPECT_DOUBLE_EQ(f.balances[i], -25);
        EXPECT_DOUBLE_EQ(f.balances[1 - i], 25);
    }
}

// The pending rows found by the store, against a walk over every row of
// the listed accounts as objects: uncleared rows on each side of the end of
// the day and undated, cleared ones, transfers with both legs booked, with
// one leg to or from a listed account or to one not listed, saved and not.
TEST_F(ForecastAndTotalsTest, PendingRowsAreTheWalksOverTheAccountsRows)
{
    const Date d = day(2026, 3, 10);
    auto a = account("A", "EUR"), b = account("B", "EUR"), elsewhere = account("Elsewhere", "EUR");
    // Each row gets its own amount, so a wrongly counted one shows in the sum: offset 0 gives 10
    // and 86,400 gives 11. The row 90 days back comes to 10 - 90 = -80 and is therefore booked as
    // +80.
    for (double offset : {-86400 * 90.0, 0.0, 86399.0, 86399.5, 86400.0, 86401.0})
        pendingAt(a, 10 + offset / 86400, d.dateByAddingTimeInterval(offset));
    pendingAt(a, 3, d)->setStatus(2);
    // The walk below reads a missing date as a default Date, and the forecast has to treat this
    // row the same way.
    pendingAt(b, 7, d)->setDate(std::nullopt);
    auto* accessor = facade->dataAccessor();
    accessor->createTransferWithdrawTransactionForAccount(a, b, "to B", "", -25, 1.0, 0, d)->setStatus(1);
    accessor->createTransferDepositTransactionForAccount(a, b, "from B", "", 15, 0, d)->setStatus(1);
    // The recipient is in none of the lists compared, so this row moves account a alone.
    accessor->createTransferWithdrawTransactionForAccount(a, elsewhere, "away", "", -4, 1.0, 0, d)->setStatus(1);
    auto out = accessor->createTransferWithdrawTransactionForAccount(b, a, "both legs", "", -40, 1.0, 0, d);
    auto in = accessor->createTransferDepositTransactionForAccount(a, b, "both legs", "", 40, 0, d);
    // The legs are linked both ways, so neither passes for a one-legged transfer. Without the
    // links, each 40 would be counted on the other account a second time.
    out->setRecipientTransaction(in);
    in->setSenderTransaction(out);
    out->setStatus(1);
    in->setStatus(1);
    // What the walk found: each account's pending sum and what its
    // one-legged transfers move on the other listed account.
    auto walk = [&d](const std::vector<std::shared_ptr<TLAccount>>& accounts) {
        std::vector<double> pending(accounts.size(), 0);
        // The place of an account in the list, or nothing when it is not listed.
        auto at = [&](const std::shared_ptr<TLAccount>& x) -> std::optional<size_t> {
            for (size_t i = 0; i < accounts.size(); ++i)
                if (accounts[i] == x)
                    return i;
            return std::nullopt;
        };
        for (size_t i = 0; i < accounts.size(); ++i) {
            for (const auto& t : accounts[i]->transactionsHistory()) {
                // Keeps uncleared rows dated before the end of the day, with the same exclusive
                // bound of 86,400 s as the forecast.
                if (t->status() != 1 || !(t->date().value_or(Date()).timeIntervalSinceDate(d) < 86400.0))
                    continue;
                // Each pending row counts on its own account, transfers included.
                pending[i] += t->amount();
                // A missing leg is made up for on the other side: the 25 to B lowers a by 25 and
                // raises b by 25, if b is listed.
                if (auto o = std::dynamic_pointer_cast<TransferWithdrawTransaction>(t); o && !o->recipientTransaction()) {
                    if (auto r = at(o->recipientAccount()))
                        pending[*r] += std::fabs(t->amount());
                } else if (auto n = std::dynamic_pointer_cast<TransferDepositTransaction>(t); n && !n->senderTransaction()) {
                    // The opposite direction: the 15 received from B raises a, and is taken from
                    // b.
                    if (auto s = at(n->senderAccount()))
                        pending[*s] -= std::fabs(t->amount());
                }
            }
        }
        return pending;
    };
    auto compare = [&](const char* when) {
        // Both orders of the pair, then a alone, where b counts as not listed and its side of the
        // transfers falls away.
        for (const auto& listed : {std::vector<std::shared_ptr<TLAccount>>{a, b}, std::vector<std::shared_ptr<TLAccount>>{b, a},
                                   std::vector<std::shared_ptr<TLAccount>>{a}}) {
            const auto expected = walk(listed);
            const auto f = forecast(d, listed);
            // One more entry than accounts, for the total; the loop below indexes by account and
            // relies on it.
            ASSERT_EQ(f.balances.size(), listed.size() + 1) << when;
            for (size_t i = 0; i < listed.size(); ++i) {
                listed[i]->invalidateBalanceCache();
                // The expected value is the booked balance plus the pending sum. Shares such as 10
                // + 86399/86400 have no exact binary form, hence the tolerance.
                EXPECT_NEAR(f.balances[i], listed[i]->ballance() + expected[i], 1e-9) << when << " " << listed[i]->name().toStdString();
            }
            EXPECT_TRUE(f.isComplete) << when;
        }
    };
    compare("unsaved");
    ASSERT_TRUE(facade->saveData());
    compare("saved");
    // Mixes one new row with saved ones, so rows in both states must be found in a single
    // forecast. It is dated five seconds before 10 March and takes 2 from b.
    pendingAt(b, 2, d.dateByAddingTimeInterval(-5));
    compare("one more unsaved");
}

TEST_F(ForecastAndTotalsTest, TotalsAddUpInTheDefaultCurrencyAndSayWhenARateIsMissing)
{
    // Both budgets watch food, but on different accounts, so each transaction below counts in just
    // one of them.
    auto a = oneTime("A", 100, day(2026, 3, 1), day(2026, 4, 1), {eur}, {food});
    auto b = oneTime("B", 50, day(2026, 3, 1), day(2026, 4, 1), {eur2}, {food});
    refund(eur, 30, day(2026, 3, 2), {food});
    EXPECT_DOUBLE_EQ(budgets->totalBudgeted().value, 150);
    // The refund makes the spending -30, which the total shows as 0.
    EXPECT_DOUBLE_EQ(budgets->totalBudgetsSpent().value, 0) << "refunds only: never below 0";
    // The remaining money still gains the refund: 150 + 30.
    EXPECT_DOUBLE_EQ(budgets->totalBudgetsRemaining().value, 180);
    EXPECT_TRUE(budgets->totalBudgeted().isComplete);

    spend(eur2, 80, day(2026, 3, 2), {food}, {80});
    // The first budget has 100 + 30 left and the second 50 - 80 = -30. The overspent one lowers
    // the total instead of counting as 0.
    EXPECT_DOUBLE_EQ(budgets->totalBudgetsRemaining().value, 130 - 30);
    EXPECT_LT(b->remainingAmount(), 0);

    auto f = fields("Elsewhere", 10, day(2026, 3, 1), {eur}, {fun});
    // A currency for which there is no rate to euro: the budget's 10 is left out of the sum, which
    // stays at 150, and the total is marked incomplete.
    f.currencyName = "QQQ";
    f.endDate = day(2026, 4, 1);
    budgets->createBudgetForUser(user, f);
    const auto total = budgets->totalBudgeted();
    EXPECT_FALSE(total.isComplete);
    EXPECT_DOUBLE_EQ(total.value, 150);
    (void)a;
}

TEST_F(ForecastAndTotalsTest, AMissingRateMarksTheForecastIncomplete)
{
    const Date first = day(2025, 10, 10);
    auto a = account("euro", "EUR");
    // The control case: the same schedule in euro, so that the currency alone explains the
    // difference below.
    auto full = forecast(day(2026, 5, 20), {a}, {{a.get(), {monthlyWithdrawal(50, first, 4, 1)}}});
    EXPECT_TRUE(full.isComplete);

    auto odd = monthlyWithdrawal(50, first, 4, 1);
    odd.currencyName = "QQQ";
    auto missing = forecast(day(2026, 5, 20), {a}, {{a.get(), {odd}}});
    EXPECT_FALSE(missing.isComplete) << "a schedule without a rate";

    // This account has no schedule, so the mark must come from the account's own currency.
    auto elsewhere = account("odd", "QQQ");
    EXPECT_FALSE(forecast(day(2026, 5, 20), {a, elsewhere}).isComplete) << "an account without a rate to the default currency";
}

} // namespace
