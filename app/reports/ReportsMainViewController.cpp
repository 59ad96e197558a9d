/*
 * Shows the reports start page: predefined reports on top, a type picker in the middle and the
 * user's saved reports below, in one scrolling document. Application events make the list re-read
 * the saved reports, and the page then sizes its blocks from the number of rows. Taps in a row
 * travel from the cell to the list to the page, which passes an open request to its own delegate
 * and asks before deleting. A separate small form names a report and stores it through the
 * manager.
 */
#include "app/reports/ReportsMainViewController.h"

#include "app/toolkit/AnimatedContainerView.h"
#include "app/toolkit/LaidOutView.h"
#include "app/reports/PredefinedReportsViewController.h"
#include "app/reports/ReportsFormsHooks.h"
#include "app/toolkit/TLAlertView.h"
#include "core/model/DataValidatorHelper.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/StringExtensions.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ScrollView.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

namespace reports {

namespace {

// Gives an empty list when there is no manager or no current user, so callers need no check of
// their own.
std::vector<CustomReportPtr> savedReportsOfCurrentUser()
{
    auto* facade = TalloraManager::sharedManager();
    const auto user = facade ? facade->getUser() : nullptr;
    return user ? user->savedCustomReports() : std::vector<CustomReportPtr>{};
}

// Holds one confirmation function for all pages. It starts empty, and while it is empty the delete
// request shows an alert instead.
ReportsMainViewController::Confirm& confirmHook()
{
    static ReportsMainViewController::Confirm c;
    return c;
}

// The frame is a placeholder and the label has no parent yet: the caller must add it to a view and
// give it its real frame.
platform::ui::TextField* label(const QString& text, double size, bool bold = false)
{
    auto* l = new platform::ui::TextField({0, 0, 300, 24}, false);
    l->setBordered(false);
    l->setStringValue(text);
    l->setFont(platform::ui::systemFont(size, bold));
    l->setTextColor(QColor(70, 70, 70));
    return l;
}

// Small drawn icons, one per kind of saved report.
void drawReportIcon(QPainter& p, const QString& name, const QRectF& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 240, 245));
    p.drawRoundedRect(r, 6, 6);
    const QColor ink(72, 133, 201);
    const QRectF in = r.adjusted(8, 8, -8, -8);
    // The drawing is chosen by the ending of the name, so these endings must match the names
    // savedReportIconName returns. A name that matches none, such as the custom one or an empty
    // one, gets the circle with a hand.
    if (name.endsWith(QLatin1String("graph"))) {
        p.setPen(QPen(ink, 2.5));
        QPolygonF line;
        line << QPointF(in.left(), in.bottom()) << QPointF(in.left() + in.width() * 0.35, in.top() + in.height() * 0.45)
             << QPointF(in.left() + in.width() * 0.6, in.top() + in.height() * 0.65) << QPointF(in.right(), in.top());
        p.drawPolyline(line);
    } else if (name.endsWith(QLatin1String("bar"))) {
        p.setBrush(ink);
        const double bw = in.width() / 5;
        const double heights[] = {0.5, 0.9, 0.35};
        // For a 46 point icon the inner square is 30 wide, so each bar is 6 wide. The bars start
        // 1.2, 11.4 and 21.6 from the left and the last ends at 27.6, inside the square.
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(in.left() + bw * (i * 2 - 0) * 0.85 + bw * 0.2, in.bottom() - in.height() * heights[i], bw, in.height() * heights[i]));
    } else if (name.endsWith(QLatin1String("pie"))) {
        p.setBrush(ink);
        // Qt counts pie angles in sixteenths of a degree. The first slice runs from 90 to 340
        // degrees and the second covers 110 more, to 450, which is 90 again, so the two close the
        // circle.
        p.drawPie(in, 90 * 16, 250 * 16);
        p.setBrush(QColor(243, 135, 113));
        p.drawPie(in, 340 * 16, 110 * 16);
    } else if (name.endsWith(QLatin1String("spreadsheet"))) {
        p.setPen(QPen(ink, 1.5));
        // Four lines each way, at 0, 1/3, 2/3 and the full side, make a grid of three by three
        // cells.
        for (int i = 0; i <= 3; ++i) {
            p.drawLine(QPointF(in.left(), in.top() + in.height() * i / 3), QPointF(in.right(), in.top() + in.height() * i / 3));
            p.drawLine(QPointF(in.left() + in.width() * i / 3, in.top()), QPointF(in.left() + in.width() * i / 3, in.bottom()));
        }
    } else if (name.endsWith(QLatin1String("stats"))) {
        // With a 30 point inner square the lines lie 4, 11.5, 19 and 26.5 below its top; the
        // second and fourth are 8 shorter, like lines of text.
        p.setPen(QPen(ink, 2));
        for (int i = 0; i < 4; ++i)
            p.drawLine(QPointF(in.left(), in.top() + 4 + i * in.height() / 4), QPointF(in.right() - (i % 2) * 8, in.top() + 4 + i * in.height() / 4));
    } else {
        p.setPen(QPen(ink, 2));
        p.drawEllipse(in.center(), in.width() / 3, in.width() / 3);
        p.drawLine(in.center(), QPointF(in.center().x(), in.top() + 4));
    }
    p.restore();
}

} // namespace

