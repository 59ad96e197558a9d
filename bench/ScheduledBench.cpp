// Scheduled transactions on a real store: a range search on a 30-year daily
// series (date computations counted), one pass over 999 scheduled
// transactions with nothing due and with 100 due and paid automatically, and
// filling a month calendar (999 scheduled transactions × 42 day tests).
// Each measure is set beside walking the series one occurrence at a time.
#include "core/foundation/DateHelper.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"
#include "platform/foundation/CalendarHelper.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times range searches, timer passes and calendar day tests over repeating schedules. The two
// series benchmarks work on a bare OccurrenceRule and need no store; the others share one Book,
// built on first use in a temporary folder. Its handlers keep their changes from one benchmark to
// the next: the pass with 100 due rewrites the first 100 and does not restore them. The pass with
// nothing due therefore has to run before it, as the order of registration has it, and the
// calendar fill after it sees the changed handlers.
constexpr int kScheduled = 999;

// Counts from the current moment at each call; negative values go back, so -7 is a week ago.
Date daysFromNow(int days)
{
    return CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, days, Date::now());
}

// Member order matters: dir is declared first, so it is destroyed last and its folder outlives the
// handlers, the account and the planning part.
struct Book {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-scheduledbench-XXXXXX")};
    // Not owned here; it points at the shared manager.
    TalloraManager* facade = nullptr;
    std::shared_ptr<TalloraManagerST> part;
    std::shared_ptr<TLAccount> account;
    // In creation order, which the auto-pay benchmark relies on when it takes the first 100.
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> all;

    Book()
    {
        // Both folders and the clock are set before the shared manager is fetched, so that it
        // starts with them in place.
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        part = TalloraManagerST::shared();
        DataAccessor& data = *facade->dataAccessor();
        account = data.createManagedObject<TLAccount>();
        account->setName(QStringLiteral("Bills"));
        account->setCurrencyName(QStringLiteral("USD"));
        facade->getUser()->addAccountsObject(account);
        // Monthly bills, all first due in the coming weeks: nothing due yet.
        for (int i = 0; i < kScheduled; ++i) {
            // The remainder spreads first due dates over days 1 to 28: i = 0 gives tomorrow, i =
            // 27 gives day 28, and i = 28 starts again at tomorrow. None is 0, so nothing is due
            // at once.
            auto s = data.createScheduledWithdrawTransactionHandlerIsRepeatable(true, daysFromNow(1 + i % 28), 1, 8, QStringLiteral("Bill"),
                                                                                QString(), {}, {}, -10, 0, QStringLiteral("USD"), false);
            s->setAccount(account);
            all.push_back(s);
        }
        // One save after the loop covers the account and the handlers together.
        facade->saveData();
    }
};

Book& book()
{
    // Built by the first caller and kept until the program exits. Callers fetch it ahead of their
    // timed loop, so the setup is not measured.
    static Book b;
    return b;
}

void BM_RangeSearchThirtyYearDailySeries(benchmark::State& state)
{
    OccurrenceRule daily;
    // 30 * 365 is 10,950 days, so the searched week lies at the far end of the series, where
    // walking from the start costs most.
    daily.firstExecuteDate = daysFromNow(-30 * 365);
    daily.isRepeatable = true;
    daily.duration = 1;
    daily.durationUnits = 16;
    const Date from = daysFromNow(-7), to = Date::now();
    quint64 dates = 0;
    for (auto _ : state) {
        // The counter is a running total, so the difference across the two calls gives this
        // iteration's share.
        const quint64 before = OccurrenceRule::dateComputations();
        benchmark::DoNotOptimize(daily.firstNumInRange(from, to));
        benchmark::DoNotOptimize(daily.lastNumInRange(from, to));
        dates += OccurrenceRule::dateComputations() - before;
    }
    // Halved because each iteration makes two searches: 40 dates in one iteration would report 20.
    state.counters["dates_per_search"] = double(dates) / double(state.iterations()) / 2.0;
}
BENCHMARK(BM_RangeSearchThirtyYearDailySeries);

// The baseline: walking the same series one occurrence at a time.
void BM_WalkThirtyYearDailySeries(benchmark::State& state)
{
    OccurrenceRule daily;
    daily.firstExecuteDate = daysFromNow(-30 * 365);
    daily.isRepeatable = true;
    daily.duration = 1;
    daily.durationUnits = 16;
    const Date from = daysFromNow(-7);
    for (auto _ : state) {
        qint64 n = 0;
        // Computes one date per step from occurrence 0, so reaching a week ago takes about 10,943
        // steps.
        while (daily.dateOfOccurrence(n) < from)
            ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkThirtyYearDailySeries)->Unit(benchmark::kMillisecond);

void BM_PassNothingDue(benchmark::State& state)
{
    Book& b = book();
    for (auto _ : state)
        b.part->onScheduledTransactionsHandlerTimer();
    state.counters["scheduled"] = kScheduled;
}
BENCHMARK(BM_PassNothingDue)->Unit(benchmark::kMillisecond);

void BM_PassHundredDueAutoPaid(benchmark::State& state)
{
    Book& b = book();
    for (auto _ : state) {
        // Resetting the handlers is left out of the timing; the pass alone is measured.
        state.PauseTiming();
        // 100 of them fell due yesterday and are paid automatically.
        for (int i = 0; i < 100; ++i) {
            const auto& s = b.all[size_t(i)];
            // The last pass may have moved these dates and counts on, so they are put back to make
            // the same 100 due again.
            s->setFirstExecuteDate(daysFromNow(-1));
            s->setExecuteDate(daysFromNow(-1));
            s->setExecutesCount(0);
            s->setWaitingExecutesCount(0);
            s->setAutoPay(true);
            // A new version each time, so every payment is a new transaction.
            s->setUpdatesCount(s->updatesCount() + 1);
        }
        state.ResumeTiming();
        b.part->onScheduledTransactionsHandlerTimer();
    }
    // A fixed figure matching the loop above, not a count taken from the store.
    state.counters["paid_per_pass"] = 100;
}
// The fixed count also bounds the store's growth: five passes of 100 payments add at most 500
// transactions from these due dates.
BENCHMARK(BM_PassHundredDueAutoPaid)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MonthCalendarFill(benchmark::State& state)
{
    Book& b = book();
    // Starts three days back at a date without its time, so the 42 days run from -3 to +38 and
    // take in the first due dates 1 to 28 set by Book.
    const Date start = DateHelper::timelessDateFromDate(daysFromNow(-3));
    std::vector<Date> days;
    for (int i = 0; i < 42; ++i)
        days.push_back(CalendarHelper::currentCalendar().dateByAddingUnit(CalendarUnitDay, i, start));
    for (auto _ : state) {
        int hits = 0;
        // Tests every handler against every day, 999 * 42 = 41,958 calls per iteration, with the
        // days computed beforehand so that calendar arithmetic for the grid is not timed.
        for (const auto& s : b.all)
            for (const Date& d : days)
                hits += s->isScheduledForDate(d) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["day_tests"] = double(kScheduled) * 42;
}
BENCHMARK(BM_MonthCalendarFill)->Unit(benchmark::kMillisecond);

} // namespace
