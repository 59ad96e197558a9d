// The first touches of a book of 1M transactions over five accounts whose
// dates end today (bench/StoredBook.h, kept on disk between runs), each in a
// new process of this program (FreshProcess.h) on a copy of the book, as a
// user meets them after starting the program:
//   - the first split expense over two accounts, the first edit and the
//     first delete of a stored expense, each through the facade with its
//     balance snapshot, events and save ("steady_ms": the calls after it);
//   - the first text search over every account from the start operation to
//     the delegate's answer, beside SQLite's best query for the same rows
//     (the payees matched once in a subquery, not joined per row under OR),
//     on a new connection: reading every row with LIKE, and through the
//     book's trigram index of its texts, and searches whose text is a
//     number or names a category; "first_ms" is when the first rows came
//     (a first slice, or the answer), "answer_ms" the whole answer. The
//     same three pressed in the register of every account in a shown
//     window, to its first paint with rows, beside the same register
//     taking no first slice. Medians of five processes;
//   - the first open of the book as a version without that index left it,
//     and the time until the index is whole behind it.
#include "FreshProcess.h"
#include "MainLoopStall.h"
#include "OpenList.h"
#include "StoredBook.h"

#include "app/transactions/lists/TLTransactionTableViewController.h"

#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/SearchManager.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/TransactionsBalanceResults.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/FetchHelper.h"
#include "core/planning/FacadeBudgets.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "platform/store/LogReadAhead.h"
#include "platform/store/TextSearchIndex.h"

#include <QCoreApplication>
#include <functional>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int kBookTransactions = 1000000;
constexpr int kSteadyCalls = 5;
// "Entry 424", "Entry 4240" ...: the descriptions of the rows whose number
// starts with 424.
const QString kSearchText = QStringLiteral("ntry 424");

size_t rowsMatchingSearch()
{
    size_t n = 0;
    for (int i = 0; i < kBookTransactions; ++i)
        n += QString::number(i).startsWith(QLatin1String("424")) ? 1 : 0;
    return n;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-bigbookbench-XXXXXX"));
    return dir;
}

// A copy of the day's 1M book for one process (the operations write to it).
QString copyOfBook()
{
    return bench_book::copyOfBook(bench_book::cachedStoredBook(kBookTransactions), benchDir().filePath(QStringLiteral("book"))).folder;
}

// The facade opened on the book as the program opens it, with a screen
// listening to the transaction events as the lists do.
struct OpenBook {
    TalloraManager* facade = nullptr;
    ManagedObjectContext* ctx = nullptr;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<std::shared_ptr<TLCategory>> categories;
    int events = 0;

    explicit OpenBook(const QString& folder)
    {
        FSHelper::setApplicationDataDirectory(folder);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        ctx = facade->dataAccessor()->managedObjectContext();
        if (!ctx || !facade->dataAccessor()->isStoreAvailable())
            qFatal("the book did not open");
        for (int i = 1; i <= bench_book::kAccounts; ++i)
            accounts.push_back(bench_book::storedNamed<TLAccount>(ctx, QStringLiteral("Account %1").arg(i)));
        for (int i = 1; i <= bench_book::kCategories; ++i)
            categories.push_back(bench_book::storedNamed<TLCategory>(ctx, QStringLiteral("Category %1").arg(i)));
        for (const QString& e : {tallora_events::TransactionCreated, tallora_events::TransactionChanged, tallora_events::TransactionDeleted})
            TalloraManager::addObserver(this, e, [this](const Notification&) { ++events; });
    }
    ~OpenBook()
    {
        TalloraManager::removeObserver(this);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
    OpenBook(const OpenBook&) = delete;
    OpenBook& operator=(const OpenBook&) = delete;

    // Stored cleared expenses of the first account.
    std::vector<std::shared_ptr<Transaction>> clearedExpenses(int limit)
    {
        FetchRequest r(Transaction::entityName(), Predicate::entityIs(WithdrawTransaction::entityName())
                                                      && Predicate::compare(QStringLiteral("account"), Predicate::Eq, accounts[0])
                                                      && Predicate::compare(QStringLiteral("status"), Predicate::Eq, 2));
        r.fetchLimit = limit;
        return ctx->fetch<Transaction>(r);
    }
};

const bool kSplitMeasure = bench_fresh::registerMeasure("split", [](const QString& folder) {
    OpenBook book(folder);
    return bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        const int before = book.events;
        Error error;
        const auto made = book.facade->createSplitedWithdrawTransactionForAccounts(
            {book.accounts[0], book.accounts[1]}, {30.0, 20.0}, QStringLiteral("Groceries %1").arg(i), QStringLiteral("Payee 3"),
            QStringLiteral("USD"), std::nullopt, 50.0, QStringLiteral("USD"), 0.0, Date(bench_book::newestDateNow() - i),
            {book.categories[0], book.categories[1]}, {35.0, 15.0}, QString(), {}, QString(), {QStringLiteral("shared")}, QString(), &error);
        if (made.size() != 2)
            return QStringLiteral("the split expense was not created");
        return book.events - before == 2 ? QString() : QStringLiteral("the events did not come");
    });
});

