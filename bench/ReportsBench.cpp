// Category reports over generated books of 10k and 100k transactions (five
// accounts, twelve categories, one split line each): the time from the call
// to the delegate, the main thread's share of it (the hand-over), and the
// set-up of the computation's own read-only context; beside a plain SQL sum
// by category of the same rows. Then, on a 100k book of 20 accounts and 200
// payees, the balance lines of all 20 accounts, a spreadsheet of the payees
// by 52 weeks and the statistics report, each beside a plain SQL GROUP BY
// of the same sums.
//
// BM_FreshReport runs each report kind in a new process on a book of 100k
// (and 1M) transactions whose dates end now, kept on disk under /tmp between
// runs: the first computation after the book is opened (and the processor
// time and pages it took), the same report computed again, and the process's peak
// memory (also after the first computation, and what it holds then), as
// medians over its processes;
// BM_FreshReportSql runs the plain SQL that gives the same sums on the same
// book, and BM_FreshReportSameNumbers checks that it does: each number the
// report shows, to the cent, against the statement's rows on the 100k book.
// BM_FreshReportTexts reads every listed row's description after the
// first computation of a listing kind, beside plain SQL reading the range's
// descriptions.
#include "FreshProcess.h"
#include "ProcessMemory.h"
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
#include "core/reports/ReportRows.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TALLORA_HAS_CALLGRIND 1
#endif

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
// One computation from the call to the delegate, in milliseconds. The main
// thread waits in its event loop as the program's idle one does, woken by
// the hand-over: a loop polling for events kept a processor busy beside
// the worker and made a fresh process's first computation a quarter
// slower (the later ones less), which no user meets.
double computeOnceMs(TalloraManager* facade, const std::shared_ptr<CustomReport>& report, const std::shared_ptr<Done>& delegate)
{
    QElapsedTimer clock;
    clock.start();
    const int before = delegate->calls;
    facade->calculateDataForReportAsync(report, delegate);
    while (delegate->calls == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return double(clock.nsecsElapsed()) / 1e6;
}

// What a computation does once its results are shown (its worker lets go of
// its context, the results before are freed) ends before the next one is
// measured: a computation started at once would be timed and counted with
// the work its predecessor left.
void waitForAfterWork()
{
    ReportBackgroundComputation::waitUntilIdle(60000);
}

void computeRepeatedly(benchmark::State& state, TalloraManager* facade, const std::shared_ptr<CustomReport>& report)
{
    auto delegate = std::make_shared<Done>();
    double handOver = 0, first = 0, again = 0;
    int iteration = 0;
    for (auto _ : state) {
        (iteration++ == 0 ? first : again) += computeOnceMs(facade, report, delegate);
        handOver += ReportBackgroundComputation::lastHandOverSeconds();
        state.PauseTiming();
        waitForAfterWork();
        state.ResumeTiming();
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

// Steps the statement to its end: the sum of its rows' last columns, and
// how many rows it gave.
struct Stepped {
    double total = 0;
    int rows = 0;
    void add(sqlite3_stmt* st)
    {
        total += sqlite3_column_double(st, sqlite3_column_count(st) - 1);
        ++rows;
    }
};
Stepped stepToEnd(sqlite3_stmt* st)
{
    Stepped out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out.add(st);
    return out;
}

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
        const Stepped stepped = stepToEnd(st);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(stepped.total);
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
            computeOnceMs(facade, report, delegate);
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
        const Stepped stepped = stepToEnd(st);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(stepped.total);
        state.counters["groups"] = stepped.rows;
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

// ---------------------------------------------------------------------------
// Every report kind in a fresh process on a book dated to end now.

// The book of that size written today, kept under /tmp between runs (a 1M
// book takes a while to write); the store's own indexes are made by one
// open for writing before any measure reads it.
QString cachedBookFolder(int transactions)
{
    const QString folder = QStringLiteral("/tmp/tallora-reportsbench-books/%1-%2")
                               .arg(transactions)
                               .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QString done = folder + QStringLiteral("/complete");
    if (!QFile::exists(done)) {
        const auto b = bench_book::writeStoredBook(folder + QStringLiteral("/book"), transactions, bench_book::kAccounts, bench_book::kPayees,
                                                   bench_book::newestDateNow());
        Error e;
        if (!PersistentStore::open(b.path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e))
            qFatal("book: %s", qPrintable(e.message));
        QFile marker(done);
        if (!marker.open(QIODevice::WriteOnly))
            qFatal("book: cannot write %s", qPrintable(done));
    }
    return folder + QStringLiteral("/book");
}

constexpr double kDay = 86400.0;

// The whole book (compare kinds) or its last 52 weeks (over-time kinds).
double wholeBookFrom() { return 0; }
double lastYearFrom() { return bench_book::newestDateNow() - 52 * kWeek; }
double rangeTo() { return bench_book::newestDateNow() + kDay; }

// The numbers a report shows, each by a name of its own (a group's object
// or place); compared to the cent.
using Numbers = std::map<QString, double>;

struct FreshKind {
    const char* name;
    bool lastYear;
    std::function<std::shared_ptr<CustomReport>(TalloraManager&, const Date&, const Date&)> make;
    // The same sums in one statement; ?1 and ?2 are the range.
    std::string sql;
    // The report's numbers read from its computed result, and the same
    // names' numbers added up from one row of sql.
    std::function<Numbers(const CustomReport&)> shown;
    std::function<void(sqlite3_stmt*, Numbers&)> fromRow;
};

std::vector<ObjectPtr> allCategories(TalloraManager& f)
{
    std::vector<ObjectPtr> out;
    for (const auto& c : f.getUser()->categoriesFlatArray())
        out.push_back(c);
    return out;
}

QString numberName(const char* what, qint64 key)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(key);
}

std::vector<TransactionsGroupPtr> topGroups(const CustomReport& report)
{
    const auto root = report.transactionsRootGroup();
    return root ? root->subGroupesArray() : std::vector<TransactionsGroupPtr>{};
}

// Each top group standing for a stored object (a category, a payee): its
// amount, named by the object's row key.
Numbers amountsByObject(const CustomReport& report, const char* what)
{
    Numbers n;
    for (const auto& g : topGroups(report))
        if (g->groupObjectID())
            n[numberName(what, g->groupObjectID()->pk)] += g->groupAmount;
    return n;
}

// Each top group's amount named by its place: the periods of a report over
// time, the first period starting at the range's start.
Numbers amountsByPlace(const CustomReport& report, const char* what)
{
    Numbers n;
    qint64 place = 0;
    for (const auto& g : topGroups(report))
        n[numberName(what, place++)] += g->groupAmount;
    return n;
}

// A row of (key, sum) as amountsByObject and amountsByPlace name it.
void addKeyedSum(sqlite3_stmt* st, Numbers& n, const char* what)
{
    n[numberName(what, sqlite3_column_int64(st, 0))] += sqlite3_column_double(st, 1);
}

QString storedEntityName(sqlite3* db, int ent)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM Z_ENTITIES WHERE id = ?", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, ent);
    const QString name = sqlite3_step(st) == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) : QString();
    sqlite3_finalize(st);
    return name;
}

