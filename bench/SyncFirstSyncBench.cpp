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
// - the floor: the rows the apply stored, written with plain SQLite into
//   an empty store file.
#include "BenchMain.h"
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "ProcessMemory.h"
#include "SyncApplySteps.h"
#include "SyncDevices.h"
#include "core/foundation/FSHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/SyncCommand.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncAccountJoin.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/ValueObject.h"
#include "platform/store/PersistentStore.h"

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

using namespace bench_sync;

const BookSize kBook;  // the 20,000-transaction book
constexpr int kTransactions = 20000;

// Watches what the first-sync sheet is fed while a cycle runs (the main
// window hands each event to the sheet as it comes): the step texts, the
// longest time the bar stood still, and the longest main-loop stall.
struct SheetWatch {
    QStringList texts;
    int moves = 0;
    double longestStillMs = 0;
    double longestStallMs = 0;
    double lastMoveMs = 0;
    float lastValue = -1;
    QElapsedTimer clock;
    bench_stall::MainLoopStall stall{2};
    std::function<void(const QString& text, float value)> onEvent;

    SheetWatch()
    {
        TalloraManager::addObserver(this, tallora_events::SyncUpdateProgressMessage, [this](const Notification& n) {
            const QString text = objectValue(n.object).toString();
            if (texts.isEmpty() || texts.last() != text)
                texts << text;
            if (onEvent)
                onEvent(text, lastValue);
        });
        TalloraManager::addObserver(this, tallora_events::SyncUpdateProgress, [this](const Notification& n) {
            const float value = objectValue(n.object).toFloat();
            const double now = double(clock.nsecsElapsed()) / 1e6;
            if (value != lastValue) {
                longestStillMs = std::max(longestStillMs, now - lastMoveMs);
                lastMoveMs = now;
                lastValue = value;
                ++moves;
            }
            if (onEvent)
                onEvent(texts.isEmpty() ? QString() : texts.last(), value);
        });
    }
    ~SheetWatch() { TalloraManager::removeObserver(this); }
    void start()
    {
        clock.start();
        lastMoveMs = 0;
        stall.start();
    }
    void stop()
    {
        stall.stop();
        longestStillMs = std::max(longestStillMs, double(clock.nsecsElapsed()) / 1e6 - lastMoveMs);
        longestStallMs = stall.longestGapMs();
    }
    // The distinct step texts, in the order they came.
    int steps() const
    {
        QStringList distinct = texts;
        distinct.removeDuplicates();
        return int(distinct.size());
    }
};

// A makes its book, then logs in and brings it into the account, as a user
// does from the log-in sheet (the book moves into the account); nothing when
// the log-in failed.
std::unique_ptr<Device> deviceWithJoinedBook(const QString& folder, const QString& login, const BookSize& size,
                                             std::shared_ptr<SyncThreadClock> clock = nullptr)
{
    auto a = std::make_unique<Device>(folder, QString(), std::move(clock));
    makeBook(*a, size);
    bool joined = false, ok = false;
    sync_join::logInToSyncAccountEmail(*a->facade, login, kPassword, true, true, [&](OptionalError error) {
        joined = true;
        ok = !error;
    });
    if (!spinUntil([&] { return joined; }, 600000) || !ok)
        return nullptr;
    a->user = a->facade->getUser();
    return a;
}

struct Shared {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/tallora-firstsync-XXXXXX")};
    std::unique_ptr<SyncTestServer> server;
    QString login;
    BookSize size;
    std::vector<SyncCommandDTO> commands;  // what B downloads, as A queued it
    QString failure;
    // A's own first cycle, the upload of the whole book.
    QStringList uploadTexts;
    int uploadSteps = 0;
    int uploadMoves = 0;
    double uploadStillMs = 0;
    double uploadStallMs = 0;
    double uploadMs = 0;
    double uploadSaveMs = 0;
};

// The shared devices, or none when making them failed (the benchmark then
// says why and measures nothing).
Shared* readyOrSkipped(Shared& s, benchmark::State& state)
{
    if (s.failure.isEmpty())
        return &s;
    state.SkipWithError(s.failure.toUtf8().constData());
    return nullptr;
}

