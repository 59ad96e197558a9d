/*
 * Runs the screen of one report: a chart pane above a table pane, with the chart either pinned in
 * its own pane or scrolling as the table's first row. The factories at the top choose the chart,
 * its data source and the table from the report's settings; setCustomReport puts them in place
 * after releaseCustomReport has cleared the last ones. Transaction events lead through
 * transactionEvent and startRecompute to an asynchronous computation, whose answer comes back by
 * way of StateReceiver to onReportStateChanged, which reloads chart and table. Layout depends on
 * m_isPinned and m_chartHeight, so code that changes either must call layoutPanes afterwards. Row
 * actions fetch the live transaction by its GID and end in a form, a hook or a call to the
 * manager.
 */
#include "app/reports/ReportViewController.h"

#include "app/toolkit/LaidOutView.h"

#include "app/accounts/AccountsHooks.h"
#include "app/reports/charts/DateNumberBarChartView.h"
#include "app/reports/charts/DateNumberChartView.h"
#include "app/reports/charts/DrilldownBarChartView.h"
#include "app/reports/charts/GroupedPieChartView.h"
#include "app/shell/TLContentBaseViewController.h"
#include "app/toolkit/TLAlertView.h"
#include "app/transactions/forms/TransactionFormHooks.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/FetchHelper.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/reports/TransactionsFilter.h"
#include "core/reports/output/PieChartDataSources.h"
#include "platform/foundation/Notification.h"

#include <QApplication>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <typeinfo>