// The order of the tests decides. Spreadsheet data wins over any chart type, so a spreadsheet
// report stored with a bar chart still gets the spreadsheet icon. The predefined type counts just
// for reports that are not line, bar or pie.
QString savedReportIconName(const CustomReport& report)
{
    const qint64 main = report.mainDataType();
    if (main == storedValue(ReportMainData::ExpenseSpreadsheet) || main == storedValue(ReportMainData::IncomeSpreadsheet))
        return QStringLiteral("saved_report_icon_spreadsheet");
    switch (report.chartType()) {
    case storedValue(ReportChartType::Line):
        return QStringLiteral("saved_report_icon_graph");
    case storedValue(ReportChartType::Bar):
        return QStringLiteral("saved_report_icon_bar");
    case storedValue(ReportChartType::Pie):
        return QStringLiteral("saved_report_icon_pie");
    default:
        break;
    }
    const qint64 predefined = report.predefinedReportType();
    if (predefined == storedValue(PredefinedReportType::Statistics) || predefined == storedValue(PredefinedReportType::ProfitAndLoss))
        return QStringLiteral("saved_report_icon_stats");
    return QStringLiteral("saved_report_icon_custom");
}

// ---- a saved report's row -----------------------------------------------------------------------

ReportsTableViewCell::ReportsTableViewCell(const Rect& frame) : TLTableViewCell(frame)
{
    m_name = label({}, 15, true);
    m_date = label({}, 12);
    m_date->setTextColor(QColor(130, 130, 130));
    m_open = new platform::ui::Button({0, 0, 90, 30});
    m_open->setTitle(LSTR(QStringLiteral("BTN_OPEN")));
    // The handler reads the report when the button is tapped, not when it is set up, so a reused
    // cell acts on the report it shows now. A cell without a report does nothing.
    m_open->setHandler([this](platform::ui::Control*) {
        if (m_delegate && m_report)
            m_delegate->reportTableViewCellWantOpenReport(this, m_report);
    });
    m_delete = new platform::ui::Button({0, 0, 90, 30});
    m_delete->setTitle(LSTR(QStringLiteral("BTN_DELETE")));
    m_delete->setHandler([this](platform::ui::Control*) {
        if (m_delegate && m_report)
            m_delegate->reportTableViewCellWantDeleteReport(this, m_report);
    });
    for (View* v : std::initializer_list<View*>{m_name, m_date, m_open, m_delete})
        addSubview(v);
    auto& center = NotificationCenter::defaultCenter();
    // Both observers are registered under this cell's address, which lets the destructor drop them
    // with one call. They switch the Open button alone; Delete stays usable.
    center.addObserver(static_cast<const void*>(this), kDisableReportOpenButton, [this](const Notification&) { m_open->setEnabled(false); });
    center.addObserver(static_cast<const void*>(this), kEnableReportOpenButton, [this](const Notification&) { m_open->setEnabled(true); });
    // The layout tests just the name label before placing all four subviews, so this call must
    // come after all of them exist.
    resizeSubviewsWithOldSize(frame.size);
}

