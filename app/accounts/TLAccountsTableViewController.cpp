/*
 * Lists the user's accounts and account groups to pick, fold, edit, delete and reorder, in a
 * window or a popover. reloadData rebuilds the model's rows, which follow optional leading rows
 * (multi-select switch, select-all button, option labels), so row numbers are shifted between
 * table and model. A mouse selection reaches tableViewDidSelectRowAtIndexPath and its click then
 * reaches singleClick, with m_comesFromSelectionDirectly keeping the pair from acting twice.
 * Folding outside a popover is stored on the group and returns as an event; in a popover it is
 * applied directly. A drag carries a row number, which tableViewAcceptDropFromRow turns into a
 * stored position.
 */
#include "app/accounts/TLAccountsTableViewController.h"

#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/accounts/TLAccountGroupEditViewController.h"
#include "app/toolkit/CustomPopoverController.h"
#include "app/toolkit/DroppedData.h"
#include "app/toolkit/TLImageButton.h"
#include "app/toolkit/TLModalWindowController.h"
#include "app/toolkit/TLPopoverController.h"
#include "core/foundation/FacadeServices.h"
#include "core/foundation/Logging.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AccountGroup.h"
#include "core/model/LoanAccount.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "platform/foundation/Notification.h"
#include "platform/ui/ScrollView.h"

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <typeinfo>

using namespace platform::ui;
namespace ev = tallora_events;

namespace {

// Extra rows to allow for in the height of the next list that loads, shared by all lists.
// viewDidLoad uses the value once and sets it back to 0. Since the constructor already loads the
// view, it has to be set before the list is created.
long gExtraCellsCount = 0;

// identifierForRow picks one of these for a row and createTableCellViewForRow builds the cell from
// the identifier alone, so a new kind of row needs a branch in both.
const QString kSwitchIdentifier = QStringLiteral("MultiSelectSwitchCell");
const QString kSelectAllIdentifier = QStringLiteral("SelectAllCell");
const QString kLabelIdentifier = QStringLiteral("Label");
const QString kAccountIdentifier = QStringLiteral("Account");
const QString kGroupIdentifier = QStringLiteral("Group");

// Null when there are no services yet. setAccounts then excludes nothing, and
// setShowMultiSelectSwitchView keeps the switch hidden.
std::shared_ptr<User> currentUser()
{
    FacadeServices* f = FacadeServices::shared();
    return f ? f->getUser() : nullptr;
}

// May be null, so each use checks it first; a list made without a manager still shows rows but
// observes no group events.
TalloraManager* facade()
{
    return TalloraManager::existingSharedManager();
}

} // namespace

// ---------------------------------------------------------------------------
// The table

TLAccountsTableView::TLAccountsTableView(TLAccountsTableViewController* list, const Rect& frame) : TLDynamicTableView(frame), m_list(list)
{
    setAcceptDrops(true);
}

// Gives an insertion position from 0 to n, not a row: n means after the last row, and is also the
// answer where there is no row. With rows 34 high, row 1 spans 34 to 68 with its middle at 51, so
// y = 45 gives 1 and y = 60 gives 2.
long TLAccountsTableView::dropRowForPoint(Point p) const
{
    const long n = numberOfRows();
    const long row = rowAtPoint(p);
    if (row < 0)
        return n;
    const Rect r = rectOfRow(row);
    // The lower half of a row drops below it.
    return p.y > r.midY() ? row + 1 : row;
}

bool TLAccountsTableView::mouseDown(const MouseEvent& e)
{
    // Remembers where the press began, for mouseDragged to measure from. The dragged row is the
    // one pressed, even if the pointer has since moved over another.
    m_pressAt = e.locationInView;
    m_pressRow = rowAtPoint(e.locationInView);
    return TLDynamicTableView::mouseDown(e);
}

bool TLAccountsTableView::mouseDragged(const MouseEvent& e)
{
    if (!m_list || !m_list->canMove() || m_pressRow < 0)
        return false;
    const double dx = e.locationInView.x - m_pressAt.x, dy = e.locationInView.y - m_pressAt.y;
    // Short moves stay clicks. With a start distance of 10, a move of 6 across and 8 down measures
    // exactly 10 and starts the drag, while 6 and 7 measure about 9.2 and do not.
    if (std::hypot(dx, dy) < QApplication::startDragDistance())
        return false;
    const long row = m_pressRow;
    // Cleared before the drag starts, so that one press starts at most one drag; later moves of
    // the same press stop at the check for a negative row.
    m_pressRow = -1;
    const QByteArray data = m_list->rowDragData(row);
    if (data.isEmpty())
        return false;
    // The drag object takes ownership of the mime data, and Qt disposes of the drag itself once it
    // is over, so neither is deleted here.
    auto* mime = new QMimeData;
    mime->setData(kTLAccountPasteBoardType, data);
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QImage image = m_list->dragImageForRow(row);
    if (!image.isNull())
        drag->setPixmap(QPixmap::fromImage(image));
    // Blocks until the drop or its cancellation. A drop on this list has by then gone through
    // dropEvent, so the rows may already be reordered when this returns, and the old row number
    // must not be used afterwards.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    return true;
}

void TLAccountsTableView::dragEnterEvent(QDragEnterEvent* e)
{
    // Rows of this list only: a drag from another program has no source here.
    if (m_list && m_list->canMove() && e->source() && e->mimeData()->hasFormat(kTLAccountPasteBoardType))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLAccountsTableView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!m_list || !e->source() || !e->mimeData()->hasFormat(kTLAccountPasteBoardType)) {
        e->ignore();
        return;
    }
    // The row is decoded and checked again for every move, since whether a drop is allowed depends
    // on the position under the pointer. A refused position ignores only this move; the drag goes
    // on.
    const auto dragged = m_list->draggedRowFromData(e->mimeData()->data(kTLAccountPasteBoardType));
    const long to = dropRowForPoint(pointFromQt(e->position()));
    if (dragged && m_list->validateDrop(*dragged, to))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLAccountsTableView::dropEvent(QDropEvent* e)
{
    if (!m_list || !e->source() || !e->mimeData()->hasFormat(kTLAccountPasteBoardType)) {
        e->ignore();
        return;
    }
    const long to = dropRowForPoint(pointFromQt(e->position()));
    const QByteArray data = e->mimeData()->data(kTLAccountPasteBoardType);
    const auto dragged = m_list->draggedRowFromData(data);
    // Validated once more at the release point, because acceptDrop itself does not call
    // validateDrop and would otherwise take a group dropped between another group's accounts.
    if (dragged && m_list->validateDrop(*dragged, to) && m_list->acceptDrop(data, to))
        e->acceptProposedAction();
    else
        e->ignore();
}

