#include "app/shell/sidebar/SideBarBudgetsTableViewController.h"

#include "app/shell/ShellFacade.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraEvents.h"

#include <QPointer>

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::TableView;

namespace {
const double kRowHeight = 30;
}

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
    if (selected_ && rowOfBudget(selected_) < 0)
        selected_ = nullptr;
    if (TLDynamicTableView* t = tableView()) {
        t->reloadData();
        const long r = rowOfBudget(selected_);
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
    if (r < 0) {
        reloadData();
        return;
    }
    ++rowReloads_;
    if (TLDynamicTableView* t = tableView())
        t->reloadDataForRowIndexes({r}, {0});
}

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
    view();
    const long r = rowOfBudget(budget);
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
    return new SideBarRowCell({0, 0, w, kRowHeight});
}

void SideBarBudgetsTableViewController::updateCellViewForDisplay(View* view, const IndexPath& path)
{
    auto* cell = dynamic_cast<SideBarRowCell*>(view);
    if (!cell || path.row < 0 || path.row >= long(budgets_.size()))
        return;
    ShellFacade* f = ShellFacade::shared();
    const ObjectPtr& b = budgets_[size_t(path.row)];
    cell->setTexts(f->nameOf(b), f->sideBarAmountOf(b));
    cell->setMenu(menuForBudget(b));
}

double SideBarBudgetsTableViewController::tableViewHeightForRowAtIndexPath(TableView*, const IndexPath&) { return kRowHeight; }

void SideBarBudgetsTableViewController::tableViewDidSelectRowAtIndexPath(TableView*, const IndexPath& path)
{
    if (path.row < 0 || path.row >= long(budgets_.size()))
        return;
    selected_ = budgets_[size_t(path.row)];
    if (delegate_)
        delegate_->budgetDidSelectedFromSideBar(selected_);
}

std::shared_ptr<Menu> SideBarBudgetsTableViewController::menuForBudget(const ObjectPtr& budget)
{
    auto menu = std::make_shared<Menu>();
    QPointer<SideBarBudgetsTableViewController> self(this);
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
    add(QStringLiteral("MENU_TITLE_BUDGET_TRANSFER"), &D::budgetTransferFromSideBar);
    menu->addItem(MenuItem::separatorItem());
    add(QStringLiteral("MENU_TITLE_EDIT_BUDGET"), &D::editBudgetFromSideBar);
    add(QStringLiteral("MENU_TITLE_DELETE_BUDGET"), &D::deleteBudgetFromSideBar);
    menu->setAutoenablesItems(false);
    return menu;
}
