/*
 * Shows the accounts and account groups of the side bar as a selectable list and keeps it in step
 * with library events. Notifications lead either to a rebuild of the whole model, to a redraw of a
 * single account's row, or to a handler that also moves the selection. The selection lives in
 * selected_ and showSelection_, apart from the table, so it can be put back after a reload. User
 * clicks and key presses pass through the table's selection callback to the side bar delegate,
 * while selections made by code set quiet_ first so that the delegate is not told. During an
 * import, reloads are put off until the import ends.
 */
#include "app/shell/sidebar/SideBarAccountsTableViewController.h"

#include "app/shell/ShellFacade.h"
#include "app/shell/macTalloraAppDelegate.h"
#include "app/shell/sidebar/SideBarRowCell.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/Transaction.h"
#include "core/model/User.h"

#include <QPointer>
#include <QTimer>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::TableView;

namespace {
const QColor kGround(45, 50, 60);

// False when there is no application delegate, so the list then behaves as if no PIN screen were
// up.
bool pinScreenShows()
{
    auto* app = macTalloraAppDelegate::sharedDelegate();
    return app && app->appState() == AppStatePinScreen;
}
} // namespace

SideBarAccountsTableViewController::SideBarAccountsTableViewController()
{
    setCanMove(true);
    setAccountsMultiselectAllowed(false);
    setShowSelectAllButton(false);
    if (auto* root = dynamic_cast<TLView*>(view()))
        root->setBackgroundColor(kGround);
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(kGround);
        t->setDrawsBackground(false);
        t->setSeparatorStyle(0);
        t->setAllowsMultipleSelection(false);
        tabLeavesList(t);
    }
    // Subscribing comes before the first load, and both come after the table is set up, because
    // reloadData() also touches the table's selection.
    observe();
    reloadData();
}

// The subscriptions from observe() are registered under this object, so one call drops them
// together.
SideBarAccountsTableViewController::~SideBarAccountsTableViewController()
{
    ShellFacade::shared()->removeObserver(this);
}

std::unique_ptr<SideBarAccountsTableViewController> SideBarAccountsTableViewController::create()
{
    return std::make_unique<SideBarAccountsTableViewController>();
}

bool SideBarAccountsTableViewController::importing() const
{
    return ShellFacade::shared()->isImportingData();
}

// Sorts the events by how much they invalidate: the whole list, one account's row, or a case with
// its own handler. The callbacks hold a QPointer and do nothing once the controller is gone.
void SideBarAccountsTableViewController::observe()
{
    ShellFacade* f = ShellFacade::shared();
    QPointer<SideBarAccountsTableViewController> self(this);
    // Wraps a member function as a callback, so the handlers below need no lifetime check of their
    // own.
    auto guarded = [self](void (SideBarAccountsTableViewController::*handler)(const Notification&)) {
        return [self, handler](const Notification& n) {
            if (self)
                ((*self).*handler)(n);
        };
    };
    auto whole = [self](const Notification&) {
        if (self)
            self->reloadData();
    };
    // These events can change which accounts exist or how every amount is written, so the model is
    // rebuilt.
    for (const QString& e : {tallora_events::UserSwitched, tallora_events::AllDataDeleted, tallora_events::SyncUpdateEnded,
                             tallora_events::LocalCurrencyChanged, tallora_events::CurrencyShowSymbolChangedState})
        f->addObserver(this, e, whole);
    // One account's rows only: the model is not rebuilt for a balance.
    auto row = [self](const Notification& n) {
        if (self)
            self->reloadAccountRow(n.object);
    };
    // The notification's object may be an account or a transaction; reloadAccountRow() works out
    // which account it concerns.
    for (const QString& e : {tallora_events::AccountBallanceChanged, tallora_events::AccountInfoChanged, tallora_events::TransactionCreated,
                             tallora_events::TransactionChanged, tallora_events::TransactionDeleted, tallora_events::InvestmentHoldingChanged,
                             tallora_events::OnlineAccountSyncStarted, tallora_events::OnlineAccountSyncEnded})
        f->addObserver(this, e, row);
    f->addObserver(this, tallora_events::NewAccountCreated, guarded(&SideBarAccountsTableViewController::onNewAccount));
    f->addObserver(this, tallora_events::AccountDeleted, guarded(&SideBarAccountsTableViewController::onAccountDeleted));
    f->addObserver(this, tallora_events::AccountDisplayOrderChanged, guarded(&SideBarAccountsTableViewController::onDisplayOrderChanged));
    f->addObserver(this, tallora_events::UserSettingsChanged, guarded(&SideBarAccountsTableViewController::onSettingsChanged));
    f->addObserver(this, tallora_events::ImportEnded, [self](const Notification&) {
        if (self)
            self->reloadAfterImport();
    });
}

