/*
 * Keeps the store's budgets as rows and reports what the user does with them to a delegate. Store
 * events end in reloadData, which refills budgets_ and restores the selection, or in lighter
 * reloads that only redraw rows; all of them do nothing during an import. A click reaches the
 * delegate, while selections made by code or arrow keys go through selectBudget, which tells
 * nobody. A row drag carries only a row number: the table turns the drop point into a gap between
 * rows, and acceptDropOfRow turns that gap into a display position for the store.
 */
#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"

#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"

#include <QDragEnterEvent>
#include <algorithm>
#include <QMimeData>
#include <QPointer>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::TableView;

namespace {
const double kRowHeight = SideBarBudgetsTableViewCell::kHeight;
}

// ---------------------------------------------------------------------------
// Dragging rows

SideBarBudgetsTableView::SideBarBudgetsTableView(SideBarBudgetsTableViewController* list) : TLDynamicTableView(Rect()), m_list(list)
{
    setAcceptDrops(true);
}

// Answers with a gap, from 0 above the first row to the row count below the last. If row 1 spans
// 70 to 140, its middle is 105: a point at 90 gives gap 1, one at 120 gives gap 2.
long SideBarBudgetsTableView::dropRowForPoint(Point p) const
{
    const long row = rowAtPoint(p);
    if (row < 0)
        return numberOfRows();
    // The lower half of a row drops below it.
    return p.y > rectOfRow(row).midY() ? row + 1 : row;
}

bool SideBarBudgetsTableView::mouseDragged(const platform::ui::MouseEvent& e)
{
    const long row = m_list ? rowToDrag(e) : -1;
    if (row < 0)
        return false;
    // The row number travels as decimal text and is read back by draggedRow.
    runRowDrag(kTLBudgetPasteBoardType, QByteArray::number(qlonglong(row)), Qt::MoveAction, Qt::MoveAction);
    return true;
}

namespace {
// The dragged row of a drag from this very table, else none.
std::optional<long> draggedRow(const QDropEvent* e, const QObject* table)
{
    // A row number means something only in the table it came from, so a drag from elsewhere is
    // refused, including one from another application, whose source is null.
    if (!e->source() || e->source() != table || !e->mimeData()->hasFormat(kTLBudgetPasteBoardType))
        return std::nullopt;
    bool ok = false;
    const long row = long(e->mimeData()->data(kTLBudgetPasteBoardType).toLongLong(&ok));
    return ok ? std::optional<long>(row) : std::nullopt;
}
} // namespace

void SideBarBudgetsTableView::dragEnterEvent(QDragEnterEvent* e)
{
    // Tests whether a row was found, not its number, so row 0 is accepted too.
    if (draggedRow(e, this))
        e->acceptProposedAction();
    else
        e->ignore();
}

void SideBarBudgetsTableView::dragMoveEvent(QDragMoveEvent* e)
{
    if (draggedRow(e, this))
        e->acceptProposedAction();
    else
        e->ignore();
}

void SideBarBudgetsTableView::dropEvent(QDropEvent* e)
{
    const std::optional<long> from = draggedRow(e, this);
    if (!from || !m_list) {
        e->ignore();
        return;
    }
    const long to = dropRowForPoint(pointFromQt(e->position()));
    if (m_list->acceptDropOfRow(*from, to))
        e->acceptProposedAction();
    else
        e->ignore();
}

// ---------------------------------------------------------------------------
// The list

SideBarBudgetsTableViewController::SideBarBudgetsTableViewController() : TLTableViewController(QStringLiteral("SideBarBudgetsTableViewController")) {}

SideBarBudgetsTableViewController::~SideBarBudgetsTableViewController()
{
    ShellFacade::shared()->removeObserver(this);
}

std::unique_ptr<SideBarBudgetsTableViewController> SideBarBudgetsTableViewController::create()
{
    auto list = std::make_unique<SideBarBudgetsTableViewController>();
    list->view();
    return list;
}

TLDynamicTableView* SideBarBudgetsTableViewController::createTableView()
{
    return new SideBarBudgetsTableView(this);
}

void SideBarBudgetsTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    if (auto* root = dynamic_cast<TLView*>(view()))
        root->setBackgroundColor(QColor(45, 50, 60));
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(45, 50, 60));
        t->setDrawsBackground(false);
        t->setSeparatorStyle(0);
        t->setRowHeight(kRowHeight);
        tabLeavesList(t);
    }
    observe();
    reloadData();
    // Counted from the store, as budgets_ stays empty when the view loads during an import.
    const Size popover = popoverSizeForBudgetCount(ShellFacade::shared()->sideBarBudgets().size());
    setContentSizeForViewInPopover(popover);
    popoverFrame_ = {0, 0, popover.width, popover.height};
}

Size SideBarBudgetsTableViewController::popoverSizeForBudgetCount(size_t count)
{
    // Three budgets give 43 + 210 = 253; six would give 463 and are held at 420.
    return {270, std::min(43 + kRowHeight * double(count), 420.0)};
}

