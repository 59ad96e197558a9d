/*
 * Shows a list of transactions as a one-column table in which month headings and warning rows
 * stand between the transactions, and the host may own table row 0. Rows come from the model into
 * m_rows; a table row is turned into an index there, its kind picks an identifier, and the
 * identifier picks how the cell is made and filled. The selected row is drawn taller, so a change
 * of selection is followed by a note to the table that heights changed. Clicks act after a short
 * delay and read two flags, left by the selection change and by a double click, to tell opening,
 * closing and editing apart. The accounts variant at the end reuses all this and rewrites the
 * amount and balance texts of a filled cell.
 */
#include "app/transactions/lists/TLTransactionListTableViewController.h"

#include "app/toolkit/DroppedData.h"

#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/DroppedData.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "core/manager/AfterTimers.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"
#include "platform/ui/ScrollView.h"

#include <QDataStream>
#include <QKeyEvent>
#include <QMimeData>
#include <unordered_set>

using namespace platform::ui;

namespace {

// Each identifier stands for one kind of row. identifierForRow picks it, and
// createTableCellViewForRow and updateCellViewForDisplay branch on it, so a new kind of row has to
// be handled in all three.
const QString kCustomIdentifier = QStringLiteral("CUSTOM");
const QString kWarningIdentifier = QStringLiteral("WARNING");
const QString kGroupIdentifier = QStringLiteral("kGroupTableCellIdentifier");
const QString kDefaultIdentifier = QStringLiteral("DEFAULT");
// Row views made ahead in one idle turn (each takes a fraction of a millisecond).
constexpr long kRowViewsMadeAheadPerTurn = 10;
const QColor kMonthBackground(240, 241, 244);
const QColor kMonthText(96, 100, 110);
const QColor kDarkGrey(80, 84, 92);

} // namespace

// Null and deleted transactions are left out, so the list can come out shorter than the input or
// empty. An empty list is still written to the stream and reads back as a list with no entries.
QByteArray transactionDragData(const std::vector<std::shared_ptr<Transaction>>& transactions)
{
    QStringList gids;
    for (const auto& t : transactions)
        if (t && !t->isDeleted())
            gids << t->GID();
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << gids;
    return data;
}

// Bytes that do not hold a string list give an empty list, so a caller cannot tell them from a
// drag that carried no transactions.
QStringList transactionGIDsFromDragData(const QByteArray& data)
{
    return dropped_data::stringList(data).value_or(QStringList{});
}

// ---------------------------------------------------------------------------
// TLTransactionListTableView

TLTransactionListTableView::TLTransactionListTableView(TLTransactionListTableViewController* list, const Rect& frame)
    : TLDynamicTableView(frame), m_list(list)
{
}

// Keys are offered in a fixed order: first to the options popover, then to the list's own
// shortcuts, last to the base table. A key taken at one stage goes no further, so while the
// popover takes the arrows the selection stays put.
void TLTransactionListTableView::keyPressEvent(QKeyEvent* e)
{
    // The open options popover is driven from here: the list keeps the focus.
    if (m_list && m_list->optionsSelectPopover() && m_list->optionsSelectPopover()->routeKeyEvent(e, false))
        return;
    // The keypad flag is masked out because Qt sets it on keypad keys, such as the keypad's Enter.
    // With Shift, Control or another modifier held, the key falls through to the base table.
    if (m_list && !(e->modifiers() & ~Qt::KeypadModifier)) {
        if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
            m_list->moveSelection(e->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            m_list->editSelectedRow();
            return;
        }
        if (e->key() == Qt::Key_Space) {
            m_list->showOptionsOfSelectedRow();
            return;
        }
    }
    TLDynamicTableView::keyPressEvent(e);
}

// The popover is offered the release as well as the press, with the second argument telling the
// two apart.
void TLTransactionListTableView::keyReleaseEvent(QKeyEvent* e)
{
    if (m_list && m_list->optionsSelectPopover() && m_list->optionsSelectPopover()->routeKeyEvent(e, true))
        return;
    TLDynamicTableView::keyReleaseEvent(e);
}

