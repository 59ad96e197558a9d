/*
 * Shows a report as a table in one of three forms: grouped transactions, a sheet of statistics, or
 * a grid of groups by columns. Each controller answers the table view's questions about row count,
 * identifiers, cells and heights, and fills a cell just before it is displayed. The grouped table
 * keeps its rows in ReportTableRows and changes that list first, then passes the answered indexes
 * to the table view, so both agree when it asks again. The heading and the group rows compute
 * their columns with the same ReportGroupColumns, while the other two forms read the report's root
 * group directly.
 */
#include "app/reports/ReportTables.h"

#include "app/reports/charts/ChartView.h"
#include "app/toolkit/LaidOutView.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/model/ReportCodes.h"
#include "core/model/TransactionCodes.h"
#include "core/foundation/DateExt.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/reports/output/ReportExporter.h"
#include "platform/ui/ScrollView.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <cmath>

namespace reports {

namespace {

const QColor kGreen(106, 196, 101);
const QColor kRed(243, 135, 113);
const QColor kDarkGrey(70, 70, 70);
const QColor kHeaderGrey(230, 230, 230);

// Any missing link, be it the manager, the user or the settings, counts as the option being off.
bool userShowsMinusSign()
{
    auto* facade = TalloraManager::sharedManager();
    const auto user = facade ? facade->getUser() : nullptr;
    const auto settings = user ? user->appSettings() : nullptr;
    return settings && settings->showMinusSignForNegative();
}

QString money(double amount, const QString& currency, bool signs)
{
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(amount, currency, signs, signs), currency);
}

} // namespace

QColor reportAmountColor(double amount)
{
    // Zero takes the green of positive amounts.
    return amount < 0 ? kRed : kGreen;
}

// ---- group columns and their headings -------------------------------------------------------------

ReportGroupColumns::ReportGroupColumns(double width, int amountColumns)
{
    const int n = std::max(0, amountColumns);
    const double room = width - kRightMargin - kNameX - kNarrowestName;
    // The room left beside the narrowest name is shared equally, within the two limits. Once the
    // lower limit applies, the amount columns no longer shrink and eat into the name instead. No
    // columns means no division, and the width is 0.
    m_amountWidth = n > 0 ? std::clamp(room / n, kNarrowestAmount, kAmountWidth) : 0;
    // The columns are laid from the right edge inwards, so the last amount ends at the right
    // margin whatever their number.
    m_firstAmountX = width - kRightMargin - m_amountWidth * n;
}

ReportTableHeadingView::ReportTableHeadingView(const Rect& frame) : View(frame) {}

void ReportTableHeadingView::setTitles(const QStringList& titles)
{
    if (titles == m_titles)
        return;
    m_titles = titles;
    setNeedsDisplay();
}

void ReportTableHeadingView::setRowsView(View* rows)
{
    // The former rows view must stop reporting here, or its resizes would go on redrawing this
    // heading.
    if (m_rows)
        m_rows->removeEventFilter(this);
    m_rows = rows;
    if (rows)
        rows->installEventFilter(this);
    setNeedsDisplay();
}

bool ReportTableHeadingView::eventFilter(QObject* watched, QEvent* event)
{
    // The columns depend on the rows view's width, which can change while the heading's own frame
    // stays the same. The event is still passed on to the base class, so nothing is swallowed.
    if (watched == m_rows && event->type() == QEvent::Resize)
        setNeedsDisplay();
    return View::eventFilter(watched, event);
}

void ReportTableHeadingView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    const double w = width(), h = height();
    p.fillRect(QRectF(0, 0, w, h), QColor(246, 246, 247));
    p.setPen(QColor(210, 210, 210));
    // Half a unit up from the edge puts the one-unit line inside the last row of the view instead
    // of across its border.
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    if (m_titles.isEmpty())
        return;
    // The first title belongs to the names and has no amount column, hence the count less one here
    // and the i - 1 below.
    const ReportGroupColumns columns(rowsWidth(), int(m_titles.size()) - 1);
    p.setPen(QColor(110, 110, 110));
    p.setFont(platform::ui::systemFont(12, true));
    const double nameWidth = std::max(40.0, columns.firstAmountX() - 8 - ReportGroupColumns::kNameX);
    p.drawText(QRectF(ReportGroupColumns::kNameX, 0, nameWidth, h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(m_titles.front(), Qt::ElideRight, int(nameWidth)));
    for (int i = 1; i < m_titles.size(); ++i) {
        // Each amount column gives up 8 units on its left, so neighbouring texts do not touch.
        const double cw = columns.amountWidth() - 8;
        p.drawText(QRectF(columns.amountX(i - 1) + 8, 0, cw, h), Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(m_titles[i], Qt::ElideRight, int(cw)));
    }
}

// ---- header row -------------------------------------------------------------------------------

TLTransactionHeaderCellView::TLTransactionHeaderCellView(const Rect& frame) : TLTableViewCell(frame)
{
    m_signs = userShowsMinusSign();
}

void TLTransactionHeaderCellView::setDataFromTransactionsGroup(const TransactionsGroupPtr& group)
{
    m_group = group;
    m_style = group ? group->groupTableViewCellStyle : 0;
    setNeedsDisplay();
}

void TLTransactionHeaderCellView::setIsExpanded(bool on)
{
    m_expanded = on;
    setNeedsDisplay();
}

void TLTransactionHeaderCellView::setAmountColumns(int count)
{
    if (count == m_amountColumns)
        return;
    m_amountColumns = count;
    setNeedsDisplay();
}

