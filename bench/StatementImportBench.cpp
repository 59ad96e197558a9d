// Statement imports on realistic sizes, each beside a baseline on the same file:
// - CSV of 100k lines loaded and converted into records, beside a raw read
//   of the file cut into lines and fields;
// - a CSV of 10k rows through the whole import frame into a fresh store;
// - OFX with 10k and 50k STMTTRN loaded into records, beside libofx parsing
//   the same file with callbacks that do nothing and beside libofx's ofxdump
//   program reading it;
// - similar-payee proposals for raw names among 5k file and 5k existing names.
#include "ImportFiles.h"

#include "core/foundation/FSHelper.h"
#include "core/import/CSVImporter.h"
#include "core/import/OFXImporter.h"
#include "core/import/SimilarPayeesDetector.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <libofx/libofx.h>
#include <memory>

namespace {

using bench_import::csvRows;
using bench_import::ofxStatement;

// The directory is made on the first call and shared by the benchmarks below, then removed with
// its files when the static is destroyed at normal program exit.
QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-statementbench-XXXXXX"));
    return dir;
}

// Generates a file only if no benchmark has written one of that name yet, otherwise make is not
// called. A name must therefore stand for one content.
QString writeOnce(const QString& name, const std::function<QByteArray()>& make)
{
    // Set before the existence check, so a benchmark that finds its file already written still
    // runs under the same locale and time zone.
    Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
    TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
    const QString path = benchDir().path() + QLatin1Char('/') + name;
    if (!QFile::exists(path)) {
        // The inner block closes the file, and so flushes it, before the path is handed to a
        // reader.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(make());
    }
    return path;
}

constexpr int kCsvLines = 100000;
constexpr int kFrameRows = 10000;
constexpr int kOfxTransactions = 50000;