// Drags the one row that rowToDrag names, whatever else is selected. False means no drag was
// started; once one has run the answer is true, whether or not the drop was accepted.
bool TLTransactionListTableView::mouseDragged(const MouseEvent& e)
{
    const long row = m_list ? rowToDrag(e) : -1;
    if (row < 0)
        return false;
    // A heading, a warning or the host's section yields no transaction, which ends the drag before
    // it starts.
    const auto transactions = m_list->transactionsForTableRows({row});
    if (transactions.empty())
        return false;
    // A cancelled or refused drag ends where it is: nothing slides back.
    runRowDrag(kTransactionDragPasteBoardType, transactionDragData(transactions), Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    return true;
}

// ---------------------------------------------------------------------------
// TLTransactionListTableViewController

TLTransactionListTableViewController::TLTransactionListTableViewController(const QString& nibName) : TLBaseTransactionTableViewController(nibName) {}

TLTransactionListTableViewController::~TLTransactionListTableViewController() = default;

View* TLTransactionListTableViewController::buildView()
{
    auto* root = new TLView({0, 0, 600, 400});
    root->setBackgroundColor(Qt::white);
    auto* scroll = new ScrollView({0, 0, 600, 400});
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    auto* table = new TLTransactionListTableView(this, Rect());
    table->setAutoresizingMask(18);
    auto column = std::make_unique<platform::ui::TableColumn>(QStringLiteral("firstColumn"));
    // So large a maximum leaves the column in effect unbounded, and as the last column it can
    // follow the table to any width.
    column->setMaxWidth(1e12);
    column->setResizingMask(platform::ui::TableColumn::AutoresizingMask);
    table->addTableColumn(std::move(column));
    table->setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::LastColumnOnly);
    // The selected row shows as an open cell, not as a highlight.
    table->setSelectionHighlightStyle(TableViewSelectionHighlightStyle::None);
    table->setBackgroundColor(Qt::white);
    table->setSeparatorStyle(0);
    setTableView(table);
    scroll->setDocumentView(table);
    root->addSubview(scroll);

    // The month of the top row, over the list's top edge.
    m_floatingMonth = TextField::label(QString(), {0, 375, 600, 25});
    // The label lies over the rows and is added after the scroll view, so it needs a background of
    // its own to keep the text beneath from showing through.
    m_floatingMonth->setDrawsBackground(true);
    m_floatingMonth->setBackgroundColor(kMonthBackground);
    m_floatingMonth->setTextColor(kMonthText);
    m_floatingMonth->setFont(systemFont(12, true));
    // The origin is at the bottom: 375 plus a height of 25 meets the root's top edge at 400. The
    // flexible margin below keeps the label at that edge when the root grows.
    m_floatingMonth->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    // Stays hidden until updateFloatingMonth finds a month to put in it.
    m_floatingMonth->setHidden(true);
    root->addSubview(m_floatingMonth);
    return root;
}

void TLTransactionListTableViewController::viewDidLoad()
{
    TLBaseTransactionTableViewController::viewDidLoad();
    if (TLDynamicTableView* table = tableView()) {
        table->setBackgroundColor(Qt::white);
        table->setSeparatorStyle(0);
    }
    m_comesFromSelectionDirectly = false;
    m_doubleClickedJustNow = false;
    // The row views of a screenful, made on idle turns before the first
    // rows come, so that the turn that shows them only fills them.
    QPointer<TLTransactionListTableViewController> self(this);
    // Two idle turns of at most ten views each, so that neither turn runs long. The guarded
    // pointer covers a controller destroyed before its turn comes.
    for (int part = 0; part < 2; ++part)
        loop_turns::whenIdle([self] {
            if (self)
                self->prepareRowViews(kRowViewsMadeAheadPerTurn);
        });
}

void TLTransactionListTableViewController::prepareRowViews(long atMost)
{
    TLDynamicTableView* table = tableView();
    // Once rows hold views, the pool fills from them.
    if (!table || table->rowViewCount() > table->pooledViewCount())
        return;
    // The table's own frame is as tall as its rows: none yet.
    ScrollView* scroll = table->enclosingScrollView();
    // The scroll view's content height tells how much can show; the visible part of the table
    // stands in when there is no scroll view.
    const double height = scroll ? scroll->contentSize().height : table->visibleRect().height();
    // One more than the rounded-up count, since a scrolled list can show a cut row at both its top
    // and its bottom. If closed rows were 50 high, a height of 400 would give 8 + 1 = 9. The
    // table's pool limit caps the result.
    const long fit = std::min(table->poolLimit(), long(std::ceil(height / TLTransactionViewCell::closedHeight)) + 1);
    // The pool is counted afresh on each call, so a later turn asks just for the shortfall: with a
    // fit of 14 and 10 already pooled, it asks for 4.
    prepareReusableCells(kDefaultIdentifier, std::min(atMost, fit - table->pooledViewCount()));
}

