// Category reports over generated books of 10k and 100k transactions (five
// accounts, twelve categories, one split line each): the time from the call
// to the delegate, the main thread's share of it (the hand-over), and the
// set-up of the computation's own read-only context; beside a plain SQL sum
// by category of the same rows.
#include "StoredBook.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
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

void BM_CategoryReportCallToDelegate(benchmark::State& state)
{
    OpenBook open(int(state.range(0)));
    auto report = open.report();
    auto delegate = std::make_shared<Done>();
    double handOver = 0;
    for (auto _ : state) {
        const int before = delegate->calls;
        open.facade->calculateDataForReportAsync(report, delegate);
        while (delegate->calls == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        handOver += ReportBackgroundComputation::lastHandOverSeconds();
    }
    state.counters["handOverMs"] = benchmark::Counter(handOver * 1000 / double(state.iterations()));
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_CategoryReportCallToDelegate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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

// The baseline: the same rows summed by category in one SQL statement.
void BM_RawSqliteSumByCategory(benchmark::State& state)
{
    const auto& b = book(int(state.range(0)));
    sqlite3* db = nullptr;
    sqlite3_open_v2(b.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT l.category, SUM(l.amount) FROM Z_CategoryAssigment l JOIN Z_Transaction t ON t.Z_PK = l.\"transaction\" "
                       "WHERE t.date >= ? AND t.date < ? AND t.amount < 0 GROUP BY l.category",
                       -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_bind_double(st, 1, 1.0e9);
        sqlite3_bind_double(st, 2, 2.0e9);
        double total = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            total += sqlite3_column_double(st, 1);
        sqlite3_reset(st);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
}
BENCHMARK(BM_RawSqliteSumByCategory)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
