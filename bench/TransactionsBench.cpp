// Transaction operations through the facade on a stored book of 100k
// transactions (StoredBook.h), each with its events and its save:
//   - a split expense over two accounts with a category split and a tag;
//   - an edit, a clear and a delete of a stored expense;
//   - the commit of a 10k-transaction import through the import frame (a
//     worker that sends batches of 100 to the main thread), beside raw SQLite
//     inserting the same rows with prepared statements in one transaction.
//   - the first text search over every account, beside SQLite doing the
//     same search, and the whole book as the all-accounts list;
//   - the memory of the whole book (100k and 1M) as the all-accounts list
//     holds it, before and after scrolling through it, and of one account
//     (20k and 200k rows) as its grouped list and its register hold it.
// Every iteration runs in a new process of this program (FreshProcess.h) on
// a new copy of the book, as a user meets it after starting the program.
// The time of a row is the first call; "steady_ms" is the mean of the calls
// after it in the same process.
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "OpenList.h"
#include "StoredBook.h"

#include "app/transactions/lists/TLTransactionListTableViewController.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/lists/TransactionsTableViewController.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FinanceDataImporter.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/AppSettings.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/PersistentStore.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Snapshot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <map>

using bench_fresh::runFresh;

namespace {

constexpr int kBookTransactions = 100000;
constexpr int kMillionBook = 1000000;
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


constexpr int kSteadyCalls = 20;

const bool kSplitMeasure = bench_fresh::registerMeasure("split", [](const QString& folder) {
    OpenBook book(folder);
    auto f = bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        const int before = book.events;
        if (createSplitExpense(book, i).size() != 2)
            return QStringLiteral("the split expense was not created");
        // Two "Transaction created" reached the listening screen.
        return book.events - before == 2 ? QString() : QStringLiteral("the events did not come");
    });
    return f;
});

const bool kEditMeasure = bench_fresh::registerMeasure("edit", [](const QString& folder) {
    OpenBook book(folder);
    auto pool = book.expenses(2, kSteadyCalls + 1);
    return bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        if (size_t(i) >= pool.size())
            return QStringLiteral("no stored expense to edit");
        auto t = pool[size_t(i)];
        const double amount = 10.0 + double(i % 50);
        const bool edited = book.facade->editWithdrawTransaction(t, book.accounts[0], QStringLiteral("Edited %1").arg(i), QStringLiteral("Payee 7"),
                                                                 amount, QStringLiteral("USD"), 0.0, t->date().value_or(Date(1.7e9)),
                                                                 {book.categories[2]}, {amount}, QString(), {}, QString()) != nullptr;
        return edited && t->desc() == QStringLiteral("Edited %1").arg(i) ? QString() : QStringLiteral("the expense was not edited");
    });
});

const bool kClearMeasure = bench_fresh::registerMeasure("clear", [](const QString& folder) {
    OpenBook book(folder);
    auto pool = book.expenses(1, kSteadyCalls + 1);
    return bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        if (size_t(i) >= pool.size())
            return QStringLiteral("no uncleared expense");
        book.facade->clearTransaction(pool[size_t(i)]);
        return pool[size_t(i)]->status() == 2 ? QString() : QStringLiteral("the expense was not cleared");
    });
});

const bool kDeleteMeasure = bench_fresh::registerMeasure("delete", [](const QString& folder) {
    OpenBook book(folder);
    auto pool = book.expenses(2, kSteadyCalls + 1);
    ManagedObjectContext* ctx = book.facade->dataAccessor()->managedObjectContext();
    auto f = bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        if (size_t(i) >= pool.size())
            return QStringLiteral("no cleared expense");
        book.facade->deleteTransactionWithBalanceRecalculation(pool[size_t(i)]);
        return QString();
    });
    if (ctx->countForFetchRequest(FetchRequest(Transaction::entityName())) != kBookTransactions - (kSteadyCalls + 1))
        f[QStringLiteral("failure")] = QStringLiteral("the deletions were not stored");
    return f;
});

} // namespace

// --- a split expense, an edit, a clear and a delete, each in a fresh process ----------