// Answers the name followed by exactly one text per column, so the drawing code can take the
// column count from the length of the list.
QStringList TLTransactionHeaderCellView::shownTexts() const
{
    if (!m_group)
        return {};
    // The row's texts as the exports write them, each under its heading.
    const QStringList texts = reportGroupRowTexts(*m_group, m_signs);
    const QStringList amounts = texts.mid(1);
    // A negative count means no headings are set, and every amount text then gets its own column.
    const int columns = m_amountColumns >= 0 ? m_amountColumns : int(amounts.size());
    QStringList out{texts.value(0)};
    for (int i = 0; i < columns; ++i)
        out << QString();
    // With no amount column at all, everything is joined into the name so that no text is lost.
    if (columns == 0) {
        out[0] = QStringList(texts).join(QLatin1Char(' ')).trimmed();
        return out;
    }
    // These two styles do not spread their amounts: all are joined in the last column and the
    // others stay empty.
    if (m_style == 1 || m_style == 4) {
        out[columns] = amounts.join(QLatin1Char(' ')).trimmed();
        return out;
    }
    // More texts than headings: the last column shows the rest too.
    for (qsizetype i = 0; i < amounts.size(); ++i) {
        // The index stops at the last column. Texts Food, 10, 20, 30 with 2 columns give Food,
        // "10", "20 30"; with 4 columns the fourth stays empty.
        QString& slot = out[int(std::min<qsizetype>(i, columns - 1)) + 1];
        slot = slot.isEmpty() ? amounts[i] : slot + QLatin1Char(' ') + amounts[i];
    }
    return out;
}

void TLTransactionHeaderCellView::tapExpandButton()
{
    if (m_disabled || !m_group)
        return;
    // Takes the wanted state from the cell's own flag, so setIsExpanded has to be kept in step
    // with the row list. The delegate hears of it before the triangle turns, and the triangle
    // turns even without a delegate.
    const bool open = !m_expanded;
    if (m_delegate) {
        if (open)
            m_delegate->customReportTableViewHeaderCellWantExpand(this, m_group);
        else
            m_delegate->customReportTableViewHeaderCellWantCollapse(this, m_group);
    }
    setIsExpanded(open);
}

bool TLTransactionHeaderCellView::mouseDown(const platform::ui::MouseEvent& e)
{
    if (e.button != Qt::LeftButton)
        return false;
    // A disabled cell ignores the tap, yet the left click is still reported as handled.
    tapExpandButton();
    return true;
}

void TLTransactionHeaderCellView::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    const double w = width(), h = height();
    // These two styles are drawn without the grey background and without the triangle.
    const bool plain = m_style == 1 || m_style == 4;
    if (!plain)
        p.fillRect(QRectF(0, 0, w, h), kHeaderGrey);
    p.setPen(QColor(210, 210, 210));
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    if (!m_group)
        return;
    // Stays in force for everything drawn below, so a disabled row is dimmed as a whole except for
    // its background and bottom line.
    p.setOpacity(m_disabled ? 0.6 : 1.0);
    double x = 8;
    if (!plain) {
        // The triangle: pointing down when open, right when closed.
        p.save();
        p.translate(x + 6, h / 2);
        // The triangle is defined around the origin with its tip at (0, 4). Turning it by -90
        // degrees brings the tip to (4, 0), which is to the right. The save and restore around it
        // keep the shift and turn away from the texts.
        p.rotate(m_expanded ? 0 : -90);
        QPolygonF tri;
        tri << QPointF(-5, -3) << QPointF(5, -3) << QPointF(0, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(kDarkGrey);
        p.drawPolygon(tri);
        p.restore();
        x += 20;
    }
    if (m_group->groupColor.isValid() && m_group->groupColor.alpha() > 0) {
        p.fillRect(QRectF(x, 10, 6, h - 20), m_group->groupColor);
        // The name starts at whatever x has reached: 8 for a plain row, 28 after a triangle, and
        // 14 more after a colour mark, so 22 or 42.
        x += 14;
    }
    const QStringList texts = shownTexts();
    const ReportGroupColumns columns(w, int(texts.size()) - 1);
    p.setFont(platform::ui::systemFont(15, m_style == 1));
    p.setPen(kDarkGrey);
    const double nameWidth = std::max(40.0, columns.firstAmountX() - 8 - x);
    p.drawText(QRectF(x, 0, nameWidth, h), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               p.fontMetrics().elidedText(texts.value(0), Qt::ElideRight, int(nameWidth)));
    p.setFont(platform::ui::systemFont(14));
    for (int i = 1; i < texts.size(); ++i) {
        const double cw = columns.amountWidth() - 8;
        // Cut on the left, unlike the headings: when several amounts share the column, the end of
        // the text stays readable.
        p.drawText(QRectF(columns.amountX(i - 1) + 8, 0, cw, h), Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(texts[i], Qt::ElideLeft, int(cw)));
    }
    if (m_showBar)
        p.fillRect(QRectF(w - 12, 8, 4, h - 16), m_barIsExpense ? kRed : kGreen);
}

// ---- total row ----------------------------------------------------------------------------------

TLTransactionTotalTableViewCell::TLTransactionTotalTableViewCell(const Rect& frame) : TLTableViewCell(frame) {}

void TLTransactionTotalTableViewCell::setDesc(const QString& desc, double amount, const QString& currency)
{
    m_desc = desc;
    // The text is made here with the sign setting of this moment. setShowAmountSigns therefore has
    // to be called before setDesc, as updateCellViewForDisplay does.
    m_amount = money(amount, currency, m_signs);
    setNeedsDisplay();
}

void TLTransactionTotalTableViewCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    p.setPen(kDarkGrey);
    p.setFont(platform::ui::systemFont(15, true));
    p.drawText(QRectF(28, 0, width() / 2, height()), Qt::AlignVCenter | Qt::AlignLeft, m_desc);
    p.drawText(QRectF(width() / 2, 0, width() / 2 - 22, height()), Qt::AlignVCenter | Qt::AlignRight, m_amount);
}

// ---- transaction row ----------------------------------------------------------------------------

double dateColumnWidth(const QFont& font)
{
    // The widest of one date a month, measured again when the format or the font changes.
    thread_local QString measuredFor;
    // Kept per thread together with the key it was measured for, because a row asks for this width
    // on every drawing and twelve dates would be formatted each time.
    thread_local double width = 0;
    // The sample date as formatted stands in for the user's format: another format gives another
    // text and so a new measurement. Day 30 cannot be read as a month, so day-first and
    // month-first formats differ here.
    const QString key = stringDateValue(DateHelper::dateWithYear(2026, 9, 30, 12, 0, 0)) + QLatin1Char('|') + font.key();
    if (key != measuredFor) {
        const QFontMetricsF fm(font);
        width = 0;
        // Month names differ in width, so all twelve are tried. The 28th exists in every month and
        // has two digits.
        for (int month = 1; month <= 12; ++month)
            width = std::max(width, fm.horizontalAdvance(stringDateValue(DateHelper::dateWithYear(2026, month, 28, 12, 0, 0))));
        width = std::ceil(width);
        measuredFor = key;
    }
    return width;
}