const bool kEditMeasure = bench_fresh::registerMeasure("edit", [](const QString& folder) {
    OpenBook book(folder);
    auto pool = book.clearedExpenses(kSteadyCalls + 1);
    return bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        if (size_t(i) >= pool.size())
            return QStringLiteral("no stored expense to edit");
        auto t = pool[size_t(i)];
        const double amount = 10.0 + double(i);
        const bool edited = book.facade->editWithdrawTransaction(t, book.accounts[0], QStringLiteral("Edited %1").arg(i), QStringLiteral("Payee 7"),
                                                                 amount, QStringLiteral("USD"), 0.0, t->date().value_or(Date(1.7e9)),
                                                                 {book.categories[2]}, {amount}, QString(), {}, QString()) != nullptr;
        return edited && t->desc() == QStringLiteral("Edited %1").arg(i) ? QString() : QStringLiteral("the expense was not edited");
    });
});

const bool kDeleteMeasure = bench_fresh::registerMeasure("delete", [](const QString& folder) {
    OpenBook book(folder);
    auto pool = book.clearedExpenses(kSteadyCalls + 1);
    const qint64 before = book.ctx->countForFetchRequest(FetchRequest(Transaction::entityName()));
    auto f = bench_fresh::firstAndSteady(kSteadyCalls, [&](int i) {
        if (size_t(i) >= pool.size())
            return QStringLiteral("no cleared expense");
        book.facade->deleteTransactionWithBalanceRecalculation(pool[size_t(i)]);
        return QString();
    });
    if (book.ctx->countForFetchRequest(FetchRequest(Transaction::entityName())) != before - (kSteadyCalls + 1))
        f[QStringLiteral("failure")] = QStringLiteral("the deletions were not stored");
    return f;
});

