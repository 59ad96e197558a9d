// The register on a stored book of 100k transactions over five accounts
// (20k in the shown one), all dates shown, every column on: opening the
// account again to its rows in a warm process (the first open after start,
// in a fresh process beside plain SQL, is AccountOpenBench's
// BM_OpenAccountRegisterAllDates), a scroll frame, one created, changed
// and deleted transaction to its painted row (full reloads counted) and
// until the register shows it with all of its rows (a register of light
// rows takes it in place), a bulk clear of 1,000 rows in one bracket,
// and the row menu over 1,000 selected rows.
#include "MainLoopStall.h"
#include "ShownList.h"

#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <QCoreApplication>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("registerbench"), kBookTransactions);
}

struct Shown : bench_book::ShownList<TLTransactionTableViewController> {
    Shown()
        : ShownList(book(), 1600, [](TLTransactionTableViewController& l) {
              for (const auto& c : l.tableView()->tableColumns())
                  c->setHidden(false);
          })
    {
    }
    // Until the register shows every change made so far: the searches it
    // started for them answered and their rows in.
    void awaitShown()
    {
        QCoreApplication::processEvents();
        while (list->searchInFlight() || list->isFillingRows() || list->isTakingChange() || facade->searchThreadsManager()->runningSearchCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        paint();
    }
};

} // namespace

static void BM_RegisterReopenWarmToAllRows(benchmark::State& state)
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
BENCHMARK(BM_RegisterReopenWarmToAllRows)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_RegisterScrollFrame(benchmark::State& state)
{
    Shown s;
    s.open();
    auto* table = s.list->tableView();
    platform::ui::ScrollView* scroll = table->enclosingScrollView();
    double y = 0;
    const double bottom = table->height() - scroll->documentVisibleRect().height();
    for (auto _ : state) {
        y += 200;  // ten rows a frame
        if (y > bottom)
            y = 0;
        scroll->scrollToOffset({0, y});
        s.paint();
    }
}
BENCHMARK(BM_RegisterScrollFrame)->Unit(benchmark::kMillisecond);

// Arg 0 create, 1 change, 2 delete.
static void BM_RegisterOneChangeToPaintedRow(benchmark::State& state)
{
    Shown s;
    s.open();
    const long reloads = s.list->transactionTableView()->fullReloadCount();
    int i = 0;
    std::vector<std::shared_ptr<Transaction>> made;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            made.push_back(s.facade->createWithdrawTransactionForAccount(s.account, QString(), QStringLiteral("Bench %1").arg(++i), QString(),
                                                                         QString(), 0, std::nullopt, 12.5, 0, Date::now(), {}, {}, QString(), {},
                                                                         QString(), {}, QString()));
            s.paint();
            state.ResumeTiming();
        }
        if (state.range(0) == 0)
            s.facade->createWithdrawTransactionForAccount(s.account, QString(), QStringLiteral("Bench %1").arg(++i), QString(), QString(), 0,
                                                          std::nullopt, 12.5, 0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
        else if (state.range(0) == 1)
            s.facade->clearTransaction(made.back());
        else
            s.facade->deleteTransaction(made.back());
        s.paint();
    }
    state.counters["fullReloads"] = double(s.list->transactionTableView()->fullReloadCount() - reloads);
}
BENCHMARK(BM_RegisterOneChangeToPaintedRow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

// The same changes until the register shows them with all of its rows: a
// register of objects puts the row in place; one of light rows puts the
// changed values in a copy of its rows ("fullReloads" counts the reloads).
static void BM_RegisterOneChangeUntilShown(benchmark::State& state)
{
    Shown s;
    s.open();
    const long reloads = s.list->transactionTableView()->fullReloadCount();
    int i = 0;
    std::vector<std::shared_ptr<Transaction>> made;
    auto create = [&] {
        return s.facade->createWithdrawTransactionForAccount(s.account, QString(), QStringLiteral("Bench %1").arg(++i), QString(), QString(), 0,
                                                             std::nullopt, 12.5, 0, Date::now(), {}, {}, QString(), {}, QString(), {}, QString());
    };
    double longestStall = 0;
    for (auto _ : state) {
        if (state.range(0) != 0) {
            state.PauseTiming();
            made.push_back(create());
            s.awaitShown();
            state.ResumeTiming();
        }
        bench_stall::MainLoopStall stall;
        stall.start();
        if (state.range(0) == 0)
            create();
        else if (state.range(0) == 1)
            s.facade->clearTransaction(made.back());
        else
            s.facade->deleteTransaction(made.back());
        s.awaitShown();
        stall.stop();
        longestStall = std::max(longestStall, stall.longestGapMs());
    }
    state.counters["fullReloads"] = double(s.list->transactionTableView()->fullReloadCount() - reloads);
    // The longest the main loop was held by a change and what followed it.
    state.counters["longestStallMs"] = longestStall;
    state.counters["rows"] = double(s.list->rows().size());
}
BENCHMARK(BM_RegisterOneChangeUntilShown)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_RegisterBulkClearOf1000Rows(benchmark::State& state)
{
    Shown s;
    s.open();
    platform::ui::IndexSet rows;
    for (long r = 0; r < 1000; ++r)
        rows.insert(r);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& t : s.list->getTransactionsAtIndexes(rows))
            if (t->status() != TransactionStatus::Uncleared)
                t->setStatus(TransactionStatus::Uncleared);
        s.facade->saveData();
        state.ResumeTiming();
        s.list->clearTransaction(rows);
        state.PauseTiming();
        s.awaitRows();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RegisterBulkClearOf1000Rows)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_RegisterRowMenuOver1000Rows(benchmark::State& state)
{
    Shown s;
    s.open();
    platform::ui::IndexSet rows;
    for (long r = 0; r < 1000; ++r)
        rows.insert(r);
    s.list->tableView()->selectRowIndexes(rows, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.list->menuForSelectedRows());
}
BENCHMARK(BM_RegisterRowMenuOver1000Rows)->Unit(benchmark::kMillisecond);
