// The facade's clearing, editing and deletion operations on a book of one
// account holding 20k transactions (plus three smaller ones): each operation
// drops the account's cached balance and saves, so its cost is dominated by
// the recount of the account and the store write.
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Transactions in the big account; the constructor adds 3,000 more, shared out among the small
// ones.
constexpr int kBig = 20000;

// The stored book that the benchmarks share. data is declared first and so destroyed last: the
// temporary folder goes only after the destructor body has shut the manager down and the account
// pointers are released.
struct Book {
    QTemporaryDir data{QDir::tempPath() + QStringLiteral("/tallora-editbench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> big;
    std::vector<std::shared_ptr<TLAccount>> small;

    Book()
    {
        // Both folders and the clock are set before the first sharedManager() call, so the manager
        // starts out on the temporary store.
        FSHelper::setApplicationDataDirectory(data.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(data.filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        auto* accessor = facade->dataAccessor();
        for (int i = 0; i < 4; ++i) {
            auto a = accessor->createManagedObject<TLAccount>();
            a->setName(QStringLiteral("Account %1").arg(i));
            // Even indexes get EUR, so the big account (index 0) matches the currency that the
            // edits and the bulk batch pass in.
            a->setCurrencyName(i % 2 ? QStringLiteral("USD") : QStringLiteral("EUR"));
            a->setOpeningBalance(1000);
            user->addAccountsObject(a);
            if (i == 0)
                big = a;
            else
                small.push_back(a);
        }
        // Starts 3,650 days back; at 900 seconds apart, the 23,000 transactions span about 240
        // days, so all of them lie well before now.
        const Date start = Date::now().dateByAddingTimeInterval(-86400.0 * 3650);
        for (int i = 0; i < kBig + 3000; ++i) {
            // From 20,000 on, i % 3 deals the rest out in turn, 1,000 to each small account.
            auto account = i < kBig ? big : small[size_t(i % 3)];
            // Runs from 1.0 to 50.9 in steps of 0.1 and repeats every 500 transactions; it is
            // passed negated, as a withdrawal.
            const double amount = 1.0 + (i % 500) / 10.0;
            auto t = accessor->createWithdrawTransactionForAccount(account, QStringLiteral("Expense %1").arg(i), QString(),
                                                                   account->currencyName(), -amount, 1.0, -amount, 0,
                                                                   start.dateByAddingTimeInterval(i * 900.0));
            t->setStatus(i % 5 ? 2 : 1);
        }
        // The transactions were made through the accessor, so the cached balance is dropped by
        // hand before the save.
        big->invalidateBalanceCache();
        facade->saveData();
    }
    ~Book()
    {
        // The manager goes first, while its folders and clock are still in place; only then are
        // the constructor's overrides taken back.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
};

// Built on the first call and kept until the program exits, so what one benchmark leaves in the
// book is there for the next. Call it before the timed loop, or the building is measured too.
Book& book()
{
    static Book b;
    return b;
}

// Wraps i around the history's size, so the account must hold at least one transaction: an empty
// one would mean a modulo by zero.
std::shared_ptr<Transaction> someOf(const std::shared_ptr<TLAccount>& account, size_t i)
{
    const auto all = account->transactionsHistory();
    return all[i % all.size()];
}

void BM_ClearAndUnclearInBigAccount(benchmark::State& state)
{
    auto& b = book();
    auto t = someOf(b.big, 7);
    for (auto _ : state) {
        // Clearing and unclearing come as a pair, so each iteration starts from the same state;
        // one iteration's time covers both operations and the balance read.
        b.facade->clearTransaction(t);
        b.facade->unclearTransaction(t);
        benchmark::DoNotOptimize(b.big->ballance());
    }
}
BENCHMARK(BM_ClearAndUnclearInBigAccount)->Unit(benchmark::kMillisecond);

void BM_EditExpenseInBigAccount(benchmark::State& state)
{
    auto& b = book();
    auto t = someOf(b.big, 11);
    double amount = 10;
    for (auto _ : state) {
        // Steps 11, 12, up to 101, then back to 10, so no edit repeats the amount of the one
        // before it.
        amount = amount > 100 ? 10 : amount + 1;
        b.facade->editWithdrawTransaction(t, b.big, QStringLiteral("Edited"), QStringLiteral("Shop"), amount, QStringLiteral("EUR"), 0,
                                          Date::now(), {}, {}, {}, {}, {});
        benchmark::DoNotOptimize(b.big->ballance());
    }
}
BENCHMARK(BM_EditExpenseInBigAccount)->Unit(benchmark::kMillisecond);

void BM_CreateAndDeleteWithRecalculation(benchmark::State& state)
{
    auto& b = book();
    for (auto _ : state) {
        // The target is 5 above the current balance, so there is a difference to reconcile each
        // time. Deleting the transaction again keeps the account from growing with the iteration
        // count.
        auto r = b.facade->createReconcileTransactionForAccount(b.big, QStringLiteral("Statement"), QString(), b.big->ballance() + 5,
                                                                Date::now());
        b.facade->deleteTransactionWithBalanceRecalculation(r);
    }
}
BENCHMARK(BM_CreateAndDeleteWithRecalculation)->Unit(benchmark::kMillisecond);

// Bulk deletion of 200 transactions of the big account (made again between
// the measured runs).
void BM_BulkDelete200(benchmark::State& state)
{
    auto& b = book();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::shared_ptr<Transaction>> batch;
        for (int i = 0; i < 200; ++i) {
            auto t = b.facade->dataAccessor()->createWithdrawTransactionForAccount(b.big, QStringLiteral("Bulk"), QString(),
                                                                                   QStringLiteral("EUR"), -1, 1, -1, 0, Date::now());
            t->setStatus(i % 2 ? 2 : 1);
            batch.push_back(t);
        }
        // Dropping the balance and saving while the timer is paused leaves the new batch already
        // stored, so the timed part is the deletion alone. It removes the same 200, which brings
        // the account back to its earlier size.
        b.big->invalidateBalanceCache();
        b.facade->saveData();
        state.ResumeTiming();
        b.facade->deleteTransactions(batch);
    }
}
BENCHMARK(BM_BulkDelete200)->Unit(benchmark::kMillisecond);

// Remembering the descriptions of N new expenses (a tenth of them repeating
// an earlier one in another case) on a new account, with saving held as an
// import or a sync holds it: each one first looks for its duplicate.
void BM_RememberDescriptions(benchmark::State& state)
{
    auto& b = book();
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh account per iteration, deleted at the end, so descriptions remembered in one run
        // don't pile up on the account of the next.
        auto account = b.facade->dataAccessor()->createManagedObject<TLAccount>();
        account->setName(QStringLiteral("Remembering"));
        b.facade->getUser()->addAccountsObject(account);
        b.facade->disableDataSaving();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            const QString desc = i % 10 == 9 ? QStringLiteral("STATEMENT LINE %1").arg(i / 2) : QStringLiteral("Statement line %1").arg(i);
            b.facade->addWithdrawTransactionDescToHistory(desc, account, Date(1.7e9 + i), {}, nullptr);
        }
        state.PauseTiming();
        // Balances disableDataSaving above; both this and the account's deletion stay outside the
        // timing.
        b.facade->enableDataSaving();
        b.facade->deleteAccount(account);
        state.ResumeTiming();
    }
    // Reports a rate per description, so the runs of 1,000 and 5,000 compare directly: a lower
    // rate at 5,000 means the cost of each one grows with the history.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RememberDescriptions)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