Shared* makeShared(const BookSize& size, const QString& login)
{
    auto* s = new Shared();
    // Taken down after the last benchmark, while the application still
    // exists: the server stops, and the devices' folders (some 20 MB) go.
    bench_main::beforeApplicationEnds([s] { delete s; });
    s->login = login;
    s->size = size;
    s->server = std::make_unique<SyncTestServer>();
    if (!s->server->isRunning()) {
        s->failure = QStringLiteral("sync test server did not start");
        return s;
    }
    s->server->call({{"cmd", "set"}, {"app_version", 265}});
    s->server->addAccount(s->login, kPassword);
    pointClientAt(s->server->port(), s->server->caPath());
    auto device = deviceWithJoinedBook(s->root.filePath(QStringLiteral("device-a")), s->login, size);
    if (!device) {
        s->failure = QStringLiteral("device A could not log in and bring its book");
        return s;
    }
    Device& a = *device;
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
    {
        SheetWatch watch;
        watch.start();
        const auto outcome = a.engine->cycleNow(a.user).outcome;
        watch.stop();
        s->uploadTexts = watch.texts;
        s->uploadSteps = watch.steps();
        s->uploadMoves = watch.moves;
        s->uploadStillMs = watch.longestStillMs;
        s->uploadStallMs = watch.longestStallMs;
        s->uploadMs = double(watch.clock.nsecsElapsed()) / 1e6;
        s->uploadSaveMs = a.engine->applier().lastSaveMilliseconds();
        if (outcome != SyncCycleOutcome::Updated)
            s->failure = QStringLiteral("device A's first cycle failed (outcome %1)").arg(int(outcome));
    }
    if (s->failure.isEmpty() && !a.syncUntilQuiet())
        s->failure = QStringLiteral("device A could not upload its book");
    return s;
}

Shared& shared()
{
    static Shared* s = makeShared(kBook, QStringLiteral("firstsync@example.com"));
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

// B's first cycle in a fresh process (the measure's name), the folder
// telling it where the service is; the figures, or none with the run failed
// when B did not receive every transaction. With keepStoreAs, B's store
// files are copied there (the path of the main file; empty figure "kept"
// when the copy failed).
bench_fresh::Figures firstCycleOfB(benchmark::State& state, const Shared& s, const char* measure, int transactions,
                                   const QString& keepStoreAs = QString())
{
    state.PauseTiming();
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-firstsync-b-XXXXXX"));
    QFile config(folder.filePath(QStringLiteral("service.json")));
    config.open(QIODevice::WriteOnly);
    config.write(QJsonDocument(QJsonObject{{"port", s.server->port()}, {"ca", s.server->caPath()}, {"login", s.login}}).toJson());
    config.close();
    state.ResumeTiming();
    QString failure;
    auto figures = bench_fresh::runInFreshProcess(measure, folder.path(), &failure);
    if (figures.isEmpty()) {
        state.SkipWithError(failure.toUtf8().constData());
        return {};
    }
    if (figures.value("transactions").toInt() != transactions) {
        const QString text = QStringLiteral("device B did not receive every transaction (%1 of them, cycle outcome %2)")
                                 .arg(figures.value("transactions").toInt())
                                 .arg(figures.value("outcome").toInt());
        state.SkipWithError(text.toUtf8().constData());
        return {};
    }
    if (keepStoreAs.isEmpty())
        return figures;
    for (const QString& file : PersistentStore::storeFilePaths(keepStoreAs))
        QFile::remove(file);
    bool copied = true;
    const QStringList sources = PersistentStore::storeFilePaths(folder.filePath(QStringLiteral("device-b/data/ipadTallora.sqlite")));
    const QStringList targets = PersistentStore::storeFilePaths(keepStoreAs);
    for (int i = 0; i < sources.size(); ++i)
        if (QFile::exists(sources[i]))
            copied = QFile::copy(sources[i], targets[i]) && copied;
    figures.insert(QStringLiteral("kept"), copied ? keepStoreAs : QString());
    return figures;
}

void BM_FirstSyncCycle(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    for (auto _ : state) {
        const auto figures = firstCycleOfB(state, s, "first-sync-cycle", kTransactions);
        if (figures.isEmpty())
            return;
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
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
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
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<SyncCommandDTO> commands = s.commands;
        state.ResumeTiming();
        benchmark::DoNotOptimize(SyncUpdateApplier::applyOrder(std::move(commands)));
    }
}
BENCHMARK(BM_FirstSyncApplyOrder)->Unit(benchmark::kMillisecond)->Iterations(3);

// The update as the cycle makes it, applied to a new device's empty store,
// each command one main-thread step; answers whether it saved whole, and
// the longest step.
bool applyToEmptyStore(Device& b, const Shared& s, double& longest)
{
    std::vector<SyncCommandDTO> commands = s.commands;
    SyncUpdateEnvironment env = bench_sync::timedStepsEnvironment(longest);
    if (!b.engine->applier().syncUpdateDataWithSyncCommands(std::move(commands), b.user, 0, 1, false, env))
        return false;
    size_t transactions = 0;
    for (const auto& account : b.user->accounts())
        transactions += account->transactionsHistoryCount();
    return transactions == size_t(kTransactions);
}

// Applying the book to an empty store.
void BM_FirstSyncApply(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-firstsync-apply-XXXXXX"));
        auto b = std::make_unique<Device>(folder.path(), QStringLiteral("apply%1@example.com").arg(++round));
        double longest = 0;
        state.ResumeTiming();
        const bool whole = applyToEmptyStore(*b, s, longest);
        state.PauseTiming();
        if (!whole)
            state.SkipWithError("the update was not applied whole");
        state.counters["longest_step_ms"] = longest;
        b.reset();
        state.ResumeTiming();
    }
    state.counters["per_command_us"] =
        benchmark::Counter(double(s.commands.size()) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FirstSyncApply)->Unit(benchmark::kMillisecond)->Iterations(1);

// The rows a first sync leaves in the store, table by table: each table's
// insert with every column, and its rows' values.
struct AppliedTable {
    QByteArray insert;
    int columns = 0;
    std::vector<sqlite3_value*> values;  // row after row
};

void execOrDie(sqlite3* db, const char* sql)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("raw %s: %s", sql, sqlite3_errmsg(db));
}