namespace reports {

namespace {

// Shared by the chart and the table factory: a report of these types gets the grid table and, if
// its chart is a bar chart, stacked bars.
bool isSpreadsheet(qint64 mainDataType)
{
    return mainDataType == storedValue(ReportMainData::ExpenseSpreadsheet) || mainDataType == storedValue(ReportMainData::IncomeSpreadsheet);
}

// Besides picking the drilldown bars, this decides in sortMenuDidChoose whether a new sort key
// also rebuilds the chart.
bool isCategories(qint64 mainDataType)
{
    return mainDataType == storedValue(ReportMainData::ExpenseCategories) || mainDataType == storedValue(ReportMainData::IncomeCategories);
}

} // namespace

// ---- ReportsHelper ------------------------------------------------------------------------------

ReportsHelper::Chart ReportsHelper::createApropriateChartViewForCustomReport(const CustomReportPtr& report)
{
    // Stays empty without a report or with a chart type not handled below; callers then leave out
    // the chart and the table gets the full height. The view comes back without a superview, so
    // the caller has to place it.
    Chart out;
    if (!report)
        return out;
    const qint64 options = report->chartOptions();
    const qint64 main = report->mainDataType();
    const qint64 predefined = report->predefinedReportType();
    const Date from = report->fromDate().value_or(Date()), to = report->toDate().value_or(Date());
    // A chart view on its data source, over the report's dates.
    const auto show = [&](auto* view, auto source) {
        // The source gets its report before the view gets the source, so the view is never handed
        // a source without one.
        source->setReport(report);
        view->setDataSource(source);
        view->setFromDate(from);
        view->setToDate(to);
        out = {view, source};
    };
    switch (report->chartType()) {
    case storedValue(ReportChartType::Pie): {
        auto* view = new GroupedPieChartView();
        std::shared_ptr<SlicedPieChartViewDataSource> source;
        // Bit 2 of the options asks for the flat picture: options 3 gives 3 & 2 = 2 and the plain
        // source, options 1 gives 0 and the grouped one. sortMenuDidChoose sets this bit just for
        // the time of this call.
        if (options & 2)
            source = std::make_shared<CustomReportPieChartViewDataSource>();
        else
            source = std::make_shared<CustomReportGroupedPieChartViewDataSource>();
        show(view, source);
        break;
    }
    case storedValue(ReportChartType::Bar): {
        // Both ends of the range belong to it: 16 and 128 get the drilldown bars, while 129 gets
        // them only if it is a category type. The flat bit is passed on for category types alone.
        if (isCategories(main) || (main >= 16 && main <= 128)) {
            auto* view = new DrilldownBarChartView();
            auto source = std::make_shared<DrilldownViewDataSource>();
            if (isCategories(main))
                source->setFlatDataRepresentation(options & 2);
            show(view, source);
        } else {
            auto* view = new DateNumberBarChartView();
            std::shared_ptr<DateNumberChartViewDataSource> source;
            if (isSpreadsheet(main)) {
                source = std::make_shared<CustomReportSpreadSheetBarChartViewDataSource>();
                view->setIsStacked(true);
            } else {
                source = std::make_shared<CustomReportBarChartViewDataSource>();
                view->setLogicWasInsideDateNumberBarChartView2(true);
            }
            show(view, source);
        }
        break;
    }
    case storedValue(ReportChartType::Line): {
        auto* view = new DateNumberChartView();
        // Does the steps of show by hand, because the report type and the merging of lines are set
        // between the data source and the dates.
        auto source = std::make_shared<CustomReportGraphChartViewDataSource>();
        source->setReport(report);
        view->setDataSource(source);
        if (predefined == storedValue(PredefinedReportType::AccountBalance))
            view->setReportType(0);
        else if (predefined == storedValue(PredefinedReportType::Networth))
            view->setReportType(1);
        else if (predefined == storedValue(PredefinedReportType::Forecast))
            view->setReportType(2);
        // Line charts read bit 1 of the options, pie and category bar charts bit 2, so the two
        // settings can be stored side by side.
        view->mergeLines(options & 1);
        if (predefined == storedValue(PredefinedReportType::Networth))
            view->setHideMergeLinesButton(true);
        view->setFromDate(from);
        view->setToDate(to);
        out = {view, source};
        break;
    }
    default:
        break;
    }
    return out;
}

// Chooses the table class; a null report gets the plain group table, so the caller has a table in
// every case.
std::unique_ptr<CustomReportTableViewController> ReportsHelper::createApropriateTableViewControllerForCustomReport(const CustomReportPtr& report)
{
    std::unique_ptr<CustomReportTableViewController> table;
    // Statistics is tested first and therefore wins over a spreadsheet data type in the same
    // report.
    if (report && report->predefinedReportType() == storedValue(PredefinedReportType::Statistics))
        table = std::make_unique<CustomReportStatisticsTableViewController>();
    else if (report && isSpreadsheet(report->mainDataType()))
        table = std::make_unique<CustomReportGridTableViewController>();
    else
        table = std::make_unique<CustomReportTableViewController>();
    // Asked for its effect: the view has to exist before setReport gives the table something to
    // show.
    table->view();
    table->setReport(report);
    return table;
}

// Gives the number that editTransaction casts to TransactionFormType. The comparison is by exact
// dynamic type, so a class derived from one of these does not match its parent's branch and falls
// through to 0.
int transactionFormTypeFor(const Transaction& t, bool duplicate)
{
    const std::type_info& c = typeid(t);
    if (c == typeid(DepositTransaction))
        return 1;
    if (c == typeid(RefundTransaction))
        return 3;
    // A reconcile has a form for its duplicate only; -1 says there is none for editing it, a case
    // editTransaction answers with an alert beforehand.
    if (c == typeid(ReconcileTransaction))
        return duplicate ? 5 : -1;
    if (c == typeid(TransferWithdrawTransaction) || c == typeid(TransferDepositTransaction))
        return 2;
    if (c == typeid(TransferBudgetTransaction))
        return 6;
    // Investment trades keep their own forms, 8 and 7, for editing, but a duplicate opens in form
    // 0.
    if (c == typeid(InvestmentBuyTransaction))
        return duplicate ? 0 : 8;
    if (c == typeid(InvestmentSellTransaction))
        return duplicate ? 0 : 7;
    return 0;
}

// ---- the view -----------------------------------------------------------------------------------

// The engine holds its delegate weakly: this one lives as long as the view
// and drops answers that come after the view went.
class ReportViewController::StateReceiver : public TLReportStateDelegate {
public:
    // Turns null by itself when the view is destroyed, which is what the test below relies on.
    QPointer<ReportViewController> view;
    void onReportStateChanged(const std::shared_ptr<CustomReport>& report) override
    {
        if (view)
            view->onReportStateChanged(report);
    }
};

// The delegate is stored before the expand state is set, since that step titles the button in the
// delegate's bottom bar. The delegate hears of the new view last, when the view is built.
std::unique_ptr<ReportViewController> ReportViewController::createWithDelegate(ReportViewControllerDelegate* delegate)
{
    auto v = std::make_unique<ReportViewController>();
    v->m_delegate = delegate;
    v->view();
    v->setExpandButtonState(kCollapsedState);
    if (delegate)
        delegate->reportViewControllerCurrent(v.get());
    return v;
}

ReportViewController::ReportViewController() : TLViewController(QStringLiteral("ReportViewController"))
{
    m_receiver = std::make_shared<StateReceiver>();
    m_receiver->view = this;
    using namespace tallora_events;
    // The callbacks hold a bare this, so they must not outlive the view; the destructor removes
    // them under the same key.
    for (const QString& e : {TransactionCreated, TransactionChanged, TransactionDeleted, TransactionBulkEdited, TransactionBulkDelete, ImportEnded,
                             SyncUpdateEnded})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this](const Notification& n) { transactionEvent(n.name, n.object); });
}

ReportViewController::~ReportViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
    if (m_table)
        m_table->setReportDelegate(nullptr);
    // Another receiver may have been set on the report in the meantime; that one is left in place.
    if (m_report && m_report->delegate() == m_receiver)
        m_report->setDelegate(nullptr);
}

