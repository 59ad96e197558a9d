// Deleting an account that holds N transactions (a tenth of them cleared
// transfers to the other accounts, a twentieth refunded from another
// account), and moving N expenses to another account, on the shared facade
// over a real store. The book is built (and saved) outside the timed part.
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times two bulk edits on a throwaway book: deleting one account, and moving a batch of expenses
// into another. Each iteration makes a new Facade, which points the shared manager at a temporary
// directory, fills the book through account() and book(), saves it, and lets the timer run only
// around the one call being measured. The settings made in the constructor are process-wide and
// undone in the destructor, so only one Facade may live at a time.
struct Facade {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-deletebench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;

    // The folders, the reference data and the clock are set before sharedManager() is asked for,
    // so the manager starts out with them.
    Facade()
    {
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
    }
    ~Facade()
    {
        // The manager goes first, while its folders and clock are still set. The files go last:
        // dir is a member, removed only after this body has run.
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }

    std::shared_ptr<TLAccount> account(const QString& name)
    {
        auto a = facade->dataAccessor()->createManagedObject<CashAccount>();
        a->setName(name);
        a->setCurrencyName(QStringLiteral("USD"));
        a->setOpeningBalance(0.0);
        user->addAccountsObject(a);
        return a;
    }
    // The index drives both date and status: i = 3 gives 1600010800 and status 1, i = 4 gives
    // 1600014400 and status 2.
    template <typename T>
    std::shared_ptr<T> book(const std::shared_ptr<TLAccount>& a, double amount, int i)
    {
        auto t = facade->dataAccessor()->createManagedObject<T>();
        t->setAmount(amount);
        t->setDate(Date(1600000000.0 + 3600.0 * i));
        t->setStatus(i % 3 == 0 ? 1 : 2);
        a->addTransactionsHistoryObject(t);
        return t;
    }
};

void BM_DeleteAccount(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Facade f;
            std::vector<std::shared_ptr<TLAccount>> others;
            for (int i = 0; i < 9; ++i)
                others.push_back(f.account(QStringLiteral("Other %1").arg(i)));
            auto doomed = f.account(QStringLiteral("Doomed"));
            for (int i = 0; i < n; ++i) {
                // Ten and nine share no factor, so the transfers go round all the partners: i = 0,
                // 10, 20 pick others 0, 1, 2.
                const auto& partner = others[static_cast<size_t>(i) % others.size()];
                if (i % 10 == 0) {
                    auto w = f.book<TransferWithdrawTransaction>(doomed, -10, i);
                    auto d = f.book<TransferDepositTransaction>(partner, 10, i);
                    // book() would leave every third transfer (i = 0, 30, 60) at status 1; both
                    // legs get 2 so that all transfers are alike.
                    w->setStatus(2);
                    d->setStatus(2);
                    // The legs point at each other, so the deletion also meets transactions of the
                    // partner accounts.
                    w->setRecipientAccount(partner);
                    w->setRecipientTransaction(d);
                    d->setSenderAccount(doomed);
                    d->setSenderTransaction(w);
                } else if (i % 20 == 1) {
                    auto w = f.book<WithdrawTransaction>(doomed, -30, i);
                    auto r = f.book<RefundTransaction>(partner, 5, i);
                    auto link = f.facade->dataAccessor()->createManagedObject<WithdrawRefundTransactionLink>();
                    link->setWithdrawTransaction(w);
                    link->setRefundTransaction(r);
                } else {
                    f.book<WithdrawTransaction>(doomed, -1.0 - i % 7, i);
                }
            }
            f.facade->saveData();
            state.ResumeTiming();
            benchmark::DoNotOptimize(f.facade->deleteAccount(doomed));
            state.PauseTiming();
        }
        // The block has ended with the timer paused, which keeps the teardown out of the figure.
        // The timer must run again before the loop's next step, as the library pauses it itself at
        // the end.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
// A fixed count, because each iteration rebuilds the whole book untimed.
BENCHMARK(BM_DeleteAccount)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoveExpenses(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        {
            Facade f;
            auto from = f.account(QStringLiteral("From"));
            auto to = f.account(QStringLiteral("To"));
            // A store of some size around the moved expenses.
            for (int i = 0; i < 5000; ++i)
                f.book<WithdrawTransaction>(to, -2, i);
            // The moved expenses reuse the indexes 0 to n - 1, so their dates coincide with those
            // of the first n expenses already in the target account.
            std::vector<std::shared_ptr<Transaction>> moved;
            for (int i = 0; i < n; ++i)
                moved.push_back(f.book<WithdrawTransaction>(from, -3, i));
            f.facade->saveData();
            state.ResumeTiming();
            f.facade->moveTransactions(moved, to);
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    // Counts the moved expenses only, not the 5000 around them.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MoveExpenses)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