// ---------------------------------------------------------------------------
// Rows

std::vector<ObjectPtr> SideBarAccountsTableViewController::accounts() const
{
    std::vector<ObjectPtr> out;
    // The model holds groups as well as accounts, so anything that is not an account is left out.
    for (const ObjectPtr& o : modelObjects())
        if (std::dynamic_pointer_cast<TLAccount>(o))
            out.push_back(o);
    return out;
}

// Looks for the very same object first and falls back to the gid, since an event or a caller may
// hold another instance of the same account. Returns -1 for null and for an account without a row,
// such as one in a collapsed group.
long SideBarAccountsTableViewController::rowOfAccount(const ObjectPtr& account) const
{
    if (!account)
        return -1;
    const long r = rowForObject(account);
    if (r >= 0)
        return r;
    ShellFacade* f = ShellFacade::shared();
    const QString gid = f->gidOf(account);
    // Without this check, two accounts that both lack a gid would count as the same one.
    if (gid.isEmpty())
        return -1;
    const auto objects = modelObjects();
    for (size_t i = 0; i < objects.size(); ++i)
        if (std::dynamic_pointer_cast<TLAccount>(objects[i]) && f->gidOf(objects[i]) == gid)
            return long(i);
    return -1;
}

View* SideBarAccountsTableViewController::createTableCellViewForRow(long row, const QString& identifier)
{
    // A table that is not laid out yet has no width, so 220 stands in for it.
    const double w = tableView() && tableView()->width() > 0 ? tableView()->width() : 220;
    switch (rowKind(row)) {
    case AccountsRowKind::Group: return new SideBarAccountGroupView({0, 0, w, SideBarAccountsTableViewCell::kRowHeight});
    case AccountsRowKind::Account: return new SideBarAccountsTableViewCell({0, 0, w, SideBarAccountsTableViewCell::kRowHeight});
    default: return TLAccountsTableViewController::createTableCellViewForRow(row, identifier);
    }
}

double SideBarAccountsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& path)
{
    const AccountsRowKind k = rowKind(path.row);
    // Kinds other than groups and accounts are squeezed to a height of 1, which keeps their rows
    // in the table but practically out of sight.
    return k == AccountsRowKind::Group || k == AccountsRowKind::Account ? SideBarAccountsTableViewCell::kRowHeight : 1;
}

void SideBarAccountsTableViewController::updateAccountCell(TLAccountsTableViewCell* cell)
{
    cell->showCheckmark(false);
    // The side bar joins no rows with connectors or lines.
    cell->topImage()->setHidden(true);
    cell->bottomImage()->setHidden(true);
    cell->horizontalLineTopView()->setHidden(true);
    cell->horizontalLineBottom()->setHidden(true);
    // Cells of the base type get the hiding above and skip this part. The delegate is what carries
    // the cell's own row actions back to this controller.
    if (auto* row = dynamic_cast<SideBarAccountsTableViewCell*>(cell)) {
        row->setSideBarDelegate(this);
        row->setSideBarAccount(row->account());
    }
}

void SideBarAccountsTableViewController::updateGroupCell(TLGroupTableViewCell* cell)
{
    cell->bottomImage()->setHidden(true);
    cell->horizontalLineBottom()->setHidden(true);
}

