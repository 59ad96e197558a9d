// The sync engine on a stored book of 100,000 transactions: recording one
// edit (snapshot, diff, queue), renaming a payee of the book (the payee and
// its transactions recorded), applying 20,000 downloaded payee commands
// (the time per command and the longest single main-thread step), and the
// GID lookup the appliers make, indexed, beside a scan of every object.
#include "StoredBook.h"
#include "SyncApplySteps.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Payee.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncRecordReader.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/UserDefaults.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTransactions = 100000;
constexpr int kCommands = 20000;

struct Session {
    QTemporaryDir dir;
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;

    Session()
    {
        const QString data = dir.filePath(QStringLiteral("data"));
        bench_book::writeStoredBook(data, kTransactions);
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        engine = SyncEngine::shared();
        user = facade->getUser();
        user->setSyncEnabled(true);
        user->setSyncLogin(QStringLiteral("bench@example.com"));
        facade->saveData();
        engine->queue().enableSyncCommandsTracking();
    }
    ~Session()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
};

Session& session()
{
    static Session* s = new Session();
    return *s;
}

void BM_RecordOneEdit(benchmark::State& state)
{
    Session& s = session();
    // One object's edit: a payee of its own (renaming a payee of the book
    // also re-records each of its thousands of transactions).
    auto payee = s.facade->createPayeeForUser(s.user, QStringLiteral("Bench payee"));
    int i = 0;
    for (auto _ : state)
        s.facade->updatePayee(payee, QStringLiteral("Payee renamed %1").arg(++i));
    state.counters["queued"] = double(s.user->syncCommandsCount());
}
BENCHMARK(BM_RecordOneEdit)->Unit(benchmark::kMillisecond);

// Renaming a payee of the book: the payee and each of its transactions
// (about 2,000 of 100,000) are recorded again, as the service's protocol asks.
void BM_RenameBookPayee(benchmark::State& state)
{
    Session& s = session();
    auto payees = s.user->payees();
    std::shared_ptr<Payee> payee;
    for (const auto& p : payees)
        if (!payee || p->transactions().size() > payee->transactions().size())
            payee = p;
    const QString name = payee->name();
    int i = 0;
    for (auto _ : state)
        s.facade->updatePayee(payee, ++i % 2 ? name + QStringLiteral(" renamed") : name);
    state.counters["transactions"] = double(payee->transactions().size());
    state.counters["queued"] = double(s.user->syncCommandsCount());
}
BENCHMARK(BM_RenameBookPayee)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_Apply20000Commands(benchmark::State& state)
{
    Session& s = session();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SyncCommandDTO> commands;
        for (int i = 0; i < kCommands; ++i) {
            const QString gid = QStringLiteral("bench-%1-%2").arg(round).arg(i);
            commands.emplace_back(1, i, 0, 8, gid, 0,
                                  QStringLiteral("<objectData objectGID='%1' name='Remote %1'></objectData>").arg(gid));
        }
        ++round;
        double longest = 0;
        SyncUpdateEnvironment env = bench_sync::timedStepsEnvironment(longest);
        state.ResumeTiming();
        s.engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), s.user, round, round + 1, false, env);
        state.counters["longest_step_ms"] = longest;
    }
    state.counters["per_command_us"] = benchmark::Counter(double(kCommands) * double(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Apply20000Commands)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_GIDLookupIndexed(benchmark::State& state)
{
    Session& s = session();
    auto payees = s.user->payees();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncRecordReader::objectOfUser(*s.facade, payees[i++ % payees.size()]->GID(), s.user));
}
BENCHMARK(BM_GIDLookupIndexed)->Unit(benchmark::kMicrosecond);

// The appliers' lookup: within the table of the command's kind.
void BM_GIDLookupIndexedInItsTable(benchmark::State& state)
{
    Session& s = session();
    auto payees = s.user->payees();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SyncRecordReader::objectOfUser(*s.facade, payees[i++ % payees.size()]->GID(), s.user, Payee::entityName()));
}
BENCHMARK(BM_GIDLookupIndexedInItsTable)->Unit(benchmark::kMicrosecond);

// The baseline: every synchronised object read and compared.
void BM_GIDLookupScan(benchmark::State& state)
{
    Session& s = session();
    auto* context = s.facade->dataAccessor()->managedObjectContext();
    auto payees = s.user->payees();
    size_t i = 0;
    for (auto _ : state) {
        const QString gid = payees[i++ % payees.size()]->GID();
        std::shared_ptr<SyncObject> found;
        for (const auto& o : context->fetch<SyncObject>(FetchRequest(SyncObject::entityName())))
            if (o->GID() == gid) {
                found = o;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_GIDLookupScan)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