// Each day of the range as the statement numbers it, from the range's start.
qint64 dayOfRange(const Date& from, const Date& d)
{
    return qint64(std::floor((d.timeIntervalSince1970() - from.timeIntervalSince1970()) / kDay));
}

// The periods of a report over time, then select over them (b: p its place,
// lo and hi its bounds): the first period from the range's start to the
// next period's start, the last ending with the range (?1 and ?2), on the
// local calendar as the report's periods are. The bounds are a few dates
// worked out once; each period's rows are then read along the date index.
std::string overMonths(const char* select)
{
    return std::string("WITH RECURSIVE b(p, lo, hi) AS (SELECT 0, ?1, min(?2, CAST(strftime('%s', ?1, 'unixepoch', 'localtime', 'start of month', "
                       "'+1 month', 'utc') AS REAL)) UNION ALL SELECT p + 1, hi, min(?2, CAST(strftime('%s', hi, 'unixepoch', 'localtime', "
                       "'+1 month', 'utc') AS REAL)) FROM b WHERE hi < ?2) ") +
           select;
}

// The same for weeks, which start on Sunday.
std::string overWeeks(const char* select)
{
    return std::string("WITH RECURSIVE b(p, lo, hi) AS (SELECT 0, ?1, min(?2, CAST(strftime('%s', ?1, 'unixepoch', 'localtime', 'start of day', "
                       "'+1 day', 'weekday 0', 'utc') AS REAL)) UNION ALL SELECT p + 1, hi, min(?2, CAST(strftime('%s', hi, 'unixepoch', "
                       "'localtime', '+7 days', 'utc') AS REAL)) FROM b WHERE hi < ?2) ") +
           select;
}

