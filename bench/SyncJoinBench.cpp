// Joining this computer's book to a sync account at log-in, moving it into
// the account (the log-in sheet's YES, YES): a stored book of 100,000
// transactions (50 accounts, 300 payees, 12 categories) on the local user,
// the log-in against the sync test service on 127.0.0.1.
//
// - BM_JoinBook: from the log-in to the join's answer (every object moved
//   and recorded in main-loop slices, then the one save), with the longest
//   time the main loop went without a turn while it ran;
// - BM_RecordCreatesAlone, beside it: the change recorder's create record of
//   the same objects on a signed-in user, nothing moved, then one save.
#include "MainLoopStall.h"
#include "StoredBook.h"
#include "SyncDevices.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/sync/engine/SyncAccountJoin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace bench_sync;

constexpr int kTransactions = 100000;
constexpr int kAccounts = 50;
constexpr int kPayees = 300;

struct Service {
    std::unique_ptr<SyncTestServer> server = std::make_unique<SyncTestServer>();
    int accounts = 0;
    QString freshLogin()
    {
        const QString login = QStringLiteral("join%1@example.com").arg(++accounts);
        server->addAccount(login, kPassword);
        return login;
    }
};

Service& service()
{
    static Service* s = [] {
        auto* s = new Service();
        if (s->server->isRunning()) {
            s->server->call({{"cmd", "set"}, {"app_version", 265}});
            pointClientAt(s->server->port(), s->server->caPath());
        }
        return s;
    }();
    return *s;
}

// A folder holding the stored book where a device looks for its store.
QString freshBookFolder(QTemporaryDir& dir)
{
    bench_book::writeStoredBook(dir.filePath(QStringLiteral("data")), kTransactions, kAccounts, kPayees);
    return dir.path();
}

void BM_JoinBook(benchmark::State& state)
{
    Service& s = service();
    if (!s.server->isRunning()) {
        state.SkipWithError("sync test server did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-join-XXXXXX"));
        auto d = std::make_unique<Device>(freshBookFolder(dir));
        const QString login = s.freshLogin();
        bench_stall::MainLoopStall stall(2);
        bool answered = false, ok = false;
        state.ResumeTiming();
        stall.start();
        sync_join::logInToSyncAccountEmail(*d->facade, login, kPassword, true, true, [&](OptionalError error) {
            answered = true;
            ok = !error;
        });
        spinUntil([&] { return answered; }, 600000);
        stall.stop();
        state.PauseTiming();
        d->user = d->facade->getUser();
        if (!ok || !d->user->syncEnabled() || d->transactionsCount() != size_t(kTransactions)) {
            state.SkipWithError("the join did not move the whole book");
            return;
        }
        state.counters["longest_stall_ms"] = stall.longestGapMs();
        // The main thread's own CPU time in that gap: the rest is the wait
        // for a core on a loaded machine.
        state.counters["longest_stall_cpu_ms"] = stall.longestGapCpuMs();
        state.counters["loop_turns"] = stall.ticks();
        state.counters["longest_stall_before_end_ms"] = stall.longestGapEndsBeforeStopMs();
        // The closing turns (the commit and what follows it, up to the
        // answer): the three longest gaps of the last 400 ms.
        const auto closing = stall.gapsInLast(400);
        for (size_t i = 0; i < 3; ++i)
            state.counters["closing_gap" + std::to_string(i + 1) + "_ms"] = i < closing.size() ? closing[i].ms : 0;
        state.counters["queued"] = double(d->user->syncCommandsCount());
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JoinBook)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RecordCreatesAlone(benchmark::State& state)
{
    Service& s = service();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-join-alone-XXXXXX"));
        auto d = std::make_unique<Device>(freshBookFolder(dir), s.freshLogin());
        SyncCommitQueue& queue = d->engine->queue();
        TalloraManager& f = *d->facade;
        state.ResumeTiming();
        f.disableDataSaving();
        auto record = [&](const std::shared_ptr<ManagedObject>& o, const QString& event) {
            if (auto sync = std::dynamic_pointer_cast<SyncObject>(o))
                queue.handle(SyncRecordingRule::Created, sync->syncObjectType(), Notification{event, o, {}});
        };
        for (const auto& p : facade_model::toMany(d->user, "payees"))
            record(p, tallora_events::PayeeCreated);
        for (const auto& c : d->user->categoriesFlatArray())
            record(c, tallora_events::NewCategoryCreated);
        const auto accounts = facade_model::toMany(d->user, "accounts");
        for (const auto& a : accounts)
            record(a, tallora_events::NewAccountCreated);
        for (const auto& a : accounts)
            for (const auto& t : facade_model::toMany(a, "transactionsHistory"))
                record(t, tallora_events::TransactionCreated);
        f.enableDataSaving();
        f.saveData();
        state.PauseTiming();
        state.counters["queued"] = double(d->user->syncCommandsCount());
        d.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordCreatesAlone)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
