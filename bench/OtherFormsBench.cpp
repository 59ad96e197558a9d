// The income, transfer, adjustment and refund-from-income windows on a
// stored book of 20k transactions: opening each (forms built and laid
// out), a multi-edit of 500 expenses given one description, beside the
// same 500 record edits in one bulk bracket alone, and a transfer saved
// from its form while both accounts' lists are open (grouped list and
// register), until both hold and paint their leg, beside the facade call
// alone.
#include "OpenList.h"
#include "StoredBook.h"

#include "app/accounts/AccountForms.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/FormRecordSaves.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 20000;
constexpr size_t kMultiEdited = 500;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("otherformsbench"), kBookTransactions);
}

// Opens the facade on the stored book with manual clocks and alerts that answer themselves. These
// settings belong to the process and are cleared by the destructor, so only one may exist at a
// time. Declare it first in a benchmark: lists and windows declared after it are then destroyed
// before the manager.
struct Opened {
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account, other;
    std::shared_ptr<ManualClock> formClock = std::make_shared<ManualClock>();

    Opened()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        // The facade gets a clock of its own that is never advanced here. The form clock is kept
        // as a member, so that a benchmark can run the forms' delayed work when it chooses.
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        TLDelayedPerform::setClock(formClock);
        // Nobody is there to close an alert, so it counts as dismissed at once and whatever waits
        // for that goes on. The callback may be empty, hence the test.
        TransactionAlerts::setPresenter([](const TransactionAlert& a) {
            if (a.dismissed)
                a.dismissed();
        });
        facade = TalloraManager::sharedManager();
        AccountForms::registerForms();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
        other = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 2"));
    }
    ~Opened()
    {
        // The manager goes first, while its clock and data directory are still set.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        TLDelayedPerform::setClock(nullptr);
        TransactionAlerts::setPresenter(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    // Takes the first n withdrawals of the account that have at most one category, in the order of
    // the history. It may return fewer than n, which is why the benchmarks report the size of the
    // list as "edited".
    std::vector<std::shared_ptr<Transaction>> expenses(size_t n) const
    {
        std::vector<std::shared_ptr<Transaction>> out;
        for (const auto& t : account->transactionsHistory<WithdrawTransaction>()) {
            if (out.size() == n)
                break;
            if (t->categoriesArray().size() <= 1)
                out.push_back(t);
        }
        return out;
    }
};

// An account's list in a window of its own: type 0 the grouped list, 1 the register.
struct OpenList : bench_book::OpenList {
    // The first branch is converted to the base pointer by hand, because the two unique_ptr types
    // have no common type for the conditional operator.
    OpenList(TalloraManager* facade, const std::shared_ptr<TLAccount>& account, int type)
        : bench_book::OpenList(facade,
                               type == 0 ? std::unique_ptr<TLBaseTransactionTableViewController>(std::make_unique<TLAccountsListTableViewController>())
                                         : std::make_unique<TLTransactionTableViewController>(),
                               account, 1000)
    {
    }
    // A negative index means the list has no row for that id. A null transaction counts as not
    // held.
    bool holds(const std::shared_ptr<Transaction>& t) const { return t && list->selectedTransactionWithId(t->GID()) >= 0; }
};

// A transfer form from the account to the other with an amount typed.
struct FilledTransfer {
    std::unique_ptr<TransactionsVC> window;
    // Points into the window and is valid only as long as the window lives.
    TransferTransactionVC* form = nullptr;

    FilledTransfer(const Opened& s, int i)
    {
        window = TransactionsVC::createWithAccount(s.account, false, TransactionsVC::Transfer);
        form = dynamic_cast<TransferTransactionVC*>(window->formForKind(TransactionsVC::Transfer));
        if (!form)
            qFatal("no transfer form");
        window->view();
        form->setTransactionToAccount(s.other);
        // Amounts repeat after 50 transfers, as i = 1 and i = 51 both give 11.0. The description
        // carries i itself and is what identifies the saved transfer later.
        form->amountBox()->setFromAmount(10.0 + i % 50);
        description = QStringLiteral("Bench transfer %1").arg(i);
        form->descriptionBox()->setText(description);
        // The text was set from code, so the form is told of the change by hand.
        form->fieldDidChanged(form->descriptionBox());
    }
    QString description;
};

// The common body of the four opening benchmarks. Creating the window, giving it its transaction
// and painting it are timed; destroying it is not. Nothing is saved, so each iteration finds the
// same book.
void openWindow(benchmark::State& state, int kind)
{
    Opened s;
    std::shared_ptr<Transaction> income;
    if (kind == TransactionsVC::RefundFromIncome) {
        // A refund from income needs an income to start from. The first in the history is used for
        // each window, and a book without one ends the run.
        auto incomes = s.account->transactionsHistory<DepositTransaction>();
        if (incomes.empty())
            qFatal("no income");
        income = incomes.front();
    }
    for (auto _ : state) {
        auto w = TransactionsVC::createWithAccount(s.account, false, kind);
        if (income)
            w->setTransactionToEdit(income);
        // Painting is forced here, so that the time covers a window that has been drawn and not
        // just constructed.
        w->view()->repaint();
        benchmark::DoNotOptimize(w.get());
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
}

} // namespace

static void BM_OpenIncomeWindow(benchmark::State& state) { openWindow(state, TransactionsVC::Income); }
BENCHMARK(BM_OpenIncomeWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_OpenTransferWindow(benchmark::State& state) { openWindow(state, TransactionsVC::Transfer); }
BENCHMARK(BM_OpenTransferWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_OpenAdjustmentWindow(benchmark::State& state) { openWindow(state, TransactionsVC::BalanceAdjustment); }
BENCHMARK(BM_OpenAdjustmentWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_OpenRefundFromIncomeWindow(benchmark::State& state) { openWindow(state, TransactionsVC::RefundFromIncome); }
BENCHMARK(BM_OpenRefundFromIncomeWindow)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_MultiEdit500Expenses(benchmark::State& state)
{
    Opened s;
    const auto list = s.expenses(kMultiEdited);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = TransactionsVC::editTransactions(list, TransactionsVC::Expense);
        auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(w->genericController());
        if (!form)
            qFatal("no multi-edit form");
        // The number grows with each pass, so that a save always brings a description the expenses
        // do not have yet: "Bulk 1", then "Bulk 2".
        form->descriptionBox()->setText(QStringLiteral("Bulk %1").arg(++i));
        state.ResumeTiming();
        form->multiEdit().save();
        state.PauseTiming();
        // Lets work that the save put off on the form clock run while the window still exists, and
        // outside the measured time.
        s.formClock->advance(2.0);
        w.reset();
        state.ResumeTiming();
    }
    state.counters["edited"] = double(list.size());
}
BENCHMARK(BM_MultiEdit500Expenses)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_Record500EditsInOneBracketAlone(benchmark::State& state)
{
    Opened s;
    const auto list = s.expenses(kMultiEdited);
    // Holds the finished fields for each expense, taken from a real multi-edit form. The window
    // closes before the loop starts, so the loop times the record edits without a form.
    std::vector<TransactionFields> records;
    {
        auto w = TransactionsVC::editTransactions(list, TransactionsVC::Expense);
        auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(w->genericController());
        if (!form)
            qFatal("no multi-edit form");
        // Must come before fieldsFor(), so that the collected records carry the new description.
        form->descriptionBox()->setText(QStringLiteral("Alone"));
        for (const auto& t : list)
            records.push_back(form->multiEdit().fieldsFor(t));
    }
    for (auto _ : state) {
        // The snapshot taken at the start has to be handed back at the end, with the edits in
        // between. Expense and record are matched by index, which holds because records was filled
        // in the order of list.
        const BalanceSnapshot snapshot = s.facade->startTransactionsMultiEdit();
        for (size_t k = 0; k < list.size(); ++k)
            FormRecordSaves::editExpense(*s.facade, list[k], records[k]);
        s.facade->endTransactionsMultiEdit(snapshot);
    }
    state.counters["edited"] = double(list.size());
}
BENCHMARK(BM_Record500EditsInOneBracketAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

// Arg 0: the grouped lists, 1: the registers.
static void BM_TransferSavedToBothOpenLists(benchmark::State& state)
{
    Opened s;
    // A stored setting, so it is written before the two lists are opened.
    UserDefaults::standardUserDefaults()->setInteger(3, kTransactionFilterPeriodKey);
    // Both lists are opened once and stay open over the iterations, so they grow with each saved
    // transfer and the time does not include opening them.
    OpenList from(s.facade, s.account, int(state.range(0)));
    OpenList to(s.facade, s.other, int(state.range(0)));
    int i = 0;
    long waits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter is raised before use, which gives each transfer a description of its own for
        // the search below.
        auto filled = std::make_unique<FilledTransfer>(s, ++i);
        state.ResumeTiming();
        filled->form->tapDoneStep1();
        state.PauseTiming();
        std::shared_ptr<TransferWithdrawTransaction> out;
        // Finds the outgoing leg by its description and reaches the incoming one through it. The
        // search is only bookkeeping, so the timer is paused. If no leg matches, both pointers
        // stay null and the run ends here instead of waiting in the loop below.
        for (const auto& t : s.account->transactionsHistory<TransferWithdrawTransaction>())
            if (t->desc() == filled->description)
                out = t;
        std::shared_ptr<Transaction> in = out ? out->recipientTransaction() : nullptr;
        if (!filled->form->lastTransferRequest() || !in)
            qFatal("transfer not saved");
        state.ResumeTiming();
        // The rows arrive from the events, some of them on the main loop.
        QElapsedTimer waited;
        waited.start();
        // Turns the event loop until each list holds its own leg. The timer runs, since this wait
        // is part of what a user would see. After ten seconds the run is ended, so that a lost
        // update cannot hang it.
        while (!from.holds(out) || !to.holds(in)) {
            if (waited.elapsed() > 10000)
                qFatal("a leg never reached its list");
            QCoreApplication::processEvents();
            ++waits;
        }
        from.paint();
        to.paint();
        state.PauseTiming();
        // Runs the form's delayed work that falls due within 0.2 seconds before the form is
        // destroyed.
        s.formClock->advance(0.2);
        filled.reset();
        state.ResumeTiming();
    }
    // The mean number of loop turns per transfer: 40 turns over 20 iterations give 2. Zero means
    // both rows were already there when the save returned.
    state.counters["loopTurnsWaited"] = double(waits) / double(state.iterations());
}
BENCHMARK(BM_TransferSavedToBothOpenLists)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

static void BM_TransferFacadeCallAlone(benchmark::State& state)
{
    Opened s;
    // Copied out of a filled form, so that the call below gets the same kind of request as a save
    // from the window. The form is gone before timing starts.
    TransferSaveRequest request;
    {
        FilledTransfer filled(s, 0);
        request = filled.form->transferSaveRequest();
    }
    for (auto _ : state) {
        Error error;
        // Each iteration creates one more transfer from the same request, so the book grows by one
        // transfer a pass.
        auto made = FormRecordSaves::createTransfer(*s.facade, request, &error);
        if (!made)
            qFatal("transfer not saved");
        benchmark::DoNotOptimize(made);
    }
}
BENCHMARK(BM_TransferFacadeCallAlone)->Unit(benchmark::kMillisecond)->Iterations(20);