void SideBarAccountsTableViewController::setupMenuForAccountCell(TLAccountsTableViewCell* cell)
{
    cell->setMenu(cell->account() ? menuForAccount(cell->account()) : nullptr);
}

// Builds a fresh menu for one account. Each item forwards to a delegate method when chosen, and
// the delegate is looked up at that moment, so it may be set or replaced after the menu was built.
std::shared_ptr<Menu> SideBarAccountsTableViewController::menuForAccount(const ObjectPtr& object)
{
    auto menu = std::make_shared<Menu>(QString());
    QPointer<SideBarAccountsTableViewController> self(this);
    // The menu may outlive both the account and the controller. A weak reference keeps it from
    // prolonging the account's life, and a choice made after either is gone does nothing.
    std::weak_ptr<Object> weak = object;
    using D = SideBarAccountsTableViewControllerDelegate;
    auto add = [&](const QString& key, void (D::*request)(const ObjectPtr&)) {
        MenuItem* item = menu->addItemWithTitle(LSTR(key), QString());
        item->setHandler([self, weak, request](MenuItem*) {
            ObjectPtr a = weak.lock();
            if (self && a && self->sidebardelegate_)
                (self->sidebardelegate_->*request)(a);
        });
    };
    add(QStringLiteral("BTN_EDIT"), &D::editAccountFromSideBar);
    add(QStringLiteral("BTN_DELETE"), &D::deleteAccountFromSideBar);
    menu->addItem(MenuItem::separatorItem());
    add(QStringLiteral("LBL_ACTIONSHEET_TRANS4"), &D::adjustAccountBalanceFromSideBar);
    add(QStringLiteral("LBL_RECONCILE_TRANSACTIONS_TOOLTIP"), &D::advancedReconcileFromSideBar);
    menu->addItem(MenuItem::separatorItem());
    add(QStringLiteral("LBL_NEW_TRANSACTION"), &D::createTransactionFromSideBar);
    // Buying and selling are offered for investment accounts alone; other accounts end at the new
    // transaction item.
    if (std::dynamic_pointer_cast<InvestmentAccount>(object)) {
        add(QStringLiteral("BTN_BUY"), &D::createBuyTransactionFromSideBar);
        add(QStringLiteral("BTN_SELL"), &D::createSellTransactionFromSideBar);
    }
    menu->setAutoenablesItems(false);
    return menu;
}

// ---------------------------------------------------------------------------
// Reloads

void SideBarAccountsTableViewController::reloadData()
{
    // Rebuilding for each imported object would be wasteful, so the request is just noted here;
    // the ImportEnded event brings the rebuild.
    if (importing()) {
        staleDuringImport_ = true;
        return;
    }
    ++fullReloads_;
    TLAccountsTableViewController::reloadData();
    // A selection whose row has disappeared is forgotten, so selectedAccount() cannot return
    // something the list no longer shows.
    if (selected_ && rowOfAccount(selected_) < 0)
        selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        // With showSelection_ off, selected_ is still remembered but the table is left with
        // nothing selected.
        const long r = showSelection_ ? rowOfAccount(selected_) : -1;
        quiet_ = true;
        if (r >= 0)
            t->selectRowIndexes({r}, false);
        else
            t->deselectAll();
        quiet_ = false;
    }
}

// Needs importing() to be false by the time ImportEnded arrives; otherwise reloadData() would
// merely mark the list stale again.
void SideBarAccountsTableViewController::reloadAfterImport()
{
    staleDuringImport_ = false;
    reloadData();
}

