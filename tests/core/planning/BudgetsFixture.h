/*
 * Lets planning tests build budgets and the transactions they count at a fixed moment, so that
 * period boundaries do not depend on the day of the run. A common set of budget fields is filled
 * first, then completed as a monthly or a one-time budget and handed to the shared budgets object.
 * Expenses and refunds go through the facade instead, and get their status in a second step. The
 * helpers need SetUp to have finished, because they use the user, the clock and the budgets object
 * it prepares.
 */
#pragma once
// A shared facade over a fresh store with the facade's budgets plugged in,
// two euro accounts and a dollar one, expense categories, and the facade's
// manual clock that the test sets ("now" of every budget computation).
#include "core/editing/EditingFixture.h"
#include "core/foundation/DateTestSupport.h"

#include "core/model/AppSettings.h"
#include "core/model/LinkedEntities.h"
#include "core/manager/FacadeClock.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/Calendar.h"

#include <algorithm>
#include <memory>

class BudgetsFixture : public EditingFixture {
protected:
    void SetUp() override
    {
        // The region comes before the base SetUp, so that the store and every calendar date of a
        // test are made under the same locale and time zone.
        m_region = std::make_unique<ScopedRegion>(QStringLiteral("en_US"), QStringLiteral("UTC"));
        EditingFixture::SetUp();
        // Noon on 3 March 2026 lies inside the first period of a budget that starts on 1 March.
        setNow(day(2026, 3, 3, 12));
        budgets = FacadeBudgets::shared();
        // A failure here skips the test body, so the helpers can use budgets without checking it.
        ASSERT_TRUE(budgets);
        eur2 = account("Euro savings", "EUR");
        // The three indexes below need at least three entries in cats.
        for (const auto& c : cats)
            c->setUser(user);
        food = cats[0];
        fun = cats[1];
        other = cats[2];
        // Euro is also the currency that fields() gives each budget, so adding those budgets up
        // needs no exchange rate.
        if (auto settings = user->appSettings()) {
            settings->setBudgetLowWarningPercent(80);
            settings->setDefaultCurrency(QStringLiteral("EUR"));
        }
        // Saving comes before clearing, so that events raised by the save are dropped too and a
        // test sees just its own.
        facade->saveData();
        clearEvents();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the base is taken down while the region is still in force.
        EditingFixture::TearDown();
        m_region.reset();
    }

    // Builds a wall-clock time in the current calendar; without an hour it is midnight. The parts
    // must form a real date, because the result is dereferenced without a check.
    static Date day(int y, int m, int d, int hour = 0)
    {
        DateComponents c;
        c.year = y;
        c.month = m;
        c.day = d;
        c.hour = hour;
        c.minute = 0;
        c.second = 0;
        return *Calendar::currentCalendar()->dateFromComponents(c);
    }

    // The part shared by both kinds of budget: euro, one period of 1 unit 8 (a month). No end date
    // is set here; oneTime() adds it.
    BudgetFields fields(const QString& name, double amount, const Date& start, std::vector<std::shared_ptr<TLAccount>> accounts,
                        std::vector<std::shared_ptr<TLCategory>> categories)
    {
        BudgetFields f;
        f.name = name;
        f.balance = amount;
        f.currencyName = QStringLiteral("EUR");
        f.accountsToMonitor = std::move(accounts);
        f.categoriesToMonitor = std::move(categories);
        f.startDate = start;
        f.duration = 1;
        f.durationUnits = 8;
        return f;
    }
    // Repeats from the start date with no end; carryOver decides whether unused money moves on to
    // the next period.
    std::shared_ptr<Budget> monthly(const QString& name, double amount, const Date& start, std::vector<std::shared_ptr<TLAccount>> accounts,
                                    std::vector<std::shared_ptr<TLCategory>> categories, bool carryOver = false)
    {
        auto f = fields(name, amount, start, std::move(accounts), std::move(categories));
        f.transferUnusedMoney = carryOver;
        return budgets->createRepeatableBudgetForUser(user, f);
    }
    // The end date bounds the budget: the totals tests pass 1 March and 1 April to cover March.
    std::shared_ptr<Budget> oneTime(const QString& name, double amount, const Date& start, const Date& end,
                                    std::vector<std::shared_ptr<TLAccount>> accounts, std::vector<std::shared_ptr<TLCategory>> categories)
    {
        auto f = fields(name, amount, start, std::move(accounts), std::move(categories));
        f.endDate = end;
        return budgets->createBudgetForUser(user, f);
    }

    // An expense through the facade (its observers link it), with the wanted status.
    std::shared_ptr<WithdrawTransaction> spend(const std::shared_ptr<TLAccount>& a, double amount, const Date& date,
                                               std::vector<std::shared_ptr<TLCategory>> categories, std::vector<double> money,
                                               int status = 2, double fee = 0, const QStringList& tags = {})
    {
        // The money list runs parallel to categories, one share for each, so 80 on food alone is
        // {food} with {80}.
        auto t = facade->createWithdrawTransactionForAccount(a, QString(), "Spend", "", "", amount, std::nullopt, amount, fee, date, categories,
                                                             money, "", {}, "", tags, "");
        // A transaction that could not be created is returned as null, with no status change
        // tried.
        if (t)
            setStatusThroughFacade(t, status);
        return t;
    }
    std::shared_ptr<RefundTransaction> refund(const std::shared_ptr<TLAccount>& a, double amount, const Date& date,
                                              std::vector<std::shared_ptr<TLCategory>> categories, int status = 2)
    {
        // Splits the amount evenly: 30 on one category gives {30}, on two {15, 15}. With no
        // categories the list is empty, and the 1 just keeps the divisor from being zero.
        std::vector<double> money(categories.size(), amount / double(std::max<size_t>(1, categories.size())));
        auto r = facade->createRefundTransactionForAccount(a, nullptr, "Refund", "", "", std::nullopt, amount, amount, 0, date, categories, money,
                                                           "", {}, "", {}, "");
        if (r)
            setStatusThroughFacade(r, status);
        return r;
    }
    void setStatusThroughFacade(const std::shared_ptr<Transaction>& t, int status)
    {
        // Nothing is called when the status already fits, so no needless change reaches the
        // observers.
        if (t->status() == status)
            return;
        // 2 means cleared; any other wanted value takes the unclear path.
        if (status == 2)
            facade->clearTransaction(t);
        else
            facade->unclearTransaction(t);
    }

    // A budget without an array reads as an empty vector, so a test cannot tell the two apart
    // through this helper.
    static std::vector<double> array(const std::shared_ptr<Budget>& b) { return b->pastPeriodsExpensesArray().value_or(std::vector<double>()); }
    static std::vector<double> clearedArray(const std::shared_ptr<Budget>& b)
    {
        return b->pastPeriodsClearedOnlyExpensesArray().value_or(std::vector<double>());
    }

    std::unique_ptr<ScopedRegion> m_region;
    // "Now" of the budgets is the facade's clock: this moves it to the date.
    void setNow(const Date& date) { clock->setStartDate(date.dateByAddingTimeInterval(-clock->now())); }
    // setNow takes the time already elapsed off the start date, so this gives the date last set,
    // plus any advance of the clock since.
    Date now() const { return clock->currentDate(); }
    std::shared_ptr<FacadeBudgets> budgets;
    std::shared_ptr<TLAccount> eur2;
    std::shared_ptr<TLCategory> food, fun, other;
};
