/*
 * Turns a table's questions into calls of overridable hooks and keeps two separate row positions:
 * selectedRow_, which follows the table's selection, and selectedKeyboardRow_, which the key
 * handlers move. Row views come from the table's pool or from createTableCellViewForRow, then get
 * their frame, selected state and content in dynamicTableViewViewForRow. setTableView connects the
 * table to the controller, and the destructor undoes that. Keyboard control starts with
 * processAllEvents, which should follow setTableView because it also sets a flag on the table; it
 * ends when the list's window closes or the controller goes.
 */
#include "app/toolkit/TLTableViewController.h"

#include "app/toolkit/FloePopoverWindowController.h"
#include "app/toolkit/TLTableCell.h"

#include <QKeyEvent>

using namespace platform::ui;

namespace {
void tellSelected(View* v, bool selected, bool animated)
{
    // The cast gives null both for a null view and for a view that is no TLTableCell, so callers
    // may pass the result of a row lookup unchecked.
    if (auto* cell = dynamic_cast<TLTableCell*>(v))
        cell->setSelected(selected, animated);
}
void tellHighlight(View* v, bool on)
{
    if (auto* cell = dynamic_cast<TLTableCell*>(v))
        cell->changeBackgroundColor(on);
}
} // namespace

TLTableViewController::TLTableViewController(const QString& nibName) : TLViewController(nibName) {}

TLTableViewController::~TLTableViewController()
{
    // The table can outlive this controller, so it must not keep pointers to it. Each role is
    // cleared only if this controller still holds it, which leaves a successor in place.
    removeListenerForKeyboardEvents();
    if (tableView_) {
        if (tableView_->delegate() == this)
            tableView_->setDelegate(nullptr);
        if (tableView_->dataSource() == this)
            tableView_->setDataSource(nullptr);
    }
    tableView_ = nullptr;
}

void TLTableViewController::setTableView(TLDynamicTableView* table)
{
    tableView_ = table;
    if (table) {
        table->setDataSource(this);
        table->setDelegate(this);
    }
}

View* TLTableViewController::buildView()
{
    auto* root = new TLView({0, 0, 300, 200});
    ScrollView* scroll = createScrollViewAndTableView();
    scroll->setFrame(root->bounds());
    root->addSubview(scroll);
    return root;
}

ScrollView* TLTableViewController::createScrollViewAndTableView()
{
    auto* scroll = new ScrollView({0, 0, 100, 100});
    scroll->setHasVerticalScroller(true);
    scroll->setAutohidesScrollers(true);
    scroll->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    TLDynamicTableView* table = createTableView();
    table->setAutoresizingMask(18);
    auto column = std::make_unique<platform::ui::TableColumn>(QStringLiteral("firstColumn"));
    // The largest signed 64-bit value, in effect no upper limit on the column width.
    column->setMaxWidth(9223372036854775807.0);
    column->setWidth(table->width());
    column->setResizingMask(platform::ui::TableColumn::AutoresizingMask);
    table->addTableColumn(std::move(column));
    table->setColumnAutoresizingStyle(TableView::ColumnAutoresizingStyle::LastColumnOnly);
    // The table gets its data source and delegate before it goes into the scroll view.
    setTableView(table);
    scroll->setDocumentView(table);
    return scroll;
}

TLDynamicTableView* TLTableViewController::createTableView()
{
    return new TLDynamicTableView(Rect());
}

void TLTableViewController::clearTableBackground()
{
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(Qt::transparent);
        t->setDrawsBackground(false);
        t->setSeparatorStyle(0);
    }
}

// ---------------------------------------------------------------------------
// Overridable base behaviour

long TLTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return 0;
}

QString TLTableViewController::identifierForRow(long)
{
    return QStringLiteral("DEFAULT");
}

View* TLTableViewController::createTableCellViewForRow(long, const QString&)
{
    return nullptr;
}

void TLTableViewController::updateCellViewForDisplay(View*, const IndexPath&) {}

void TLTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath&) {}

void TLTableViewController::processRowSelection(long) {}

bool TLTableViewController::isRowSelected(long row) const
{
    return tableView_ && tableView_->isRowSelected(row);
}

double TLTableViewController::tableViewHeightForRowAtIndexPath(TableView* table, const IndexPath& path)
{
    // Zero means not measured yet. The fallback of 20 is stored before the prototype is made, so a
    // height request made while building it gets 20 instead of starting another prototype. A
    // dynamic table that is not view based stays at 20.
    if (rowHeight_ == 0) {
        rowHeight_ = 20;
        auto* dyn = dynamic_cast<TLDynamicTableView*>(table);
        if (!dyn || dyn->viewBased()) {
            // A prototype of the first row asked gives every row its height.
            std::unique_ptr<View> prototype(createTableCellViewForRow(path.row, identifierForRow(path.row)));
            // The prototype is only measured and then deleted; it never enters the pool or the
            // count of created cells. If it is 44 high, later calls answer 44 for whatever row
            // they ask about.
            if (prototype)
                rowHeight_ = prototype->frame().height();
        }
    }
    return rowHeight_;
}

