// The report builder over a stored book of 100k transactions: the form
// opened with its rows filled, one option change re-laying the rows, and
// Generate to the report created (an all-time payees report, whose dates
// come from the span of the chosen payees' transactions). Then File > Export
// of all the book's accounts to CSV.
#include "MainLoopStall.h"
#include "StoredBook.h"
#include "support/AlertAnswerer.h"

#include "app/reports/ReportViewController.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportsForms.h"
#include "app/shell/ShellServices.h"
#include "app/shell/macTalloraViewController.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/reports/output/ReportExporter.h"

#include "app/reports/forms/CreateCustomReportController.h"
#include "app/reports/forms/ReportFormOptions.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBookTransactions = 100000;

struct Host : reports::CreateCustomReportControllerDelegate {
    CustomReportPtr last;
    void createReportControllerDidCreateReport(reports::CreateCustomReportController*, const CustomReportPtr& r) override { last = r; }
    void createReportControllerDidCanceled(reports::CreateCustomReportController*) override {}
};

TalloraManager* bookFacade()
{
    static TalloraManager* facade = [] {
        const auto& book = bench_book::processBook(QStringLiteral("reportformsbench"), kBookTransactions);
        FSHelper::setApplicationDataDirectory(book.folder);
        return TalloraManager::sharedManager();
    }();
    return facade;
}

} // namespace

static void BM_BuilderOpens(benchmark::State& state)
{
    bookFacade();
    Host host;
    for (auto _ : state) {
        auto form = reports::CreateCustomReportController::createWithDelegate(&host, 0, 0);
        benchmark::DoNotOptimize(form->numberOfRows());
    }
}
BENCHMARK(BM_BuilderOpens)->Unit(benchmark::kMillisecond);

static void BM_OptionChangeRelaysRows(benchmark::State& state)
{
    bookFacade();
    Host host;
    auto form = reports::CreateCustomReportController::createWithDelegate(&host, 0, 0);
    form->mainDataTypeSelected(4);
    bool pie = false;
    for (auto _ : state) {
        pie = !pie;
        form->setChartType(pie ? 4 : 2);
        benchmark::DoNotOptimize(form->numberOfRows());
    }
}
BENCHMARK(BM_OptionChangeRelaysRows)->Unit(benchmark::kMillisecond);

static void BM_GenerateAllTimePayeesReport(benchmark::State& state)
{
    TalloraManager* facade = bookFacade();
    Host host;
    auto form = reports::CreateCustomReportController::createWithDelegate(&host, 0, 0);
    form->mainDataTypeSelected(16);
    form->setPeriod(reports::PeriodAllTime);
    for (auto _ : state) {
        form->doneAfterDelay();
        benchmark::DoNotOptimize(host.last);
        state.PauseTiming();
        facade->deleteCustomReport(host.last);
        state.ResumeTiming();
    }
    state.counters["payees"] = double(facade->getUser()->payeesSortedArray().size());
}
BENCHMARK(BM_GenerateAllTimePayeesReport)->Unit(benchmark::kMillisecond);

// File > Export of every account of the book to CSV through the main window,
// as the user does it: the form's Export, the account report computed in the
// engine's background job, laid out in the off-screen report view, the CSV
// written through the save dialog and the confirmation answered. Beside it,
// on the same report, the engine's own computation and the CSV export alone;
// the longest main-loop stall (with the main thread's CPU time in it) and
// whether the form's progress showed while it ran.
namespace {

struct Computed : TLReportStateDelegate {
    void onReportStateChanged(const std::shared_ptr<CustomReport>&) override { ++calls; }
    int calls = 0;
};

} // namespace

static void BM_FileExportAllAccountsToCsv(benchmark::State& state)
{
    TalloraManager* facade = bookFacade();
    TLDelayedPerform::setClock(nullptr);
    reports::ReportsForms::registerForms();
    reports::TLReportsViewController::registerInReportsSection();
    AlertAnswerer answerer;
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-reportforms-export-XXXXXX"));
    const QString target = folder.filePath(QStringLiteral("accounts"));
    shell::setSavePanelRunner([&](const shell::SavePanelRequest&, std::function<void(bool, const QString&)> done) { done(true, target); });
    auto main = std::make_unique<macTalloraViewController>();
    main->showWindow();
    double firstStallMs = 0, firstStallCpuMs = 0, engineMs = 0, csvMs = 0, rows = 0;
    bench_stall::LongestStall longest;
    bool progressShown = true, first = true;
    for (auto _ : state) {
        QFile::remove(target + QStringLiteral(".csv"));
        answerer.seen.clear();
        main->tapExport();
        auto* form = dynamic_cast<reports::ExportAccountsViewController*>(main->exportForm());
        if (!form) {
            state.SkipWithError("no export form");
            break;
        }
        form->tapCSV();
        bool animated = false;
        bench_stall::MainLoopStall stall;
        stall.start();
        form->tapExport();
        bench_stall::spinUntil([&] {
            if (main->exportForm() && form->activityIndicator()->isAnimating())
                animated = true;
            return QFile::exists(target + QStringLiteral(".csv")) && !answerer.seen.empty();
        }, 600000);
        stall.stop();
        progressShown = progressShown && animated;
        // The first export of the process, apart from the ones after it.
        if (first) {
            firstStallMs = stall.longestGapMs();
            firstStallCpuMs = stall.longestGapCpuMs();
            first = false;
        } else {
            longest.take(stall);
        }

        state.PauseTiming();
        // The same report: the engine alone, then the CSV export alone.
        auto* shown = main->reportViewController();
        const CustomReportPtr report = shown ? shown->customReport() : nullptr;
        if (report) {
            auto delegate = std::make_shared<Computed>();
            QElapsedTimer t;
            t.start();
            report->setState(0);
            facade->calculateDataForReportAsync(report, delegate);
            bench_stall::spinUntil([&] { return delegate->calls > 0; }, 600000);
            engineMs += double(t.nsecsElapsed()) / 1e6;
            auto view = reports::ReportViewController::createWithDelegate(nullptr);
            view->setShowsChart(false);
            view->setFrame({0, 0, 1200, 800});
            view->setCustomReport(report);
            view->expandAll();
            const auto data = view->exportUserData();
            rows = double(data.size());
            auto exporter = ReportExporterFactory::reportExporterForFormat({{kReportExporterFormatKey, 2}});
            t.restart();
            benchmark::DoNotOptimize(exporter->exportCustomReport(report, nullptr, data));
            csvMs += double(t.nsecsElapsed()) / 1e6;
        }
        state.ResumeTiming();
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["engineMs"] = engineMs / n;
    state.counters["csvExportMs"] = csvMs / n;
    state.counters["rows"] = rows;
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
    state.counters["firstExportMaxStallMs"] = firstStallMs;
    state.counters["firstExportMaxStallCpuMs"] = firstStallCpuMs;
    state.counters["progressShown"] = progressShown ? 1 : 0;
    shell::setSavePanelRunner(nullptr);
    main.reset();
}
BENCHMARK(BM_FileExportAllAccountsToCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);