// No account of the book shows its uncleared rows (its display mode), so
// the reports that follow the accounts' display modes sum the cleared rows
// (status 2) alone; no report counts a voided cheque, but the statistics'.
const std::vector<FreshKind>& freshKinds()
{
    const qint64 custom = storedValue(ReportDatesPeriod::Custom);
    static const std::vector<FreshKind> kinds{
        // A category's sum is that of its lines, whatever their sign: the
        // categories chosen make the expense side.
        {"expense_by_category", false,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createCompareCategoriesReportForUser(f.getUser(), true, allCategories(f), {}, 4, custom, from, to, false);
         },
         "SELECT l.category, SUM(l.amount) FROM Z_CategoryAssigment l JOIN Z_Transaction t ON t.Z_PK = l.\"transaction\" "
         "WHERE t.date >= ?1 AND t.date < ?2 AND t.status = 2 AND coalesce(t.voidCheque, 0) = 0 GROUP BY l.category",
         [](const CustomReport& r) { return amountsByObject(r, "category"); },
         [](sqlite3_stmt* st, Numbers& n) { addKeyedSum(st, n, "category"); }},
        // Every category on both sides: each side shows the same sums, read
        // from the same rows.
        {"income_and_expense", false,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createProfitAndLossReportForUser(f.getUser(), allCategories(f), allCategories(f), {}, custom, from, to, false);
         },
         "SELECT l.category, SUM(l.amount) FROM Z_CategoryAssigment l JOIN Z_Transaction t ON t.Z_PK = l.\"transaction\" "
         "WHERE t.date >= ?1 AND t.date < ?2 AND t.status = 2 AND coalesce(t.voidCheque, 0) = 0 GROUP BY l.category",
         [](const CustomReport& r) {
             // The incomes' categories and their total row, then the expenses'.
             Numbers n;
             bool expenses = false;
             for (const auto& g : topGroups(r)) {
                 if (g->groupObjectID())
                     n[numberName(expenses ? "expense category" : "income category", g->groupObjectID()->pk)] += g->groupAmount;
                 else if (!g->groupValuesArray.isEmpty()) {
                     n[expenses ? QStringLiteral("expenses") : QStringLiteral("incomes")] += g->groupAmount;
                     expenses = true;
                 }
             }
             return n;
         },
         [](sqlite3_stmt* st, Numbers& n) {
             addKeyedSum(st, n, "income category");
             addKeyedSum(st, n, "expense category");
             n[QStringLiteral("incomes")] += sqlite3_column_double(st, 1);
             n[QStringLiteral("expenses")] += sqlite3_column_double(st, 1);
         }},
        {"expense_by_payee", false,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createComparePayeesReportForUser(f.getUser(), true, f.getUser()->payeesSortedArray(), {}, 4, custom, from, to, false);
         },
         "SELECT payee, SUM(amount) FROM Z_Transaction WHERE date >= ?1 AND date < ?2 AND amount < 0 AND status = 2 "
         "AND coalesce(voidCheque, 0) = 0 GROUP BY payee",
         [](const CustomReport& r) { return amountsByObject(r, "payee"); },
         [](sqlite3_stmt* st, Numbers& n) { addKeyedSum(st, n, "payee"); }},
        // The totals and counts by kind: a reconciliation is an expense or
        // an income by its sign, and the counts take every status (a sum of
        // each sign beside the count costs less than a group for each).
        {"statistics", false,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createStatisticsReportForUser(f.getUser(), f.getUser()->accountsArray(), custom, from, to, false);
         },
         "SELECT Z_ENT, COUNT(*), total(amount) FILTER (WHERE status = 2 AND amount > 0), total(amount) FILTER (WHERE status = 2 AND amount < 0) "
         "FROM Z_Transaction WHERE date >= ?1 AND date < ?2 GROUP BY Z_ENT",
         [](const CustomReport& r) {
             Numbers n;
             const auto root = r.transactionsRootGroup();
             const auto* s = root ? dynamic_cast<const StatisticsReportDTO*>(root->groupObject().get()) : nullptr;
             if (!s)
                 return n;
             n[QStringLiteral("expenses")] = s->expensesAllTimeTotal;
             n[QStringLiteral("incomes")] = s->incomesAllTimeTotal;
             n[QStringLiteral("WithdrawTransaction")] = double(s->totalExpenseTransactionsCount);
             n[QStringLiteral("DepositTransaction")] = double(s->totalIncomeTransactionsCount);
             n[QStringLiteral("TransferDepositTransaction")] = double(s->totalTransferTransactionsCount);
             n[QStringLiteral("ReconcileTransaction")] = double(s->totalReconcileTransactionsCount);
             n[QStringLiteral("RefundTransaction")] = double(s->totalRefundTransactionsCount);
             return n;
         },
         [](sqlite3_stmt* st, Numbers& n) {
             const QString kind = storedEntityName(sqlite3_db_handle(st), sqlite3_column_int(st, 0));
             const double incomes = sqlite3_column_double(st, 2), expenses = sqlite3_column_double(st, 3);
             if (kind == QLatin1String("WithdrawTransaction") || kind == QLatin1String("RefundTransaction"))
                 n[QStringLiteral("expenses")] += incomes + expenses;
             else if (kind == QLatin1String("DepositTransaction"))
                 n[QStringLiteral("incomes")] += incomes + expenses;
             else if (kind == QLatin1String("ReconcileTransaction")) {
                 n[QStringLiteral("expenses")] += expenses;
                 n[QStringLiteral("incomes")] += incomes;
             }
             n[kind] += double(sqlite3_column_int64(st, 1));
         }},
        // Each month's sum of the lines, whatever their sign.
        {"categories_by_month", true,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createCategoriesOverTimeReportForUser(f.getUser(), true, allCategories(f), {}, storedValue(ReportBreakdown::Month), custom, from, to,
                                                            false);
         },
         overMonths("SELECT p, (SELECT SUM(l.amount) FROM Z_Transaction t JOIN Z_CategoryAssigment l ON l.\"transaction\" = t.Z_PK "
                              "WHERE t.date >= b.lo AND t.date < b.hi AND t.status = 2 AND coalesce(t.voidCheque, 0) = 0) FROM b"),
         [](const CustomReport& r) { return amountsByPlace(r, "month"); },
         [](sqlite3_stmt* st, Numbers& n) { addKeyedSum(st, n, "month"); }},
        // The sheet shows every status: it follows no account's display mode.
        {"payees_by_week_sheet", true,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createPayeesOverTimeSpreadsheetReportForUser(f.getUser(), true, f.getUser()->payeesSortedArray(), {},
                                                                   storedValue(ReportBreakdown::Week), custom, from, to, false);
         },
         overWeeks("SELECT t.payee, b.p, SUM(t.amount) FROM b JOIN Z_Transaction t ON t.date >= b.lo AND t.date < b.hi "
                             "WHERE t.amount < 0 AND coalesce(t.voidCheque, 0) = 0 GROUP BY t.payee, b.p"),
         [](const CustomReport& r) {
             // A line a payee, the last line the weeks' totals over the
             // payees; a line's cells its weeks, then its total.
             Numbers n;
             for (const auto& line : topGroups(r)) {
                 const auto& id = line->groupObjectID();
                 const auto& cells = line->subGroupesArray();
                 for (size_t week = 0; week < cells.size(); ++week) {
                     QString name;
                     if (week + 1 == cells.size())
                         name = id ? numberName("payee", id->pk) : QStringLiteral("all payees");
                     else
                         name = id ? QStringLiteral("payee %1 week %2").arg(id->pk).arg(week) : numberName("week", qint64(week));
                     n[name] += cells[week]->groupAmount;
                 }
             }
             return n;
         },
         [](sqlite3_stmt* st, Numbers& n) {
             const double sum = sqlite3_column_double(st, 2);
             n[QStringLiteral("payee %1 week %2").arg(sqlite3_column_int64(st, 0)).arg(sqlite3_column_int64(st, 1))] += sum;
             n[numberName("payee", sqlite3_column_int64(st, 0))] += sum;
             n[numberName("week", sqlite3_column_int64(st, 1))] += sum;
             n[QStringLiteral("all payees")] += sum;
         }},
        // Each account's balance at the range's start, then its rows'
        // amounts by day of the range.
        {"account_balance_lines", true,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createAccountBalanceReportForUser(f.getUser(), f.getUser()->accountsArray(), custom, from, to, false);
         },
         // The lines start from each account's balance before the range:
         // its opening balance and the sum of its earlier amounts of every
         // status (the earlier rows are most of the table: read in one pass
         // over it, faster than the planner's way along the account index).
         "SELECT account, CAST((date - ?1) / 86400 AS INTEGER) AS d, SUM(amount) FROM Z_Transaction WHERE date >= ?1 AND date < ?2 "
         "AND status = 2 AND coalesce(voidCheque, 0) = 0 GROUP BY account, d "
         "UNION ALL SELECT account, -1, SUM(amount) FROM Z_Transaction NOT INDEXED WHERE date < ?1 AND coalesce(voidCheque, 0) = 0 "
         "GROUP BY account "
         "UNION ALL SELECT Z_PK, -2, openingBalance FROM Z_Account",
         [](const CustomReport& r) {
             Numbers n;
             std::map<QString, qint64> accounts;
             const Date from = r.fromDate().value_or(Date(0));
             for (const auto& g : topGroups(r)) {
                 const qint64 pk = g->groupObjectID() ? g->groupObjectID()->pk : -1;
                 accounts[g->groupName] = pk;
                 for (size_t i = 0; i < g->rowCount(); ++i)
                     if (const auto row = g->rowAt(i); row && row->date)
                         n[QStringLiteral("account %1 day %2").arg(pk).arg(dayOfRange(from, *row->date))] += row->amount.value_or(0);
             }
             // A line's first point is the balance at the range's start.
             if (const auto chart = r.chartViewData())
                 for (const auto& s : chart->seriesArray)
                     if (accounts.count(s->seriesName) && !s->seriesYValue.isEmpty())
                         n[numberName("start of account", accounts[s->seriesName])] += s->seriesYValue.first().toDouble();
             return n;
         },
         [](sqlite3_stmt* st, Numbers& n) {
             const qint64 account = sqlite3_column_int64(st, 0), day = sqlite3_column_int64(st, 1);
             const QString name = day < 0 ? numberName("start of account", account) : QStringLiteral("account %1 day %2").arg(account).arg(day);
             n[name] += sqlite3_column_double(st, 2);
         }},
        // One sum along the date index per month: faster than grouping,
        // which works out every row's month to make thirteen groups.
        {"payees_by_month", true,
         [custom](TalloraManager& f, const Date& from, const Date& to) {
             return f.createPayeesOverTimeReportForUser(f.getUser(), true, f.getUser()->payeesSortedArray(), {}, storedValue(ReportBreakdown::Month),
                                                        custom, from, to, false);
         },
         overMonths("SELECT p, (SELECT SUM(amount) FROM Z_Transaction WHERE date >= b.lo AND date < b.hi AND amount < 0 AND status = 2 "
                              "AND coalesce(voidCheque, 0) = 0) FROM b"),
         [](const CustomReport& r) { return amountsByPlace(r, "month"); },
         [](sqlite3_stmt* st, Numbers& n) { addKeyedSum(st, n, "month"); }},
    };
    return kinds;
}

