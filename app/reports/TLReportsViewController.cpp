/*
 * Runs the reports screen, which swaps one content area between the main page and a single reused
 * report view, and exports or prints the shown report. Opening passes through showCustomReport
 * twice: an unpopulated report goes to the engine with a numbered receiver, and the matching
 * answer enters the method again to fill and show the view. Hiding the report or switching user
 * raises that number, so late answers fall away. loadView has to run before pages are swapped,
 * because it makes the main page. PDF export and printing share exportData, which takes sort order
 * and row state from the current report view. The form hooks are program-wide and call back into
 * the screen.
 */
#include "app/reports/TLReportsViewController.h"

#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportPrinter.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/shell/ShellServices.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLAlertView.h"
#include "app/toolkit/TLModalWindowController.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/system/ModuleEntry.h"
#include "platform/system/PdfPages.h"
#include "platform/ui/Snapshot.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVariantAnimation>

namespace reports {

namespace {

// A report's title starts after the back button, not under it, and is as
// wide as its text needs, up to the buttons on the right.
void placeReportTitle(TLTopBarViewController& top)
{
    TLImageButton* back = top.backButton();
    TextField* title = top.titleHeader();
    if (!back || !title)
        return;
    // With the back button at x 16 and 32 wide, the title starts at 56 even if its own x was 20; a
    // title already further right keeps its place.
    const double left = std::max(title->x(), back->x() + back->width() + 8);
    double right = top.view()->width() - 16;
    // A visible edit button ends the title 8 points before it; otherwise the bar's right edge less
    // 16 does.
    if (TLImageButton* edit = top.editButton(); edit && !edit->hidden())
        right = edit->x() - 8;
    const double needed = std::ceil(QFontMetricsF(title->font()).horizontalAdvance(title->stringValue())) + 8;
    // With left 56 and right 692 there is room for 636, so a text needing 200 gets 200 and one
    // needing 900 gets 636. The floor of 80 wins even when there is less room than that.
    title->setFrame({left, title->y(), std::max(80.0, std::min(needed, right - left)), title->height()});
}

// Holds the replacement set by setPdfPrinter. While it is empty, printReport goes through the
// print module instead.
TLReportsViewController::PdfPrinter& pdfPrinter()
{
    static TLReportsViewController::PdfPrinter p;
    return p;
}

// Overrides where the print module is loaded from; an empty string means the platform's own module
// path.
QString& printModulePath()
{
    static QString path;
    return path;
}

// The print dialog, then the pages to the printer it set up. Without the
// print module nothing prints, and the log says which module and why.
void sendPdfToPrinter(const QByteArray& pdf, QWidget* parent)
{
    const QString module = printModulePath().isEmpty() ? platform::platformModulePath(QStringLiteral("libTalloraPrint.so")) : printModulePath();
    // The cast is unchecked: the module's function has to match AskReportPrinter exactly, or the
    // call below is undefined behaviour.
    const auto ask = reinterpret_cast<AskReportPrinter>(platform::moduleEntry(module, kAskReportPrinterSymbol, "Reports"));
    if (!ask)
        return;
    // The module hands over ownership of the printer, which lives until the pages are sent. A null
    // result prints nothing.
    if (const std::unique_ptr<ReportPrinter> printer{ask(parent)})
        TLReportsViewController::printPdf(pdf, *printer);
}

} // namespace

// Hands the engine's answer for one open request back to the screen.
class TLReportsViewController::OpenReceiver : public TLReportStateDelegate {
public:
    // Becomes null when the screen is destroyed, so an answer that arrives later is dropped
    // instead of reaching a dead object.
    QPointer<TLReportsViewController> screen;
    // The value of m_openRequest when this open began; onReportStateChanged compares it with the
    // current one.
    quint64 request = 0;
    void onReportStateChanged(const std::shared_ptr<CustomReport>& report) override
    {
        if (screen)
            screen->onReportStateChanged(report, request);
    }
};

// Has to run before the section is opened or a report is exported from the menu, since both get
// their objects from the factories set here.
void TLReportsViewController::registerInReportsSection()
{
    SectionScreens::registerScreen(QStringLiteral("TLReportsViewController"), [] { return std::make_unique<TLReportsViewController>(); });
    // File > Export lays the report out in the real view, off screen.
    ::ReportViewController::setFactory([]() -> std::unique_ptr<::ReportViewController> {
        // No delegate: this view only lays a report out for export and has no screen whose bars it
        // could drive.
        return ReportViewController::createWithDelegate(nullptr);
    });
}

// Takes effect at the next print, because the path is read each time; an empty path brings back
// the default module.
void TLReportsViewController::setPrintModulePathForTesting(const QString& path)
{
    printModulePath() = path;
}

// Returns true once the file is written or the page loop has ended, and false when the file cannot
// be written or the PDF cannot be opened. Only the failed file write shows the user an alert; the
// unreadable PDF is just logged.
bool TLReportsViewController::printPdf(const QByteArray& pdf, ReportPrinter& printer)
{
    // Printed to a PDF file, the report's own PDF is the file: its text
    // stays text and its size that of the export.
    if (const QString file = printer.pdfFileName(); !file.isEmpty()) {
        // An empty reason means success; any other text is the cause, used in both the log and the
        // alert.
        const QString reason = shell::writeFileWhole(file, pdf);
        if (reason.isEmpty())
            return true;
        logMessage("Reports", LogLevel::Error, "Print: %@ could not be written: %@", file, reason);
        AlertViewHelper::showAlertViewWithMessage(fillPlaceholders(LSTR(QStringLiteral("ALERT_EXPORT_NOT_WRITTEN")), {file, reason}),
                                                  LSTR(QStringLiteral("BTN_OK")));
        return false;
    }
    // From here on the target is a real printer, so the PDF is opened again page by page to be
    // drawn as pictures.
    const std::unique_ptr<platform::PdfPages> document = platform::PdfPages::open(pdf);
    if (!document) {
        logMessage("Reports", LogLevel::Error, "Print: the report's PDF could not be read");
        return false;
    }
    QPainter painter(printer.device());
    const QRect area = printer.paintRect();
    // Pages go to the printer as pictures of 300 dots an inch at most: a
    // printer's own resolution would make pictures of hundreds of megabytes.
    const double dpi = std::min(300, printer.resolution());
    for (int i = 0; i < document->pageCount(); ++i) {
        // The printer starts on its first page, so a new one is asked for only between pages:
        // three pages make two calls, and no blank sheet comes out.
        if (i > 0)
            printer.newPage();
        // Each page fitted to the printable area, centred, never rotated.
        const QSizeF pageSize = document->pagePointSize(i);
        // The smaller ratio keeps the whole page inside the area. An area of 2000 by 3000 and a
        // page of 500 by 1000 give 4 and 3, so 3 is used and the target is 1500 by 3000.
        const double scale = std::min(area.width() / pageSize.width(), area.height() / pageSize.height());
        const QSize target(int(pageSize.width() * scale), int(pageSize.height() * scale));
        // At 1200 dots an inch this is 0.25, so a target 9600 wide is rendered 2400 wide and
        // stretched by drawImage. At 300 or below it is 1 and nothing is stretched.
        const double pictureScale = dpi / printer.resolution();
        const QImage image = document->render(i, QSize(int(target.width() * pictureScale), int(target.height() * pictureScale)));
        // Half of the space left over on each axis: an area 2000 wide and a target 1500 wide give
        // an x of 250.
        const QPoint at((area.width() - target.width()) / 2, (area.height() - target.height()) / 2);
        painter.drawImage(QRect(at, target), image);
    }
    return true;
}

// An empty function restores printing through the module.
void TLReportsViewController::setPdfPrinter(PdfPrinter printer)
{
    pdfPrinter() = std::move(printer);
}

// Connects the screen to program-wide state before its view exists, so the callbacks set here may
// arrive while nothing is loaded; onUserSwitched checks for that and showCustomReport loads the
// view itself.
TLReportsViewController::TLReportsViewController()
    : TLContentBaseViewController(QStringLiteral("TLReportsViewController"), QStringLiteral("SECTION_REPORTS"))
{
    // The lambda holds a bare pointer to the screen, so the destructor must remove this observer
    // under the same key.
    TalloraManager::addObserver(static_cast<const void*>(this), tallora_events::UserSwitched, [this](const Notification&) { onUserSwitched(); });
    // The export options chosen for the shown report: this screen exports it.
    reportsFormsHooks().exportWithOptions = [self = QPointer<TLReportsViewController>(this)](const CustomReportPtr& report,
                                                                                            const QVariantMap& options) {
        // With the screen gone the main window takes the export over, so the chosen options still
        // lead to a file as long as there is a host.
        if (self)
            self->exportReport(report, options);
        else if (ApplicationHost* host = ApplicationHost::shared())
            host->exportReport(report, options);
    };
    // A report the forms made (or remade) opens here, computed first.
    reportsFormsHooks().reportCreated = [self = QPointer<TLReportsViewController>(this)](const CustomReportPtr& report,
                                                                                         const CustomReportPtr&) {
        // Whether it is computed first depends on the report's state, which is left as the form
        // set it; reportsMainViewControllerWantOpenReport, by contrast, resets it.
        if (self && report)
            self->showCustomReport(report, true);
    };
}

TLReportsViewController::~TLReportsViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
    reportsFormsHooks().reportCreated = nullptr;
    reportsFormsHooks().exportWithOptions = nullptr;
}