// The book's user searches every field of the forms, as the text search
// benchmark of the 100k book does; expected: how many rows it finds, or none
// to take any number but zero.
bench_fresh::Figures firstSearch(const QString& folder, const QString& text, std::optional<size_t> expected)
{
    bench_fresh::Figures f;
    OpenBook book(folder);
    bench_book::searchEveryField(*book.facade->getUser());
    book.facade->saveData();
    // The list's first rows: a first slice, or the answer when none comes.
    struct Collect : SearchThreadDelegate {
        size_t rows = 0;
        bool answered = false;
        std::optional<double> firstRowsMs;
        QElapsedTimer* clock = nullptr;
        void searchThread(std::nullptr_t, const std::vector<std::shared_ptr<Transaction>>& result, bool) override
        {
            rows = result.size();
            answered = true;
            if (!firstRowsMs)
                firstRowsMs = msSince(*clock);
        }
        bool wantsFirstSlice() const override { return true; }
        void searchThreadFirstSlice(const Date&, const std::vector<std::shared_ptr<Transaction>>&,
                                    const std::vector<std::shared_ptr<Transaction>>& slice) override
        {
            if (!firstRowsMs && !slice.empty())
                firstRowsMs = msSince(*clock);
        }
    };
    auto delegate = std::make_shared<Collect>();
    QElapsedTimer t;
    delegate->clock = &t;
    t.start();
    book.facade->startSearchThreadForAllAccountsTransactions(book.accounts, 127, 3, QStringLiteral("date"), text, false, delegate);
    while (!delegate->answered && t.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    f[QStringLiteral("first_ms")] = delegate->firstRowsMs.value_or(msSince(t));
    f[QStringLiteral("answer_ms")] = msSince(t);
    f[QStringLiteral("found")] = double(delegate->rows);
    if (expected ? delegate->rows != *expected : delegate->rows == 0)
        f[QStringLiteral("failure")] = QStringLiteral("the search found %1 rows").arg(delegate->rows);
    return f;
}

const bool kTextSearchMeasure = bench_fresh::registerMeasure("text_search", [](const QString& folder) {
    return firstSearch(folder, kSearchText, rowsMatchingSearch());
});

// A number, which the descriptions hold too: the rows whose amount is 117
// and some (the search then compares the amount's text), and those whose
// description holds it.
const bool kNumberSearchMeasure = bench_fresh::registerMeasure("number_search", [](const QString& folder) {
    return firstSearch(folder, QStringLiteral("117"), std::nullopt);
});

// A text that names one of the book's twelve categories: a twelfth of the rows.
const bool kCategorySearchMeasure = bench_fresh::registerMeasure("category_search", [](const QString& folder) {
    return firstSearch(folder, QStringLiteral("Category 12"), std::nullopt);
});

// The same search pressed in the register of every account, in a shown
// window, as the user meets it: the text is in the search field when the
// list is turned to every account, and the figure is the end of the
// table's first paint with rows ("first_ms"); "answer_ms" when every row
// of the answer is in the list, "longestStallMs" the longest main-loop gap
// until then, "settledStallMs" the longest in the second after (the
// register's running balances of every account). withSlice false: the
// same register taking no first slice (the whole answer's first paint),
// the figure beside it.
struct RegisterWithoutSlice : TLTransactionTableViewController {
    bool wantsFirstSlice() const override { return false; }
};

// thenNewExpense: once the balances are in, a new expense matching the
// text is made through the facade; "editStallMs" is the longest main-loop
// gap from it until the list holds balances read again as rows
// ("editBalances_ms"; none: not within a minute).
bench_fresh::Figures firstPaintedSearch(const QString& folder, const QString& text, bool withSlice, bool thenNewExpense = false)
{
    bench_fresh::Figures f;
    UserDefaults::standardUserDefaults()->setInteger(qint32(TransactionFilterPeriod::AllTime), kTransactionFilterPeriodKey);
    {
        OpenBook book(folder);
        bench_book::searchEveryField(*book.facade->getUser());
        book.facade->saveData();
        std::unique_ptr<TLTransactionTableViewController> list;
        if (withSlice)
            list = std::make_unique<TLTransactionTableViewController>();
        else
            list = std::make_unique<RegisterWithoutSlice>();
        auto window = bench_book::windowShowing(*list, 1600.0);
        list->setSortByFieldName(QStringLiteral("date"));
        list->setIsAscending(false);
        list->setSearchString(text);
        for (int k = 0; k < 3; ++k)
            QCoreApplication::processEvents();
        QElapsedTimer t;
        bench_book::PaintWatch watch(list->tableView(), [&] { return bench_book::transactionRowsOf(*list); }, t);
        bench_stall::MainLoopStall stall;
        stall.start();
        t.start();
        list->setTransactionSearchInAllAccounts(true);
        SearchThreadsManager* searches = book.facade->searchThreadsManager();
        bool painted = false;
        while ((searches->runningSearchCount() > 0 || list->searchInFlight() || !painted || list->isFillingRows()) && t.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (!painted && watch.paintsWithRows() > 0) {
                painted = true;
                f[QStringLiteral("first_ms")] = watch.firstPaintedMs();
                f[QStringLiteral("firstRows")] = double(watch.rowsAtFirstPaint());
            }
        }
        f[QStringLiteral("answer_ms")] = msSince(t);
        stall.stop();
        f[QStringLiteral("longestStallMs")] = stall.longestGapMs();
        // What the register does once the answer is in (its balances).
        bench_stall::MainLoopStall after;
        after.start();
        QElapsedTimer settle;
        settle.start();
        // "balances_ms": when every account's balances are in the list, as
        // rows read on the worker (none: not within the second).
        double balancesMs = -1;
        while (settle.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            if (balancesMs < 0 && list->balances() && list->balances()->holdsRows())
                balancesMs = msSince(t);
        }
        after.stop();
        f[QStringLiteral("settledStallMs")] = after.longestGapMs();
        f[QStringLiteral("balances_ms")] = balancesMs;
        if (thenNewExpense) {
            while (!(list->balances() && list->balances()->holdsRows()) && settle.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            const auto held = list->balances();
            bench_stall::MainLoopStall edit;
            edit.start();
            QElapsedTimer e;
            e.start();
            book.facade->createWithdrawTransaction({.account = book.accounts.front(), .description = text, .amount = 12, .date = Date::now()});
            double editMs = -1;
            while (e.elapsed() < 60000 && editMs < 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
                if (list->balances() != held && list->balances() && list->balances()->holdsRows() && !list->searchInFlight())
                    editMs = msSince(e);
            }
            edit.stop();
            f[QStringLiteral("editStallMs")] = edit.longestGapMs();
            f[QStringLiteral("editBalances_ms")] = editMs;
        }
        f[QStringLiteral("rows")] = double(bench_book::transactionRowsOf(*list));
        if (!painted)
            f[QStringLiteral("failure")] = QStringLiteral("no rows were painted");
        list.reset();
        window.reset();
    }
    UserDefaults::standardUserDefaults()->removeObjectForKey(kTransactionFilterPeriodKey);
    return f;
}

const bool kPaintedSearchMeasures = [] {
    const std::pair<const char*, QString> terms[] = {
        {"text", kSearchText}, {"number", QStringLiteral("117")}, {"category", QStringLiteral("Category 12")}};
    for (const auto& [name, text] : terms)
        for (bool withSlice : {true, false})
            bench_fresh::registerMeasure((QByteArray(name) + (withSlice ? "_search_painted" : "_search_painted_whole")).constData(),
                                         [text, withSlice](const QString& folder) { return firstPaintedSearch(folder, text, withSlice); });
    bench_fresh::registerMeasure("text_search_painted_new_expense",
                                 [](const QString& folder) { return firstPaintedSearch(folder, kSearchText, true, true); });
    return true;
}();

// The rows a query of SQLite finds for the search, read on a new read-only
// connection of the book with the columns a list shows, newest first; the
// texts are bound in order.
bench_fresh::Figures rowsOfPlainQuery(const QString& folder, const char* sql, const std::vector<QByteArray>& texts)
{
    bench_fresh::Figures f;
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(DataAccessor::storeFileName()));
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        f[QStringLiteral("failure")] = QStringLiteral("cannot query the book: %1").arg(QString::fromUtf8(sqlite3_errmsg(db)));
        sqlite3_close(db);
        return f;
    }
    for (size_t i = 0; i < texts.size(); ++i)
        sqlite3_bind_text(st, int(i + 1), texts[i].constData(), int(texts[i].size()), SQLITE_TRANSIENT);
    size_t found = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        ++found;
        benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
    }
    if (rc != SQLITE_DONE)
        f[QStringLiteral("failure")] = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    f[QStringLiteral("first_ms")] = msSince(t);
    f[QStringLiteral("found")] = double(found);
    if (found != rowsMatchingSearch())
        f[QStringLiteral("failure")] = QStringLiteral("the query found %1 rows").arg(found);
    return f;
}

