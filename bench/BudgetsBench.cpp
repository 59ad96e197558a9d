// The budgets' upkeep, roll-over and forecast on stored books as the program
// finds them at start (bench_book: 5 accounts, 12 expense categories, one
// transaction every 20 minutes, one in seven uncleared) with 50 monthly
// budgets, each watching two accounts and two categories:
//   - an import batch of 100 expenses created in one bracket (upkeep from the
//     facade's observers, one save), on a 20k-transaction book;
//   - one roll-over pass of the 50 budgets into the next month, 20k book,
//     beside rebuilding all 50 (what each roll-over cost when it fell back);
//   - the balance forecast over 20 accounts holding 10k pending transactions;
//   - one expense created through the facade on a 100k-transaction book
//     (goal: well under 100 ms).
#include "BenchMain.h"
#include "StoredBook.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TransactionKinds.h"
#include "core/model/Budget.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/UserDefaults.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr double kBookNow = 1.7e9;  // the book's newest transaction
constexpr int kBudgets = 50;

struct Session {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-budgetbench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::shared_ptr<FacadeBudgets> budgets;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<std::shared_ptr<TLCategory>> categories;
    Date now{kBookNow};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    int transactions = 0;

    explicit Session(int size) : transactions(size)
    {
        const QString data = dir.filePath(QStringLiteral("data"));
        bench_book::writeStoredBook(data, size);
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        // The budgets' "now" is the facade's clock.
        clock->setStartDate(now);
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        budgets = FacadeBudgets::shared();
        auto user = facade->getUser();
        accounts = user->accountsArray();
        for (const auto& c : facade->getTopCategories())
            categories.push_back(c);
        for (int i = 0; i < kBudgets; ++i) {
            BudgetFields f;
            f.name = QStringLiteral("Budget %1").arg(i);
            f.balance = 500;
            f.currencyName = QStringLiteral("USD");
            f.accountsToMonitor = {accounts[size_t(i) % accounts.size()], accounts[size_t(i + 1) % accounts.size()]};
            f.categoriesToMonitor = {categories[size_t(i) % categories.size()], categories[size_t(i + 5) % categories.size()]};
            f.startDate = now.dateByAddingTimeInterval(-86400.0 * 120);
            f.transferUnusedMoney = i % 2 == 0;
            budgets->createRepeatableBudgetForUser(user, f);
        }
    }
    ~Session()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }

    std::shared_ptr<WithdrawTransaction> expense(int i)
    {
        auto a = accounts[size_t(i) % accounts.size()];
        const double amount = 3.0 + i % 40;
        return facade->createWithdrawTransactionForAccount(a, QString(), QStringLiteral("Bench %1").arg(i), QString(), QString(), amount,
                                                           std::nullopt, amount, 0, now.dateByAddingTimeInterval(-3600.0 * (i % 48)),
                                                           {categories[size_t(i) % categories.size()]}, {amount}, QString(), {}, QString(),
                                                           {}, QString());
    }
};

std::unique_ptr<Session> gSession;

// One session per book size at a time; the last one ends before the
// application object does.
Session& session(int size)
{
    if (!gSession)
        bench_main::beforeApplicationEnds([] { gSession.reset(); });
    if (!gSession || gSession->transactions != size) {
        gSession.reset();
        gSession = std::make_unique<Session>(size);
    }
    return *gSession;
}

void BM_ImportBatchUpkeep(benchmark::State& state)
{
    Session& s = session(20000);
    for (auto _ : state) {
        const auto snapshot = s.facade->startTransactionsMultiEdit();
        std::vector<std::shared_ptr<Transaction>> made;
        for (int i = 0; i < 100; ++i)
            made.push_back(s.expense(i));
        s.facade->endTransactionsMultiEdit(snapshot);
        state.PauseTiming();
        for (const auto& t : made)
            s.facade->deleteTransaction(t);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportBatchUpkeep)->Unit(benchmark::kMillisecond);

void BM_RollOverPass(benchmark::State& state)
{
    Session& s = session(20000);
    for (auto _ : state) {
        s.now = s.now.dateByAddingTimeInterval(86400.0 * 31);
        s.clock->setStartDate(s.now.dateByAddingTimeInterval(-s.clock->now()));
        s.budgets->onBudgetPeriodCheckTimer();
    }
}
BENCHMARK(BM_RollOverPass)->Unit(benchmark::kMillisecond);

// What a roll-over of the 50 budgets cost while every one fell back to a
// rebuild of its links (the pass above moves them instead).
void BM_RebuildAll50(benchmark::State& state)
{
    Session& s = session(20000);
    auto user = s.facade->getUser();
    for (auto _ : state)
        for (const auto& b : user->budgets())
            s.budgets->clearAndRecalculateBudgetTransactionsAndPeriods(b);
}
BENCHMARK(BM_RebuildAll50)->Unit(benchmark::kMillisecond);

void BM_Forecast20AccountsWith10kPending(benchmark::State& state)
{
    Session& s = session(1000);
    static std::vector<std::shared_ptr<TLAccount>> accounts;
    if (accounts.empty()) {
        auto user = s.facade->getUser();
        DataAccessor* data = s.facade->dataAccessor();
        for (int a = 0; a < 20; ++a) {
            auto account = data->createManagedObject<TLAccount>();
            account->setName(QStringLiteral("Forecast %1").arg(a));
            account->setCurrencyName(QStringLiteral("USD"));
            user->addAccountsObject(account);
            for (int i = 0; i < 500; ++i) {
                auto t = data->createWithdrawTransactionForAccount(account, QStringLiteral("Pending"), QString(), QStringLiteral("USD"), -5.0,
                                                                   1.0, -5.0, 0, s.now.dateByAddingTimeInterval(-3600.0 * i));
                t->setStatus(1);
            }
            accounts.push_back(account);
        }
        s.facade->saveData();
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(s.budgets->calculateForecastForDate(s.now.dateByAddingTimeInterval(86400.0 * 30), accounts));
    accounts.clear();
}
BENCHMARK(BM_Forecast20AccountsWith10kPending)->Unit(benchmark::kMillisecond);

void BM_CreateWithUpkeepOn100kBook(benchmark::State& state)
{
    Session& s = session(100000);
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.expense(i++));
}
BENCHMARK(BM_CreateWithUpkeepOn100kBook)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace
