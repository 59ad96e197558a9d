#pragma once
// A stored book for the benchmarks, written once per run into a folder of its
// own as the program would find it at start: one current user with settings,
// a few accounts (the last one selected), payees and expense categories made
// through the object store, then the transactions with one category line each
// written directly in SQL in one transaction (100k rows take well under a
// second this way).
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Payee.h"
#include "core/model/SyncCommand.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/User.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <optional>
#include <sqlite3.h>

namespace bench_book {

constexpr int kAccounts = 5;
constexpr int kPayees = 50;
constexpr int kCategories = 12;

struct StoredBook {
    QString folder;
    QString path;
    int transactions = 0;
    QString selectedAccountGID;
};

inline int storedEntityId(sqlite3* db, const char* name)
{
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM Z_ENTITIES WHERE name = ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const int id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    return id;
}

inline qint64 maxPk(sqlite3* db, const char* table)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT COALESCE(MAX(Z_PK), 0) FROM ") + table;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    const qint64 pk = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    return pk;
}

inline qint64 pkByName(sqlite3* db, const char* table, const char* name)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArray("SELECT Z_PK FROM ") + table + " WHERE name = ?";
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, name, -1, SQLITE_STATIC);
    const qint64 pk = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return pk;
}

// The newest transaction's date of the books whose dates stay fixed.
constexpr double kFixedNewestDate = 1.7e9;

// A newest date of now: the lists' default period (the last 90 days) then
// shows what a user of a live book sees, about 1,300 rows of a 100k book.
inline double newestDateNow()
{
    return double(QDateTime::currentSecsSinceEpoch());
}