// Builds on the base class's bars and content frame, so the base call comes first. It sets up both
// bars for a report but leaves them hidden, since the main page shown first uses neither.
void TLReportsViewController::loadView()
{
    TLContentBaseViewController::loadView();
    View* root = view();
    if (auto* top = topBar()) {
        top->setTileViewButtonShow(false);
        top->setTableViewButtonShow(false);
        top->setAdvancedReconcileButtonShow(false);
        top->setListViewButtonShow(false);
        top->setSearchFieldShow(false);
        top->setSortButtonShow(false);
        top->setFilterButtonShow(false);
        top->setDatePickerViewShow(false);
        top->setBackButtonButtonShow(true);
        top->setEditButtonShow(true);
    }
    if (auto* bottom = bottomBar()) {
        bottom->setFirstInfoShow(false);
        bottom->setSecondInfoShow(false);
        bottom->setFirstInfoUsedShow(false);
        bottom->setExpandAllShow(true);
        bottom->setSaveReportShow(true);
        bottom->setSortButtonShow(true);
        bottom->setAddNewEntityShow(false);
        bottom->sortButton()->setToolTip(LSTR(QStringLiteral("LBL_SORT_TYPE4")));
        bottom->saveReport()->setToolTip(LSTR(QStringLiteral("BTN_SAVE_REPORT_LOCALY")));
    }
    hideHelp();
    emptySearchMessageLabel()->setHidden(true);
    emptyFilterMessageLabel()->setHidden(true);
    setIsTopBarShow(false);
    setIsBottomBarShow(false);
    // Owned by the screen for its whole life; slide and hideReportView only take its view out of
    // the content frame and put it back.
    m_main = ReportsMainViewController::createWithDelegate(this);
    View* content = mainFrame();
    m_main->view()->setFrame(content->bounds());
    m_main->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    content->addSubview(m_main->view());

    // The three shortcuts are children of the root view and act across the window, so
    // updateBarsForReport turns them off while no report is shown.
    m_saveShortcut = new QShortcut(QKeySequence::Save, root);
    m_saveShortcut->setContext(Qt::WindowShortcut);
    connect(m_saveShortcut, &QShortcut::activated, this, [this] {
        // A report already among the saved ones is left alone, so pressing the keys again does not
        // save it twice.
        if (isReportViewShown() && m_current && m_current->customReport() && !m_current->customReport()->isReportSaved())
            m_current->tapSaveReportLocaly();
    });
    m_printShortcut = new QShortcut(QKeySequence::Print, root);
    m_printShortcut->setContext(Qt::WindowShortcut);
    connect(m_printShortcut, &QShortcut::activated, this, [this] {
        if (isReportViewShown() && m_current && m_current->customReport())
            printReport(m_current->customReport());
    });
    // Alt+Left leaves a report the way the top bar's back button does.
    m_backShortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), root);
    m_backShortcut->setContext(Qt::WindowShortcut);
    connect(m_backShortcut, &QShortcut::activated, this, [this] {
        if (isReportViewShown())
            onBackView(topBar());
    });
    updateBarsForReport();
}