// Expects the visible rows to be placed and filled already, since it measures the texts their
// labels hold at the time of the call.
void TLTransactionListTableViewController::prepareFirstPaint()
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    // What the labels of the placed rows come to in their widths (measured
    // and elided once, then kept) and their lines laid out, before the
    // paint that draws them.
    for (View* cell : table->visibleCells()) {
        if (!cell || cell->isHidden())
            continue;
        for (TextField* label : cell->findChildren<TextField*>()) {
            // Asks whether the label would show if its cell did, which holds even when the window
            // is not on screen yet. A plain visibility test would skip every label at that point.
            if (!label->isVisibleTo(cell))
                continue;
            QFont font;
            // displayedText also hands back the font that goes with the text; the two are passed
            // on together, because a layout prepared for another font would be of no use to the
            // paint.
            const QString shown = label->displayedText(&font);
            if (!shown.isEmpty())
                DrawContext::prepareText(shown, font, *label);
        }
    }
}

// Makes one row per model item in the model's order, so a position in the result is also the
// position in the list of items taken here.
std::vector<TransactionListRow> TLTransactionListTableViewController::rowsFromModel() const
{
    std::vector<TransactionListRow> out;
    const auto items = transactionsModel().transactions();
    out.reserve(items->size());
    for (const auto& item : *items)
        out.push_back(rowOfItem(item));
    return out;
}

// The base class keeps the field itself, while the model is told just whether the sort is by date.
// Both have to change together.
void TLTransactionListTableViewController::setSortByFieldName(const QString& field)
{
    TLBaseTransactionTableViewController::setSortByFieldName(field);
    transactionsModel().setIsSortByDate(field == QLatin1String("date"));
}

void TLTransactionListTableViewController::setIsAscending(bool ascending)
{
    TLBaseTransactionTableViewController::setIsAscending(ascending);
    transactionsModel().setIsAscending(ascending);
}

// Brackets the base class's rebuild of the rows in one table update. The base call runs without a
// table too, so the rows are kept current before the view exists.
void TLTransactionListTableViewController::updateTransactionsArray()
{
    TLDynamicTableView* table = tableView();
    if (table)
        table->beginUpdates();
    TLBaseTransactionTableViewController::updateTransactionsArray();
    if (table) {
        table->endUpdates();
        // Lays the rows out at once, because updateFloatingMonth next reads which rows are visible
        // and would otherwise work from the old layout.
        table->tile();
    }
    updateFloatingMonth();
}

// Gives 1 when the host has a section of some height and 0 otherwise. The host is asked anew each
// time, so when its section appears or goes, the table rows of all transactions shift by one; do
// not keep a table row across such a change.
long TLTransactionListTableViewController::tableRowOffset() const
{
    TLBaseTransactionTableViewControllerDelegate* host = delegate();
    return host && host->heightOfCustomSection(const_cast<TLTransactionListTableViewController*>(this)) > 0 ? 1 : 0;
}

QString TLTransactionListTableViewController::identifierForRow(long tableRow)
{
    // Tested before the index is worked out, because the host's row has no entry in m_rows.
    if (tableRow == 0 && tableRowOffset() == 1)
        return kCustomIdentifier;
    const long index = rowIndexForTableRow(tableRow);
    // A row outside the list gets an empty identifier, for which createTableCellViewForRow makes
    // no view.
    if (index < 0 || size_t(index) >= m_rows.size())
        return QString();
    const TransactionListRow& row = m_rows[size_t(index)];
    if (isWarningRow(row) || isNullGroupRow(row))
        return kWarningIdentifier;
    if (isMonthRow(row))
        return kGroupIdentifier;
    return kDefaultIdentifier;
}

// Sets up the looks that depend on the kind of row alone, since the cell may later serve another
// row of that kind. Texts are set in updateCellViewForDisplay. The cell for the host's section is
// left unstyled here.
View* TLTransactionListTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    if (identifier == kDefaultIdentifier)
        return new TLTransactionListTableViewCell();
    auto* cell = new TLTableViewCell({0, 0, 600, 25});
    if (!cell->textLabel()) {
        auto* label = TextField::label(QString(), {14, 3, 560, 19});
        label->setAutoresizingMask(View::WidthSizable);
        cell->addSubview(label);
        cell->setTextLabel(label);
    }
    if (identifier == kGroupIdentifier) {
        cell->setBackgroundColor(kMonthBackground);
        cell->textLabel()->setFont(systemFont(12, true));
        cell->textLabel()->setTextColor(kMonthText);
    } else if (identifier == kWarningIdentifier) {
        cell->setBackgroundColor(Qt::white);
        cell->textLabel()->setFont(systemFont(13));
        cell->textLabel()->setTextColor(kDarkGrey);
        cell->textLabel()->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    }
    return cell;
}

void TLTransactionListTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    const long tableRow = path.row;
    const QString id = identifierForRow(tableRow);
    if (id == kCustomIdentifier) {
        // The host's section view lives in this row.
        if (TLBaseTransactionTableViewControllerDelegate* host = delegate()) {
            // The host has a single section view, and a view has one parent, so adding it here
            // takes it out of any cell that held it before. The parent test skips the work when it
            // is already in place.
            if (View* section = host->sectionView(); section && section->superview() != view) {
                section->setFrame(view->bounds());
                view->addSubview(section);
            }
        }
        return;
    }
    const long index = rowIndexForTableRow(tableRow);
    if (index < 0 || size_t(index) >= m_rows.size())
        return;
    if (id == kDefaultIdentifier) {
        if (auto* cell = dynamic_cast<TLTransactionListTableViewCell*>(view))
            setTransactionForCellView(cell, tableRow);
        return;
    }
    auto* cell = dynamic_cast<TLTableViewCell*>(view);
    if (!cell || !cell->textLabel())
        return;
    // Rows other than months that reach this point share the one notice about filtered
    // transactions.
    if (const auto* month = std::get_if<TransactionListMonthRow>(&m_rows[size_t(index)]))
        cell->textLabel()->setStringValue(month->name);
    else
        cell->textLabel()->setStringValue(LSTR(QStringLiteral("ALERT_SEARCH_TRANSACTIOS_FILTERED")));
}

// Fills a cell in a fixed order: relations are loaded first, then the cell gets its row and
// context, then its texts, and updateCell comes last so that a subclass can replace texts already
// set.
void TLTransactionListTableViewController::setTransactionForCellView(TLTransactionListTableViewCell* cell, long tableRow)
{
    const long index = rowIndexForTableRow(tableRow);
    if (index < 0 || size_t(index) >= m_rows.size())
        return;
    if (isWarningRow(m_rows[size_t(index)])) {
        logMessage("General", LogLevel::Info, "Program error setTransactionForCellView.");
        return;
    }
    if (TLDynamicTableView* table = tlDynamicTableView()) {
        // What the cells read of their rows' relations, for the rows about
        // to be drawn at once instead of a query per row and relation.
        const RowRange shown = table->visibleRows();
        // While the table is being laid out there may be no visible range yet; the request then
        // centres on this row with a length of 0.
        const bool placed = shown.location != (unsigned long)NotFound && shown.length > 0;
        RowRelations what;
        what.payee = what.images = what.lines = what.tags = true;
        // Budget links are asked for just when a budget is set, which spares the load for lists
        // without one.
        what.budgetLinks = budget() != nullptr;
        loadRelationsNear(tableRow, placed ? long(shown.location) : tableRow, placed ? long(shown.length) : 0, what);
    }
    cell->setDelegate(this);
    cell->setTransactionRow(m_rows[size_t(index)]);
    cell->setBudget(budget());
    cell->setRow(tableRow);
    cell->fillAllData();
    if (transactionSearchInAllAccounts()) {
        const TransactionRowReader row(m_rows[size_t(index)]);
        if (auto account = row.account()) {
            const QString text = QStringLiteral("%1: %2 (%3)").arg(LSTR(QStringLiteral("LBL_RECONCILE_LBL1")), account->name(), account->currencyName());
            // The account line goes into the first hidden label out of 0, 2, 3 and 4. With 0 in
            // use and 2 hidden it takes 2; with all four in use it takes the place of label 4.
            // Label 1 is not considered.
            int at = 4;
            for (int i : {0, 2, 3, 4}) {
                if (cell->detailLabel(i)->hidden()) {
                    at = i;
                    break;
                }
            }
            cell->detailLabel(at)->setStringValue(text);
            cell->detailLabel(at)->setHidden(false);
            cell->detailLabelIcon(at)->setImage(imageNamed(QStringLiteral("tl2_category_icon_014")));
            cell->detailLabelIcon(at)->setHidden(false);
        }
    }
    updateCell(cell);
}

