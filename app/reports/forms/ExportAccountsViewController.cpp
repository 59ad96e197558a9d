/*
 * Turns the report form into an account export: the computed report is written to a file instead
 * of only being shown. The form makes its own HandOver object the base's delegate, so the result
 * returns to onReportPopulated, while the shell's delegate is kept apart in shellDelegate_. A
 * failed report ends in an alert. Otherwise the shell first receives the options and the report,
 * then a repeating poll waits for the chart picture a PDF needs before the export step starts.
 */
#include "app/reports/forms/ExportAccountsViewController.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/TransactionAlerts.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"

namespace reports {

// The base form's delegate: the computed report comes back here.
struct ExportAccountsViewController::HandOver : CreateReportControllerDelegate {
    // The form owns this object through handOver_, so the plain back pointer does not outlive its
    // target.
    explicit HandOver(ExportAccountsViewController* f) : form(f) {}
    void createReportControllerDidCreateReport(CreateReportController*, const CustomReportPtr& report) override { form->onReportPopulated(report); }
    void createReportControllerDidCanceled(CreateReportController*) override
    {
        if (form->shellDelegate_)
            form->shellDelegate_->createReportControllerDidCanceled(form);
        else
            form->dismiss();
    }
    // Answering true sends both finished and failed reports through onReportStateChanged, and
    // onReportPopulated tells them apart by state.
    bool handlesReportStates() const override { return true; }
    void onReportStateChanged(const CustomReportPtr& report) override { form->onReportPopulated(report); }
    ExportAccountsViewController* form;
};

ExportAccountsViewController::ExportAccountsViewController()
    : CreateAccountBalanceReportController(QStringLiteral("ExportAccountsViewController")), handOver_(std::make_unique<HandOver>(this))
{
    setDelegate(handOver_.get());
}

ExportAccountsViewController::~ExportAccountsViewController()
{
    // The poll repeats until invalidated, so it must be stopped along with the form.
    if (poll_)
        poll_->invalidate();
}

// The global CreateReportControllerDelegate is the shell's type, distinct from the one in this
// namespace that HandOver implements. It is stored before view() loads the form.
std::unique_ptr<ExportAccountsViewController> ExportAccountsViewController::createWithDelegate(::CreateReportControllerDelegate* delegate)
{
    auto form = std::make_unique<ExportAccountsViewController>();
    form->shellDelegate_ = delegate;
    form->view();
    return form;
}

void ExportAccountsViewController::registerWithShell()
{
    ::ExportAccountsViewController::setFactory([](::CreateReportControllerDelegate* delegate) -> std::unique_ptr<::ExportAccountsViewController> {
        return createWithDelegate(delegate);
    });
}

QString ExportAccountsViewController::formTitle() const { return LSTR(QStringLiteral("MENU_ITEM_EXPORT")); }

void ExportAccountsViewController::viewDidLoad()
{
    CreateAccountBalanceReportController::viewDidLoad();
    TalloraManager* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    // Without a manager or a user the form gets an empty account list.
    setAccountsArray(user ? user->accountsArray() : AccountList{});
    // Set after the base call, because the base's viewDidLoad gives this button its generate
    // title.
    doneButton()->setTitle(LSTR(QStringLiteral("MENU_ITEM_EXPORT")));
}

// Must not call CreateReportController::onReportPopulated: that would notify HandOver, which calls
// this method again without end.
void ExportAccountsViewController::onReportPopulated(const CustomReportPtr& report)
{
    if (!report)
        return;
    cancelButton()->setEnabled(true);
    if (report->state() == int(ReportState::PopulatingAsyncFailed)) {
        // A failed computation holds no data worth a file.
        activityIndicator()->stopAnimation();
        // Brings back Done as well, so the user can change the choices and try again. On success
        // only Cancel is enabled here.
        setButtonsEnabled(true);
        TransactionAlert a;
        a.messageKey = QStringLiteral("ALERT_CREATE_LIVING_REPORT_MISSING_DATA");
        a.cancelKey = QStringLiteral("BTN_OK");
        a.window = view()->window();
        TransactionAlerts::show(a);
        return;
    }
    // The options are read once, so the shell and the export step get the same choices even if the
    // controls change during the wait.
    const QVariantMap options = exportOptions();
    if (shellDelegate_) {
        shellDelegate_->setExportInfo(options);
        shellDelegate_->createReportControllerDidCreateReport(this, report);
    }
    exportWhenChartReady(report, options);
}

std::optional<bool> ExportAccountsViewController::chartPictureReady() const
{
    // A set snapshotReady_ replaces the look at the shell's chart. The result has three cases:
    // empty for no chart at all, false for a chart without a picture yet, true for one that can be
    // exported.
    if (snapshotReady_)
        return snapshotReady_();
    const ReportChartSnapshot* chart = shellDelegate_ ? shellDelegate_->exportedReportChart() : nullptr;
    if (!chart)
        return std::nullopt;
    return !chart->lastSnapshotImage().isNull();
}

void ExportAccountsViewController::exportWhenChartReady(const CustomReportPtr& report, const QVariantMap& options)
{
    if (poll_)
        poll_->invalidate();
    const bool needsChart = currentFormat() == FormatPDF;
    // Shared because the callback is called repeatedly and its captured copies are const; the
    // pointer lets the elapsed time add up between ticks.
    auto waited = std::make_shared<double>(0.0);
    QPointer<ExportAccountsViewController> self(this);
    auto finish = [self, report, options] {
        if (!self)
            return;
        // The poll is stopped before the export starts, so that further ticks do not start it
        // again.
        if (self->poll_)
            self->poll_->invalidate();
        self->activityIndicator()->stopAnimation();
        // A set exportStep_ takes the place of the shell's background export.
        if (self->exportStep_) {
            self->exportStep_(report, options);
            return;
        }
        if (self->shellDelegate_)
            self->shellDelegate_->exportReportBackground(report, self);
    };
    auto check = [self, waited, needsChart, finish] {
        if (!self)
            return;
        *waited += kSnapshotPoll;
        // Formats other than PDF need no picture and finish on the first tick. A PDF goes ahead
        // when the picture is ready, when kSnapshotTimeLimit is reached, or after kNoChartWait if
        // there is no chart, so a missing picture cannot hold up the export forever.
        const std::optional<bool> ready = needsChart ? self->chartPictureReady() : std::optional<bool>(true);
        if ((ready && *ready) || *waited >= kSnapshotTimeLimit || (!ready && *waited >= kNoChartWait))
            finish();
    };
    poll_ = TLDelayedPerform::repeating(kSnapshotPoll, check);
}

} // namespace reports