// True only when the view is loaded, placed in a parent and not hidden. The reused view outlives
// its time on screen, so a non-null m_report alone says nothing about what the user sees.
bool TLReportsViewController::isReportViewShown() const
{
    return m_report && m_report->isViewLoaded() && m_report->view()->superview() && !m_report->view()->hidden();
}

// Has to be called after each change between main page and report, because the shortcuts follow
// isReportViewShown at the moment of the call. It also rechecks the edit hook, which the forms may
// have filled since the last time.
void TLReportsViewController::updateBarsForReport()
{
    const bool shown = isReportViewShown();
    if (m_saveShortcut)
        m_saveShortcut->setEnabled(shown);
    if (m_printShortcut)
        m_printShortcut->setEnabled(shown);
    if (m_backShortcut)
        m_backShortcut->setEnabled(shown);
    if (auto* top = topBar()) {
        const bool canEdit = bool(reportsFormsHooks().editReport);
        top->editButton()->setEnabled(canEdit);
        top->editButton()->setToolTip(canEdit ? LSTR(QStringLiteral("BTN_EDIT")) : LSTR(QStringLiteral("TIP_REPORT_FORMS_NOT_READY")));
    }
}

// ---- opening ----------------------------------------------------------------------------------

void TLReportsViewController::reportsMainViewControllerWantOpenReport(ReportsMainViewController*, const CustomReportPtr& report)
{
    if (!report)
        return;
    // Resetting the state forces a fresh computation even for a report that was computed before;
    // without it showCustomReport would show the old results at once.
    report->setState(int(ReportState::PopulateUnpopulated));
    showCustomReport(report, true);
}