// Builds a vertical splitter holding the chart pane and the table pane, with the progress
// indicator above it as a sibling. The chart and the table themselves are added later by
// setCustomReport.
View* ReportViewController::buildView()
{
    auto* root = new LaidOutView({0, 0, 800, 600});
    root->setBackgroundColor(Qt::white);
    m_reportFrameView = new QSplitter(Qt::Vertical, root);
    m_reportFrameView->setObjectName(QStringLiteral("reportFrameView"));
    m_reportFrameView->setChildrenCollapsible(false);
    m_reportFrameView->setHandleWidth(6);
    m_reportFrameView->setStyleSheet(QStringLiteral("QSplitter::handle { background: #e6e7ea; }"));
    m_chartPane = new TLView({0, 0, 800, 260});
    m_chartPane->setFlipped(true);
    // layoutPanes reads these minimum heights back when it limits the divider, so they are the one
    // place to change them.
    m_chartPane->setMinimumHeight(80);
    m_tablePane = new TLView({0, 260, 800, 340});
    m_tablePane->setFlipped(true);
    m_tablePane->setMinimumHeight(80);
    m_reportFrameView->addWidget(m_chartPane);
    m_reportFrameView->addWidget(m_tablePane);
    // A resize goes to the table: the chart pane keeps the height the user gave it.
    m_reportFrameView->setStretchFactor(0, 0);
    m_reportFrameView->setStretchFactor(1, 1);
    // The divider the user drags sets the chart pane's height.
    connect(m_reportFrameView, &QSplitter::splitterMoved, this, [this] {
        // A hidden widget has size 0 in a splitter. Storing that would lose the user's height, and
        // layoutPanes would start again from the default.
        if (!m_chartPane->hidden())
            m_chartHeight = m_reportFrameView->sizes().value(0);
        fillPanes();
    });
    m_chartPane->installEventFilter(this);
    m_tablePane->installEventFilter(this);
    // Any window leaving full screen lays the panes out again.
    qApp->installEventFilter(this);
    m_progress = new platform::ui::ProgressIndicator({0, 0, 32, 32});
    m_progress->setHidden(true);
    m_progress->setToolTip(LSTR(QStringLiteral("LBL_REPORT_COMPUTING")));
    root->addSubview(m_progress);
    root->onResize = [this] { layoutPanes(); };
    return root;
}

// The qualified call goes to the base class, which has the same name in the global namespace. The
// panes are laid out here as well, whether or not the new frame sets off the root's onResize.
void ReportViewController::setFrame(const platform::ui::Rect& frame)
{
    ::ReportViewController::setFrame(frame);
    view()->setFrame(frame);
    layoutPanes();
}

void ReportViewController::layoutPanes()
{
    // Sets everything that depends on the size or on pinning, and can be called repeatedly. The
    // chart pane shows only while there is a chart and it is pinned.
    View* root = view();
    const double w = root->width(), h = root->height();
    const bool withChart = m_chart && m_isPinned;
    m_reportFrameView->setGeometry(0, 0, int(w), int(h));
    // Equal values mean the pane is in the wrong state, for example hidden while a chart should
    // show; otherwise visibility is left alone.
    if (m_chartPane->hidden() == withChart)
        m_chartPane->setHidden(!withChart);
    if (withChart) {
        // The chart pane keeps the height it was given (first max(220, 45 %
        // of the view), then the divider's); the table takes the rest.
        const int total = std::max(0, int(h) - m_reportFrameView->handleWidth());
        // Zero or less means no height has been chosen yet. With h = 600 and a handle of 6, total
        // is 594 and the default is max(220, 270) = 270, which leaves 324 for the table.
        if (m_chartHeight <= 0)
            m_chartHeight = std::max(220.0, std::round(h * 0.45));
        // Limits the height for this layout without writing it back to m_chartHeight, so a height
        // cut down in a small window returns when the window grows. At h = 600 the limits are 80
        // and 594 - 80 = 514.
        const int chart = std::clamp(int(m_chartHeight), std::min(total, m_chartPane->minimumHeight()),
                                     std::max(0, total - m_tablePane->minimumHeight()));
        m_reportFrameView->setSizes({chart, total - chart});
        // Placed now too: a split view not shown yet lays out when it shows.
        m_chartPane->setGeometry(0, 0, int(w), chart);
        m_tablePane->setGeometry(0, chart + m_reportFrameView->handleWidth(), int(w), total - chart);
    } else {
        m_reportFrameView->refresh();
        m_tablePane->setGeometry(0, 0, int(w), int(h));
        if (m_chart) {
            // Unpinned, the chart is the table's first row.
            m_chart->setFrameSize({w, std::max(220.0, std::round(h * 0.45))});
            m_chart->setChartHeight(m_chart->height());
            if (m_table)
                m_table->updateHeight(m_chart->frame());
        }
    }
    fillPanes();
    // 44 is the indicator's width of 32 plus a margin of 12: in a view 800 wide it spans 756 to
    // 788. Raising it keeps it above the splitter, which fills the whole root.
    m_progress->setFrameOrigin({w - 44, 12});
    m_progress->raise();
}

void ReportViewController::fillPanes()
{
    // Setting a pane's frame can send resize and move events, which come back here through
    // eventFilter; the flag ends that recursion.
    if (m_fillingPanes)
        return;
    m_fillingPanes = true;
    // The split view places the panes as Qt widgets; their frames and
    // contents follow (a frame's origin: its distance from the split's top).
    for (TLView* pane : {m_chartPane, m_tablePane}) {
        // The qualified call reads Qt's own geometry, as the splitter set it, and not the
        // toolkit's frame, which is the value being brought up to date.
        const QRect g = pane->QWidget::geometry();
        const Rect f{0, double(g.y()), double(g.width()), double(g.height())};
        if (pane->frame() != f)
            pane->setFrame(f);
    }
    // While unpinned, or in the middle of a move, the chart is not in this pane and must not take
    // its size. The superview test covers the moments when flag and place disagree.
    if (m_chart && m_isPinned && m_chart->superview() == m_chartPane) {
        m_chart->setFrame(m_chartPane->bounds());
        m_chart->setChartHeight(m_chartPane->height());
    }
    if (m_table)
        m_table->view()->setFrame(m_tablePane->bounds());
    m_fillingPanes = false;
}