ReportsTableViewCell::~ReportsTableViewCell()
{
    // The observers capture this cell, so a notification posted after its end would reach a dead
    // object if they stayed registered.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

// Replaces all that depends on the report, since a cell can be reused for another row. A null
// report leaves name, date and icon name empty. The icon is drawn, not a subview, hence the
// request to redraw.
void ReportsTableViewCell::setReport(const CustomReportPtr& report, long)
{
    m_report = report;
    m_icon = report ? savedReportIconName(*report) : QString();
    m_name->setStringValue(nameText());
    m_date->setStringValue(dateText());
    setNeedsDisplay();
}

QString ReportsTableViewCell::nameText() const
{
    return m_report ? m_report->name() : QString();
}

QString ReportsTableViewCell::dateText() const
{
    return m_report && m_report->creationDate() ? stringDateValue(*m_report->creationDate()) : QString();
}

// The text gives up 300 points: 80 on the left for the icon and 220 on the right for the buttons.
// In a row 600 wide the name spans 80 to 380, Open 390 to 480 and Delete 490 to 580. The text is
// kept at least 60 wide.
void ReportsTableViewCell::resizeSubviewsWithOldSize(Size old)
{
    TLTableViewCell::resizeSubviewsWithOldSize(old);
    if (!m_name)
        return;
    const double w = width(), h = height();
    // Coordinates grow upwards: the name above the date.
    m_name->setFrame({80, h / 2, std::max(60.0, w - 80 - 220), 24});
    m_date->setFrame({80, h / 2 - 24, std::max(60.0, w - 80 - 220), 20});
    m_open->setFrame({w - 210, (h - 30) / 2, 90, 30});
    m_delete->setFrame({w - 110, (h - 30) / 2, 90, 30});
}

void ReportsTableViewCell::drawRect(const Rect& dirty, platform::ui::DrawContext& ctx)
{
    TLTableViewCell::drawRect(dirty, ctx);
    QPainter& p = ctx.painter();
    const QRectF r = ctx.toQt(Rect{20, (height() - 46) / 2, 46, 46});
    drawReportIcon(p, m_icon, r);
    p.setPen(QColor(225, 225, 225));
    // A strip one point high at the bottom of the row, inset 20 on each side, is converted to Qt
    // coordinates, and its top edge becomes the separator.
    const QRectF line = ctx.toQt(Rect{20, 0, width() - 40, 1});
    p.drawLine(line.topLeft(), line.topRight());
}

// ---- the saved-reports list ---------------------------------------------------------------------

ReportsTableViewController::ReportsTableViewController() : TLTableViewController(QStringLiteral("ReportsTableViewController"))
{
    using namespace tallora_events;
    for (const QString& e : {ReportSaved, UserSwitched, AllDataDeleted, AccountDeleted, BudgetDeleted})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this](const Notification&) { updateReportsArray(); });
    // Deletion has its own handler because it removes a single row, while the events above reload
    // the whole list.
    TalloraManager::addObserver(static_cast<const void*>(this), ReportDeleted,
                                [this](const Notification& n) { onReportDeleted(std::dynamic_pointer_cast<CustomReport>(n.object)); });
}

ReportsTableViewController::~ReportsTableViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
}

// Reads the reports anew and drops the selection before the reload, so that a selected row number
// cannot end up pointing at a different report.
void ReportsTableViewController::updateReportsArray()
{
    m_reports = savedReportsOfCurrentUser();
    if (tableView()) {
        tableView()->deselectAll();
        tableView()->reloadData();
    }
}

