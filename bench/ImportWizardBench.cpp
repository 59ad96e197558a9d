// The import wizard's responsiveness on realistic sizes, beside the engine's
// own timings (StatementImportBench.cpp):
// - a 100k-line CSV loaded through the wizard's driver: the longest the main
//   loop went without a turn while the loader ran (a 5 ms timer measures
//   its own lateness), beside the same loop with nothing loading;
// - the duplicate search a page change reruns: 5,000 file rows against an
//   account of 20,000 stored transactions;
// - 10k rows committed through the facade's asynchronous import: the
//   longest main-loop stall while the batches are stored and written on the
//   main thread, and apart from it the turn that ends the import (its one
//   commit);
// - a 20,000-row OFX statement of 500 known payees walked page by page to
//   the payees' categories: how long the loop waits for each page.
#include "ImportFiles.h"
#include "MainLoopStall.h"

#include "app/import/ImportWizardPageViewController.h"
#include "app/import/ImportWizardViewController.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "platform/ui/Window.h"
#include "core/foundation/FSHelper.h"
#include "core/import/FinanceDataImporterBase.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/Transaction.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <map>

namespace {

constexpr int kCsvLines = 100000;
constexpr int kFileRows = 5000;
constexpr int kStoredRows = 20000;
constexpr int kCommitRows = 10000;

// A facade on a fresh store with the real main-loop clock.
class Book {
public:
    Book() : dir_(QDir::tempPath() + QStringLiteral("/tallora-wizardbench-XXXXXX"))
    {
        Locale::setCurrentLocaleOverride(QStringLiteral("en_US"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("UTC"));
        FSHelper::setApplicationDataDirectory(dir_.filePath(QStringLiteral("data")));
        UserDefaults::setStorageDirectory(dir_.filePath(QStringLiteral("defaults")));
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        facade = TalloraManager::sharedManager();
        account = facade->createCashAccountForUser(facade->getUser(), QStringLiteral("Checking"), QString(), 0.0, QStringLiteral("USD"), 0, -1,
                                                   false, false, {}, true, QString(), {}, std::nullopt, false);
    }
    ~Book()
    {
        TalloraManager::destroySharedManagerForTesting();
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    TalloraManager* facade = nullptr;
    std::shared_ptr<TLAccount> account;

private:
    QTemporaryDir dir_;
};

// The longest gap between two turns of the main loop while fn's work runs,
// in milliseconds, less the timer's own interval.
class StallMonitor {
public:
    StallMonitor()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = double(clock_.nsecsElapsed()) / 1e6;
            clock_.restart();
            worst_ = std::max(worst_, gap - 5);
        });
        clock_.start();
        timer_.start();
    }
    double worst() const { return worst_; }
    // The gap since the last turn, as it stands now.
    double currentGap() const { return double(clock_.nsecsElapsed()) / 1e6 - 5; }
    void spinUntil(const std::function<bool()>& done)
    {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double worst_ = 0;
};

QByteArray csvRows(int rows)
{
    QByteArray text = "Date,Description,Amount,Payee\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("%1/%2/2023,Row %3,-%4.25,Payee %5\n")
                    .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(1 + i % 900)
                    .arg(i % 300)
                    .toLatin1();
    return text;
}

void BM_WizardLoadMainLoopStall(benchmark::State& state)
{
    Book book;
    const QString path = book.write(QStringLiteral("large.csv"), csvRows(kCsvLines - 1));
    double worst = 0;
    for (auto _ : state) {
        auto driver = ImportWizardViewController::createToImportFileAtURL(QUrl::fromLocalFile(path));
        StallMonitor monitor;
        driver->view();
        monitor.spinUntil([&] { return driver->state() != ImportWizardViewController::State::Loading; });
        worst = std::max(worst, monitor.worst());
    }
    state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_WizardLoadMainLoopStall)->Unit(benchmark::kMillisecond)->Iterations(3);

// The baseline: the same loop for the same time with nothing to do.
void BM_IdleMainLoopStall(benchmark::State& state)
{
    double worst = 0;
    for (auto _ : state) {
        StallMonitor monitor;
        QElapsedTimer t;
        t.start();
        monitor.spinUntil([&] { return t.elapsed() > 500; });
        worst = std::max(worst, monitor.worst());
    }
    state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_IdleMainLoopStall)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DuplicateSearch5kAgainst20k(benchmark::State& state)
{
    Book book;
    DataAccessor* da = book.facade->dataAccessor();
    const double day = 86400;
    const Date start(1672531200.0);  // 2023-01-01
    auto storedAmount = [](int k) { return -(1.0 + k % 900); };
    auto storedDay = [](int k) { return k % 365; };
    for (int i = 0; i < kStoredRows; ++i)
        da->createWithdrawTransactionForAccount(book.account, QStringLiteral("Stored %1").arg(i), QString(), QStringLiteral("USD"),
                                                storedAmount(i), 1.0, storedAmount(i), 0.0, start.dateByAddingTimeInterval(day * storedDay(i)));
    book.facade->saveData();
    // Every other file row is a stored one again, up to two days later; the
    // others have amounts no stored row has.
    auto fileAccount = std::make_shared<FDIAccount>();
    fileAccount->name = QStringLiteral("Checking");
    for (int i = 0; i < kFileRows; ++i) {
        auto t = FDITransaction::transaction();
        t->desc = QStringLiteral("File %1").arg(i);
        const int k = i * 4;
        if (i % 2 == 0) {
            t->amount = storedAmount(k);
            t->setDate(start.dateByAddingTimeInterval(day * (storedDay(k) + i % 3)));
        } else {
            t->amount = -(0.37 + (i * 7) % 900);
            t->setDate(start.dateByAddingTimeInterval(day * ((i * 3) % 365)));
        }
        fileAccount->transactionsArray.push_back(t);
    }
    auto importer = std::make_shared<FinanceDataImporterBase>(QUrl::fromLocalFile(QStringLiteral("/tmp/none.qif")));
    importer->setAccountsArray({fileAccount});
    importer->setLinkedAccountsArray({book.account});
    size_t pairs = 0;
    for (auto _ : state) {
        importer->findTransactionsDuplicates();
        pairs = importer->duplicateImportTransactionsArray().size();
        benchmark::DoNotOptimize(pairs);
    }
    if (pairs < size_t(kFileRows / 2))
        state.SkipWithError("the file's copies of stored rows were not all found");
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_DuplicateSearch5kAgainst20k)->Unit(benchmark::kMillisecond);

void BM_CommitMainLoopStallPerBatch(benchmark::State& state)
{
    double worst = 0, endStall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Book book;
        QByteArray qif = "!Type:Bank\n";
        for (int i = 0; i < kCommitRows; ++i)
            qif += QStringLiteral("D%1/%2/2023\nT-%3.25\nPShop %4\nLGroceries\n^\n")
                       .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                       .arg(13 + i % 15)
                       .arg(1 + i % 90)
                       .arg(i % 50)
                       .toUtf8();
        const QString path = book.write(QStringLiteral("commit.qif"), qif);
        auto loaded = std::shared_ptr<FinanceDataImporterBase>();
        {
            auto driver = ImportWizardViewController::createToImportFileAtURL(QUrl::fromLocalFile(path));
            StallMonitor idle;
            driver->view();
            idle.spinUntil([&] { return driver->state() != ImportWizardViewController::State::Loading; });
            loaded = driver->importer();
        }
        loaded->setLinkedAccountsArray({book.account});
        loaded->setLinkedCategoriesArray(std::vector<ImportLinkValue>(loaded->categoriesArray().size(), qint64(1)));
        loaded->setLinkedPayeesArray(std::vector<ImportLinkValue>(size_t(loaded->payeesArray().size()), qint64(1)));
        state.ResumeTiming();

        bool finished = false;
        StallMonitor monitor;
        // The completion runs at the end of the turn that ends the import
        // (its one commit): what the loop waited before that turn is the
        // batches', that turn is the end's.
        book.facade->importDataFromImporterAsync(loaded, [&](const OptionalError&) {
            finished = true;
            worst = std::max(worst, monitor.worst());
            endStall = std::max(endStall, monitor.currentGap());
        });
        monitor.spinUntil([&] { return finished; });
        if (loaded->importCounts().created != kCommitRows)
            state.SkipWithError("not every row was stored");
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    state.counters["worst_stall_ms"] = worst;
    state.counters["end_turn_ms"] = endStall;
}
BENCHMARK(BM_CommitMainLoopStallPerBatch)->Unit(benchmark::kMillisecond)->Iterations(2);

// An OFX statement of 20,000 rows from 500 payees into a book that knows
// them all (each stored once, in a category): Next on each page up to the
// page that links the payees to categories. For each page that comes up:
// "_stall_ms", the longest the main loop waited between Next and 200 ms
// after the page came up (its making and first paint included), and
// "_next_ms", the Next call alone.
void BM_OfxPagesUpToPayeeCategories(benchmark::State& state)
{
    constexpr int kOfxRows = 20000;
    Book book;
    const auto categories = book.facade->getUser()->categoriesFlatArray();
    for (int i = 0; i < 500; ++i) {
        const auto category = categories[size_t(i) % categories.size()];
        book.facade->createWithdrawTransactionForAccount(book.account, QString(), QStringLiteral("Known"), QStringLiteral("Payee %1").arg(i),
                                                         QStringLiteral("USD"), 5, 1.0, 5, 0, Date::now(), {category}, {5}, QString(), {},
                                                         QString(), {}, QString());
    }
    book.facade->saveData();
    const QString path = book.write(QStringLiteral("statement.ofx"), bench_import::ofxStatement(kOfxRows));
    std::map<QString, double> worst;
    for (auto _ : state) {
        auto driver = ImportWizardViewController::createToImportFileAtURL(QUrl::fromLocalFile(path));
        platform::ui::Window window({0, 0, 760, 560});
        window.contentView()->addSubview(driver->view());
        window.makeKeyAndOrderFront();
        StallMonitor loading;
        loading.spinUntil([&] { return driver->state() != ImportWizardViewController::State::Loading; });
        if (driver->state() != ImportWizardViewController::State::Pages) {
            state.SkipWithError("the statement did not load");
            return;
        }
        while (ImportWizardPageViewController* page = driver->topPage()) {
            if (page->pageKind() == ImportWizardPage::PayeeCategoryLink)
                break;
            bench_stall::MainLoopStall probe;
            probe.start();
            QElapsedTimer settle;
            settle.start();
            // Next, then the loop's turns that bring the page up and paint it.
            double callMs = 0;
            QTimer::singleShot(0, [page, &callMs] {
                QElapsedTimer call;
                call.start();
                page->tapNext();
                callMs = double(call.nsecsElapsed()) / 1e6;
            });
            while (driver->topPage() == page || settle.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            probe.stop();
            const ImportWizardPageViewController* next = driver->topPage();
            if (!next) {
                state.SkipWithError("the pages ended before the payees' categories");
                return;
            }
            const QString name = QString::fromLatin1(next->metaObject()->className());
            double& w = worst[name + QStringLiteral("_stall_ms")];
            w = std::max(w, probe.longestGapMs());
            double& c = worst[name + QStringLiteral("_next_ms")];
            c = std::max(c, callMs);
        }
    }
    for (const auto& [name, ms] : worst)
        state.counters[name.toStdString()] = ms;
}
BENCHMARK(BM_OfxPagesUpToPayeeCategories)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace
