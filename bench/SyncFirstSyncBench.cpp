// The first sync of a device onto an account that already holds a whole
// book: 50 accounts, 500 categories (50 with 9 children each), 300 payees,
// 200 budgets and 20,000 transactions, made on device A and uploaded to the
// sync test service on 127.0.0.1.
//
// - BM_FirstSyncCycle: device B's first cycle, whole (download, decipher,
//   parse, sort, apply, save), in a fresh process of this program, with that
//   process's peak memory and the longest time its main loop went without a
//   turn;
// - its parts on the same commands in this process: reading the records,
//   the apply order, and applying them to an empty store (with the longest
//   single main-thread step);
// - the floor: a raw SQLite insert of as many rows.
#include "FreshProcess.h"
#include "ProcessMemory.h"
#include "SyncTestServer.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/SyncCommand.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kAccounts = 50;
constexpr int kParents = 50;
constexpr int kChildren = 9;
constexpr int kPayees = 300;
constexpr int kBudgets = 200;
constexpr int kTransactions = 20000;
constexpr double kStart = 1735732800.0;  // 2025-01-01 12:00 UTC
const QString kPassword = QStringLiteral("secret1");

class InstantClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now; }
    void sleep(double seconds) override { m_now += seconds; }
    double m_now = 1000;
};

void pointClientAt(int port, const QString& caPath)
{
    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(port));
    platform::setConfigurationValue(sync_config::CACertificatesPath, caPath);
    platform::setConfigurationValue(sync_config::ApplicationId, SyncTestServer::kAppId);
    platform::setConfigurationValue(sync_config::ApplicationKey, SyncTestServer::kAppKey);
    platform::setConfigurationValue(sync_config::ApplicationSecret, SyncTestServer::kAppSecret);
}

// A device: its own data folder, settings and sync engine, signed in.
struct Device {
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;

    Device(const QString& folder, const QString& login)
    {
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<InstantClock>()));
        FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/data"));
        UserDefaults::setStorageDirectory(folder + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        engine = SyncEngine::shared();
        user = facade->getUser();
        user->setSyncEnabled(true);
        user->setSyncLogin(login);
        user->setSyncPassword(kPassword);
        user->setSyncOperationsEnabled(true);
        facade->saveData();
        engine->queue().enableSyncCommandsTracking();
    }
    ~Device()
    {
        user.reset();
        engine.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    bool syncUntilQuiet()
    {
        for (int i = 0; i < 8; ++i) {
            const auto outcome = engine->cycleNow(user).outcome;
            if (outcome != SyncCycleOutcome::Updated && outcome != SyncCycleOutcome::MissingObjects &&
                outcome != SyncCycleOutcome::NothingMissing)
                return false;
            if (outcome == SyncCycleOutcome::Updated && user->syncCommandsCount() == 0)
                return true;
        }
        return false;
    }
};

// Device A's book, made quickly: the store's own creation with every change
// recorded for the service, saving and balance announcements held.
void makeBook(Device& a)
{
    TalloraManager& m = *a.facade;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    for (int i = 0; i < kAccounts; ++i)
        accounts.push_back(m.createBankChequeAccountForUser(a.user, QStringLiteral("Account %1").arg(i), QString(), 1000.0, "USD", 0, -1, true,
                                                            false, {}, true, QString(), {}, std::nullopt, false));
    std::vector<std::shared_ptr<TLCategory>> leaves;
    for (int p = 0; p < kParents; ++p) {
        auto parent = m.createCategoryForUser(a.user, QStringLiteral("Group %1").arg(p), QStringLiteral("tl2_category_icon_12"), nullptr, 1);
        for (int c = 0; c < kChildren; ++c)
            leaves.push_back(m.createCategoryForUser(a.user, QStringLiteral("Item %1.%2").arg(p).arg(c), QStringLiteral("tl2_category_icon_12"),
                                                     parent, 1));
    }
    std::vector<std::shared_ptr<Payee>> payees;
    for (int i = 0; i < kPayees; ++i)
        payees.push_back(m.createPayeeForUser(a.user, QStringLiteral("Payee %1").arg(i)));
    for (int i = 0; i < kBudgets; ++i) {
        BudgetFields f;
        f.name = QStringLiteral("Budget %1").arg(i);
        f.balance = 100 + i;
        f.currencyName = QStringLiteral("USD");
        f.accountsToMonitor = {accounts[size_t(i % kAccounts)]};
        f.categoriesToMonitor = {leaves[size_t(i % leaves.size())]};
        f.startDate = Date(kStart);
        f.endDate = Date(kStart + 365 * 86400.0);
        FacadeBudgets::shared()->createBudgetForUser(a.user, f);
    }
    m.disableDataSaving();
    {
        ExternalNotificationsPause pause(m);
        auto* da = m.dataAccessor();
        for (int i = 0; i < kTransactions; ++i) {
            const double amount = 1.0 + i % 400;
            auto t = da->createWithdrawTransactionForAccount(accounts[size_t(i % kAccounts)], QStringLiteral("Purchase %1").arg(i), QString(),
                                                             "USD", -amount, 1.0, -amount, 0, Date(kStart + 1800.0 * i));
            t->setPayee(payees[size_t(i % kPayees)]);
            m.addCategories({leaves[size_t(i % leaves.size())]}, {amount}, t);
            t->setStatus(TransactionStatus::Cleared);
            m.postNotificationName(tallora_events::TransactionCreated, t);
        }
    }
    m.enableDataSaving();
    m.saveData();
}