// ---------------------------------------------------------------------------
// Creation

TLAccountsTableViewController::TLAccountsTableViewController(const QString& nibName) : TLTableViewController(nibName)
{
    // The model is set up before view() below, because loading the view runs viewDidLoad, which
    // already fills the model. As this happens inside the constructor, virtual calls reach this
    // class's versions and not those of a class derived from it.
    m_model.setShowGroups(true);
    m_model.setShowNetworth(false);
    if (auto* f = facade()) {
        // The handlers hold a bare pointer to this list, so the destructor has to remove them.
        // They are registered under this, which is also the key for the removal.
        f->addObserverForEventSelector(this, ev::AccountGroupCreated, [this](const Notification& n) { onGroupCreated(n); });
        f->addObserverForEventSelector(this, ev::AccountGroupChanged, [this](const Notification& n) { onGroupChanged(n); });
        f->addObserverForEventSelector(this, ev::AccountGroupDeleted, [this](const Notification& n) { onGroupDeleted(n); });
    }
    // The view loads at once, so that callers configure a loaded list.
    view();
}

TLAccountsTableViewController::~TLAccountsTableViewController()
{
    TalloraManager::removeObserver(this);
    // The window must not call back into a list whose members are being destroyed.
    if (m_groupSheetWindow)
        m_groupSheetWindow->setDelegate(nullptr);
}

std::unique_ptr<TLAccountsTableViewController> TLAccountsTableViewController::createWithDelegate(TLAccountsTableViewControllerDelegate* delegate)
{
    // The list has already loaded when it gets its delegate, so nothing done during loading can
    // depend on one.
    auto list = std::make_unique<TLAccountsTableViewController>();
    list->setDelegate(delegate);
    return list;
}

std::shared_ptr<CustomPopoverController> TLAccountsTableViewController::createPopoverWithDelegate(TLAccountsTableViewControllerDelegate* delegate)
{
    return CustomPopoverController::createPopoverFor(std::make_unique<TLAccountsTableViewController>(), delegate);
}

void TLAccountsTableViewController::setExtraCellsCount(long count)
{
    gExtraCellsCount = count;
}

TLDynamicTableView* TLAccountsTableViewController::createTableView()
{
    // Replaces the plain table with the one that starts and receives row drags. It keeps a pointer
    // back to this list and asks it for all decisions about moving.
    return new TLAccountsTableView(this, Rect());
}

View* TLAccountsTableViewController::buildView()
{
    View* root = TLTableViewController::buildView();
    // The height of 200 is only a starting value; updateSize replaces it with one worked out from
    // the rows.
    root->setFrameSize({kPopoverWidth, 200});
    return root;
}

void TLAccountsTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    // Has to come before updateSize, which is given the number of objects in the model.
    m_model.updateAccountsArray();
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(Qt::transparent);
        t->setSeparatorStyle(0);
    }
    // Loading drops the options, so setOptionalValues takes effect only after the list has been
    // constructed.
    m_optionLabels.clear();
    m_optionValues.clear();
    updateSize(long(m_model.objects().size()) + gExtraCellsCount);
    // Used up here, so that the next list does not inherit the extra height.
    gExtraCellsCount = 0;
    m_showSelectAll = m_multiselect;
    reloadData();
}

// ---------------------------------------------------------------------------
// Rows

std::vector<ObjectPtr> TLAccountsTableViewController::modelObjects() const
{
    // A separate copy that shares ownership of the objects. rebuildAndApplyRowChanges relies on
    // this to keep the old rows for comparison after the model has been rebuilt.
    std::vector<ObjectPtr> out;
    for (const auto& item : m_model.objects())
        out.push_back(itemObject(item));
    return out;
}

// The options are not counted here. Code that turns a model index into a table row adds both this
// and optionsCount().
long TLAccountsTableViewController::specialRowsCount() const
{
    return (m_showSwitch ? 1 : 0) + (m_showSelectAll ? 1 : 0);
}

long TLAccountsTableViewController::rowCount() const
{
    return specialRowsCount() + optionsCount() + long(m_model.objects().size());
}

// Peels the leading rows off in display order: switch, select-all, options, then the model's
// objects. With the switch shown, select-all hidden and two options, row 0 is the switch, rows 1
// and 2 are options and row 3 is object 0. Rows outside the list give None, so callers may ask
// about the row after the last.
AccountsRowKind TLAccountsTableViewController::rowKind(long row) const
{
    if (row < 0 || row >= rowCount())
        return AccountsRowKind::None;
    long r = row;
    if (m_showSwitch) {
        if (r == 0)
            return AccountsRowKind::MultiSelectSwitch;
        --r;
    }
    if (m_showSelectAll) {
        if (r == 0)
            return AccountsRowKind::SelectAll;
        --r;
    }
    if (r < optionsCount())
        return AccountsRowKind::Option;
    const auto objects = m_model.objects();
    const ObjectPtr o = itemObject(objects[size_t(r - optionsCount())]);
    if (std::dynamic_pointer_cast<TLAccountGroup>(o))
        return AccountsRowKind::Group;
    if (std::dynamic_pointer_cast<TLAccount>(o))
        return AccountsRowKind::Account;
    return AccountsRowKind::None;
}

// Null for a leading row, a row out of range or a group row, so callers can pass in any row and
// test the result.
std::shared_ptr<TLAccount> TLAccountsTableViewController::accountAtRow(long row) const
{
    const long o = objectRow(row);
    const auto objects = m_model.objects();
    if (row < specialRowsCount() || o < 0 || o >= long(objects.size()))
        return nullptr;
    return std::dynamic_pointer_cast<TLAccount>(itemObject(objects[size_t(o)]));
}

std::shared_ptr<TLAccountGroup> TLAccountsTableViewController::groupAtRow(long row) const
{
    const long o = objectRow(row);
    const auto objects = m_model.objects();
    if (row < specialRowsCount() || o < 0 || o >= long(objects.size()))
        return nullptr;
    return std::dynamic_pointer_cast<TLAccountGroup>(itemObject(objects[size_t(o)]));
}