static void BM_SplitExpenseCreate(benchmark::State& state)
{
    runFresh(state, "split", [] { return copyOfBook(QStringLiteral("split")); });
}
BENCHMARK(BM_SplitExpenseCreate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_EditExpense(benchmark::State& state)
{
    runFresh(state, "edit", [] { return copyOfBook(QStringLiteral("edit")); });
}
BENCHMARK(BM_EditExpense)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_ClearExpense(benchmark::State& state)
{
    runFresh(state, "clear", [] { return copyOfBook(QStringLiteral("clear")); });
}
BENCHMARK(BM_ClearExpense)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_DeleteClearedExpense(benchmark::State& state)
{
    runFresh(state, "delete", [] { return copyOfBook(QStringLiteral("delete")); });
}
BENCHMARK(BM_DeleteClearedExpense)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// --- a text search over every account, in a fresh process, beside SQLite ------------

namespace {

const QString kSearchText = QStringLiteral("ntry 424");  // "Entry 424", "Entry 4240" ... 111 rows
constexpr size_t kSearchRows = 111;

struct Collect : SearchThreadDelegate {
    size_t rows = 0;
    int calls = 0;
    void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool) override
    {
        rows = result.size();
        ++calls;
    }
};

// A copy of the book whose user searches every field of the forms.
const QString& searchBook()
{
    static const QString folder = [] {
        const QString f = copyOfBook(QStringLiteral("search"));
        OpenBook book(f);
        bench_book::searchEveryField(*book.facade->getUser());
        book.facade->saveData();
        return f;
    }();
    return folder;
}


// The longest time the main loop went without running a 1 ms timer: what a
// window would have been frozen for.
class MainLoopWatch {
public:
    MainLoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
        m_since.start();
    }
    // Counts the gap up to now, so that a block at the very end is seen.
    double longestMs()
    {
        tick();
        return m_longest;
    }

private:
    void tick()
    {
        m_longest = std::max(m_longest, msSince(m_since));
        m_since.restart();
    }
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

// One search through the facade, as the list starts it, until its answer came.
struct TimedSearch {
    double startCallMs = 0;
    double answeredMs = 0;
    double longestBlockMs = 0;
    size_t rows = 0;
};

TimedSearch timedSearch(OpenBook& book, const QString& text)
{
    TimedSearch out;
    auto delegate = std::make_shared<Collect>();
    MainLoopWatch watch;
    QElapsedTimer t;
    t.start();
    book.facade->startSearchThreadForAllAccountsTransactions(book.accounts, 127, 3, QStringLiteral("date"), text, false, delegate);
    out.startCallMs = msSince(t);
    spin([&] { return delegate->calls > 0; });
    out.answeredMs = msSince(t);
    out.longestBlockMs = watch.longestMs();
    out.rows = delegate->rows;
    return out;
}

bench_fresh::Figures searchFigures(const QString& folder, const QString& text, size_t expected)
{
    QElapsedTimer opening;
    opening.start();
    OpenBook book(folder);
    bench_fresh::Figures f;
    f[QStringLiteral("open_ms")] = msSince(opening);
    const TimedSearch first = timedSearch(book, text);
    f[QStringLiteral("first_ms")] = first.answeredMs;
    f[QStringLiteral("start_call_ms")] = first.startCallMs;
    f[QStringLiteral("longest_main_block_ms")] = first.longestBlockMs;
    f[QStringLiteral("found")] = double(first.rows);
    double steady = 0, longest = first.longestBlockMs;
    constexpr int kRuns = 5;
    for (int i = 0; i < kRuns; ++i) {
        const TimedSearch again = timedSearch(book, text);
        steady += again.answeredMs;
        longest = std::max(longest, again.longestBlockMs);
    }
    f[QStringLiteral("steady_ms")] = steady / kRuns;
    f[QStringLiteral("steady_longest_main_block_ms")] = longest;
    if (first.rows != expected)
        f[QStringLiteral("failure")] = QStringLiteral("the search found %1 rows, not %2").arg(first.rows).arg(expected);
    return f;
}

const bool kTextSearchMeasure = bench_fresh::registerMeasure("text_search", [](const QString& folder) {
    return searchFigures(folder, kSearchText, kSearchRows);
});

const bool kFullListMeasure = bench_fresh::registerMeasure("full_list", [](const QString& folder) {
    return searchFigures(folder, QString(), size_t(kBookTransactions));
});

// The same search in SQL, SQLite's best query for it: the text sought in
// the description, notes and check number, and the payees whose name holds
// it found once in a subquery (not joined per row under OR); the matching
// rows read with the columns a list shows, newest first. Each call opens a
// connection, as a newly started program would.
QString sqliteSearch(const QString& path, int64_t* found)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("cannot open the book");
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT t.Z_PK, t.GID, t.amount, t.\"desc\", t.notes, t.date, t.status, t.checkbookNumber, t.payee FROM Z_Transaction t "
                       "WHERE t.\"desc\" LIKE ?1 OR t.notes LIKE ?1 OR t.checkbookNumber LIKE ?1 "
                       "OR t.payee IN (SELECT Z_PK FROM Z_Payee WHERE name LIKE ?1) ORDER BY t.date DESC",
                       -1, &st, nullptr);
    const QByteArray pattern = ("%" + kSearchText + "%").toUtf8();
    sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    *found = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++*found;
        benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
    }
    const QString failure = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return failure;
}