// Does one of two things by the report's state. Unpopulated, it starts the computation and returns
// with the current page still showing; in any other state it fills the view and brings it in. A
// null report only loads the view.
void TLReportsViewController::showCustomReport(const CustomReportPtr& report, bool animated)
{
    // Asked for its effect: loading the view creates the content frame and the main page used
    // further down.
    view();
    if (!report)
        return;
    auto& center = NotificationCenter::defaultCenter();
    if (report->state() == int(ReportState::PopulateUnpopulated)) {
        // Only this request may show its report: an older one still
        // computing is dropped when it ends.
        m_pending = report;
        // A new receiver for each request keeps its number fixed. If request 4 is still computing
        // when 5 starts, the answer to 4 carries 4 and no longer matches.
        m_receiver = std::make_shared<OpenReceiver>();
        m_receiver->screen = this;
        m_receiver->request = ++m_openRequest;
        // The matching enable notice is posted when the report is shown, when its computation
        // fails or when the report view is hidden.
        center.postNotificationName(kDisableReportOpenButton);
        // A hidden view lets go of the rows it showed, so that the results
        // they belong to are left to the engine alone and freed off the main
        // thread when the new ones arrive.
        if (m_report && !isReportViewShown())
            m_report->releaseCustomReport();
        if (auto* facade = TalloraManager::sharedManager())
            facade->calculateDataForReportAsync(report, m_receiver);
        return;
    }
    // This also drops a computation still running for another report: its number may still match,
    // but its report no longer equals the pending one.
    m_pending.reset();
    View* content = mainFrame();
    // One view serves every report: taking a page of widgets and its chart
    // apart costs the main thread more than filling them again.
    if (m_report) {
        // Taken out of its parent first, so that showReportViewAnimated can bring it in the same
        // way whether or not it was on screen.
        m_report->view()->removeFromSuperview();
    } else {
        m_report = ReportViewController::createWithDelegate(this);
        m_report->view()->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    }
    m_report->setFrame(content->bounds());
    if (auto* top = topBar()) {
        // The name goes in before the placing, which measures the title's text to find its width.
        top->setTitleName(report->titleName());
        placeReportTitle(*top);
    }
    m_report->setCustomReport(report);
    showReportViewAnimated(animated);
    center.postNotificationName(kEnableReportOpenButton);
}