// The reverse of the row lookup: compares by identity and adds the leading rows back. Object 2
// behind one special row and two options is row 5. Gives -1 for null and for an object the list
// does not show at present, such as an account in a collapsed group.
long TLAccountsTableViewController::rowForObject(const ObjectPtr& object) const
{
    if (!object)
        return -1;
    const auto objects = modelObjects();
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i] == object)
            return long(i) + specialRowsCount() + optionsCount();
    return -1;
}

// Looks for the same account object, not an equal one, so a second object for the same account
// would count as unchecked.
bool TLAccountsTableViewController::isChecked(const AccountPtr& account) const
{
    const auto selected = m_model.selectedAccounts();
    return account && selected && std::find(selected->begin(), selected->end(), account) != selected->end();
}

long TLAccountsTableViewController::tableViewNumberOfRowsInSection(TableView*, long)
{
    return rowCount();
}

QString TLAccountsTableViewController::identifierForRow(long row)
{
    switch (rowKind(row)) {
    case AccountsRowKind::MultiSelectSwitch: return kSwitchIdentifier;
    case AccountsRowKind::SelectAll: return kSelectAllIdentifier;
    case AccountsRowKind::Option: return kLabelIdentifier;
    case AccountsRowKind::Group: return kGroupIdentifier;
    default: return kAccountIdentifier;
    }
}

double TLAccountsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath& path)
{
    switch (rowKind(path.row)) {
    case AccountsRowKind::MultiSelectSwitch: return kSwitchRowHeight;
    case AccountsRowKind::SelectAll: return kSelectAllRowHeight;
    default: return kRowHeight;
    }
}

View* TLAccountsTableViewController::createTableCellViewForRow(long, const QString& identifier)
{
    // Before layout the table may have no width yet; cells are then built at the popover's width.
    const double w = tableView() && tableView()->width() > 0 ? tableView()->width() : kPopoverWidth;
    if (identifier == kSwitchIdentifier) {
        auto* cell = new TLTableViewCell({0, 0, w, kSwitchRowHeight});
        // The switch is built once and added to whichever cell is created, so its handler is
        // attached only once.
        if (!m_switch) {
            m_switch = new Button({8, 0, w - 16, kSwitchRowHeight}, Button::Type::Switch, false);
            m_switch->setTitle(LSTR(QStringLiteral("LBL_SPLIT_TR_IN_MULTIPLE_ACCOUNTS")));
            m_switch->setHandler([this](Control* c) {
                if (auto* b = dynamic_cast<Button*>(c))
                    multiSelectSwitchChanged(b->state() == Button::On);
            });
        }
        // Set each time, because m_multiselect can have been changed by
        // setAccountsMultiselectAllowed without the switch being touched.
        m_switch->setState(m_multiselect ? Button::On : Button::Off);
        cell->addSubview(m_switch);
        return cell;
    }
    if (identifier == kSelectAllIdentifier) {
        auto* cell = new TLTableViewCell({0, 0, w, kSelectAllRowHeight});
        if (!m_selectAllButton) {
            auto* button = new TLImageButton({42, 0, 215, 23});
            button->setBordered(false);
            button->setTitleColor(QColor(80, 84, 92), 0);
            TLImageButton::setTextMargin(0, -2, button);
            // The button takes the mouse press itself, and its handler does the work; selecting
            // the row underneath does nothing for this kind.
            button->setHandleMouseDownEvent(true);
            button->setHandler([this](Control*) { tapSelectAllButton(); });
            m_selectAllButton = button;
        }
        m_selectAllButton->setTitle(LSTR(selectAllTitleKey()));
        cell->addSubview(m_selectAllButton);
        return cell;
    }
    if (identifier == kGroupIdentifier)
        return new TLGroupTableViewCell({0, 0, w, kRowHeight});
    return new TLAccountsTableViewCell({0, 0, w, kRowHeight});
}

void TLAccountsTableViewController::updateCellViewForDisplay(View* cell, const IndexPath& path)
{
    const long row = path.row;
    // Cells are reused, so whatever an earlier row may have left behind has to be set again here:
    // an option clears the account, icon, connectors and menu. The switch and select-all rows get
    // only the background and selected state below.
    const AccountsRowKind kind = rowKind(row);
    if (kind == AccountsRowKind::Option) {
        if (auto* c = dynamic_cast<TLAccountsTableViewCell*>(cell)) {
            const long option = realRow(row);
            const QString label = m_optionLabels.value(option);
            c->setAccount(nullptr);
            c->setLabelForIndexPath(label, path);
            // Options are checked by their label's text, so two options with the same label are
            // checked together.
            c->showCheckmark(m_checkedOptions.contains(label));
            c->hideIcon(true);
            c->topImage()->setHidden(true);
            c->bottomImage()->setHidden(true);
            c->setMenu(nullptr);
        }
    } else if (kind == AccountsRowKind::Group) {
        if (auto* c = dynamic_cast<TLGroupTableViewCell*>(cell))
            fillGroupCell(c, groupAtRow(row), row);
    } else if (kind == AccountsRowKind::Account) {
        if (auto* c = dynamic_cast<TLAccountsTableViewCell*>(cell))
            fillAccountCell(c, accountAtRow(row), row);
    }
    if (auto* t = dynamic_cast<TLTableCell*>(cell)) {
        // The keyboard row is marked only here, which is why the arrow keys reload the list after
        // moving it.
        t->changeBackgroundColor(row == selectedKeyboardRow());
        t->setSelected(tableView() && tableView()->isRowSelected(row), false);
    }
}

void TLAccountsTableViewController::fillGroupCell(TLGroupTableViewCell* cell, const GroupPtr& group, long row)
{
    cell->setGroupForIndexPath(group, IndexPath::indexPathForRow(row));
    if (!group)
        return;
    // The total has to be in place before fitTitleBesideBalance, which divides the line by the
    // room the texts need.
    setText(cell->balance(), group->balanceString());
    cell->fitTitleBesideBalance();
    if (group->isCollapsed()) {
        cell->bottomImage()->setHidden(true);
        cell->setBottomLineX(0);
    } else {
        // The group's own accounts count, not the ones this list shows.
        cell->bottomImage()->setHidden(group->accounts().empty());
        cell->setBottomLineX(50);
    }
    cell->setDelegate(this);
    // The menu depends on cell->group(), so the group has to be on the cell before this call.
    setupMenuForGroupCell(cell);
    updateGroupCell(cell);
}