// Installed on the two panes and on the application, so events of unrelated objects pass through
// here too. The checks on type and target have to stay cheap and strict, and each event is passed
// on to the base class.
bool ReportViewController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((watched == m_chartPane || watched == m_tablePane) && (type == QEvent::Resize || type == QEvent::Move)) {
        fillPanes();
    } else if (type == QEvent::WindowStateChange && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        const auto* change = static_cast<QWindowStateChangeEvent*>(event);
        // Leaving full screen means the old state had the flag and the present one has not;
        // entering it, or minimizing a normal window, does not count.
        const bool left = (change->oldState() & Qt::WindowFullScreen) && !(static_cast<QWidget*>(watched)->windowState() & Qt::WindowFullScreen);
        if (left) {
            // Sized anew for the smaller window: the chart pane a third,
            // the table the rest.
            m_chartHeight = std::max(0, m_reportFrameView->height() - m_reportFrameView->handleWidth()) / 3.0;
            layoutPanes();
        }
    }
    return TLViewController::eventFilter(watched, event);
}

// Brings the view back to having no report. The table goes before the chart, and its delegate is
// cleared first so that taking it down cannot call back into this view.
void ReportViewController::releaseCustomReport()
{
    // Makes sure the panes and the progress indicator exist; setCustomReport adds to the panes
    // right after this.
    view();
    if (m_table) {
        m_table->setReportDelegate(nullptr);
        m_table->view()->removeFromSuperview();
        m_table.reset();
    }
    if (m_chart) {
        m_chart->removeFromSuperview();
        // Deletion waits for the event loop, so a release that starts inside one of the chart's
        // own calls does not destroy the object under it.
        m_chart->deleteLater();
        m_chart = nullptr;
    }
    m_source.reset();
    ::ReportViewController::setCustomReport(nullptr);
    // From here on a late answer for the old report fails the comparison in onReportStateChanged
    // and is dropped.
    m_report.reset();
    // Nothing of the last report's rows is selected again in the next one.
    m_selected.reset();
    m_reloadGID.clear();
    m_dirtyWhileComputing = false;
    // Makes a pending reselect timer of the last report stale, since it compares the number it
    // captured with this one.
    ++m_reselectGeneration;
    showProgress(false);
}

// Replaces the shown report. A null report is allowed and leaves an empty table without a chart.
// Each report starts pinned, while the height set with the divider carries over.
void ReportViewController::setCustomReport(const CustomReportPtr& report)
{
    releaseCustomReport();
    ::ReportViewController::setCustomReport(report);
    m_report = report;
    m_isPinned = true;
    m_table = ReportsHelper::createApropriateTableViewControllerForCustomReport(report);
    m_table->setReportDelegate(this);
    m_table->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    m_tablePane->addSubview(m_table->view());
    auto chart = m_showsChart ? ReportsHelper::createApropriateChartViewForCustomReport(report) : ReportsHelper::Chart{};
    m_chart = chart.view;
    m_source = chart.dataSource;
    // A chart exists only if there was a report to build it from, so report can be used here
    // without a test.
    if (m_chart) {
        m_chart->setTitle(report->titleName());
        m_chart->setPinDelegate(this);
        m_chartPane->addSubview(m_chart);
    }
    // Comes before the reload, so that the chart already has its final size when it takes its
    // data.
    layoutPanes();
    if (m_chart)
        m_chart->reloadData();
    if (m_delegate)
        if (auto* base = m_delegate->reportViewBaseViewController())
            if (auto* top = base->topBar())
                top->setEditButtonShow(true);
    updateSortButtonVisibility();
    // The report may arrive with its computation still running; the indicator then stays on until
    // onReportStateChanged sees it end.
    showProgress(isComputing());
}

bool ReportViewController::isComputing() const
{
    // No report counts as done, so nothing waits for it.
    const int s = m_report ? m_report->state() : int(ReportState::PopulateDone);
    return s == int(ReportState::Populating) || s == int(ReportState::PopulatingAsync);
}

void ReportViewController::showProgress(bool on)
{
    // There is no indicator until buildView has run.
    if (!m_progress)
        return;
    m_progress->setHidden(!on);
    if (on) {
        m_progress->raise();
        m_progress->startAnimation();
    } else {
        m_progress->stopAnimation();
    }
}

QString ReportViewController::sortByFieldName() const
{
    return m_table ? m_table->sortByFieldName() : QStringLiteral("date");
}

bool ReportViewController::isAscending() const
{
    return m_table ? m_table->isAscending() : true;
}

void ReportViewController::expandAll()
{
    if (m_table)
        m_table->expandAll();
}

// Meant for export and print. It can block for up to kSnapshotWaitMsec while the chart finishes
// drawing, and returns the chart even when that time runs out. The result is null when the report
// has no chart.
const ReportChartSnapshot* ReportViewController::reportChartView() const
{
    ChartView* chart = m_chart.data();
    if (chart && !chart->isSnapshotReady() && !chart->waitForSnapshot(kSnapshotWaitMsec))
        logMessage("Reports", LogLevel::Warning, "The chart had not drawn within %@ ms; its last picture is used", qint64(kSnapshotWaitMsec));
    return chart;
}

