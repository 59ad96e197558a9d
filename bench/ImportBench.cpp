// Imports on realistic sizes:
// - loading a generated QIF file of 100k lines (two accounts, 16.6k records
//   of six lines, a tenth of them with split lines and transfers) through the
//   QIF importer with its date and amount detection and split recalculation,
//   beside a raw read of the same file cut into lines;
// - whole imports of 10k records (QIF, CSV, OFX, MT940; 500 payees, 280 categories,
//   a tenth split in the QIF) through the real importers into an account of
//   2,000 stored expenses: loading, linking, the duplicate search and the
//   facade's asynchronous commit with its clearing, each in a new process on
//   a fresh copy of the book, beside the raw insert of exactly the rows the
//   import stored (SQLite with the pragmas and indexes the store writes an
//   import with, one prepared statement per table, one transaction) in
//   another new process;
// - the same whole imports into the benchmarks' 100k and 1M books
//   (bench/StoredBook.h), into the first account of each (a fifth of the
//   book's rows, which the duplicate search reads): five pairs into 100k,
//   three into 1M.
#include "FreshProcess.h"
#include "ImportFiles.h"
#include "MainLoopStall.h"
#include "StoredBook.h"

#include "core/foundation/FSHelper.h"
#include "core/foundation/TalloraEvents.h"
#include "core/import/CSVImporter.h"
#include "core/import/FinanceDataImporterFactory.h"
#include "core/import/QIFImporter.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int kLines = 100000;

const QString& qifPath()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-importbench-XXXXXX"));
    static const QString path = [] {
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
        const QString p = dir.path() + QStringLiteral("/generated.qif");
        QByteArray text = "!Account\r\nNChecking\r\nTBank\r\n^\r\n!Type:Bank\r\n";
        int lines = 5;
        for (int i = 0; lines < kLines; ++i) {
            if (i == kLines / 12) {
                text += "!Account\r\nNSavings\r\nTBank\r\n^\r\n!Type:Bank\r\n";
                lines += 5;
            }
            const int day = 1 + i % 28, month = 1 + (i / 28) % 12, year = 2000 + (i / 336) % 24;
            text += QStringLiteral("D%1/%2/%3\r\n").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(year).toLatin1();
            text += QStringLiteral("T-%1.%2\r\n").arg(1 + i % 2000).arg(i % 100, 2, 10, QLatin1Char('0')).toLatin1();
            text += QStringLiteral("PPayee %1\r\n").arg(i % 500).toLatin1();
            if (i % 10 == 0) {
                text += "L[Savings]\r\nMTransfer\r\n";
            } else if (i % 10 == 1) {
                text += "SFood:Groceries\r\n$-1.00\r\n";
            } else {
                text += QStringLiteral("LCategory %1:Sub %2\r\n").arg(i % 40).arg(i % 7).toLatin1();
                text += "MMemo\r\n";
            }
            text += "^\r\n";
            lines += 5;
        }
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return p;
    }();
    return path;
}

void BM_QIFLoadAndDetection(benchmark::State& state)
{
    const QString path = qifPath();
    size_t records = 0;
    for (auto _ : state) {
        auto importer = std::make_shared<QIFImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        importer->removeIgnoredPayeesNames();
        importer->findoutDateFormatAndRecalculateTransactionsDates();
        importer->findoutAcceptableDateFormats();
        importer->findOutAmountFormatAndRecalculateTransactionsAmount();
        importer->recalculateTransactionsSplitPayments();
        records = 0;
        for (const auto& a : importer->accountsArray())
            records += a->transactionsArray.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QIFLoadAndDetection)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawReadAndSplit(benchmark::State& state)
{
    const QString path = qifPath();
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        const auto lines = text.split(QStringLiteral("\r\n"));
        benchmark::DoNotOptimize(lines.size());
    }
    state.counters["lines/s"] = benchmark::Counter(double(kLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RawReadAndSplit)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Whole imports of 10k records beside the raw insert of what they stored

constexpr int kImportRecords = 10000;
constexpr int kStoredBeforeImport = 2000;

QTemporaryDir& wholeImportDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-wholeimport-XXXXXX"));
    return dir;
}

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry : source.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        if (entry.isDir())
            copyFolder(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

void openFacadeOn(const QString& folder)
{
    Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
    TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
    FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/data"));
    UserDefaults::setStorageDirectory(folder + QStringLiteral("/defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
}

void closeFacade()
{
    TalloraManager::destroySharedManagerForTesting();
    TalloraManager::setClockForSharedManager(nullptr);
    FacadeSubsystems::reset();
    FSHelper::setApplicationDataDirectory(QString());
    UserDefaults::setStorageDirectory(QString());
}

void writeBookFile(const QString& book, const char* name, const QByteArray& bytes)
{
    QFile f(book + QLatin1Char('/') + QString::fromLatin1(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

// The four files every whole import reads, beside a book.
void writeImportFiles(const QString& book)
{
    writeBookFile(book, "records.qif", bench_import::qifRecords(kImportRecords));
    writeBookFile(book, "records.csv", bench_import::csvRows(kImportRecords));
    writeBookFile(book, "records.ofx", bench_import::ofxStatement(kImportRecords));
    writeBookFile(book, "records.mt940", bench_import::mt940Statements(kImportRecords));
}

// The book the imports go into: the account "Checking" with 2,000 stored
// expenses of 1999, which the duplicate search reads and matches with none
// of the file's records; and beside them the three files.
const QString& importBook()
{
    static const QString folder = [] {
        const QString book = wholeImportDir().filePath(QStringLiteral("book"));
        openFacadeOn(book);
        TalloraManager* facade = TalloraManager::sharedManager();
        auto account = facade->createCashAccountForUser(facade->getUser(), QStringLiteral("Checking"), QString(), 0.0, QStringLiteral("USD"),
                                                        0, -1, false, false, {}, true, QString(), {}, std::nullopt, false);
        const Date first(915148800.0);  // 1999-01-01
        for (int i = 0; i < kStoredBeforeImport; ++i)
            facade->dataAccessor()->createWithdrawTransactionForAccount(account, QStringLiteral("Stored %1").arg(i), QString(),
                                                                        QStringLiteral("USD"), -(1.0 + i % 300), 1.0, -(1.0 + i % 300), 0.0,
                                                                        first.dateByAddingTimeInterval(86400.0 * (i % 360)));
        facade->saveData();
        // As the program's start leaves its settings: the last active user
        // recorded (the start announces the user once it is up), which each
        // import's end announces again.
        facade->postNotificationName(tallora_events::UserSwitched, facade->getUser());
        closeFacade();
        writeImportFiles(book);
        return book;
    }();
    return folder;
}

// A book of the given size (bench/StoredBook.h, its dates ending today) laid
// out as the imports find theirs: its store under data/, the four files
// beside it, and the account the records go into, the first of the book's
// (a fifth of its rows, which the duplicate search reads).
QString bigImportBook(int transactions)
{
    static std::map<int, QString> folders;
    if (auto it = folders.find(transactions); it != folders.end())
        return it->second;
    const bench_book::StoredBook stored = bench_book::cachedStoredBook(transactions);
    const QString book = wholeImportDir().filePath(QStringLiteral("book-%1").arg(transactions));
    bench_book::copyOfBook(stored, book + QStringLiteral("/data"));
    QDir().mkpath(book + QStringLiteral("/defaults"));
    writeBookFile(book, "account-name", "Account 1");
    writeImportFiles(book);
    return folders[transactions] = book;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The processor time this process and its ended children (the OFX helpers)
// have used, in milliseconds: what a step costs whatever else the machine
// runs meanwhile, where its wall time follows the machine's load.
double processorMs()
{
    timespec own{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return double(own.tv_sec) * 1e3 + double(own.tv_nsec) / 1e6 + ms(children.ru_utime) + ms(children.ru_stime);
}

// The account every file account goes into: the one the folder's
// "account-name" file names, else "Checking".
QString importAccountNameIn(const QString& folder)
{
    QFile named(folder + QStringLiteral("/account-name"));
    return named.open(QIODevice::ReadOnly) ? QString::fromUtf8(named.readAll()) : QStringLiteral("Checking");
}

// One whole import as the wizard runs it: the file loaded with its
// finishing steps (and for CSV its columns turned into records), every file
// account into "Checking", every category and payee created, the duplicate
// search, then the facade's asynchronous commit with its batches, until its
// completion. Answers how long each part took and what was stored.
bench_fresh::Figures wholeImport(const QString& folder, const QString& fileName)
{
    bench_fresh::Figures f;
    openFacadeOn(folder);
    {
        TalloraManager* facade = TalloraManager::sharedManager();
        auto account = bench_book::storedNamed<TLAccount>(facade->dataAccessor()->managedObjectContext(), importAccountNameIn(folder));
        const QString path = folder + QLatin1Char('/') + fileName;
        QElapsedTimer total;
        total.start();
        const double cpuAtStart = processorMs();
        auto importer = FinanceDataImporterFactory::importerForURL(QUrl::fromLocalFile(path));
        if (!importer || !importer->loadFromSourceData()) {
            f[QStringLiteral("failure")] = QStringLiteral("the file did not load");
            closeFacade();
            return f;
        }
        if (auto csv = std::dynamic_pointer_cast<CSVImporter>(importer))
            csv->convertFieldsIntoImportClasses();
        importer->removeIgnoredPayeesNames();
        if (importer->runsFormatDetectionAfterLoading()) {
            importer->findoutDateFormatAndRecalculateTransactionsDates();
            importer->findoutAcceptableDateFormats();
            importer->findOutAmountFormatAndRecalculateTransactionsAmount();
            importer->recalculateTransactionsSplitPayments();
        }
        f[QStringLiteral("load_ms")] = msSince(total);
        const double cpuAfterLoad = processorMs();
        f[QStringLiteral("load_cpu_ms")] = cpuAfterLoad - cpuAtStart;
        QElapsedTimer step;
        step.start();
        importer->setLinkedAccountsArray(std::vector<ObjectPtr>(importer->accountsArray().size(), account));
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        importer->findTransactionsDuplicates();
        f[QStringLiteral("duplicates_ms")] = msSince(step);
        step.restart();
        bool ok = false;
        bench_stall::MainLoopStall stall(2);
        stall.start();
        // The window's loop, which sleeps while nothing is due.
        QEventLoop loop;
        facade->importDataFromImporterAsync(importer, [&](const OptionalError& error) {
            ok = !error;
            loop.quit();
        });
        loop.exec();
        stall.stop();
        f[QStringLiteral("commit_ms")] = msSince(step);
        f[QStringLiteral("longest_stall_ms")] = stall.longestGapMs();
        f[QStringLiteral("longest_stall_cpu_ms")] = stall.longestGapCpuMs();
        f[QStringLiteral("first_ms")] = msSince(total);
        f[QStringLiteral("rest_cpu_ms")] = processorMs() - cpuAfterLoad;
        f[QStringLiteral("created")] = double(importer->importCounts().created);
        if (!ok || importer->importCounts().created != kImportRecords)
            f[QStringLiteral("failure")] = QStringLiteral("the import stored %1 of %2 records").arg(importer->importCounts().created).arg(kImportRecords);
    }
    closeFacade();
    return f;
}

const bool kQifImportMeasure = bench_fresh::registerMeasure("whole-import-qif", [](const QString& folder) {
    return wholeImport(folder, QStringLiteral("records.qif"));
});
const bool kCsvImportMeasure = bench_fresh::registerMeasure("whole-import-csv", [](const QString& folder) {
    return wholeImport(folder, QStringLiteral("records.csv"));
});
const bool kOfxImportMeasure = bench_fresh::registerMeasure("whole-import-ofx", [](const QString& folder) {
    return wholeImport(folder, QStringLiteral("records.ofx"));
});
const bool kMt940ImportMeasure = bench_fresh::registerMeasure("whole-import-mt940", [](const QString& folder) {
    return wholeImport(folder, QStringLiteral("records.mt940"));
});

QString storeFileIn(const QString& folder)
{
    const QStringList found = QDir(folder + QStringLiteral("/data")).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
    return found.isEmpty() ? QString() : folder + QStringLiteral("/data/") + found.front();
}

struct RawTable {
    QByteArray insert;
    int columns = 0;
    std::vector<sqlite3_value*> values;  // row after row
};

// The floor of an import: the rows it added to every table of the store
// (read beforehand from the imported copy named in the folder's
// "imported-from" file), inserted into the book as it was before the import
// with the pragmas and indexes the store writes an import with, in one
// transaction of one prepared statement per table.
bench_fresh::Figures rawInsertOfImportedRows(const QString& folder)
{
    bench_fresh::Figures f;
    QFile note(folder + QStringLiteral("/imported-from"));
    note.open(QIODevice::ReadOnly);
    const QString importedStore = storeFileIn(QString::fromUtf8(note.readAll()));
    const QString bookStore = storeFileIn(folder);
    sqlite3* book = nullptr;
    sqlite3* imported = nullptr;
    if (importedStore.isEmpty() || bookStore.isEmpty() || sqlite3_open(QFile::encodeName(bookStore).constData(), &book) != SQLITE_OK
        || sqlite3_open_v2(QFile::encodeName(importedStore).constData(), &imported, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        f[QStringLiteral("failure")] = QStringLiteral("the stores did not open");
        sqlite3_close(book);
        sqlite3_close(imported);
        return f;
    }
    auto single = [](sqlite3* db, const QByteArray& sql) {
        sqlite3_stmt* st = nullptr;
        qint64 v = 0;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return v;
    };
    std::vector<RawTable> tables;
    qint64 rows = 0;
    {
        sqlite3_stmt* names = nullptr;
        // Plain tables only: a text index's own tables are filled by the
        // triggers of the rows inserted here, as the import's were.
        sqlite3_prepare_v2(book, "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite_%'",
                           -1, &names, nullptr);
        while (sqlite3_step(names) == SQLITE_ROW) {
            const QByteArray table = "\"" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(names, 0))) + "\"";
            const qint64 last = single(book, "SELECT coalesce(max(rowid), 0) FROM " + table);
            sqlite3_stmt* read = nullptr;
            if (sqlite3_prepare_v2(imported, ("SELECT * FROM " + table + " WHERE rowid > ? ORDER BY rowid").constData(), -1, &read, nullptr)
                != SQLITE_OK)
                continue;
            sqlite3_bind_int64(read, 1, last);
            RawTable t;
            t.columns = sqlite3_column_count(read);
            while (sqlite3_step(read) == SQLITE_ROW) {
                for (int c = 0; c < t.columns; ++c)
                    t.values.push_back(sqlite3_value_dup(sqlite3_column_value(read, c)));
                ++rows;
            }
            sqlite3_finalize(read);
            if (t.values.empty())
                continue;
            QByteArray marks = "?";
            for (int c = 1; c < t.columns; ++c)
                marks += ",?";
            t.insert = "INSERT INTO " + table + " VALUES (" + marks + ")";
            tables.push_back(std::move(t));
        }
        sqlite3_finalize(names);
    }
    sqlite3_close(imported);
    // As the store writes an import (its held save, PersistentStore::beginDeferredLogCopy):
    // the log is synced and copied into the file after the commit, on a worker,
    // so neither is the import's time nor the floor's.
    sqlite3_exec(book, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(book, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(book, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
    sqlite3_exec(book, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);

    QElapsedTimer t;
    t.start();
    const double cpuAtStart = processorMs();
    bool ok = sqlite3_exec(book, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (RawTable& table : tables) {
        sqlite3_stmt* insert = nullptr;
        ok = ok && sqlite3_prepare_v2(book, table.insert.constData(), -1, &insert, nullptr) == SQLITE_OK;
        for (size_t at = 0; ok && at < table.values.size(); at += size_t(table.columns)) {
            for (int c = 0; c < table.columns; ++c)
                sqlite3_bind_value(insert, c + 1, table.values[at + size_t(c)]);
            ok = sqlite3_step(insert) == SQLITE_DONE;
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    ok = ok && sqlite3_exec(book, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    f[QStringLiteral("first_ms")] = msSince(t);
    f[QStringLiteral("cpu_ms")] = processorMs() - cpuAtStart;
    f[QStringLiteral("rows")] = double(rows);
    if (!ok)
        f[QStringLiteral("failure")] = QStringLiteral("raw insert: %1").arg(QString::fromUtf8(sqlite3_errmsg(book)));
    for (RawTable& table : tables)
        for (sqlite3_value* v : table.values)
            sqlite3_value_free(v);
    sqlite3_close(book);
    return f;
}

const bool kRawInsertMeasure = bench_fresh::registerMeasure("raw-insert-of-imported-rows", rawInsertOfImportedRows);

// Each iteration: the import in a new process on a fresh copy of the book,
// then the raw insert of the rows it stored in another new process on
// another fresh copy. The time is the import's; "raw_ms" and "ratio" are the
// floor beside it. The road splits where the wizard hands over to the user:
// "load_ms" is what the wizard waits for after the file is chosen, "rest_ms"
// what the user waits for after pressing Import (linking, the duplicate
// search, the commit), each also as a share of the floor ("load_ratio",
// "rest_ratio"). The figures are the medians of the iterations', each ratio
// the median of the pairs' own: an import and its floor run one right after
// the other and meet the same load, while one pair slowed by the machine's
// other work moves a ratio of means far off. "cpu_ratio" and
// "rest_cpu_ratio" are the same shares in processor time (the import's
// threads and helper processes against the floor's one thread): on a shared
// machine the wall times follow its load, the processor times far less.
// "longest_stall_ms" is the
// longest the main loop was held from pressing Import to the completion (its
// closing commit included), the most of the iterations.
void runWholeImport(benchmark::State& state, const char* measure, const QString& book)
{
    std::vector<double> raw, import, load, commit, duplicates, rest, ratio, loadRatio, restRatio, cpuRatio, restCpuRatio;
    double rows = 0, longestStall = 0, longestStallCpu = 0;
    int run = 0;
    for (auto _ : state) {
        const QString importedCopy = wholeImportDir().filePath(QStringLiteral("%1-%2").arg(QString::fromLatin1(measure)).arg(run));
        const QString rawCopy = importedCopy + QStringLiteral("-raw");
        copyFolder(book, importedCopy);
        copyFolder(book, rawCopy);
        QString failure;
        const auto imported = bench_fresh::runInFreshProcess(measure, importedCopy, &failure);
        if (imported.isEmpty() || !imported.value(QStringLiteral("failure")).toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.isEmpty() ? imported.value(QStringLiteral("failure")).toString() : failure));
            break;
        }
        QFile note(rawCopy + QStringLiteral("/imported-from"));
        note.open(QIODevice::WriteOnly);
        note.write(importedCopy.toUtf8());
        note.close();
        const auto floor = bench_fresh::runInFreshProcess("raw-insert-of-imported-rows", rawCopy, &failure);
        if (floor.isEmpty() || !floor.value(QStringLiteral("failure")).toString().isEmpty()) {
            state.SkipWithError(qPrintable(failure.isEmpty() ? floor.value(QStringLiteral("failure")).toString() : failure));
            break;
        }
        const double importMs = imported.value(QStringLiteral("first_ms")).toDouble();
        const double rawMs = floor.value(QStringLiteral("first_ms")).toDouble();
        const double loadMs = imported.value(QStringLiteral("load_ms")).toDouble();
        state.SetIterationTime(importMs / 1000.0);
        import.push_back(importMs);
        raw.push_back(rawMs);
        load.push_back(loadMs);
        duplicates.push_back(imported.value(QStringLiteral("duplicates_ms")).toDouble());
        commit.push_back(imported.value(QStringLiteral("commit_ms")).toDouble());
        rest.push_back(importMs - loadMs);
        ratio.push_back(importMs / rawMs);
        loadRatio.push_back(loadMs / rawMs);
        restRatio.push_back((importMs - loadMs) / rawMs);
        const double rawCpu = floor.value(QStringLiteral("cpu_ms")).toDouble();
        const double restCpu = imported.value(QStringLiteral("rest_cpu_ms")).toDouble();
        cpuRatio.push_back((imported.value(QStringLiteral("load_cpu_ms")).toDouble() + restCpu) / rawCpu);
        restCpuRatio.push_back(restCpu / rawCpu);
        longestStall = std::max(longestStall, imported.value(QStringLiteral("longest_stall_ms")).toDouble());
        longestStallCpu = std::max(longestStallCpu, imported.value(QStringLiteral("longest_stall_cpu_ms")).toDouble());
        rows = floor.value(QStringLiteral("rows")).toDouble();
        ++run;
        QDir(importedCopy).removeRecursively();
        QDir(rawCopy).removeRecursively();
    }
    if (run == 0)
        return;
    using bench_fresh::median;
    state.counters["load_ms"] = median(load);
    state.counters["duplicates_ms"] = median(duplicates);
    state.counters["commit_ms"] = median(commit);
    state.counters["raw_ms"] = median(raw);
    state.counters["import_ms"] = median(import);
    state.counters["ratio"] = median(ratio);
    state.counters["ratio_worst"] = *std::max_element(ratio.begin(), ratio.end());
    state.counters["rest_ms"] = median(rest);
    state.counters["load_ratio"] = median(loadRatio);
    state.counters["rest_ratio"] = median(restRatio);
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["rest_cpu_ratio"] = median(restCpuRatio);
    state.counters["rows_stored"] = rows;
    state.counters["longest_stall_ms"] = longestStall;
    state.counters["longest_stall_cpu_ms"] = longestStallCpu;
}

void BM_QIFImport10kBesideRawInsert(benchmark::State& state) { runWholeImport(state, "whole-import-qif", importBook()); }
BENCHMARK(BM_QIFImport10kBesideRawInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CSVImport10kBesideRawInsert(benchmark::State& state) { runWholeImport(state, "whole-import-csv", importBook()); }
BENCHMARK(BM_CSVImport10kBesideRawInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OFXImport10kBesideRawInsert(benchmark::State& state) { runWholeImport(state, "whole-import-ofx", importBook()); }
BENCHMARK(BM_OFXImport10kBesideRawInsert)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The same imports into the benchmarks' 100k and 1M books (the argument).
const char* const kWholeImportMeasures[] = {"whole-import-qif", "whole-import-csv", "whole-import-ofx", "whole-import-mt940"};
void BM_Import10kIntoBigBookBesideRawInsert(benchmark::State& state)
{
    const char* measure = kWholeImportMeasures[state.range(0)];
    state.SetLabel(measure);
    runWholeImport(state, measure, bigImportBook(int(state.range(1))));
}
BENCHMARK(BM_Import10kIntoBigBookBesideRawInsert)
    ->ArgsProduct({{0, 1, 2, 3}, {100000}})
    ->ArgNames({"kind", "rows"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Import10kIntoBigBookBesideRawInsert)
    ->ArgsProduct({{0, 1, 2, 3}, {1000000}})
    ->ArgNames({"kind", "rows"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