const bool kSqliteSearchMeasure = bench_fresh::registerMeasure("sqlite_text_search", [](const QString& folder) {
    const QString path = QDir(folder).filePath(DataAccessor::storeFileName());
    int64_t found = 0;
    auto f = bench_fresh::firstAndSteady(kSteadyCalls, [&](int) {
        const QString failure = sqliteSearch(path, &found);
        if (!failure.isEmpty())
            return failure;
        return found == int64_t(kSearchRows) ? QString() : QStringLiteral("the search found %1 rows").arg(found);
    });
    f[QStringLiteral("found")] = double(found);
    return f;
});

} // namespace

// The first search in a fresh process as a user meets it: from the start
// operation to the delegate's answer, with the longest the main loop was held.
static void BM_FirstTextSearchAllAccounts(benchmark::State& state)
{
    runFresh(state, "text_search", [] { return searchBook(); });
}
BENCHMARK(BM_FirstTextSearchAllAccounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_SqliteSameTextSearch(benchmark::State& state)
{
    runFresh(state, "sqlite_text_search", [] { return searchBook(); });
}
BENCHMARK(BM_SqliteSameTextSearch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Every transaction of the book in the all-accounts list: the worker reads
// them, the main thread takes them a slice per turn of its loop.
static void BM_FirstFullListAllAccounts(benchmark::State& state)
{
    runFresh(state, "full_list", [] { return searchBook(); });
}
BENCHMARK(BM_FirstFullListAllAccounts)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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

// The whole book as the all-accounts list holds it, in a process that did
// nothing else before: the grouped list of every date in a shown window,
// searching every account, until it holds every row and has been looked at
// for a moment ("held_MiB"), then scrolled through from top to bottom in
// even steps, each step painted ("scrolled_MiB"): what the list keeps of the
// rows it showed on the way.
constexpr qint64 kListLookedAtMs = 1500;

// Whether the list shows the saved change that cleared the transaction
// (its row key): nothing of it still to come, and its row cleared.
bool changeShown(const TLBaseTransactionTableViewController& list, qint64 pk)
{
    if (list.searchInFlight() || list.isFillingRows() || list.isTakingChange())
        return false;
    for (const auto& r : list.rows())
        if (const auto* l = lightRowOf(r); l && l->table->at(l->index).pk == pk)
            return l->table->at(l->index).status == qint64(TransactionStatus::Cleared);
    return false;
}

// The list that holds the rows: the grouped list of every account, the
// grouped list of "Account 1" alone (a fifth of the book), or its register
// with every column shown.
enum class Holder { AllAccountsList, AccountList, AccountRegister };

// With TALLORA_SCREENSHOT_DIR set, a picture of the list as it shows now.
void savePicture(bench_book::OpenList& open, const QString& name)
{
    const QString dir = qEnvironmentVariable("TALLORA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    open.paint();
    platform::ui::snapshotOfView(open.list->view(), 1).save(QDir(dir).filePath(name));
}

bench_fresh::Figures holdBook(const QString& folder, size_t bookTransactions, Holder holder)
{
    const bool allAccounts = holder == Holder::AllAccountsList;
    bench_fresh::Figures f;
    FSHelper::setApplicationDataDirectory(folder);
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);
    {
        TalloraManager* facade = TalloraManager::sharedManager();
        ManagedObjectContext* ctx = facade->dataAccessor()->managedObjectContext();
        auto account = OpenBook::byName<TLAccount>(ctx, QStringLiteral("Account 1"));
        // Counted by the store, so that no row of the account is read here.
        const size_t transactions = allAccounts ? bookTransactions
                                                : ctx->countForFetchRequest(FetchRequest(
                                                      Transaction::entityName(), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)));
        f[QStringLiteral("rows")] = double(transactions);
        const double before = residentMiB().first;
        QElapsedTimer t;
        t.start();
        std::unique_ptr<TLBaseTransactionTableViewController> list;
        if (holder == Holder::AccountRegister) {
            auto shown = std::make_unique<TLTransactionTableViewController>();
            shown->view();
            for (const auto& c : shown->tableView()->tableColumns())
                c->setHidden(false);
            list = std::move(shown);
        } else {
            list = std::make_unique<TLAccountsListTableViewController>();
        }
        list->setTransactionSearchInAllAccounts(allAccounts);
        bench_book::OpenList open(facade, std::move(list), account, holder == Holder::AccountRegister ? 1600 : 700);
        spin([&] { return size_t(bench_book::transactionRowsOf(*open.list)) >= transactions; });
        f[QStringLiteral("first_ms")] = msSince(t);
        const long rows = bench_book::transactionRowsOf(*open.list);
        // What the process holds while the user looks at the list: the
        // search worker gives back what it freed once it has been idle a
        // while (SearchManager.cpp).
        QElapsedTimer lookedAt;
        lookedAt.start();
        spin([&] { return lookedAt.elapsed() >= kListLookedAtMs; });
        const auto [held, heldPeak] = residentMiB();
        f[QStringLiteral("held_MiB")] = held - before;
        f[QStringLiteral("held_peak_MiB")] = heldPeak;
        f[QStringLiteral("held_objects")] = double(ctx->registeredObjectCount());
        // Of that, the pages the store's connection keeps cached.
        int cacheUsed = 0, highwater = 0;
        sqlite3_db_status(ctx->persistentStore()->db(), SQLITE_DBSTATUS_CACHE_USED, &cacheUsed, &highwater, 0);
        f[QStringLiteral("held_page_cache_MiB")] = double(cacheUsed) / (1024.0 * 1024.0);
        f[QStringLiteral("bytes_per_transaction")] = (held - before) * 1024.0 * 1024.0 / double(std::max<size_t>(transactions, 1));
        // One saved change (an uncleared row of the account cleared) while
        // the list holds every row: the facade's call, the time until the
        // list shows it, and the longest the main loop is held until the
        // list has taken it in.
        {
            FetchRequest uncleared(Transaction::entityName(),
                                   Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)
                                       && Predicate::compare(QStringLiteral("status"), Predicate::Eq, 1));
            uncleared.fetchLimit = 1;
            const auto picked = ctx->fetch<Transaction>(uncleared);
            if (!picked.empty()) {
                // The user looks at the rows two fifths of the way down.
                if (platform::ui::ScrollView* scroll = open.list->tableView()->enclosingScrollView(); scroll && scroll->documentView()) {
                    scroll->scrollToOffset({0, scroll->documentView()->frame().size.height * 0.4});
                    open.paint();
                }
                const auto placeBefore = open.list->shownPlace();
                const int searchesBefore = open.list->searchCount();
                bench_stall::MainLoopStall stall(2);
                stall.start();
                QElapsedTimer change;
                change.start();
                const qint64 pk = picked.front()->objectID().pk;
                facade->clearTransaction(picked.front());
                f[QStringLiteral("change_call_ms")] = msSince(change);
                // Shown: the list holds the row cleared, with every row in.
                spin([&] { return changeShown(*open.list, pk); });
                f[QStringLiteral("change_shown_ms")] = msSince(change);
                spin([&] { return change.elapsed() >= 1500; });
                stall.stop();
                open.paint();
                // 1 when the same transaction stands at the same height on
                // screen (a place still kept is not on screen yet).
                const auto placeAfter = open.list->isKeepingPlace() ? std::nullopt : open.list->shownPlace();
                f[QStringLiteral("change_place_kept")] =
                    double(placeBefore && placeAfter && placeAfter->pk == placeBefore->pk && placeAfter->below == placeBefore->below);
                // With TALLORA_SCREENSHOT_DIR set, a picture of the list after it.
                savePicture(open, QStringLiteral("hold-%1-%2-after-change.png").arg(int(holder)).arg(transactions));
                f[QStringLiteral("change_longest_stall_ms")] = stall.longestGapMs();
                f[QStringLiteral("change_longest_stall_cpu_ms")] = stall.longestGapCpuMs();
                f[QStringLiteral("change_searches")] = double(open.list->searchCount() - searchesBefore);
            }
        }
        // Every category line of the rows that come on screen is read to
        // paint them.
        platform::ui::ScrollView* scroll = open.list->tableView()->enclosingScrollView();
        constexpr int kSteps = 200;
        const double height = scroll && scroll->documentView() ? scroll->documentView()->frame().size.height : 0;
        for (int i = 0; i <= kSteps && scroll; ++i) {
            scroll->scrollToOffset({0, height * i / kSteps});
            open.paint();
            QCoreApplication::processEvents();
        }
        // And of its end, where the scroll ends.
        savePicture(open, QStringLiteral("hold-%1-%2-end.png").arg(int(holder)).arg(transactions));
        const auto [scrolled, peak] = residentMiB();
        f[QStringLiteral("scrolled_MiB")] = scrolled - before;
        f[QStringLiteral("peak_MiB")] = peak;
        f[QStringLiteral("scrolled_objects")] = double(ctx->registeredObjectCount());
        if (size_t(rows) != transactions)
            f[QStringLiteral("failure")] = QStringLiteral("the list holds %1 rows, not %2").arg(rows).arg(transactions);
    }
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FSHelper::setApplicationDataDirectory(QString());
    return f;
}