void TLAccountsTableViewController::fillAccountCell(TLAccountsTableViewCell* cell, const AccountPtr& account, long row)
{
    if (!account)
        return;
    // An account whose group cannot be found is drawn like one without a group.
    GroupPtr group;
    if (auto* f = facade(); f && account->hasGroupID())
        group = f->getAccountGroupById(account->groupID(), account->user());
    const long next = row + 1;
    const bool nextIsAccount = rowKind(next) == AccountsRowKind::Account;
    // The connectors join a group's accounts from its title downwards. With a group in row 3, its
    // accounts in rows 4 and 5 and another group in row 6, row 4 gets both the upper and the lower
    // part and row 5 only the upper one. Each branch sets every part, since a reused cell may hold
    // the look of another case.
    if (!group || group->isCollapsed()) {
        cell->topImage()->setHidden(true);
        cell->bottomImage()->setHidden(true);
        cell->horizontalLineBottom()->setHidden(true);
        cell->setLinesIndent(0, 0);
    } else if (nextIsAccount) {
        cell->topImage()->setHidden(false);
        cell->bottomImage()->setHidden(false);
        cell->horizontalLineBottom()->setHidden(false);
        cell->setLinesIndent(50, 50);
    } else {
        cell->topImage()->setHidden(false);
        cell->bottomImage()->setHidden(true);
        cell->horizontalLineBottom()->setHidden(true);
        cell->setLinesIndent(0, 0);
    }
    cell->setDelegate(this);
    cell->setAccount(account);
    cell->setAccountForIndexPath(account, IndexPath::indexPathForRow(row));
    // A loan shows its raw balance; every other account its shown balance.
    const double amount = dynamic_cast<LoanAccount*>(account.get()) ? account->ballance() : account->balanceDisplayNumber();
    // The sign is judged in the account's own currency and decides between the two icon tints.
    cell->setAccountIconStatus(NumberFormatHelper::isCurrencyNumberNegative(amount, account->currencyName()));
    setupMenuForAccountCell(cell);
    updateAccountCell(cell);
    cell->showCheckmark(isChecked(account));
}

// ---------------------------------------------------------------------------
// Configuration

void TLAccountsTableViewController::setAccounts(const std::vector<AccountPtr>& accounts)
{
    m_model.clear();
    std::vector<AccountPtr> others;
    // The model is narrowed by exclusion: the user's accounts that are not in the argument are
    // taken out. With accounts A, B and C, setAccounts({A, C}) excludes B.
    if (auto user = currentUser())
        for (const auto& a : user->accountsArray())
            if (std::find(accounts.begin(), accounts.end(), a) == accounts.end())
                others.push_back(a);
    m_model.excludeAccounts(others);
    m_model.updateAccountsArray();
    // Checked accounts that are no longer listed lose their mark; otherwise they would still count
    // in the select-all title with no row to uncheck them. Continuing with A and C listed, a
    // selection of B and C shrinks to C. The model has to be rebuilt before this, as realObjects
    // is read from it.
    if (auto selected = m_model.selectedAccounts()) {
        const auto listed = m_model.realObjects();
        std::vector<AccountPtr> kept;
        for (const auto& a : *selected)
            if (std::find(listed.begin(), listed.end(), a) != listed.end())
                kept.push_back(a);
        m_model.setSelectedAccounts(kept);
    }
    updateSize(long(accounts.size()));
    reloadData();
}

void TLAccountsTableViewController::checkAccounts(const std::vector<AccountPtr>& accounts)
{
    // Replaces the whole selection rather than adding to it.
    m_model.setSelectedAccounts(accounts);
    updateSelectAllTitle();
    reloadData();
}

void TLAccountsTableViewController::checkOptions(const QStringList& labels)
{
    m_checkedOptions = labels;
    reloadData();
}

void TLAccountsTableViewController::setAccountsMultiselectAllowed(bool allowed)
{
    m_multiselect = allowed;
    // The switch takes the place of the select-all row. As m_showSwitch is read here,
    // setShowMultiSelectSwitchView should be called first; the other way round, both rows show.
    // Neither call reloads the table, although both can change the number of rows.
    m_showSelectAll = allowed && !m_showSwitch;
}

void TLAccountsTableViewController::setShowMultiSelectSwitchView(bool show)
{
    if (show == m_showSwitch)
        return;
    auto user = currentUser();
    // With fewer than two accounts there is nothing to split between, so a request to show the
    // switch leaves it hidden.
    m_showSwitch = show && user && user->accountsArray().size() > 1;
}

void TLAccountsTableViewController::setOptionalValues(const QVariantList& values, const QStringList& labels)
{
    // The two lists run in parallel: the label at an index is shown, and the value at the same
    // index goes to the delegate when that row is chosen.
    m_optionValues = values;
    m_optionLabels = labels;
    reloadData();
}

void TLAccountsTableViewController::deselectAllAccounts()
{
    // There is no reload here, so the visible check marks are cleared by hand; other rows get
    // theirs when they are next filled.
    if (TLDynamicTableView* t = tableView())
        for (View* v : t->visibleCells())
            if (auto* c = dynamic_cast<TLAccountsTableViewCell*>(v))
                c->showCheckmark(false);
    m_model.setSelectedAccounts(std::vector<AccountPtr>{});
    m_checkedOptions.clear();
}

bool TLAccountsTableViewController::isInPopoverWindow() const
{
    // Asks isViewLoaded first, so that a mere question does not make view() load the view.
    return isViewLoaded() && dynamic_cast<TLPopoverWindow*>(const_cast<TLAccountsTableViewController*>(this)->view()->window()) != nullptr;
}

void TLAccountsTableViewController::reloadData()
{
    // The flag decides whether the temporary or the stored collapsed state hides a group's
    // accounts, so it has to be set before the model is rebuilt. It is worked out each time,
    // because the list may have been moved to another window since.
    m_model.setUseTemporaryCollapsedGroupValue(isInPopoverWindow());
    m_model.updateAccountsArray();
    if (TLDynamicTableView* t = tableView())
        t->reloadData();
}

// Rows past the end count as ordinary rows, because rowKind gives None for them and the height
// falls to its default. That is how the extra cells gain their room before they exist. A negative
// n gives a height of 0.
void TLAccountsTableViewController::updateSize(long n)
{
    float height = 0;
    if (n >= 0) {
        for (long r = 0; r <= n; ++r)
            height += float(tableViewHeightForRowAtIndexPath(tableView(), IndexPath::indexPathForRow(r)));
        // The limit grows by the leading rows that are shown, so they do not take room away from
        // the accounts.
        const float cap = float(kMaxPopoverHeight + (m_showSelectAll ? kSelectAllRowHeight : 0) + (m_showSwitch ? kSwitchRowHeight : 0));
        height = std::min(height, cap);
    }
    TLTableViewController::setContentSizeForViewInPopover({kPopoverWidth, double(height)});
    m_popoverHeight = height;
    if (isViewLoaded()) {
        const Rect f = view()->frame();
        view()->setFrame({f.x(), f.y(), f.width(), double(height)});
    }
}