void SideBarBudgetsTableViewController::setupPopoverFrame()
{
    view()->setFrame(popoverFrame_);
}

void SideBarBudgetsTableViewController::observe()
{
    ShellFacade* f = ShellFacade::shared();
    QPointer<SideBarBudgetsTableViewController> self(this);
    auto whole = [self](const Notification&) {
        if (self)
            self->reloadData();
    };
    for (const QString& e : {tallora_events::BudgetCreated, tallora_events::BudgetDeleted, tallora_events::BudgetDisplayOrderChanged,
                             tallora_events::UserSwitched, tallora_events::AllDataDeleted, tallora_events::ImportEnded,
                             tallora_events::SyncUpdateEnded, tallora_events::LocalCurrencyChanged,
                             tallora_events::CurrencyShowSymbolChangedState})
        f->addObserver(this, e, whole);
    f->addObserver(this, tallora_events::BudgetChanged, [self](const Notification& n) {
        if (self)
            self->reloadBudgetRow(n.object);
    });
    // A transaction moves the figures of the rows, never their order.
    for (const QString& e : {tallora_events::TransactionCreated, tallora_events::TransactionChanged, tallora_events::TransactionDeleted,
                             QStringLiteral("Budget new period started")})
        f->addObserver(this, e, [self](const Notification&) {
            if (self)
                self->reloadAllRows();
        });
}

void SideBarBudgetsTableViewController::reloadData()
{
    ShellFacade* f = ShellFacade::shared();
    if (f->isImportingData())
        return;  // "Import ended" reloads
    ++fullReloads_;
    budgets_.clear();
    for (const ObjectPtr& b : f->sideBarBudgets()) {
        if (f->isLive(b))
            budgets_.push_back(b);
    }
    // A budget that has left the list must not stay selected; with no selection left, the table is
    // deselected below.
    if (selected_ && rowOfBudget(selected_) < 0)
        selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        t->reloadData();
        const long r = rowOfBudget(selected_);
        // Putting the selection back is not a user's choice, so the response is off around it;
        // otherwise a reload could reach the delegate as if a budget had been clicked.
        setRespondToSelectionChange(false);
        if (r >= 0)
            t->selectRowIndexes({r}, false);
        else
            t->deselectAll();
        setRespondToSelectionChange(true);
    }
}

void SideBarBudgetsTableViewController::reloadBudgetRow(const ObjectPtr& budget)
{
    if (ShellFacade::shared()->isImportingData())
        return;
    const long r = rowOfBudget(budget);
    // A changed budget without a row, or an event without an object, falls back to the full
    // reload.
    if (r < 0) {
        reloadData();
        return;
    }
    ++rowReloads_;
    if (TLDynamicTableView* t = tableView())
        t->reloadDataForRowIndexes({r}, {0});
}

void SideBarBudgetsTableViewController::reloadAllRows()
{
    if (ShellFacade::shared()->isImportingData() || budgets_.empty())
        return;
    ++rowReloads_;
    if (TLDynamicTableView* t = tableView()) {
        platform::ui::IndexSet rows;
        for (long r = 0; r < long(budgets_.size()); ++r)
            rows.insert(r);
        t->reloadDataForRowIndexes(rows, {0});
    }
}

// Accepts the same object or an equal id, so another object standing for the same budget still
// finds the row. An empty id matches nothing, otherwise two budgets without ids would pass for one
// another. Returns -1 for null or an unlisted budget.
long SideBarBudgetsTableViewController::rowOfBudget(const ObjectPtr& budget) const
{
    if (!budget)
        return -1;
    ShellFacade* f = ShellFacade::shared();
    const QString gid = f->gidOf(budget);
    for (size_t i = 0; i < budgets_.size(); ++i) {
        if (budgets_[i] == budget || (!gid.isEmpty() && f->gidOf(budgets_[i]) == gid))
            return long(i);
    }
    return -1;
}

void SideBarBudgetsTableViewController::selectBudget(const ObjectPtr& budget)
{
    // Loads the view first, since loading is what fills budgets_ the first time.
    view();
    const long r = rowOfBudget(budget);
    // Keeps the list's own object rather than the caller's, which may be another one with the same
    // id.
    selected_ = r >= 0 ? budgets_[size_t(r)] : nullptr;
    TLDynamicTableView* t = tableView();
    if (!t)
        return;
    setRespondToSelectionChange(false);
    if (r >= 0) {
        t->selectRowIndexes({r}, false);
        t->scrollRowToVisible(r);
    } else {
        t->deselectAll();
    }
    setRespondToSelectionChange(true);
}

void SideBarBudgetsTableViewController::deselectSelectedBudget()
{
    selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        setRespondToSelectionChange(false);
        t->deselectAll();
        setRespondToSelectionChange(true);
    }
}

long SideBarBudgetsTableViewController::tableViewNumberOfRowsInSection(TableView*, long) { return long(budgets_.size()); }