// Redraws the row of the account behind the object, plus its group's row, because the group shows
// a total that depends on the account. Objects that are neither an account nor a transaction with
// an account are ignored.
void SideBarAccountsTableViewController::reloadAccountRow(const ObjectPtr& object)
{
    if (importing()) {
        staleDuringImport_ = true;
        return;
    }
    std::shared_ptr<TLAccount> account = std::dynamic_pointer_cast<TLAccount>(object);
    if (auto t = std::dynamic_pointer_cast<Transaction>(object))
        account = t->account();
    if (!account)
        return;
    const long r = rowOfAccount(account);
    if (r < 0) {
        // An account in a collapsed group shows through its group's total only.
        if (auto* f = TalloraManager::existingSharedManager(); f && account->hasGroupID())
            if (auto g = f->getAccountGroupById(account->groupID(), account->user()); g && rowForObject(g) >= 0) {
                ++rowReloads_;
                if (TLDynamicTableView* t = tableView())
                    t->reloadDataForRowIndexes({rowForObject(g)}, {0});
                return;
            }
        // Neither the account nor its group has a row, so the model itself is out of date and has
        // to be rebuilt.
        reloadData();
        return;
    }
    ++rowReloads_;
    // The set holds one row, or two when the group is visible. For an account at row 4 whose group
    // is at row 2, rows 2 and 4 are redrawn.
    platform::ui::IndexSet rows{r};
    if (auto* f = TalloraManager::existingSharedManager(); f && account->hasGroupID())
        if (auto g = f->getAccountGroupById(account->groupID(), account->user()); g && rowForObject(g) >= 0)
            rows.insert(rowForObject(g));
    if (TLDynamicTableView* t = tableView())
        t->reloadDataForRowIndexes(rows, {0});
}

// Shows and selects a newly created account. If it already has a row, the event brings nothing new
// and the current selection is left alone.
void SideBarAccountsTableViewController::onNewAccount(const Notification& n)
{
    auto account = std::dynamic_pointer_cast<TLAccount>(n.object);
    if (account && rowOfAccount(account) >= 0)
        return;
    reloadData();
    const long r = rowOfAccount(account);
    if (!account || r < 0)
        return;  // in a collapsed group
    // The selection is recorded before the delegate is called, so a delegate that asks for
    // selectedAccount() gets the new account. The row is then selected quietly, since the delegate
    // has already heard.
    selected_ = account;
    showSelection_ = true;
    if (sidebardelegate_)
        sidebardelegate_->accountDidSelectedFromSideBar(account);
    selectRow(r, false);
}

// Rebuilds the list and, if the deleted account was the selected one, moves the selection to a
// neighbour.
void SideBarAccountsTableViewController::onAccountDeleted(const Notification& n)
{
    const ObjectPtr gone = n.object;
    // Both facts must be taken before reloadData(), which removes the row and clears a selection
    // that no longer has one.
    const long before = rowOfAccount(gone);
    const bool wasSelected = gone && selected_ == gone;
    reloadData();
    if (before < 0 || !wasSelected)
        return;
    // The replacement: from the deleted row upward, then downward.
    const long count = rowCount();
    std::shared_ptr<TLAccount> replacement;
    // The old row may now lie past the end. If the last of 6 rows (row 5) was deleted and 5
    // remain, the search starts at min(5, 4) = 4. With no rows left, start is -1 and neither loop
    // runs.
    const long start = std::min(before, count - 1);
    // accountAtRow() yields nothing for a group row, so groups are stepped over and the search
    // ends at the nearest account above.
    for (long r = start; r >= 0 && !replacement; --r)
        replacement = accountAtRow(r);
    for (long r = start + 1; r < count && !replacement; ++r)
        replacement = accountAtRow(r);
    selected_ = replacement;
    // The delegate is also called with null when no account is left, so it must accept that.
    if (sidebardelegate_)
        sidebardelegate_->accountDidSelectedFromSideBar(replacement);
    if (!replacement)
        return;
    QPointer<SideBarAccountsTableViewController> self(this);
    QTimer::singleShot(10, this, [self] {
        if (self && self->tableView())
            self->tableView()->reloadData();
    });
    // The row is looked up again when the timer fires, because the list can change within the half
    // second. If selection was switched off meanwhile, nothing is selected.
    QTimer::singleShot(500, this, [self, replacement] {
        if (self && self->showSelection_)
            self->selectRow(self->rowOfAccount(replacement), false);
    });
}