ReportTransactionCell::ReportTransactionCell(const Rect& frame) : TLTableViewCell(frame) {}

void ReportTransactionCell::setTransaction(const TransactionDTOPtr& dto, const QString& reportCurrency)
{
    m_dto = dto;
    m_currency = reportCurrency;
    setNeedsDisplay();
}

QString ReportTransactionCell::accountLine() const
{
    if (!m_dto)
        return {};
    // One call of arg with all three texts fills the places in a single pass, so a percent sign
    // followed by a digit in an account name is not taken for a place.
    return QStringLiteral("%1: %2 (%3)").arg(LSTR(QStringLiteral("LBL_RECONCILE_LBL1")), m_dto->accountName, m_dto->accountCurrencyName);
}

void ReportTransactionCell::drawRect(const Rect&, platform::ui::DrawContext& ctx)
{
    QPainter& p = ctx.painter();
    const double w = width(), h = height();
    if (selected())
        p.fillRect(QRectF(0, 0, w, h), QColor(222, 234, 248));
    p.setPen(QColor(230, 230, 230));
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    if (!m_dto)
        return;
    const TransactionDTO& t = *m_dto;
    p.setPen(QColor(120, 120, 120));
    p.setFont(platform::ui::systemFont(12));
    // The texts start after the widest date of the user's format: a long
    // format's dates never run into them.
    const double dateWidth = dateColumnWidth(p.font());
    // The date starts at 28 and is followed by a gap of 12. A date 70 wide would end the gap at
    // 110, so the minimum of 140 applies; one 120 wide moves the texts to 160.
    const double textX = std::max(140.0, 28 + dateWidth + 12);
    p.drawText(QRectF(28, 0, dateWidth, 45), Qt::AlignVCenter | Qt::AlignLeft, t.date ? stringDateValue(*t.date) : QString());
    p.setPen(kDarkGrey);
    p.setFont(platform::ui::systemFont(14));
    // The payee stands in for an empty description, and the second line then leaves the payee out
    // so that it is not shown twice.
    const QString title = !t.desc.isEmpty() ? t.desc : t.payeeName;
    QStringList cats;
    for (const auto& c : t.categoriesArray)
        if (c)
            cats << c->name;
    // The 190 taken off keep the texts clear of the 160 wide amount box at the right. In a very
    // narrow table the minimum of 60 wins over that distance.
    const double textWidth = std::max(60.0, w - textX - 190);
    p.drawText(QRectF(textX, 4, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(title, Qt::ElideRight, int(textWidth)));
    p.setPen(QColor(130, 130, 130));
    p.setFont(platform::ui::systemFont(11));
    QStringList second;
    if (!t.payeeName.isEmpty() && t.payeeName != title)
        second << t.payeeName;
    if (!cats.isEmpty())
        second << cats.join(QStringLiteral(", "));
    second << accountLine();
    p.drawText(QRectF(textX, 23, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
               p.fontMetrics().elidedText(second.join(QStringLiteral(" · ")), Qt::ElideRight, int(textWidth)));
    // Only the colour uses 0 for a missing amount, which makes it green. The formatter below is
    // given the optional value itself.
    const double amount = t.amount.value_or(0);
    p.setPen(amount < 0 ? kRed : kGreen);
    p.setFont(platform::ui::systemFont(14, true));
    p.drawText(QRectF(w - ReportGroupColumns::kRightMargin - 160, 0, 160, 45), Qt::AlignVCenter | Qt::AlignRight,
               NumberFormatHelper::formatTransactionCellAmount(t.amount, t.accountCurrencyName.isEmpty() ? m_currency : t.accountCurrencyName));
    // Notes, tags and check number appear only in a row high enough for them, that is one that has
    // been opened. They start at 50, just below the part every row shows.
    if (h > 50) {
        p.setPen(kDarkGrey);
        p.setFont(platform::ui::systemFont(12));
        QStringList more;
        if (!t.notes.isEmpty())
            more << t.notes;
        if (!t.tagsNames.isEmpty())
            more << t.tagsNames.join(QStringLiteral(", "));
        if (!t.checkbookNumber.isEmpty())
            more << QStringLiteral("# ") + t.checkbookNumber;
        p.drawText(QRectF(textX, 50, w - textX - 20, h - 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, more.join(QLatin1Char('\n')));
    }
}

// ---- the transaction table ------------------------------------------------------------------------

CustomReportTableViewController::CustomReportTableViewController() : TLTableViewController(QStringLiteral("CustomReportTableViewController")) {}

CustomReportTableViewController::~CustomReportTableViewController()
{
    // A child view is deleted along with its parent, and the chart was handed in by the caller. It
    // is taken out of the cell first, but only if it still sits there: it may have moved to
    // another view since.
    if (m_chart && m_chartCell && m_chart->superview() == m_chartCell)
        m_chart->setParent(nullptr);
}

View* CustomReportTableViewController::buildView()
{
    auto* root = new LaidOutView({0, 0, 300, 200});
    platform::ui::ScrollView* scroll = createScrollViewAndTableView();
    root->addSubview(scroll);
    TLDynamicTableView* table = tableView();
    table->setDrawsBackground(false);
    table->setControllerKeyProcessing(false);
    if (showsHeadings()) {
        // The headings stay above the rows while they scroll.
        m_heading = new ReportTableHeadingView({0, 0, root->width(), ReportTableHeadingView::kHeight});
        root->addSubview(m_heading);
        // The table is watched, not the scroll view, because the cells take their columns from the
        // table's width.
        m_heading->setRowsView(table);
        if (report())
            m_heading->setTitles(reportGroupColumnTitles(*report()));
    }
    // Placed from the sizes each time: a pane squeezed to nothing keeps no
    // margins for autoresizing to restore.
    auto layout = [root, scroll, heading = m_heading] {
        const double top = heading ? ReportTableHeadingView::kHeight : 0;
        if (heading)
            heading->setFrame({0, 0, root->width(), top});
        // A pane lower than the heading would give a negative height; the rows get 0 instead.
        scroll->setFrame({0, top, root->width(), std::max(0.0, root->height() - top)});
    };
    root->onResize = layout;
    // onResize answers later changes of size only, so the first placement is made by hand.
    layout();
    return root;
}

void CustomReportTableViewController::setReport(const CustomReportPtr& report)
{
    // This rebuilds the row list but knows nothing of the headings, the chart or the table view.
    // The reload that follows brings those in line with the new report.
    m_rows.setReport(report);
    reloadTableView();
}

void CustomReportTableViewController::setSort(const QString& field, bool ascending)
{
    m_rows.setSort(field, ascending);
    reloadTableView();
}

void CustomReportTableViewController::reloadTableView()
{
    // Set before rebuild(), which reads the flag. This is also where a chart row disappears after
    // the chart was taken away.
    m_rows.setHasChartRow(m_chart != nullptr);
    m_rows.rebuild();
    // The titles come before reloadData, since every group row takes its number of amount columns
    // from them.
    if (m_heading)
        m_heading->setTitles(report() ? reportGroupColumnTitles(*report()) : QStringList());
    if (tableView())
        tableView()->reloadData();
}

void CustomReportTableViewController::reloadGroupRows(const std::vector<long>& rows)
{
    if (!tableView())
        return;
    platform::ui::IndexSet set;
    for (long r : rows)
        if (r >= 0 && r < m_rows.count())
            set.insert(r);
    if (!set.empty())
        tableView()->reloadDataForRowIndexes(set, {0});
}

void CustomReportTableViewController::expandObject(const TransactionsGroupPtr& group)
{
    // The row list changes first, as the table view asks for counts and cells by the new numbering
    // once it is told of the insertion. An empty answer means nothing was added, and the table is
    // left alone.
    const auto inserted = m_rows.expandObject(group);
    if (tableView() && !inserted.empty())
        tableView()->insertRowsAtIndexes(platform::ui::IndexSet(inserted.begin(), inserted.end()), 0);
}

void CustomReportTableViewController::collapseObject(const TransactionsGroupPtr& group)
{
    // The answered indexes are those from before the removal, which the table view still shows at
    // this point.
    const auto removed = m_rows.collapseObject(group);
    if (tableView() && !removed.empty())
        tableView()->removeRowsAtIndexes(platform::ui::IndexSet(removed.begin(), removed.end()), 0);
}

void CustomReportTableViewController::expandAll()
{
    const auto inserted = m_rows.expandAll();
    if (!tableView())
        return;
    if (!inserted.empty())
        tableView()->insertRowsAtIndexes(platform::ui::IndexSet(inserted.begin(), inserted.end()), 0);
    // Inserting rows does not refresh the headers that were already there. They are reloaded so
    // that their triangles show the open state, with indexes gathered after the insertion.
    std::vector<long> groups;
    for (long r = 0; r < m_rows.count(); ++r)
        if (m_rows.kindAt(r) == ReportTableRows::Kind::Group)
            groups.push_back(r);
    reloadGroupRows(groups);
}

void CustomReportTableViewController::collapseAll()
{
    std::vector<long> groups;
    const auto removed = m_rows.collapseAll();
    if (!tableView())
        return;
    if (!removed.empty())
        tableView()->removeRowsAtIndexes(platform::ui::IndexSet(removed.begin(), removed.end()), 0);
    // Counted in the shortened list, unlike the removed indexes above. The headers that remain are
    // redrawn as closed.
    for (long r = 0; r < m_rows.count(); ++r)
        if (m_rows.kindAt(r) == ReportTableRows::Kind::Group)
            groups.push_back(r);
    reloadGroupRows(groups);
}

void CustomReportTableViewController::setShowOnlyChildGroups(bool on)
{
    if (on == m_rows.showOnlyChildGroups())
        return;
    m_rows.setShowOnlyChildGroups(on);
    reloadTableView();
}

void CustomReportTableViewController::setChartView(ChartView* chart)
{
    view();
    if (!chart) {
        if (m_chartCell)
            m_chartCell->setHeight(0);
        // The row list keeps its chart row until the next reloadTableView. Until then
        // tableViewHeightForRowAtIndexPath gives that row a height of 1, as there is no chart to
        // measure.
        m_chart = nullptr;
        if (tableView())
            tableView()->reloadData();
        return;
    }
    if (!m_chartCell) {
        m_chartCell = new TLTableViewCell(Rect{0, 0, chart->width(), chart->height()});
        m_chartCell->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        m_chartCell->setParent(nullptr);
    }
    m_chartCell->setFrame({0, 0, chart->width(), chart->height()});
    // A different chart shown before has to leave the cell, or both would lie on top of each
    // other.
    if (m_chart && m_chart != chart)
        m_chart->removeFromSuperview();
    // The new chart may still sit in another view. It is taken out there before this cell receives
    // it.
    chart->removeFromSuperview();
    m_chart = chart;
    m_chartCell->addSubview(chart);
    chart->setFrameOrigin({0, 0});
    m_rows.setHasChartRow(true);
    if (tableView())
        tableView()->reloadData();
}

void CustomReportTableViewController::updateHeight(const Rect& chartFrame)
{
    if (m_chartCell)
        m_chartCell->setHeight(chartFrame.size.height);
    // The chart row, when there is one, is at index 0. The table view then asks for its height
    // again and gets it from the chart.
    if (tableView())
        tableView()->noteHeightOfRowsWithIndexesChanged({0});
}

void CustomReportTableViewController::selectRowAtIndex(long row)
{
    if (!tableView() || row < 0 || row >= m_rows.count())
        return;
    tableView()->selectRowIndexes({row}, false);
    tableView()->scrollRowToVisible(row);
}

long CustomReportTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    return m_rows.count();
}

QString CustomReportTableViewController::identifierForRow(long row)
{
    // The answers must match the identifiers tested in createTableCellViewForRow, which chooses
    // the kind of cell by them.
    switch (m_rows.kindAt(row)) {
    case ReportTableRows::Kind::Chart:
        return QStringLiteral("Chart");
    case ReportTableRows::Kind::Group:
        return QStringLiteral("CellHeader");
    case ReportTableRows::Kind::Transaction:
        return QStringLiteral("DEFAULT");
    case ReportTableRows::Kind::Total:
        return kCellTotal;
    case ReportTableRows::Kind::Other:
        break;
    }
    return {};
}

View* CustomReportTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    // Returned ahead of the reuse queue: there is one chart cell, kept by the controller, and the
    // chart view lives inside it.
    if (identifier == QLatin1String("Chart"))
        return m_chartCell;
    if (auto* table = tableView())
        if (View* reused = table->dequeueReusableCellWithIdentifier(identifier))
            return reused;
    const double w = tableView() ? tableView()->width() : 600;
    if (identifier == QLatin1String("DEFAULT"))
        return new ReportTransactionCell({0, 0, w, kCollapsedRowHeight});
    if (identifier == kCellTotal)
        return new TLTransactionTotalTableViewCell({0, 0, w, kTotalRowHeight});
    auto* header = new TLTransactionHeaderCellView({0, 0, w, kCollapsedRowHeight});
    // Set only for new cells; a reused one still has it. Through it a click on the header reaches
    // the controller.
    header->setDelegate(this);
    return header;
}

// Works by the type of the cell. Cells are reused for other rows, so each branch sets everything
// that can differ between rows, including marks that must be switched off.
void CustomReportTableViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    const auto report = m_rows.report();
    if (!report)
        return;
    const long row = path.row;
    const bool pie = report->chartType() == storedValue(ReportChartType::Pie);
    const bool profitAndLoss = report->predefinedReportType() == storedValue(PredefinedReportType::ProfitAndLoss);
    const bool minus = userShowsMinusSign();
    if (auto* t = dynamic_cast<ReportTransactionCell*>(cell)) {
        // Here the record of a transaction is asked for, and only for rows about to be displayed.
        t->setTransaction(m_rows.transactionAt(row), report->currencyName());
        t->setSelected(row == selectedRow(), false);
    } else if (auto* h = dynamic_cast<TLTransactionHeaderCellView*>(cell)) {
        const auto g = m_rows.groupAt(row);
        if (!g)
            return;
        if (profitAndLoss) {
            h->setShowAmountColorMark(true);
            // In profit and loss reports the bar's colour follows the sign of the group's amount,
            // with zero on the income side. This case goes before the pie chart test, so it also
            // holds for such a report drawn as a pie.
            h->setAmountColorMarkIsExpense(g->groupAmount < 0);
            h->setShowAmountsSigns(minus);
        } else if (pie) {
            h->setShowAmountColorMark(true);
            h->setShowAmountsSigns(minus || g->groupAmountPercent < 0);
            const qint64 type = report->mainDataType();
            const bool zero = NumberFormatHelper::isCurrencyNumberZero(g->groupAmount, report->currencyName());
            // A zero amount has no sign to go by, so the report's data type decides: with
            // IncomeCategories or IncomePayees the mark is green, with any other type red.
            // Otherwise a negative amount makes it red.
            h->setAmountColorMarkIsExpense(zero ? !(type == ReportMainData::IncomeCategories || type == ReportMainData::IncomePayees)
                                                : NumberFormatHelper::isCurrencyNumberNegative(g->groupAmount, report->currencyName()));
        } else {
            h->setShowAmountColorMark(false);
            h->setShowAmountsSigns(minus);
        }
        // Without a heading view the count is -1, and also when its titles are empty (0 - 1). The
        // cell then uses as many columns as the group has texts.
        h->setAmountColumns(m_heading ? int(m_heading->titles().size()) - 1 : -1);
        h->setDataFromTransactionsGroup(g);
        h->setIsExpanded(m_rows.isObjectExpanded(g.get()));
        const int style = g->groupTableViewCellStyle;
        // The condition is taken as a whole before the question mark. A group with rows or
        // subgroups is enabled, and so is an empty one of style 4 or 1; an empty group of any
        // other style is dimmed and ignores clicks.
        h->setDisabled(ReportTableRows::isObjectCanBeExpanded(*g) || style == 4 ? false : style != 1);
    } else if (auto* total = dynamic_cast<TLTransactionTotalTableViewCell*>(cell)) {
        const auto root = report->transactionsRootGroup();
        double amount = root ? root->groupAmount : 0;
        // Three ways to show the sign: a pie follows the user's setting, profit and loss also
        // shows it for a negative total (-50 keeps its minus with the setting off), and other
        // reports show the bare amount, so -50 becomes 50.
        if (pie)
            total->setShowAmountSigns(minus);
        else if (profitAndLoss)
            total->setShowAmountSigns(amount < 0 || minus);
        else {
            total->setShowAmountSigns(false);
            amount = std::abs(amount);
        }
        total->setDesc(LSTR(QStringLiteral("LBL_TOTAL")), amount, report->currencyName());
    }
}

