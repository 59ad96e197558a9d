/*
 * Connects the reports screen's hooks to the forms and carries their results onward. registerForms
 * fills the hooks; create, edit and export go through one shared FormsHost, which owns the open
 * forms and is their delegate. What a form was opened for is kept in a map under the form's
 * pointer until the form closes. When a form reports back, the host reads that entry, closes the
 * form and then passes the report on, to a hook if one is set and otherwise to the shared manager
 * or the application host.
 */
#include "app/reports/forms/ReportsForms.h"

#include "app/reports/ReportsFormsHooks.h"
#include "app/reports/forms/CreateCustomReportController.h"
#include "app/reports/forms/ExportAccountsViewController.h"
#include "app/reports/forms/ReportExportOptionsViewController.h"
#include "app/reports/forms/SelectReportViewController.h"
#include "app/toolkit/ApplicationHost.h"
#include "core/manager/TalloraManager.h"
#include "platform/ui/Application.h"

#include <QEvent>
#include <QPointer>
#include <algorithm>

namespace reports {

namespace {

// Opens the forms for the hooks and takes what they hand back.
class FormsHost : public QObject,
                  public SelectReportViewControllerDelegate,
                  public CreateCustomReportControllerDelegate,
                  public CreateReportControllerDelegate,
                  public ReportExportOptionsViewControllerDelegate {
public:
    // Created on first use and never deleted, so the delegate pointers the forms hold to it stay
    // valid until the program ends.
    static FormsHost& shared()
    {
        static FormsHost* host = new FormsHost;
        return *host;
    }

    void openBuilder(int type, qint64 options, const CustomReportPtr& edited, QWidget* anchor)
    {
        auto form = CreateCustomReportController::createWithDelegate(this, type, options);
        if (edited)
            form->setReportToEdit(edited);
        edited_[form.get()] = edited;
        show(std::move(form), anchor);
    }

    void openExport(const CustomReportPtr& report, bool csvOnly, QWidget* anchor)
    {
        auto form = ReportExportOptionsViewController::createWithDelegate(this);
        form->setDelegate(this);
        if (csvOnly)
            form->disableExportFormat(CreateReportController::FormatPDF);
        exported_[form.get()] = report;
        show(std::move(form), anchor);
    }

    // The raw pointer is taken before the move, as it is still needed for showing. The form
    // belongs to forms_ before it appears.
    void show(std::unique_ptr<TLViewController> form, QWidget* anchor)
    {
        TLViewController* f = form.get();
        forms_.push_back(std::move(form));
        f->showAboveWindow(ReportsForms::windowForAnchor(anchor));
    }

    // The map entries go with the form, since a later form could get the same address and would
    // inherit them. A form that forms_ does not hold is dismissed but not deleted.
    void close(TLViewController* form)
    {
        if (!form)
            return;
        form->dismiss();
        edited_.erase(form);
        exported_.erase(form);
        auto it = std::find_if(forms_.begin(), forms_.end(), [form](const auto& p) { return p.get() == form; });
        if (it == forms_.end())
            return;
        // The form may be inside its own button's action (and that action
        // inside a dialog's loop): it goes once the action is over.
        TLViewController* raw = it->release();
        forms_.erase(it);
        platform::ui::ActionDispatch::releaseLater(raw);
    }

    // ---- picker
    void selectReportViewControllerDidSelectReport(int type, qint64 options) override { openBuilder(type, options, nullptr, pickerAnchor_); }

    // ---- builder
    void createReportControllerDidCreateReport(CreateCustomReportController* form, const CustomReportPtr& report) override
    {
        // Read before close, which erases the entry. Null means a new report rather than an edited
        // one.
        const CustomReportPtr edited = edited_.count(form) ? edited_[form] : nullptr;
        close(form);
        handOver(report, edited);
    }
    void createReportControllerDidCanceled(CreateCustomReportController* form) override { close(form); }

    // ---- export options
    void createReportControllerDidCreateReport(CreateReportController* form, const CustomReportPtr&) override { close(form); }
    void createReportControllerDidCanceled(CreateReportController* form) override { close(form); }
    void reportExportOptionsViewControllerDidTapExportButtonWithOptions(ReportExportOptionsViewController* form, const QVariantMap& options,
                                                                       View*) override
    {
        const CustomReportPtr report = exported_.count(form) ? exported_[form] : nullptr;
        close(form);
        if (!report)
            return;
        if (reportsFormsHooks().exportWithOptions) {
            reportsFormsHooks().exportWithOptions(report, options);
            return;
        }
        if (ApplicationHost* host = ApplicationHost::shared())
            host->exportReport(report, options);
    }

    // A reportCreated hook takes over completely. Without it the report is marked unpopulated and
    // then calculated, and the edited original plays no part; with no manager either, nothing
    // happens.
    void handOver(const CustomReportPtr& report, const CustomReportPtr& edited)
    {
        if (!report)
            return;
        if (reportsFormsHooks().reportCreated) {
            reportsFormsHooks().reportCreated(report, edited);
            return;
        }
        if (TalloraManager* f = TalloraManager::existingSharedManager()) {
            report->setState(int(ReportState::PopulateUnpopulated));
            f->calculateDataForReportAsync(report);
        }
    }

    // A guarded pointer: it turns null when the picker's view is destroyed, and the builder then
    // opens over the main window.
    QPointer<QWidget> pickerAnchor_;
    std::vector<std::unique_ptr<TLViewController>> forms_;
    std::map<TLViewController*, CustomReportPtr> edited_;
    std::map<TLViewController*, CustomReportPtr> exported_;
};

} // namespace

// An anchor that is null, is not a View or has no window yet falls through to the main window.
// Without an application host the result is null.
platform::ui::Window* ReportsForms::windowForAnchor(QWidget* anchor)
{
    if (auto* v = qobject_cast<View*>(anchor))
        if (platform::ui::Window* w = v->window())
            return w;
    ApplicationHost* host = ApplicationHost::shared();
    return host ? host->mainWindow() : nullptr;
}

int ReportsForms::openFormsCount() { return int(FormsHost::shared().forms_.size()); }

QWidget* ReportsForms::lastOpenedFormView()
{
    TLViewController* form = lastOpenedForm();
    return form ? form->view() : nullptr;
}

// forms_ is in opening order, so the last element is the newest form still open.
TLViewController* ReportsForms::lastOpenedForm()
{
    auto& forms = FormsHost::shared().forms_;
    return forms.empty() ? nullptr : forms.back().get();
}

void ReportsForms::closeOpenForms()
{
    FormsHost& host = FormsHost::shared();
    // close takes the form out of forms_, which is what ends the loop.
    while (!host.forms_.empty())
        host.close(host.forms_.back().get());
}

void ReportsForms::registerForms()
{
    ReportsFormsHooks& hooks = reportsFormsHooks();
    hooks.makeTypePicker = [](QWidget* parent) -> QWidget* {
        auto picker = SelectReportViewController::createWithDelegate(&FormsHost::shared());
        View* v = picker->view();
        if (parent)
            v->setParent(parent);
        // Kept so that the builder opened by a picked entry appears over the picker's window.
        FormsHost::shared().pickerAnchor_ = v;
        // The page owns the view; the controller goes once the view has gone.
        SelectReportViewController* controller = picker.release();
        QObject::connect(v, &QObject::destroyed, controller, &QObject::deleteLater);
        return v;
    };
    hooks.createReport = [](long type, QWidget* anchor) {
        // The picker's table lists these types twice, for expenses and for income. Type 7 opens
        // with 1, as the picker's expense entry does, and type 3 with 0.
        static const std::vector<long> sided{7, 8, 11, 12, 14, 15, 16, 17, 18};
        const bool hasSide = std::find(sided.begin(), sided.end(), type) != sided.end();
        FormsHost::shared().openBuilder(int(type), hasSide ? 1 : 0, nullptr, anchor);
    };
    hooks.editReport = [](const CustomReportPtr& report, QWidget* anchor) {
        if (report)
            FormsHost::shared().openBuilder(int(report->predefinedReportType()), report->reportTypeOptions(), report, anchor);
    };
    hooks.exportReport = [](const CustomReportPtr& report, bool csvOnly, QWidget* anchor) { FormsHost::shared().openExport(report, csvOnly, anchor); };
    ExportAccountsViewController::registerWithShell();
}

} // namespace reports
