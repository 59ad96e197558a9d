#pragma once
// The base of the report and export forms: the period (a code, or custom
// dates), the file kind with its CSV options (encoding, separator, date
// format) and PDF options (quality, images), and the background computation
// of a report a subclass creates. Subclasses add their rows, Done and Cancel.
//
// The form's view is unflipped: the file section sits at y 272 (202 while
// the custom period rows show) and its option panel hangs right below it.
#include "app/categories/BaseCreateController.h"
#include "app/reports/forms/ReportFormOptions.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/SelectDateCalendarViewController.h"
#include "core/reports/CustomReport.h"

#include <QPointer>
#include <memory>

class CustomDateControl;
namespace platform::ui {
class ProgressIndicator;
}

namespace reports {

class CreateReportController;
class ReportStateRelay;

class CreateReportControllerDelegate {
public:
    virtual ~CreateReportControllerDelegate() = default;
    virtual void createReportControllerDidCreateReport(CreateReportController* form, const CustomReportPtr& report) = 0;
    virtual void createReportControllerDidCanceled(CreateReportController* form) = 0;
    // A delegate that handles the computed states itself answers YES and gets onReportStateChanged.
    virtual bool handlesReportStates() const { return false; }
    virtual void onReportStateChanged(const CustomReportPtr&) {}
};

class CreateReportController : public BaseCreateController,
                               public CustomPopoverCustomValuesDelegate,
                               public SelectDateCalendarViewControllerDelegate {
    Q_OBJECT
public:
    enum Format { FormatNone = 0, FormatPDF = 1, FormatCSV = 2 };
    static constexpr double kFileSectionY = 272;
    static constexpr double kFileSectionCustomY = 202;

    explicit CreateReportController(const QString& nibName);
    ~CreateReportController() override;
    std::unique_ptr<TLModalWindowController> createModalWindowController() override;

    CreateReportControllerDelegate* delegate() const { return delegate_; }
    void setDelegate(CreateReportControllerDelegate* d) { delegate_ = d; }

    // ---- period
    virtual void setPeriod(int period);
    int period() const { return period_; }
    int currentSelectedPeriod() const { return currentSelectedPeriod_; }
    static QString getTitleForPeriod(int period) { return periodTitle(period); }
    // The start of the day goes into the from picker; the to date as it is.
    void setReportFromDate(const Date& date);
    void setReportToDate(const Date& date);
    OptionalDate reportFromDate() const;
    OptionalDate reportToDate() const;

    // ---- file kind and options
    void setCurrentFormat(int format);
    int currentFormat() const { return currentFormat_; }
    void tapCSV() { setCurrentFormat(FormatCSV); }
    void tapPDF() { setCurrentFormat(FormatPDF); }
    // 1 hides PDF (switching to CSV first), 2 hides CSV.
    void disableExportFormat(int format);
    void setEncoding(qint64 code);
    void setSeparator(qint64 code);
    void setDateFormat(qint64 code);
    void setQuality(qint64 code);
    qint64 encoding() const { return encoding_; }
    qint64 separator() const { return separator_; }
    qint64 dateFormat() const { return dateFormat_; }
    qint64 quality() const { return quality_; }
    bool shouldExportImages() const { return shouldExportImages_; }
    void exportImagesOptionDidSelected(bool on);
    // The six-key dictionary of the choices.
    QVariantMap exportOptions() const;
    // The option buttons left unset for the chosen file kind (both kind buttons when none).
    std::vector<View*> missingExportOptions();

    void tapEncoding();
    void tapSeparator();
    void tapDateFormat();
    void tapQuality();
    virtual void tapMiniCalendar1();
    virtual void tapMiniCalendar2();

    // ---- layout
    void showCustomPeriodUI();
    void hideCustomPeriodUI();
    virtual void changeFileTypeSectionViewPosition();
    void changeFileTypeSOptionsViewPosition();
    void showCSVOptions();
    void showPDFOptions();

    // ---- computing
    void populateCreatedReport(const CustomReportPtr& report);
    virtual void onReportStateChanged(const CustomReportPtr& report);
    virtual void onReportPopulated(const CustomReportPtr& report);

    // ---- callbacks
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    // ---- controls
    TLImageButton* cancelButton() { view(); return btnCancel_; }
    TLImageButton* generateButton() { return doneButton(); }
    Button* csvButton() { view(); return btnCSV_; }
    Button* pdfButton() { view(); return btnPDF_; }
    TLImageButton* encodingButton() { view(); return btnEncoding_; }
    TLImageButton* separatorButton() { view(); return btnSeparator_; }
    TLImageButton* dateFormatButton() { view(); return btnDateFormat_; }
    TLImageButton* qualityButton() { view(); return btnQuality_; }
    Button* imagesSwitch() { view(); return imagesSwitch_; }
    TLImageButton* periodButton() { view(); return periodButton_; }
    TLImageButton* accountButton() { view(); return accountButton_; }
    View* fileTypeSectionView() { view(); return fileSection_; }
    View* csvOptionsView() { view(); return csvPanel_; }
    View* pdfOptionsView() { view(); return pdfPanel_; }
    View* customPeriodFrameView() { view(); return customFrame_; }
    View* formContentView() { view(); return content_; }
    CustomDateControl* fromDateButton() { view(); return fromPicker_; }
    CustomDateControl* toDateButton() { view(); return toPicker_; }
    platform::ui::ProgressIndicator* activityIndicator() { view(); return activity_; }
    TextField* lblButton1() { view(); return lblButton1_; }
    TextField* lblExtraInfo() { view(); return lblExtraInfo_; }
    // The open value list, else none; its purpose names the option.
    CustomPopoverCustomValues* openValueList() const { return valueList_; }
    QString openPopoverPurpose() const { return popoverPurpose_; }
    TLPopoverController* openPopover() const { return popover_.get(); }

protected:
    View* buildView() override;
    void viewDidLoad() override;
    // Whether the layout has the account and period rows.
    virtual bool hasPeriodRows() const { return true; }
    void closePopover();
    void presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor);
    // Opens (or closes, when open) the value list of that purpose at the button.
    void toggleValueList(const QString& purpose, View* anchor, const QStringList& titles, const QVariantList& values, double width = 300);
    void setButtonsEnabled(bool on);
    // Called on a choice in a value list of a purpose the base does not know.
    virtual void valueListDidSelect(const QString&, const QVariant&) {}
    std::shared_ptr<ReportStateRelay> stateRelay_;

private:
    void toggleOption(const QString& purpose, TLImageButton* anchor, const QStringList& titles);

