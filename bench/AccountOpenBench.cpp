// Opening an account as a user meets it after starting the program: books
// whose dates end today (bench/StoredBook.h, the 1M one kept on disk between
// runs), each open in a new process of this program (FreshProcess.h) so that
// nothing of the book is in memory.
//   - the grouped list and the register of a 20k-row account (a 100k book
//     over five accounts) and of a 200k-row account (a 1M book) with the
//     lists' default period (the last 90 days), and the grouped list and
//     the register showing every date: from the call that gives the list its account to its
//     first painted rows with their running balances ("first_ms"), and to
//     every row in with its balance ("filled_ms", the same for a period
//     list, which gets its rows at once); "longestStallMs" is the longest main-loop gap up to
//     the last row ("longestStallCpuMs" the main thread's CPU time in it,
//     what a loaded machine's waits leave out), "settledStallMs" the longest in the half second after
//     (the work a list puts off until it is on screen);
//   - beside them, plain SQL reading the same account's rows of the period,
//     and all of its rows, on the same book.
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "OpenList.h"
#include "ProcessMemory.h"
#include "StoredBook.h"

#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

// One book per size, dated to end today.
const bench_book::StoredBook& bookOf(int transactions)
{
    static std::map<int, bench_book::StoredBook> books;
    auto it = books.find(transactions);
    if (it == books.end())
        it = books.emplace(transactions, bench_book::cachedStoredBook(transactions)).first;
    return it->second;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// One turn of the main loop as the program's loop takes it: it sleeps until
// something is due (the stall probe's tick comes every couple of
// milliseconds). A loop that polled without sleeping would keep the main
// thread busy all along, and a loaded machine's scheduler would take its
// core away in the middle of the list's turns more than it does the
// program's.
void loopTurn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// The account with a fifth of the book, opened in a list of the given kind
// showing the period.
bench_fresh::Figures openAccount(const QString& folder, bool registerList, TransactionFilterPeriod period)
{
    bench_fresh::Figures f;
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    UserDefaults::standardUserDefaults()->setInteger(qint32(period), kTransactionFilterPeriodKey);
    {
        TalloraManager* facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        auto account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
        std::unique_ptr<TLBaseTransactionTableViewController> list;
        if (registerList)
            list = std::make_unique<TLTransactionTableViewController>();
        else
            list = std::make_unique<TLAccountsListTableViewController>();
        auto window = bench_book::windowShowing(*list, registerList ? 1600.0 : 700.0);
        QCoreApplication::processEvents();
        const size_t objectsBefore = ctx->registeredObjectCount();
        // The rows are painted by the loop, as in the program: a paint forced
        // from here would come on top of the one the list asked for, in the
        // same turn. The watch notes when the table was painted with rows.
        QElapsedTimer t;
        bench_book::PaintWatch watch(list->tableView(), [&] { return bench_book::transactionRowsOf(*list); }, t);
        auto paint = [&] {
            const int before = watch.paintsWithRows();
            list->view()->update();
            QElapsedTimer wait;
            wait.start();
            while (watch.paintsWithRows() == before && wait.elapsed() < 2000)
                loopTurn();
        };

        bench_stall::MainLoopStall stall;
        stall.start();
        t.start();
        list->setAccount(account);
        SearchThreadsManager* searches = facade->searchThreadsManager();
        // The first rows are painted in the turn they arrive; the list goes
        // on filling in behind until the search is answered.
        bool painted = false;
        // Running balances of a large account are worked out over several
        // turns after the answer: the list is filled once they are in.
        auto balancesLoading = [&] { return list->balances() && list->balances()->isLoading(); };
        // A large answer goes in a part a turn after its first rows.
        while ((searches->runningSearchCount() > 0 || !painted || balancesLoading() || list->isFillingRows()) && t.elapsed() < 120000) {
            loopTurn();
            if (!painted && watch.paintsWithRows() > 0) {
                painted = true;
                f[QStringLiteral("first_ms")] = watch.firstPaintedMs();
                f[QStringLiteral("firstRows")] = double(watch.rowsAtFirstPaint());
            }
        }
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
        paint();
        f[QStringLiteral("filled_ms")] = msSince(t);
        stall.stop();
        f[QStringLiteral("longestStallMs")] = stall.longestGapMs();
        f[QStringLiteral("longestStallCpuMs")] = stall.longestGapCpuMs();

        // What the list does once it is on screen (balances, the viewed mark).
        bench_stall::MainLoopStall after;
        after.start();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 500)
            loopTurn();
        paint();
        after.stop();
        f[QStringLiteral("settledStallMs")] = after.longestGapMs();

        const long transactions = bench_book::transactionRowsOf(*list);
        f[QStringLiteral("rows")] = double(transactions);
        f[QStringLiteral("objectsRead")] = double(ctx->registeredObjectCount() - objectsBefore);
        f[QStringLiteral("peak_MiB")] = procStatusMB("VmHWM:");
        if (transactions == 0)
            f[QStringLiteral("failure")] = QStringLiteral("the list showed no rows");
        list.reset();
        window.reset();
    }
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
    return f;
}