// The height follows from the row's kind and, for a transaction, from the table's current
// selection. Code that changes the selection must therefore change it first and report the height
// change afterwards, or the old height is read again.
double TLTransactionListTableViewController::tableViewHeightOfRow(TableView*, long tableRow)
{
    if (tableRow == 0 && tableRowOffset() == 1)
        return delegate()->heightOfCustomSection(this);
    long index = rowIndexForTableRow(tableRow);
    if (index < 0)
        return TLTransactionViewCell::closedHeight;
    if (m_rows.empty())
        return TLTransactionViewCell::closedHeight;
    // Past the end: measured as the last row.
    if (size_t(index) >= m_rows.size())
        index = long(m_rows.size()) - 1;
    const TransactionListRow& row = m_rows[size_t(index)];
    // A month row with the name CellTotal is the taller one, at 40 against 25.
    if (const auto* month = std::get_if<TransactionListMonthRow>(&row))
        return month->name == QLatin1String("CellTotal") ? 40 : 25;
    if (isWarningRow(row))
        return 25;
    // The index may have been moved back to the last row above, so it is turned into a table row
    // again rather than using the argument.
    return isRowSelected(tableRowForRowIndex(index)) ? TLTransactionViewCell::openHeight : TLTransactionViewCell::closedHeight;
}

bool TLTransactionListTableViewController::tableViewIsGroupRow(long tableRow) const
{
    if (tableRow == 0 && tableRowOffset() == 1)
        return false;
    long index = rowIndexForTableRow(tableRow);
    if (m_rows.empty() || index < 0)
        return false;
    if (size_t(index) >= m_rows.size())
        index = long(m_rows.size()) - 1;
    return isMonthRow(m_rows[size_t(index)]);
}

// Headings, warnings and the host's section cannot be selected. moveSelection asks the same
// question, so the keyboard and the mouse agree on which rows to pass over.
bool TLTransactionListTableViewController::tableViewShouldSelectRow(TableView*, long tableRow)
{
    const long index = rowIndexForTableRow(tableRow);
    return index >= 0 && size_t(index) < m_rows.size() && isTransactionRow(m_rows[size_t(index)]);
}

void TLTransactionListTableViewController::moveSelection(int step)
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    const long n = table->numberOfRows();
    long row = table->selectedRow();
    // With nothing selected, a step down begins before the first row and a step up after the last,
    // so the first row tried is 0 or n - 1.
    if (row < 0)
        row = step > 0 ? -1 : n;
    // Steps on until a row can be selected. From row 3, with a month heading at 4, a step down
    // lands on 5. If no such row is left in that direction, the selection stays as it was.
    for (long next = row + step; next >= 0 && next < n; next += step) {
        if (tableViewShouldSelectRow(table, next)) {
            table->selectRowIndexes({next}, false);
            table->scrollRowToVisible(next);
            return;
        }
    }
}

bool TLTransactionListTableViewController::isRowSelected(long tableRow) const
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return false;
    // Asked of every row when the table lays them out: no copy of the
    // selection.
    const long selected = table->selectedRow();
    return selected >= 0 && selected == tableRow;
}

// Null when there is no table, when the table gives no view for the row, or when the view is a
// heading or warning cell, so callers have to test the result.
TLTransactionListTableViewCell* TLTransactionListTableViewController::transactionCellAt(long tableRow) const
{
    TLDynamicTableView* table = tableView();
    return table ? dynamic_cast<TLTransactionListTableViewCell*>(table->cellForRowAtIndex(tableRow)) : nullptr;
}

// An emptied selection stops after the base class's part: the flag and the remembered rows are
// left alone, and the host is not told.
void TLTransactionListTableViewController::tableViewSelectionDidChange(TableView* table)
{
    TLBaseTransactionTableViewController::tableViewSelectionDidChange(table);
    const IndexSet selected = table->selectedRowIndexes();
    if (selected.empty())
        return;
    const long tableRow = *selected.begin();
    const long index = rowIndexForTableRow(tableRow);
    if (index < 0 || size_t(index) >= m_rows.size() || !isTransactionRow(m_rows[size_t(index)]))
        return;
    // Tells the delayed click handler that the row was selected just now. Without it, the click
    // that opened a row would find it selected and close it again.
    m_comesFromSelectionDirectly = true;
    setSelectedCellRowIndex(selected);
    // The selection has already changed here, so the table gets the open height when it asks
    // again.
    table->beginUpdates();
    table->noteHeightOfRowsWithIndexesChanged(selected);
    table->endUpdates();
    if (delegate())
        delegate()->transactionDidSelected(transactionAtRowIndex(index));
}