size_t rowsOf(const TransactionsGroupPtr& root)
{
    size_t rows = 0;
    if (root)
        root->enumerateGroupsRecursiveUsingBlock([&rows](TransactionsGroup& g) { rows += g.rowCount(); });
    return rows;
}

// The kind's report made on the book in this process, given to measure
// (which fills the figures), then deleted, the book left as it was.
bench_fresh::Figures withFreshReport(const QString& folder, const FreshKind& kind,
                                     const std::function<void(TalloraManager&, const std::shared_ptr<CustomReport>&, bench_fresh::Figures&)>& measure)
{
    bench_fresh::Figures f;
    QTemporaryDir defaults;
    FSHelper::setApplicationDataDirectory(folder);
    UserDefaults::setStorageDirectory(defaults.path());
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    {
        TalloraManager* facade = TalloraManager::sharedManager();
        const Date from(kind.lastYear ? lastYearFrom() : wholeBookFrom()), to(rangeTo());
        auto report = kind.make(*facade, from, to);
        measure(*facade, report, f);
        if (report->state() != int(ReportState::PopulateDone))
            f[QStringLiteral("failure")] = QStringLiteral("the report did not compute");
        facade->deleteCustomReport(report);
        ReportBackgroundComputation::waitUntilIdle(60000);
    }
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
    return f;
}

