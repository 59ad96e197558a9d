#pragma once
// The File menu's account export: the account-balance form whose Export
// computes the report of the chosen accounts and period, hands it to the
// main window to show, waits until the shown chart has its picture (a PDF
// needs it; at most a few seconds) and then has the main window export it.
// A computation that failed exports nothing: the user is told and may try
// again.
#include "app/reports/forms/CreateAccountBalanceReportController.h"
#include "app/shell/ShellPeers.h"

namespace reports {

class ExportAccountsViewController : public CreateAccountBalanceReportController, public ::ExportAccountsViewController {
    Q_OBJECT
public:
    // How long the export waits for the chart's picture, and the least wait
    // when the main window shows no chart at all.
    static constexpr double kSnapshotTimeLimit = 10.0;
    static constexpr double kNoChartWait = 1.5;
    static constexpr double kSnapshotPoll = 0.1;

    ExportAccountsViewController();
    ~ExportAccountsViewController() override;
    static std::unique_ptr<ExportAccountsViewController> createWithDelegate(::CreateReportControllerDelegate* delegate);
    // Makes File > Export open this form.
    static void registerWithShell();

    ::CreateReportControllerDelegate* shellDelegate() const { return shellDelegate_; }
    TLImageButton* exportButton() { return doneButton(); }
    void tapExport() { tapDone(); }

    void onReportPopulated(const CustomReportPtr& report) override;

    // Whether the shown report's chart has its picture; the export waits for it.
    using SnapshotReady = std::function<bool()>;
    // What runs the export once the picture is there (the main window's export by default).
    using ExportStep = std::function<void(const CustomReportPtr& report, const QVariantMap& options)>;
    void setSnapshotReady(SnapshotReady fn) { snapshotReady_ = std::move(fn); }
    void setExportStep(ExportStep fn) { exportStep_ = std::move(fn); }

    void showAboveWindow(platform::ui::Window* window) override { TLViewController::showAboveWindow(window); }
    void dismiss() override { TLViewController::dismiss(); }

protected:
    void viewDidLoad() override;
    QString formTitle() const override;

private:
    struct HandOver;
    void exportWhenChartReady(const CustomReportPtr& report, const QVariantMap& options);
    // Yes when the chart has its picture, no while it may still come, and
    // none when the main window shows no chart.
    std::optional<bool> chartPictureReady() const;

    ::CreateReportControllerDelegate* shellDelegate_ = nullptr;
    std::unique_ptr<HandOver> handOver_;
    SnapshotReady snapshotReady_;
    ExportStep exportStep_;
    FacadeTimerPtr poll_;
};

} // namespace reports
