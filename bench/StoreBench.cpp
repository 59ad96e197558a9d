// The object store on a generated book: 100k transactions over 20 accounts,
// each measure beside raw SQLite doing the same rows with prepared
// statements in one transaction.
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <cstring>
#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fstream>
#include <malloc.h>
#include <string>

namespace {

constexpr int kAccounts = 20;
constexpr int kTransactions = 100000;
constexpr int kPayees = 100000 - kAccounts;  // with the transactions: 200k objects with a GID

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-storebench-XXXXXX"));
    return dir;
}

std::shared_ptr<PersistentStore> openStore(const QString& path)
{
    Error e;
    auto s = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
    if (!s)
        qFatal("store: %s", qPrintable(e.message));
    return s;
}

// Fills a context with the book; answers the accounts.
std::vector<TLAccountPtr> fillBook(ManagedObjectContext& ctx, bool withPayees)
{
    std::vector<TLAccountPtr> accounts;
    for (int i = 0; i < kAccounts; ++i) {
        auto a = ctx.insertNewObject<TLAccount>();
        a->setName(QStringLiteral("Account %1").arg(i));
        accounts.push_back(a);
    }
    for (int i = 0; i < kTransactions; ++i) {
        std::shared_ptr<Transaction> t;
        if (i % 3 == 0)
            t = ctx.insertNewObject<DepositTransaction>();
        else
            t = ctx.insertNewObject<WithdrawTransaction>();
        t->setAmount(i % 3 == 0 ? 100.0 + i % 50 : -(10.0 + i % 90));
        t->setDesc(QStringLiteral("Transaction %1").arg(i));
        t->setDate(Date(1.6e9 + i * 600.0));
        t->setStatus(1 + i % 2);
        t->setAccount(accounts[size_t(i % kAccounts)]);
    }
    if (withPayees)
        for (int i = 0; i < kPayees; ++i)
            ctx.insertNewObject<Payee>()->setName(QStringLiteral("Payee %1").arg(i));
    return accounts;
}

struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const QString& path) { sqlite3_open(QFile::encodeName(path).constData(), &db); }
    ~RawDb() { sqlite3_close(db); }
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            qFatal("raw prepare: %s", sqlite3_errmsg(db));
        return st;
    }
};

int storedEntity(const QString& path, const char* name)
{
    RawDb raw(path);
    sqlite3_stmt* st = raw.prepare("SELECT id FROM Z_ENTITIES WHERE name = ?");
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    int id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return id;
}

// One step of a raw insert; a failed step ends the benchmark program, so a
// baseline that stored nothing cannot pass for a fast one.
void stepOrDie(RawDb& raw, sqlite3_stmt* st)
{
    if (sqlite3_step(st) != SQLITE_DONE)
        qFatal("raw insert: %s", sqlite3_errmsg(raw.db));
    sqlite3_reset(st);
}