// Both the number and the report have to match the pending open. States other than done and failed
// are ignored, and the request stays pending through them.
void TLReportsViewController::onReportStateChanged(const CustomReportPtr& report, quint64 request)
{
    if (request != m_openRequest || report != m_pending)
        return;
    if (report->state() == int(ReportState::PopulateDone)) {
        // The state is now done, so this call takes the second path of showCustomReport and shows
        // the report instead of computing again.
        showCustomReport(report, true);
    } else if (report->state() == int(ReportState::PopulatingAsyncFailed)) {
        m_pending.reset();
        NotificationCenter::defaultCenter().postNotificationName(kEnableReportOpenButton);
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("ALERT_CREATE_LIVING_REPORT_MISSING_DATA")), LSTR(QStringLiteral("BTN_DISMISS")));
    }
}

// Swaps the pages at once and then plays the movement with pictures laid on top, so the new page
// is already in place when the animation is skipped or ends. `forward` moves the content to the
// left, towards a report; otherwise it moves back to the right.
void TLReportsViewController::slide(View* from, View* to, bool forward)
{
    View* content = mainFrame();
    // The old page has to be pictured before it leaves the content frame, and the new one only
    // after it has been given its size there.
    const QImage before = platform::ui::snapshotOfView(from);
    from->removeFromSuperview();
    to->setFrame(content->bounds());
    content->addSubview(to);
    const QImage after = platform::ui::snapshotOfView(to);
    // Without both pictures, or with the content off screen, the swap stands without animation.
    if (before.isNull() || after.isNull() || !content->isVisible())
        return;
    // The two pictures slide across while the live page waits underneath.
    auto* cover = new TLView(content->bounds());
    cover->setFlipped(true);
    auto* picture = new QWidget(cover);
    // Twice the content's width, to hold both pictures side by side; the cover, as wide as the
    // content, shows one half's width at a time.
    picture->resize(content->width() * 2, content->height());
    content->addSubview(cover);
    cover->raise();
    const double w = content->width();
    // Paints the strip as an event filter, so a plain QWidget needs no subclass. Returning true
    // for a paint event keeps the widget's own painting from following.
    struct Painter : QObject {
        QImage a, b;
        bool forward;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() != QEvent::Paint)
                return false;
            auto* w = static_cast<QWidget*>(o);
            QPainter p(w);
            const int half = w->width() / 2;
            // The old page lies left when going forward and right when going back, so the strip
            // starts with the old page in view in either direction.
            p.drawImage(QRect(0, 0, half, w->height()), forward ? a : b);
            p.drawImage(QRect(half, 0, half, w->height()), forward ? b : a);
            return true;
        }
    };
    auto* painter = new Painter;
    painter->a = before;
    painter->b = after;
    painter->forward = forward;
    // The strip owns its painter, and the cover owns strip and animation, so deleting the cover at
    // the end frees them all.
    painter->setParent(picture);
    picture->installEventFilter(painter);
    picture->show();
    auto* anim = new QVariantAnimation(cover);
    anim->setDuration(250);
    anim->setEasingCurve(QEasingCurve::InOutQuad);
    // For a content 800 wide, forward runs from 0 to -800 and ends on the right half; back runs
    // from -800 to 0 and ends on the left half. Both end on the new page.
    anim->setStartValue(forward ? 0.0 : -w);
    anim->setEndValue(forward ? -w : 0.0);
    connect(anim, &QVariantAnimation::valueChanged, picture, [picture](const QVariant& v) { picture->move(int(v.toDouble()), 0); });
    connect(anim, &QVariantAnimation::finished, cover, [cover] { cover->deleteLater(); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void TLReportsViewController::showReportViewAnimated(bool animated)
{
    if (!m_report)
        return;
    // The bars come first because they change the content's size; the bounds read after
    // updateMainFrame are those the report will really have.
    setIsTopBarShow(true);
    setIsBottomBarShow(true);
    updateMainFrame();
    View* content = mainFrame();
    m_report->setFrame(content->bounds());
    if (animated) {
        slide(m_main->view(), m_report->view(), true);
    } else {
        m_main->view()->removeFromSuperview();
        content->addSubview(m_report->view());
    }
    m_report->view()->setHidden(false);
    m_report->setFrame(content->bounds());
    m_report->updateSortButtonVisibility();
    // The button starts as collapsed for each report, since the reused view may still carry the
    // state of the one before.
    m_report->setExpandButtonState(ReportViewController::kCollapsedState);
    updateBarsForReport();
}

// Returns to the main page and also cancels an open in progress, so it has an effect even when no
// report is on screen.
void TLReportsViewController::hideReportView(bool animated)
{
    view();
    m_pending.reset();
    // Without the new number, a computation finishing after the user left could bring its report
    // up again.
    ++m_openRequest;
    NotificationCenter::defaultCenter().postNotificationName(kEnableReportOpenButton);
    setIsTopBarShow(false);
    setIsBottomBarShow(false);
    updateMainFrame();
    View* content = mainFrame();
    m_main->view()->setFrame(content->bounds());
    if (m_report && m_report->view()->superview()) {
        if (animated)
            slide(m_report->view(), m_main->view(), false);
        else {
            m_report->view()->removeFromSuperview();
            content->addSubview(m_main->view());
        }
    } else if (!m_main->view()->superview()) {
        // Neither page is in place, so the main page is put back without a slide.
        content->addSubview(m_main->view());
    }
    m_main->layoutMainView();
    if (auto* top = topBar())
        top->setTitleName(QString());
    updateBarsForReport();
}

// Before the view is loaded there is nothing to undo. Afterwards the report goes away without
// animation, so the previous user's figures do not slide across the screen.
void TLReportsViewController::onUserSwitched()
{
    if (!isViewLoaded())
        return;
    // A pending open belongs to the previous user.
    m_pending.reset();
    ++m_openRequest;
    if (m_report)
        hideReportView(false);
}

// Returns whether the demand was met: the shown report's chart goes full screen, and on the main
// page the thumbnails decide.
bool TLReportsViewController::fullScreenModeDemanded() const
{
    if (isReportViewShown()) {
        m_report->tapFullScreenChart();
        return true;
    }
    return m_main && m_main->predefinedReportsViewController() && m_main->predefinedReportsViewController()->fullScreenModeDemanded();
}

// ---- bars ---------------------------------------------------------------------------------------

void TLReportsViewController::onBackView(TLTopBarViewController*)
{
    hideReportView(true);
    if (m_current)
        m_current->tapBack();
}

void TLReportsViewController::onEditView(TLTopBarViewController*)
{
    if (m_current)
        m_current->tapEdit();
}

// Passes the click to the current report view together with the button to anchor a menu on;
// without a bar the anchor is null. Buttons not listed are ignored.
void TLReportsViewController::onBottomViewClick(TLBottomBarViewController* bar, int button)
{
    if (!m_current)
        return;
    switch (button) {
    case TLBottomBarViewController::Sort:
        m_current->tapSort(bar ? bar->sortButton() : nullptr);
        break;
    case TLBottomBarViewController::ExpandAll:
        m_current->tapExpand();
        break;
    case TLBottomBarViewController::SaveReport:
        m_current->tapSaveReport(bar ? bar->saveReport() : nullptr);
        break;
    default:
        break;
    }
}

// ---- the report view's requests ------------------------------------------------------------------

void TLReportsViewController::reportViewControllerWantEditReport(ReportViewController*, const CustomReportPtr& report)
{
    if (auto& edit = reportsFormsHooks().editReport)
        edit(report, view());
}

void TLReportsViewController::reportViewControllerWantExportOptionsReport(ReportViewController*, const CustomReportPtr& report)
{
    auto& exportForm = reportsFormsHooks().exportReport;
    if (!exportForm) {
        AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("TIP_REPORT_FORMS_NOT_READY")), LSTR(QStringLiteral("BTN_OK")));
        return;
    }
    // Both spreadsheet kinds are offered as CSV only; other reports get the full choice of
    // formats.
    const qint64 main = report->mainDataType();
    exportForm(report, main == storedValue(ReportMainData::ExpenseSpreadsheet) || main == storedValue(ReportMainData::IncomeSpreadsheet), view());
}