double CustomReportTableViewController::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath& path)
{
    const long row = path.row;
    switch (m_rows.kindAt(row)) {
    case ReportTableRows::Kind::Chart:
        // The chart's own height is preferred and the view's height used while that is not
        // positive. The result is never below 1.
        return m_chart ? std::max(1.0, m_chart->chartHeight() > 0 ? m_chart->chartHeight() : m_chart->height()) : 1.0;
    case ReportTableRows::Kind::Total:
        return kTotalRowHeight;
    case ReportTableRows::Kind::Other:
        return 20;
    case ReportTableRows::Kind::Group:
        return kCollapsedRowHeight;
    case ReportTableRows::Kind::Transaction:
        break;
    }
    // Asked for every row: read without making the row's record.
    const bool selected = row == selectedRow();
    // Asking for a height also changes state: every row that is not selected is marked collapsed
    // here. That leaves the selected row as the only tall one, and rows opened before close when
    // the heights are asked for again.
    if (!selected)
        m_rows.setTransactionCollapsedAt(row, true);
    return selected || !m_rows.isTransactionCollapsedAt(row) ? kOpenedRowHeight : kCollapsedRowHeight;
}

bool CustomReportTableViewController::tableViewShouldSelectRow(platform::ui::TableView*, long row)
{
    return m_rows.kindAt(row) == ReportTableRows::Kind::Transaction;
}

