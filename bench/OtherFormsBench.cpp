// The income, transfer, adjustment and refund-from-income windows on a
// stored book of 20k transactions: opening each (forms built and laid
// out), and a multi-edit of 500 expenses given one description, beside
// the same 500 record edits in one bulk bracket alone.
#include "StoredBook.h"

#include "app/accounts/AccountForms.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/FormRecordSaves.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 20000;
constexpr size_t kMultiEdited = 500;

const bench_book::StoredBook& book()
{
    return bench_book::processBook(QStringLiteral("otherformsbench"), kBookTransactions);
}

struct Opened {
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;
    std::shared_ptr<ManualClock> formClock = std::make_shared<ManualClock>();

    Opened()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        TLDelayedPerform::setClock(formClock);
        TransactionAlerts::setPresenter([](const TransactionAlert& a) {
            if (a.dismissed)
                a.dismissed();
        });
        facade = TalloraManager::sharedManager();
        AccountForms::registerForms();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        account = bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account 1"));
    }
    ~Opened()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        TLDelayedPerform::setClock(nullptr);
        TransactionAlerts::setPresenter(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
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

void openWindow(benchmark::State& state, int kind)
{
    Opened s;
    std::shared_ptr<Transaction> income;
    if (kind == TransactionsVC::RefundFromIncome) {
        auto incomes = s.account->transactionsHistory<DepositTransaction>();
        if (incomes.empty())
            qFatal("no income");
        income = incomes.front();
    }
    for (auto _ : state) {
        auto w = TransactionsVC::createWithAccount(s.account, false, kind);
        if (income)
            w->setTransactionToEdit(income);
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
        form->descriptionBox()->setText(QStringLiteral("Bulk %1").arg(++i));
        state.ResumeTiming();
        form->multiEdit().save();
        state.PauseTiming();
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
    std::vector<TransactionFields> records;
    {
        auto w = TransactionsVC::editTransactions(list, TransactionsVC::Expense);
        auto* form = dynamic_cast<MultiEditWithdrawTransactionController*>(w->genericController());
        if (!form)
            qFatal("no multi-edit form");
        form->descriptionBox()->setText(QStringLiteral("Alone"));
        for (const auto& t : list)
            records.push_back(form->multiEdit().fieldsFor(t));
    }
    for (auto _ : state) {
        const BalanceSnapshot snapshot = s.facade->startTransactionsMultiEdit();
        for (size_t k = 0; k < list.size(); ++k)
            FormRecordSaves::editExpense(*s.facade, list[k], records[k]);
        s.facade->endTransactionsMultiEdit(snapshot);
    }
    state.counters["edited"] = double(list.size());
}
BENCHMARK(BM_Record500EditsInOneBracketAlone)->Unit(benchmark::kMillisecond)->Iterations(5);
