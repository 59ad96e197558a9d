// Online banking on realistic sizes, each beside a baseline:
// - one fetch pass of 2,000 (and 10,000) downloaded transactions into an
//   account that holds 20,000 hand-entered ones (pairing, duplicates and
//   creation on the main thread), with the process's peak memory, beside a
//   raw SQLite insert of the same number of rows;
// - the balance repair of an account of 20,000 downloads against the
//   provider's whole history.
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/LinkedEntities.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/online/OnlineBankService.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <sqlite3.h>

namespace {

// The number of transactions a Book starts with. The checks after the timed work count from it, so
// they follow when it changes.
constexpr int kStored = 20000;
// The moment the manual clock starts at, in seconds. Stored transactions are dated at or before it
// and newly fetched ones at or after it.
constexpr double kStart = 1780315200.0;
const QString kBenchService = QStringLiteral("bench.online.example");

// Makes one downloaded transaction as the bank would hand it over. The payee follows from the
// numeric id, so names repeat over 300 payees: id 100305 gives "Payee 105". An id that is not a
// number would count as 0.
std::shared_ptr<FDITransaction> fetched(const QString& id, double amount, double at)
{
    auto t = FDITransaction::transaction();
    t->ID = id;
    t->amount = amount;
    t->originalAmount = amount;
    t->originalCurrency = QStringLiteral("EUR");
    t->desc = QStringLiteral("Shop %1").arg(id);
    t->payeeName = QStringLiteral("Payee %1").arg(id.toInt() % 300);
    t->setDate(Date(at));
    return t;
}

// Answers at once (on the next turn of the manual clock) from fixed lists.
struct Bank {
    // Static, because the factory makes the service through a function without arguments and the
    // benchmark has no instance to fill. The clock must be set before the first fetch, and the
    // lists must hold their data before the clock is advanced.
    static inline std::shared_ptr<ManualClock> clock;
    static inline FetchedTransactions booked;
    static inline FetchedTransactions all;
    static inline double balance = 0;
};

// A provider without a network. Its fetches queue their answer on the manual clock, so nothing is
// delivered inside the request call itself; the answer comes when the benchmark advances the
// clock. The error blocks are never called.
class BenchBankService : public OnlineBankService {
public:
    QString serviceId() const override { return kBenchService; }
    QString serviceGIDPrefix() const override { return QStringLiteral("benchbank"); }
    OnlineBankConnectionInfoPtr connectionInfoFromBankUser(const std::shared_ptr<OnlineBankUser>&) override
    {
        return std::make_shared<OnlineBankConnectionInfo>();
    }
    void fetchBankUserComplete(std::function<void(const OnlineBankUserInfoPtr&)> complete, OnlineBankErrorBlock) override
    {
        auto info = std::make_shared<OnlineBankUserInfo>();
        info->allDataFetched = true;
        Bank::clock->singleShot(0, [complete, info] { complete(info); });
    }
    void fetchBankAccountsComplete(std::function<void(const std::vector<OnlineBankAccountInfoPtr>&)> complete, OnlineBankErrorBlock) override
    {
        auto a = std::make_shared<OnlineBankAccountInfo>();
        // The same id that Book gives its online account, which ties this answer to that account.
        a->id = QStringLiteral("1");
        a->balance = Bank::balance;
        Bank::clock->singleShot(0, [complete, a] { complete({a}); });
    }
    void fetchAllPendingTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock) override
    {
        Bank::clock->singleShot(0, [complete] { complete({}); });
    }
    void fetchNewTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock) override
    {
        // The list is read when the answer fires and not when the request is made, so it must stay
        // unchanged until the clock has been advanced.
        Bank::clock->singleShot(0, [complete] { complete(Bank::booked); });
    }
    void fetchAllTransactionsForAccount(const std::shared_ptr<TLAccount>&, FetchedTransactionsBlock complete, OnlineBankErrorBlock) override
    {
        Bank::clock->singleShot(0, [complete] { complete(Bank::all); });
    }
};