// Assigning the new form releases the previous one, so at most one save form is held at a time.
void TLReportsViewController::reportViewControllerDidTapSaveReport(ReportViewController*, const CustomReportPtr& report)
{
    // The form's own modal window: its Cancel, Escape and Save take it down.
    m_saveForm = SaveReportController::createWithDelegate(this);
    m_saveForm->setReportToSave(report);
    m_saveForm->showAboveWindow(window());
}

void TLReportsViewController::saveReportControllerDidSaveReport(SaveReportController* form, const CustomReportPtr& report)
{
    if (form)
        form->dismiss();
    if (auto* top = topBar()) {
        // Saving may have changed the report's name, so the title is set and measured again.
        top->setTitleName(report->titleName());
        placeReportTitle(*top);
    }
    AlertViewHelper::showAlertViewWithMessage(LSTR(QStringLiteral("LBL_REPORT_SAVED")), LSTR(QStringLiteral("BTN_OK")));
}

void TLReportsViewController::saveReportControllerDidCanceled(SaveReportController* form)
{
    if (form)
        form->dismiss();
}

// Gives null when the format has no exporter or there is no current report view; callers must
// check, and exportData relies on this before it uses m_current.
std::unique_ptr<ReportExporter> TLReportsViewController::exporterFor(const QVariantMap& options) const
{
    auto exporter = ReportExporterFactory::reportExporterForFormat(options);
    if (!exporter || !m_current)
        return nullptr;
    // The rows go out in the order the table shows them.
    QString sort = m_current->sortByFieldName();
    // The table sorts by a path through the payee, while the exporter is given the flat name for
    // the same order; other names pass unchanged.
    if (sort == QLatin1String("payee.name"))
        sort = QStringLiteral("payeeName");
    exporter->sortAttr = sort;
    exporter->sortIsAsc = m_current->isAscending();
    return exporter;
}