// A store file as a new device makes it: the schema, its indexes and
// triggers, and what the store writes at its creation.
QString emptyStore(const QString& folder)
{
    Device fresh(folder);
    return fresh.facade->dataAccessor()->persistentStore()->path();
}

// An update applied once; the rows of every table it wrote (one the empty
// store leaves empty), read back from the file.
const std::vector<AppliedTable>* appliedRows(const Shared& s)
{
    static std::vector<AppliedTable>* tables = [&s]() -> std::vector<AppliedTable>* {
        QTemporaryDir applied(QDir::tempPath() + QStringLiteral("/tallora-firstsync-rows-XXXXXX"));
        QString path;
        {
            Device b(applied.path(), QStringLiteral("rows@example.com"));
            double longest = 0;
            if (!applyToEmptyStore(b, s, longest))
                return nullptr;
            path = b.facade->dataAccessor()->persistentStore()->path();
        }
        QTemporaryDir empty(QDir::tempPath() + QStringLiteral("/tallora-firstsync-empty-XXXXXX"));
        const QString emptyPath = emptyStore(empty.path());
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        execOrDie(db, ("ATTACH DATABASE '" + QFile::encodeName(emptyPath) + "' AS fresh").constData());
        auto* out = new std::vector<AppliedTable>();
        sqlite3_stmt* names = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name", -1, &names, nullptr);
        while (sqlite3_step(names) == SQLITE_ROW) {
            const QByteArray table(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
            sqlite3_stmt* freshRows = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM fresh.\"" + table + "\"").constData(), -1, &freshRows, nullptr) != SQLITE_OK)
                continue;
            const bool freshHasRows = sqlite3_step(freshRows) == SQLITE_ROW && sqlite3_column_int64(freshRows, 0) > 0;
            sqlite3_finalize(freshRows);
            if (freshHasRows)
                continue;
            sqlite3_stmt* rows = nullptr;
            sqlite3_prepare_v2(db, ("SELECT * FROM main.\"" + table + "\"").constData(), -1, &rows, nullptr);
            AppliedTable t;
            t.columns = sqlite3_column_count(rows);
            QByteArray columns, marks;
            for (int c = 0; c < t.columns; ++c) {
                columns += QByteArray(c ? ", \"" : "\"") + sqlite3_column_name(rows, c) + '"';
                marks += c ? ",?" : "?";
            }
            t.insert = "INSERT INTO \"" + table + "\" (" + columns + ") VALUES (" + marks + ")";
            while (sqlite3_step(rows) == SQLITE_ROW)
                for (int c = 0; c < t.columns; ++c)
                    t.values.push_back(sqlite3_value_dup(sqlite3_column_value(rows, c)));
            sqlite3_finalize(rows);
            if (!t.values.empty())
                out->push_back(std::move(t));
        }
        sqlite3_finalize(names);
        sqlite3_close(db);
        return out;
    }();
    return tables;
}