    CreateReportControllerDelegate* delegate_ = nullptr;
    int period_ = 0;
    int currentSelectedPeriod_ = 0;
    int currentFormat_ = FormatNone;
    qint64 encoding_ = 0, separator_ = 0, dateFormat_ = 0, quality_ = 0;
    bool shouldExportImages_ = false;
    // The to picker shows a day; the time of the to date set last is kept with it.
    double toTimeOfDay_ = 0;
    int openCalendar_ = 0;

    std::shared_ptr<TLPopoverController> popover_;
    QString popoverPurpose_;
    QPointer<CustomPopoverCustomValues> valueList_;

    View* content_ = nullptr;
    TLImageButton* btnCancel_ = nullptr;
    TextField* lblButton1_ = nullptr;
    TextField* lblButtonAccount_ = nullptr;
    TLImageButton* accountButton_ = nullptr;
    TextField* lblForPeriod_ = nullptr;
    TLImageButton* periodButton_ = nullptr;
    View* customFrame_ = nullptr;
    TextField* lblFromDate_ = nullptr;
    TextField* lblToDate_ = nullptr;
    CustomDateControl* fromPicker_ = nullptr;
    CustomDateControl* toPicker_ = nullptr;
    View* fileSection_ = nullptr;
    TextField* lblFile_ = nullptr;
    Button* btnCSV_ = nullptr;
    Button* btnPDF_ = nullptr;
    View* csvPanel_ = nullptr;
    TextField* lblCSVEncoding_ = nullptr;
    TextField* lblCSVSeparator_ = nullptr;
    TextField* lblCSVDateFormat_ = nullptr;
    TLImageButton* btnEncoding_ = nullptr;
    TLImageButton* btnSeparator_ = nullptr;
    TLImageButton* btnDateFormat_ = nullptr;
    View* pdfPanel_ = nullptr;
    TextField* lblPDFQuality_ = nullptr;
    TLImageButton* btnQuality_ = nullptr;
    Button* imagesSwitch_ = nullptr;
    TextField* lblExtraInfo_ = nullptr;
    platform::ui::ProgressIndicator* activity_ = nullptr;
};

} // namespace reports
