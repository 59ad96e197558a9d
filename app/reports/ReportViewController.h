#pragma once
// The report view: one computed report as its chart above its table, or the
// table alone. ReportsHelper picks the chart (with its data source) and the
// table from the report's chart type, main data, predefined type and chart
// options.
//
// The view keeps itself current: transaction events are gathered into one
// recomputation per turn of the main loop, computed in the engine's
// background job while the old chart and table stay; a progress indicator
// shows meanwhile and the window stays usable. The changed transaction's row
// is selected again a second after the new rows arrive.
//
// It also carries the sort menu, expand/collapse all, the save, export and
// print menu, the full-screen chart, pinning the chart above the table or
// letting it scroll with the rows, and the table's row actions.
#include "app/accounts/AccountsHooks.h"
#include "app/reports/ReportTables.h"
#include "app/reports/charts/ChartView.h"
#include "app/shell/ShellPeers.h"
#include "app/toolkit/TLViewController.h"
#include "core/reports/output/ChartDataSources.h"

#include <QPointer>

class QSplitter;
class TLContentBaseViewController;
class Budget;
class Transaction;
namespace platform::ui {
class ProgressIndicator;
}

namespace reports {

class ReportViewController;

class ReportViewControllerDelegate {
public:
    virtual ~ReportViewControllerDelegate() = default;
    virtual void reportViewControllerDidTapSaveReport(ReportViewController*, const CustomReportPtr&) = 0;
    virtual void reportViewControllerWantEditReport(ReportViewController*, const CustomReportPtr&) = 0;
    virtual void reportViewControllerWantExportOptionsReport(ReportViewController*, const CustomReportPtr&) = 0;
    virtual void reportViewControllerWantPrintOptionsReport(ReportViewController*, const CustomReportPtr&) = 0;
    // The screen whose bars the view drives.
    virtual TLContentBaseViewController* reportViewBaseViewController() = 0;
    virtual void reportViewControllerDidTapBack(ReportViewController*) {}
    virtual void reportViewControllerCurrent(ReportViewController*) {}
};

struct ReportsHelper {
    struct Chart {
        ChartView* view = nullptr;  // unparented, or none
        std::shared_ptr<ChartViewDataSource> dataSource;
    };
    static Chart createApropriateChartViewForCustomReport(const CustomReportPtr& report);
    static std::unique_ptr<CustomReportTableViewController> createApropriateTableViewControllerForCustomReport(const CustomReportPtr& report);
};

// The form type of the transaction window for a row's transaction.
int transactionFormTypeFor(const Transaction& t, bool duplicate);

class ReportViewController : public TLViewController,
                             public ::ReportViewController,
                             public CustomReportTableDelegate,
                             public ChartViewPinDelegate {
    Q_OBJECT
public:
    static constexpr int kCollapsedState = 1234;
    static constexpr int kExpandedState = 1235;
    // The delay before a changed transaction's row is selected again.
    static constexpr int kReselectDelayMsec = 1000;
    // How long an export waits for a chart that has not drawn yet.
    static constexpr int kSnapshotWaitMsec = 5000;

    static std::unique_ptr<ReportViewController> createWithDelegate(ReportViewControllerDelegate* delegate);
    ReportViewController();
    ~ReportViewController() override;

    ReportViewControllerDelegate* delegate() const { return m_delegate; }

    // ::ReportViewController (the shell's export asks these too).
    void setFrame(const platform::ui::Rect& frame) override;
    void setCustomReport(const CustomReportPtr& report) override;
    // Off: the reports set afterwards show their table alone, and no chart
    // (nor the web engine under it) is made for them.
    void setShowsChart(bool shows) override { m_showsChart = shows; }
    bool showsChart() const { return m_showsChart; }
    // Lets go of the shown report, its table and its chart (the view stays
    // for the next report).
    void releaseCustomReport();
    QString sortByFieldName() const override;
    bool isAscending() const override;
    void expandAll() override;
    std::vector<TLModelItem> exportUserData() const override;
    // The chart's picture for export and print, waited for (bounded) when
    // the chart has not drawn yet.
    const ReportChartSnapshot* reportChartView() const override;

    ChartView* chart() const { return m_chart; }
    CustomReportTableViewController* reportDataTableView() const { return m_table.get(); }
    bool isPinned() const { return m_isPinned; }
    bool isComputing() const;
    platform::ui::ProgressIndicator* progressIndicator() const { return m_progress; }
    // The split view of the chart pane above the table pane: the user drags
    // its divider; the chart pane keeps its height when the view resizes and
    // is given a third of it again when a window leaves full screen.
    QSplitter* reportFrameView() const { return m_reportFrameView; }
    View* chartPane() const { return m_chartPane; }
    View* tablePane() const { return m_tablePane; }
    QString reportReloadTrigTransactionGID() const { return m_reloadGID; }
    int recomputeCount() const { return m_recomputes; }

    // Actions of the host's bars.
    void tapBack();
    void tapEdit();
    void tapSort(View* sender);
    void tapExpand();
    void tapSaveReport(View* sender);
    void tapFullScreenChart();
    void tapSaveReportLocaly();
    int expandButtonState() const { return m_expandState; }
    void setExpandButtonState(int state);
    void updateSortButtonVisibility();

    // The menus' entries (title, value) and their choices.
    std::vector<std::pair<QString, int>> saveMenuEntries() const;
    void saveMenuDidChoose(int value);
    std::vector<std::pair<QString, QString>> sortMenuEntries() const;
    void sortMenuDidChoose(const QString& key);

    // Pinning: the chart above the table, or the first row of the table.
    void pin(platform::ui::Button* button) override;
    void chartViewResized(ChartView*, const Rect& frame, double delta) override;

    // A finished computation of the shown report.
    void onReportStateChanged(const CustomReportPtr& report);
    // A transaction event (the three of them); one recomputation per loop turn.
    void transactionEvent(const QString& event, const ObjectPtr& object);

    // Table delegate.
    void reportTableDidSelectTransaction(CustomReportTableViewController*, const TransactionDTOPtr& dto) override;
    void reportTableWantsAction(CustomReportTableViewController*, const QString& action, const TransactionDTOPtr& dto) override;
    std::shared_ptr<Transaction> selectedTransaction() const { return m_selected; }

protected:
    View* buildView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class StateReceiver;
    void layoutPanes();
    // The panes' frames and contents after the split view placed them.
    void fillPanes();
    void startRecompute();
    void showProgress(bool on);
    void placeChart(ChartView* chart);
    void pinReport();
    void unPinReport();
    std::shared_ptr<Transaction> transactionFor(const TransactionDTOPtr& dto) const;
    void editTransaction(const std::shared_ptr<Transaction>& t, bool duplicate);
    // The first of the user's budgets the report's budget filter names.
    std::shared_ptr<Budget> reportBudget() const;
    void openForm(TransactionFormRequest::Purpose purpose, TransactionFormType type, const std::shared_ptr<Transaction>& t,
                  const std::shared_ptr<Budget>& budget);
    void deleteTransaction(const std::shared_ptr<Transaction>& t);

    ReportViewControllerDelegate* m_delegate = nullptr;
    CustomReportPtr m_report;
    QPointer<ChartView> m_chart;
    std::shared_ptr<ChartViewDataSource> m_source;
    std::unique_ptr<CustomReportTableViewController> m_table;
    std::shared_ptr<StateReceiver> m_receiver;
    QSplitter* m_reportFrameView = nullptr;
    double m_chartHeight = 0;
    bool m_fillingPanes = false;
    TLView* m_chartPane = nullptr;
    TLView* m_tablePane = nullptr;
    platform::ui::ProgressIndicator* m_progress = nullptr;
    std::shared_ptr<Transaction> m_selected;
    QString m_reloadGID;
    int m_expandState = kCollapsedState;
    bool m_isPinned = true;
    bool m_showsChart = true;
    bool m_recomputeQueued = false;
    bool m_dirtyWhileComputing = false;
    int m_recomputes = 0;
    quint64 m_reselectGeneration = 0;
};

} // namespace reports