// SQLite's best plain query for the same rows: the text sought in the
// description, notes and check number, and the payees whose name holds it
// found once.
const bool kSqliteSearchMeasure = bench_fresh::registerMeasure("sqlite_text_search", [](const QString& folder) {
    return rowsOfPlainQuery(folder,
                            "SELECT t.Z_PK, t.GID, t.amount, t.\"desc\", t.notes, t.date, t.status, t.checkbookNumber, t.payee FROM Z_Transaction t "
                            "WHERE t.\"desc\" LIKE ?1 OR t.notes LIKE ?1 OR t.checkbookNumber LIKE ?1 "
                            "OR t.payee IN (SELECT Z_PK FROM Z_Payee WHERE name LIKE ?1) ORDER BY t.date DESC",
                            {("%" + kSearchText + "%").toUtf8()});
});

// The questions a form, an import and the forecast ask of one account (the
// first of the five, 200k rows), each the first question of its process:
// whether a cheque number no row has is taken, which new marks fade after
// a view, the sum of the cleared rows before a date a month back, and the
// forecast's pending rows. Each also as a walk over every row of the
// account as an object, as they were answered before the store was asked:
// the baseline of the same run.
struct AccountQuestion {
    const char* name;
    std::function<double(OpenBook&, const std::shared_ptr<TLAccount>&, const Date&)> query, walk;
};