std::vector<TLModelItem> ReportViewController::exportUserData() const
{
    return m_table ? m_table->exportUserData() : std::vector<TLModelItem>{};
}

// ---- keeping the report current ------------------------------------------------------------------

void ReportViewController::transactionEvent(const QString& event, const ObjectPtr& object)
{
    // Entry point for the observed events, and also for onReportStateChanged, which calls it with
    // an empty name and no object to ask for another run.
    if (!m_report || !m_report->user())
        return;
    // Remembers the row to select after the reload. An event whose object is not a single
    // transaction leaves the remembered GID as it is.
    if (auto t = std::dynamic_pointer_cast<Transaction>(object)) {
        if (event == tallora_events::TransactionDeleted)
            m_reloadGID.clear();
        else if (event == tallora_events::TransactionCreated || event == tallora_events::TransactionChanged)
            m_reloadGID = t->GID();
    }
    if (isComputing()) {
        // The running computation may have read the book before this change.
        m_dirtyWhileComputing = true;
        return;
    }
    // Gathers a burst of events into one computation: fifty created transactions before control
    // returns to the event loop queue a single timer, and the GID kept is that of the last.
    if (m_recomputeQueued)
        return;
    m_recomputeQueued = true;
    QPointer<ReportViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            self->m_recomputeQueued = false;
            self->startRecompute();
        }
    });
}

void ReportViewController::startRecompute()
{
    auto* facade = TalloraManager::sharedManager();
    if (!facade || !m_report || !m_report->user())
        return;
    ++m_recomputes;
    // Cleared before the run starts, so a change arriving from now on marks it again and is not
    // lost.
    m_dirtyWhileComputing = false;
    // Takes the report out of its done state. Should this call reach onReportStateChanged, it has
    // no effect there, because that method acts on PopulateDone and on failure alone.
    m_report->setState(int(ReportState::PopulateUnpopulated));
    facade->calculateDataForReportAsync(m_report, m_receiver);
    showProgress(true);
}

void ReportViewController::onReportStateChanged(const CustomReportPtr& report)
{
    if (!report || report != m_report)
        return;
    // A failed run just stops the indicator; chart and table keep what they showed before.
    if (report->state() != int(ReportState::PopulateDone)) {
        if (report->state() == int(ReportState::PopulatingAsyncFailed))
            showProgress(false);
        return;
    }
    QPointer<ReportViewController> self(this);
    // Deferred to the event loop, so that even an answer arriving inside
    // calculateDataForReportAsync is handled after startRecompute has switched the indicator on.
    // The report is compared again because it may have been replaced by then.
    QTimer::singleShot(0, this, [self, report] {
        if (!self || self->m_report != report)
            return;
        self->showProgress(false);
        // The source takes in the new results before the chart reloads from it.
        if (self->m_source)
            self->m_source->setReport(report);
        self->updateSortButtonVisibility();
        if (self->m_chart)
            self->m_chart->reloadData();
        if (self->m_table)
            self->m_table->updateTransactionsArray();
        if (!self->m_reloadGID.isEmpty() && self->m_table) {
            const long row = self->m_table->selectedTransactionWithId(self->m_reloadGID);
            if (row != -1) {
                // Lets the latest request win: if one timer captured 4 and a second reload raises
                // the count to 5, the first finds 4 != 5 and does nothing. The delay also puts the
                // selection after the collapse below, which can move rows.
                const quint64 generation = ++self->m_reselectGeneration;
                const QString gid = self->m_reloadGID;
                QTimer::singleShot(kReselectDelayMsec, self, [self, generation, gid] {
                    if (!self || generation != self->m_reselectGeneration || !self->m_table)
                        return;
                    // The rows may have changed meanwhile: look the row up again.
                    self->m_table->selectRowAtIndex(self->m_table->selectedTransactionWithId(gid));
                });
            }
        }
        self->setExpandButtonState(kCollapsedState);
        // The state is PopulateDone by now, so this call queues a new run instead of marking the
        // report again. The remembered GID survives, as no object is passed.
        if (self->m_dirtyWhileComputing)
            self->transactionEvent(QString(), nullptr);
    });
}

// ---- bars ---------------------------------------------------------------------------------------

void ReportViewController::tapBack()
{
    if (m_delegate)
        m_delegate->reportViewControllerDidTapBack(this);
}

void ReportViewController::tapEdit()
{
    if (m_delegate && m_report)
        m_delegate->reportViewControllerWantEditReport(this, m_report);
}

void ReportViewController::tapSaveReportLocaly()
{
    if (m_delegate && m_report)
        m_delegate->reportViewControllerDidTapSaveReport(this, m_report);
}

void ReportViewController::tapFullScreenChart()
{
    if (m_chart)
        m_chart->tapFullScreenChart();
}

// Has to run whenever the table or its abilities may have changed. Without a delegate or a bottom
// bar there is nothing to update.
void ReportViewController::updateSortButtonVisibility()
{
    if (!m_delegate)
        return;
    auto* base = m_delegate->reportViewBaseViewController();
    auto* bottom = base ? base->bottomBar() : nullptr;
    if (!bottom)
        return;
    const bool sort = m_table && m_table->supportSort();
    const bool expand = m_table && m_table->supportExpandAll();
    bottom->setSortButtonShow(sort);
    bottom->setExpandAllShow(expand);
    auto* sortButton = bottom->sortButton();
    auto* expandButton = bottom->expandAll();
    // The expand button stands 10 to the right of the sort button, or in its place when that is
    // hidden: with the sort button at x = 10 and 80 wide, it goes to 100, otherwise to 10.
    expandButton->setX(sort ? sortButton->x() + sortButton->width() + 10 : sortButton->x());
    sortButton->setY(expandButton->y());
}