void SideBarAccountsTableViewController::onDisplayOrderChanged(const Notification&)
{
    // While the base class flags the order change as internal, the list is not rebuilt.
    if (internalDisplayOrderChange())
        return;
    reloadData();
}

// Settings affect how rows are drawn and not which rows exist, so the table is redrawn from the
// current model and the selection is then set again quietly.
void SideBarAccountsTableViewController::onSettingsChanged(const Notification&)
{
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
    const long r = rowOfAccount(selected_);
    if (r >= 0 && showSelection_)
        selectRow(r, false);
}

// ---------------------------------------------------------------------------
// Selection

void SideBarAccountsTableViewController::selectRow(long row, bool tell)
{
    TLDynamicTableView* t = tableView();
    if (!t || row < 0 || row >= rowCount() || !showSelection_)
        return;
    // quiet_ is read in tableViewSelectionDidChange(), so this relies on the table reporting the
    // change before selectRowIndexes() returns.
    quiet_ = !tell;
    t->selectRowIndexes({row}, false);
    t->scrollRowToVisible(row);
    quiet_ = false;
}

// Selects an account on request from outside, without reporting back to the delegate that may have
// asked. Null or an account without a row clears the selection.
void SideBarAccountsTableViewController::selectAccount(const ObjectPtr& account)
{
    view();
    showSelection_ = true;
    const long r = rowOfAccount(account);
    selected_ = r >= 0 ? modelObjects()[size_t(objectRow(r))] : nullptr;
    TLDynamicTableView* t = tableView();
    if (!t)
        return;
    if (r >= 0) {
        // The keyboard position follows, so the next arrow key continues from this row.
        setSelectedKeyboardRow(r);
        selectRow(r, false);
    } else {
        quiet_ = true;
        t->deselectAll();
        quiet_ = false;
    }
}

// Hides the selection but keeps selected_. Later reloads leave the table unselected until
// something turns showSelection_ on again.
void SideBarAccountsTableViewController::deselectSelectedAccount()
{
    showSelection_ = false;
    if (TLDynamicTableView* t = tableView()) {
        quiet_ = true;
        t->deselectAll();
        quiet_ = false;
    }
}

// Null while the selection is hidden. After an arrow key has landed on a group, the returned
// object is that group and not an account.
ObjectPtr SideBarAccountsTableViewController::selectedAccount() const
{
    return showSelection_ ? selected_ : nullptr;
}

bool SideBarAccountsTableViewController::tableViewShouldSelectRow(TableView*, long row)
{
    const AccountsRowKind k = rowKind(row);
    return k == AccountsRowKind::Account || k == AccountsRowKind::Group;
}

// The point where changes of the table's selection arrive, whether made by the user or by code. It
// updates the cells, records the account and, unless quiet_ is set, informs the delegate and takes
// the keyboard focus.
void SideBarAccountsTableViewController::tableViewSelectionDidChange(TableView* table)
{
    TLDynamicTableView* t = tableView();
    if (!t || table != t)
        return;
    const long selected = t->selectedRow();
    // Done before the early return below, so that clearing the selection also removes the
    // highlight from the visible cells.
    for (View* v : t->visibleCells())
        if (auto* cell = dynamic_cast<TLTableCell*>(v))
            cell->setSelected(t->indexPathForCell(v).row == selected, false);
    if (selected < 0)
        return;
    // A group row does not change selected_ here, so the account chosen last stays recorded.
    if (auto account = accountAtRow(selected)) {
        selected_ = account;
        showSelection_ = true;
        if (!quiet_ && sidebardelegate_)
            sidebardelegate_->accountDidSelectedFromSideBar(account);
    }
    // Taking the focus while the PIN screen shows would draw typing away from it, and a selection
    // made by code should not move the focus either.
    if (!pinScreenShows() && !quiet_)
        if (auto* w = t->window())
            w->makeFirstResponder(t);
}