// Finds the report by pointer, so it must be the same object the list holds; if it is not there,
// nothing changes and the delegate is not told.
void ReportsTableViewController::onReportDeleted(const CustomReportPtr& report)
{
    const auto it = std::find(m_reports.begin(), m_reports.end(), report);
    if (it == m_reports.end())
        return;
    const long row = long(it - m_reports.begin());
    // The report leaves the array before the table removes its row, so the row count the table
    // asks for already agrees with what it shows.
    m_reports.erase(it);
    if (tableView()) {
        tableView()->deselectAll();
        tableView()->removeRowsAtIndexes({row}, 16);
    }
    // A null report tells the delegate that nothing is selected any more.
    if (m_delegate)
        m_delegate->reportDidSelected(nullptr);
    QPointer<ReportsTableViewController> self(this);
    // Reloads the rows shortly after the removal. The list may be gone by then, so the timer is
    // bound to it and the pointer is checked again.
    QTimer::singleShot(100, this, [self] {
        if (self && self->tableView())
            self->tableView()->reloadData();
    });
}

long ReportsTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return long(m_reports.size());
}

View* ReportsTableViewController::createTableCellViewForRow(long, const QString&)
{
    // Takes a used cell if the table has one. A new cell starts at the table's width, or 600
    // without a table, and gets its content later in updateCellViewForDisplay.
    if (auto* table = tableView())
        if (View* reused = table->dequeueReusableCellWithIdentifier(QStringLiteral("ReportsTableViewCell")))
            return reused;
    return new ReportsTableViewCell({0, 0, tableView() ? tableView()->width() : 600, kRowHeight});
}

void ReportsTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<ReportsTableViewCell*>(view);
    // The array can be shorter than when the table last asked for its row count, so a row outside
    // it is left as it is.
    if (!cell || path.row < 0 || size_t(path.row) >= m_reports.size())
        return;
    cell->setDelegate(this);
    cell->setReport(m_reports[size_t(path.row)], path.row);
}

double ReportsTableViewController::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&)
{
    return kRowHeight;
}

// Selecting a row merely reports the choice; opening takes Enter or the row's Open button.
void ReportsTableViewController::tableViewDidSelectRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    if (m_delegate && path.row >= 0 && size_t(path.row) < m_reports.size())
        m_delegate->reportDidSelected(m_reports[size_t(path.row)]);
}

void ReportsTableViewController::keyPressed_Enter()
{
    // The row reached by keyboard goes before the selected one. If both are negative,
    // processRowSelection ignores the request.
    processRowSelection(selectedKeyboardRow() >= 0 ? selectedKeyboardRow() : selectedRow());
}

bool ReportsTableViewController::keyDown(QKeyEvent* event)
{
    // The keypad's Enter carries the keypad modifier, so that one is masked out; with Shift, Ctrl
    // or another modifier the key goes to the base class.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && selectedRow() >= 0) {
        processRowSelection(selectedRow());
        return true;
    }
    return TLTableViewController::keyDown(event);
}

void ReportsTableViewController::processRowSelection(long row)
{
    if (m_delegate && row >= 0 && size_t(row) < m_reports.size())
        m_delegate->reportsTableViewControllerWantOpenReport(this, m_reports[size_t(row)]);
}

void ReportsTableViewController::reportTableViewCellWantOpenReport(ReportsTableViewCell*, const CustomReportPtr& r)
{
    if (m_delegate)
        m_delegate->reportsTableViewControllerWantOpenReport(this, r);
}

void ReportsTableViewController::reportTableViewCellWantDeleteReport(ReportsTableViewCell*, const CustomReportPtr& r)
{
    if (m_delegate)
        m_delegate->reportsTableViewControllerWantDeleteReport(this, r);
}

// ---- the main page ------------------------------------------------------------------------------

void ReportsMainViewController::setConfirm(Confirm confirm)
{
    confirmHook() = std::move(confirm);
}

// Sets the delegate before the view is built, so it is already in place for whatever the building
// sets off.
std::unique_ptr<ReportsMainViewController> ReportsMainViewController::createWithDelegate(ReportsMainViewControllerDelegate* delegate)
{
    auto page = std::make_unique<ReportsMainViewController>();
    page->m_delegate = delegate;
    page->view();
    return page;
}