// Printing is a PDF export with fixed options, so paper and exported file come from the same
// layout.
QByteArray TLReportsViewController::printData(const CustomReportPtr& report)
{
    return exportData(report, {{kReportExporterFormatKey, 1}, {kReportExporterPDFQualityKey, 1}});
}

// Returns empty bytes on a missing exporter or report. Chart, expanded rows and sorting come from
// m_current, so the report passed in should be the one that view shows.
QByteArray TLReportsViewController::exportData(const CustomReportPtr& report, const QVariantMap& options)
{
    auto exporter = exporterFor(options);
    if (!exporter || !report)
        return {};
    // Only PDF draws the chart; a CSV never waits for it.
    const bool pdf = options.value(kReportExporterFormatKey).toLongLong() == 1;
    return exporter->exportCustomReport(report, pdf ? m_current->reportChartView() : nullptr, m_current->exportUserData());
}

// This exporter serves only to prove the format and name the extension; exportData makes its own
// when the bytes are wanted.
void TLReportsViewController::exportReport(const CustomReportPtr& report, const QVariantMap& options)
{
    auto exporter = exporterFor(options);
    if (!exporter || !report || !isReportViewShown() || m_current->customReport() != report) {
        // Not the report on this screen: the main window lays it out itself.
        if (ApplicationHost* host = ApplicationHost::shared())
            host->exportReport(report, options);
        return;
    }
    const QString ext = exporter->exportFileExt();
    QPointer<TLReportsViewController> self(this);
    // The name offered joins title and extension, as in "Food.csv" for a report titled Food. The
    // bytes are made in the callback, which may run after the screen is gone; it then gives empty
    // data, and the last function reports that the screen no longer exists.
    shell::exportToChosenFile({LSTR(QStringLiteral("REPORT_FILE_SAVE_PROMPT")), ext, report->titleName() + QLatin1Char('.') + ext},
                              [self, report, options] { return self ? self->exportData(report, options) : QByteArray(); },
                              [self] { return !self.isNull(); });
}

// Used by both the print shortcut and the report view's menu. An empty PDF is logged and ends the
// print before any dialog appears.
void TLReportsViewController::printReport(const CustomReportPtr& report)
{
    const QByteArray pdf = printData(report);
    if (pdf.isEmpty()) {
        logMessage("Reports", LogLevel::Error, "Print: the report gave no PDF");
        return;
    }
    if (pdfPrinter())
        pdfPrinter()(pdf, view());
    else
        sendPdfToPrinter(pdf, view());
}

void TLReportsViewController::reportViewControllerWantPrintOptionsReport(ReportViewController*, const CustomReportPtr& report)
{
    printReport(report);
}

} // namespace reports