void BM_CSVLoadAndConvert(benchmark::State& state)
{
    const QString path = writeOnce(QStringLiteral("large.csv"), [] { return csvRows(kCsvLines - 1); });
    size_t records = 0;
    for (auto _ : state) {
        // A new importer for each pass, so nothing loaded by the previous one is reused; making
        // and releasing it is part of the timed work.
        auto importer = std::make_shared<CSVImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        importer->convertFieldsIntoImportClasses();
        records = importer->accountsArray().front()->transactionsArray.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
    // The library multiplies the value by the iterations and divides by the measured time: 3
    // passes in 1.5 s give 200,000 lines/s.
    state.counters["lines/s"] = benchmark::Counter(double(kCsvLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CSVLoadAndConvert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CSVRawReadAndSplit(benchmark::State& state)
{
    // The name and row count must match those in BM_CSVLoadAndConvert: whichever runs first writes
    // the file, and a different count in the other would be ignored.
    const QString path = writeOnce(QStringLiteral("large.csv"), [] { return csvRows(kCsvLines - 1); });
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        qsizetype fields = 0;
        // A plain cut, not a CSV parse: commas inside quotes split too, and an empty line counts
        // as one field.
        for (const auto& line : text.split(QLatin1Char('\n')))
            fields += line.split(QLatin1Char(',')).size();
        benchmark::DoNotOptimize(fields);
    }
    state.counters["lines/s"] = benchmark::Counter(double(kCsvLines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CSVRawReadAndSplit)->Unit(benchmark::kMillisecond);

void BM_CSVImportThroughFrame(benchmark::State& state)
{
    const QString path = writeOnce(QStringLiteral("frame.csv"), [] { return csvRows(kFrameRows); });
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-statementframe-XXXXXX"));
        // Directories, reference data and clock are put in place before sharedManager() is called,
        // so that the manager works on this iteration's empty directory.
        FSHelper::setApplicationDataDirectory(dir.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir.filePath(QStringLiteral("defaults")));
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        TalloraManager* facade = TalloraManager::sharedManager();
        auto account = facade->createCashAccountForUser(facade->getUser(), QStringLiteral("Checking"), QString(), 0.0, QStringLiteral("USD"),
                                                        0, -1, false, false, {}, true, QString(), {}, std::nullopt, false);
        state.ResumeTiming();

        auto importer = std::make_shared<CSVImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        importer->convertFieldsIntoImportClasses();
        importer->setLinkedAccountsArray({account});
        // One link value per category and payee found, all the same. The sizes come from the
        // importer, so these calls have to follow the load and conversion.
        importer->setLinkedCategoriesArray(std::vector<ImportLinkValue>(importer->categoriesArray().size(), qint64(1)));
        importer->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(importer->payeesArray().size()), qint64(1)));
        importer->setPauseBetweenBatches(0);
        const bool ok = facade->importDataFromImporter(importer);
        benchmark::DoNotOptimize(ok);
        // An import that dropped rows would look fast, so the count is compared with the 10,000
        // rows generated.
        if (importer->importCounts().created != kFrameRows)
            state.SkipWithError("not every row was stored");

        // The untimed teardown drops the importer and the manager before the clock, reference data
        // and directories they ran with, so the next iteration starts from a new store.
        state.PauseTiming();
        importer.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kFrameRows), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CSVImportThroughFrame)->Unit(benchmark::kMillisecond)->Iterations(2);

// The statement of state.range(0) records, written once per size.
QString ofxOfSize(int transactions)
{
    // The size is part of the name, so 10k and 50k statements do not collide, and benchmarks
    // asking for the same size read identical bytes.
    return writeOnce(QStringLiteral("statement-%1.ofx").arg(transactions), [transactions] { return ofxStatement(transactions); });
}

void BM_OFXLoadToRecords(benchmark::State& state)
{
    const QString path = ofxOfSize(int(state.range(0)));
    size_t records = 0;
    for (auto _ : state) {
        auto importer = std::make_shared<OFXImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        // back() on an empty vector is undefined, so a load that yields no account is reported as
        // 0 records.
        records = importer->accountsArray().empty() ? 0 : importer->accountsArray().back()->transactionsArray.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = double(records);
}
BENCHMARK(BM_OFXLoadToRecords)->Arg(10000)->Arg(kOfxTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same load of 10k records in a process that holds as much as a large
// book's objects (arg: MiB in small blocks, touched): starting the helpers
// must not cost more for what the process holds, as a fork of it would
// (about 30 µs a megabyte, for each helper).
void BM_OFXLoadToRecordsBesideHeldMemory(benchmark::State& state)
{
    std::vector<std::unique_ptr<char[]>> held;
    constexpr size_t kBlock = 48;
    // A MiB holds 21,845 blocks of 48 bytes (integer division), so 200 MiB reserves 4,369,000
    // pointers. With arg 0 nothing is reserved, the loop below does not run, and that run is the
    // baseline.
    held.reserve(size_t(state.range(0)) * ((1 << 20) / kBlock));
    for (size_t i = 0; i < held.capacity(); ++i) {
        held.emplace_back(new char[kBlock]);
        // Writing to the blocks makes their pages resident; memory merely allocated might never be
        // backed by real pages.
        std::memset(held.back().get(), int(i), kBlock);
    }
    const QString path = ofxOfSize(10000);
    for (auto _ : state) {
        auto importer = std::make_shared<OFXImporter>(QUrl::fromLocalFile(path));
        importer->loadFromSourceData();
        benchmark::DoNotOptimize(importer->accountsArray().size());
    }
    state.counters["held_MiB"] = double(state.range(0));
}
// By the figure above, a fork with 200 MiB held would add about 6 ms for each helper over the run
// with 0.
BENCHMARK(BM_OFXLoadToRecordsBesideHeldMemory)->Arg(0)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor a user can check by hand: libofx's own dump program on the same
// file (a process of its own, its output thrown away).
void BM_OfxdumpSameFile(benchmark::State& state)
{
    const QString path = ofxOfSize(int(state.range(0)));
    const QString program = QStringLiteral("/usr/bin/ofxdump");
    if (!QFile::exists(program)) {
        state.SkipWithError("ofxdump is not installed (libofx-tools)");
        return;
    }
    for (auto _ : state) {
        QProcess dump;
        dump.setStandardOutputFile(QProcess::nullDevice());
        dump.setStandardErrorFile(QProcess::nullDevice());
        dump.start(program, {path});
        // Waits up to 10 minutes. A program that cannot start, a timeout or a crash ends the
        // benchmark; the exit code is not looked at.
        if (!dump.waitForFinished(600000) || dump.exitStatus() != QProcess::NormalExit) {
            state.SkipWithError("ofxdump did not finish");
            break;
        }
    }
}
// The work happens in the child process, so the wall time is the figure to compare; the CPU time
// covers only this program.
BENCHMARK(BM_OfxdumpSameFile)->Arg(10000)->Arg(kOfxTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

int countTransaction(const OfxTransactionData, void* count)
{
    ++*static_cast<int*>(count);
    return 0;
}

void BM_LibofxParseOnly(benchmark::State& state)
{
    const QString path = ofxOfSize(int(state.range(0)));
    // These switches are global to the process: libofx's messages stay off for whatever runs
    // later, and printing them is not timed.
    ofx_ERROR_msg = ofx_WARNING_msg = ofx_INFO_msg = ofx_STATUS_msg = 0;
    int count = 0;
    for (auto _ : state) {
        // Reset for each parse, otherwise three passes over 10,000 records would report 30,000.
        count = 0;
        LibofxContextPtr context = libofx_get_new_context();
        libofx_set_dtd_dir(context, "/usr/share/libofx7/libofx/dtd/");
        ofx_set_transaction_cb(context, countTransaction, &count);
        libofx_proc_file(context, path.toUtf8().constData(), AUTODETECT);
        libofx_free_context(context);
        benchmark::DoNotOptimize(count);
    }
    state.counters["records"] = double(count);
}
BENCHMARK(BM_LibofxParseOnly)->Arg(10000)->Arg(kOfxTransactions)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SimilarPayees5kBy5k(benchmark::State& state)
{
    QStringList file, db;
    for (int i = 0; i < 5000; ++i) {
        // Shop numbers repeat every 700 names while store numbers are unique: entries 1 and 701
        // give "SHOP 1 STORE 1001" and "SHOP 1 STORE 1701", which share a long beginning.
        file << QStringLiteral("SHOP %1 STORE %2").arg(i % 700).arg(1000 + i);
        db << QStringLiteral("Existing payee number %1").arg(i);
    }
    constexpr int kAsked = 50;
    for (auto _ : state) {
        int proposals = 0;
        // The step of 97 spreads the questions over the list. The last index is 49 * 97 = 4753;
        // above 52 questions it would pass the 5,000 names.
        for (int i = 0; i < kAsked; ++i)
            proposals += SimilarPayeesDetector::sharedInstance().nilOrCommonPartOfPayeeName(file.at(i * 97), file, db).has_value();
        benchmark::DoNotOptimize(proposals);
    }
    state.counters["names/s"] = benchmark::Counter(double(kAsked), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SimilarPayees5kBy5k)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
