// Reading the ledger on a generated book: 100k transactions over 20 accounts
// (one of them holding 20k), each measure beside a plain SQL scan of the same
// rows in the same run.
#include "core/manager/SearchManager.h"
#include "core/manager/TransactionSort.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/manager/TransactionsByMonthModel.h"
#include "core/foundation/FacadeServices.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int kAccounts = 20;
constexpr int kTransactions = 100000;
// Taken out of kTransactions, not added to it: the remaining 80,000 are dealt over the other 19
// accounts, about 4,210 each.
constexpr int kBigAccount = 20000;

// The current user, with the transaction forms' fields all in use, so that
// free-text searches look at every field.
struct BenchFacade : FacadeServices {
    std::shared_ptr<User> user;
    std::shared_ptr<User> getUser() override { return user; }
    // Only the user is real here. The book is saved through its own context, so there is no
    // accessor or fetch helper to hand out, and code that needs one cannot be measured on this
    // facade.
    DataAccessor* dataAccessor() override { return nullptr; }
    FetchHelper* fetchHelper() override { return nullptr; }
    bool saveData() override { return false; }
    void postNotificationName(const QString&, const ObjectPtr&, const QVariantMap&) override {}
    QStringList currenciesToDisplayArray() override { return {}; }
};

// Fills a real store file once, then keeps the accounts and transactions in memory for the
// measures. Members are destroyed in reverse order: the object lists go before the context, and
// the context before the folder that holds its file.
struct Book {
    BenchFacade facade;
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/tallora-ledgerbench-XXXXXX")};
    QString path;
    std::unique_ptr<ManagedObjectContext> ctx;
    std::vector<TLAccountPtr> accounts;
    std::vector<std::shared_ptr<Transaction>> all;

    Book()
    {
        path = dir.filePath(QStringLiteral("ipadTallora.sqlite"));
        Error e;
        auto store = PersistentStore::open(path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
        ctx = std::make_unique<ManagedObjectContext>(store);
        facade.user = ctx->insertNewObject<User>();
        auto settings = ctx->insertNewObject<AppSettings>();
        facade.user->setAppSettings(settings);
        settings->configure();
        // Hands out the address of a member, so the book must neither move nor go away while
        // services are in use; the static in book() sees to that.
        FacadeServices::setShared(&facade);
        for (int i = 0; i < kAccounts; ++i) {
            auto a = ctx->insertNewObject<TLAccount>();
            a->setName(QStringLiteral("Account %1").arg(i));
            a->setCurrencyName(QStringLiteral("USD"));
            a->setOpeningBalance(1000);
            a->setBalanceDisplayMode(1);
            accounts.push_back(a);
        }
        std::vector<std::shared_ptr<Payee>> payees;
        // The accented name belongs to every eighth transaction, 12,500 in all, and the text
        // search below looks for it typed without the accent.
        for (const char* n : {"Caf\u00e9 Central", "Grocer", "Landlord", "Power Co", "Bookshop", "Bakery", "Garage", "Cinema"}) {
            auto p = ctx->insertNewObject<Payee>();
            p->setName(QString::fromUtf8(n));
            payees.push_back(p);
        }
        std::vector<std::shared_ptr<TLCategory>> categories;
        for (const char* n : {"Food", "Rent", "Utilities", "Leisure", "Car"}) {
            auto c = ctx->insertNewObject<TLCategory>();
            c->setName(QString::fromLatin1(n));
            categories.push_back(c);
        }
        for (int i = 0; i < kTransactions; ++i) {
            std::shared_ptr<Transaction> t;
            if (i % 3 == 0)
                t = ctx->insertNewObject<DepositTransaction>();
            else
                t = ctx->insertNewObject<WithdrawTransaction>();
            // Every third row is a deposit of 100 to 149. The others are withdrawals whose cents
            // come from the index: row 1 gives -11.01 and row 95 gives -15.95.
            t->setAmount(i % 3 == 0 ? 100.0 + i % 50 : -(10.0 + i % 90) - (i % 100) / 100.0);
            t->setDesc(QStringLiteral("Transaction %1").arg(i));
            // Scatters the dates over ten-minute slots, so creation order is not date order: row 1
            // takes slot 7919 and row 13 slot 2947. 7919 shares no factor with 100,000, so no two
            // rows get the same slot. The product is an int and reaches about 792 million; a count
            // above some 271,000 would overflow it.
            t->setDate(Date(1.6e9 + double((i * 7919) % kTransactions) * 600.0));
            t->setObjectCreationDate(Date(1.7e9 + i));
            t->setStatus(1 + i % 2);
            t->setCheckbookNumber(QString::number(i % 500));
            t->setPayee(payees[size_t(i % payees.size())]);
            // Each transaction gets exactly one category line, so the store holds another 100,000
            // objects besides the transactions.
            auto line = ctx->insertNewObject<CategoryAssigment>();
            line->setCategory(categories[size_t(i % categories.size())]);
            line->setTransaction(t);
            // Account 0 holds 20k, the others share the rest.
            const size_t account = i < kBigAccount ? 0 : 1 + size_t(i % (kAccounts - 1));
            t->setAccount(accounts[account]);
            all.push_back(t);
        }
        // Balances worked out while the rows were being added must not carry over into the
        // measures.
        for (auto& a : accounts)
            a->invalidateBalanceCache();
        // One save writes the whole book. A failure ends the run, since the SQL scans read the
        // file and would otherwise be compared with rows that exist only in memory.
        if (!ctx->save(&e))
            qFatal("save: %s", qPrintable(e.message));
    }
};

// Built on the first call and shared by every benchmark after it, so that the long fill is paid
// once. A benchmark that changes its objects must put them back.
Book& book()
{
    static Book b;
    return b;
}

// Keeps its own copy of the answer, so the rows remain usable after the search that delivered them
// has ended.
struct Collect : SearchThreadDelegate {
    std::vector<std::shared_ptr<Transaction>> rows;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool) override { rows = result; }
};

