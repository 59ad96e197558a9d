#include "app/shell/sidebar/SideBarAccountsTableViewController.h"

#include "app/shell/ShellFacade.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraEvents.h"

#include <QPointer>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::TableView;

namespace {
const double kRowHeight = 30;

// The dark ground the rows lie on.
class ListBackground : public TLView {
public:
    using TLView::TLView;

protected:
    void drawRect(const Rect&, platform::ui::DrawContext& ctx) override { ctx.fillRect(bounds(), QColor(45, 50, 60)); }
};
} // namespace

SideBarAccountsTableViewController::SideBarAccountsTableViewController() : TLTableViewController(QStringLiteral("SideBarAccountsTableViewController")) {}

SideBarAccountsTableViewController::~SideBarAccountsTableViewController()
{
    ShellFacade::shared()->removeObserver(this);
}

std::unique_ptr<SideBarAccountsTableViewController> SideBarAccountsTableViewController::create()
{
    auto list = std::make_unique<SideBarAccountsTableViewController>();
    list->view();
    return list;
}

void SideBarAccountsTableViewController::viewDidLoad()
{
    TLTableViewController::viewDidLoad();
    if (auto* root = dynamic_cast<TLView*>(view()))
        root->setBackgroundColor(QColor(45, 50, 60));
    if (TLDynamicTableView* t = tableView()) {
        t->setBackgroundColor(QColor(45, 50, 60));
        t->setDrawsBackground(false);
        t->setSeparatorStyle(0);
        t->setRowHeight(kRowHeight);
    }
    observe();
    reloadData();
}

void SideBarAccountsTableViewController::observe()
{
    ShellFacade* f = ShellFacade::shared();
    QPointer<SideBarAccountsTableViewController> self(this);
    auto whole = [self](const Notification&) {
        if (self)
            self->reloadData();
    };
    auto row = [self](const Notification& n) {
        if (self)
            self->reloadAccountRow(n.object);
    };
    for (const QString& e : {tallora_events::NewAccountCreated, tallora_events::AccountDeleted, tallora_events::AccountDisplayOrderChanged,
                             tallora_events::UserSwitched, tallora_events::AllDataDeleted, tallora_events::AccountGroupCreated,
                             tallora_events::AccountGroupChanged, tallora_events::AccountGroupDeleted, tallora_events::SyncUpdateEnded,
                             tallora_events::LocalCurrencyChanged, tallora_events::CurrencyShowSymbolChangedState})
        f->addObserver(this, e, whole);
    for (const QString& e : {tallora_events::AccountBallanceChanged, tallora_events::AccountInfoChanged})
        f->addObserver(this, e, row);
    f->addObserver(this, tallora_events::ImportEnded, [self](const Notification&) {
        if (self)
            self->reloadAfterImport();
    });
}

void SideBarAccountsTableViewController::reloadData()
{
    ShellFacade* f = ShellFacade::shared();
    if (f->isImportingData()) {
        staleDuringImport_ = true;
        return;
    }
    ++fullReloads_;
    accounts_.clear();
    for (const ObjectPtr& a : f->sideBarAccounts()) {
        if (f->isLive(a))
            accounts_.push_back(a);
    }
    if (selected_ && rowOfAccount(selected_) < 0)
        selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        t->reloadData();
        const long r = rowOfAccount(selected_);
        setRespondToSelectionChange(false);
        if (r >= 0)
            t->selectRowIndexes({r}, false);
        else
            t->deselectAll();
        setRespondToSelectionChange(true);
    }
}

void SideBarAccountsTableViewController::reloadAfterImport()
{
    staleDuringImport_ = false;
    reloadData();
}

void SideBarAccountsTableViewController::reloadAccountRow(const ObjectPtr& account)
{
    ShellFacade* f = ShellFacade::shared();
    if (f->isImportingData()) {
        staleDuringImport_ = true;
        return;
    }
    const long r = rowOfAccount(account);
    if (r < 0) {
        // An event for an account the list does not show yet (or none named).
        reloadData();
        return;
    }
    ++rowReloads_;
    if (TLDynamicTableView* t = tableView())
        t->reloadDataForRowIndexes({r}, {0});
}