// A whole application state in a temporary directory. It sets process-wide directories, clock,
// reference data and service registration, and its destructor clears them, so only one Book may
// exist at a time. The directory is the first member and is therefore removed last, after the
// manager has been destroyed.
struct Book {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-onlinebench-XXXXXX")};
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;

    // A facade with one account of kStored transactions linked to the bench bank.
    explicit Book(bool storedAreDownloads)
    {
        // Directories, reference data, clock and service are in place before the shared manager is
        // asked for, so that it starts on the temporary data and on the manual clock.
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        Bank::clock = std::make_shared<ManualClock>();
        Bank::clock->setStartDate(Date(kStart));
        TalloraManager::setClockForSharedManager(Bank::clock);
        OnlineBankServicesFactory::registerServiceClassForTesting(QStringLiteral("BenchBankService"), [] { return std::make_shared<BenchBankService>(); });
        facade = TalloraManager::sharedManager();
        auto user = facade->getUser();
        account = facade->createAccountOfClass(QStringLiteral("BankChequeAccount"), user, QStringLiteral("Checking"), QString(), 0.0,
                                               QStringLiteral("EUR"), 1, 0, true, false, {}, true, QString(), {}, std::nullopt, true);
        auto* da = facade->dataAccessor();
        auto bank = facade->createOnlineBankForUser(user, kBenchService, QStringLiteral("b"), QStringLiteral("Bench"));
        auto bankUser = facade->createOnlineBankUserForBank(bank, QStringLiteral("u"), QStringLiteral("login"));
        auto online = facade->createOnlineBankAccountForBankUser(bankUser);
        online->setAccountId(QStringLiteral("1"));
        online->setOpeningBalanceValid(true);
        online->setAccount(account);
        for (int i = 0; i < kStored; ++i) {
            // Amounts are whole numbers from -1 to -500 and dates spread over 900 days: i = 501
            // gives -2.0, dated 501 days before the start. The rate is 1.0, so amount and original
            // amount are equal.
            auto t = da->createWithdrawTransactionForAccount(account, QStringLiteral("Stored %1").arg(i), QString(), QStringLiteral("EUR"),
                                                             -(1.0 + i % 500), 1.0, -(1.0 + i % 500), 0, Date(kStart - 86400.0 * (i % 900)));
            t->setStatus(TransactionStatus::Cleared);
            if (storedAreDownloads) {
                // Ids run from 1, so i = 0 gets an id ending in "-1". The prefix is the one the
                // service reports, and the numbers are those the repair benchmark puts into the
                // bank's history.
                t->setGID(QStringLiteral("benchbank-%1-%2").arg(account->GID()).arg(i + 1));
                t->setFlags(storedValue(OnlineTransactionFlag::Downloaded));
            }
        }
        // Saved here, so that writing the setup does not fall into the timed part.
        facade->saveData();
    }
    ~Book()
    {
        // The account is let go before the manager that made it is destroyed. The clock is dropped
        // last, once neither the manager nor the service needs it.
        account.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        OnlineBankServicesFactory::unregisterServiceClassForTesting(QStringLiteral("BenchBankService"));
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
        Bank::clock.reset();
    }
};

