/*
 * Sets up a form cut down to the file section and turns its two buttons into delegate calls.
 * Export first collects the unset options: if there are none it passes the chosen options on,
 * otherwise it marks the empty fields and stops. Closing is left to the delegates, as neither tap
 * dismisses the form here.
 */
#include "app/reports/forms/ReportExportOptionsViewController.h"

#include "core/model/DataValidatorHelper.h"
#include "core/foundation/StringsLocalizer.h"

namespace reports {

std::unique_ptr<ReportExportOptionsViewController> ReportExportOptionsViewController::createWithDelegate(
    ReportExportOptionsViewControllerDelegate* delegate)
{
    auto form = std::make_unique<ReportExportOptionsViewController>();
    form->view();
    form->setOptionsDelegate(delegate);
    return form;
}

void ReportExportOptionsViewController::viewDidLoad()
{
    CreateReportController::viewDidLoad();
    // Without period rows the file section opens the form.
    Rect f = fileTypeSectionView()->frame();
    f.origin.y = formContentView()->frame().size.height - 52;
    fileTypeSectionView()->setFrame(f);
    changeFileTypeSOptionsViewPosition();
    setText(titleLabel(), LSTR(QStringLiteral("MENU_ITEM_EXPORT")));
    doneButton()->setTitle(LSTR(QStringLiteral("MENU_ITEM_EXPORT")));
    doneButton()->setHandler([this](platform::ui::Control*) { tapExport(); });
    cancelButton()->setHandler([this](platform::ui::Control*) { tapCancel(); });
}

void ReportExportOptionsViewController::tapExport()
{
    const std::vector<View*> missing = emptyFields();
    if (!missing.empty()) {
        DataValidatorHelper::highlightInvalidDataViewArray<View>(missing);
        return;
    }
    if (optionsDelegate_)
        optionsDelegate_->reportExportOptionsViewControllerDidTapExportButtonWithOptions(this, exportOptions(), doneButton());
}

// Cancel goes to the base class's delegate, not to the options delegate, so whoever opens the form
// has to set both; createWithDelegate sets only the second.
void ReportExportOptionsViewController::tapCancel()
{
    if (delegate())
        delegate()->createReportControllerDidCanceled(this);
}

} // namespace reports
