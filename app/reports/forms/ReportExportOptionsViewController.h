#pragma once
// The export options of the shown report: the file kind and its options.
// Export hands the six-key dictionary to the options delegate, which exports
// and closes the form; with an option unset the option's button is
// highlighted and nothing is handed over.
#include "app/reports/forms/CreateReportController.h"

namespace reports {

class ReportExportOptionsViewController;

class ReportExportOptionsViewControllerDelegate {
public:
    virtual ~ReportExportOptionsViewControllerDelegate() = default;
    virtual void reportExportOptionsViewControllerDidTapExportButtonWithOptions(ReportExportOptionsViewController* form, const QVariantMap& options,
                                                                               View* sender) = 0;
};

class ReportExportOptionsViewController : public CreateReportController {
    Q_OBJECT
public:
    ReportExportOptionsViewController() : CreateReportController(QStringLiteral("ReportExportOptionsViewController")) {}
    static std::unique_ptr<ReportExportOptionsViewController> createWithDelegate(ReportExportOptionsViewControllerDelegate* delegate);

    ReportExportOptionsViewControllerDelegate* optionsDelegate() const { return optionsDelegate_; }
    void setOptionsDelegate(ReportExportOptionsViewControllerDelegate* d) { optionsDelegate_ = d; }
    TLImageButton* exportButton() { return doneButton(); }

    std::vector<View*> emptyFields() { return missingExportOptions(); }
    void tapExport();
    void tapCancel();
    // The file section stays where the layout puts it: this form has no period rows.
    void changeFileTypeSectionViewPosition() override {}

protected:
    void viewDidLoad() override;
    bool hasPeriodRows() const override { return false; }

private:
    ReportExportOptionsViewControllerDelegate* optionsDelegate_ = nullptr;
};

} // namespace reports