QString TLAccountsTableViewController::selectAllTitleKey() const
{
    const auto selected = m_model.selectedAccounts();
    // Checked accounts and checked options are added together: with a model count of 4, three
    // accounts and one option turn the title to deselect. tapSelectAllButton makes the same
    // comparison to choose its action, so the two have to be changed together.
    const long checked = (selected ? long(selected->size()) : 0) + long(m_checkedOptions.size());
    return checked == long(m_model.count()) ? QStringLiteral("LBL_DESELECT_ALL") : QStringLiteral("LBL_SELECT_ALL");
}

void TLAccountsTableViewController::updateSelectAllTitle()
{
    if (m_selectAllButton)
        m_selectAllButton->setTitle(LSTR(selectAllTitleKey()));
}

void TLAccountsTableViewController::toggleChecked(const AccountPtr& account)
{
    if (!account)
        return;
    if (isChecked(account))
        m_model.deselectAccount(account);
    else
        m_model.selectAccount(account);
}

// ---------------------------------------------------------------------------
// Clicks and keys

void TLAccountsTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    const long row = path.row;
    // Tells singleClick that this selection has been dealt with, so that the click belonging to it
    // is dropped.
    m_comesFromSelectionDirectly = true;
    switch (rowKind(row)) {
    case AccountsRowKind::Option: {
        const long option = realRow(row);
        // The bounds check covers a label without a value; choosing it does nothing.
        if (m_delegate && option >= 0 && option < m_optionValues.size())
            m_delegate->accountsTableViewControllerDidSelectOptionValue(this, m_optionValues.at(option));
        break;
    }
    case AccountsRowKind::Account: {
        const AccountPtr account = accountAtRow(row);
        // With single choice everything is cleared before the toggle, so clicking an account that
        // is already checked leaves it checked. With multiple choice the same click unchecks it.
        if (!m_multiselect)
            deselectAllAccounts();
        toggleChecked(account);
        setSelectedKeyboardRow(row);
        if (TLDynamicTableView* t = tableView())
            for (View* v : t->visibleCells())
                if (auto* c = dynamic_cast<TLTableCell*>(v))
                    c->changeBackgroundColor(false);
        updateSelectAllTitle();
        // The delegate hears of the choice after the model has changed, so it can read the new
        // selection. It must not destroy the list during this call, as reloadData follows.
        if (m_delegate)
            m_delegate->accountsTableViewControllerAccountDidSelected(this, account);
        reloadData();
        break;
    }
    case AccountsRowKind::Group:
        // The click goes on to collapse or expand the group.
        m_comesFromSelectionDirectly = false;
        break;
    default:
        break;
    }
}

void TLAccountsTableViewController::tableViewClickedRow(TableView*, long row)
{
    singleClick(row);
}

void TLAccountsTableViewController::tableViewDoubleClickRow(TableView*, long row)
{
    doubleClick(row);
}

void TLAccountsTableViewController::singleClick(long clickedRow)
{
    // Without this, a click that selects an account would check it in the selection callback and
    // uncheck it again here. The flag is used up by one click, so a later click on the same row is
    // acted upon.
    if (m_comesFromSelectionDirectly) {
        m_comesFromSelectionDirectly = false;
        return;
    }
    processRowSelection(clickedRow);
}

void TLAccountsTableViewController::processRowSelection(long row)
{
    // A click outside the rows changes nothing, but still clears the flag so that it cannot
    // swallow the next click.
    if (row < 0) {
        m_comesFromSelectionDirectly = false;
        return;
    }
    switch (rowKind(row)) {
    case AccountsRowKind::Group:
        if (GroupPtr g = groupAtRow(row))
            onAccountStateChanged(g);
        break;
    case AccountsRowKind::Account: {
        const AccountPtr account = accountAtRow(row);
        toggleChecked(account);
        // Only the clicked row changes, so its mark is set directly instead of reloading the list.
        if (TLDynamicTableView* t = tableView())
            if (auto* c = dynamic_cast<TLAccountsTableViewCell*>(t->cellForRowAtIndex(row)))
                c->showCheckmark(isChecked(account));
        break;
    }
    default:
        break;
    }
    m_comesFromSelectionDirectly = false;
}

void TLAccountsTableViewController::keyPressed_ArrowDown()
{
    const long n = rowCount(), first = firstKeyboardRow();
    long k = selectedKeyboardRow() + 1;
    // Wraps from the last row to the first one the keyboard may reach. With five rows and a first
    // row of 1, down from row 4 gives 5, which becomes 1. The lower limit below also lifts a start
    // of -1, which gives 0, to row 1.
    if (k >= n)
        k = first;
    setSelectedKeyboardRow(std::max(k, first));
    if (tableView())
        tableView()->scrollRowToVisible(selectedKeyboardRow());
    reloadData();
}

void TLAccountsTableViewController::keyPressed_ArrowUp()
{
    const long n = rowCount(), first = firstKeyboardRow();
    // The mirror of the arrow down: at or above the first keyboard row it jumps to the last row,
    // so with five rows and a first row of 1, up from row 1 gives 4.
    const long k = selectedKeyboardRow() > first ? selectedKeyboardRow() - 1 : n - 1;
    setSelectedKeyboardRow(std::max(k, first));
    if (tableView())
        tableView()->scrollRowToVisible(selectedKeyboardRow());
    reloadData();
}

void TLAccountsTableViewController::keyPressed_TAB()
{
    // Moves only when the keyboard row is still above the first allowed one; otherwise the row is
    // kept and merely scrolled into view.
    if (selectedKeyboardRow() < firstKeyboardRow())
        setSelectedKeyboardRow(firstKeyboardRow());
    if (tableView())
        tableView()->scrollRowToVisible(selectedKeyboardRow());
    reloadData();
}

void TLAccountsTableViewController::keyPressed_Enter()
{
    // Handles group rows only, folding or unfolding them as a click would; on other rows this does
    // nothing.
    if (rowKind(selectedKeyboardRow()) == AccountsRowKind::Group)
        processRowSelection(selectedKeyboardRow());
}

// ---------------------------------------------------------------------------
// Select-all and the switch