const bool kOpenListMeasure = bench_fresh::registerMeasure("open-list", [](const QString& folder) {
    return openAccount(folder, false, TransactionFilterPeriod::Last90Days);
});
const bool kOpenListAllDatesMeasure = bench_fresh::registerMeasure("open-list-all-dates", [](const QString& folder) {
    return openAccount(folder, false, TransactionFilterPeriod::AllTime);
});
const bool kOpenRegisterMeasure = bench_fresh::registerMeasure("open-register", [](const QString& folder) {
    return openAccount(folder, true, TransactionFilterPeriod::Last90Days);
});
const bool kOpenRegisterAllDatesMeasure = bench_fresh::registerMeasure("open-register-all-dates", [](const QString& folder) {
    return openAccount(folder, true, TransactionFilterPeriod::AllTime);
});

// Each iteration in a new process on the book (opening it writes nothing
// the next open would find).
void runFresh(benchmark::State& state, const char* measure)
{
    const QString folder = bookOf(int(state.range(0))).folder;
    bench_fresh::runFresh(state, measure, [folder] { return folder; });
}

} // namespace

static void BM_OpenAccountGroupedList90Days(benchmark::State& state)
{
    runFresh(state, "open-list");
}
BENCHMARK(BM_OpenAccountGroupedList90Days)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_OpenAccountGroupedListAllDates(benchmark::State& state)
{
    runFresh(state, "open-list-all-dates");
}
BENCHMARK(BM_OpenAccountGroupedListAllDates)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_OpenAccountRegister90Days(benchmark::State& state)
{
    runFresh(state, "open-register");
}
BENCHMARK(BM_OpenAccountRegister90Days)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_OpenAccountRegisterAllDates(benchmark::State& state)
{
    runFresh(state, "open-register-all-dates");
}
BENCHMARK(BM_OpenAccountRegisterAllDates)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same account's rows read by SQLite with the store's own
// indexes (the account's key and kind, as the store asks), on a connection
// opened for the first read (Arg 1: only the rows
// of the period, Arg 0: every row of the account).
static void BM_PlainSqlOfTheAccountRows(benchmark::State& state)
{
    const bench_book::StoredBook& book = bookOf(int(state.range(0)));
    bench_book::openWithStoreIndexes(book);
    const bool periodOnly = state.range(1) != 0;
    const double from = double(QDateTime(QDate::currentDate().addDays(-90), QTime(0, 0)).toSecsSinceEpoch());
    long rows = 0;
    for (auto _ : state)
        rows = bench_book::readAccountRowsWithPlainSql(book, "name", "Account 1", periodOnly ? std::optional<double>(from) : std::nullopt);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PlainSqlOfTheAccountRows)->Args({100000, 1})->Args({100000, 0})->Args({1000000, 1})->Args({1000000, 0})->Unit(benchmark::kMillisecond);