void execOrDie(RawDb& raw, const char* sql)
{
    if (sqlite3_exec(raw.db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        qFatal("raw %s: %s", sql, sqlite3_errmsg(raw.db));
}

// A file name no earlier run or repetition of this program has used.
QString freshFile(const char* stem)
{
    static int n = 0;
    return benchDir().path() + QStringLiteral("/%1-%2.sqlite").arg(QLatin1String(stem)).arg(n++);
}

// The book's rows written directly, in one transaction (the baseline, and
// the fast way to make the file the read measures use).
void rawFill(RawDb& raw, int account, int deposit, int withdraw, bool withPayees)
{
    execOrDie(raw, "BEGIN IMMEDIATE");
    sqlite3_stmt* acc = raw.prepare("INSERT INTO Z_Account (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, name) VALUES (?,?,?,?,?,?)");
    for (int i = 0; i < kAccounts; ++i) {
        const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
        const QByteArray name = QStringLiteral("Account %1").arg(i).toUtf8();
        sqlite3_bind_int64(acc, 1, i + 1);
        sqlite3_bind_int(acc, 2, account);
        sqlite3_bind_text(acc, 3, gid.constData(), int(gid.size()), SQLITE_TRANSIENT);
        const QByteArray fold = gid.toLower();
        sqlite3_bind_text(acc, 4, fold.constData(), int(fold.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(acc, 5, 1.7e9);
        sqlite3_bind_text(acc, 6, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        stepOrDie(raw, acc);
    }
    sqlite3_finalize(acc);
    sqlite3_stmt* st = raw.prepare(
        "INSERT INTO Z_Transaction (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, amount, \"desc\", date, status, account, account_ent) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < kTransactions; ++i) {
        const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
        const QByteArray fold = gid.toLower();
        const QByteArray desc = QStringLiteral("Transaction %1").arg(i).toUtf8();
        sqlite3_bind_int64(st, 1, i + 1);
        sqlite3_bind_int(st, 2, i % 3 == 0 ? deposit : withdraw);
        sqlite3_bind_text(st, 3, gid.constData(), int(gid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, fold.constData(), int(fold.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 5, 1.7e9);
        sqlite3_bind_double(st, 6, i % 3 == 0 ? 100.0 + i % 50 : -(10.0 + i % 90));
        sqlite3_bind_text(st, 7, desc.constData(), int(desc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 8, 1.6e9 + i * 600.0);
        sqlite3_bind_int(st, 9, 1 + i % 2);
        sqlite3_bind_int64(st, 10, 1 + i % kAccounts);
        sqlite3_bind_int(st, 11, account);
        stepOrDie(raw, st);
    }
    sqlite3_finalize(st);
    if (withPayees) {
        const int payee = storedEntity(QString::fromUtf8(sqlite3_db_filename(raw.db, "main")), "Payee");
        sqlite3_stmt* p = raw.prepare("INSERT INTO Z_Payee (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, name) VALUES (?,?,?,?,?,?)");
        for (int i = 0; i < kPayees; ++i) {
            const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            const QByteArray fold = gid.toLower();
            const QByteArray name = QStringLiteral("Payee %1").arg(i).toUtf8();
            sqlite3_bind_int64(p, 1, i + 1);
            sqlite3_bind_int(p, 2, payee);
            sqlite3_bind_text(p, 3, gid.constData(), int(gid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(p, 4, fold.constData(), int(fold.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(p, 5, 1.7e9);
            sqlite3_bind_text(p, 6, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            stepOrDie(raw, p);
        }
        sqlite3_finalize(p);
    }
    execOrDie(raw, "COMMIT");
}

// The saved book shared by the read benchmarks, written directly so that
// building it does not count in the memory of the measures.
const QString& bookPath()
{
    static const QString path = [] {
        const QString p = benchDir().path() + QStringLiteral("/book.sqlite");
        openStore(p);
        const int withdraw = storedEntity(p, "WithdrawTransaction");
        const int deposit = storedEntity(p, "DepositTransaction");
        const int account = storedEntity(p, "Account");
        RawDb raw(p);
        rawFill(raw, account, deposit, withdraw, true);
        return p;
    }();
    return path;
}

} // namespace

// --- reopen and load every transaction; memory -------------------------------

static void BM_StoreReopenAndLoadAll(benchmark::State& state)
{
    const QString& path = bookPath();
    double heapDelta = 0, hwm = 0;
    for (auto _ : state) {
        const double before = double(mallinfo2().uordblks) / (1024.0 * 1024.0);
        auto ctx = std::make_unique<ManagedObjectContext>(openStore(path));
        auto all = ctx->fetch<Transaction>(FetchRequest(QStringLiteral("Transaction")));
        if (all.size() != size_t(kTransactions))
            state.SkipWithError("wrong count");
        double sum = 0;
        for (const auto& t : all)
            sum += t->amount();
        benchmark::DoNotOptimize(sum);
        heapDelta = double(mallinfo2().uordblks) / (1024.0 * 1024.0) - before;
        hwm = procStatusMB("VmHWM:");
        state.PauseTiming();
        all.clear();
        ctx.reset();
        state.ResumeTiming();
    }
    // Heap held by the context with every transaction loaded, and the
    // process's peak (which includes building the book when run alone).
    state.counters["loaded_heap_MB"] = heapDelta;
    state.counters["process_peak_MB"] = hwm;
}
BENCHMARK(BM_StoreReopenAndLoadAll)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_RawLoadAll(benchmark::State& state)
{
    const QString& path = bookPath();
    for (auto _ : state) {
        RawDb raw(path);
        sqlite3_stmt* st = raw.prepare("SELECT * FROM Z_Transaction");
        double sum = 0;
        int n = 0;
        const int cols = sqlite3_column_count(st);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c)
                benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            sum += sqlite3_column_double(st, 5);
            ++n;
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RawLoadAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- one save of 100k new transactions ---------------------------------------

static void BM_StoreSave100k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshFile("save");
        auto ctx = std::make_unique<ManagedObjectContext>(openStore(path));
        fillBook(*ctx, false);
        state.ResumeTiming();
        if (!ctx->save())
            state.SkipWithError("save failed");
        state.PauseTiming();
        ctx.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTransactions);
}
BENCHMARK(BM_StoreSave100k)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_RawInsert100k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshFile("raw");
        openStore(path);  // the same schema, empty
        const int withdraw = storedEntity(path, "WithdrawTransaction");
        const int deposit = storedEntity(path, "DepositTransaction");
        const int account = storedEntity(path, "Account");
        RawDb raw(path);
        sqlite3_exec(raw.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        rawFill(raw, account, deposit, withdraw, false);
        state.PauseTiming();
        sqlite3_stmt* count = raw.prepare("SELECT count(*) FROM Z_Transaction");
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != kTransactions)
            state.SkipWithError("the raw rows were not stored");
        sqlite3_finalize(count);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTransactions);
}
BENCHMARK(BM_RawInsert100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// --- one account's transactions -----------------------------------------------

static void BM_StoreFetchOneAccount(benchmark::State& state)
{
    ManagedObjectContext ctx(openStore(bookPath()));
    auto accounts = ctx.fetch<TLAccount>(FetchRequest(QStringLiteral("Account"), Predicate::compare("name", Predicate::Eq, "Account 7")));
    for (auto _ : state) {
        auto rows = ctx.fetch<Transaction>(FetchRequest(QStringLiteral("Transaction"), Predicate::compare("account", Predicate::Eq, accounts.at(0)),
                                                        {SortDescriptor(QStringLiteral("date"), false)}));
        if (rows.size() != size_t(kTransactions / kAccounts))
            state.SkipWithError("wrong count");
        state.PauseTiming();
        rows.clear();
        ctx.refreshAllObjects();  // measure loading, not the identity map
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreFetchOneAccount)->Unit(benchmark::kMillisecond);

static void BM_RawFetchOneAccount(benchmark::State& state)
{
    RawDb raw(bookPath());
    sqlite3_stmt* st = raw.prepare("SELECT * FROM Z_Transaction WHERE account = 8 ORDER BY date DESC");
    for (auto _ : state) {
        const int cols = sqlite3_column_count(st);
        int n = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < cols; ++c)
                benchmark::DoNotOptimize(sqlite3_column_value(st, c));
            ++n;
        }
        sqlite3_reset(st);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(st);
}
BENCHMARK(BM_RawFetchOneAccount)->Unit(benchmark::kMillisecond);

// --- sums by kind ---------------------------------------------------------------

static void BM_StoreKindSums(benchmark::State& state)
{
    ManagedObjectContext ctx(openStore(bookPath()));
    for (auto _ : state) {
        double w = ctx.sumForFetchRequest(FetchRequest(QStringLiteral("WithdrawTransaction")), QStringLiteral("amount"));
        double d = ctx.sumForFetchRequest(FetchRequest(QStringLiteral("DepositTransaction")), QStringLiteral("amount"));
        qint64 c = ctx.countForFetchRequest(FetchRequest(QStringLiteral("Transaction"), Predicate::compare("status", Predicate::Eq, 2)));
        benchmark::DoNotOptimize(w + d + double(c));
    }
}
BENCHMARK(BM_StoreKindSums)->Unit(benchmark::kMillisecond);

static void BM_RawKindSums(benchmark::State& state)
{
    const int withdraw = storedEntity(bookPath(), "WithdrawTransaction");
    const int deposit = storedEntity(bookPath(), "DepositTransaction");
    RawDb raw(bookPath());
    sqlite3_stmt* s = raw.prepare("SELECT total(amount) FROM Z_Transaction WHERE Z_ENT = ?");
    sqlite3_stmt* c = raw.prepare("SELECT count(*) FROM Z_Transaction WHERE status = 2");
    for (auto _ : state) {
        double total = 0;
        for (int ent : {withdraw, deposit}) {
            sqlite3_bind_int(s, 1, ent);
            sqlite3_step(s);
            total += sqlite3_column_double(s, 0);
            sqlite3_reset(s);
        }
        sqlite3_step(c);
        total += sqlite3_column_double(c, 0);
        sqlite3_reset(c);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(s);
    sqlite3_finalize(c);
}
BENCHMARK(BM_RawKindSums)->Unit(benchmark::kMillisecond);

// --- a GID in any letter case among 200k objects ----------------------------------

static QStringList someGIDs()
{
    RawDb raw(bookPath());
    sqlite3_stmt* st = raw.prepare("SELECT GID FROM Z_Payee WHERE Z_PK % 997 = 0 UNION ALL SELECT GID FROM Z_Transaction WHERE Z_PK % 997 = 0");
    QStringList out;
    while (sqlite3_step(st) == SQLITE_ROW)
        out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))).toLower();
    sqlite3_finalize(st);
    return out;
}

static void BM_StoreGIDLookupAnyCase(benchmark::State& state)
{
    const QStringList gids = someGIDs();
    ManagedObjectContext ctx(openStore(bookPath()));
    int i = 0;
    for (auto _ : state) {
        auto found = ctx.executeFetchRequest(FetchRequest(QStringLiteral("SyncObject"),
                                                          Predicate::compare("GID", Predicate::Eq, gids[i++ % gids.size()], Predicate::CaseInsensitive)));
        if (found.size() != 1)
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_StoreGIDLookupAnyCase)->Unit(benchmark::kMicrosecond);

static void BM_RawGIDLookup(benchmark::State& state)
{
    const QStringList gids = someGIDs();
    RawDb raw(bookPath());
    sqlite3_stmt* a = raw.prepare("SELECT * FROM Z_Transaction WHERE GID_fold = ?");
    sqlite3_stmt* b = raw.prepare("SELECT * FROM Z_Payee WHERE GID_fold = ?");
    int i = 0;
    for (auto _ : state) {
        const QByteArray g = gids[i++ % gids.size()].toUtf8();
        int n = 0;
        for (sqlite3_stmt* st : {a, b}) {
            sqlite3_bind_text(st, 1, g.constData(), int(g.size()), SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW)
                ++n;
            sqlite3_reset(st);
        }
        if (n != 1)
            state.SkipWithError("not found");
    }
    sqlite3_finalize(a);
    sqlite3_finalize(b);
}
BENCHMARK(BM_RawGIDLookup)->Unit(benchmark::kMicrosecond);

// --- the record and its diff for one change ---------------------------------------

static void BM_RecordAndDiffPerChange(benchmark::State& state)
{
    ManagedObjectContext ctx(openStore(bookPath()));
    auto rows = ctx.fetch<WithdrawTransaction>(FetchRequest(QStringLiteral("WithdrawTransaction"), {}, {}));
    auto t = rows.at(0);
    auto cat = ctx.insertNewObject<TLCategory>();
    cat->setName(QStringLiteral("Groceries"));
    for (int i = 0; i < 2; ++i) {
        auto line = ctx.insertNewObject<CategoryAssigment>();
        line->setCategory(cat);
        line->setAmount(5);
        line->setTransaction(t);
    }
    int n = 0;
    for (auto _ : state) {
        t->saveObjectDataXML();
        t->setDesc(QStringLiteral("edited %1").arg(n++));
        auto diff = t->diffSavedObjectDataXML();
        auto full = t->objectDataXML();
        benchmark::DoNotOptimize(diff);
        benchmark::DoNotOptimize(full);
    }
}
BENCHMARK(BM_RecordAndDiffPerChange)->Unit(benchmark::kMicrosecond);