const bool kHoldMeasure = bench_fresh::registerMeasure("hold_book", [](const QString& folder) {
    return holdBook(folder, size_t(kBookTransactions), Holder::AllAccountsList);
});
const bool kHoldMillionMeasure = bench_fresh::registerMeasure("hold_book_1m", [](const QString& folder) {
    return holdBook(folder, size_t(kMillionBook), Holder::AllAccountsList);
});
const bool kHoldAccountMeasure = bench_fresh::registerMeasure("hold_account", [](const QString& folder) {
    return holdBook(folder, size_t(kBookTransactions), Holder::AccountList);
});
const bool kHoldMillionAccountMeasure = bench_fresh::registerMeasure("hold_account_1m", [](const QString& folder) {
    return holdBook(folder, size_t(kMillionBook), Holder::AccountList);
});
const bool kHoldRegisterMeasure = bench_fresh::registerMeasure("hold_register", [](const QString& folder) {
    return holdBook(folder, size_t(kBookTransactions), Holder::AccountRegister);
});
const bool kHoldMillionRegisterMeasure = bench_fresh::registerMeasure("hold_register_1m", [](const QString& folder) {
    return holdBook(folder, size_t(kMillionBook), Holder::AccountRegister);
});

} // namespace

static void BM_HoldBookWithCategoryLines(benchmark::State& state)
{
    runFresh(state, "hold_book", [] { return copyOfBook(QStringLiteral("hold")); });
}
BENCHMARK(BM_HoldBookWithCategoryLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same with a copy of the 1M book (kept on disk across runs,
// StoredBook.h): another program opening the kept book meanwhile would empty
// this one's page cache.
static void BM_HoldMillionBookWithCategoryLines(benchmark::State& state)
{
    runFresh(state, "hold_book_1m", [] {
        return bench_book::copyOfBook(bench_book::cachedStoredBook(kMillionBook), benchDir().filePath(QStringLiteral("hold-1m"))).folder;
    });
}
BENCHMARK(BM_HoldMillionBookWithCategoryLines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The grouped list of one account holding all of its rows the same way: the
// 20k rows of "Account 1" in the 100k book (Arg 100000) and its 200k rows in
// the 1M book (Arg 1000000).
static void BM_HoldAccountWithCategoryLines(benchmark::State& state)
{
    if (state.range(0) == kMillionBook)
        runFresh(state, "hold_account_1m", [] {
            return bench_book::copyOfBook(bench_book::cachedStoredBook(kMillionBook), benchDir().filePath(QStringLiteral("hold-account-1m"))).folder;
        });
    else
        runFresh(state, "hold_account", [] { return copyOfBook(QStringLiteral("hold-account")); });
}
BENCHMARK(BM_HoldAccountWithCategoryLines)->Arg(kBookTransactions)->Arg(kMillionBook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The register of the same account, every column shown, on the same books.
static void BM_HoldAccountRegisterWithCategoryLines(benchmark::State& state)
{
    if (state.range(0) == kMillionBook)
        runFresh(state, "hold_register_1m", [] {
            return bench_book::copyOfBook(bench_book::cachedStoredBook(kMillionBook), benchDir().filePath(QStringLiteral("hold-register-1m"))).folder;
        });
    else
        runFresh(state, "hold_register", [] { return copyOfBook(QStringLiteral("hold-register")); });
}
BENCHMARK(BM_HoldAccountRegisterWithCategoryLines)->Arg(kBookTransactions)->Arg(kMillionBook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// --- the commit of an import beside raw SQLite, each on a new copy in a fresh process --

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


const bool kImportMeasure = bench_fresh::registerMeasure("import_commit", [](const QString& folder) {
    bench_fresh::Figures f;
    OpenBook book(folder);
    bool done = false;
    OptionalError result;
    QElapsedTimer t;
    t.start();
    book.facade->importDataFromImporterAsync(std::make_shared<StatementImporter>(book), [&](const OptionalError& e) {
        result = e;
        done = true;
    });
    spin([&] { return done; });
    f[QStringLiteral("first_ms")] = msSince(t);
    const qint64 stored = book.facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest(Transaction::entityName()));
    if (!done || result || stored != kBookTransactions + kImported)
        f[QStringLiteral("failure")] = QStringLiteral("the import was not committed");
    f[QStringLiteral("rows")] = kImported;
    return f;
});

// The same rows written with prepared statements in one transaction; every
// step's result is checked, and the rows counted afterwards.
QString rawInsert10k(sqlite3* db)
{
    const int accountEnt = bench_book::storedEntityId(db, "BankChequeAccount");
    const int payeeEnt = bench_book::storedEntityId(db, "Payee");
    const int categoryEnt = bench_book::storedEntityId(db, "Category");
    const int lineEnt = bench_book::storedEntityId(db, "CategoryAssigment");
    const int withdrawEnt = bench_book::storedEntityId(db, "WithdrawTransaction");
    const qint64 account = bench_book::pkByName(db, "Z_Account", "Account 3");
    const qint64 payee = bench_book::pkByName(db, "Z_Payee", "Payee 11");
    const qint64 category = bench_book::pkByName(db, "Z_Category", "Category 4");
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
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
    QString failure;
    if (!tr || !line)
        failure = QString::fromUtf8(sqlite3_errmsg(db));
    const qint64 firstTr = bench_book::maxPk(db, "Z_Transaction") + 1;
    const qint64 firstLine = bench_book::maxPk(db, "Z_CategoryAssigment") + 1;
    for (int i = 0; i < kImported && failure.isEmpty(); ++i) {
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
        if (sqlite3_step(tr) != SQLITE_DONE)
            failure = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(tr);
        sqlite3_bind_int64(line, 1, firstLine + i);
        sqlite3_bind_int(line, 2, lineEnt);
        sqlite3_bind_double(line, 3, amount);
        sqlite3_bind_int64(line, 4, category);
        sqlite3_bind_int(line, 5, categoryEnt);
        sqlite3_bind_int64(line, 6, firstTr + i);
        sqlite3_bind_int(line, 7, withdrawEnt);
        if (failure.isEmpty() && sqlite3_step(line) != SQLITE_DONE)
            failure = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(line);
    }
    sqlite3_finalize(tr);
    sqlite3_finalize(line);
    if (!failure.isEmpty()) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return {};
}

const bool kRawInsertMeasure = bench_fresh::registerMeasure("raw_insert", [](const QString& folder) {
    bench_fresh::Figures f;
    const QString path = QDir(folder).filePath(DataAccessor::storeFileName());
    sqlite3* db = nullptr;
    QElapsedTimer t;
    t.start();
    QString failure;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK
        || sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK)
        failure = QString::fromUtf8(sqlite3_errmsg(db));
    else
        failure = rawInsert10k(db);
    f[QStringLiteral("first_ms")] = msSince(t);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM Z_Transaction", -1, &count, nullptr);
    if (failure.isEmpty() && (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != kBookTransactions + kImported))
        failure = QStringLiteral("the raw rows were not stored");
    sqlite3_finalize(count);
    sqlite3_close(db);
    f[QStringLiteral("failure")] = failure;
    f[QStringLiteral("rows")] = kImported;
    return f;
});

} // namespace

static void BM_ImportCommit10kThroughTheImportFrame(benchmark::State& state)
{
    runFresh(state, "import_commit", [] { return copyOfBook(QStringLiteral("import")); });
}
BENCHMARK(BM_ImportCommit10kThroughTheImportFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_RawSqliteInsert10k(benchmark::State& state)
{
    runFresh(state, "raw_insert", [] { return copyOfBook(QStringLiteral("raw")); });
}
BENCHMARK(BM_RawSqliteInsert10k)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