// A standard exception from the base class's click handling is logged and goes no further, so a
// failed click leaves the application running.
void SideBarAccountsTableViewController::singleClick(long clickedRow)
{
    try {
        TLAccountsTableViewController::singleClick(clickedRow);
    } catch (const std::exception& e) {
        logMessage("General", LogLevel::Info, "SideBar accounts: Exception %@", QString::fromUtf8(e.what()));
    }
}

void SideBarAccountsTableViewController::doubleClick(long row)
{
    if (auto account = accountAtRow(row))
        onEditAccount(account);
    else if (auto group = groupAtRow(row))
        onEditGroup(group);
}

// Moves the keyboard position to row k. An account is selected as if clicked, and the delegate is
// told; a group is just highlighted, because there is no account to show for it.
void SideBarAccountsTableViewController::moveKeyboardRowTo(long k)
{
    setSelectedKeyboardRow(k);
    if (accountAtRow(k))
        selectRow(k, true);
    else if (groupAtRow(k)) {
        // Set by hand because tableViewSelectionDidChange() records accounts alone.
        selected_ = groupAtRow(k);
        selectRow(k, false);
    }
}

void SideBarAccountsTableViewController::keyPressed_ArrowDown()
{
    const long n = rowCount();
    if (n == 0)
        return;
    // With no keyboard position yet, the first press goes to row 0. At the end it stays put: with
    // 5 rows, row 4 gives min(5, 4) = 4.
    const long k = selectedKeyboardRow() < 0 ? 0 : std::min(selectedKeyboardRow() + 1, n - 1);
    moveKeyboardRowTo(k);
}

void SideBarAccountsTableViewController::keyPressed_ArrowUp()
{
    const long n = rowCount();
    if (n == 0)
        return;
    // Stops at row 0 and does not wrap round to the last row.
    const long k = selectedKeyboardRow() <= 0 ? 0 : selectedKeyboardRow() - 1;
    moveKeyboardRowTo(k);
}

// Acts on the keyboard position, or on the table's selected row if there is none. A group is
// handed to the base class's row handling, whereas an account is selected and reported to the
// delegate.
void SideBarAccountsTableViewController::keyPressed_Enter()
{
    const long r = selectedKeyboardRow() >= 0 ? selectedKeyboardRow() : (tableView() ? tableView()->selectedRow() : -1);
    if (groupAtRow(r))
        processRowSelection(r);
    else if (accountAtRow(r))
        selectRow(r, true);
}

void SideBarAccountsTableViewController::onEditAccount(const AccountPtr& account)
{
    if (account && sidebardelegate_)
        sidebardelegate_->editAccountFromSideBar(account);
}

void SideBarAccountsTableViewController::onDeleteAccount(const AccountPtr& account)
{
    if (account && sidebardelegate_)
        sidebardelegate_->deleteAccountFromSideBar(account);
}

// This and the handlers below pass a cell's row action on to the side bar delegate; without a
// delegate the action is dropped.
void SideBarAccountsTableViewController::adjustAccountBalanceFromCell(const std::shared_ptr<TLAccount>& a)
{
    if (sidebardelegate_)
        sidebardelegate_->adjustAccountBalanceFromSideBar(a);
}

void SideBarAccountsTableViewController::advancedReconcileFromCell(const std::shared_ptr<TLAccount>& a)
{
    if (sidebardelegate_)
        sidebardelegate_->advancedReconcileFromSideBar(a);
}

void SideBarAccountsTableViewController::createTransactionFromCell(const std::shared_ptr<TLAccount>& a)
{
    if (sidebardelegate_)
        sidebardelegate_->createTransactionFromSideBar(a);
}

void SideBarAccountsTableViewController::createBuyTransactionFromCell(const std::shared_ptr<TLAccount>& a)
{
    if (sidebardelegate_)
        sidebardelegate_->createBuyTransactionFromSideBar(a);
}

void SideBarAccountsTableViewController::createSellTransactionFromCell(const std::shared_ptr<TLAccount>& a)
{
    if (sidebardelegate_)
        sidebardelegate_->createSellTransactionFromSideBar(a);
}