View* SideBarBudgetsTableViewController::createTableCellViewForRow(long, const QString&)
{
    const double w = tableView() ? tableView()->width() : 220;
    return new SideBarBudgetsTableViewCell({0, 0, w, kRowHeight});
}

void SideBarBudgetsTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<SideBarBudgetsTableViewCell*>(view);
    if (!cell || path.row < 0 || path.row >= long(budgets_.size()))
        return;
    const ObjectPtr& b = budgets_[size_t(path.row)];
    cell->setFacts(ShellFacade::shared()->budgetRowFacts(b));
    // Made anew whenever the row is filled, so the transfer entry follows the number of budgets at
    // that moment.
    cell->setMenu(menuForBudget(b));
}

double SideBarBudgetsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void SideBarBudgetsTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    if (path.row < 0 || path.row >= long(budgets_.size()))
        return;
    // Behind the PIN screen nothing is chosen.
    if (auto* app = macTalloraAppDelegate::sharedDelegate(); app && app->appState() == AppStatePinScreen) {
        // The table has already marked the clicked row; this puts the former selection back, or
        // clears it when there was none, and the delegate hears nothing.
        selectBudget(selected_);
        return;
    }
    selected_ = budgets_[size_t(path.row)];
    if (delegate_)
        delegate_->budgetDidSelectedFromSideBar(selected_);
}

std::shared_ptr<Menu> SideBarBudgetsTableViewController::menuForBudget(const ObjectPtr& budget)
{
    auto menu = std::make_shared<Menu>();
    QPointer<SideBarBudgetsTableViewController> self(this);
    // The menu can outlive the list or the budget, so its handlers hold both weakly and check
    // them, and the delegate, when an entry is chosen.
    std::weak_ptr<Object> weak = budget;
    auto add = [&](const QString& key, void (SideBarBudgetsTableViewControllerDelegate::*request)(const ObjectPtr&)) {
        MenuItem* item = menu->addItemWithTitle(LSTR(key), QString());
        item->setHandler([self, weak, request](MenuItem*) {
            ObjectPtr b = weak.lock();
            if (self && b && self->delegate_)
                (self->delegate_->*request)(b);
        });
    };
    using D = SideBarBudgetsTableViewControllerDelegate;
    add(QStringLiteral("BTN_EDIT"), &D::editBudgetFromSideBar);
    add(QStringLiteral("BTN_DELETE"), &D::deleteBudgetFromSideBar);
    // A transfer needs a second budget.
    if (budgets_.size() > 1) {
        menu->addItem(MenuItem::separatorItem());
        add(QStringLiteral("LBL_BUDGET_TRANSFER"), &D::budgetTransferFromSideBar);
    }
    menu->setAutoenablesItems(false);
    return menu;
}

void SideBarBudgetsTableViewController::selectKeyboardRow(long k)
{
    if (k < 0 || k >= long(budgets_.size()))
        return;
    setSelectedKeyboardRow(k);
    selectBudget(budgets_[size_t(k)]);
}

void SideBarBudgetsTableViewController::keyPressed_ArrowDown()
{
    const long n = long(budgets_.size());
    if (n == 0)
        return;
    const long k = selectedKeyboardRow();
    // With five rows, no keyboard row yet gives row 0, row 2 gives 3, and row 4 stays at 4.
    selectKeyboardRow(k < 0 ? 0 : std::min(k + 1, n - 1));
}

void SideBarBudgetsTableViewController::keyPressed_ArrowUp()
{
    if (budgets_.empty())
        return;
    const long k = selectedKeyboardRow();
    selectKeyboardRow(k <= 0 ? 0 : k - 1);
}

// Takes a gap and turns it into the row's final position. With five rows, row 1 dropped in gap 4
// goes to position 3, because its leaving shifts the rows after it up by one; row 3 dropped in gap
// 1 goes to 1; row 2 dropped in gap 5 goes to 4. Answers false when the row is outside the list or
// the store refuses the move.
bool SideBarBudgetsTableViewController::acceptDropOfRow(long from, long row)
{
    if (from < 0 || from >= long(budgets_.size()) || row < 0)
        return false;
    // A row dropped below itself lands one place higher once it has left.
    const long to = std::min<long>(from < row ? std::max<long>(row - 1, 0) : row, long(budgets_.size()) - 1);
    // Both gaps beside a row leave it in place: for row 2, gaps 2 and 3 give position 2. The drop
    // still counts as taken, without a call to the store.
    if (to == from)
        return true;
    // A copy of the pointer, not a reference: the move refills budgets_ before it returns, which
    // would leave a reference into the vector dangling.
    const ObjectPtr moved = budgets_[size_t(from)];
    if (!ShellFacade::shared()->moveBudgetToDisplayOrder(moved, to))
        return false;
    // "Budget display order changed" has refilled the rows; the moved one stays chosen.
    selectBudget(moved);
    return true;
}