// Applies the state to the table first, which happens even without a bottom bar, and then to the
// button. A reload and a new sort both end here with the collapsed state, so button and rows agree
// again.
void ReportViewController::setExpandButtonState(int state)
{
    m_expandState = state;
    if (m_table) {
        if (state == kExpandedState)
            m_table->expandAll();
        else
            m_table->collapseAll();
    }
    if (!m_delegate)
        return;
    auto* base = m_delegate->reportViewBaseViewController();
    if (auto* bottom = base ? base->bottomBar() : nullptr) {
        // The title names what the next tap will do, hence the opposite of the state: an expanded
        // table offers to collapse.
        const QString title = LSTR(state == kExpandedState ? QStringLiteral("BTN_COLLAPSE_ALL") : QStringLiteral("BTN_EXPAND_ALL"));
        bottom->expandAll()->setTitle(title);
        bottom->expandAll()->setToolTip(title);
        bottom->expandAll()->setTag(state);
    }
}

void ReportViewController::tapExpand()
{
    setExpandButtonState(m_expandState == kCollapsedState ? kExpandedState : kCollapsedState);
}

// The numbers are the contract with saveMenuDidChoose and must change in both places.
std::vector<std::pair<QString, int>> ReportViewController::saveMenuEntries() const
{
    std::vector<std::pair<QString, int>> out;
    // Saving is offered until the report has been saved. Without a report the entry shows as well,
    // but choosing it does nothing.
    if (!m_report || !m_report->isReportSaved())
        out.emplace_back(LSTR(QStringLiteral("BTN_SAVE_REPORT_LOCALY")), 0);
    out.emplace_back(LSTR(QStringLiteral("MENU_ITEM_EXPORT")), 1);
    out.emplace_back(LSTR(QStringLiteral("BTN_PRINT_REPORT")), 2);
    return out;
}

void ReportViewController::saveMenuDidChoose(int value)
{
    if (!m_report)
        return;
    if (value == 0)
        tapSaveReportLocaly();
    else if (value == 1 && m_delegate)
        m_delegate->reportViewControllerWantExportOptionsReport(this, m_report);
    else if (value == 2 && m_delegate)
        m_delegate->reportViewControllerWantPrintOptionsReport(this, m_report);
}

void ReportViewController::tapSaveReport(View* sender)
{
    QMenu menu;
    for (const auto& [title, value] : saveMenuEntries())
        menu.addAction(title)->setData(value);
    // The menu opens at the sender's top left corner, or at the pointer when there is no sender.
    // exec returns null if the menu is dismissed, and then nothing is done.
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, 0)) : QCursor::pos();
    if (QAction* chosen = menu.exec(at))
        saveMenuDidChoose(chosen->data().toInt());
}

std::vector<std::pair<QString, QString>> ReportViewController::sortMenuEntries() const
{
    std::vector<std::pair<QString, QString>> out;
    if (!m_report)
        return out;
    const QStringList titles = m_report->supportedGroupSortingTitles();
    const QStringList keys = m_report->supportedGroupSortingAttributes();
    // The keys decide how many entries there are. With four keys and three titles the fourth entry
    // shows its key as its title.
    for (int i = 0; i < keys.size(); ++i)
        out.emplace_back(titles.value(i, keys[i]), keys[i]);
    return out;
}

void ReportViewController::tapSort(View* sender)
{
    QMenu menu;
    // A report without a sort type compares as an empty string, so no entry with a real key is
    // ticked.
    const QString current = m_report ? m_report->reportSortingType().value_or(QString()) : QString();
    for (const auto& [title, key] : sortMenuEntries()) {
        QAction* a = menu.addAction(title);
        a->setData(key);
        a->setCheckable(true);
        a->setChecked(key == current);
    }
    const QPoint at = sender ? sender->mapToGlobal(QPoint(0, 0)) : QCursor::pos();
    if (QAction* chosen = menu.exec(at))
        sortMenuDidChoose(chosen->data().toString());
}

// Sorts the table and, for category reports, switches table and chart between groups and leaves.
// Choosing the current key again reloads without rebuilding the chart.
void ReportViewController::sortMenuDidChoose(const QString& key)
{
    if (!m_report || !m_table)
        return;
    // Read before the new key is stored, as the test for a change below needs the old one.
    const QString previous = m_report->reportSortingType().value_or(QString());
    m_report->setReportSortingType(key);
    m_table->reloadTableView();
    if (isCategories(m_report->mainDataType()) && previous != key) {
        // Under the key "default" the groups keep their children below them; any other key ranks
        // the child groups by themselves.
        m_table->setShowOnlyChildGroups(key != QLatin1String("default"));
        // The chart follows: flat while the table shows only the leaves.
        const qint64 options = m_report->chartOptions();
        // The factory reads the flat bit from the report, so it is set for the call and cleared
        // afterwards. With options 1 and a key other than "default" the chart is built with 1 | 2
        // = 3, and the report is left with 1.
        m_report->setChartOptions(m_table->showOnlyChildGroups() ? (options | 2) : (options & ~qint64(2)));
        auto chart = m_showsChart ? ReportsHelper::createApropriateChartViewForCustomReport(m_report) : ReportsHelper::Chart{};
        m_report->setChartOptions(options & ~qint64(2));
        placeChart(chart.view);
        m_source = chart.dataSource;
    } else if (m_source) {
        m_source->setReport(m_report);
    }
    if (m_chart)
        m_chart->reloadData();
    setExpandButtonState(kCollapsedState);
}

