// The grouped transaction list on a stored book of 100k transactions over
// five accounts (20k in the shown one), all dates shown: opening the account
// to the first painted list with its running balances (again, and cold: the
// first open after start), a scroll step with closed and with one open
// cell (frame time), and one created transaction from the event to its
// painted row. Beside them, a plain SQL scan of the same account's rows; the
// row views the table holds are reported as a counter while 20k rows scroll.
#include "ShownList.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kBookTransactions = 100000;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("listbench"), kBookTransactions);
}

struct Shown : bench_book::ShownList<TLAccountsListTableViewController> {
    Shown() : ShownList(book(), 700) {}
};

// The longest stretch the main loop went without coming back to its timers:
// a zero-interval timer notes the gaps between its ticks.
struct LoopStallProbe {
    QTimer timer;
    QElapsedTimer sinceTick;
    qint64 longestNs = 0;
    LoopStallProbe()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
    }
    void start()
    {
        sinceTick.start();
        timer.start();
    }
    void stop()
    {
        timer.stop();
        longestNs = std::max(longestNs, sinceTick.nsecsElapsed());
    }
};

} // namespace

static void BM_OpenAccountToFirstPaintedList(benchmark::State& state)
{
    Shown s;
    for (auto _ : state) {
        state.PauseTiming();
        s.closeAccount();
        state.ResumeTiming();
        s.open();
    }
    state.counters["rows"] = double(s.list->rows().size());
}
BENCHMARK(BM_OpenAccountToFirstPaintedList)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same from a main context that holds none of the account's rows (the
// first open after start): each is read from the store again.
static void BM_OpenAccountToFirstPaintedListCold(benchmark::State& state)
{
    Shown s;
    ManagedObjectContext* ctx = s.facade->dataAccessor()->managedObjectContext();
    LoopStallProbe probe;
    for (auto _ : state) {
        state.PauseTiming();
        s.closeAccount();
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
        ctx->refreshAllObjects();
        s.account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
        state.ResumeTiming();
        probe.start();
        s.list->setAccount(s.account);
        s.awaitRows();
        probe.stop();
        s.paint();
    }
    state.counters["rows"] = double(s.list->rows().size());
    // Up to the rows reaching the list, the paint aside.
    state.counters["longestLoopStallMs"] = double(probe.longestNs) / 1e6;
}
BENCHMARK(BM_OpenAccountToFirstPaintedListCold)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_PlainSqlScanOfTheAccount(benchmark::State& state)
{
    Shown s;
    const QByteArray path = book().path.toUtf8();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT Z_PK, GID, amount, \"desc\", date, status FROM Z_Transaction WHERE account = ? ORDER BY date DESC", -1, &st, nullptr);
    long rows = 0;
    for (auto _ : state) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, s.account->objectID().pk);
        rows = 0;
        double sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            sum += sqlite3_column_double(st, 2);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_PlainSqlScanOfTheAccount)->Unit(benchmark::kMillisecond);

static void BM_ScrollFrame(benchmark::State& state)
{
    const bool withOpenCell = state.range(0) != 0;
    Shown s;
    s.list->setAccount(s.account);
    s.awaitRows();
    s.paint();
    TLDynamicTableView* table = s.list->tableView();
    platform::ui::ScrollView* scroll = table->enclosingScrollView();
    if (withOpenCell)
        table->selectRowIndexes({3}, false);
    double y = 0;
    long maxHeld = 0;
    const double bottom = table->height() - scroll->documentVisibleRect().height();
    for (auto _ : state) {
        y += 450;  // ten closed rows a frame
        if (y > bottom)
            y = 0;
        scroll->scrollToOffset({0, y});
        s.paint();
        maxHeld = std::max(maxHeld, table->rowViewCount());
    }
    state.counters["rowViewsHeld"] = double(maxHeld);
    state.counters["poolLimit"] = double(table->poolLimit());
}
BENCHMARK(BM_ScrollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_CreatedTransactionToPaintedRow(benchmark::State& state)
{
    Shown s;
    s.list->setAccount(s.account);
    s.awaitRows();
    s.paint();
    const long before = long(s.list->rows().size());
    int i = 0;
    for (auto _ : state) {
        auto t = s.facade->createWithdrawTransactionForAccount(s.account, QString(), QStringLiteral("Bench %1").arg(++i), QString(), QString(), 0,
                                                             std::nullopt, 12.5, 0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
        s.paint();
        benchmark::DoNotOptimize(t);
    }
    state.counters["rows"] = double(s.list->rows().size());
    // One created transaction is one more row (a new month adds its own).
    state.counters["rowsAddedPerCreate"] = double(long(s.list->rows().size()) - before) / double(state.iterations());
}
BENCHMARK(BM_CreatedTransactionToPaintedRow)->Unit(benchmark::kMillisecond)->Iterations(20);