struct Shared {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/tallora-firstsync-XXXXXX")};
    std::unique_ptr<SyncTestServer> server;
    QString login = QStringLiteral("firstsync@example.com");
    std::vector<SyncCommandDTO> commands;  // what B downloads, as A queued it
    QString failure;
};

Shared& shared()
{
    static Shared* s = [] {
        auto* s = new Shared();
        s->server = std::make_unique<SyncTestServer>();
        if (!s->server->isRunning()) {
            s->failure = QStringLiteral("sync test server did not start");
            return s;
        }
        s->server->call({{"cmd", "set"}, {"app_version", 265}});
        s->server->addAccount(s->login, kPassword);
        pointClientAt(s->server->port(), s->server->caPath());
        Device a(s->root.filePath(QStringLiteral("device-a")), s->login);
        makeBook(a);
        std::vector<SyncCommandDTO> queued;
        int order = 0;
        for (const auto& c : SyncCommitQueue::orderedQueue(a.user))
            queued.emplace_back(1, order++, int(c->commandId()), int(c->objectType()), c->objectGID(), int(c->objectXMLDataType()),
                                c->objectXMLData());
        // As they go up: one command per object.
        for (auto& c : SyncService::optimizeCommitSyncCommandsArray(queued, 0)) {
            c.revision = 1;
            s->commands.push_back(c);
        }
        if (!a.syncUntilQuiet())
            s->failure = QStringLiteral("device A could not upload its book");
        return s;
    }();
    return *s;
}