ReportsMainViewController::ReportsMainViewController() : TLViewController(QStringLiteral("ReportsMainViewController"))
{
    using namespace tallora_events;
    // The refresh waits for the next turn of the main loop. Done at once on a deletion, it could
    // re-read the list before the list's own handler looks for the deleted report; that handler
    // would then not find it and would return without clearing the delegate's selection.
    for (const QString& e : {ReportSaved, ReportDeleted, AllDataDeleted, UserSwitched})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this](const Notification&) {
            QPointer<ReportsMainViewController> self(this);
            QTimer::singleShot(0, this, [self] {
                if (self)
                    self->updateSavedReportsPage();
            });
        });
}

ReportsMainViewController::~ReportsMainViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
}


// Nests the parts: the root holds the scroll view, which holds a flipped document with the three
// blocks, so y grows downwards in them. Sizes given here are provisional; layoutMainView sets the
// real ones.
View* ReportsMainViewController::buildView()
{
    auto* root = new LaidOutView({0, 0, 900, 700});
    root->setBackgroundColor(QColor(246, 246, 246));
    m_scroll = new platform::ui::ScrollView(root->bounds());
    m_scroll->setHasVerticalScroller(true);
    m_scroll->setAutohidesScrollers(true);
    m_scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* document = new TLView({0, 0, 900, 700});
    document->setFlipped(true);
    m_document = document;
    m_scroll->setDocumentView(m_document);
    root->addSubview(m_scroll);

    m_top = new TLView({0, 0, 900, kMinTopBlockHeight});
    m_top->setFlipped(true);
    m_middle = new TLView({0, kMinTopBlockHeight, 900, 0});
    m_middle->setFlipped(true);
    m_bottom = new TLView({0, kMinTopBlockHeight, 900, kEmptySavedBlockHeight});
    m_bottom->setFlipped(true);
    for (View* v : std::initializer_list<View*>{m_top, m_middle, m_bottom})
        m_document->addSubview(v);

    m_predefined = std::make_unique<PredefinedReportsViewController>();
    m_predefined->view()->setFrame(m_top->bounds());
    m_top->addSubview(m_predefined->view());

    // Without a hook the picker stays null and layoutMainView gives the middle block no height.
    if (auto& make = reportsFormsHooks().makeTypePicker)
        m_picker = make(m_middle);

    m_savedHeading = label(LSTR(QStringLiteral("LBL_SAVED_REPORTS_TITLE")), 17, true);
    m_bottom->addSubview(m_savedHeading);
    m_noSaved = label(LSTR(QStringLiteral("LBL_NO_SAVED_REPORTS")), 14);
    m_noSaved->setAlignment(Qt::AlignHCenter);
    m_bottom->addSubview(m_noSaved);
    m_saved = std::make_unique<ReportsTableViewController>();
    m_saved->setDelegate(this);
    m_saved->view();
    // The layout makes the table tall enough for all its rows, so the wheel should move the page,
    // not the table.
    if (auto* table = m_saved->tableView())
        table->setShouldPassScrollEventToParent(true);
    m_bottom->addSubview(m_saved->view());

    // Connected after all blocks exist, because layoutMainView checks for the scroll view and then
    // uses the saved list and its labels without a test. The call below then does the first fill
    // and layout.
    root->onResize = [this] { layoutMainView(); };
    updateSavedReportsPage();
    // The predefined reports load one loop turn later, after this method has returned the finished
    // view.
    QTimer::singleShot(0, this, [self = QPointer<ReportsMainViewController>(this)] {
        if (self && self->m_predefined)
            self->m_predefined->reloadReports();
    });
    return root;
}

// The predefined page's view was added by hand, so its controller is told here that it appeared.
void ReportsMainViewController::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    if (m_predefined)
        m_predefined->viewDidAppear(animated);
}

void ReportsMainViewController::viewDidDisappear(bool animated)
{
    if (m_predefined)
        m_predefined->viewDidDisappear(animated);
}