// The plain scan: every transaction row with the columns the lists read.
void sqlScan(benchmark::State& state, const char* where)
{
    sqlite3* db = nullptr;
    // Opens a second, read-only connection to the book's file; the call to book() also makes sure
    // the file has been written.
    sqlite3_open_v2(QFile::encodeName(book().path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The condition is glued on as it stands, so it must be empty or begin with a space. The word
    // desc is quoted because it is an SQL keyword.
    const QByteArray sql = QByteArray("SELECT Z_PK, GID, amount, \"desc\", date, status, checkbookNumber, account FROM Z_Transaction") + where;
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        // Prepared anew in each pass, so compiling the statement counts in the scan's time.
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        int64_t n = 0;
        double sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++n;
            sum += sqlite3_column_double(st, 2);
            // Fetches the description as text in every row, so the scan pays for reading strings
            // and not just for stepping through rows.
            benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(sum);
        state.counters["rows"] = double(n);
    }
    sqlite3_close(db);
}

void BM_SqlScan_All(benchmark::State& state) { sqlScan(state, ""); }
void BM_SqlScan_Account20k(benchmark::State& state) { sqlScan(state, " WHERE account = 1 ORDER BY date"); }

// A search as a list starts it, until its delegate has the answer (the
// search runs on the manager's worker and answers on the main loop).
size_t searchAll(SearchThreadsManager& manager, const QString& sortBy, const QString& text, bool asc, const std::shared_ptr<Collect>& delegate)
{
    // Emptied first, so that rows left from the previous pass cannot be counted as this search's
    // answer.
    delegate->rows.clear();
    manager.startSearchThreadForAllAccountsTransactions(book().accounts, 127, 3, sortBy, text, asc, delegate);
    if (!manager.waitUntilIdle(120000))
        qFatal("the search did not answer");
    return delegate->rows.size();
}

void BM_TextSearchAllAccounts(benchmark::State& state)
{
    book();  // made outside the timed part
    SearchThreadsManager manager;
    auto delegate = std::make_shared<Collect>();
    for (auto _ : state)
        state.counters["found"] = double(searchAll(manager, QStringLiteral("date"), QStringLiteral("cafe"), false, delegate));
}

// Deposits start at 100, so all 33,334 of them are above the 95 asked for.
void BM_AmountExpressionSearch(benchmark::State& state)
{
    book();  // made outside the timed part
    SearchThreadsManager manager;
    auto delegate = std::make_shared<Collect>();
    for (auto _ : state)
        state.counters["found"] = double(searchAll(manager, QStringLiteral("date"), QStringLiteral(">95"), false, delegate));
}

void BM_Sort(benchmark::State& state)
{
    const auto field = TransactionSort::Field(state.range(0));
    for (auto _ : state) {
        // Sorting is done in place, so each pass takes a fresh copy in creation order; otherwise
        // later passes would sort a list already in order. The copy is part of the time.
        auto list = book().all;
        TransactionSort::sortTransactions(list, field, true);
        benchmark::DoNotOptimize(list.data());
    }
}

void BM_MonthModelFill(benchmark::State& state)
{
    SearchThreadsManager manager;
    auto delegate = std::make_shared<Collect>();
    // The rows come from one search before the loop, latest first, so the timed part is only the
    // filling of a new model.
    searchAll(manager, QStringLiteral("date"), QString(), false, delegate);
    state.counters["rows"] = double(delegate->rows.size());
    for (auto _ : state) {
        TLTransactionsByMonthModelController model;
        model.setIsSortByDate(true);
        model.clear();
        model.addObjectsFromArray(delegate->rows);
        benchmark::DoNotOptimize(model.transactions()->size());
    }
}

// A list sorted by anything but the date: the plain rows of the base model.
void BM_ListModelFillByPayee(benchmark::State& state)
{
    SearchThreadsManager manager;
    auto delegate = std::make_shared<Collect>();
    // An empty search text again, but sorted by payee; the model below is never told to sort by
    // date, which is what sets this apart from the month fill.
    searchAll(manager, QStringLiteral("payee.name"), QString(), true, delegate);
    state.counters["rows"] = double(delegate->rows.size());
    for (auto _ : state) {
        TLTransactionsByMonthModelController model;
        model.clear();
        model.addObjectsFromArray(delegate->rows);
        benchmark::DoNotOptimize(model.transactions()->size());
    }
}

void BM_MonthModelInsertOne(benchmark::State& state)
{
    TLTransactionsByMonthModelController model;
    model.setIsSortByDate(true);
    model.addObjectsFromArray(book().all);
    // Asks for the flat list once before timing and lets go of it at once, so the loop runs with
    // no outside holder of that list.
    auto flat = model.transactions();
    flat.reset();
    // Its date falls in slot 60055 of 100,000, so the row is taken out of and put back into the
    // inside of the range, not at an end.
    auto t = book().all[12345];
    for (auto _ : state) {
        // Removing and adding the same transaction leaves the model with the same rows, so every
        // pass starts from equal content.
        model.removeObject(t);
        model.addObject(t);
        benchmark::DoNotOptimize(model.transactions()->size());
    }
}

void BM_RunningBalances20k(benchmark::State& state)
{
    // Account 0 is the one with 20,000 transactions. The results object is made once, and each
    // pass loads it again.
    auto results = TransactionsBalanceResults::createWithAccount(book().accounts[0]);
    for (auto _ : state)
        results->load();
}

} // namespace

// Benchmarks run in the order they are registered, so in a full run this scan builds the shared
// book before its own timing starts.
BENCHMARK(BM_SqlScan_All)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextSearchAllAccounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AmountExpressionSearch)->Unit(benchmark::kMillisecond);
// Six runs, one for each value from 0 to 5, which BM_Sort casts to a sort field. A field numbered
// outside that range is not measured until the range is widened.
BENCHMARK(BM_Sort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthModelFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListModelFillByPayee)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthModelInsertOne)->Unit(benchmark::kMicrosecond);
// Registered next to the running balances, so that the single-account scan and the load it is
// compared with appear together in the results.
BENCHMARK(BM_SqlScan_Account20k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunningBalances20k)->Unit(benchmark::kMillisecond);
