// Transaction operations through the facade on a stored book of 100k
// transactions (StoredBook.h), each with its events and its save:
//   - a split expense over two accounts with a category split and a tag;
//   - an edit, a clear and a delete of a stored expense;
//   - the commit of a 10k-transaction import through the import frame (a
//     worker that sends batches of 100 to the main thread), beside raw SQLite
//     inserting the same rows with prepared statements in one transaction.
// Every benchmark works on its own copy of the book; an import starts from a
// fresh copy each time. "first_ms" is the first call on a freshly opened book
// (the accounts' balances are counted then); the figure of the row is the
// steady state after it.
#include "StoredBook.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FinanceDataImporter.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/AppSettings.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <atomic>

namespace {

constexpr int kBookTransactions = 100000;
constexpr int kImported = 10000;
constexpr int kImportBatch = 100;

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-transactionsbench-XXXXXX"));
    return dir;
}

const bench_book::StoredBook& sourceBook()
{
    static const bench_book::StoredBook book = bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("source")), kBookTransactions);
    return book;
}

// A copy of the 100k book in a folder of its own.
QString copyOfBook(const QString& name)
{
    const QString folder = benchDir().filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(DataAccessor::storeFileName());
    if (!QFile::copy(sourceBook().path, target))
        qFatal("cannot copy the book");
    return folder;
}

void spin(const std::function<bool()>& until)
{
    QElapsedTimer t;
    t.start();
    while (!until() && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The library's facade opened on a copy of the book, as the program would
// open it, with the objects the operations need at hand.
struct OpenBook {
    TalloraManager* facade = nullptr;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::atomic<int> created{0};
    int events = 0;

    explicit OpenBook(const QString& folder)
    {
        FSHelper::setApplicationDataDirectory(folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        if (!ctx || !facade->dataAccessor()->isStoreAvailable())
            qFatal("the book did not open");
        // "Account 1" ... and "Category 1" ... in that order.
        for (int i = 1; i <= bench_book::kAccounts; ++i)
            accounts.push_back(byName<TLAccount>(ctx, QStringLiteral("Account %1").arg(i)));
        for (int i = 1; i <= bench_book::kCategories; ++i)
            categories.push_back(byName<TLCategory>(ctx, QStringLiteral("Category %1").arg(i)));
        // A screen listening, as the transaction list does.
        for (const QString& e : {tallora_events::TransactionCreated, tallora_events::TransactionChanged, tallora_events::TransactionDeleted})
            TalloraManager::addObserver(this, e, [this](const Notification&) { ++events; });
    }
    template <typename T>
    static std::shared_ptr<T> byName(ManagedObjectContext* ctx, const QString& name)
    {
        FetchRequest r(T::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq, name));
        auto found = ctx->fetch<T>(r);
        if (found.empty())
            qFatal("no %s", qPrintable(name));
        return found.front();
    }
    ~OpenBook()
    {
        TalloraManager::removeObserver(this);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }

    // Stored expenses of the first account with the given status.
    std::vector<std::shared_ptr<Transaction>> expenses(int status, int limit)
    {
        FetchRequest r(Transaction::entityName(), Predicate::entityIs(WithdrawTransaction::entityName())
                                                      && Predicate::compare(QStringLiteral("account"), Predicate::Eq, accounts[0])
                                                      && Predicate::compare(QStringLiteral("status"), Predicate::Eq, status));
        r.fetchLimit = limit;
        return facade->dataAccessor()->managedObjectContext()->fetch<Transaction>(r);
    }
};

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// --- a split expense --------------------------------------------------------------

std::vector<std::shared_ptr<WithdrawTransaction>> createSplitExpense(OpenBook& book, int i)
{
    Error error;
    return book.facade->createSplitedWithdrawTransactionForAccounts(
        {book.accounts[0], book.accounts[1]}, {30.0, 20.0}, QStringLiteral("Groceries %1").arg(i), QStringLiteral("Payee 3"),
        QStringLiteral("USD"), std::nullopt, 50.0, QStringLiteral("USD"), 0.0, Date(1.7e9 + i), {book.categories[0], book.categories[1]},
        {35.0, 15.0}, QString(), {}, QString(), {QStringLiteral("shared")}, QString(), &error);
}

} // namespace

static void BM_SplitExpenseCreate(benchmark::State& state)
{
    OpenBook book(copyOfBook(QStringLiteral("split")));
    QElapsedTimer first;
    first.start();
    if (createSplitExpense(book, 0).size() != 2)
        state.SkipWithError("the split expense was not created");
    state.counters["first_ms"] = msSince(first);
    const int eventsBefore = book.events;
    int i = 1;
    for (auto _ : state) {
        if (createSplitExpense(book, i++).size() != 2) {
            state.SkipWithError("the split expense was not created");
            break;
        }
    }
    // Two "Transaction created" per expense reached the listening screen.
    if (book.events - eventsBefore != 2 * (i - 1))
        state.SkipWithError("the events did not come");
}
BENCHMARK(BM_SplitExpenseCreate)->Unit(benchmark::kMillisecond);

// --- edit, clear and delete of a stored expense -------------------------------------

static void BM_EditExpense(benchmark::State& state)
{
    OpenBook book(copyOfBook(QStringLiteral("edit")));
    auto pool = book.expenses(2, 1000);
    auto edit = [&](size_t i) {
        auto t = pool[i % pool.size()];
        const double amount = 10.0 + double(i % 50);
        return book.facade->editWithdrawTransaction(t, book.accounts[0], QStringLiteral("Edited %1").arg(i), QStringLiteral("Payee 7"), amount,
                                                    QStringLiteral("USD"), 0.0, t->date().value_or(Date(1.7e9)), {book.categories[2]}, {amount}, QString(), {}, QString());
    };
    QElapsedTimer first;
    first.start();
    if (pool.empty() || !edit(0))
        state.SkipWithError("the expense was not edited");
    state.counters["first_ms"] = msSince(first);
    size_t i = 1;
    for (auto _ : state) {
        if (!edit(i++)) {
            state.SkipWithError("the expense was not edited");
            break;
        }
    }
}
BENCHMARK(BM_EditExpense)->Unit(benchmark::kMillisecond);

static void BM_ClearExpense(benchmark::State& state)
{
    OpenBook book(copyOfBook(QStringLiteral("clear")));
    auto pool = book.expenses(1, 5000);
    if (pool.empty()) {
        state.SkipWithError("no uncleared expense");
        return;
    }
    // Clears on the first pass over the pool, unclears on the next, and so on.
    auto toggle = [&](size_t i) {
        auto t = pool[i % pool.size()];
        if (t->status() == 1)
            book.facade->clearTransaction(t);
        else
            book.facade->unclearTransaction(t);
    };
    QElapsedTimer first;
    first.start();
    toggle(0);
    state.counters["first_ms"] = msSince(first);
    if (pool[0]->status() != 2)
        state.SkipWithError("the expense was not cleared");
    size_t i = 1;
    for (auto _ : state)
        toggle(i++);
}
BENCHMARK(BM_ClearExpense)->Unit(benchmark::kMillisecond);

static void BM_DeleteClearedExpense(benchmark::State& state)
{
    OpenBook book(copyOfBook(QStringLiteral("delete")));
    auto pool = book.expenses(2, 10000);
    QElapsedTimer first;
    first.start();
    if (pool.empty()) {
        state.SkipWithError("no cleared expense");
        return;
    }
    book.facade->deleteTransactionWithBalanceRecalculation(pool[0]);
    state.counters["first_ms"] = msSince(first);
    size_t i = 1;
    for (auto _ : state) {
        if (i >= pool.size()) {
            state.SkipWithError("out of expenses to delete");
            break;
        }
        book.facade->deleteTransactionWithBalanceRecalculation(pool[i++]);
    }
    const qint64 left = book.facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(Transaction::entityName()));
    if (left != kBookTransactions - qint64(i))
        state.SkipWithError("the deletions were not stored");
}
BENCHMARK(BM_DeleteClearedExpense)->Unit(benchmark::kMillisecond);

