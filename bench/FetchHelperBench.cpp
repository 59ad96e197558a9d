// The query helper's aggregates over 100 000 saved transactions: kind sums
// with their counts, plain counts and after-date sums. Each runs as SQL
// aggregates; the counter "loaded" reports the objects the context held
// after the call (the account only: no transaction is loaded).
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The order of the members matters, as they are destroyed in reverse: the account and the helper
// go before the context whose pointer the helper was given, and the temporary folder goes last,
// after the store's users.
struct BigStore {
    QTemporaryDir dir;
    std::unique_ptr<ManagedObjectContext> context;
    std::unique_ptr<FetchHelper> helper;
    std::shared_ptr<TLAccount> account;
    QString accountGID;

    BigStore()
    {
        const QString path = QDir(dir.path()).filePath(QStringLiteral("ipadTallora.sqlite"));
        auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite);
        context = std::make_unique<ManagedObjectContext>(store);
        DataAccessor accessor(context.get());
        auto user = accessor.createUser();
        auto a = accessor.createAccountOfClass<BankChequeAccount>();
        a->setUser(user);
        // Called before the loop, so that it is in force for all 100,000 creates.
        a->disableBalanceRecalculate();
        const double start = 1600000000.0;
        for (int i = 0; i < 100000; ++i) {
            // One transaction every 600 seconds makes a date the same as an index: i = 20000 falls
            // on 1612000000. The benchmarks below choose their dates this way.
            const Date d(start + 600.0 * i);
            std::shared_ptr<Transaction> t;
            // Of every four transactions two are withdrawals, one is a deposit and one a
            // reconcile, which gives 50,000, 25,000 and 25,000.
            switch (i % 4) {
            case 0:
            case 1:
                // The 0.25 keeps the amount below zero even when i % 97 is 0; i = 100 gives -3.25.
                t = accessor.createWithdrawTransactionForAccount(a, {}, {}, {}, 0, 1, -(i % 97) - 0.25, 0, d);
                break;
            case 2:
                t = accessor.createDepositTransactionForAccount(a, {}, {}, {}, 1, 0, (i % 89) + 0.5, 0, d);
                break;
            default:
                t = accessor.createReconcileTransactionForAccount(a, {}, {}, 0, (i % 2 ? 1.0 : -1.0) * (i % 13), d);
            }
            // Every third transaction gets status 1 (33,334 of them), the others status 2.
            t->setStatus(i % 3 == 0 ? 1 : 2);
            // These 2,000 fall evenly on withdrawals (i = 0, 100, 200) and deposits (i = 50, 150,
            // 250), never on a reconcile, whose i is odd.
            if (i % 50 == 0)
                t->setVoidCheque(true);
        }
        // The order of these steps matters: the rows are saved and the GID is read before reset()
        // empties the context. The account is then fetched anew, so that "loaded" counts what the
        // queries bring in and not the objects created above.
        context->save();
        accountGID = a->GID();
        context->reset();
        helper = std::make_unique<FetchHelper>(context.get());
        account = helper->fetchSyncAccountWithGID(accountGID);
    }
};

BigStore& bigStore()
{
    // Built by the first benchmark that asks, before its timed loop, and then shared. The library
    // may call a benchmark function several times to settle its iteration count, and the store is
    // not filled again for that.
    static BigStore s;
    return s;
}

void BM_ExpenseSumAndCount(benchmark::State& state)
{
    auto& s = bigStore();
    int count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.helper->fetchExpenseTransactionsAmountOnAccount(s.account, &count));
    }
    state.counters["count"] = count;
    state.counters["loaded"] = double(s.context->registeredObjectCount());
}
BENCHMARK(BM_ExpenseSumAndCount)->Unit(benchmark::kMillisecond);

void BM_IncomeSumInPeriod(benchmark::State& state)
{
    auto& s = bigStore();
    int count = 0;
    // The period runs from index 20000 to 80000 and spans 15,000 deposits. Neither end falls on a
    // deposit, so the number is the same whether the bounds are inclusive or not.
    const Date from(1600000000.0 + 600.0 * 20000), to(1600000000.0 + 600.0 * 80000);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.helper->fetchIncomeTransactionsAmountOnAccount(s.account, from, to, &count));
    state.counters["count"] = count;
    state.counters["loaded"] = double(s.context->registeredObjectCount());
}
BENCHMARK(BM_IncomeSumInPeriod)->Unit(benchmark::kMillisecond);

// Reports no "count", as the answer goes only to DoNotOptimize, which keeps the compiler from
// dropping the call.
void BM_TransactionCount(benchmark::State& state)
{
    auto& s = bigStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.helper->fetchAccountsHaveTransactions(s.account));
    state.counters["loaded"] = double(s.context->registeredObjectCount());
}
BENCHMARK(BM_TransactionCount)->Unit(benchmark::kMillisecond);

void BM_AfterDateSum(benchmark::State& state)
{
    auto& s = bigStore();
    // The date of index 50000, with 49,999 transactions after it.
    const Date d(1600000000.0 + 600.0 * 50000);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.helper->fetchTransactionsAmountAfterDate(d, s.account));
    state.counters["loaded"] = double(s.context->registeredObjectCount());
}
BENCHMARK(BM_AfterDateSum)->Unit(benchmark::kMillisecond);

void BM_AfterDateSumAnyStatus(benchmark::State& state)
{
    auto& s = bigStore();
    // The date of index 10000, so 89,999 transactions follow, far more than in BM_AfterDateSum.
    // The 3 passed below is not a stored status, since the rows carry 1 or 2; BM_AfterDateSum
    // leaves that argument out.
    const Date d(1600000000.0 + 600.0 * 10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(s.helper->fetchTransactionsAmountAfterDate(d, s.account, 3));
    state.counters["loaded"] = double(s.context->registeredObjectCount());
}
BENCHMARK(BM_AfterDateSumAnyStatus)->Unit(benchmark::kMillisecond);

} // namespace