// The array is refreshed first because the layout takes the block's height from its size. An event
// can come before the view is built, when there is no list yet.
void ReportsMainViewController::updateSavedReportsPage()
{
    if (!m_saved)
        return;
    m_saved->updateReportsArray();
    layoutMainView();
}

// Stacks the three blocks and gives spare height to the top one. With 900 visible, a picker of 200
// and a saved block of 300, the top gets 400 if that exceeds its minimum, and the document just
// fills the view. When the minimum applies, the document grows taller than the view and scrolls.
void ReportsMainViewController::layoutMainView()
{
    if (!m_scroll)
        return;
    if (View* root = m_scroll->superview())
        m_scroll->setFrame(root->bounds());
    // A scroll view 900 wide gives blocks of 898; the width does not go below 320, however narrow
    // the window.
    const double w = std::max(320.0, m_scroll->width() - 2);
    const double visible = m_scroll->height();
    const size_t n = m_saved->reportsArray().size();
    m_noSaved->setHidden(n > 0);
    const double savedHeight = n == 0 ? kEmptySavedBlockHeight : kSavedHeadingHeight + ReportsTableViewController::kRowHeight * double(n);
    double pickerHeight = 0;
    if (m_picker) {
        // A picker whose height depends on its width is asked for this width; otherwise its size
        // hint serves. A Qt widget without a layout may hint -1, which the outer maximum turns
        // into 0.
        const int forWidth = m_picker->hasHeightForWidth() ? m_picker->heightForWidth(int(w)) : -1;
        pickerHeight = std::max(0, forWidth > 0 ? forWidth : m_picker->sizeHint().height());
    }
    const double topHeight = std::max(kMinTopBlockHeight, visible - pickerHeight - savedHeight);
    m_top->setFrame({0, 0, w, topHeight});
    m_middle->setFrame({0, topHeight, w, pickerHeight});
    m_bottom->setFrame({0, topHeight + pickerHeight, w, savedHeight});
    m_document->setFrame({0, 0, w, topHeight + pickerHeight + savedHeight});
    if (m_predefined)
        m_predefined->view()->setFrame(m_top->bounds());
    // A view's own frame lays its rows out for the width; a plain Qt
    // resize would leave them where the first layout put them.
    if (auto* picker = qobject_cast<View*>(m_picker.data())) {
        // Compared before setFrame, since afterwards the sizes would match and the change would go
        // unnoticed. The buttons are flowed again just when the size has changed.
        const bool resized = picker->frame().size != Size{w, pickerHeight};
        picker->setFrame({0, 0, w, pickerHeight});
        // The picker's buttons flow in rows as wide as the page.
        if (auto* flow = qobject_cast<AnimatedContainerView*>(picker); flow && resized)
            flow->layoutAnimatingViews(true);
    } else if (m_picker)
        m_picker->setGeometry(0, 0, int(w), int(pickerHeight));
    m_savedHeading->setFrame({20, 10, w - 40, 26});
    m_noSaved->setFrame({20, 70, w - 40, 24});
    // The table starts under the heading; the lower bound keeps its height from turning negative
    // if the block for an empty list is shorter than the heading.
    m_saved->view()->setFrame({0, kSavedHeadingHeight, w, std::max(0.0, savedHeight - kSavedHeadingHeight)});
}

void ReportsMainViewController::reportsTableViewControllerWantOpenReport(ReportsTableViewController*, const CustomReportPtr& r)
{
    if (m_delegate && r)
        m_delegate->reportsMainViewControllerWantOpenReport(this, r);
}

// Asks through the installed function or, without one, through an alert, where the result 1 counts
// as yes and any other result keeps the report. The list is not touched here: it changes when the
// ReportDeleted event arrives.
void ReportsMainViewController::reportsTableViewControllerWantDeleteReport(ReportsTableViewController*, const CustomReportPtr& r)
{
    if (!r)
        return;
    const QString message = LSTR(QStringLiteral("WRN_DELETE_REPORT"));
    const bool yes = confirmHook() ? confirmHook()(message)
                                   : TLAlertView(QString(), message, nullptr, LSTR(QStringLiteral("BTN_CANCEL")), {LSTR(QStringLiteral("BTN_DELETE"))}).show() == 1;
    if (yes)
        if (auto* facade = TalloraManager::sharedManager())
            facade->deleteCustomReport(r);
}

