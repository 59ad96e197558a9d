/*
 * Builds the shared form for choosing a report's period, file kind and export options, and carries
 * a report through its background computation to the delegate. buildView creates the controls and
 * viewDidLoad fills in texts and default codes; the setters call view() first because they touch
 * those controls. Each option is a number beside a button showing its title, and a tap opens a
 * value list whose purpose string routes the choice back to the right setter. One popover is
 * tracked at a time, in popover_, popoverPurpose_ and valueList_. The computation answers through
 * stateRelay_, and its final state reaches the delegate on a later event-loop turn.
 */
#include "app/reports/forms/CreateReportController.h"

#include "app/reports/forms/ReportStateRelay.h"
#include "app/reports/forms/ReportsWindowController.h"
#include "app/toolkit/BaseViews.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/FloePopoverWindow.h"
#include "app/toolkit/PopoversManager.h"
#include "app/toolkit/fields/CustomDateControl.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TLDateUtils.h"
#include "core/manager/TalloraManager.h"

#include <QCoreApplication>
#include <QTimer>

namespace reports {

namespace {

// Captions span x 20 to 170 and controls 180 to 480, which fits the content view's width of 500
// (kWidth less 20).
const double kWidth = 520;
const double kHeight = 560;
const double kDocHeight = 440;
const double kLabelX = 20;
const double kLabelW = 150;
const double kControlX = 180;
const double kControlW = 300;

// The text stays empty until viewDidLoad sets it. The 6 added to y lines the caption up with a
// button placed at y + 3 in the same row.
TextField* caption(View* parent, double y)
{
    auto* l = TextField::label(QString(), Rect(kLabelX, y + 6, kLabelW, 20));
    parent->addSubview(l);
    return l;
}

TLImageButton* choiceButton(View* parent, const Rect& frame, std::function<void()> action)
{
    auto* b = new TLImageButton(frame);
    styleChoiceButton(b);
    // The handler's control argument is dropped, so callers can pass a plain action without
    // parameters.
    b->setHandler([action](platform::ui::Control*) { action(); });
    parent->addSubview(b);
    return b;
}

TLView* panel(View* parent, const Rect& frame)
{
    auto* v = new TLView(frame);
    parent->addSubview(v);
    return v;
}

} // namespace

CreateReportController::CreateReportController(const QString& nibName) : BaseCreateController(nibName) {}

CreateReportController::~CreateReportController()
{
    // The relay is cut off first, so that a computation still running does not report to a form
    // being torn down.
    if (stateRelay_)
        stateRelay_->disconnect();
    if (popover_) {
        // The delegate is cleared before the dismissal because a dismiss callback would otherwise
        // enter a half-destroyed object.
        popover_->setDelegate(nullptr);
        PopoversManager::sharedPopoverManager()->dismissPopover(popover_.get(), false);
    }
}

std::unique_ptr<TLModalWindowController> CreateReportController::createModalWindowController()
{
    return ReportsWindowController::create();
}

View* CreateReportController::buildView()
{
    // The base must build first: contentScrollView() is used below to hold the form's rows.
    View* root = ModalScrollViewController::buildView();
    root->setFrame(Rect(0, 0, kWidth, kHeight));
    if (auto* tl = dynamic_cast<TLView*>(root))
        tl->setBackgroundColor(QColor(247, 248, 250));
    auto* content = new TLView(Rect(0, 0, kWidth - 20, kDocHeight));
    content_ = content;
    contentScrollView()->setDocumentView(content);

    // Rows top to bottom (the view is unflipped), made in Tab order.
    double y = kDocHeight - 46;
    lblButton1_ = caption(content, y);
    // The base attaches no action to the account and period buttons; a subclass can set its own
    // handler through accountButton() and periodButton().
    accountButton_ = choiceButton(content, Rect(kControlX, y + 3, kControlW, 28), [] {});
    // A second name for the same label, so a text set through either one shows in both.
    lblButtonAccount_ = lblButton1_;
    y -= 36;
    lblForPeriod_ = caption(content, y);
    periodButton_ = choiceButton(content, Rect(kControlX, y + 3, kControlW, 28), [] {});
    // With y at 358 this frame covers 286 to 356. A file section at 272 reaches up to 308 and
    // would overlap it, so the frame starts hidden and the section moves down to 202, with its top
    // at 238, when the frame shows.
    customFrame_ = panel(content, Rect(0, y - 72, kWidth - 20, 70));
    lblFromDate_ = caption(customFrame_, 36);
    fromPicker_ = new CustomDateControl(Rect(kControlX, 41, 140, 24));
    customFrame_->addSubview(fromPicker_);
    // The calendar button sets its side through tapMiniCalendar1 or tapMiniCalendar2, both
    // virtual, so a subclass can replace what opens.
    choiceButton(customFrame_, Rect(kControlX + 150, 39, 40, 28), [this] { tapMiniCalendar1(); })->setTitle(QStringLiteral("…"));
    lblToDate_ = caption(customFrame_, 2);
    toPicker_ = new CustomDateControl(Rect(kControlX, 7, 140, 24));
    customFrame_->addSubview(toPicker_);
    choiceButton(customFrame_, Rect(kControlX + 150, 5, 40, 28), [this] { tapMiniCalendar2(); })->setTitle(QStringLiteral("…"));
    customFrame_->setHidden(true);

    fileSection_ = panel(content, Rect(0, kFileSectionY, kWidth - 20, 36));
    lblFile_ = caption(fileSection_, 2);
    btnCSV_ = new Button(Rect(kControlX, 8, 80, 22), Button::Type::Switch, false);
    btnCSV_->setTitle(QStringLiteral("CSV"));
    btnCSV_->setHandler([this](platform::ui::Control*) { tapCSV(); });
    fileSection_->addSubview(btnCSV_);
    btnPDF_ = new Button(Rect(kControlX + 90, 8, 80, 22), Button::Type::Switch, false);
    btnPDF_->setTitle(QStringLiteral("PDF"));
    btnPDF_->setHandler([this](platform::ui::Control*) { tapPDF(); });
    fileSection_->addSubview(btnPDF_);

    // Three rows of 36 make the height of 108, so the panel spans 164 to 272 and touches the file
    // section's bottom edge.
    csvPanel_ = panel(content, Rect(0, kFileSectionY - 108, kWidth - 20, 108));
    lblCSVEncoding_ = caption(csvPanel_, 72);
    btnEncoding_ = choiceButton(csvPanel_, Rect(kControlX, 75, kControlW, 28), [this] { tapEncoding(); });
    lblCSVSeparator_ = caption(csvPanel_, 36);
    btnSeparator_ = choiceButton(csvPanel_, Rect(kControlX, 39, kControlW, 28), [this] { tapSeparator(); });
    lblCSVDateFormat_ = caption(csvPanel_, 0);
    btnDateFormat_ = choiceButton(csvPanel_, Rect(kControlX, 3, kControlW, 28), [this] { tapDateFormat(); });

    // Two rows of 36 make 72, so this panel spans 200 to 272 and shares space with the CSV panel.
    // Only one of them may be visible, which setCurrentFormat sees to.
    pdfPanel_ = panel(content, Rect(0, kFileSectionY - 72, kWidth - 20, 72));
    lblPDFQuality_ = caption(pdfPanel_, 36);
    btnQuality_ = choiceButton(pdfPanel_, Rect(kControlX, 39, kControlW, 28), [this] { tapQuality(); });
    imagesSwitch_ = new Button(Rect(kControlX, 6, kControlW, 22), Button::Type::Switch, false);
    imagesSwitch_->setHandler([this](platform::ui::Control*) { exportImagesOptionDidSelected(imagesSwitch_->state() == Button::On); });
    pdfPanel_->addSubview(imagesSwitch_);
    pdfPanel_->setHidden(true);

    lblExtraInfo_ = TextField::label(QString(), Rect(kLabelX, 6, kWidth - 60, 20));
    content->addSubview(lblExtraInfo_);

    // The indicator and Cancel are added to the root, not to the scrolled content, so they stay in
    // place while the rows scroll.
    activity_ = new platform::ui::ProgressIndicator(Rect(20, 18, 22, 22));
    activity_->setIndeterminate(true);
    activity_->setDisplayedWhenStopped(false);
    root->addSubview(activity_);
    btnCancel_ = new TLImageButton(Rect(kWidth - 210, 14, 90, 30));
    // Escape triggers Cancel, and the carriage return set below makes Return trigger the Done
    // button.
    btnCancel_->setKeyEquivalent(QStringLiteral("\x1b"));
    btnCancel_->setAutoresizingMask(View::MinXMargin | View::MaxYMargin);
    root->addSubview(btnCancel_);
    doneButton()->setKeyEquivalent(QStringLiteral("\r"));
    // Cancel before Generate in the Tab order, as they read.
    QWidget::setTabOrder(btnCancel_, doneButton());
    // The rows are hidden rather than left out, because setPeriod still writes to periodButton_
    // and the accessors still return these controls.
    if (!hasPeriodRows()) {
        lblButton1_->setHidden(true);
        accountButton_->setHidden(true);
        lblForPeriod_->setHidden(true);
        periodButton_->setHidden(true);
    }
    // The focus has to start on a visible control, so without the period rows it goes to the CSV
    // switch.
    setInitialFirstResponder(hasPeriodRows() ? static_cast<View*>(accountButton_) : static_cast<View*>(btnCSV_));
    return root;
}

void CreateReportController::viewDidLoad()
{
    BaseCreateController::viewDidLoad();
    btnCancel_->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    doneButton()->setTitle(LSTR(QStringLiteral("LBL_REPORT_GENERATE")));
    setText(lblButton1_, QString());
    setText(lblExtraInfo_, QString());
    setText(lblForPeriod_, LSTR(QStringLiteral("LBL_REPORTS_FOR_PERIOD")));
    setText(lblFromDate_, LSTR(QStringLiteral("LBL_REPORTS_FROM_DATE")));
    setText(lblToDate_, LSTR(QStringLiteral("LBL_REPORTS_TO_DATE")));
    setText(lblFile_, LSTR(QStringLiteral("MENU_TITLE_FILE")));
    setText(lblCSVEncoding_, LSTR(QStringLiteral("LBL_REPORTS_CSV_ENCODING")));
    setText(lblCSVSeparator_, LSTR(QStringLiteral("LBL_REPORTS_CSV_SEPARATOR")));
    setText(lblCSVDateFormat_, LSTR(QStringLiteral("LBL_REPORTS_CSV_DATE_FORMAT")));
    setText(lblPDFQuality_, LSTR(QStringLiteral("LBL_REPORTS_PDF_QUALITY")));
    imagesSwitch_->setTitle(LSTR(QStringLiteral("LBL_REPORTS_PDF_EXPORT_IMAGES")));
    // The file section is placed before setCurrentFormat runs, since showCSVOptions derives its
    // own position from the section's frame.
    changeFileTypeSectionViewPosition();
    currentSelectedPeriod_ = 0;
    setCurrentFormat(FormatCSV);
    // Codes count from 1 and 0 means unset, so a fresh form starts with encoding, separator and
    // quality already chosen.
    setSeparator(1);
    setEncoding(1);
    setQuality(1);
    // The date format starts from the order of day, month and year in the local short date rather
    // than from a fixed code.
    setDateFormat(dateFormatCodeForShortDateOrder(TLDateUtils::getLocalShortDateFormat()));
}

// ---------------------------------------------------------------------------
// Period and dates

void CreateReportController::setPeriod(int period)
{
    // A fixed period fills both pickers from its computed bounds and hides the custom rows. The
    // custom period keeps the dates already there and shows the rows. period_ must be stored
    // before either layout call, because the file section's position is chosen from it.
    view();
    period_ = period;
    currentSelectedPeriod_ = period;
    periodButton_->setTitle(getTitleForPeriod(period));
    if (period == PeriodCustom) {
        // With no end date yet, today is used. 86399 seconds is one second short of 24 hours, so a
        // day starting at 00:00:00 ends at 23:59:59 and the last day is included in the range.
        const Date day = toPicker_->date().value_or(DateHelper::timelessDateFromDate(Date::now()));
        setReportToDate(day.dateByAddingTimeInterval(86399));
        showCustomPeriodUI();
        return;
    }
    // A period without a start or an end leaves that picker as it was.
    if (const OptionalDate from = DateHelper::startDateForPeriod(period))
        setReportFromDate(*from);
    if (const OptionalDate to = DateHelper::endDateForPeriod(period))
        setReportToDate(*to);
    hideCustomPeriodUI();
}

void CreateReportController::setReportFromDate(const Date& date)
{
    view();
    // The time of day is dropped, so the range begins with the whole first day.
    fromPicker_->setDate(DateHelper::timelessDateFromDate(date));
}

void CreateReportController::setReportToDate(const Date& date)
{
    view();
    toPicker_->setDate(date);
    // Keeps the seconds since the start of the day: 18:30:00 gives 18 × 3600 + 1800 = 66600.
    // reportToDate adds them to the picker's day again.
    toTimeOfDay_ = date.timeIntervalSinceDate(DateHelper::timelessDateFromDate(date));
}

// A const getter does not build the view, so before the form is loaded there is no picker and the
// result is empty.
OptionalDate CreateReportController::reportFromDate() const { return fromPicker_ ? fromPicker_->date() : std::nullopt; }

OptionalDate CreateReportController::reportToDate() const
{
    const OptionalDate day = toPicker_ ? toPicker_->date() : std::nullopt;
    if (!day)
        return std::nullopt;
    // For a picker day starting at midnight, a kept value of 66600 gives 18:30:00 on that day.
    return day->dateByAddingTimeInterval(toTimeOfDay_);
}

void CreateReportController::showCustomPeriodUI()
{
    customFrame_->setHidden(false);
    // The section moves first and the option panel second, because the panel is placed from the
    // section's new frame.
    changeFileTypeSectionViewPosition();
    changeFileTypeSOptionsViewPosition();
}

void CreateReportController::hideCustomPeriodUI()
{
    customFrame_->setHidden(true);
    changeFileTypeSectionViewPosition();
    changeFileTypeSOptionsViewPosition();
}

void CreateReportController::changeFileTypeSectionViewPosition()
{
    Rect f = fileSection_->frame();
    // Reads period_, not the visibility of the custom rows, so calling showCustomPeriodUI without
    // a custom period leaves the section at its upper position.
    f.origin.y = period_ == PeriodCustom ? kFileSectionCustomY : kFileSectionY;
    fileSection_->setFrame(f);
}

void CreateReportController::changeFileTypeSOptionsViewPosition()
{
    // The show methods also unhide their panel, so only the one already visible is repositioned.
    // The hidden one gets its place when setCurrentFormat shows it.
    if (!csvPanel_->isHidden())
        showCSVOptions();
    else if (!pdfPanel_->isHidden())
        showPDFOptions();
}

void CreateReportController::showCSVOptions()
{
    Rect f = csvPanel_->frame();
    // The origin is the bottom edge in the unflipped view, so the panel's height is subtracted:
    // 272 - 108 = 164, or 202 - 108 = 94 with the custom rows.
    f.origin.y = fileSection_->frame().origin.y - f.size.height;
    csvPanel_->setFrame(f);
    csvPanel_->setHidden(false);
}

void CreateReportController::showPDFOptions()
{
    Rect f = pdfPanel_->frame();
    f.origin.y = fileSection_->frame().origin.y - f.size.height;
    pdfPanel_->setFrame(f);
    pdfPanel_->setHidden(false);
}

// ---------------------------------------------------------------------------
// File kind and options

void CreateReportController::setCurrentFormat(int format)
{
    view();
    currentFormat_ = format;
    // The two switches act as a radio pair. The other panel is hidden before the chosen one is
    // shown, since both hang from the same edge.
    if (format == FormatCSV) {
        btnCSV_->setState(Button::On);
        btnPDF_->setState(Button::Off);
        pdfPanel_->setHidden(true);
        showCSVOptions();
    } else if (format == FormatPDF) {
        btnPDF_->setState(Button::On);
        btnCSV_->setState(Button::Off);
        csvPanel_->setHidden(true);
        showPDFOptions();
    }
}

void CreateReportController::disableExportFormat(int format)
{
    view();
    if (format == FormatPDF) {
        // The form moves to the other kind before the button goes, so the selection does not stay
        // on the kind being hidden.
        if (currentFormat_ == FormatPDF)
            setCurrentFormat(FormatCSV);
        btnPDF_->setHidden(true);
    } else if (format == FormatCSV) {
        if (currentFormat_ == FormatCSV)
            setCurrentFormat(FormatPDF);
        btnCSV_->setHidden(true);
    }
}

void CreateReportController::setEncoding(qint64 code)
{
    view();
    // The number is what exportOptions passes on; the title on the button is only its display.
    encoding_ = code;
    btnEncoding_->setTitle(titleOfCode(encodingTitles(), code));
}

void CreateReportController::setSeparator(qint64 code)
{
    view();
    separator_ = code;
    btnSeparator_->setTitle(titleOfCode(separatorTitles(), code));
}

void CreateReportController::setDateFormat(qint64 code)
{
    view();
    dateFormat_ = code;
    btnDateFormat_->setTitle(titleOfCode(dateFormatTitles(), code));
}

void CreateReportController::setQuality(qint64 code)
{
    view();
    quality_ = code;
    btnQuality_->setTitle(titleOfCode(qualityTitles(), code));
}

void CreateReportController::exportImagesOptionDidSelected(bool on)
{
    // Runs both from the switch's own handler and from code, so the switch is changed only when it
    // disagrees with the value.
    shouldExportImages_ = on;
    if (imagesSwitch_ && imagesSwitch_->state() != (on ? Button::On : Button::Off))
        imagesSwitch_->setState(on ? Button::On : Button::Off);
}

QVariantMap CreateReportController::exportOptions() const
{
    // The values are matched by position: format, encoding, separator, date format, quality,
    // images. Swapping two of the neighbouring codes would compile and export the wrong choice.
    return exportOptionsDictionary({currentFormat_, encoding_, separator_, dateFormat_, quality_, shouldExportImages_});
}

std::vector<View*> CreateReportController::missingExportOptions()
{
    view();
    // Only the options of the chosen kind count. With CSV chosen, a separator of 0 and the others
    // set, the result holds just btnSeparator_; a quality of 0 is ignored there. The images choice
    // is a bool and has no unset state.
    std::vector<View*> missing;
    if (currentFormat_ == FormatCSV) {
        if (encoding_ == 0)
            missing.push_back(btnEncoding_);
        if (separator_ == 0)
            missing.push_back(btnSeparator_);
        if (dateFormat_ == 0)
            missing.push_back(btnDateFormat_);
    } else if (currentFormat_ == FormatPDF) {
        if (quality_ == 0)
            missing.push_back(btnQuality_);
    } else if (currentFormat_ == FormatNone) {
        missing.push_back(btnCSV_);
        missing.push_back(btnPDF_);
    }
    return missing;
}

void CreateReportController::toggleOption(const QString& purpose, TLImageButton* anchor, const QStringList& titles)
{
    // Gives each title its position counted from 1, so picking the third title yields code 3 and 0
    // stays free for unset.
    QVariantList values;
    for (int i = 1; i <= titles.size(); ++i)
        values << i;
    toggleValueList(purpose, anchor, titles, values);
}

void CreateReportController::tapEncoding() { toggleOption(QStringLiteral("encoding"), btnEncoding_, encodingTitles()); }
void CreateReportController::tapSeparator() { toggleOption(QStringLiteral("separator"), btnSeparator_, separatorTitles()); }
void CreateReportController::tapDateFormat() { toggleOption(QStringLiteral("dateFormat"), btnDateFormat_, dateFormatTitles()); }
void CreateReportController::tapQuality() { toggleOption(QStringLiteral("quality"), btnQuality_, qualityTitles()); }

void CreateReportController::toggleValueList(const QString& purpose, View* anchor, const QStringList& titles, const QVariantList& values,
                                             double width)
{
    // A second tap on the same option closes its list; a tap on a different option falls through
    // and replaces it.
    if (popover_ && popoverPurpose_ == purpose) {
        closePopover();
        return;
    }
    closePopover();
    auto popover = CustomPopoverCustomValues::createPopoverWithDelegate(this);
    // Each row takes 25 points less 3 for the whole list, so four titles make a height of 97.
    popover->popoverWindow()->setContentSize({width, 25.0 * double(titles.size()) - 3});
    presentPopover(popover, purpose, anchor);
    // valueList_ is set only after presenting, as closePopover and the dismiss callback reset it.
    // The callback accepts choices from this list alone.
    valueList_ = qobject_cast<CustomPopoverCustomValues*>(popover->controller());
    if (valueList_)
        valueList_->loadCustomItems(titles, values);
}

void CreateReportController::tapMiniCalendar1()
{
    // Both calendars share one purpose string and one callback, so openCalendar_ records which
    // picker gets the date. Unlike the value lists, a second tap reopens the calendar instead of
    // closing it.
    openCalendar_ = 1;
    closePopover();
    // Opens at the date already chosen, or at the current moment when the picker is empty.
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, reportFromDate().value_or(Date::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("calendar"), fromPicker_);
}

void CreateReportController::tapMiniCalendar2()
{
    openCalendar_ = 2;
    closePopover();
    auto popover = SelectDateCalendarViewController::createPopoverWithDelegate(this, reportToDate().value_or(Date::now()), false);
    popover->setWindowCanBecomeKey(true);
    presentPopover(popover, QStringLiteral("calendar"), toPicker_);
}

void CreateReportController::selectDateCalendarViewControllerDidSelectDate(SelectDateCalendarViewController*, const Date& date)
{
    // The chosen date goes in unchanged.
    if (openCalendar_ == 1) {
        // Bypasses setReportFromDate, so the date is not cut to the start of its day here.
        fromPicker_->setDate(date);
    } else if (openCalendar_ == 2) {
        toPicker_->setDate(date);
        // The kept time of day must follow the new date, or reportToDate would add the seconds of
        // the previous one.
        toTimeOfDay_ = date.timeIntervalSinceDate(DateHelper::timelessDateFromDate(date));
    }
}

void CreateReportController::optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list)
{
    // A choice from a list that has been closed or replaced is ignored, as it would be applied to
    // the wrong option.
    if (!list || list != valueList_)
        return;
    // The purpose is copied because closePopover clears popoverPurpose_, and it is needed below to
    // find the setter.
    const QString purpose = popoverPurpose_;
    closePopover();
    const qint64 code = value.toLongLong();
    // Purposes the base does not know go to valueListDidSelect with the original value, so a
    // subclass's list may carry values that are not numbers.
    if (purpose == QLatin1String("encoding"))
        setEncoding(code);
    else if (purpose == QLatin1String("separator"))
        setSeparator(code);
    else if (purpose == QLatin1String("dateFormat"))
        setDateFormat(code);
    else if (purpose == QLatin1String("quality"))
        setQuality(code);
    else
        valueListDidSelect(purpose, value);
}