View* TLTableViewController::dynamicTableViewViewForRow(TLDynamicTableView* table, long row)
{
    const QString id = identifierForRow(row);
    // A view of the same kind from the table's pool before a new one.
    View* v = table ? table->dequeueReusableCellWithIdentifier(id) : nullptr;
    if (!v) {
        v = createTableCellViewForRow(row, id);
        if (!v)
            return nullptr;
        ++createdCells_;
        // The identifier is what a later dequeue asks for, so a new view is tagged with the same
        // one it was requested under.
        setViewIdentifier(v, id);
    }
    v->setFrame(table ? table->rectOfRow(row) : Rect());
    tellSelected(v, isRowSelected(row), false);
    // A recycled view keeps no cursor highlight of its earlier row.
    tellHighlight(v, false);
    // Filling comes last, so an override finds the frame and the selected state already set. It
    // must reset whatever an earlier row left in a reused view.
    updateCellViewForDisplay(v, IndexPath::indexPathForRow(row));
    return v;
}

long TLTableViewController::prepareReusableCells(const QString& identifier, long count)
{
    TLDynamicTableView* table = tableView();
    if (!table)
        return 0;
    long made = 0;
    for (; made < count; ++made) {
        // These views belong to no row yet, so overrides of createTableCellViewForRow must accept
        // row -1 here. A null result ends the loop, and the answer is then the number made so far.
        View* v = createTableCellViewForRow(-1, identifier);
        if (!v)
            break;
        ++createdCells_;
        setViewIdentifier(v, identifier);
        table->addReusableView(v);
    }
    return made;
}

// ---------------------------------------------------------------------------
// Table protocol

long TLTableViewController::numberOfRowsInTableView(TableView* table)
{
    return tableViewNumberOfRowsInSection(table, 0);
}

double TLTableViewController::tableViewHeightOfRow(TableView* table, long row)
{
    return tableViewHeightForRowAtIndexPath(table, IndexPath::indexPathForRow(row));
}

void TLTableViewController::tableViewSelectionDidChange(TableView* t)
{
    const IndexSet rows = t->selectedRowIndexes();
    TLDynamicTableView* own = tableView_;
    if (!rows.empty()) {
        const long r = *rows.begin();
        // The hook runs before selectedRow_ changes, so inside it selectedRow() still answers the
        // earlier row. Turning respondToSelectionChange_ off silences only this call; the look and
        // selectedRow_ still follow the table.
        if (respondToSelectionChange_)
            tableViewDidSelectRowAtIndexPath(t, IndexPath::indexPathForRow(r));
        // Going from row 2 to row 5, row 2 loses its selected look and has its height noted as
        // changed, then row 5 gets the same treatment with the look switched on. Choosing the same
        // row again skips this first half.
        if (selectedRow_ >= 0 && selectedRow_ != r && own) {
            tellSelected(own->cellForRowAtIndexPath(IndexPath::indexPathForRow(selectedRow_)), false, true);
            t->noteHeightOfRowsWithIndexesChanged({selectedRow_});
        }
        selectedRow_ = r;
        if (own)
            tellSelected(own->cellForRowAtIndexPath(IndexPath::indexPathForRow(r)), true, true);
        t->noteHeightOfRowsWithIndexesChanged({r});
    } else {
        if (selectedRow_ >= 0 && own) {
            if (View* v = own->cellForRowAtIndexPath(IndexPath::indexPathForRow(selectedRow_))) {
                tellSelected(v, false, true);
                t->noteHeightOfRowsWithIndexesChanged({selectedRow_});
            }
        }
        selectedRow_ = -1;
    }
}

// ---------------------------------------------------------------------------
// Keyboard

void TLTableViewController::processAllEvents()
{
    if (tableView_)
        tableView_->setControllerKeyProcessing(true);
    addListenerForKeyboardEvents();
}

bool TLTableViewController::eventIsForThisList(Window* window) const
{
    if (!window || !tableView_ || tableView_->window() != window || !window->isVisible())
        return false;
    // A popover that routes its keys into this list drives it itself.
    if (auto* pc = dynamic_cast<FloePopoverWindowController*>(window->windowController())) {
        // Only a popover whose routing target is this very list is left out; in a popover that
        // routes its keys elsewhere, the monitor still serves the list.
        if (pc->keyRoutingTarget() == this)
            return false;
    }
    return true;
}