const std::vector<AccountQuestion>& accountQuestions()
{
    static const std::vector<AccountQuestion> questions{
        {"cheque",
         [](OpenBook& b, const std::shared_ptr<TLAccount>& a, const Date&) {
             return b.facade->checkCheckbookNumberFromAccount(a, 2, QStringLiteral("999999")) ? 1.0 : 0.0;
         },
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date&) {
             for (const auto& r : a->transactionsHistory())
                 if (r->type() == 2 && r->checkbookNumber() == QStringLiteral("999999"))
                     return 1.0;
             return 0.0;
         }},
        {"marks",
         [](OpenBook& b, const std::shared_ptr<TLAccount>& a, const Date&) {
             b.facade->unmarkAllNewOutdatedTransctionsInAccount(a);
             return 0.0;
         },
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date& viewed) {
             double faded = 0;
             for (const auto& r : a->transactionsHistory())
                 if (const auto mark = r->markedAsNewSinceDate(); mark && *mark < viewed) {
                     r->setMarkedAsNewSinceDate(std::nullopt);
                     ++faded;
                 }
             return faded;
         }},
        {"before_sum",
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date& viewed) {
             return FetchHelper::fetchTransactionsAmountBeforeDate(viewed.dateByAddingTimeInterval(-30 * 86400.0), a, 2);
         },
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date& viewed) {
             const Date monthBack = viewed.dateByAddingTimeInterval(-30 * 86400.0);
             double before = 0;
             for (const auto& r : a->transactionsHistory())
                 if (const auto d = r->date(); d && *d < monthBack && r->status() == 2)
                     before += r->realAmount();
             return before;
         }},
        {"forecast_pending",
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date& viewed) {
             return FacadeBudgets::shared()->calculateForecastForDate(viewed, {a}, [](const auto&) { return std::vector<ForecastScheduled>(); }).balances[0];
         },
         [](OpenBook&, const std::shared_ptr<TLAccount>& a, const Date& viewed) {
             double pending = 0;
             for (const auto& r : a->transactionsHistory())
                 if (r->status() == 1 && r->date().value_or(Date()).timeIntervalSinceDate(viewed) < 86400.0)
                     pending += r->amount();
             return a->ballance() + pending;
         }},
    };
    return questions;
}

const bool kAccountQuestionMeasures = [] {
    for (const AccountQuestion& q : accountQuestions())
        for (const bool walk : {false, true})
            bench_fresh::registerMeasure((std::string(walk ? "account_walk_" : "account_query_") + q.name).c_str(), [&q, walk](const QString& folder) {
                bench_fresh::Figures f;
                OpenBook book(folder);
                const auto account = book.accounts[0];
                const Date viewed(bench_book::newestDateNow());
                book.facade->updateAccountLastViewedByUserDate(account, viewed);
                QElapsedTimer t;
                t.start();
                f[QStringLiteral("answer")] = (walk ? q.walk : q.query)(book, account, viewed);
                f[QStringLiteral("first_ms")] = msSince(t);
                return f;
            });
    return true;
}();

