// The object store on a generated book: 100k transactions over 20 accounts,
// each measure beside raw SQLite doing the same work in the plainest way (the
// same rows, schema and connection settings, prepared statements, one
// transaction): the floor the store is measured against.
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

// The values of the book's rows, made before a raw write starts: the store's
// save finds its objects' values made too (their GIDs among them).
struct RawRow {
    QByteArray gid, fold, text;
};
struct RawBook {
    std::vector<RawRow> accounts, transactions, payees;
};

RawBook makeRawBook(bool withPayees)
{
    auto rows = [](int n, const QString& stem) {
        std::vector<RawRow> out;
        out.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            out.push_back({gid, gid.toLower(), stem.arg(i).toUtf8()});
        }
        return out;
    };
    return {rows(kAccounts, QStringLiteral("Account %1")), rows(kTransactions, QStringLiteral("Transaction %1")),
            withPayees ? rows(kPayees, QStringLiteral("Payee %1")) : std::vector<RawRow>()};
}

// The connection settings the store writes with (PersistentStore::open): the
// log, a full sync at each commit, and a page cache large enough for a big
// save's pages.
void useStoreSettings(RawDb& raw)
{
    execOrDie(raw, "PRAGMA journal_mode=WAL");
    execOrDie(raw, "PRAGMA synchronous=FULL");
    execOrDie(raw, "PRAGMA cache_size=-65536");
}

void bindText(sqlite3_stmt* st, int column, const QByteArray& text)
{
    sqlite3_bind_text(st, column, text.constData(), int(text.size()), SQLITE_STATIC);
}

// The book's rows written directly, in one transaction with one prepared
// statement a table (the floor, and the fast way to make the file the read
// measures use).
void rawFill(RawDb& raw, const RawBook& book, int account, int deposit, int withdraw)
{
    execOrDie(raw, "BEGIN IMMEDIATE");
    sqlite3_stmt* acc = raw.prepare("INSERT INTO Z_Account (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, name) VALUES (?,?,?,?,?,?)");
    for (int i = 0; i < int(book.accounts.size()); ++i) {
        const RawRow& r = book.accounts[size_t(i)];
        sqlite3_bind_int64(acc, 1, i + 1);
        sqlite3_bind_int(acc, 2, account);
        bindText(acc, 3, r.gid);
        bindText(acc, 4, r.fold);
        sqlite3_bind_double(acc, 5, 1.7e9);
        bindText(acc, 6, r.text);
        stepOrDie(raw, acc);
    }
    sqlite3_finalize(acc);
    sqlite3_stmt* st = raw.prepare(
        "INSERT INTO Z_Transaction (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, amount, \"desc\", date, status, account, account_ent) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < int(book.transactions.size()); ++i) {
        const RawRow& r = book.transactions[size_t(i)];
        sqlite3_bind_int64(st, 1, i + 1);
        sqlite3_bind_int(st, 2, i % 3 == 0 ? deposit : withdraw);
        bindText(st, 3, r.gid);
        bindText(st, 4, r.fold);
        sqlite3_bind_double(st, 5, 1.7e9);
        sqlite3_bind_double(st, 6, i % 3 == 0 ? 100.0 + i % 50 : -(10.0 + i % 90));
        bindText(st, 7, r.text);
        sqlite3_bind_double(st, 8, 1.6e9 + i * 600.0);
        sqlite3_bind_int(st, 9, 1 + i % 2);
        sqlite3_bind_int64(st, 10, 1 + i % kAccounts);
        sqlite3_bind_int(st, 11, account);
        stepOrDie(raw, st);
    }
    sqlite3_finalize(st);
    if (!book.payees.empty()) {
        const int payee = storedEntity(QString::fromUtf8(sqlite3_db_filename(raw.db, "main")), "Payee");
        sqlite3_stmt* p = raw.prepare("INSERT INTO Z_Payee (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, name) VALUES (?,?,?,?,?,?)");
        for (int i = 0; i < int(book.payees.size()); ++i) {
            const RawRow& r = book.payees[size_t(i)];
            sqlite3_bind_int64(p, 1, i + 1);
            sqlite3_bind_int(p, 2, payee);
            bindText(p, 3, r.gid);
            bindText(p, 4, r.fold);
            sqlite3_bind_double(p, 5, 1.7e9);
            bindText(p, 6, r.text);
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
        rawFill(raw, makeRawBook(true), account, deposit, withdraw);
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
        const RawBook book = makeRawBook(false);
        auto raw = std::make_unique<RawDb>(path);
        useStoreSettings(*raw);
        state.ResumeTiming();
        rawFill(*raw, book, account, deposit, withdraw);
        state.PauseTiming();
        sqlite3_stmt* count = raw->prepare("SELECT count(*) FROM Z_Transaction");
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != kTransactions)
            state.SkipWithError("the raw rows were not stored");
        sqlite3_finalize(count);
        raw.reset();  // the close copies the log into the file, as the store's does, untimed in both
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
//
// The store remembers the totals it summed, and keeps them in the file (one
// row a total, which triggers drop whenever a row of its table is written):
// once summed, a total is looked up, not summed again. The floor does the
// same in plain SQL: it asks whether the file changed, then reads the kept
// totals by their keys. BM_RawKindSumsOverRows sums the rows themselves, the
// work the kept totals save a reader.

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

// The keys of the three totals as the store keeps them in the book's file.
static std::vector<QByteArray> keptKindSumKeys()
{
    {
        ManagedObjectContext ctx(openStore(bookPath()));
        ctx.sumForFetchRequest(FetchRequest(QStringLiteral("WithdrawTransaction")), QStringLiteral("amount"));
        ctx.sumForFetchRequest(FetchRequest(QStringLiteral("DepositTransaction")), QStringLiteral("amount"));
        ctx.countForFetchRequest(FetchRequest(QStringLiteral("Transaction"), Predicate::compare("status", Predicate::Eq, 2)));
        ctx.save();  // nothing to write: the totals summed go into the file
    }
    RawDb raw(bookPath());
    sqlite3_stmt* st = raw.prepare("SELECT key FROM Z_SAVED_TOTALS WHERE tbl = 'Z_Transaction'");
    std::vector<QByteArray> keys;
    while (sqlite3_step(st) == SQLITE_ROW)
        keys.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return keys;
}

static void BM_RawKindSums(benchmark::State& state)
{
    const std::vector<QByteArray> keys = keptKindSumKeys();
    if (keys.size() != 3) {
        state.SkipWithError("the file keeps no three totals");
        return;
    }
    RawDb raw(bookPath());
    sqlite3_stmt* version = raw.prepare("PRAGMA data_version");
    sqlite3_stmt* kept = raw.prepare("SELECT total, compensation FROM Z_SAVED_TOTALS WHERE key = ?");
    for (auto _ : state) {
        sqlite3_step(version);
        double total = sqlite3_column_double(version, 0);
        sqlite3_reset(version);
        for (const QByteArray& key : keys) {
            bindText(kept, 1, key);
            if (sqlite3_step(kept) == SQLITE_ROW)
                total += sqlite3_column_double(kept, 0) + sqlite3_column_double(kept, 1);
            sqlite3_reset(kept);
        }
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(version);
    sqlite3_finalize(kept);
}
BENCHMARK(BM_RawKindSums)->Unit(benchmark::kMillisecond);

static void BM_RawKindSumsOverRows(benchmark::State& state)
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
BENCHMARK(BM_RawKindSumsOverRows)->Unit(benchmark::kMillisecond);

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