void CustomReportTableViewController::tableViewSelectionDidChange(platform::ui::TableView* table)
{
    TLTableViewController::tableViewSelectionDidChange(table);
    // The delegate is also told when the selection goes away. transactionAt answers null for an
    // index outside the list, so it has to accept a null record.
    if (m_delegate)
        m_delegate->reportTableDidSelectTransaction(this, m_rows.transactionAt(selectedRow()));
}

void CustomReportTableViewController::tableViewDoubleClickRow(platform::ui::TableView*, long row)
{
    if (m_delegate && m_rows.kindAt(row) == ReportTableRows::Kind::Transaction)
        m_delegate->reportTableWantsAction(this, QStringLiteral("edit"), m_rows.transactionAt(row));
}

void CustomReportTableViewController::keyPressed_Enter()
{
    actOnSelectedRow(QStringLiteral("edit"));
}

void CustomReportTableViewController::actOnSelectedRow(const QString& action)
{
    // Nothing happens without a selected transaction, so the key and other callers need no test of
    // their own.
    if (const auto dto = selectedTransaction(); dto && m_delegate)
        m_delegate->reportTableWantsAction(this, action, dto);
}

CustomReportTableViewController::MenuEntries CustomReportTableViewController::rowMenuEntries(const TransactionDTO& dto)
{
    // Each entry pairs the action name the delegate receives with the key of the text shown. A new
    // entry needs both, and the delegate has to know the name.
    MenuEntries out{{QStringLiteral("edit"), QStringLiteral("BTN_EDIT")},
                     {QStringLiteral("duplicate"), QStringLiteral("BTN_DUPLICATE")}};
    // A projected row is no stored transaction to refund.
    const bool projected = dto.status && *dto.status == storedValue(TransactionStatus::Forecast);
    if (!projected && dto.type() == storedValue(TransactionKind::Withdraw))
        out.push_back({QStringLiteral("refund"), QStringLiteral("LBL_REFUND")});
    if (!projected && dto.type() == storedValue(TransactionKind::Deposit))
        out.push_back({QStringLiteral("refundFromIncome"), QStringLiteral("LBL_CONVERT_TO_REFUND")});
    out.push_back({QStringLiteral("clear"), QStringLiteral("BTN_CLEAR_TRANSACTION")});
    out.push_back({QStringLiteral("scheduled"), QStringLiteral("BTN_MAKE_SCHEDULED")});
    if (!dto.imagesURLsArray.empty())
        out.push_back({QStringLiteral("receipt"), QStringLiteral("BTN_VIEW_RECEIPT")});
    out.push_back({QStringLiteral("delete"), QStringLiteral("BTN_DELETE")});
    return out;
}