// The floor: the rows the first sync stored, written into an empty store
// file (the same schema, indexes and triggers) in one transaction, one
// prepared insert a table, with the store's connection settings.
void BM_FirstSyncRawSQLiteInsert(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    const std::vector<AppliedTable>* tables = appliedRows(*ready);
    if (!tables) {
        state.SkipWithError("the update was not applied whole");
        return;
    }
    size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-firstsync-raw-XXXXXX"));
        const QString path = emptyStore(folder.path());
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        execOrDie(db, "PRAGMA journal_mode=WAL");
        execOrDie(db, "PRAGMA synchronous=FULL");
        execOrDie(db, "PRAGMA cache_size=-65536");
        rows = 0;
        state.ResumeTiming();
        execOrDie(db, "BEGIN IMMEDIATE");
        for (const AppliedTable& t : *tables) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, t.insert.constData(), -1, &stmt, nullptr) != SQLITE_OK)
                qFatal("raw prepare: %s", sqlite3_errmsg(db));
            for (size_t at = 0; at < t.values.size(); at += size_t(t.columns)) {
                for (int c = 0; c < t.columns; ++c)
                    sqlite3_bind_value(stmt, c + 1, t.values[at + size_t(c)]);
                if (sqlite3_step(stmt) != SQLITE_DONE)
                    qFatal("raw insert: %s", sqlite3_errmsg(db));
                sqlite3_reset(stmt);
                ++rows;
            }
            sqlite3_finalize(stmt);
        }
        execOrDie(db, "COMMIT");
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_FirstSyncRawSQLiteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// ---------------------------------------------------------------------------
// The first-sync sheet on an account of 10,000 records. The cycles take the
// pauses a user's cycle takes (the sync thread's real clock); the counters
// are what the sheet shows: the distinct step texts, how many times the bar
// moved and the longest time it stood still, the longest main-loop stall,
// and the length of the update's closing save.