void ReportViewController::placeChart(ChartView* chart)
{
    // Swaps the chart where the old one stood, in the pane or in the table's first row. It does
    // not load data; the caller reloads once the source is in place too.
    const bool wasUnpinned = !m_isPinned;
    if (m_chart) {
        // The table has to let go of the chart before the chart is removed and deleted, or it
        // would keep a row for it.
        if (m_table && m_table->chartView() == m_chart)
            m_table->setChartView(nullptr);
        m_chart->removeFromSuperview();
        m_chart->deleteLater();
    }
    m_chart = chart;
    if (!chart) {
        // Without a chart, layoutPanes hides the chart pane and gives its room to the table.
        layoutPanes();
        return;
    }
    chart->setTitle(m_report->titleName());
    chart->setPinDelegate(this);
    if (wasUnpinned && m_table) {
        m_table->setChartView(chart);
    } else {
        m_chartPane->addSubview(chart);
    }
    layoutPanes();
}

// ---- pinning ----------------------------------------------------------------------------------

void ReportViewController::pin(platform::ui::Button*)
{
    // The flag goes up before pinReport, whose layoutPanes call reads it to show the chart pane.
    if (!m_isPinned) {
        m_isPinned = true;
        pinReport();
    } else {
        unPinReport();
        // unPinReport returns early when chart or table is missing, leaving the flag to be cleared
        // here. A chart that placeChart adds later then goes into the table.
        m_isPinned = false;
    }
}

void ReportViewController::unPinReport()
{
    if (!m_chart || !m_table)
        return;
    // Order matters: with the flag down and the chart out of its pane, the first layout hides the
    // pane and gives the chart its size as a row. The table then takes it at that size, and the
    // second layout reports the height to the table, which now holds the chart.
    m_isPinned = false;
    m_chart->removeFromSuperview();
    layoutPanes();
    m_table->setChartView(m_chart);
    layoutPanes();
}

void ReportViewController::pinReport()
{
    if (!m_table)
        return;
    // Kept in a local, because the next line makes the table forget its chart. The reload then
    // drops the first row before the chart moves back to the pane.
    ChartView* chart = m_table->chartView();
    m_table->setChartView(nullptr);
    m_table->reloadTableView();
    if (chart) {
        chart->removeFromSuperview();
        m_chartPane->addSubview(chart);
        m_chart = chart;
    }
    layoutPanes();
    QPointer<ChartView> c(m_chart);
    // Asks for a redraw at three moments after the move; the guarded pointer covers a chart
    // replaced or released before the last of them, 2.5 seconds later.
    for (int ms : {700, 1100, 2500})
        QTimer::singleShot(ms, this, [c] {
            if (c)
                c->setNeedsDisplay();
        });
}

void ReportViewController::chartViewResized(ChartView* chart, const Rect& frame, double delta)
{
    if (!chart)
        return;
    // A pinned chart just takes the new height; an unpinned one also needs its table row to
    // follow.
    chart->setChartHeight(frame.size.height);
    if (!m_isPinned && m_table)
        m_table->updateHeight(frame);
    (void)delta;
}

// ---- row actions --------------------------------------------------------------------------------

std::shared_ptr<Transaction> ReportViewController::transactionFor(const TransactionDTOPtr& dto) const
{
    // Rows carry plain records, so the live object is fetched by GID for each use. The result can
    // be null, and callers have to test it.
    auto* facade = TalloraManager::sharedManager();
    if (!dto || !facade || !facade->fetchHelper())
        return nullptr;
    return facade->fetchHelper()->fetchSyncTransactionWithGID(dto->GID);
}

void ReportViewController::reportTableDidSelectTransaction(CustomReportTableViewController*, const TransactionDTOPtr& dto)
{
    // An empty record, as from a row that is not a transaction, keeps the last selection.
    if (dto)
        m_selected = transactionFor(dto);
}