void CustomReportTableViewController::showRowMenu(long row)
{
    // The record is held for as long as the menu is open. exec() runs its own event loop, in which
    // the list may be rebuilt, so the row number is not used again afterwards.
    const auto dto = m_rows.transactionAt(row);
    if (!dto || !m_delegate || !tableView())
        return;
    QMenu menu;
    for (const auto& [action, key] : rowMenuEntries(*dto)) {
        QAction* a = menu.addAction(LSTR(key));
        a->setData(action);
    }
    // Closing the menu without a choice gives null, and no action is sent.
    if (QAction* chosen = menu.exec(QCursor::pos()))
        m_delegate->reportTableWantsAction(this, chosen->data().toString(), dto);
}

// ---- statistics ---------------------------------------------------------------------------------

std::vector<StatisticsLine> statisticsLines(const StatisticsReportDTO& r)
{
    std::vector<StatisticsLine> out;
    auto heading = [&](const char* key) { out.push_back({LSTR(QString::fromLatin1(key)), {}, true}); };
    auto line = [&](const QString& title, const QString& value) { out.push_back({title, value, false}); };
    // Averages and totals are shown without a sign, under headings that already say whether they
    // are expenses or incomes. signedMoney below keeps the sign for ranked amounts and net worth.
    auto abs = [](double v, const QString& c) {
        return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumberAbs(v, c), c);
    };
    auto signedMoney = [](double v, const QString& c) {
        return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::stringFromCurrencyNumber(v, c), c);
    };
    const QString totalKey = r.period == 7 ? QStringLiteral("LBL_ALL_TIMES") : QStringLiteral("LBL_TOTAL_FOR_PERIOD");
    heading("BTN_EXPENSES");
    line(LSTR(QStringLiteral("LBL_DAILY_AVG")), abs(r.expensesDailyAvarage, r.expensesCurrencyName));
    line(LSTR(QStringLiteral("LBL_MONTHLY_AVG")), abs(r.expensesMonthlyAvarage, r.expensesCurrencyName));
    line(LSTR(QStringLiteral("LBL_YEARLY_AVG")), abs(r.expensesYearlyAvarage, r.expensesCurrencyName));
    line(LSTR(totalKey), abs(r.expensesAllTimeTotal, r.expensesCurrencyName));
    heading("BTN_INCOMES");
    line(LSTR(QStringLiteral("LBL_DAILY_AVG")), abs(r.incomesDailyAvarage, r.expensesCurrencyName));
    line(LSTR(QStringLiteral("LBL_MONTHLY_AVG")), abs(r.incomesMonthlyAvarage, r.expensesCurrencyName));
    line(LSTR(QStringLiteral("LBL_YEARLY_AVG")), abs(r.incomesYearlyAvarage, r.expensesCurrencyName));
    line(LSTR(totalKey), abs(r.incomesAllTimeTotal, r.expensesCurrencyName));
    auto top = [&](const char* key, const QStringList& names, const std::vector<double>& amounts, const std::vector<double>& percents,
                   const QString& currency, int count) {
        heading(key);
        const QString na = LSTR(QStringLiteral("LBL_N/A"));
        // Always writes count lines: with 3 categories known out of 5, two lines of the "not
        // available" text follow. A place is used only if name, amount and percentage all exist
        // for it, so lists of unequal length are not read past their end.
        for (int n = 0; n < count; ++n) {
            if (n < names.size() && size_t(n) < amounts.size() && size_t(n) < percents.size())
                line(names[n], QStringLiteral("%1/%2%").arg(signedMoney(amounts[size_t(n)], currency),
                                                              NumberFormatHelper::stringFromCurrencyNumber(percents[size_t(n)], currency)));
            else
                line(na, na);
        }
    };
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_CATEGORIES", r.topExpenseCategoriesNamesArray, r.topExpenseCategoriesAmountsArray,
        r.topExpenseCategoriesPercentsArray, r.topExpenseCategoriesCurrencyName, 5);
    top("LBL_REPORT_STAT_TOP_5_EXPENSE_PAYEES", r.topExpensePayeesNamesArray, r.topExpensePayeesAmountsArray, r.topExpensePayeesPercentsArray,
        r.topExpensePayeesCurrencyName, 5);
    top("LBL_REPORT_STAT_TOP_INCOME_CATEGORIES", r.topIncomeCategoriesNamesArray, r.topIncomeCategoriesAmountsArray,
        r.topIncomeCategoriesPercentsArray, r.topIncomeCategoriesCurrencyName, 1);
    top("LBL_REPORT_STAT_TOP_INCOME_PAYEE", r.topIncomePayeeNamesArray, r.topIncomePayeeAmountsArray, r.topIncomePayeePercentsArray,
        r.topIncomePayeeCurrencyName, 1);
    auto worth = [&](const char* key, const OptionalDate& date, double amount) {
        heading(key);
        // A missing date leaves the title empty, while the amount is written all the same.
        line(date ? stringDateValue(*date) : QString(), signedMoney(amount, r.netWorthCurrencyName));
    };
    worth("LBL_REPORT_STAT_NETWORTH_CURRENT", r.currentNetWorthDate, r.currentNetWorthAmount);
    worth("LBL_REPORT_STAT_NETWORTH_HIGHEST", r.higestNetWorthDate, r.higestNetWorthAmount);
    worth("LBL_REPORT_STAT_NETWORTH_LOWEST", r.lowestNetWorthDate, r.lowestNetWorthAmount);
    heading("LBL_REPORT_STAT_TRANSACTIONS_COUNT");
    const std::pair<const char*, qint64> counts[] = {{"BTN_EXPENSES", r.totalExpenseTransactionsCount},
                                                     {"BTN_INCOMES", r.totalIncomeTransactionsCount},
                                                     {"LBL_ACTIONSHEET_TRANS4", r.totalReconcileTransactionsCount},
                                                     {"LBL_FILTER_TYPE3", r.totalTransferTransactionsCount},
                                                     {"LBL_REFUND", r.totalRefundTransactionsCount}};
    for (const auto& [key, n] : counts)
        line(LSTR(QString::fromLatin1(key)), QString::number(n));
    heading("LBL_FILTER2");
    line(LSTR(QStringLiteral("LBL_BUDGETS_LBL6")), r.fromDate ? stringDateValue(*r.fromDate) : QString());
    line(LSTR(QStringLiteral("LBL_BUDGETS_LBL10")), r.toDate ? stringDateValue(*r.toDate) : QString());
    return out;
}