// Under callgrind (scripts/bench-instructions.sh) each computation's
// instructions go to a profile of their own, named after it: counts, unlike
// times, do not move with the machine's other work.
void startCounting()
{
#ifdef TALLORA_HAS_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
}

void countedAs([[maybe_unused]] const char* name)
{
#ifdef TALLORA_HAS_CALLGRIND
    CALLGRIND_DUMP_STATS_AT(name);
#endif
}

// TALLORA_REPORTS_OBJECT_ROAD=1 computes with every transaction as an
// object, as the engine did before it read rows as values: the baseline of
// the same run.
bench_fresh::Figures computeFresh(const QString& folder, const FreshKind& kind)
{
    if (qEnvironmentVariableIntValue("TALLORA_REPORTS_OBJECT_ROAD") == 1)
        ReportRows::setEnabled(false);
    return withFreshReport(folder, kind, [](TalloraManager& facade, const std::shared_ptr<CustomReport>& report, bench_fresh::Figures& f) {
        auto delegate = std::make_shared<Done>();
        const double faults = minorFaults(), processor = processorMs();
        startCounting();
        f[QStringLiteral("first_ms")] = computeOnceMs(&facade, report, delegate);
        countedAs("first");
        f[QStringLiteral("first_cpu_ms")] = processorMs() - processor;
        f[QStringLiteral("first_faults")] = minorFaults() - faults;
        // The peak of the first computation, and what the process holds
        // with its result shown: the second computation adds to that.
        f[QStringLiteral("first_peak_MiB")] = procStatusMB("VmHWM:");
        f[QStringLiteral("held_MiB")] = procStatusMB("VmRSS:");
        waitForAfterWork();
        startCounting();
        f[QStringLiteral("again_ms")] = computeOnceMs(&facade, report, delegate);
        countedAs("again");
        // The process's own ratio: its two runs met the same load.
        f[QStringLiteral("again_over_first")] = f[QStringLiteral("again_ms")].toDouble() / f[QStringLiteral("first_ms")].toDouble();
        f[QStringLiteral("peak_MiB")] = procStatusMB("VmHWM:");
        f[QStringLiteral("rows")] = double(rowsOf(report->transactionsRootGroup()));
    });
}