void ReportViewController::reportTableWantsAction(CustomReportTableViewController*, const QString& action, const TransactionDTOPtr& dto)
{
    // Every action acts on the row it was asked about.
    const auto t = transactionFor(dto);
    // Without a live transaction the action is dropped and the selection stays. An action name not
    // listed below still selects the row but does nothing more.
    if (!t)
        return;
    m_selected = t;
    auto* facade = TalloraManager::sharedManager();
    if (action == QLatin1String("edit")) {
        // Forecast rows cannot be edited, yet they can be duplicated, since that branch has no
        // such test.
        if (t->status() == storedValue(TransactionStatus::Forecast))
            return;
        editTransaction(t, false);
    } else if (action == QLatin1String("duplicate")) {
        editTransaction(t, true);
    } else if (action == QLatin1String("refund")) {
        // Both refund actions open the form on the row's own transaction, without the change of
        // transfer leg and the budget lookup that editTransaction does.
        openForm(TransactionFormRequest::Purpose::Refund, TransactionFormType::Refund, t, nullptr);
    } else if (action == QLatin1String("refundFromIncome")) {
        openForm(TransactionFormRequest::Purpose::RefundFromIncome, TransactionFormType::RefundFromIncome, t, nullptr);
    } else if (action == QLatin1String("clear")) {
        // One action toggles both ways: an uncleared transaction is cleared, one in any other
        // status is uncleared.
        if (t->status() == storedValue(TransactionStatus::Uncleared))
            facade->clearTransaction(t);
        else
            facade->unclearTransaction(t);
    } else if (action == QLatin1String("delete")) {
        deleteTransaction(t);
    } else if (action == QLatin1String("scheduled")) {
        // The hook is optional; if nobody has set it, the action has no effect.
        if (auto& hook = AccountsHooks::shared().convertTransactionToScheduled)
            hook(t);
    } else if (action == QLatin1String("receipt")) {
        TransactionFormHooks::toggleReceiptPreview(view()->window(), t, 0);
    }
}

void ReportViewController::editTransaction(const std::shared_ptr<Transaction>& t, bool duplicate)
{
    // Stops edits alone; duplicating a reconcile goes on and opens form 5.
    if (!duplicate && std::dynamic_pointer_cast<ReconcileTransaction>(t)) {
        TLAlertView(QString(), LSTR(QStringLiteral("ALERT_CANT_EDIT_RECONCILE")), nullptr, LSTR(QStringLiteral("BTN_DISMISS")), {}).show();
        return;
    }
    std::shared_ptr<Transaction> subject = t;
    // A transfer has two legs, and the form works on the sending one. A receiving leg without a
    // known sender is opened as it is.
    if (auto leg = std::dynamic_pointer_cast<TransferDepositTransaction>(t))
        if (auto sender = leg->senderTransaction())
            subject = sender;
    // A budget-balance report edits its rows in the form of the report's
    // budget; a transfer between budgets keeps its own form.
    std::shared_ptr<Budget> budget;
    if (m_report && m_report->predefinedReportType() == storedValue(PredefinedReportType::BudgetBalance)
        && !std::dynamic_pointer_cast<TransferBudgetTransaction>(subject))
        budget = reportBudget();
    // The form type is taken from subject, which may be the other leg and not the row's
    // transaction. max keeps a -1 from being cast to the enum.
    openForm(duplicate ? TransactionFormRequest::Purpose::Duplicate : TransactionFormRequest::Purpose::Edit,
             TransactionFormType(std::max(0, transactionFormTypeFor(*subject, duplicate))), subject, budget);
}

std::shared_ptr<Budget> ReportViewController::reportBudget() const
{
    const auto filter = m_report ? m_report->getTransactionFilterOfClass<TransactionsFilterByBudgets>() : nullptr;
    auto* facade = TalloraManager::sharedManager();
    const auto user = facade ? facade->getUser() : nullptr;
    if (!filter || !user)
        return nullptr;
    // The user's budget order decides, not the filter's: if the filter names the third and the
    // second budget, the second is returned. Without a match the form opens with no budget.
    const QStringList gids = filter->filterObjectsTexts();
    for (const auto& b : user->budgetsArray())
        if (b && gids.contains(b->GID()))
            return b;
    return nullptr;
}

void ReportViewController::openForm(TransactionFormRequest::Purpose purpose, TransactionFormType type, const std::shared_ptr<Transaction>& t,
                                    const std::shared_ptr<Budget>& budget)
{
    auto& open = AccountsHooks::shared().openTransactionForm;
    // Does nothing until the accounts side has supplied the hook.
    if (!open || !t)
        return;
    TransactionFormRequest request;
    request.purpose = purpose;
    request.type = type;
    request.account = t->account<TLAccount>();
    request.transaction = t;
    request.budget = budget;
    request.modal = true;
    request.window = view()->window();
    open(request);
}

void ReportViewController::deleteTransaction(const std::shared_ptr<Transaction>& t)
{
    QString message = LSTR(QStringLiteral("ALERT_DELETE_TRANSACTION"));
    // A transfer between budgets is asked about without the added sentence on the balance.
    if (t->type() != storedValue(TransactionKind::BudgetTransfer))
        message += QLatin1Char(' ') + LSTR(QStringLiteral("ALERT_ADD_CHANGE_BALANCE"));
    const long answer = TLAlertView(QString(), message, nullptr, LSTR(QStringLiteral("BTN_CANCEL")), {LSTR(QStringLiteral("BTN_DELETE"))}).show();
    // Any answer but 1, the delete button, leaves the transaction alone.
    if (answer != 1)
        return;
    auto* facade = TalloraManager::sharedManager();
    // An uncleared transaction is deleted directly, one in any other status together with a
    // recalculation of the balance. The rows are not touched here; they change when a transaction
    // event reaches transactionEvent.
    if (t->status() == storedValue(TransactionStatus::Uncleared))
        facade->deleteTransaction(t);
    else
        facade->deleteTransactionWithBalanceRecalculation(t);
}

} // namespace reports
