// The reports section over a 100k-transaction book (five accounts, twelve
// categories), driven as the user drives it: the section in a window with
// its thumbnails, a saved category report opened from the list, the engine
// computing it in its background job, the report view built and both panes
// painted. Beside it the engine's own call-to-delegate on the same report,
// so the screen's share (hand-over to paint) reads apart; the longest stall
// of the main loop with the main thread's own CPU time in it, while the
// report computes and in the turn that shows it. Then switching between two
// reports (the older request dropped), a thumbnail rebuild, expand all of
// a group of 20k rows, and a shown report's export dialog and print to a
// PDF file.
//
// The first chart of a process starts the web engine (about a second of the
// main thread once); the section's first show meets it with its thumbnails,
// so it is measured there, apart ("sectionFirstShow"), and the opens after
// it see a started engine, as a user who came through the section does.
#include "StoredBook.h"

#include "MainLoopStall.h"
#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportViewController.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/TLReportsViewController.h"
#include "app/reports/print/QtReportPrinter.h"
#include "app/shell/ShellServices.h"
#include "core/reports/output/ReportExporter.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "core/reports/CustomReport.h"
#include "core/reports/ReportBackgroundComputation.h"
#include "core/reports/TransactionsGroup.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>

namespace {

QTemporaryDir& benchDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tallora-reportscreensbench-XXXXXX"));
    return dir;
}

const bench_book::StoredBook& book()
{
    static const bench_book::StoredBook b = bench_book::writeStoredBook(benchDir().filePath(QStringLiteral("book")), 100000);
    return b;
}

class Done : public TLReportStateDelegate {
public:
    void onReportStateChanged(const std::shared_ptr<CustomReport>&) override { ++calls; }
    int calls = 0;
};

struct OpenBook {
    TalloraManager* facade = nullptr;
    std::shared_ptr<CustomReport> report;
    OpenBook()
    {
        FSHelper::setApplicationDataDirectory(book().folder);
        UserDefaults::setStorageDirectory(benchDir().filePath(QStringLiteral("defaults")));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        std::vector<ObjectPtr> categories;
        for (const auto& c : facade->getUser()->categoriesFlatArray())
            categories.push_back(c);
        report = facade->createCompareCategoriesReportForUser(facade->getUser(), true, categories, {}, 4, storedValue(ReportDatesPeriod::Custom),
                                                              Date(1.0e9), Date(2.0e9), false);
        facade->saveCustomReport(report, QStringLiteral("Spending"));
        other = facade->createCompareCategoriesReportForUser(facade->getUser(), true, categories, {}, 2, storedValue(ReportDatesPeriod::Custom),
                                                             Date(1.0e9), Date(2.0e9), false);
        facade->saveCustomReport(other, QStringLiteral("Spending bars"));
    }
    std::shared_ptr<CustomReport> other;
    ~OpenBook()
    {
        ReportBackgroundComputation::waitUntilIdle(60000);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
    }
};