// The same rows through the book's trigram index of its texts: those whose
// trigrams follow one another as the text's do.
const bool kSqliteIndexedSearchMeasure = bench_fresh::registerMeasure("sqlite_indexed_text_search", [](const QString& folder) {
    return rowsOfPlainQuery(folder,
                            "SELECT t.Z_PK, t.GID, t.amount, t.\"desc\", t.notes, t.date, t.status, t.checkbookNumber, t.payee FROM Z_Transaction t "
                            "WHERE t.Z_PK IN (SELECT rowid FROM Z_Transaction_TEXT WHERE Z_Transaction_TEXT MATCH ?1) "
                            "OR t.payee IN (SELECT Z_PK FROM Z_Payee WHERE name LIKE ?2) ORDER BY t.date DESC",
                            {("{desc notes checkbookNumber} : \"" + kSearchText + "\"").toUtf8(), ("%" + kSearchText + "%").toUtf8()});
});

void runOnCopy(benchmark::State& state, const char* measure, bench_fresh::Summary summary = bench_fresh::Summary::Mean)
{
    bench_fresh::runFresh(state, measure, [] { return copyOfBook(); }, summary);
}

// A copy of the book as a version without the text index left it.
QString copyOfBookWithoutTextIndex()
{
    const QString folder = copyOfBook();
    sqlite3* db = nullptr;
    // Through the store's own file layer: the statement journal of a large
    // drop is written in pieces larger than the default one takes.
    sqlite3_open_v2(QFile::encodeName(QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"))).constData(), &db, SQLITE_OPEN_READWRITE,
                    logreadahead::vfsName());
    char* msg = nullptr;
    if (sqlite3_exec(db,
                     "DROP TRIGGER Z_Transaction_TEXT_insert; DROP TRIGGER Z_Transaction_TEXT_delete; DROP TRIGGER Z_Transaction_TEXT_update;"
                     "DROP INDEX Z_Transaction_desc_nonplain; DROP INDEX Z_Transaction_notes_nonplain;"
                     "DROP INDEX Z_Transaction_checkbookNumber_nonplain; DROP INDEX Z_Transaction_investmentSymbol_nonplain;"
                     "DROP TABLE Z_Transaction_TEXT",
                     nullptr, nullptr, &msg)
        != SQLITE_OK)
        qFatal("book: cannot drop the text index: %s", msg);
    sqlite3_close(db);
    return folder;
}

// The first open of such a book for writing ("first_ms"), as the program
// opens it before its window, and the time until its search index is whole
// ("filled_ms"), meanwhile a small write of the opening thread every 20 ms:
// the longest of them ("longest_write_ms"). With at_once, every row is
// added inside the open, as the index was first built.
bench_fresh::Figures oldBookOpen(const QString& folder, bool atOnce)
{
    bench_fresh::Figures f;
    if (atOnce)
        textsearch::setFillPace({std::numeric_limits<qint64>::max(), 10000, false, {}});
    Error e;
    QElapsedTimer t;
    t.start();
    auto store = PersistentStore::open(QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite")), TalloraDataModel::current(),
                                       PersistentStore::Mode::ReadWrite, &e);
    f[QStringLiteral("first_ms")] = msSince(t);
    if (!store) {
        f[QStringLiteral("failure")] = e.message;
        return f;
    }
    const int table = store->model().entity(QStringLiteral("Transaction"))->tableIndex();
    double longest = 0;
    while (!store->hasTextSearchIndex(table) && t.elapsed() < 300000) {
        QThread::msleep(20);
        QElapsedTimer w;
        w.start();
        store->exec("UPDATE Z_Transaction SET status = status WHERE Z_PK = 1");
        longest = std::max(longest, msSince(w));
    }
    f[QStringLiteral("filled_ms")] = msSince(t);
    f[QStringLiteral("longest_write_ms")] = longest;
    if (!store->hasTextSearchIndex(table))
        f[QStringLiteral("failure")] = QStringLiteral("the index was not whole after five minutes");
    return f;
}

const bool kOldBookOpenMeasures = bench_fresh::registerMeasure("old_book_open", [](const QString& folder) { return oldBookOpen(folder, false); })
                                  && bench_fresh::registerMeasure("old_book_open_at_once", [](const QString& folder) { return oldBookOpen(folder, true); });

} // namespace