// --- a text search over every account, first call on a freshly opened book ----------

namespace {

const QString kSearchText = QStringLiteral("ntry 424");  // "Entry 424", "Entry 4240" ... 111 rows

struct Collect : SearchThreadDelegate {
    size_t rows = 0;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool) override { rows = result.size(); }
};

// A copy of the book whose user searches every field of the forms.
const QString& searchBook()
{
    static const QString folder = [] {
        const QString f = copyOfBook(QStringLiteral("search"));
        OpenBook book(f);
        auto settings = book.facade->getUser()->appSettings();
        settings->configure();
        for (const char* name : {"useDescriptionInForm", "usePayeeInForm", "useMemo", "useCategoryInForm", "tags"})
            if (auto option = settings->customFormOptionWithName(QString::fromLatin1(name)))
                option->setValue(1);
        book.facade->saveData();
        return f;
    }();
    return folder;
}

} // namespace

// Each iteration opens the book anew (not timed) and times its first search,
// as a user meets it; SQLite beside it runs the same search on its own.
static void BM_FirstTextSearchAllAccounts(benchmark::State& state)
{
    const QString& folder = searchBook();
    size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<OpenBook>(folder);
        auto delegate = std::make_shared<Collect>();
        state.ResumeTiming();
        book->facade->startSearchThreadForAllAccountsTransactions(book->accounts, 127, 3, QStringLiteral("date"), kSearchText, false, delegate);
        state.PauseTiming();
        found = delegate->rows;
        book.reset();
        state.ResumeTiming();
    }
    if (found != 111)
        state.SkipWithError("the search did not find its rows");
    state.counters["found"] = double(found);
}
BENCHMARK(BM_FirstTextSearchAllAccounts)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same search in SQL on a newly opened connection: the payee joined, the
// text sought in the description, notes, payee name and check number, the
// matching rows read with the columns a list shows, newest first.
static void BM_SqliteSameTextSearch(benchmark::State& state)
{
    const QString path = QDir(searchBook()).filePath(DataAccessor::storeFileName());
    int64_t found = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT t.Z_PK, t.GID, t.amount, t.\"desc\", t.notes, t.date, t.status, t.checkbookNumber, p.name "
                           "FROM Z_Transaction t LEFT JOIN Z_Payee p ON p.Z_PK = t.payee "
                           "WHERE t.\"desc\" LIKE ?1 OR t.notes LIKE ?1 OR p.name LIKE ?1 OR t.checkbookNumber LIKE ?1 ORDER BY t.date DESC",
                           -1, &st, nullptr);
        const QByteArray pattern = ("%" + kSearchText + "%").toUtf8();
        sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        found = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++found;
            benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    if (found != 111)
        state.SkipWithError("the search did not find its rows");
    state.counters["found"] = double(found);
}
BENCHMARK(BM_SqliteSameTextSearch)->Unit(benchmark::kMillisecond);