// After the first computation, every listed row's description read as a
// sort by description or an export reads it (the rows' texts are read from
// the store when first asked for): the time of that, in milliseconds.
bench_fresh::Figures readTextsFresh(const QString& folder, const FreshKind& kind)
{
    return withFreshReport(folder, kind, [](TalloraManager& facade, const std::shared_ptr<CustomReport>& report, bench_fresh::Figures& f) {
        computeOnceMs(&facade, report, std::make_shared<Done>());
        QElapsedTimer clock;
        clock.start();
        qint64 chars = 0;
        size_t rows = 0;
        if (auto root = report->transactionsRootGroup())
            root->enumerateGroupsRecursiveUsingBlock([&](TransactionsGroup& g) {
                for (size_t i = 0; i < g.rowCount(); ++i, ++rows)
                    chars += g.rowValueForKey(i, QStringLiteral("desc")).toString().size();
            });
        f[QStringLiteral("first_ms")] = double(clock.nsecsElapsed()) / 1e6;
        f[QStringLiteral("rows")] = double(rows);
        f[QStringLiteral("chars")] = double(chars);
        f[QStringLiteral("peak_MiB")] = procStatusMB("VmHWM:");
    });
}

// Runs sql once on a new read-only connection to the book file, ?1 and ?2
// bound to the range, each(row) for its rows: empty, or SQLite's message
// when the statement does not prepare.
QString runOnNewConnection(const QString& path, const char* sql, double from, double to, const std::function<void(sqlite3_stmt*)>& each)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        const QString failure = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_close(db);
        return failure;
    }
    sqlite3_bind_double(st, 1, from);
    sqlite3_bind_double(st, 2, to);
    while (sqlite3_step(st) == SQLITE_ROW)
        each(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return QString();
}