void TLTableViewController::addListenerForKeyboardEvents()
{
    // One monitor per controller: a second one would move the cursor twice for each key.
    if (eventListener_)
        return;
    QPointer<TLTableViewController> self(this);
    eventListener_ = KeyEventMonitor::addLocalMonitor(KeyEventMonitor::KeyUp, [self](QKeyEvent* e, Window* w, bool) {
        if (!self || !self->eventIsForThisList(w))
            return false;
        // The monitor goes when the window that shows the list closes.
        if (self->listenedWindow_ != w) {
            // The table may have had no window when listening began, or may have moved since. The
            // old connection has to go first, or closing the former window would end the monitor
            // for the new one.
            disconnect(self->windowClosed_);
            self->listenedWindow_ = w;
            self->windowClosed_ = connect(w, &Window::didClose, self, [self] {
                if (self)
                    self->removeListenerForKeyboardEvents();
            });
        }
        if (isShiftAlone(e))
            return false;
        switch (keyCodeOf(e)) {
        case KeyCodeUpArrow: self->keyPressed_ArrowUp(); break;
        case KeyCodeDownArrow: self->keyPressed_ArrowDown(); break;
        case KeyCodeReturn: self->keyPressed_Enter(); break;
        case KeyCodeTab: self->keyPressed_TAB(); break;
        case KeyCodeSpace: self->keyPressed_Space(); break;
        default: break;
        }
        return false;  // the event goes on unchanged
    });
    // With a window already there the close is watched at once, so the monitor also goes if no key
    // was ever pressed.
    if (tableView_ && tableView_->window()) {
        Window* w = tableView_->window();
        listenedWindow_ = w;
        windowClosed_ = connect(w, &Window::didClose, this, [this] { removeListenerForKeyboardEvents(); });
    }
}

void TLTableViewController::removeListenerForKeyboardEvents()
{
    // Can be called repeatedly: disconnecting an ended connection and resetting an empty token do
    // nothing. Afterwards processAllEvents can install a new monitor.
    disconnect(windowClosed_);
    listenedWindow_ = nullptr;
    eventListener_.reset();
}

void TLTableViewController::keyPressed_TAB()
{
    // Tab only starts the cursor at the first row; once there is a cursor it changes nothing.
    if (selectedKeyboardRow_ < 0) {
        selectedKeyboardRow_ = 0;
        redrawKeyboardCursor();
    }
}

void TLTableViewController::keyPressed_ArrowDown()
{
    const long n = tableView_ ? tableView_->numberOfRows() : 0;
    // In a list of three rows the cursor goes from -1 to 0, 1, 2 and then stays at 2. If the list
    // has shrunk to four rows while the cursor was at 8, the last branch brings it back to 3.
    if (selectedKeyboardRow_ < 0)
        selectedKeyboardRow_ = 0;
    else if (selectedKeyboardRow_ < n - 1)
        ++selectedKeyboardRow_;
    else
        selectedKeyboardRow_ = n - 1;
    redrawKeyboardCursor();
}

void TLTableViewController::keyPressed_ArrowUp()
{
    if (selectedKeyboardRow_ < 1)
        selectedKeyboardRow_ = 0;
    else
        --selectedKeyboardRow_;
    redrawKeyboardCursor();
}

void TLTableViewController::keyPressed_Enter()
{
    processRowSelection(selectedKeyboardRow_);
}

void TLTableViewController::keyPressed_Space()
{
    const long n = tableView_ ? tableView_->numberOfRows() : 0;
    // The range test drops a missing cursor and one left beyond the end of a shortened list. The
    // hook is called directly, so neither selectedRow_ nor respondToSelectionChange_ plays a part.
    if (selectedKeyboardRow_ >= 0 && selectedKeyboardRow_ < n)
        tableViewDidSelectRowAtIndexPath(tableView_, IndexPath::indexPathForRow(selectedKeyboardRow_));
}

void TLTableViewController::redrawKeyboardCursor()
{
    // The cursor has already moved when this runs and its earlier row is not stored, so the
    // highlight is taken from all visible cells before the new row gets it.
    if (!tableView_)
        return;
    // Only rows that hold a view can show the highlight.
    for (View* v : tableView_->visibleCells())
        tellHighlight(v, false);
    tellHighlight(tableView_->cellForRowAtIndex(selectedKeyboardRow_), true);
    tableView_->scrollRowToVisible(selectedKeyboardRow_);
    tableView_->reloadData();
}

void TLTableViewController::setContentSizeForViewInPopover(Size s)
{
    // The stored size; the table, not the controller's view, takes the frame size.
    TLViewController::setContentSizeForViewInPopover(s);
    if (tableView_) {
        tableView_->setFrameSize(s);
        // Only a single column can take the whole width; with several, their widths are left
        // alone.
        if (tableView_->numberOfColumns() == 1)
            tableView_->tableColumns().front()->setWidth(s.width);
    }
}