namespace {

class StatisticsSheetCell : public TLTableViewCell {
public:
    using TLTableViewCell::TLTableViewCell;
    std::vector<StatisticsLine> lines;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        QPainter& p = ctx.painter();
        p.fillRect(QRectF(0, 0, width(), height()), QColor(238, 238, 238));
        double y = 16;
        // The text block stops growing at 720. In a view 1000 wide the lines run from 40 to 720,
        // with values right-aligned in the half that begins at 380.
        const double left = 40, right = std::min(width() - 40, 720.0);
        for (const auto& l : lines) {
            if (l.heading) {
                y += 10;
                p.setFont(platform::ui::systemFont(16, true));
                p.setPen(kDarkGrey);
                p.drawText(QRectF(left, y, right - left, 26), Qt::AlignLeft | Qt::AlignVCenter, l.title);
                y += 28;
                continue;
            }
            p.setFont(platform::ui::systemFont(14));
            p.setPen(QColor(90, 90, 90));
            p.drawText(QRectF(left + 16, y, (right - left) / 2, 22), Qt::AlignLeft | Qt::AlignVCenter, l.title);
            p.drawText(QRectF(left + (right - left) / 2, y, (right - left) / 2, 22), Qt::AlignRight | Qt::AlignVCenter, l.value);
            y += 24;
        }
    }
};

// The statistics hang on the root group as its object. Null comes back for no report, no tree, or
// a root that carries another kind of object.
std::shared_ptr<StatisticsReportDTO> statisticsRecord(const CustomReportPtr& report)
{
    const auto root = report ? report->transactionsRootGroup() : nullptr;
    return root ? std::dynamic_pointer_cast<StatisticsReportDTO>(root->groupObject()) : nullptr;
}

} // namespace

void CustomReportStatisticsTableViewController::reloadTableView()
{
    m_rows.setHasChartRow(false);
    m_rows.rebuild();
    if (tableView())
        tableView()->reloadData();
}

long CustomReportStatisticsTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    // The whole sheet is a single tall cell, whatever the row list holds.
    return 1;
}

QString CustomReportStatisticsTableViewController::identifierForRow(long)
{
    return QStringLiteral("CustomReportStatisticsTableViewCell");
}

View* CustomReportStatisticsTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier != QLatin1String("CustomReportStatisticsTableViewCell"))
        return nullptr;
    return new StatisticsSheetCell({0, 0, tableView() ? tableView()->width() : 600, kSheetHeight});
}