// B's first cycle, in the fresh process: the folder holds where the service is.
bench_fresh::Figures firstCycle(const QString& folder)
{
    QFile config(folder + QStringLiteral("/service.json"));
    if (!config.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject service = QJsonDocument::fromJson(config.readAll()).object();
    pointClientAt(service.value("port").toInt(), service.value("ca").toString());
    Device b(folder + QStringLiteral("/device-b"), service.value("login").toString());

    // The main loop's longest time without a turn while the cycle runs.
    QElapsedTimer sinceTurn;
    double longest = 0;
    QTimer probe;
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTurn.start();
    probe.start();
    const auto result = b.engine->cycleNow(b.user);
    probe.stop();
    const double ms = double(total.nsecsElapsed()) / 1e6;
    size_t transactions = 0;
    for (const auto& account : b.user->accounts())
        transactions += account->transactionsHistoryCount();
    return {{"cycle_ms", ms},
            {"longest_stall_ms", longest},
            {"peak_MiB", procStatusMB("VmHWM:")},
            {"transactions", qulonglong(transactions)},
            {"outcome", int(result.outcome)}};
}
const bool kFirstCycleRegistered = bench_fresh::registerMeasure("first-sync-cycle", firstCycle);

void BM_FirstSyncCycle(benchmark::State& state)
{
    Shared& s = shared();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(s.failure.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-firstsync-b-XXXXXX"));
        QFile config(folder.filePath(QStringLiteral("service.json")));
        config.open(QIODevice::WriteOnly);
        config.write(QJsonDocument(QJsonObject{{"port", s.server->port()}, {"ca", s.server->caPath()}, {"login", s.login}}).toJson());
        config.close();
        state.ResumeTiming();
        QString failure;
        const auto figures = bench_fresh::runInFreshProcess("first-sync-cycle", folder.path(), &failure);
        if (figures.isEmpty()) {
            state.SkipWithError(failure.toUtf8().constData());
            return;
        }
        if (figures.value("transactions").toInt() != kTransactions) {
            const QString text = QStringLiteral("device B did not receive every transaction (%1 of them, cycle outcome %2)")
                                     .arg(figures.value("transactions").toInt())
                                     .arg(figures.value("outcome").toInt());
            state.SkipWithError(text.toUtf8().constData());
            return;
        }
        state.SetIterationTime(figures.value("cycle_ms").toDouble() / 1000.0);
        state.counters["longest_stall_ms"] = figures.value("longest_stall_ms").toDouble();
        state.counters["peak_MiB"] = figures.value("peak_MiB").toDouble();
        state.counters["commands"] = double(s.commands.size());
    }
}
BENCHMARK(BM_FirstSyncCycle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// Reading every downloaded record into its dictionary.
void BM_FirstSyncReadRecords(benchmark::State& state)
{
    Shared& s = shared();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(s.failure.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SyncCommandDTO> commands = s.commands;
        state.ResumeTiming();
        for (auto& c : commands)
            c.parseObjectDataXML();
        benchmark::DoNotOptimize(commands.data());
    }
    state.counters["commands"] = double(s.commands.size());
}
BENCHMARK(BM_FirstSyncReadRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstSyncApplyOrder(benchmark::State& state)
{
    Shared& s = shared();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(s.failure.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SyncCommandDTO> commands = s.commands;
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            SyncUpdateApplier::sortUpdateTransferBudgetTransactionSyncCommands(SyncUpdateApplier::sortUpdateSyncCommands(std::move(commands))));
    }
}
BENCHMARK(BM_FirstSyncApplyOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

// Applying the book to an empty store: the update as the cycle makes it,
// each command one main-thread step.
void BM_FirstSyncApply(benchmark::State& state)
{
    Shared& s = shared();
    if (!s.failure.isEmpty()) {
        state.SkipWithError(s.failure.toUtf8().constData());
        return;
    }
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-firstsync-apply-XXXXXX"));
        auto b = std::make_unique<Device>(folder.path(), QStringLiteral("apply%1@example.com").arg(++round));
        std::vector<SyncCommandDTO> commands = s.commands;
        double longest = 0;
        SyncUpdateEnvironment env;
        env.callMainThread = [&](const std::function<void()>& fn, bool) {
            QElapsedTimer t;
            t.start();
            fn();
            longest = std::max(longest, double(t.nsecsElapsed()) / 1e6);
        };
        env.isCancelled = [] { return false; };
        env.sleep = [](double) {};
        state.ResumeTiming();
        const bool saved = b->engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), b->user, 0, 1, false, env);
        state.PauseTiming();
        size_t transactions = 0;
        for (const auto& account : b->user->accounts())
            transactions += account->transactionsHistoryCount();
        if (!saved || transactions != size_t(kTransactions))
            state.SkipWithError("the update was not applied whole");
        state.counters["longest_step_ms"] = longest;
        b.reset();
        state.ResumeTiming();
    }
    state.counters["per_command_us"] =
        benchmark::Counter(double(s.commands.size()) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstSyncApply)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor: as many rows into one SQLite table in one transaction.
void BM_FirstSyncRawSQLiteInsert(benchmark::State& state)
{
    const int rows = kAccounts + kParents * (kChildren + 1) + kPayees + kBudgets + kTransactions;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        sqlite3* db = nullptr;
        sqlite3_open(dir.filePath(QStringLiteral("raw.sqlite")).toUtf8().constData(), &db);
        sqlite3_exec(db, "CREATE TABLE t (id INTEGER PRIMARY KEY, gid TEXT, descr TEXT, payee TEXT, amount REAL, date REAL, status INTEGER)",
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t (gid, descr, payee, amount, date, status) VALUES (?, ?, ?, ?, ?, 2)", -1, &stmt, nullptr);
        for (int i = 0; i < rows; ++i) {
            const QByteArray gid = QStringLiteral("GID-%1").arg(i).toUtf8();
            const QByteArray desc = QStringLiteral("Purchase %1").arg(i).toUtf8();
            const QByteArray payee = QStringLiteral("Payee %1").arg(i % kPayees).toUtf8();
            sqlite3_bind_text(stmt, 1, gid.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 2, desc.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(stmt, 3, payee.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(stmt, 4, -(1.0 + i % 400));
            sqlite3_bind_double(stmt, 5, kStart + 1800.0 * i);
            sqlite3_step(stmt);
            sqlite3_reset(stmt);
        }
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_FirstSyncRawSQLiteInsert)->Unit(benchmark::kMillisecond);

} // namespace