// The kind's report computed on the book, then its baseline run on a new
// connection over the report's own range: same_numbers is 1 when every
// number the report shows is the baseline's to the cent (a number that one
// side lacks is zero there); the first differences are logged.
bench_fresh::Figures sameNumbersFresh(const QString& folder, const FreshKind& kind)
{
    return withFreshReport(folder, kind, [&](TalloraManager& facade, const std::shared_ptr<CustomReport>& report, bench_fresh::Figures& f) {
        QElapsedTimer clock;
        clock.start();
        computeOnceMs(&facade, report, std::make_shared<Done>());
        const Numbers shown = kind.shown(*report);
        Numbers baseline;
        const QString failure = runOnNewConnection(folder + QStringLiteral("/ipadTallora.sqlite"), kind.sql.c_str(),
                                                   report->fromDate().value_or(Date(0)).timeIntervalSince1970(),
                                                   report->toDate().value_or(Date(0)).timeIntervalSince1970(),
                                                   [&](sqlite3_stmt* st) { kind.fromRow(st, baseline); });
        if (!failure.isEmpty()) {
            f[QStringLiteral("failure")] = failure;
            return;
        }
        std::set<QString> names;
        for (const Numbers* side : std::initializer_list<const Numbers*>{&shown, &baseline})
            for (const auto& [name, value] : *side)
                names.insert(name);
        auto cents = [](const Numbers& n, const QString& name) {
            const auto it = n.find(name);
            return it == n.end() ? 0 : std::llround(it->second * 100);
        };
        int differences = 0;
        for (const QString& name : names)
            if (const qint64 a = cents(shown, name), b = cents(baseline, name); a != b && ++differences <= 5)
                qWarning("%s, %s: the report shows %.2f, the baseline %.2f", kind.name, qPrintable(name), double(a) / 100, double(b) / 100);
        f[QStringLiteral("first_ms")] = double(clock.nsecsElapsed()) / 1e6;
        f[QStringLiteral("numbers")] = double(names.size());
        f[QStringLiteral("differences")] = differences;
        f[QStringLiteral("same_numbers")] = differences == 0 && !shown.empty() ? 1 : 0;
    });
}

// The kind's plain SQL run once on a new connection in this process, from
// the open to the close, in milliseconds: the process's first read of the
// book, as the report's first computation is its process's first read of
// the transactions.
bench_fresh::Figures sqlFresh(const QString& folder, const FreshKind& kind)
{
    bench_fresh::Figures f;
    const double faults = minorFaults(), processor = processorMs();
    QElapsedTimer clock;
    clock.start();
    Stepped stepped;
    const QString failure = runOnNewConnection(folder + QStringLiteral("/ipadTallora.sqlite"), kind.sql.c_str(),
                                               kind.lastYear ? lastYearFrom() : wholeBookFrom(), rangeTo(),
                                               [&stepped](sqlite3_stmt* st) { stepped.add(st); });
    if (!failure.isEmpty()) {
        f[QStringLiteral("failure")] = failure;
        return f;
    }
    f[QStringLiteral("first_ms")] = double(clock.nsecsElapsed()) / 1e6;
    f[QStringLiteral("first_cpu_ms")] = processorMs() - processor;
    f[QStringLiteral("first_faults")] = minorFaults() - faults;
    f[QStringLiteral("groups")] = stepped.rows;
    f[QStringLiteral("total")] = stepped.total;
    return f;
}

const bool kFreshMeasures = [] {
    for (const auto& kind : freshKinds()) {
        bench_fresh::registerMeasure((std::string("report-sql-") + kind.name).c_str(),
                                     [&kind](const QString& folder) { return sqlFresh(folder, kind); });
        bench_fresh::registerMeasure((std::string("report-") + kind.name).c_str(),
                                     [&kind](const QString& folder) { return computeFresh(folder, kind); });
        bench_fresh::registerMeasure((std::string("report-same-") + kind.name).c_str(),
                                     [&kind](const QString& folder) { return sameNumbersFresh(folder, kind); });
        bench_fresh::registerMeasure((std::string("report-texts-") + kind.name).c_str(),
                                     [&kind](const QString& folder) { return readTextsFresh(folder, kind); });
    }
    return true;
}();