void BM_OnlineFetchPass(benchmark::State& state)
{
    const int count = int(state.range(0));
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new Book for each pass, because a pass leaves its downloads in the account and a
        // second one would meet them as duplicates.
        auto book = std::make_unique<Book>(false);
        Bank::booked.clear();
        // Amounts end in .51, as i = 0 gives -0.51 and i = 701 gives -1.51, while the stored ones
        // are whole. No download therefore equals a stored transaction in amount, and the check
        // below expects a new record for each.
        for (int i = 0; i < count; ++i)
            Bank::booked.push_back(fetched(QString::number(100000 + i), -(0.5 + i % 700) - 0.01, kStart + 60.0 * i));
        Bank::balance = 0;
        state.ResumeTiming();

        book->facade->fetchOnlineBankAccountTransactions(book->account, false);
        // The queued answers run inside this call, on this thread, so pairing and creation belong
        // to the measured time.
        Bank::clock->advance(0);
        // For 2,000 downloads the account must now hold 22,000. A pass that dropped or merged some
        // would do less work, and its time would mean nothing.
        if (book->account->transactionsHistoryCount() != size_t(kStored + count))
            state.SkipWithError("not every fetched transaction was stored");
        // VmHWM is the high-water mark of the whole process and does not fall again, so it
        // includes building the Book and whatever ran earlier in the same process.
        peak = procStatusMB("VmHWM:");

        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["process_peak_MB"] = peak;
    // The count is multiplied by the iterations and divided by the time: 2,000 downloads in half a
    // second show as 4,000 per second.
    state.counters["fetched/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OnlineFetchPass)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: the same number of rows into a SQLite table in one transaction.
void BM_RawSQLiteInsert(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, gid TEXT, descr TEXT, payee TEXT, amount REAL, date REAL, flags INTEGER, status INTEGER)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Without an explicit transaction SQLite would commit after every INSERT, and the floor
        // would measure commits in place of inserts.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (gid, descr, payee, amount, date, flags, status) VALUES (?, ?, ?, ?, ?, 4, 2)", -1, &stmt, nullptr);
        for (int i = 0; i < count; ++i) {
            const QByteArray gid = QStringLiteral("benchbank-ACCOUNT-%1").arg(100000 + i).toUtf8();
            const QByteArray desc = QStringLiteral("Shop %1").arg(i).toUtf8();
            const QByteArray payee = QStringLiteral("Payee %1").arg(i % 300).toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text. The byte arrays end with this turn of
            // the loop, while the bindings outlive sqlite3_reset.
            sqlite3_bind_text(stmt, 1, gid.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, desc.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, payee.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 4, -(0.5 + i % 700));
            sqlite3_bind_double(stmt, 5, kStart + 60.0 * i);
            sqlite3_step(stmt);
            // Makes the statement ready to run again; the next turn replaces all five bindings.
            sqlite3_reset(stmt);
        }
        // The statement must be finalized before the database is closed, as sqlite3_close refuses
        // while one is still open.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RawSQLiteInsert)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The repair of an account of 20,000 downloads when the bank has dropped
// one of them: the whole history comes back and the stale one goes.
void BM_OnlineBalanceRepair(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<Book>(true);
        Bank::all.clear();
        // Id i repeats the stored transaction i - 1 in amount and date: id 501 gives -1.0, dated
        // 500 days before the start. The loop stops at 19,999, so id 20,000 is the stale one.
        for (int i = 1; i < kStored; ++i)  // every download but the last
            Bank::all.push_back(fetched(QString::number(i), -(1.0 + (i - 1) % 500), kStart - 86400.0 * ((i - 1) % 900)));
        auto info = std::make_shared<OnlineBankAccountInfo>();
        info->id = QStringLiteral("1");
        book->account->invalidateBalanceCache();
        // The bank's balance lacks the stale withdrawal. That one has i = 19,999 and an amount of
        // -(1 + 499), so the bank reports 500 more than the account holds.
        info->balance = book->account->ballance() + (1.0 + (kStored - 1) % 500);
        auto service = OnlineBankServicesFactory::serviceById(kBenchService);
        state.ResumeTiming();

        // Only one transaction is handed over here. The full history comes from the service's
        // answer, which waits for the clock to be advanced.
        book->facade->tryToFixWrongBalanceForBankService(service, book->account, info, {Bank::all.front()});
        Bank::clock->advance(0);
        // Exactly one transaction may go, which leaves 19,999; any other count means the repair
        // did not do the work being timed.
        if (book->account->transactionsHistoryCount() != size_t(kStored - 1))
            state.SkipWithError("the stale download was not removed");

        state.PauseTiming();
        book.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OnlineBalanceRepair)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