void TLAccountsTableViewController::tapSelectAllButton()
{
    const auto selected = m_model.selectedAccounts();
    const long checked = (selected ? long(selected->size()) : 0) + long(m_checkedOptions.size());
    // Decided before the selection changes, as both the action and the new title depend on the old
    // state. Once everything has been checked the button offers to deselect, and the reverse.
    const bool all = checked == long(m_model.count());
    if (all)
        m_model.setSelectedAccounts(std::vector<AccountPtr>{});
    else
        m_model.setSelectedAccounts(m_model.realObjects());
    reloadData();
    if (m_selectAllButton)
        m_selectAllButton->setTitle(LSTR(all ? QStringLiteral("LBL_SELECT_ALL") : QStringLiteral("LBL_DESELECT_ALL")));
}

void TLAccountsTableViewController::multiSelectSwitchChanged(bool on)
{
    setAccountsMultiselectAllowed(on);
    if (!on) {
        // Going back to single choice keeps only the first checked account. It is copied out
        // before deselectAllAccounts empties the selection it came from.
        const auto selected = m_model.selectedAccounts();
        const AccountPtr first = selected && !selected->empty() ? selected->front() : nullptr;
        deselectAllAccounts();
        if (first)
            checkAccounts({first});
    }
    reloadData();
}

// ---------------------------------------------------------------------------
// Groups

void TLAccountsTableViewController::onAccountStateChanged(const GroupPtr& group)
{
    if (!group)
        return;
    // In a popover only the temporary flag is flipped and the stored state stays as it was. This
    // path does not wait for an event, so the rows are updated directly.
    if (isInPopoverWindow()) {
        group->setTemporaryCollapsed(!group->temporaryCollapsed());
        changeStateOfGroup(group, group->temporaryCollapsed());
        return;
    }
    // Stored, saved and announced: every list outside popovers follows the event.
    group->setIsCollapsed(!group->isCollapsed());
}

void TLAccountsTableViewController::changeStateOfGroup(const GroupPtr& group, bool collapsed)
{
    const long row = rowForObject(group);
    if (row < 0)
        return;
    // The group's own row stays in place when its accounts come or go, and inserting or deleting
    // rows does not refill it, so its connector and line are adjusted here.
    if (TLDynamicTableView* t = tableView()) {
        if (auto* cell = dynamic_cast<TLGroupTableViewCell*>(t->cellForRowAtIndex(row))) {
            cell->bottomImage()->setHidden(collapsed || group->accounts().empty());
            cell->setBottomLineX(collapsed ? 0 : 50);
        }
    }
    rebuildAndApplyRowChanges();
}

// Compares the rows before and after a rebuild and turns the difference into one block of inserted
// or deleted rows, so that folding can be animated. Without a table the model is still brought up
// to date.
void TLAccountsTableViewController::rebuildAndApplyRowChanges()
{
    const std::vector<ObjectPtr> before = modelObjects();
    m_model.setUseTemporaryCollapsedGroupValue(isInPopoverWindow());
    m_model.updateAccountsArray();
    const std::vector<ObjectPtr> after = modelObjects();
    TLDynamicTableView* t = tableView();
    if (!t)
        return;
    // For rows G1, a, b, G2 that become G1, G2, one row matches at the start and one at the end.
    // Together they make up the whole new list, so the rows between, 1 and 2 of the old list, were
    // deleted.
    size_t prefix = 0;
    while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
        ++prefix;
    size_t suffix = 0;
    // The limits keep the matching end from overlapping the matching start, so no row is counted
    // twice when an object appears more than once.
    while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const long offset = specialRowsCount() + optionsCount();
    std::vector<IndexPath> paths;
    // Deleted rows are numbered in the old list and inserted rows in the new one; both are then
    // shifted by the leading rows. The sum test makes sure that nothing but this one block has
    // changed.
    if (before.size() > after.size() && prefix + suffix == after.size()) {
        for (size_t i = prefix; i < before.size() - suffix; ++i)
            paths.push_back(IndexPath::indexPathForRow(long(i) + offset));
        t->beginUpdates();
        t->deleteRowsAtIndexPaths(paths, TableViewAnimationSlideUp);
        t->endUpdates();
    } else if (after.size() > before.size() && prefix + suffix == before.size()) {
        for (size_t i = prefix; i < after.size() - suffix; ++i)
            paths.push_back(IndexPath::indexPathForRow(long(i) + offset));
        t->beginUpdates();
        t->insertRowsAtIndexPaths(paths, TableViewAnimationSlideUp);
        t->endUpdates();
    } else {
        // Reached when rows were moved or replaced, and also when nothing differs. The second case
        // matters: a group that was only renamed keeps its place, and this reload is what shows
        // its new title.
        t->reloadData();
    }
}

void TLAccountsTableViewController::onGroupCreated(const Notification& n)
{
    auto group = std::dynamic_pointer_cast<TLAccountGroup>(n.object);
    // When an earlier rebuild has already brought the new group in, there is no row to insert and
    // a reload is enough.
    if (group && rowForObject(group) >= 0) {
        reloadData();
        return;
    }
    rebuildAndApplyRowChanges();
    if (tableView())
        tableView()->reloadData();
}

void TLAccountsTableViewController::onGroupChanged(const Notification& n)
{
    // Uses the stored state carried by the group, so lists that did not start the change follow it
    // too. A group this list does not show is passed over.
    if (auto group = std::dynamic_pointer_cast<TLAccountGroup>(n.object))
        changeStateOfGroup(group, group->isCollapsed());
}

void TLAccountsTableViewController::onGroupDeleted(const Notification&)
{
    reloadData();
}

// ---------------------------------------------------------------------------
// Editing

void TLAccountsTableViewController::setupMenuForAccountCell(TLAccountsTableViewCell* cell)
{
    // m_canMove stands for editing as a whole: without it a row has no menu, cannot be dragged and
    // takes no drop. The menu is removed explicitly, because a reused cell may still hold one.
    if (!m_canMove) {
        cell->setMenu(nullptr);
        return;
    }
    auto menu = std::make_shared<Menu>(QString());
    // The menu can outlive its cell, so the handlers hold a pointer that turns null with it. They
    // go through the cell to the delegate and so act on the account the cell holds when the item
    // is chosen.
    QPointer<TLAccountsTableViewCell> c(cell);
    menu->addItemWithTitle(LSTR(QStringLiteral("BTN_EDIT")), QString())->setHandler([c](MenuItem*) {
        if (c)
            c->onEditAccount(nullptr);
    });
    menu->addItemWithTitle(LSTR(QStringLiteral("BTN_DELETE")), QString())->setHandler([c](MenuItem*) {
        if (c)
            c->onDeleteAccount(nullptr);
    });
    cell->setMenu(menu);
}