void CreateReportController::closePopover()
{
    if (!popover_)
        return;
    // The local pointer keeps the popover alive while the fields are reset. State is cleared and
    // the delegate removed before dismissing, so a callback during the dismissal finds nothing to
    // undo.
    auto p = popover_;
    popover_.reset();
    valueList_ = nullptr;
    popoverPurpose_.clear();
    p->setDelegate(nullptr);
    PopoversManager::sharedPopoverManager()->dismissPopover(p.get(), true);
}

void CreateReportController::presentPopover(const std::shared_ptr<TLPopoverController>& popover, const QString& purpose, View* anchor)
{
    // Delegate and fields are in place before presenting, so a dismissal straight afterwards is
    // recognised as the current popover's.
    popover->setDelegate(this);
    popover_ = popover;
    popoverPurpose_ = purpose;
    PopoversManager::sharedPopoverManager()->presentPopover(popover, anchor, anchor, TLPopoverArrowDirectionLeft);
}

void CreateReportController::popoverControllerDidDismissPopover(TLPopoverController* popover)
{
    BaseCreateController::popoverControllerDidDismissPopover(popover);
    // A late dismissal of an earlier popover must not wipe the state of the one now open, hence
    // the pointer comparison.
    if (!popover || popover != popover_.get())
        return;
    popover_.reset();
    valueList_ = nullptr;
    popoverPurpose_.clear();
}