void CustomReportStatisticsTableViewController::updateCellViewForDisplay(View* cell, const IndexPath&)
{
    auto* sheet = dynamic_cast<StatisticsSheetCell*>(cell);
    const auto record = statisticsRecord(report());
    if (!sheet)
        return;
    // Without a record the lines are emptied, so the sheet does not go on showing those of a
    // former report.
    sheet->lines = record ? statisticsLines(*record) : std::vector<StatisticsLine>{};
    sheet->setNeedsDisplay();
}

double CustomReportStatisticsTableViewController::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&)
{
    return kSheetHeight;
}

// ---- grid ---------------------------------------------------------------------------------------

GridShape gridShape(const CustomReport& report, bool showSigns)
{
    GridShape shape;
    const auto root = report.transactionsRootGroup();
    if (!root || root->subGroupesArray().empty())
        return shape;
    const auto& rows = root->subGroupesArray();
    // The first group alone provides the column titles. Cells are matched to them by position and
    // not by name, so all groups must list their subgroups in the same order.
    for (const auto& sub : rows.front()->subGroupesArray())
        shape.columnTitles << sub->groupName;
    for (const auto& g : rows) {
        GridShape::Row row{g->groupName, g->groupColor, {}};
        const auto& cells = g->subGroupesArray();
        // Every row gets as many values as there are titles: with 12 columns and 10 cells the last
        // two are blank, and cells beyond the titles are left out.
        for (int c = 0; c < shape.columnTitles.size(); ++c)
            row.values << (size_t(c) < cells.size() ? cells[size_t(c)]->stringFromParamNamed(QStringLiteral("AMOUNT"), showSigns) : QString());
        shape.rows.push_back(row);
    }
    return shape;
}

namespace {

class GridRowCell : public TLTableViewCell {
public:
    using TLTableViewCell::TLTableViewCell;
    QString name;
    QColor color;
    QStringList values;
    bool header = false;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override
    {
        using G = CustomReportGridTableViewController;
        QPainter& p = ctx.painter();
        const double h = height();
        p.fillRect(QRectF(0, 0, width(), h), header ? kHeaderGrey : QColor(Qt::white));
        p.setPen(QColor(220, 220, 220));
        p.drawLine(QPointF(0, h - 0.5), QPointF(width(), h - 0.5));
        double x = 8;
        // A default QColor is invalid, so the title row, which is given one, has no colour mark
        // and its text starts further left.
        if (color.isValid() && color.alpha() > 0) {
            p.fillRect(QRectF(x, 8, 6, h - 16), color);
            x += 14;
        }
        p.setPen(kDarkGrey);
        p.setFont(platform::ui::systemFont(13, header));
        p.drawText(QRectF(x, 0, G::kRowHeaderWidth - x - 4, h), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(name, Qt::ElideRight, int(G::kRowHeaderWidth - x - 4)));
        for (int c = 0; c < values.size(); ++c) {
            // Columns have a fixed width and start after the row header, column c at
            // kRowHeaderWidth + c * kColumnWidth. The 8 units taken off separate a right-aligned
            // value from the next column.
            const QRectF r(G::kRowHeaderWidth + c * G::kColumnWidth, 0, G::kColumnWidth - 8, h);
            p.drawText(r, (header ? Qt::AlignHCenter : Qt::AlignRight) | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(values[c], Qt::ElideRight, int(r.width())));
        }
    }
};

} // namespace

void CustomReportGridTableViewController::reloadTableView()
{
    // The shape is a snapshot: the table draws from it and not from the tree. A changed report or
    // sign setting shows only after another reload.
    m_shape = report() ? gridShape(*report(), userShowsMinusSign()) : GridShape{};
    if (tableView()) {
        // The table is widened until all columns fit and can then be scrolled sideways. The larger
        // of the two widths is taken, so few columns do not make it narrower than it is.
        tableView()->setWidth(std::max(tableView()->width(), kRowHeaderWidth + kColumnWidth * m_shape.columnTitles.size()));
        tableView()->reloadData();
    }
}

// Hands over the top groups straight from the tree, as the grid's own rows are formatted texts.
// The title row is not among them.
std::vector<TLModelItem> CustomReportGridTableViewController::exportUserData() const
{
    std::vector<TLModelItem> out;
    if (const auto root = report() ? report()->transactionsRootGroup() : nullptr)
        for (const auto& g : root->subGroupesArray())
            out.emplace_back(ObjectPtr(g));
    return out;
}

long CustomReportGridTableViewController::tableViewNumberOfRowsInSection(platform::ui::TableView*, long)
{
    // The column titles take the first row.
    return m_shape.rows.empty() && m_shape.columnTitles.isEmpty() ? 0 : long(m_shape.rows.size()) + 1;
}

QString CustomReportGridTableViewController::identifierForRow(long row)
{
    // Both identifiers lead to the same class but keep separate reuse queues, so a title cell
    // comes back as a title cell.
    return row == 0 ? QStringLiteral("CustomReportGridHeader") : QStringLiteral("CustomReportGridTableViewCell");
}

View* CustomReportGridTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (auto* table = tableView())
        if (View* reused = table->dequeueReusableCellWithIdentifier(identifier))
            return reused;
    return new GridRowCell({0, 0, tableView() ? tableView()->width() : 600, kRowHeight});
}

void CustomReportGridTableViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    auto* c = dynamic_cast<GridRowCell*>(cell);
    if (!c)
        return;
    // Set on every display, because the drawing takes its background, font and alignment from this
    // flag.
    c->header = path.row == 0;
    if (c->header) {
        c->name.clear();
        c->color = QColor();
        c->values = m_shape.columnTitles;
    } else if (size_t(path.row - 1) < m_shape.rows.size()) {
        // Row 0 holds the titles, so table row 3 shows rows[2]. A number past the end leaves the
        // cell's former content in place.
        const auto& row = m_shape.rows[size_t(path.row - 1)];
        c->name = row.name;
        c->color = row.color;
        c->values = row.values;
    }
    c->setNeedsDisplay();
}

double CustomReportGridTableViewController::tableViewHeightForRowAtIndexPath(platform::ui::TableView*, const IndexPath&)
{
    return kRowHeight;
}

} // namespace reports