namespace sheet {

// 20 accounts, 100 categories, 100 payees, 30 budgets, 9,750 transactions.
const BookSize kBook{20, 20, 4, 100, 30, 9750};

Shared& shared()
{
    static Shared* s = makeShared(kBook, QStringLiteral("sheet@example.com"));
    return *s;
}

void report(benchmark::State& state, const SheetWatch& watch)
{
    state.counters["steps"] = watch.steps();
    state.counters["bar_moves"] = watch.moves;
    state.counters["longest_still_ms"] = watch.longestStillMs;
    state.counters["longest_stall_ms"] = watch.longestStallMs;
    state.SetLabel(watch.texts.join(QStringLiteral(" | ")).toStdString());
}

// A's first cycle: its whole book goes up (made once, with the book).
void BM_FirstSyncSheetUpload(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    for (auto _ : state)
        state.SetIterationTime(s.uploadMs / 1000.0);
    state.counters["steps"] = s.uploadSteps;
    state.counters["bar_moves"] = s.uploadMoves;
    state.counters["longest_still_ms"] = s.uploadStillMs;
    state.counters["longest_stall_ms"] = s.uploadStallMs;
    state.counters["final_save_ms"] = s.uploadSaveMs;
    state.counters["records"] = s.size.records();
    state.SetLabel(s.uploadTexts.join(QStringLiteral(" | ")).toStdString());
}
BENCHMARK(BM_FirstSyncSheetUpload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// B logs in on a new store as the log-in sheet does; its first cycle brings
// the whole book down.
void BM_FirstSyncSheetDownload(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-sheet-b-XXXXXX"));
        auto b = std::make_unique<Device>(folder.path(), QString(), std::make_shared<SystemSyncThreadClock>());
        if (!b->logIn(s.login)) {
            state.SkipWithError("device B could not log in");
            return;
        }
        SheetWatch watch;
        state.ResumeTiming();
        watch.start();
        const auto outcome = b->engine->cycleNow(b->user).outcome;
        watch.stop();
        state.PauseTiming();
        if (outcome != SyncCycleOutcome::Updated || b->transactionsCount() != size_t(kBook.transactions)) {
            state.SkipWithError("device B did not receive the whole book");
            return;
        }
        report(state, watch);
        state.counters["final_save_ms"] = b->engine->applier().lastSaveMilliseconds();
        b.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = kBook.records();
}
BENCHMARK(BM_FirstSyncSheetDownload)->Unit(benchmark::kMillisecond)->Iterations(1);

QString stepText(const char* key)
{
    return StringsLocalizer::sharedStringsLocalizer()->localizedString(QString::fromLatin1(key));
}

// The device's first cycle, answered "cancel" on the sheet once the step
// shows with the bar at least at minValue (the answer a moment later, as a
// click would come). The time is from the answer to the moment the log-out
// returned, with the sync thread ended; the longest stall runs on until the
// work the cancel left for later is done. False (with the run failed) when the
// cancel did not end the cycle and the log-in.
bool cycleCancelledAt(benchmark::State& state, Device& d, const QString& step, float minValue, int answerAfterMs)
{
    SheetWatch watch;
    bool asked = false;
    double cancelMs = -1;
    TalloraManager* facade = d.facade;
    watch.onEvent = [&](const QString& text, float value) {
        if (asked || text != step || value < minValue)
            return;
        asked = true;
        QTimer::singleShot(answerAfterMs, [&, facade] {
            QElapsedTimer t;
            t.start();
            facade->syncCancelCurrentSyncAndLogOut();
            cancelMs = double(t.nsecsElapsed()) / 1e6;
        });
    };
    state.ResumeTiming();
    watch.start();
    const auto outcome = d.engine->cycleNow(d.user).outcome;
    spinUntil([&] { return !asked || cancelMs >= 0; }, 60000);
    // What the cancel leaves to later turns (the queue of a book made local
    // again) is watched to its end too.
    QElapsedTimer after;
    after.start();
    if (d.facade->getUser() == d.user)
        spinUntil([&] { return d.user->syncCommandsCount() == 0; }, 60000);
    const double afterMs = double(after.nsecsElapsed()) / 1e6;
    watch.stop();
    state.PauseTiming();
    if (!asked || cancelMs < 0 || outcome != SyncCycleOutcome::Cancelled || d.facade->getUser()->syncEnabled()) {
        const QString failure =
            QStringLiteral("the cancel did not end the cycle and the log-in (asked %1, outcome %2)").arg(asked).arg(int(outcome));
        state.SkipWithError(failure.toUtf8().constData());
        return false;
    }
    state.SetIterationTime(cancelMs / 1000.0);
    state.counters["cancel_ms"] = cancelMs;
    state.counters["after_cancel_ms"] = afterMs;
    state.counters["longest_stall_ms"] = watch.longestStallMs;
    return true;
}

// Cancel while B's first cycle is in a step: 0 waiting for the download,
// 1 reading the records, 2 applying them (half done).
void BM_FirstSyncSheetCancel(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    const int phase = int(state.range(0));
    const QString step = stepText(phase == 0 ? "SYNC_STEP_1_DESC" : phase == 1 ? "SYNC_STEP_2_DESC" : "SYNC_STEP_3_DESC");
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-sheet-cancel-XXXXXX"));
        auto b = std::make_unique<Device>(folder.path(), QString(), std::make_shared<SystemSyncThreadClock>());
        if (!b->logIn(s.login)) {
            state.SkipWithError("device B could not log in");
            return;
        }
        if (phase == 0)
            s.server->force(QStringLiteral("Checkout"), QJsonObject{{"delay", 3}});
        if (!cycleCancelledAt(state, *b, step, phase == 2 ? 0.5f : 0.0f, phase == 0 ? 300 : 0))
            return;
        b.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncSheetCancel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(0)->Arg(1)->Arg(2);

// Cancel while A's first cycle takes its book up: 0 preparing the records,
// 1 sending them. The cancel makes the book this computer's own again.
void BM_FirstSyncSheetUploadCancel(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    const int phase = int(state.range(0));
    const QString step = stepText(phase == 0 ? "SYNC_STEP_4_DESC" : "SYNC_STEP_5_DESC");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-sheet-upcancel-XXXXXX"));
        const QString login = QStringLiteral("upcancel%1-%2@example.com").arg(phase).arg(++round);
        s.server->addAccount(login, kPassword);
        auto a = deviceWithJoinedBook(folder.path(), login, kBook, std::make_shared<SystemSyncThreadClock>());
        if (!a) {
            state.SkipWithError("device A could not log in and bring its book");
            return;
        }
        if (!cycleCancelledAt(state, *a, step, 0.3f, 0))
            return;
        if (a->transactionsCount() != size_t(kBook.transactions)) {
            state.SkipWithError("the cancel did not keep the book on this computer");
            return;
        }
        a.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSyncSheetUploadCancel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Arg(0)->Arg(1);

} // namespace sheet

// ---------------------------------------------------------------------------
// The download of the 10,000-record account onto an empty device, beside the
// floor of writing the same rows. BM_SyncDownload is B's first cycle in a
// fresh process with the sync thread's real clock (its pauses between
// slices included): the whole cycle and the part from the first "applying"
// message to the end, each per 1,000 records, and the longest main-loop
// stall. BM_SyncDownloadRawInsert writes exactly the rows that download left
// in B's store into a new store file of the same model (the store's own
// schema, indexes and pragmas) with one prepared INSERT per table in one
// transaction, committed as the store commits the update's long write;
// its time per 1,000 records is the floor.

namespace download {

// The store file B's download left, kept for the floor that follows.
QString& keptStore()
{
    static QString path;
    return path;
}

QTemporaryDir& keptFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-download-kept-XXXXXX"));
    return folder;
}

// The CPU time every thread of this process has used so far.
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

bench_fresh::Figures downloadCycle(const QString& folder)
{
    QFile config(folder + QStringLiteral("/service.json"));
    if (!config.open(QIODevice::ReadOnly))
        return {};
    const QJsonObject service = QJsonDocument::fromJson(config.readAll()).object();
    pointClientAt(service.value("port").toInt(), service.value("ca").toString());
    Device b(folder + QStringLiteral("/device-b"), QString(), std::make_shared<SystemSyncThreadClock>());
    if (!b.logIn(service.value("login").toString()))
        return {{"outcome", -1}};
    QElapsedTimer total;
    double applyingFromMs = -1;
    const QString applying = sheet::stepText("SYNC_STEP_3_DESC");
    TalloraManager::addObserver(&applyingFromMs, tallora_events::SyncUpdateProgressMessage, [&](const Notification& n) {
        if (applyingFromMs < 0 && objectValue(n.object).toString() == applying)
            applyingFromMs = double(total.nsecsElapsed()) / 1e6;
    });
    bench_stall::MainLoopStall stall(2);
    total.start();
    const double cpuFrom = processCpuMs();
    stall.start();
    const auto result = b.engine->cycleNow(b.user);
    stall.stop();
    const double ms = double(total.nsecsElapsed()) / 1e6;
    const double cpuMs = processCpuMs() - cpuFrom;
    TalloraManager::removeObserver(&applyingFromMs);
    return {{"cycle_ms", ms},
            {"apply_ms", applyingFromMs < 0 ? 0.0 : ms - applyingFromMs},
            {"longest_stall_ms", stall.longestGapMs()},
            {"longest_stall_cpu_ms", stall.longestGapCpuMs()},
            {"cpu_ms", cpuMs},
            {"final_save_ms", b.engine->applier().lastSaveMilliseconds()},
            {"transactions", qulonglong(b.transactionsCount())},
            {"outcome", int(result.outcome)}};
}
const bool kDownloadRegistered = bench_fresh::registerMeasure("sync-download", downloadCycle);

void BM_SyncDownload(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(sheet::shared(), state);
    if (!ready)
        return;
    Shared& s = *ready;
    const double thousands = double(s.commands.size()) / 1000.0;
    for (auto _ : state) {
        const auto figures = firstCycleOfB(state, s, "sync-download", s.size.transactions,
                                           keptFolder().filePath(QStringLiteral("ipadTallora.sqlite")));
        if (figures.isEmpty())
            return;
        const double ms = figures.value("cycle_ms").toDouble();
        state.SetIterationTime(ms / 1000.0);
        state.counters["per_1k_ms"] = ms / thousands;
        state.counters["apply_per_1k_ms"] = figures.value("apply_ms").toDouble() / thousands;
        state.counters["longest_stall_ms"] = figures.value("longest_stall_ms").toDouble();
        state.counters["longest_stall_cpu_ms"] = figures.value("longest_stall_cpu_ms").toDouble();
        // Every thread's CPU time over the cycle (the service's excluded): on
        // a loaded machine the wall time is mostly the wait for a core.
        state.counters["cpu_per_1k_ms"] = figures.value("cpu_ms").toDouble() / thousands;
        state.counters["final_save_ms"] = figures.value("final_save_ms").toDouble();
        // The store B holds now is the floor's source.
        keptStore() = figures.value("kept").toString();
    }
    state.counters["records"] = double(s.commands.size());
}
BENCHMARK(BM_SyncDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

struct TableRows {
    QString table;
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
};

// Every row of every table of the store file that holds any.
std::vector<TableRows> readStoreRows(const QString& path)
{
    std::vector<TableRows> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    QStringList tables;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    for (const QString& table : tables) {
        TableRows t;
        t.table = table;
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
            continue;
        const int n = sqlite3_column_count(st);
        for (int c = 0; c < n; ++c)
            t.columns << QString::fromUtf8(sqlite3_column_name(st, c));
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QVariant> row(static_cast<size_t>(n));
            for (int c = 0; c < n; ++c) {
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER: row[size_t(c)] = qlonglong(sqlite3_column_int64(st, c)); break;
                case SQLITE_FLOAT: row[size_t(c)] = sqlite3_column_double(st, c); break;
                case SQLITE_TEXT: row[size_t(c)] = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))); break;
                case SQLITE_BLOB:
                    row[size_t(c)] = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)), sqlite3_column_bytes(st, c));
                    break;
                default: break;
                }
            }
            t.rows.push_back(std::move(row));
        }
        sqlite3_finalize(st);
        if (!t.rows.empty())
            out.push_back(std::move(t));
    }
    sqlite3_close(db);
    return out;
}