// ---- the save form ----------------------------------------------------------------------------

std::unique_ptr<SaveReportController> SaveReportController::createWithDelegate(SaveReportControllerDelegate* delegate)
{
    auto form = std::make_unique<SaveReportController>();
    form->m_delegate = delegate;
    form->setModalPresentationStyle(0);
    form->view();
    return form;
}

SaveReportController::SaveReportController() : TLViewController(QStringLiteral("SaveReportController")) {}

// Places everything at fixed spots in a flipped root, y counted from the top. Save ends at 305 +
// 95 = 400, level with the field's right edge at 20 + 380, and Cancel ends 10 before Save begins.
// The field and the Save button share tapDone.
View* SaveReportController::buildView()
{
    auto* root = new TLView({0, 0, 420, 190});
    root->setFlipped(true);
    root->setBackgroundColor(QColor(246, 246, 246));
    auto* title = label(LSTR(QStringLiteral("LBL_SAVE_REPORT_TITLE")), 17, true);
    title->setFrame({20, 16, 380, 26});
    auto* message = label(LSTR(QStringLiteral("LBL_SAVE_REPORT_MSG2")), 13);
    message->setFrame({20, 50, 380, 22});
    m_field = new platform::ui::TextField({20, 80, 380, 28}, true);
    m_field->setPlaceholder(LSTR(QStringLiteral("LBL_SAVE_REPORT_MSG2")));
    m_field->setHandler([this](platform::ui::Control*) { tapDone(); });
    m_cancel = new platform::ui::Button({200, 134, 95, 32});
    m_cancel->setTitle(LSTR(QStringLiteral("BTN_CANCEL")));
    m_cancel->setHandler([this](platform::ui::Control*) { tapCancel(); });
    m_done = new platform::ui::Button({305, 134, 95, 32});
    m_done->setTitle(LSTR(QStringLiteral("BTN_SAVE")));
    m_done->setHandler([this](platform::ui::Control*) { tapDone(); });
    for (View* v : std::initializer_list<View*>{title, message, m_field, m_cancel, m_done})
        root->addSubview(v);
    setInitialFirstResponder(m_field);
    return root;
}

// Returns true once the report is stored under the trimmed name. The delegate hears of success
// alone; with an empty name, no report, no manager or a failed save it is not called.
bool SaveReportController::tapDone()
{
    const QString name = trimWhitespace(m_field->stringValue());
    // Puts the trimmed name back so the user sees exactly what will be stored; a name of blanks
    // becomes empty and is refused below.
    m_field->setStringValue(name);
    if (name.isEmpty()) {
        // Marks the field as invalid and moves the focus to it; a field outside a window cannot
        // take the focus and answers false.
        DataValidatorHelper::highlightInvalidDataViewArray<platform::ui::TextField>({m_field}, true, [](platform::ui::TextField* f) {
            if (auto* w = f->window())
                return w->makeFirstResponder(f);
            return false;
        });
        return false;
    }
    auto* facade = TalloraManager::sharedManager();
    // The tests run left to right, so saving is tried just when both a report and a manager exist.
    if (!m_report || !facade || !facade->saveCustomReport(m_report, name))
        return false;
    if (m_delegate)
        m_delegate->saveReportControllerDidSaveReport(this, m_report);
    return true;
}

void SaveReportController::tapCancel()
{
    if (m_delegate)
        m_delegate->saveReportControllerDidCanceled(this);
}

// Escape acts like the Cancel button and is reported as handled; other keys are left to the
// caller.
bool SaveReportController::processKeyPressing(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        tapCancel();
        return true;
    }
    return false;
}

} // namespace reports