void CreateReportController::setButtonsEnabled(bool on)
{
    view();
    btnCancel_->setEnabled(on);
    doneButton()->setEnabled(on);
}

// ---------------------------------------------------------------------------
// Computing

void CreateReportController::populateCreatedReport(const CustomReportPtr& report)
{
    view();
    // Generate is disabled so that a second computation is not started while one runs.
    doneButton()->setEnabled(false);
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!report || !facade)
        return;
    QPointer<CreateReportController> self(this);
    // The previous relay is disconnected before it is replaced, so an earlier computation's result
    // is not taken for this one's.
    if (stateRelay_)
        stateRelay_->disconnect();
    // The callback holds a QPointer, which turns null when the form is destroyed, so a late state
    // change does nothing. The call is virtual and a subclass may intercept it.
    stateRelay_ = std::make_shared<ReportStateRelay>([self](const CustomReportPtr& r) {
        if (self)
            self->onReportStateChanged(r);
    });
    facade->calculateDataForReportAsync(report, stateRelay_);
}

void CreateReportController::onReportStateChanged(const CustomReportPtr& report)
{
    if (!report)
        return;
    const int state = report->state();
    // Intermediate states are dropped; only the finished and the failed outcome go on to the
    // delegate.
    if (state != int(ReportState::PopulateDone) && state != int(ReportState::PopulatingAsyncFailed))
        return;
    // Never inside the facade's own hand-over: the delegate runs on a later turn.
    QPointer<CreateReportController> self(this);
    // The application object as context makes the callback run in its thread's event loop. The
    // form may be gone by then, so it is checked again.
    QTimer::singleShot(0, QCoreApplication::instance(), [self, report] {
        if (!self)
            return;
        // The delegate is read when the callback runs, so one set or cleared in the meantime is
        // respected. Both routes below also carry failed reports, and the receiver has to look at
        // the state.
        CreateReportControllerDelegate* d = self->delegate_;
        if (d && d->handlesReportStates())
            d->onReportStateChanged(report);
        else if (d)
            d->createReportControllerDidCreateReport(self, report);
    });
}

void CreateReportController::onReportPopulated(const CustomReportPtr& report)
{
    // By default a populated report is simply handed to the delegate; subclasses override this to
    // work on it first.
    if (delegate_)
        delegate_->createReportControllerDidCreateReport(this, report);
}

} // namespace reports
