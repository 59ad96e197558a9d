// Category reports over generated books of 10k and 100k transactions (five
// accounts, twelve categories, one split line each): the time from the call
// to the delegate, the main thread's share of it (the hand-over), and the
// set-up of the computation's own read-only context; beside a plain SQL sum
// by category of the same rows. Then, on a 100k book of 20 accounts and 200
// payees, the balance lines of all 20 accounts, a spreadsheet of the payees
// by 52 weeks and the statistics report, each beside a plain SQL GROUP BY
// of the same sums.
#include "StoredBook.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/DataAccessor.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <algorithm>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-reportsbench-XXXXXX"));
    return dir;
}

const bench_book::StoredBook& book(int transactions)
{
    static std::map<int, bench_book::StoredBook> books;
    auto it = books.find(transactions);
    if (it == books.end())
        it = books.emplace(transactions, bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("book-%1").arg(transactions)), transactions))
                 .first;
    return it->second;
}

class Done : public TLReportStateDelegate {
public:
    void onReportStateChanged(const std::shared_ptr<CustomReport>&) override { ++calls; }
    int calls = 0;
};

struct OpenBook {
    TalloraManager* facade = nullptr;
    std::vector<ObjectPtr> categories;
    explicit OpenBook(int transactions)
    {
        FSHelper::setApplicationDataDirectory(book(transactions).folder);
        UserDefaults::setStorageDirectory(benchDir().filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        for (const auto& c : facade->getUser()->categoriesFlatArray())
            categories.push_back(c);
    }
    ~OpenBook()
    {
        ReportBackgroundComputation::waitUntilIdle(60000);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    std::shared_ptr<CustomReport> report()
    {
        return facade->createCompareCategoriesReportForUser(facade->getUser(), true, categories, {}, 4, storedValue(ReportDatesPeriod::Custom),
                                                            Date(1.0e9), Date(2.0e9), false);
    }
};

// Computes the report once per iteration; the first computation (no
// previous results to carry marks from) and the later ones are also counted
// apart, since a second computation must not be slower than the first.
void computeRepeatedly(benchmark::State& state, TalloraManager* facade, const std::shared_ptr<CustomReport>& report)
{
    auto delegate = std::make_shared<Done>();
    double handOver = 0, first = 0, again = 0;
    int iteration = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int before = delegate->calls;
        facade->calculateDataForReportAsync(report, delegate);
        while (delegate->calls == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        (iteration++ == 0 ? first : again) += double(clock.nsecsElapsed()) / 1e6;
        handOver += ReportBackgroundComputation::lastHandOverSeconds();
        if (report->state() != int(ReportState::PopulateDone))
            state.SkipWithError("the report did not compute");
    }
    state.counters["handOverMs"] = benchmark::Counter(handOver * 1000 / double(state.iterations()));
    state.counters["firstMs"] = first;
    state.counters["againMs"] = iteration > 1 ? again / (iteration - 1) : 0.0;
    state.counters["rows"] = double(state.range(0));
}

// The all-time period of payee and category reports on a freshly opened 100k
// book: the store's date-ordered queries (arg 0) beside the walk over every
// transaction of the payees and the accounts that the range took before
// (arg 1, the same picks and the same range).
void BM_AllTimeRangeOfPayeesAndCategories(benchmark::State& state)
{
    const bool walk = state.range(0) == 1;
    for (auto _ : state) {
        state.PauseTiming();
        auto open = std::make_unique<OpenBook>(100000);
        auto user = open->facade->getUser();
        const auto payees = user->payeesSortedArray();
        const auto accounts = user->accountsArray();
        std::vector<std::shared_ptr<TLCategory>> categories;
        for (const auto& c : open->categories)
            if (auto category = std::dynamic_pointer_cast<TLCategory>(c))
                categories.push_back(category);
        state.ResumeTiming();
        if (!walk) {
            benchmark::DoNotOptimize(TalloraManager::getMinMaxDatesFromPayees(payees, true));
            benchmark::DoNotOptimize(TalloraManager::getMinMaxDatesFromCategories(accounts, categories, true));
        } else {
            std::vector<double> picks;
            for (const auto& p : payees)
                for (const auto& t : p->transactions())
                    if (t->date() && (std::dynamic_pointer_cast<RefundTransaction>(t) || t->amount() < 0))
                        picks.push_back(t->date()->timeIntervalSince1970());
            std::sort(picks.begin(), picks.end());
            benchmark::DoNotOptimize(picks.data());
            std::vector<double> lines;
            for (const auto& a : accounts)
                for (const auto& t : a->transactionsHistory())
                    for (const auto& line : t->categoriesAssigments())
                        if (t->date() && std::find(categories.begin(), categories.end(), line->category()) != categories.end()
                            && (std::dynamic_pointer_cast<RefundTransaction>(t) || t->amount() < 0))
                            lines.push_back(t->date()->timeIntervalSince1970());
            std::sort(lines.begin(), lines.end());
            benchmark::DoNotOptimize(lines.data());
        }
        state.PauseTiming();
        open.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AllTimeRangeOfPayeesAndCategories)->Arg(0)->Arg(1)->ArgNames({"walk"})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CategoryReportCallToDelegate(benchmark::State& state)
{
    OpenBook open(int(state.range(0)));
    computeRepeatedly(state, open.facade, open.report());
}
BENCHMARK(BM_CategoryReportCallToDelegate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Income and expense: both sides over every category of the book.
void BM_IncomeAndExpenseReport(benchmark::State& state)
{
    OpenBook open(int(state.range(0)));
    auto report = open.facade->createProfitAndLossReportForUser(open.facade->getUser(), open.categories, open.categories, {},
                                                                storedValue(ReportDatesPeriod::Custom), Date(1.0e9), Date(2.0e9), false);
    computeRepeatedly(state, open.facade, report);
}
BENCHMARK(BM_IncomeAndExpenseReport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ChildContextSetUp(benchmark::State& state)
{
    OpenBook open(int(state.range(0)));
    for (auto _ : state) {
        auto child = open.facade->forkToChildManagedObjectContext();
        auto* store = child->dataAccessor()->managedObjectContext()->persistentStore().get();
        store->beginReadSnapshot();
        store->endReadSnapshot();
        benchmark::DoNotOptimize(child.get());
    }
}
BENCHMARK(BM_ChildContextSetUp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Runs one SQL statement over the book of state.range(0) rows, its two
// bound dates the report's range; the last column is the sum.
void runOnBook(benchmark::State& state, const char* sql)
{
    const auto& b = book(int(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(b.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(db));
    for (auto _ : state) {
        sqlite3_bind_double(st, 1, 1.0e9);
        sqlite3_bind_double(st, 2, 2.0e9);
        double total = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            total += sqlite3_column_double(st, sqlite3_column_count(st) - 1);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// The baseline: the same rows summed by category in one SQL statement.
void BM_RawSqliteSumByCategory(benchmark::State& state)
{
    runOnBook(state,
              "SELECT l.category, SUM(l.amount) FROM Z_CategoryAssigment l JOIN Z_Transaction t ON t.Z_PK = l.\"transaction\" "
              "WHERE t.date >= ? AND t.date < ? AND t.amount < 0 GROUP BY l.category");
}
BENCHMARK(BM_RawSqliteSumByCategory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The baseline of the income and expense report: both sides' sums by
// category in one statement.
void BM_RawSqliteIncomeAndExpenseByCategory(benchmark::State& state)
{
    runOnBook(state,
              "SELECT l.category, t.amount > 0, SUM(l.amount) FROM Z_CategoryAssigment l JOIN Z_Transaction t ON t.Z_PK = l.\"transaction\" "
              "WHERE t.date >= ? AND t.date < ? GROUP BY l.category, t.amount > 0");
}
BENCHMARK(BM_RawSqliteIncomeAndExpenseByCategory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The 100k book of 20 accounts and 200 payees.

constexpr int kWideBook = 100000;
constexpr int kWideAccounts = 20;
constexpr int kWidePayees = 200;
// One transaction every 20 minutes, newest at 1.7e9: the last 52 weeks.
constexpr double kBookEnd = 1.7e9;
constexpr double kWeek = 7 * 86400.0;
constexpr double kYearFrom = kBookEnd - 52 * kWeek;

const bench_book::StoredBook& wideBook()
{
    static const bench_book::StoredBook b =
        bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("wide-book")), kWideBook, kWideAccounts, kWidePayees);
    return b;
}

struct OpenWideBook {
    TalloraManager* facade = nullptr;
    OpenWideBook()
    {
        FSHelper::setApplicationDataDirectory(wideBook().folder);
        UserDefaults::setStorageDirectory(benchDir().filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
    }
    ~OpenWideBook()
    {
        ReportBackgroundComputation::waitUntilIdle(60000);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    void computeAndWait(benchmark::State& state, const std::shared_ptr<CustomReport>& report)
    {
        auto delegate = std::make_shared<Done>();
        for (auto _ : state) {
            const int before = delegate->calls;
            facade->calculateDataForReportAsync(report, delegate);
            while (delegate->calls == before)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (report->state() != int(ReportState::PopulateDone))
                state.SkipWithError("the report did not compute");
        }
    }
};

void BM_BalanceLinesOf20Accounts(benchmark::State& state)
{
    OpenWideBook open;
    auto user = open.facade->getUser();
    auto report = open.facade->createAccountBalanceReportForUser(user, user->accountsArray(), storedValue(ReportDatesPeriod::Custom), Date(kYearFrom),
                                                                 Date(kBookEnd + 1), false);
    open.computeAndWait(state, report);
    state.counters["accounts"] = double(user->accountsArray().size());
}
BENCHMARK(BM_BalanceLinesOf20Accounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SpreadsheetOf200PayeesBy52Weeks(benchmark::State& state)
{
    OpenWideBook open;
    auto user = open.facade->getUser();
    auto report = open.facade->createPayeesOverTimeSpreadsheetReportForUser(user, true, user->payeesSortedArray(), {},
                                                                            storedValue(ReportBreakdown::Week), storedValue(ReportDatesPeriod::Custom),
                                                                            Date(kYearFrom), Date(kBookEnd + 1), false);
    open.computeAndWait(state, report);
    if (auto root = report->transactionsRootGroup())
        state.counters["rows"] = double(root->subGroupesArray().size());
}
BENCHMARK(BM_SpreadsheetOf200PayeesBy52Weeks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StatisticsOf20Accounts(benchmark::State& state)
{
    OpenWideBook open;
    auto user = open.facade->getUser();
    auto report = open.facade->createStatisticsReportForUser(user, user->accountsArray(), storedValue(ReportDatesPeriod::Custom), Date(kYearFrom),
                                                             Date(kBookEnd + 1), false);
    open.computeAndWait(state, report);
}
BENCHMARK(BM_StatisticsOf20Accounts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Baselines: one SQL statement for the same sums.
void runGroupBy(benchmark::State& state, const char* sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(wideBook().path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
        state.SkipWithError(sqlite3_errmsg(db));
    for (auto _ : state) {
        sqlite3_bind_double(st, 1, kYearFrom);
        sqlite3_bind_double(st, 2, kBookEnd + 1);
        double total = 0;
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            total += sqlite3_column_double(st, sqlite3_column_count(st) - 1);
            ++rows;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(total);
        state.counters["groups"] = rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void BM_RawSqliteBalanceByAccount(benchmark::State& state)
{
    runGroupBy(state, "SELECT account, SUM(amount) FROM Z_Transaction WHERE date >= ? AND date < ? GROUP BY account");
}
BENCHMARK(BM_RawSqliteBalanceByAccount)->Unit(benchmark::kMillisecond);

void BM_RawSqlitePayeeByWeek(benchmark::State& state)
{
    runGroupBy(state,
               "SELECT payee, CAST((date - ?1) / 604800 AS INTEGER) AS week, SUM(amount) FROM Z_Transaction "
               "WHERE date >= ?1 AND date < ?2 AND amount < 0 GROUP BY payee, week");
}
BENCHMARK(BM_RawSqlitePayeeByWeek)->Unit(benchmark::kMillisecond);

void BM_RawSqliteStatisticsSums(benchmark::State& state)
{
    runGroupBy(state, "SELECT Z_ENT, COUNT(*), SUM(amount) FROM Z_Transaction WHERE date >= ? AND date < ? GROUP BY Z_ENT");
}
BENCHMARK(BM_RawSqliteStatisticsSums)->Unit(benchmark::kMillisecond);

} // namespace