// Arg 0: the kind's index in freshKinds(); arg 1: the book's size. The
// measure of that prefix and kind in fresh processes.
void runFreshKind(benchmark::State& state, const char* prefix, bench_fresh::Summary summary = bench_fresh::Summary::Mean)
{
    const FreshKind& kind = freshKinds()[size_t(state.range(0))];
    state.SetLabel(kind.name);
    const QString folder = cachedBookFolder(int(state.range(1)));
    const std::string measure = prefix + std::string(kind.name);
    bench_fresh::runFresh(state, measure.c_str(), [folder] { return folder; }, summary);
}

// The counters are the medians of the processes' figures: one process
// slowed by the machine's other work moves a mean of a few far off, and a
// ratio of two means far more (the two runs of a process share its load,
// so again_over_first is each process's own ratio, then their median).
void BM_FreshReport(benchmark::State& state)
{
    runFreshKind(state, "report-", bench_fresh::Summary::Median);
}

// The kind's range on the book of arg 1 read by sql (?1 and ?2 the range)
// on a new connection each iteration, as the engine's first computation
// has; begin() before each run of the statement, each(row) for its rows.
void runFreshSql(benchmark::State& state, const char* sql, const std::function<void()>& begin, const std::function<void(sqlite3_stmt*)>& each)
{
    const FreshKind& kind = freshKinds()[size_t(state.range(0))];
    state.SetLabel(kind.name);
    const QString path = cachedBookFolder(int(state.range(1))) + QStringLiteral("/ipadTallora.sqlite");
    const double from = kind.lastYear ? lastYearFrom() : wholeBookFrom();
    for (auto _ : state) {
        begin();
        if (const QString failure = runOnNewConnection(path, sql, from, rangeTo(), each); !failure.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
            break;
        }
    }
}

void BM_FreshReportSql(benchmark::State& state)
{
    Stepped stepped;
    runFreshSql(state, freshKinds()[size_t(state.range(0))].sql.c_str(), [&] { stepped = {}; }, [&](sqlite3_stmt* st) { stepped.add(st); });
    benchmark::DoNotOptimize(stepped.total);
    state.counters["groups"] = stepped.rows;
}

// The same SQL run once in each of 5 new processes (medians): the baseline
// as the report meets it. Above, the benchmark's own process runs it again
// and again, its allocator and SQLite's memory warm after the first run,
// which a new process has not (its first run costs the most).
void BM_FreshReportSqlFirst(benchmark::State& state)
{
    runFreshKind(state, "report-sql-", bench_fresh::Summary::Median);
}

// Every listed row's description read after the first computation
// (arg 0: a listing kind), beside plain SQL reading the range's
// descriptions on a new connection.
void BM_FreshReportTexts(benchmark::State& state)
{
    runFreshKind(state, "report-texts-");
}

void BM_FreshReportTextsSql(benchmark::State& state)
{
    qint64 chars = 0;
    runFreshSql(state, "SELECT \"desc\" FROM Z_Transaction WHERE date >= ?1 AND date < ?2", [&] { chars = 0; }, [&](sqlite3_stmt* st) {
        chars += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0)).size();
    });
    state.counters["chars"] = double(chars);
}

// Whether each kind's baseline gives the report's own numbers on the 100k
// book (same_numbers 1), in one new process a kind: a baseline that sums
// other rows than the report's makes the two times' ratio say nothing.
void BM_FreshReportSameNumbers(benchmark::State& state)
{
    runFreshKind(state, "report-same-");
}

void listingArgs(benchmark::internal::Benchmark* b)
{
    for (long size : {100000L, 1000000L})
        for (long k = 0; k < 3; ++k)
            b->Args({k, size});
    b->ArgNames({"kind", "rows"});
}

void freshArgs(benchmark::internal::Benchmark* b)
{
    for (long size : {100000L, 1000000L})
        for (long k = 0; k < long(freshKinds().size()); ++k)
            b->Args({k, size});
    b->ArgNames({"kind", "rows"});
}

void sameNumbersArgs(benchmark::internal::Benchmark* b)
{
    for (long k = 0; k < long(freshKinds().size()); ++k)
        b->Args({k, 100000});
    b->ArgNames({"kind", "rows"});
}

BENCHMARK(BM_FreshReportSql)->Apply(freshArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FreshReportSqlFirst)->Apply(freshArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FreshReport)->Apply(freshArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FreshReportSameNumbers)->Apply(sameNumbersArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FreshReportTextsSql)->Apply(listingArgs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FreshReportTexts)->Apply(listingArgs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