void TLTransactionListTableViewController::tableViewClickedRow(TableView*, long tableRow)
{
    // Later, so that a double click, which sets its flag first, wins.
    QPointer<TLTransactionListTableViewController> self(this);
    TLDelayedPerform::perform(0.2, [self, tableRow] {
        if (self)
            self->singleClickActionWhichIsCalledAfterDelayWithClickedRow(tableRow);
    });
}

// The flag is set even when no edit follows, as in a read-only list or on a heading, so the
// pending single click is dropped in those cases too.
void TLTransactionListTableViewController::tableViewDoubleClickRow(TableView*, long tableRow)
{
    m_doubleClickedJustNow = true;
    const long index = rowIndexForTableRow(tableRow);
    if (tableRow >= 0 && !isReadOnly() && isTransactionRowIndex(index))
        doEdit(transactionAtRowIndex(index));
    m_comesFromSelectionDirectly = false;
}

void TLTransactionListTableViewController::singleClickActionWhichIsCalledAfterDelayWithClickedRow(long tableRow)
{
    // The flag is used up by the first delayed click that sees it, so a later single click works
    // as usual.
    if (m_doubleClickedJustNow) {
        m_doubleClickedJustNow = false;
        return;
    }
    TLDynamicTableView* table = tableView();
    const long index = rowIndexForTableRow(tableRow);
    if (table && tableRow >= 0 && isTransactionRowIndex(index)) {
        TLTransactionListTableViewCell* cell = transactionCellAt(tableRow);
        // A row not yet selected, or selected by this very click, is opened; one that was selected
        // before is closed. First click: the selection change sets the flag, so the row opens.
        // Second click on the same row: no selection change, the flag is clear, and the row
        // closes.
        if (!isRowSelected(tableRow) || m_comesFromSelectionDirectly) {
            if (cell)
                cell->setSelected(true, false);
            if (!table->isRowSelected(tableRow))
                table->selectRowIndexes({tableRow}, false);
            table->beginUpdates();
            table->noteHeightOfRowsWithIndexesChanged({tableRow});
            table->endUpdates();
        } else {
            setSelectedCellRowIndex({});
            deselectCellAtIndex(tableRow);
        }
    }
    // Cleared after every single click that gets this far, so that the next click on the open row
    // counts as a closing one.
    m_comesFromSelectionDirectly = false;
}

void TLTransactionListTableViewController::deselectCellAtIndex(long tableRow)
{
    if (TLTransactionListTableViewCell* cell = transactionCellAt(tableRow))
        cell->setSelected(false, false);
    TLDynamicTableView* table = tableView();
    if (!table)
        return;
    // Must come before the height note below: the height is worked out from the table's selection,
    // and a row still selected would keep its open height.
    table->deselectRow(tableRow);
    table->beginUpdates();
    table->noteHeightOfRowsWithIndexesChanged({tableRow});
    table->endUpdates();
}

// Takes the first row of the set and ignores the rest. The range is tested because
// scrollTransactionToVisible calls this after a delay, when the list may have become shorter.
void TLTransactionListTableViewController::selectRowAtIndex(const IndexSet& rows)
{
    TLDynamicTableView* table = tableView();
    if (!table || rows.empty())
        return;
    const long tableRow = *rows.begin();
    if (tableRow < 0 || tableRow >= table->numberOfRows())
        return;
    if (TLTransactionListTableViewCell* cell = transactionCellAt(tableRow))
        cell->setSelected(true, false);
    table->selectRowAtIndexPath(IndexPath::indexPathForRow(tableRow), false, 1);
    // Selecting may have set the flag through tableViewSelectionDidChange, yet no click is
    // pending. Left set, it would make the user's next click on this row keep it open instead of
    // closing it.
    m_comesFromSelectionDirectly = false;
}

// Works in three steps: scroll to the row now, select it after 0.2 seconds, and scroll again after
// one second, when the selected row has had time to take its open height and may reach past the
// edge. The delayed steps use the row number found now, not the transaction. A transaction that is
// not in the list does nothing.
void TLTransactionListTableViewController::scrollTransactionToVisible(const std::shared_ptr<Transaction>& t)
{
    finishRowFill();
    const auto at = std::find_if(m_rows.begin(), m_rows.end(), [&t](const TransactionListRow& r) { return rowHoldsTransaction(r, t.get()); });
    TLDynamicTableView* table = tableView();
    if (!t || at == m_rows.end() || !table)
        return;
    const long tableRow = tableRowForRowIndex(long(at - m_rows.begin()));
    table->scrollRowToVisible(tableRow);
    QPointer<TLTransactionListTableViewController> self(this);
    TLDelayedPerform::perform(0.2, [self, tableRow] {
        if (self)
            self->selectRowAtIndex({tableRow});
    });
    TLDelayedPerform::perform(1.0, [self, tableRow] {
        if (self && self->tableView())
            self->tableView()->scrollRowToVisible(tableRow);
    });
}

