// The report builder over a stored book of 100k transactions: the form
// opened with its rows filled, one option change re-laying the rows, and
// Generate to the report created (an all-time payees report, whose dates
// come from the span of the chosen payees' transactions).
#include "StoredBook.h"

#include "app/reports/forms/CreateCustomReportController.h"
#include "app/reports/forms/ReportFormOptions.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"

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