void waitFor(const Done& delegate, int before)
{
    while (delegate.calls == before)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The section in a window, its first show (thumbnails computed and drawn)
// behind it.
struct Section {
    platform::ui::Window window{Rect(0, 0, 1200, 800)};
    reports::TLReportsViewController screen;
    double firstShowMs = 0, firstShowStallMs = 0, firstShowStallCpuMs = 0;
    Section()
    {
        bench_stall::MainLoopStall stall;
        stall.start();
        QElapsedTimer t;
        t.start();
        screen.view()->setFrame(window.contentView()->bounds());
        window.contentView()->addSubview(screen.view());
        window.makeKeyAndOrderFront();
        auto* thumbs = screen.reportsMainViewController()->predefinedReportsViewController();
        thumbs->reloadReports();
        bench_stall::spinUntil([&] { return thumbnailsDone(); }, 120000);
        (void)window.contentView()->grab();
        firstShowMs = msSince(t);
        stall.stop();
        firstShowStallMs = stall.longestGapMs();
        firstShowStallCpuMs = stall.longestGapCpuMs();
    }
    bool thumbnailsDone() const
    {
        auto* thumbs = screen.reportsMainViewController()->predefinedReportsViewController();
        for (size_t i = 0; i < thumbs->pageCount(); ++i)
            if (thumbs->isWaiting(i))
                return false;
        return ReportBackgroundComputation::runningCount() == 0;
    }
    void open(const CustomReportPtr& report)
    {
        auto* main = screen.reportsMainViewController();
        main->reportsTableViewControllerWantOpenReport(main->reportsTableViewController(), report);
    }
    bool shows(const CustomReportPtr& report) const
    {
        return screen.isReportViewShown() && screen.reportViewController() && screen.reportViewController()->customReport() == report;
    }
    void paintReport()
    {
        auto* view = screen.reportViewController();
        benchmark::DoNotOptimize(view->tablePane()->grab());
        benchmark::DoNotOptimize(view->chartPane()->grab());
    }
    void back()
    {
        screen.onBackView(screen.topBar());
        bench_stall::spinUntil([] { return ReportBackgroundComputation::runningCount() == 0; }, 60000);
        QCoreApplication::processEvents();
    }
};

// The screen's road: the open command from the saved list, the computation,
// the view built, the page slid in and both panes painted once; beside it
// the engine's call-to-delegate on the same report, back to back.
void BM_OpenSavedReportToFirstPaint100k(benchmark::State& state)
{
    OpenBook open;
    Section section;
    auto delegate = std::make_shared<Done>();
    double engineMs = 0, openMs = 0, handOverMs = 0, screenMs = 0;
    bench_stall::LongestStall longest;
    for (auto _ : state) {
        // The engine alone.
        QElapsedTimer clock;
        clock.start();
        open.report->setState(0);
        const int before = delegate->calls;
        open.facade->calculateDataForReportAsync(open.report, delegate);
        waitFor(*delegate, before);
        engineMs += msSince(clock);
        handOverMs += ReportBackgroundComputation::lastHandOverSeconds() * 1000;
        // The screen.
        bench_stall::MainLoopStall stall;
        stall.start();
        clock.restart();
        section.open(open.report);
        bench_stall::spinUntil([&] { return section.shows(open.report); }, 120000);
        const double shown = msSince(clock);
        section.paintReport();
        openMs += msSince(clock);
        // The turn that took the results in (the view built and slid in
        // within it) and the paint after it.
        screenMs += ReportBackgroundComputation::lastHandOverSeconds() * 1000 + msSince(clock) - shown;
        stall.stop();
        longest.take(stall);
        state.PauseTiming();
        section.back();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["engineMs"] = engineMs / n;
    state.counters["openToPaintMs"] = openMs / n;
    state.counters["handOverToPaintMs"] = screenMs / n;
    state.counters["engineHandOverMs"] = handOverMs / n;
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
    state.counters["sectionFirstShowMs"] = section.firstShowMs;
    state.counters["sectionFirstShowStallMs"] = section.firstShowStallMs;
    state.counters["sectionFirstShowStallCpuMs"] = section.firstShowStallCpuMs;
}
BENCHMARK(BM_OpenSavedReportToFirstPaint100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The view's own share, timed alone: a computed report handed to a new
// view, both panes painted (what the hand-over turn does after the engine).
void BM_ComputedReportToPaintedView100k(benchmark::State& state)
{
    OpenBook open;
    Section section;
    auto delegate = std::make_shared<Done>();
    open.report->setState(0);
    open.facade->calculateDataForReportAsync(open.report, delegate);
    waitFor(*delegate, 0);
    for (auto _ : state) {
        auto view = reports::ReportViewController::createWithDelegate(nullptr);
        view->setFrame({0, 0, 1200, 800});
        view->setCustomReport(open.report);
        benchmark::DoNotOptimize(view->tablePane()->grab());
        benchmark::DoNotOptimize(view->chartPane()->grab());
    }
}
BENCHMARK(BM_ComputedReportToPaintedView100k)->Unit(benchmark::kMillisecond)->Iterations(5);

// Switching: A opened, then B before A lands; B shows, A is dropped. The
// longest stall over the whole road.
void BM_SwitchReportsStall100k(benchmark::State& state)
{
    OpenBook open;
    Section section;
    bench_stall::LongestStall longest;
    for (auto _ : state) {
        bench_stall::MainLoopStall stall;
        stall.start();
        section.open(open.report);
        QCoreApplication::processEvents();
        section.open(open.other);
        bench_stall::spinUntil([&] { return section.shows(open.other); }, 120000);
        section.paintReport();
        bench_stall::spinUntil([] { return ReportBackgroundComputation::runningCount() == 0; }, 60000);
        stall.stop();
        longest.take(stall);
        state.PauseTiming();
        section.back();
        state.ResumeTiming();
    }
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
}
BENCHMARK(BM_SwitchReportsStall100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The 120-second rebuild of the thumbnails (the web engine already started):
// the new set made and computed, its charts drawn, the old set deleted.
void BM_ThumbnailRebuild100k(benchmark::State& state)
{
    OpenBook open;
    Section section;
    auto* thumbs = section.screen.reportsMainViewController()->predefinedReportsViewController();
    bench_stall::LongestStall longest;
    for (auto _ : state) {
        bench_stall::MainLoopStall stall;
        stall.start();
        thumbs->reloadReports();
        bench_stall::spinUntil([&] { return section.thumbnailsDone(); }, 120000);
        (void)thumbs->view()->grab();
        stall.stop();
        longest.take(stall);
    }
    state.counters["pages"] = double(thumbs->pageCount());
    state.counters["maxStallMs"] = longest.ms;
    state.counters["maxStallCpuMs"] = longest.cpuMs;
}
BENCHMARK(BM_ThumbnailRebuild100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Expand all of one group of 20k rows, the table's own insertion included.
void BM_ExpandAll20kRows(benchmark::State& state)
{
    OpenBook open;
    std::vector<ObjectPtr> rows;
    for (int i = 0; i < 20000; ++i) {
        auto dto = std::make_shared<TransactionDTO>();
        dto->GID = QString::number(i);
        dto->date = Date(1.0e9 + i * 600.0);
        dto->amount = -double(i % 97);
        dto->desc = QStringLiteral("Row %1").arg(i);
        rows.push_back(dto);
    }
    auto group = TransactionsGroup::groupWithName(QStringLiteral("All"), rows);
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray({group});
    open.report->setTransactionsRootGroup(root);
    reports::CustomReportTableViewController table;
    table.view()->setFrame({0, 0, 1000, 700});
    table.setReport(open.report);
    long expanded = 0;
    for (auto _ : state) {
        table.expandAll();
        state.PauseTiming();
        expanded = table.rows().count();
        table.collapseAll();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(expanded);
}
BENCHMARK(BM_ExpandAll20kRows)->Unit(benchmark::kMillisecond)->Iterations(5);

// One group of a million value rows (as a computed listing report keeps
// them): opening it with the table's insertion and every row's height, then
// closing all and expanding all, and the list an export is handed. Counts
// the records made on the way (the export's included).
void BM_OpenGroupOfMillionValueRows(benchmark::State& state)
{
    OpenBook open;
    constexpr uint32_t kRows = 1000000;
    auto table = std::make_shared<ReportRowTable>();
    auto details = std::make_shared<ReportRowDetailsList>();
    details->reserve(kRows);
    table->rows.resize(kRows);
    table->accounts.push_back({QStringLiteral("A"), QStringLiteral("Cash"), QStringLiteral("USD"), false});
    for (uint32_t i = 0; i < kRows; ++i) {
        ReportRowTable::Row& r = table->rows[i];
        const Date date(1.0e9 + i * 600.0);
        r.setDates(date, date);
        r.amount = -double(i % 97);
        r.account = 0;
        r.kind = ReportRowKind::Withdraw;
        const std::string gid = std::to_string(i);
        const std::string desc = "Row " + gid;
        ReportRowRead read;
        read.GID = gid;
        read.desc = desc;
        read.amount = r.amount;
        details->add(read);
    }
    table->details = ReportRowTexts::kept(details);
    auto group = TransactionsGroup::groupWithName(QStringLiteral("All"), {});
    group->setRowTable(table, {});
    group->reserveRows(kRows);
    for (uint32_t i = 0; i < kRows; ++i) {
        const double amount = table->rows[i].amount;
        group->addTableRow(i, amount, amount);
    }
    auto root = TransactionsGroup::groupWithName(QString(), {});
    root->setSubGroupesArray({group});
    open.report->setTransactionsRootGroup(root);
    reports::CustomReportTableViewController view;
    view.view()->setFrame({0, 0, 1000, 700});
    view.setReport(open.report);
    double openMs = 0, expandAllMs = 0, exportMs = 0;
    long shown = 0;
    const unsigned long madeBefore = TransactionsGroup::rowsMadeOnDemand();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        view.expandObject(group);
        view.tableView()->rectOfRow(view.rows().count() - 1);
        openMs = double(t.nsecsElapsed()) / 1e6;
        view.collapseAll();
        t.restart();
        view.expandAll();
        view.tableView()->rectOfRow(view.rows().count() - 1);
        expandAllMs = double(t.nsecsElapsed()) / 1e6;
        shown = view.rows().count();
        // What an export is handed: every shown row with its record.
        t.restart();
        exportMs = view.exportUserData().empty() ? 0 : double(t.nsecsElapsed()) / 1e6;
        view.collapseAll();
    }
    state.counters["export_list_ms"] = exportMs;
    state.counters["open_ms"] = openMs;
    state.counters["expand_all_ms"] = expandAllMs;
    state.counters["rows"] = double(shown);
    state.counters["records_made"] = double(TransactionsGroup::rowsMadeOnDemand() - madeBefore);
}
BENCHMARK(BM_OpenGroupOfMillionValueRows)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// A shown report's Export with PDF chosen until the file dialog shows (the
// Qt dialog the program uses; it is closed again unanswered), and Print to a
// PDF file: the report's PDF made and written, with the file's size.
void BM_ExportDialogAndPrintToFile100k(benchmark::State& state)
{
    OpenBook open;
    Section section;
    section.open(open.report);
    bench_stall::spinUntil([&] { return section.shows(open.report); }, 120000);
    auto* view = section.screen.reportViewController();
    if (view->chart())
        view->chart()->waitForSnapshot(20000);
    shell::setSavePanelRunner(nullptr);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tallora-export-dialog-XXXXXX"));
    const QString printed = folder.filePath(QStringLiteral("printed.pdf"));
    const QVariantMap pdf{{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 1}};
    const auto shownDialog = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return static_cast<QFileDialog*>(nullptr);
    };
    double printMs = 0, printBytes = 0;
    bench_stall::LongestStall longest;
    for (auto _ : state) {
        bench_stall::MainLoopStall stall;
        stall.start();
        reports::reportsFormsHooks().exportWithOptions(open.report, pdf);
        bench_stall::spinUntil([&] { return shownDialog() != nullptr; }, 60000);
        stall.stop();
        longest.take(stall);
        state.PauseTiming();
        if (QFileDialog* d = shownDialog())
            d->reject();
        bench_stall::spinUntil([&] { return shownDialog() == nullptr; }, 60000);
        QElapsedTimer clock;
        clock.start();
        QtReportPrinter printer;
        printer.printer().setOutputFormat(QPrinter::PdfFormat);
        printer.printer().setOutputFileName(printed);
        reports::TLReportsViewController::printPdf(section.screen.printData(open.report), printer);
        printMs += msSince(clock);
        printBytes = double(QFileInfo(printed).size());
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["printToFileMs"] = printMs / n;
    state.counters["printToFileKB"] = printBytes / 1024;
    state.counters["maxStallMs"] = longest.ms;
}
BENCHMARK(BM_ExportDialogAndPrintToFile100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