// A user's book has been open in the program before: the file keeps the
// totals its first screens read (each account's balance, and its count of
// rows, which tells the accounts screen whether it has any). The rows
// written in SQL above dropped them; they are read once through the store,
// with the screens' own queries, which keeps them again.
inline void keepStartTotals(const StoredBook& book)
{
    Error e;
    auto store = PersistentStore::open(book.path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
    if (!store)
        qFatal("book: %s", qPrintable(e.message));
    ManagedObjectContext ctx(store);
    for (const auto& account : ctx.fetch<TLAccount>(FetchRequest(TLAccount::entityName()))) {
        account->ballance();
        account->balanceDisplayNumber();
        ctx.countForFetchRequest(FetchRequest(QStringLiteral("Transaction"), Predicate::compare(QStringLiteral("account"), Predicate::Eq, account)));
    }
    if (!ctx.save(&e))
        qFatal("book: %s", qPrintable(e.message));
}

// Writes the book into folder/ipadTallora.sqlite (the folder is emptied first).
// The number of accounts and payees may be raised, and that of categories
// lowered (each holds every categoriesCount-th line), for books of a given shape.
inline StoredBook writeStoredBook(const QString& folder, int transactions, int accountsCount = kAccounts, int payeesCount = kPayees,
                                  double newestDate = kFixedNewestDate, int categoriesCount = kCategories)
{
    StoredBook book;
    book.folder = folder;
    book.path = QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"));
    book.transactions = transactions;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        Error e;
        auto store = PersistentStore::open(book.path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e);
        if (!store)
            qFatal("book: %s", qPrintable(e.message));
        ManagedObjectContext ctx(store);
        auto user = ctx.insertNewObject<User>();
        user->setSyncEnabled(false);
        auto settings = ctx.insertNewObject<AppSettings>();
        settings->setCurrenciesToDisplay(QStringLiteral("USD,EUR,GBP"));
        settings->setDefaultCurrency(QStringLiteral("USD"));
        settings->storeScheduledTransactionsHistorySortAttr(QStringLiteral("firstWaitingExecuteDate"));
        user->setAppSettings(settings);
        ctx.insertNewObject<CommonSettings>()->setCurrentUser(user);
        std::shared_ptr<TLAccount> last;
        for (int i = 0; i < accountsCount; ++i) {
            auto a = ctx.insertNewObject<BankChequeAccount>();
            a->setName(QStringLiteral("Account %1").arg(i + 1));
            a->setCurrencyName(QStringLiteral("USD"));
            a->setOpeningBalance(1000);
            a->setUser(user);
            last = a;
        }
        settings->setSelectedAccount(last);
        book.selectedAccountGID = last->GID();
        for (int i = 0; i < payeesCount; ++i) {
            auto p = ctx.insertNewObject<Payee>();
            p->setName(QStringLiteral("Payee %1").arg(i + 1));
            p->setUser(user);
        }
        for (int i = 0; i < categoriesCount; ++i) {
            auto c = ctx.insertNewObject<TLCategory>();
            c->setName(QStringLiteral("Category %1").arg(i + 1));
            c->setType(1);
            c->setUser(user);
        }
        if (!ctx.save(&e))
            qFatal("book: %s", qPrintable(e.message));
    }
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(book.path).constData(), &db);
    const int accountEnt = storedEntityId(db, "BankChequeAccount");
    const int payeeEnt = storedEntityId(db, "Payee");
    const int categoryEnt = storedEntityId(db, "Category");
    const int lineEnt = storedEntityId(db, "CategoryAssigment");
    const int withdrawEnt = storedEntityId(db, "WithdrawTransaction");
    const int depositEnt = storedEntityId(db, "DepositTransaction");
    // The small objects' keys, in insertion order.
    auto keys = [db](const char* table, int ent) {
        std::vector<qint64> pks;
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = QByteArray("SELECT Z_PK FROM ") + table + " WHERE Z_ENT = ? ORDER BY Z_PK";
        sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
        sqlite3_bind_int(st, 1, ent);
        while (sqlite3_step(st) == SQLITE_ROW)
            pks.push_back(sqlite3_column_int64(st, 0));
        sqlite3_finalize(st);
        return pks;
    };
    const auto accounts = keys("Z_Account", accountEnt);
    const auto payees = keys("Z_Payee", payeeEnt);
    const auto categories = keys("Z_Category", categoryEnt);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* tr = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Z_Transaction (Z_PK, Z_ENT, GID, GID_fold, objectCreationDate, amount, \"desc\", date, status, flags, fee, "
                       "originalCurrency, originalAmount, originalExchangeRate, currencyExchangeRate, account, account_ent, payee, payee_ent) "
                       "VALUES (?,?,?,?,?,?,?,?,?,0,0,'USD',?,1,1,?,?,?,?)",
                       -1, &tr, nullptr);
    sqlite3_stmt* line = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Z_CategoryAssigment (Z_PK, Z_ENT, assigmentNumber, amount, category, category_ent, \"transaction\", transaction_ent) "
                       "VALUES (?,?,0,?,?,?,?,?)",
                       -1, &line, nullptr);
    const qint64 firstTr = maxPk(db, "Z_Transaction") + 1;
    const qint64 firstLine = maxPk(db, "Z_CategoryAssigment") + 1;
    const double now = newestDate;
    for (int i = 0; i < transactions; ++i) {
        const bool deposit = i % 6 == 0;  // income in every account
        const int ent = deposit ? depositEnt : withdrawEnt;
        const double amount = deposit ? 1500.0 + i % 300 : -(5.0 + i % 180) - (i % 100) / 100.0;
        const QByteArray gid = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
        const QByteArray fold = gid.toLower();
        const QByteArray desc = QStringLiteral("Entry %1").arg(i).toUtf8();
        const qint64 pk = firstTr + i;
        sqlite3_bind_int64(tr, 1, pk);
        sqlite3_bind_int(tr, 2, ent);
        sqlite3_bind_text(tr, 3, gid.constData(), int(gid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(tr, 4, fold.constData(), int(fold.size()), SQLITE_TRANSIENT);
        sqlite3_bind_double(tr, 5, now - transactions + i);
        sqlite3_bind_double(tr, 6, amount);
        sqlite3_bind_text(tr, 7, desc.constData(), int(desc.size()), SQLITE_TRANSIENT);
        // Spread over the last years, one every 20 minutes, newest last.
        sqlite3_bind_double(tr, 8, now - double(transactions - i) * 1200.0);
        sqlite3_bind_int(tr, 9, i % 7 == 0 ? 1 : 2);
        sqlite3_bind_double(tr, 10, amount);
        sqlite3_bind_int64(tr, 11, accounts[size_t(i % accounts.size())]);
        sqlite3_bind_int(tr, 12, accountEnt);
        sqlite3_bind_int64(tr, 13, payees[size_t(i % payees.size())]);
        sqlite3_bind_int(tr, 14, payeeEnt);
        if (sqlite3_step(tr) != SQLITE_DONE)
            qFatal("book: %s", sqlite3_errmsg(db));
        sqlite3_reset(tr);
        sqlite3_bind_int64(line, 1, firstLine + i);
        sqlite3_bind_int(line, 2, lineEnt);
        sqlite3_bind_double(line, 3, amount);
        sqlite3_bind_int64(line, 4, categories[size_t(i % categories.size())]);
        sqlite3_bind_int(line, 5, categoryEnt);
        sqlite3_bind_int64(line, 6, pk);
        sqlite3_bind_int(line, 7, ent);
        if (sqlite3_step(line) != SQLITE_DONE)
            qFatal("book: %s", sqlite3_errmsg(db));
        sqlite3_reset(line);
    }
    sqlite3_finalize(tr);
    sqlite3_finalize(line);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    keepStartTotals(book);
    return book;
}

// A book whose dates end today, kept on disk under the temporary folder
// across runs (a 1M book takes most of a minute to write): the first run of
// the day writes it aside and renames it into place, later runs find it.
// Opening it as the program does leaves nothing behind that a later open
// would see differently; a measure that writes uses copyOfBook.
inline StoredBook cachedStoredBook(int transactions, int accountsCount = kAccounts, int payeesCount = kPayees)
{
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString root = QDir::tempPath() + QStringLiteral("/tallora-bench-books");
    // "kt2": the book keeps the totals of its first screens (keepStartTotals);
    // "tx": it has the text index of its searches from its first row.
    const QString name = QStringLiteral("%1-%2a-%3p-kt2-tx-%4").arg(transactions).arg(accountsCount).arg(payeesCount).arg(day);
    const QString folder = QDir(root).filePath(name);
    StoredBook book;
    book.folder = folder;
    book.path = QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"));
    book.transactions = transactions;
    QFile marker(QDir(folder).filePath(QStringLiteral("selected-account")));
    if (marker.open(QIODevice::ReadOnly)) {
        book.selectedAccountGID = QString::fromUtf8(marker.readAll());
        if (!book.selectedAccountGID.isEmpty() && QFile::exists(book.path))
            return book;
    }
    // Books of other days are stale (their period shows other rows), and a
    // folder still being written was left by a run that stopped.
    for (const QString& entry : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (!entry.endsWith(day) || entry == name)
            QDir(QDir(root).filePath(entry)).removeRecursively();
    const QString partial = QDir(root).filePath(name + QStringLiteral(".writing"));
    StoredBook written = writeStoredBook(partial, transactions, accountsCount, payeesCount, newestDateNow());
    QFile out(QDir(partial).filePath(QStringLiteral("selected-account")));
    if (!out.open(QIODevice::WriteOnly) || out.write(written.selectedAccountGID.toUtf8()) < 0)
        qFatal("book: cannot write %s", qPrintable(out.fileName()));
    out.close();
    if (!QDir().rename(partial, folder))
        qFatal("book: cannot move %s into place", qPrintable(partial));
    book.selectedAccountGID = written.selectedAccountGID;
    return book;
}

// A copy of the book's files in folder (emptied first), for a measure that
// writes to its book.
inline StoredBook copyOfBook(const StoredBook& book, const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    StoredBook copy = book;
    copy.folder = folder;
    copy.path = QDir(folder).filePath(QStringLiteral("ipadTallora.sqlite"));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(book.path + suffix) && !QFile::copy(book.path + suffix, copy.path + suffix))
            qFatal("book: cannot copy %s", qPrintable(book.path + suffix));
    return copy;
}

// The floor of a list's first read: one account's rows (the account whose
// `accountColumn` is `accountValue`), newest first, read by SQLite on a new
// read-only connection with the store's own indexes, each row's amount
// summed and GID touched; from: the first day read, or none for every row.
// Answers how many rows were read. Call openWithStoreIndexes once before.
inline long readAccountRowsWithPlainSql(const StoredBook& book, const char* accountColumn, const QByteArray& accountValue,
                                        std::optional<double> from)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(book.path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The account's key looked up first, so that its rows come by the
    // account's index rather than a walk of every row by date.
    const QByteArray sql = QByteArray("SELECT t.Z_PK, t.Z_ENT, t.GID, t.amount, t.\"desc\", t.date, t.status, t.payee FROM Z_Transaction t "
                                      "WHERE t.account = (SELECT Z_PK FROM Z_Account WHERE ")
                           + accountColumn + " = ?1) AND t.account_ent = (SELECT Z_ENT FROM Z_Account WHERE " + accountColumn + " = ?1)"
                           + (from ? " AND t.date >= ?2" : "") + " ORDER BY t.date DESC";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    sqlite3_bind_text(st, 1, accountValue.constData(), int(accountValue.size()), SQLITE_TRANSIENT);
    if (from)
        sqlite3_bind_double(st, 2, *from);
    long rows = 0;
    double sum = 0;
    size_t touched = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        sum += sqlite3_column_double(st, 3);
        touched += size_t(sqlite3_column_bytes(st, 2));
        ++rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // The columns were read through SQLite's calls: nothing to keep.
    (void)sum;
    (void)touched;
    return rows;
}

// Opens the book once for writing, as the program's first open does, so
// that it holds the store's own indexes.
inline void openWithStoreIndexes(const StoredBook& book)
{
    Error e;
    if (!PersistentStore::open(book.path, TalloraDataModel::current(), PersistentStore::Mode::ReadWrite, &e))
        qFatal("book: %s", qPrintable(e.message));
}

// The temporary folder of this benchmark program (removed at its exit); the
// tag names it on first use.
inline QTemporaryDir& benchFolder(const QString& tag)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-%1-XXXXXX").arg(tag));
    return dir;
}

// The one book of this benchmark program, written into its folder on first use.
inline const StoredBook& processBook(const QString& tag, int transactions, int accountsCount = kAccounts)
{
    static const StoredBook book = writeStoredBook(benchFolder(tag).filePath(QStringLiteral("book")), transactions, accountsCount);
    return book;
}

// The stored entity of the kind with the name; stops the run when there is none.
template <typename T>
std::shared_ptr<T> storedNamed(ManagedObjectContext* ctx, const QString& name)
{
    auto found = ctx->fetch<T>(FetchRequest(T::entityName(), Predicate::compare(QStringLiteral("name"), Predicate::Eq, name)));
    if (found.empty())
        qFatal("no %s named %s", qPrintable(T::entityName()), qPrintable(name));
    return found.front();
}

// Turns on every field of the forms for the user's searches (description,
// payee, memo, category, tags), as a user who searches them all has them;
// the caller saves.
inline void searchEveryField(User& user)
{
    auto settings = user.appSettings();
    settings->configure();
    for (const char* name : {"useDescriptionInForm", "usePayeeInForm", "useMemo", "useCategoryInForm", "tags"})
        if (auto option = settings->customFormOptionWithName(QString::fromLatin1(name)))
            option->setValue(1);
}

} // namespace bench_book