void TLTransactionListTableViewController::transactionViewCellOnHide(TLTransactionViewCell* cell)
{
    setSelectedCellRowIndex({});
    if (!cell)
        return;
    // The place is looked up from the row the cell holds, by comparing rows, and then turned into
    // a table row. If that row has left the list, there is nothing to deselect.
    const auto at = std::find(m_rows.begin(), m_rows.end(), cell->transactionRow());
    if (at != m_rows.end())
        deselectCellAtIndex(tableRowForRowIndex(long(at - m_rows.begin())));
}

void TLTransactionListTableViewController::editSelectedRow()
{
    TLDynamicTableView* table = tableView();
    // The read-only test matches the one for a double click, so the keyboard offers no way round
    // it.
    if (!table || isReadOnly())
        return;
    const long index = rowIndexForTableRow(table->selectedRow());
    if (isTransactionRowIndex(index))
        doEdit(transactionAtRowIndex(index));
}

void TLTransactionListTableViewController::showOptionsOfSelectedRow()
{
    TLDynamicTableView* table = tableView();
    if (!table || table->selectedRow() < 0)
        return;
    // Scrolling and drawing come first, because the cell is fetched from the table next and a row
    // out of sight may have no view.
    table->scrollRowToVisible(table->selectedRow());
    table->displayIfNeeded();
    // The options hang on the cell's button, or on the whole cell when the button is hidden.
    if (TLTransactionListTableViewCell* cell = transactionCellAt(table->selectedRow()))
        transactionViewCellOnOptions(cell, cell->optionButton()->hidden() ? static_cast<View*>(cell) : cell->optionButton());
}

// Rows without a transaction are passed over, so the result may be shorter than the set and its
// positions do not match the set's.
std::vector<std::shared_ptr<Transaction>> TLTransactionListTableViewController::transactionsForTableRows(const IndexSet& tableRows) const
{
    std::vector<std::shared_ptr<Transaction>> out;
    for (long tableRow : tableRows)
        if (auto t = transactionAtRowIndex(rowIndexForTableRow(tableRow)))
            out.push_back(t);
    return out;
}

void TLTransactionListTableViewController::dynamicTableViewChangedVisibleRows(TLDynamicTableView*, RowRange, RowRange)
{
    updateFloatingMonth();
    // The objects of light rows scrolled past go once nobody holds them.
    letGoOfUnheldObjects();
}

void TLTransactionListTableViewController::updateFloatingMonth()
{
    TLDynamicTableView* table = tableView();
    if (!m_floatingMonth || !table)
        return;
    const RowRange shown = table->visibleRows();
    long top = shown.location == (unsigned long)NotFound ? -1 : long(shown.location);
    // The visible part starts inside the top row: float that row's month over it.
    const Rect visible = table->visibleRect();
    // At the very top nothing floats, as the first rows show in full. The half unit keeps a tiny
    // offset from counting as scrolled.
    const bool scrolled = visible.y() > 0.5;
    QString name;
    // Walks up from the top row to the nearest month. With headings at 0 and 12 and the top row at
    // 15, it tries 15, 14, 13 and stops at 12. When the host's section is the top row the index is
    // below 0, so no month is found and the label is hidden.
    for (long i = rowIndexForTableRow(top); scrolled && i >= 0 && size_t(i) < m_rows.size(); --i) {
        if (const auto* month = std::get_if<TransactionListMonthRow>(&m_rows[size_t(i)])) {
            name = month->name;
            break;
        }
    }
    m_floatingMonth->setStringValue(name.isEmpty() ? QString() : QStringLiteral("   ") + name);
    m_floatingMonth->setHidden(name.isEmpty());
    // Keeps the label at the top edge, at y 375 for a root 400 high, and leaves 16 units free at
    // the right.
    if (View* root = view())
        m_floatingMonth->setFrame({0, root->height() - 25, root->width() - 16, 25});
}

// ---------------------------------------------------------------------------
// TLAccountsListTableViewController

TLAccountsListTableViewController::TLAccountsListTableViewController(const QString&)
    : TLTransactionListTableViewController(QStringLiteral("TLTransactionListTableViewController"))
{
}