void TLAccountsTableViewController::setupMenuForGroupCell(TLGroupTableViewCell* cell)
{
    // Predefined groups get no menu; onEditGroup refuses them as well.
    if (!m_canMove || (cell->group() && cell->group()->isPredefined())) {
        cell->setMenu(nullptr);
        return;
    }
    auto menu = std::make_shared<Menu>(QString());
    QPointer<TLGroupTableViewCell> c(cell);
    menu->addItemWithTitle(LSTR(QStringLiteral("BTN_EDIT")), QString())->setHandler([c](MenuItem*) {
        if (c)
            c->onEditGroup(nullptr);
    });
    menu->addItemWithTitle(LSTR(QStringLiteral("BTN_DELETE")), QString())->setHandler([c](MenuItem*) {
        if (c)
            c->onDeleteGroup(nullptr);
    });
    cell->setMenu(menu);
}

void TLAccountsTableViewController::onAccountsGroupEditGroup(TLGroupTableViewCell* cell, Responder*)
{
    onEditGroup(cell ? cell->group() : nullptr);
}

void TLAccountsTableViewController::onAccountsGroupDeleteGroup(TLGroupTableViewCell* cell, Responder*)
{
    onDeleteGroup(cell ? cell->group() : nullptr);
}

void TLAccountsTableViewController::onAccountsGroupEditAccount(TLAccountsTableViewCell* cell, Responder*)
{
    onEditAccount(cell ? cell->account() : nullptr);
}

void TLAccountsTableViewController::onAccountsGroupDeleteAccount(TLAccountsTableViewCell* cell, Responder*)
{
    onDeleteAccount(cell ? cell->account() : nullptr);
}

void TLAccountsTableViewController::onEditGroup(const GroupPtr& group)
{
    if (!group || group->isPredefined())
        return;
    // The sheet is kept in a member because the window is given only a plain pointer to it.
    // Delegate, edit mode, group and parent window are all set before view() loads the sheet, so
    // that it can fill its fields from them.
    m_groupSheet = std::make_unique<TLAccountGroupEditViewController>();
    m_groupSheet->setDelegate(this);
    m_groupSheet->setIsEdit(true);
    m_groupSheet->setGroup(group);
    m_groupSheetWindow = TLModalWindowController::createWithViewController(m_groupSheet.get());
    m_groupSheet->setParentWindowController(m_groupSheetWindow.get());
    m_groupSheet->view();
    Window* parent = isViewLoaded() ? view()->window() : nullptr;
    AccountsHooks::shared().runSheet(m_groupSheetWindow.get(), parent);
}

void TLAccountsTableViewController::closeAlert(TLModalWindowController* controller)
{
    // The controller may be null; the list is then only reloaded.
    if (controller)
        controller->stopModal();
    reloadData();
}

void TLAccountsTableViewController::onDeleteGroup(const GroupPtr& group)
{
    if (!group)
        return;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("LBL_DELETE_ACCOUNT_GROUP_FORMAT");
    alert.message = fillPlaceholders(LSTR(alert.messageKey), {group->title()});
    alert.informative = LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_DELETE")};
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    // The handler holds the group itself, which keeps it alive until the alert is answered, and
    // makes no use of this list. Only index 1, the delete button, has an effect; the rows then
    // follow through onGroupDeleted.
    AccountsAlerts::show(alert, [group](long index) {
        if (index == 1)
            if (auto* f = facade())
                f->deleteAccountGroup(group);
    });
}

void TLAccountsTableViewController::onEditAccount(const AccountPtr& account)
{
    if (!account)
        return;
    AccountsHooks::shared().openAccountEditor(account, isViewLoaded() ? view()->window() : nullptr);
}

QString TLAccountsTableViewController::deleteAccountInformativeText(const AccountPtr& account)
{
    QString text;
    if (!account)
        return LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    const auto transactions = account->transactionsHistoryObjects();
    // The text grows with what would be lost. An empty account gets just the closing sentence, one
    // with only scheduled transactions gets the warning before it, and one whose history holds a
    // transfer gets all three. Scheduled transactions are not searched for transfers.
    if (!transactions.empty() || !account->scheduledTransactions().empty()) {
        text += LSTR(QStringLiteral("ALERT_BEWARE_DELETE_TRANSACTIONS")) + QLatin1Char(' ');
        const bool transfers = std::any_of(transactions.begin(), transactions.end(), [](const std::shared_ptr<ManagedObject>& t) {
            // typeid matches these two classes exactly and not classes derived from them. The null
            // test comes first because typeid on a null pointer's target throws.
            return t && (typeid(*t) == typeid(TransferDepositTransaction) || typeid(*t) == typeid(TransferWithdrawTransaction));
        });
        if (transfers)
            text += LSTR(QStringLiteral("ALERT_THIS_INCLUDE_TRANSFER_TRANSACTIONS")) + QLatin1Char(' ');
    }
    text += LSTR(QStringLiteral("ALERT_THERE_IS_NO_UNDO"));
    return text;
}

void TLAccountsTableViewController::onDeleteAccount(const AccountPtr& account)
{
    if (!account)
        return;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("ALERT_SURE_YOU_WANT_TO_DELETE_ACCOUNTNAME_ACCOUNT");
    alert.message = fillPlaceholders(LSTR(alert.messageKey), {account->name()});
    alert.informative = deleteAccountInformativeText(account);
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_DELETE")};
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    // The alert may be answered after the list is gone. In that case nothing is deleted, even if
    // the answer was to delete.
    QPointer<TLAccountsTableViewController> self(this);
    AccountsAlerts::show(alert, [self, account](long index) {
        if (!self)
            return;
        if (index == 1) {
            // Unchecked before the deletion, so that the selection does not go on holding an
            // account that no longer exists.
            self->m_model.deselectAccount(account);
            if (auto* f = facade())
                f->deleteAccount(account);
        }
        self->reloadData();
    });
}

// ---------------------------------------------------------------------------
// Reordering

QByteArray TLAccountsTableViewController::rowDragData(long row) const
{
    // Empty data tells mouseDragged not to start a drag.
    if (!m_canMove || row < 0 || row >= rowCount())
        return {};
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // A list with a single number, the form draggedRowFromData reads back: row 4 travels as a list
    // holding 4. The row is counted in the table, leading rows included.
    out << QList<qint64>{qint64(row)};
    return data;
}