long SideBarAccountsTableViewController::rowOfAccount(const ObjectPtr& account) const
{
    if (!account)
        return -1;
    ShellFacade* f = ShellFacade::shared();
    const QString gid = f->gidOf(account);
    for (size_t i = 0; i < accounts_.size(); ++i) {
        if (accounts_[i] == account || (!gid.isEmpty() && f->gidOf(accounts_[i]) == gid))
            return long(i);
    }
    return -1;
}

void SideBarAccountsTableViewController::selectAccount(const ObjectPtr& account)
{
    view();
    const long r = rowOfAccount(account);
    selected_ = r >= 0 ? accounts_[size_t(r)] : nullptr;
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

void SideBarAccountsTableViewController::deselectSelectedAccount()
{
    selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        setRespondToSelectionChange(false);
        t->deselectAll();
        setRespondToSelectionChange(true);
    }
}

ObjectPtr SideBarAccountsTableViewController::selectedAccount() const { return selected_; }

long SideBarAccountsTableViewController::tableViewNumberOfRowsInSection(TableView*, long) { return long(accounts_.size()); }

View* SideBarAccountsTableViewController::createTableCellViewForRow(long, const QString&)
{
    const double w = tableView() ? tableView()->width() : 220;
    return new SideBarRowCell({0, 0, w, kRowHeight});
}

void SideBarAccountsTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<SideBarRowCell*>(view);
    if (!cell || path.row < 0 || path.row >= long(accounts_.size()))
        return;
    ShellFacade* f = ShellFacade::shared();
    const ObjectPtr& a = accounts_[size_t(path.row)];
    cell->setTexts(f->nameOf(a), f->sideBarAmountOf(a));
    cell->setMenu(menuForAccount(a));
}

double SideBarAccountsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void SideBarAccountsTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    if (path.row < 0 || path.row >= long(accounts_.size()))
        return;
    selected_ = accounts_[size_t(path.row)];
    if (sidebardelegate_)
        sidebardelegate_->accountDidSelectedFromSideBar(selected_);
}

void SideBarAccountsTableViewController::keyPressed_Enter()
{
    const long r = selectedKeyboardRow() >= 0 ? selectedKeyboardRow() : (tableView() ? tableView()->selectedRow() : -1);
    if (r >= 0 && r < long(accounts_.size()) && tableView())
        tableView()->selectRowIndexes({r}, false);
}

std::shared_ptr<Menu> SideBarAccountsTableViewController::menuForAccount(const ObjectPtr& account)
{
    auto menu = std::make_shared<Menu>();
    QPointer<SideBarAccountsTableViewController> self(this);
    std::weak_ptr<Object> weak = account;
    auto add = [&](const QString& key, void (SideBarAccountsTableViewControllerDelegate::*request)(const ObjectPtr&)) {
        MenuItem* item = menu->addItemWithTitle(LSTR(key), QString());
        item->setHandler([self, weak, request](MenuItem*) {
            ObjectPtr a = weak.lock();
            if (self && a && self->sidebardelegate_)
                (self->sidebardelegate_->*request)(a);
        });
    };
    using D = SideBarAccountsTableViewControllerDelegate;
    add(QStringLiteral("MENU_TITLE_NEW_TRANSACTION"), &D::createTransactionFromSideBar);
    if (ShellFacade::shared()->isInvestmentAccount(account)) {
        add(QStringLiteral("MENU_TITLE_BUY"), &D::createBuyTransactionFromSideBar);
        add(QStringLiteral("MENU_TITLE_SELL"), &D::createSellTransactionFromSideBar);
    }
    add(QStringLiteral("MENU_TITLE_ADJUST_BALANCE"), &D::adjustAccountBalanceFromSideBar);
    add(QStringLiteral("MENU_TITLE_ADVANCED_RECONCILE"), &D::advancedReconcileFromSideBar);
    menu->addItem(MenuItem::separatorItem());
    add(QStringLiteral("MENU_TITLE_EDIT_ACCOUNT"), &D::editAccountFromSideBar);
    add(QStringLiteral("MENU_TITLE_DELETE_ACCOUNT"), &D::deleteAccountFromSideBar);
    menu->setAutoenablesItems(false);
    return menu;
}