void BM_SyncDownloadRawInsert(benchmark::State& state)
{
    Shared* ready = readyOrSkipped(sheet::shared(), state);
    if (!ready)
        return;
    if (keptStore().isEmpty()) {
        state.SkipWithError("no downloaded store to copy (run BM_SyncDownload first)");
        return;
    }
    const std::vector<TableRows> tables = readStoreRows(keptStore());
    qint64 rows = 0;
    for (const auto& t : tables)
        rows += qint64(t.rows.size());
    const double thousands = double(ready->commands.size()) / 1000.0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        Error error;
        auto store = PersistentStore::open(dir.filePath(QStringLiteral("raw.sqlite")), TalloraDataModel::current(),
                                           PersistentStore::Mode::ReadWrite, &error);
        if (!store) {
            state.SkipWithError(error.message.toUtf8().constData());
            return;
        }
        // The tables the new store fills itself (its metadata) keep their rows.
        std::vector<const TableRows*> copied;
        for (const auto& t : tables) {
            sqlite3_stmt* count = store->statement(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(t.table));
            if (count && sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int64(count, 0) == 0)
                copied.push_back(&t);
            if (count)
                sqlite3_reset(count);
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        // As the store makes one long write (the update's held save): its
        // commit does not wait for the disk, a worker copies the log after.
        store->beginDeferredLogCopy();
        store->exec("BEGIN");
        for (const TableRows* t : copied) {
            QStringList marks;
            for (int c = 0; c < t->columns.size(); ++c)
                marks << QStringLiteral("?");
            sqlite3_stmt* insert = store->statement(
                QStringLiteral("INSERT INTO \"%1\" (\"%2\") VALUES (%3)").arg(t->table, t->columns.join(QStringLiteral("\",\"")), marks.join(QLatin1Char(','))));
            if (!insert)
                continue;
            for (const auto& row : t->rows) {
                for (int c = 0; c < int(row.size()); ++c) {
                    const QVariant& v = row[size_t(c)];
                    switch (v.typeId()) {
                    case QMetaType::LongLong: sqlite3_bind_int64(insert, c + 1, v.toLongLong()); break;
                    case QMetaType::Double: sqlite3_bind_double(insert, c + 1, v.toDouble()); break;
                    case QMetaType::QString: {
                        const QByteArray text = v.toString().toUtf8();
                        sqlite3_bind_text(insert, c + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    case QMetaType::QByteArray: {
                        const QByteArray blob = v.toByteArray();
                        sqlite3_bind_blob(insert, c + 1, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    default: sqlite3_bind_null(insert, c + 1); break;
                    }
                }
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
        }
        store->exec("COMMIT");
        store->endDeferredLogCopy(true);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        state.counters["per_1k_ms"] = ms / thousands;
        store->waitForBackgroundLogCopy();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
    state.counters["records"] = double(ready->commands.size());
}
BENCHMARK(BM_SyncDownloadRawInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace download