std::optional<long> TLAccountsTableViewController::draggedRowFromData(const QByteArray& data) const
{
    // Unreadable data and an empty list are both refused in the same way as a row that does not
    // exist.
    const auto rows = dropped_data::numberList(data);
    if (!rows || rows->isEmpty())
        return std::nullopt;
    const qint64 row = rows->front();
    // Only the first index counts, and only when it is a row of this list.
    if (row < 0 || row >= rowCount())
        return std::nullopt;
    // Narrowed only after the range check, as long has 32 bits on some platforms and a large
    // number could otherwise wrap round to a valid row.
    return long(row);
}

bool TLAccountsTableViewController::validateDrop(long draggedRow, long proposedRow) const
{
    if (!m_canMove)
        return false;
    const long n = rowCount();
    // proposedRow is an insertion position, so n, after the last row, is allowed.
    if (proposedRow < 0 || proposedRow > n)
        return false;
    switch (rowKind(draggedRow)) {
    case AccountsRowKind::Account:
        return true;
    case AccountsRowKind::Group:
        // A group may land only in front of another group or at the end, so that it never splits a
        // group's accounts. With rows G1, a, b, G2, the positions 0, 3 and 4 are accepted and 1
        // and 2 refused. An account may go to any position.
        if (proposedRow < n)
            return rowKind(proposedRow) == AccountsRowKind::Group;
        return n > 0;
    default:
        return false;
    }
}

bool TLAccountsTableViewController::acceptDrop(const QByteArray& data, long row)
{
    if (!m_canMove)
        return false;
    const auto dragged = draggedRowFromData(data);
    if (dragged)
        tableViewAcceptDropFromRow(tableView(), *dragged, row);
    return true;
}

bool TLAccountsTableViewController::tableViewAcceptDropFromRow(TLDynamicTableView*, long fromRow, long toRow)
{
    if (!m_canMove)
        return false;
    auto* f = facade();
    // A snapshot, so the positions worked out below refer to the order before the move. from must
    // be an existing object, while to may equal the size, meaning the end.
    const auto objects = modelObjects();
    const long from = objectRow(fromRow);
    const long to = objectRow(toRow);
    if (!f || from < 0 || from >= long(objects.size()) || to < 0 || to > long(objects.size()))
        return false;
    m_internalDisplayOrderChange = true;
    const bool movingDown = from < to;
    // The nearest group row above the drop position.
    long groupPos = -1;
    // The search starts just above the drop position: a drop directly in front of a group's row
    // therefore belongs to the group before it, and one directly below the row belongs to that
    // group.
    for (long p = to - 1; p >= 0; --p)
        if (std::dynamic_pointer_cast<TLAccountGroup>(objects[size_t(p)])) {
            groupPos = p;
            break;
        }
    const ObjectPtr dragged = objects[size_t(from)];
    if (auto account = std::dynamic_pointer_cast<TLAccount>(dragged)) {
        // Stays null when there is no group above the drop, or when the manager does not find it;
        // the account is then passed on without a group.
        GroupPtr target;
        if (groupPos >= 0)
            target = f->getAccountGroupById(std::static_pointer_cast<TLAccountGroup>(objects[size_t(groupPos)])->groupId(), account->user());
        qint64 position = 0;
        if (target && target->isCollapsed()) {
            // A collapsed group shows no account rows to count, so the place is taken from the
            // number of its accounts, held at 0 for an empty group.
            position = std::max<qint64>(0, qint64(f->accountsFromGroup(target).size()) - 1);
        } else if (!target) {
            // Moving down, the account's own row leaves a gap above the target. With a, b, c,
            // dropping a at position 2 gives 1: between b and c.
            position = movingDown ? to - 1 : to;
        } else {
            // Counts the accounts between the group's row and the drop. With G1, a, b, c, a drop
            // at position 3 gives 3 - 0 - 1 = 2. If a itself is dragged there, its old place in
            // the same group falls away and the result is 1; an account from elsewhere keeps 2.
            position = to - groupPos - 1;
            if (movingDown && account->hasGroupID() && account->groupID() == target->groupId())
                --position;
        }
        f->updateAccount(account, position, target);
    } else if (auto group = std::dynamic_pointer_cast<TLAccountGroup>(dragged)) {
        // A group's position counts among the manager's groups and not among the rows, so accounts
        // in between make no difference.
        const auto groups = f->getAccountGroups();
        auto indexOf = [&groups](const ObjectPtr& g) {
            for (size_t i = 0; i < groups.size(); ++i)
                if (groups[i] == g)
                    return long(i);
            return -1L;
        };
        // The group goes after the one above the drop, less one if it leaves a place before that.
        // With A, B, C, dropping A in front of C gives 1 + 1 = 2, then 1: B, A, C. With no group
        // above, it goes to the front.
        long k = groupPos >= 0 ? indexOf(objects[size_t(groupPos)]) + 1 : 0;
        if (indexOf(group) >= 0 && indexOf(group) < k)
            --k;
        f->updateAccountGroup(group, qint64(std::max(0L, k)));
    }
    reloadData();
    m_internalDisplayOrderChange = false;
    return true;
}

// Builds a picture of a group together with the account rows that follow it. Account rows, and
// groups with no account row drawn below them, give a null image, and mouseDragged then sets no
// picture of its own.
QImage TLAccountsTableViewController::dragImageForRow(long row)
{
    TLDynamicTableView* t = tableView();
    GroupPtr group = groupAtRow(row);
    if (!t || !group)
        return {};
    std::vector<QImage> parts;
    for (long r = row; r < rowCount(); ++r) {
        // Stops at the next group, so only the block of accounts directly below the dragged group
        // is taken.
        if (r > row && rowKind(r) != AccountsRowKind::Account)
            break;
        if (View* v = t->cellForRowAtIndex(r))
            parts.push_back(imageRepresentation(v));
    }
    if (parts.size() < 2)
        return {};
    int height = 0;
    for (const auto& p : parts)
        height += p.height();
    // As wide as the group's row and as high as all the parts together; the fill is needed because
    // a new QImage starts with undefined pixels.
    QImage image(parts.front().width(), height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Copies each part's pixels with their transparency as they are, instead of blending them with
    // what is below.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    int y = 0;
    for (const auto& p : parts) {
        painter.drawImage(0, y, p);
        y += p.height();
    }
    return image;
}
