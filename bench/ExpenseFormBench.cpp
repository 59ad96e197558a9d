// The expense window on a stored book of 100k transactions over five
// accounts (20k in the shown one), with the grouped list of that account
// open and all dates shown: opening the window (forms built and laid out),
// the Save of a filled form to the new row painted in the list, and beside
// it the facade's split create alone. The counter rowsAddedPerSave shows
// that one save changes the list by one row.
#include "OpenList.h"
#include "StoredBook.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("expensebench"), kBookTransactions);
}

// Each benchmark builds one of these before its loop, so starting the facade and opening the list
// stay out of the measured time, and its destructor undoes the global settings when the benchmark
// returns.
struct Shown {
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<TLCategory> category;
    std::unique_ptr<bench_book::OpenList> shown;
    std::shared_ptr<ManualClock> formClock = std::make_shared<ManualClock>();

    Shown()
    {
        // The data folder and the clock are set before sharedManager() is asked for the facade, so
        // that it comes up on the stored book.
        FSHelper::setApplicationDataDirectory(book().folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        // This clock is a separate object from the facade's and is kept as a member because
        // BM_SaveToPaintedRow moves it on by hand after each save.
        TLDelayedPerform::setClock(formClock);
        // Every alert is answered at once through its dismissed callback, when it has one, so no
        // save waits for a user.
        TransactionAlerts::setPresenter([](const TransactionAlert& a) {
            if (a.dismissed)
                a.dismissed();
        });
        facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
        category = bench_book::storedNamed<TLCategory>(ctx, QStringLiteral("Category 1"));
        // The pending help was seen: no alert in the measured save.
        UserDefaults::standardUserDefaults()->setBool(true, QStringLiteral("showPendingTransactionHelpOnce"));
        // Stored before the list is built on the next line, so the list finds the period when it
        // opens.
        UserDefaults::standardUserDefaults()->setInteger(3, kTransactionFilterPeriodKey);
        shown = std::make_unique<bench_book::OpenList>(facade, std::make_unique<TLAccountsListTableViewController>(), account, 700);
    }
    ~Shown()
    {
        // The list goes first, while the facade it was built on still exists. The clocks, the
        // presenter and the folder are put back afterwards, so the next benchmark's Shown starts
        // from the same state.
        shown.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        TLDelayedPerform::setClock(nullptr);
        TransactionAlerts::setPresenter(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    void paint() { shown->paint(); }
    TLBaseTransactionTableViewController* list() const { return shown->list.get(); }
};

} // namespace

static void BM_OpenExpenseWindow(benchmark::State& state)
{
    Shown s;
    for (auto _ : state) {
        auto w = TransactionsVC::createWithAccount(s.account, false, TransactionsVC::Expense);
        // repaint() does its work before it returns, where update() would only queue it for an
        // event loop that does not run here.
        w->view()->repaint();
        benchmark::DoNotOptimize(w.get());
        // Without the pause, destroying the window would count as part of opening it.
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenExpenseWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

// Only tapDoneStep1() and the paint after it are timed. Building and filling the window, waiting
// for the search threads and destroying the window all happen while the timer is paused.
static void BM_SaveToPaintedRow(benchmark::State& state)
{
    Shown s;
    long added = 0, saves = 0;
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = TransactionsVC::createWithAccount(s.account, false, TransactionsVC::Expense);
        // The cast answers null for a controller of another class, so this relies on the Expense
        // kind being shown by a WithdrawTransactionVC.
        auto* form = qobject_cast<WithdrawTransactionVC*>(w->genericController());
        form->descriptionBox()->setText(QStringLiteral("Bench %1").arg(++i));
        form->payeeBox()->setPayee(QStringLiteral("Bench payee"));
        form->amountBox()->setFromAmount(12.5);
        form->categoryBox()->setSelectedCategories({s.category});
        // Taken after the form is filled and just before the save, so the difference counted below
        // comes from the save alone.
        const long before = long(s.list()->rows().size());
        state.ResumeTiming();
        form->tapDoneStep1();
        s.paint();
        state.PauseTiming();
        // The search threads finish and their queued events are delivered before the rows are
        // counted, so late changes to the list are included and do not run into the next
        // iteration's time.
        s.facade->searchThreadsManager()->waitUntilIdle(60000);
        QCoreApplication::processEvents();
        added += long(s.list()->rows().size()) - before;
        ++saves;
        // Moved on while the window still exists, because TLDelayedPerform runs on this clock and
        // the window is destroyed on the next line.
        s.formClock->advance(2.0);
        w.reset();
        // The timer has to be running again when an iteration ends, since the library stops it
        // itself after the last one.
        state.ResumeTiming();
    }
    // With 20 saves that add 20 rows this gives 1; the test avoids dividing by zero when no save
    // ran.
    state.counters["rowsAddedPerSave"] = saves ? double(added) / double(saves) : 0;
    state.counters["rows"] = double(s.list()->rows().size());
}
// Each iteration leaves another transaction in the book, so the fixed count also limits how far
// the list grows during the run.
BENCHMARK(BM_SaveToPaintedRow)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_FacadeSplitCreateAlone(benchmark::State& state)
{
    Shown s;
    int i = 0;
    for (auto _ : state) {
        // Amount, payee and category match those of the filled form, so this figure can be set
        // beside BM_SaveToPaintedRow. The counter gives each transaction its own description.
        auto made = s.facade->createSplitedWithdrawTransactionForAccounts(
            {s.account}, {12.5}, nullptr, QStringLiteral("Alone %1").arg(++i), QStringLiteral("Bench payee"), s.account->currencyName(),
            1.0, 12.5, s.account->currencyName(), 0, Date::now(), {s.category}, {12.5}, QString(), {}, QString(), {}, QString());
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_FacadeSplitCreateAlone)->Unit(benchmark::kMillisecond)->Iterations(20);