bool TLAccountsListTableViewController::hasMixedCurrencies() const
{
    // Asked by every painted amount.
    return shownRowsHoldSeveralCurrencies();
}

// Works on the formatted text, so an amount that is shown as zero does not count as negative:
// "-0.00" gives false, "-0,05" gives true.
bool TLAccountsListTableViewController::isNegativeAmountText(const QString& text)
{
    // Optional blanks, a sign, then digits with an optional fraction; a
    // text that starts another way (a currency sign) reads as 0.
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool minus = false;
    // Besides the hyphen, the Unicode minus sign (0x2212) is accepted. A plus is stepped over and
    // leaves the answer false.
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QChar(0x2212) || text[i] == QLatin1Char('+'))) {
        minus = text[i] != QLatin1Char('+');
        ++i;
    }
    bool nonZero = false, digits = false;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit()) {
            digits = true;
            // Separators and no-break spaces are passed over once a digit has been seen, so "-1
            // 234" with such a space is read to its end. Any other character ends the number.
            nonZero = nonZero || c != QLatin1Char('0');
        } else if (!(digits && (c == QLatin1Char('.') || c == QLatin1Char(',') || c == QChar(0xA0) || c == QChar(0x202F)))) {
            break;
        }
    }
    return minus && nonZero;
}

// Runs after the cell has been filled and replaces its amount texts. With running balances on, the
// two fields trade places: amountView shows the balance and runningBalanceView shows the amount.
void TLAccountsListTableViewController::updateCell(TLTransactionListTableViewCell* cell)
{
    const TransactionRowReader row(cell->transactionRow());
    if (!row.isTransaction())
        return;
    const QString currency = row.currencyName();
    std::optional<double> balance = row.lightBalance();
    // Light rows keep the balance they carry; otherwise a stored transaction takes its balance
    // from balances(), when there is one. The value can stay unset, and the balance text is then
    // empty.
    if (!lightRows() && balances() && row.stored())
        balance = balances()->balanceForTransaction(*row.stored());
    cell->amountView()->setStringValue(NumberFormatHelper::formatTransactionCellAmount(row.amount(), currency, hasMixedCurrencies()));

    auto* f = TalloraManager::existingSharedManager();
    auto user = f ? f->getUser() : nullptr;
    auto settings = user ? user->appSettings() : nullptr;
    // Without a manager, a user or settings, the balance is not shown and the plain amount stays
    // in amountView.
    const bool showBalance = settings && settings->showRunningBalance() && !ignoreRunningBalance();
    const QColor darkGrey(80, 84, 92);
    // Follows the field that holds the amount, so that a void cheque has its amount struck through
    // and not the dash in the balance field.
    TextField* amountShownIn = cell->amountView();
    if (!showBalance) {
        cell->amountView()->setTextColor(darkGrey);
        cell->runningBalanceView()->setStringValue(QString());
    } else {
        cell->runningBalanceView()->setStringValue(NumberFormatHelper::formatTransactionCellAmount(row.amount(), currency));
        amountShownIn = cell->runningBalanceView();
        QString text;
        if (row.isVoidCheque()) {
            text = QString(QChar(0x2014));
        } else if (balance) {
            auto account = row.account();
            const bool pendingHidden = account && account->balanceDisplayMode().value_or(0) == BalanceDisplayMode::ClearedOnly &&
                                       row.status() == TransactionStatus::Uncleared;
            // An uncleared transaction in an account that counts cleared ones alone shows "-" for
            // its balance. That text has no digits, so isNegativeAmountText returns false and it
            // is not painted red.
            text = pendingHidden ? QStringLiteral("-") : NumberFormatHelper::formatTransactionRuningBalance(*balance, currency);
        }
        cell->amountView()->setStringValue(text);
        const bool red = !text.isEmpty() && !row.isVoidCheque() && isNegativeAmountText(text);
        cell->amountView()->setTextColor(red ? TLTransactionListTableViewCell::redColor() : darkGrey);
    }
    // Cells are reused, so both fields lose their line first; otherwise a void cheque's line would
    // stay on the next row shown in the cell.
    TLTransactionListTableViewCell::strikeThrough(cell->amountView(), false);
    TLTransactionListTableViewCell::strikeThrough(cell->runningBalanceView(), false);
    if (row.isVoidCheque())
        TLTransactionListTableViewCell::strikeThrough(amountShownIn, true);
    cell->updateLabels();
}