static void BM_FirstSplitExpense1M(benchmark::State& state) { runOnCopy(state, "split"); }
BENCHMARK(BM_FirstSplitExpense1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_FirstEditExpense1M(benchmark::State& state) { runOnCopy(state, "edit"); }
BENCHMARK(BM_FirstEditExpense1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_FirstDeleteExpense1M(benchmark::State& state) { runOnCopy(state, "delete"); }
BENCHMARK(BM_FirstDeleteExpense1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

static void BM_FirstTextSearchAllAccounts1M(benchmark::State& state) { runOnCopy(state, "text_search", bench_fresh::Summary::Median); }
BENCHMARK(BM_FirstTextSearchAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstCategorySearchAllAccounts1M(benchmark::State& state) { runOnCopy(state, "category_search", bench_fresh::Summary::Median); }
BENCHMARK(BM_FirstCategorySearchAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstNumberSearchAllAccounts1M(benchmark::State& state) { runOnCopy(state, "number_search", bench_fresh::Summary::Median); }
BENCHMARK(BM_FirstNumberSearchAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstTextSearchPaintedAllAccounts1M(benchmark::State& state) { runOnCopy(state, "text_search_painted", bench_fresh::Summary::Median); }
BENCHMARK(BM_FirstTextSearchPaintedAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstCategorySearchPaintedAllAccounts1M(benchmark::State& state)
{
    runOnCopy(state, "category_search_painted", bench_fresh::Summary::Median);
}
BENCHMARK(BM_FirstCategorySearchPaintedAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstNumberSearchPaintedAllAccounts1M(benchmark::State& state) { runOnCopy(state, "number_search_painted", bench_fresh::Summary::Median); }
BENCHMARK(BM_FirstNumberSearchPaintedAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The same text search, then a new expense in its list once the balances are in.
static void BM_NewExpenseInTextSearchPaintedAllAccounts1M(benchmark::State& state)
{
    runOnCopy(state, "text_search_painted_new_expense", bench_fresh::Summary::Median);
}
BENCHMARK(BM_NewExpenseInTextSearchPaintedAllAccounts1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The same three in a register that takes no first slice: the whole
// answer's first paint.
static void BM_FirstSearchPaintedWholeAllAccounts1M(benchmark::State& state)
{
    static const char* const measures[] = {"text_search_painted_whole", "number_search_painted_whole", "category_search_painted_whole"};
    runOnCopy(state, measures[state.range(0)], bench_fresh::Summary::Median);
}
BENCHMARK(BM_FirstSearchPaintedWholeAllAccounts1M)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_SqliteBestTextSearch1M(benchmark::State& state) { runOnCopy(state, "sqlite_text_search", bench_fresh::Summary::Median); }
BENCHMARK(BM_SqliteBestTextSearch1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_SqliteIndexedTextSearch1M(benchmark::State& state) { runOnCopy(state, "sqlite_indexed_text_search", bench_fresh::Summary::Median); }
BENCHMARK(BM_SqliteIndexedTextSearch1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Arg 0: the question (accountQuestions()); arg 1: 1 for the walk over the
// account's rows, the baseline.
static void BM_FirstOpenOfBookWithoutTextIndex1M(benchmark::State& state)
{
    bench_fresh::runFresh(state, "old_book_open", [] { return copyOfBookWithoutTextIndex(); }, bench_fresh::Summary::Median);
}
BENCHMARK(BM_FirstOpenOfBookWithoutTextIndex1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstOpenOfBookWithoutTextIndexAtOnce1M(benchmark::State& state)
{
    bench_fresh::runFresh(state, "old_book_open_at_once", [] { return copyOfBookWithoutTextIndex(); }, bench_fresh::Summary::Median);
}
BENCHMARK(BM_FirstOpenOfBookWithoutTextIndexAtOnce1M)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

static void BM_FirstAccountQuestion1M(benchmark::State& state)
{
    const AccountQuestion& q = accountQuestions()[size_t(state.range(0))];
    state.SetLabel(q.name);
    const std::string measure = std::string(state.range(1) ? "account_walk_" : "account_query_") + q.name;
    bench_fresh::runFresh(state, measure.c_str(), [] { return copyOfBook(); }, bench_fresh::Summary::Median);
}
BENCHMARK(BM_FirstAccountQuestion1M)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"question", "walk"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