// --- memory of the whole book in objects ---------------------------------------------

namespace {

// Resident and peak resident memory of this process, in MiB.
std::pair<double, double> residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    double rss = 0, peak = 0;
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() >= 2 && parts[0] == "VmRSS:")
                rss = parts[1].toDouble() / 1024.0;
            if (parts.size() >= 2 && parts[0] == "VmHWM:")
                peak = parts[1].toDouble() / 1024.0;
        }
    return {rss, peak};
}

} // namespace

// Every transaction of the book and its category line held as objects, as an
// all-accounts list holds them: what the objects cost per transaction.
static void BM_HoldBookWithCategoryLines(benchmark::State& state)
{
    const QString folder = copyOfBook(QStringLiteral("hold"));
    double perTransaction = 0, heldMiB = 0, peakMiB = 0;
    for (auto _ : state) {
        auto book = std::make_unique<OpenBook>(folder);
        const double before = residentMiB().first;
        size_t lines = 0;
        std::vector<std::shared_ptr<Transaction>> all;
        for (const auto& a : book->accounts)
            for (auto& t : a->transactionsHistory()) {
                lines += t->categoriesAssigments().size();
                all.push_back(std::move(t));
            }
        const auto [after, peak] = residentMiB();
        heldMiB = after - before;
        peakMiB = peak;
        perTransaction = heldMiB * 1024.0 * 1024.0 / double(all.size());
        if (all.size() != size_t(kBookTransactions) || lines != all.size())
            state.SkipWithError("the book was not held whole");
        state.PauseTiming();
        all.clear();
        book.reset();
        state.ResumeTiming();
    }
    state.counters["held_MiB"] = heldMiB;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["bytes_per_transaction"] = perTransaction;
}
BENCHMARK(BM_HoldBookWithCategoryLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- the commit of an import ---------------------------------------------------------

namespace {

// What a file importer commits for each row of a statement: an expense with
// its payee and category line, announced, in batches on the main thread.
class StatementImporter : public FinanceDataImporter {
public:
    StatementImporter(OpenBook& book) : m_book(book) {}

    bool import() override
    {
        TalloraManager* facade = m_book.facade;
        auto account = m_book.accounts[2];     // "Account 3"
        auto category = m_book.categories[3];  // "Category 4"
        for (int done = 0; done < kImported; done += kImportBatch) {
            TalloraManager::performImportStepOnMainThread([&, done] {
                DataAccessor* da = facade->dataAccessor();
                auto payee = facade->fetchPayeeWithName(QStringLiteral("Payee 11"), facade->getUser());
                for (int i = done; i < done + kImportBatch; ++i) {
                    const double amount = -(3.0 + i % 70);
                    auto t = da->createWithdrawTransactionForAccount(account, QStringLiteral("Statement line %1").arg(i), QString(),
                                                                     QStringLiteral("USD"), amount, 1.0, amount, 0.0, Date(1.69e9 + i * 60.0));
                    if (!t)
                        return;
                    t->setPayee(payee);
                    facade->addCategories({category}, {amount}, t);
                    facade->postNotificationName(tallora_events::TransactionCreated, t);
                    ++m_book.created;
                }
            });
        }
        return m_book.created == kImported;
    }
    std::vector<ObjectPtr> linkedAccountsArray() const override { return {m_book.accounts[2]}; }
    QString importSourceURL() const override { return QStringLiteral("file:///home/user/Statements/statement.ofx"); }

private:
    OpenBook& m_book;
};

} // namespace

static void BM_ImportCommit10kThroughTheImportFrame(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<OpenBook>(copyOfBook(QStringLiteral("import")));
        state.ResumeTiming();
        bool done = false;
        OptionalError result;
        book->facade->importDataFromImporterAsync(std::make_shared<StatementImporter>(*book), [&](const OptionalError& e) {
            result = e;
            done = true;
        });
        spin([&] { return done; });
        state.PauseTiming();
        const qint64 stored = book->facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(Transaction::entityName()));
        if (!done || result || stored != kBookTransactions + kImported)
            state.SkipWithError("the import was not committed");
        book.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = kImported;
}
BENCHMARK(BM_ImportCommit10kThroughTheImportFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_RawSqliteInsert10k(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = QDir(copyOfBook(QStringLiteral("raw"))).filePath(DataAccessor::storeFileName());
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        const int accountEnt = bench_book::storedEntityId(db, "BankChequeAccount");
        const int payeeEnt = bench_book::storedEntityId(db, "Payee");
        const int categoryEnt = bench_book::storedEntityId(db, "Category");
        const int lineEnt = bench_book::storedEntityId(db, "CategoryAssigment");
        const int withdrawEnt = bench_book::storedEntityId(db, "WithdrawTransaction");
        const qint64 account = bench_book::pkByName(db, "Z_Account", "Account 3");
        const qint64 payee = bench_book::pkByName(db, "Z_Payee", "Payee 11");
        const qint64 category = bench_book::pkByName(db, "Z_Category", "Category 4");
        state.ResumeTiming();
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        sqlite3_stmt* tr = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Z_Transaction (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, amount, \"desc\", notes, date, status, "
                           "fee, originalCurrency, originalAmount, originalExchangeRate, account, account_ent, payee, payee_ent) "
                           "VALUES (?,?,?,?,?,?,?,'',?,1,0,'USD',?,1,?,?,?,?)",
                           -1, &tr, nullptr);
        sqlite3_stmt* line = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO Z_CategoryAssigment (Z_PK, Z_ENT, assigmentNumber, amount, category, category_ent, \"transaction\", "
                           "transaction_ent) VALUES (?,?,0,?,?,?,?,?)",
                           -1, &line, nullptr);
        if (!tr || !line) {
            state.SkipWithError(sqlite3_errmsg(db));
            break;
        }
        const qint64 firstTr = bench_book::maxPk(db, "Z_Transaction") + 1;
        const qint64 firstLine = bench_book::maxPk(db, "Z_CategoryAssigment") + 1;
        for (int i = 0; i < kImported; ++i) {
            const double amount = -(3.0 + i % 70);
            const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            const QByteArray fold = gid.toLower();
            const QByteArray desc = QStringLiteral("Statement line %1").arg(i).toUtf8();
            sqlite3_bind_int64(tr, 1, firstTr + i);
            sqlite3_bind_int(tr, 2, withdrawEnt);
            sqlite3_bind_text(tr, 3, gid.constData(), int(gid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(tr, 4, fold.constData(), int(fold.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(tr, 5, 1.7e9 + i);
            sqlite3_bind_double(tr, 6, amount);
            sqlite3_bind_text(tr, 7, desc.constData(), int(desc.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(tr, 8, 1.69e9 + i * 60.0);
            sqlite3_bind_double(tr, 9, amount);
            sqlite3_bind_int64(tr, 10, account);
            sqlite3_bind_int(tr, 11, accountEnt);
            sqlite3_bind_int64(tr, 12, payee);
            sqlite3_bind_int(tr, 13, payeeEnt);
            if (sqlite3_step(tr) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            sqlite3_reset(tr);
            sqlite3_bind_int64(line, 1, firstLine + i);
            sqlite3_bind_int(line, 2, lineEnt);
            sqlite3_bind_double(line, 3, amount);
            sqlite3_bind_int64(line, 4, category);
            sqlite3_bind_int(line, 5, categoryEnt);
            sqlite3_bind_int64(line, 6, firstTr + i);
            sqlite3_bind_int(line, 7, withdrawEnt);
            if (sqlite3_step(line) != SQLITE_DONE) {
                state.SkipWithError(sqlite3_errmsg(db));
                break;
            }
            sqlite3_reset(line);
        }
        sqlite3_finalize(tr);
        sqlite3_finalize(line);
        if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError(sqlite3_errmsg(db));
        state.PauseTiming();
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Z_Transaction", -1, &count, nullptr);
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != kBookTransactions + kImported)
            state.SkipWithError("the raw rows were not stored");
        sqlite3_finalize(count);
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["rows"] = kImported;
}
BENCHMARK(BM_RawSqliteInsert10k)->Unit(benchmark::kMillisecond)->Iterations(5);
