/*
 * Shows the transactions of one selected budget, either as cards or as a table, between a top bar
 * and a bottom bar with two balance figures. The bars and list are built one event-loop turn after
 * the view, so setBudget only keeps the budget until then and commonInit shows it. Facade events
 * are also put off by a turn before they refresh the screen. The list reports the selected
 * transaction, on which the edit, delete and clear commands act. The last selection is remembered
 * per budget, so it survives a change of budget or list style.
 */
#include "app/planning/budgets/TLBudgetsViewController.h"

#include "app/accounts/AccountsAlerts.h"
#include "app/accounts/AccountsHooks.h"
#include "app/planning/budgets/CreateBudgetController.h"
#include "app/planning/budgets/TLBalancePanelViewController.h"
#include "app/toolkit/ApplicationHost.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/toolkit/TLIndicatorView.h"
#include "app/transactions/TransactionAlerts.h"
#include "app/transactions/forms/TransactionsVC.h"
#include "app/transactions/lists/TLTransactionTableViewController.h"
#include "app/transactions/lists/TLTransactionViewCell.h"
#include "app/transactions/lists/TransactionsSortSelectMenuController.h"
#include "app/transactions/lists/TransactionsTableStyle.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/Category.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/planning/BudgetFormParams.h"
#include "core/planning/FacadeBudgets.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Menu.h"
#include "platform/ui/SearchField.h"

#include <QTimer>
#include <typeinfo>

namespace {

const QString kBudgetNewPeriodStarted = QStringLiteral("Budget new period started");

TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

// One presenter is shared by all instances of the screen. While it is empty, present falls back to
// the standard way of opening a transaction window.
TLBudgetsViewController::WindowPresenter& presenter()
{
    static TLBudgetsViewController::WindowPresenter p;
    return p;
}

void setOnLook(Button* b, bool on)
{
    if (b)
        b->setState(on ? Button::On : Button::Off);
}

QString cellMoney(double value, const QString& currency) { return NumberFormatHelper::formatTransactionCellAmount(value, currency); }

} // namespace

// ---------------------------------------------------------------------------
// The card list

TLBudgetListTableViewController::TLBudgetListTableViewController() : TLTransactionListTableViewController(QStringLiteral("TLTransactionListTableViewController"))
{
    setIgnoreRunningBalance(true);
}

// True when at least one of the transaction's categories is outside the budget: with three
// categories of which two are monitored, 2 != 3 makes it partial. None monitored also counts as
// partial, and so does a null entry, which adds to the size but not to the count. A transaction
// without categories is never partial.
bool TLBudgetListTableViewController::isBudgetForPartialTransactionAmount(const Budget& budget, const Transaction& t)
{
    const auto categories = t.categoriesArray();
    if (categories.empty())
        return false;
    size_t monitored = 0;
    for (const auto& c : categories)
        if (c && budget.monitorsCategory(c))
            ++monitored;
    return monitored != categories.size();
}

QString TLBudgetListTableViewController::partialText(const Budget& budget, const std::shared_ptr<Transaction>& t)
{
    const double share = -budget.expensesOnTransaction(t).value_or(0.0);
    const QString c = budget.currencyName();
    // The three texts are filled in by a single arg call, so a percent sign and digit inside one
    // of them is not taken for a placeholder.
    return QStringLiteral("%1\n%2 %3").arg(cellMoney(share, c), LSTR(QStringLiteral("BUDGET_SPLIT_FORMAT")), cellMoney(t->amount(), c));
}

void TLBudgetListTableViewController::updateCell(TLTransactionListTableViewCell* cell)
{
    const TransactionRowReader row(cell->transactionRow());
    auto t = row.stored();
    const std::shared_ptr<Budget>& b = budget();
    cell->runningBalanceView()->setStringValue(QString());
    // Rows that are not transactions, and rows drawn before a budget is set, keep the amount they
    // have; only their running balance is blanked.
    if (!row.isTransaction() || !t || !b)
        return;
    // Tested before the void cheque, so a void cheque that is only partly in the budget shows the
    // partial text and not the dash.
    if (isBudgetForPartialTransactionAmount(*b, *t)) {
        cell->amountView()->setStringValue(partialText(*b, t));
    } else if (row.isVoidCheque()) {
        cell->amountView()->setStringValue(QString(QChar(0x2014)));
    } else {
        // What the transaction takes from the budget shows negative.
        cell->amountView()->setStringValue(cellMoney(-b->expensesOnTransaction(t).value_or(0.0), b->currencyName()));
    }
    cell->updateLabels();
}

// ---------------------------------------------------------------------------
// Creation

void TLBudgetsViewController::setWindowPresenter(WindowPresenter p) { presenter() = std::move(p); }

TLBudgetsViewController::TLBudgetsViewController()
    : TLContentBaseViewController(QStringLiteral("TLBudgetsViewController"), QStringLiteral("SECTION_BUDGETS"))
{
    using Command = void (TLBudgetsViewController::*)();
    const std::pair<const char*, Command> commands[] = {
        {"tapCreateWithdrawTransaction:", &TLBudgetsViewController::tapCreateWithdrawTransaction},
        {"tapCreateTransferTransaction:", &TLBudgetsViewController::tapCreateTransferTransaction},
        {"tapEditBudget:", &TLBudgetsViewController::tapEditBudget},
        {"tapEditTransaction:", &TLBudgetsViewController::tapEditTransaction},
        {"tapDeleteTransaction:", &TLBudgetsViewController::tapDeleteTransaction},
        {"tapClearTransaction:", &TLBudgetsViewController::tapClearTransaction},
    };
    // The member pointer is copied into each handler, because the array it comes from ends with
    // the constructor.
    for (const auto& [name, command] : commands)
        registerAction(QString::fromLatin1(name), [this, command = command](platform::ui::Responder*) { (this->*command)(); });
}

TLBudgetsViewController::~TLBudgetsViewController()
{
    // Events are cut off first, then the list loses its delegate before it is taken down, so
    // neither can call into a screen that is being destroyed.
    removeNotifications();
    if (list_) {
        list_->setDelegate(nullptr);
        list_->prepareForRemove();
    }
}

void TLBudgetsViewController::registerInBudgetsSection()
{
    SectionScreens::registerScreen(QStringLiteral("TLBudgetsViewController"), [] { return std::make_unique<TLBudgetsViewController>(); });
}

View* TLBudgetsViewController::buildView()
{
    View* root = TLContentBaseViewController::buildView();
    // The add button stays reachable while the help stands in for the list.
    if (View* bottom = bottomFrame())
        root->addSubview(bottom);
    // Setting up the bars and list needs the finished view, which does not exist until this method
    // has returned, so it waits for the next turn. If setUpTable is called sooner it does the
    // setup itself, and the test of panel1_ makes this timer do nothing.
    QPointer<TLBudgetsViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->panel1_)
            self->commonInit();
    });
    return root;
}

void TLBudgetsViewController::commonInit()
{
    // panel1_ doubles as the mark that setup has been done. When a bar is missing the method
    // leaves it null, so a later call can try again.
    if (panel1_)
        return;
    TLTopBarViewController* top = topBar();
    TLBottomBarViewController* bottom = bottomBar();
    if (!top || !bottom)
        return;
    top->setSortButtonShow(true);
    top->setListViewButtonShow(true);
    top->setTableViewButtonShow(true);
    top->setSearchFieldShow(true);
    top->setFilterButtonShow(false);
    top->setAdvancedReconcileButtonShow(false);
    top->setTileViewButtonShow(false);
    top->setBackButtonButtonShow(false);
    top->setEditButtonShow(false);
    top->setDatePickerViewShow(false);
    bottom->setFirstInfoShow(true);
    bottom->setFirstInfoUsedShow(false);
    bottom->setSecondInfoShow(true);
    for (TLIndicatorView* v : {bottom->infoView1(), bottom->infoView2()}) {
        v->setIsShowGreen(true);
        v->setIsShowRed(false);
        v->setIsRedGreenClickable(true);
    }
    bottom->setAddNewEntityShow(true);
    bottom->setExpandAllShow(false);
    bottom->setSaveReportShow(false);
    bottom->setSortButtonShow(false);
    setDelegate(this, this);

    // Created before setUpTable is called below, since that method calls commonInit again; with
    // panel1_ set, the inner call returns at once instead of recursing.
    panel1_ = std::make_unique<TLBalancePanelViewController>();
    panel2_ = std::make_unique<TLBalancePanelViewController>();
    panel1_->setPanel(bottom->infoView1());
    panel2_->setPanel(bottom->infoView2());
    isCellSelected_ = false;
    panel1_->setViewTag(0);
    panel2_->setViewTag(1);
    emptySearchMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR1")));
    emptyFilterMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_TRANSACTIONS_ERROR2")));
    noEntityMessageLabel()->setStringValue(LSTR(QStringLiteral("LBL_INLINE_HELP_BUDGETS_DESKTOP")));
    // The list style is remembered between runs; with nothing stored the cards, style 0, are used.
    const QVariant stored = UserDefaults::standardUserDefaults()->objectForKey(kTransactionsTableTypeKey);
    setUpTable(stored.isValid() ? int(stored.toLongLong()) : 0);
    addNotifications();
    // A budget chosen before the bars existed was only kept by setBudget, which stopped before
    // filling the screen. It is shown here.
    if (selectedBudget_)
        setBudget(selectedBudget_);
    else
        updateViews();
}

// ---------------------------------------------------------------------------
// The list

void TLBudgetsViewController::setUpTable(int style)
{
    // A caller may come before the postponed setup has run. The setup then builds the stored style
    // first, and this call goes on to change it to the style asked for.
    view();
    commonInit();
    TLTopBarViewController* top = topBar();
    const bool wantCards = style == 0;
    if (style == 0)
        top->setSortButtonShow(true);
    else if (style == 1)
        top->setSortButtonShow(false);
    // The class of the present list tells which style is showing. Asking for style 1 while cards
    // are up gives isCards true and wantCards false, so the list is replaced. Asking for the style
    // already shown keeps the list with its selection and only refreshes the buttons.
    const bool isCards = dynamic_cast<TLBudgetListTableViewController*>(list_.get()) != nullptr;
    if (!list_ || isCards != wantCards) {
        if (list_) {
            list_->view()->removeFromSuperview();
            // The delegate goes before prepareForRemove, so that the old list cannot report to the
            // screen while it is being taken down.
            list_->setDelegate(nullptr);
            list_->prepareForRemove();
            list_.reset();
        }
        if (wantCards) {
            list_ = std::make_unique<TLBudgetListTableViewController>();
        } else {
            auto reg = std::make_unique<TLTransactionTableViewController>();
            reg->setSortDelegate(this);
            list_ = std::move(reg);
        }
        View* frame = mainContentView();
        View* v = list_->view();
        Rect r = frame->bounds();
        // The table is one point larger on each side, so its outermost edge falls outside the
        // frame. A 400 by 300 frame gives a 402 by 302 table at -1, -1.
        if (!wantCards)
            r = {r.x() - 1, r.y() - 1, r.width() + 2, r.height() + 2};
        v->setFrame(r);
        v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
        frame->addSubview(v, View::Order::Below, frame->subviews().empty() ? nullptr : frame->subviews().front());
        list_->setDelegate(this);
        // The new list starts without a search, so it takes over the text already in the field;
        // otherwise the field and the rows would disagree after a change of style.
        list_->setSearchString(searchField() ? searchField()->stringValue() : QString());
        list_->setIsReadonlySettings(true);
        list_->setTransactionFilterPeriodMask(3);
        if (!wantCards)
            list_->buildMenu();
        // Reached only when a list was created, which is also the only time the style on screen
        // changes.
        UserDefaults::standardUserDefaults()->setInteger(style, kTransactionsTableTypeKey);
        if (!emptyFilterMessageLabel()->hidden())
            emptyFilterMessageLabel()->setAlpha(1.0);
        // The new list knows no budget yet. setBudget fills it and, through updateViews, selects
        // the remembered transaction again.
        if (selectedBudget_)
            setBudget(selectedBudget_);
    }
    style_ = style;
    setOnLook(top->tableViewButton(), style == 1);
    setOnLook(top->listViewButton(), style == 0);
}

bool TLBudgetsViewController::expertTableIsActive() const { return list_ && !dynamic_cast<TLBudgetListTableViewController*>(list_.get()); }

View* TLBudgetsViewController::transactionsTable() const
{
    if (auto* cards = dynamic_cast<TLTransactionListTableViewController*>(list_.get()))
        return cards->tlDynamicTableView();
    return list_ ? list_->view() : nullptr;
}

bool TLBudgetsViewController::focusOnSearchField() { return TLContentBaseViewController::focusOnSearchField(); }

void TLBudgetsViewController::onListView(TLTopBarViewController*)
{
    // The button only posts; the observer set in addNotifications does the change through
    // setUpTable, after marking that the selection is to be kept.
    NotificationCenter::defaultCenter().postNotificationName(kFancyTableSelectNotification);
}

void TLBudgetsViewController::onTableView(TLTopBarViewController*)
{
    NotificationCenter::defaultCenter().postNotificationName(kExpertTableSelectNotification);
}

// ---------------------------------------------------------------------------
// The budget

void TLBudgetsViewController::setBudget(const ObjectPtr& object)
{
    view();
    // Must come before selectedBudget_ is replaced, because the selection is stored under the id
    // of the budget being left.
    recordBudgetSelectedHistory();
    auto b = std::dynamic_pointer_cast<Budget>(object);
    // A deleted budget is treated like none: the title is emptied, the panels are cleared and the
    // help is shown.
    if (b && b->isDeleted())
        b.reset();
    selectedBudget_ = b;
    TLContentBaseViewController::setBudget(b);
    if (!panel1_)
        return;  // the screen finishes building on the next turn and shows it then
    setTitleHeader(b ? b->name() : QString());
    // The list gets the budget before updateViews runs, since that looks up the remembered
    // transaction among the list's rows.
    if (list_)
        list_->setBudget(b);
    panel1_->setBudgetToDisplay(b);
    panel2_->setBudgetToDisplay(b);
    updateViews();
}

void TLBudgetsViewController::updateSearchAndHelp()
{
    auto budgets = FacadeBudgets::shared();
    // The search field and the help follow different tests. The field needs transactions returned
    // for the budget, the help looks at the number of links, so a budget with links but no
    // returned transactions shows a disabled field and no help.
    const bool any = selectedBudget_ && budgets && !budgets->transactionsForBudget(selectedBudget_).empty();
    if (TextField* search = searchField()) {
        // The text is cleared in the field and in the list together. A disabled field with text
        // left in it would keep filtering rows with no way for the user to undo it.
        if (!any && !search->stringValue().isEmpty()) {
            search->setStringValue(QString());
            if (list_)
                list_->setSearchString(QString());
        }
        search->setEnabled(any);
    }
    if (!selectedBudget_ || selectedBudget_->transactionsLinksCount() == 0)
        showHelp();
    else
        hideHelp();
}

void TLBudgetsViewController::updateViews()
{
    updateSearchAndHelp();
    if (!list_)
        return;
    // The old row index belongs to the previous contents, so it is dropped before the cells are
    // reloaded and the remembered transaction is looked up anew by its id.
    list_->setSelectedCellRowIndex({});
    list_->reloadVisibleCells();
    const QString gid = rememberedTransactionGID(selectedBudget_);
    if (!gid.isEmpty()) {
        const long row = list_->selectedTransactionWithId(gid);
        // The remembered transaction may no longer be in the list, for example when the search
        // hides it; -1 then leaves nothing selected.
        if (row != -1) {
            list_->selectRowAtIndex({row});
            list_->setSelectedCellRowIndex({row});
        }
    }
    if (selectedBudget_ && bottomBar()) {
        const qint64 mode = selectedBudget_->balanceDisplayMode();
        // Mode 0 shows the red marks and mode 1 hides them, the same pairing that
        // onIndicatorViewClick stores. Any other value leaves the marks as they are.
        if (mode == 0 || mode == 1)
            for (TLIndicatorView* v : {bottomBar()->infoView1(), bottomBar()->infoView2()})
                v->setIsShowRed(mode == 0);
    }
}

QString TLBudgetsViewController::rememberedTransactionGID(const BudgetPtr& budget) const
{
    // An empty result stands for no budget, a budget never recorded and a selection that was
    // blanked; updateViews reselects nothing in each case.
    return budget ? budgetSelectedHistory_.value(budget->GID()) : QString();
}

void TLBudgetsViewController::recordBudgetSelectedHistory()
{
    if (!selectedBudget_ || !list_)
        return;
    const QString key = selectedBudget_->GID();
    const auto& selected = list_->selectedCellRowIndex();
    // Only the first selected row is remembered, as a transaction id, because row numbers change
    // with sorting and searching. A row that yields no id leaves the earlier memory in place.
    if (!selected.empty()) {
        const QString gid = list_->selectedTransactionWithIndex(*selected.begin());
        if (!gid.isEmpty())
            budgetSelectedHistory_.insert(key, gid);
    } else if (!isCellSelected_ && budgetSelectedHistory_.contains(key)) {
        // With nothing selected the remembered id is blanked, so that coming back to this budget
        // does not select it again. isCellSelected_ prevents this during a change of list style,
        // when the new list has no selection yet.
        budgetSelectedHistory_.insert(key, QString());
        list_->setSelectedCellRowIndex({});
    }
}

// ---------------------------------------------------------------------------
// Bars

void TLBudgetsViewController::onSearchTextChanged(TLSearchView* view)
{
    if (list_ && view && view->search())
        list_->setSearchString(view->search()->stringValue());
}

void TLBudgetsViewController::onSearchViewCleared(TLSearchView*)
{
    if (list_)
        list_->setSearchString(QString());
}

void TLBudgetsViewController::onIndicatorViewClick(TLIndicatorView* indicator, int part)
{
    TLBottomBarViewController* bottom = bottomBar();
    if (!bottom || !indicator)
        return;
    if (part == 1 || part == 2) {
        // Both marks red: everything counts; a click makes only cleared ones count.
        const bool allCount = bottom->infoView1()->isShowRed() && bottom->infoView2()->isShowRed();
        // Both indicators always change together. With both red they turn off and mode 1 is
        // stored; with one or none red they both turn on and mode 0 is stored.
        for (TLIndicatorView* v : {bottom->infoView1(), bottom->infoView2()})
            v->setIsShowRed(!allCount);
        if (TalloraManager* f = facade(); f && selectedBudget_)
            f->setBalanceDisplayModeForBudget(allCount ? 1 : 0, selectedBudget_);
        return;
    }
    if (part == 0) {
        // Any indicator other than the second is taken for the first panel. The menu opens over
        // the indicator's own button.
        TLBalancePanelViewController* p = indicator == bottom->infoView2() ? panel2_.get() : panel1_.get();
        if (p)
            p->selectMode(indicator->changeButton());
    }
}

std::vector<std::pair<QString, std::function<void()>>> TLBudgetsViewController::addMenuItems()
{
    std::vector<std::pair<QString, std::function<void()>>> items;
    QPointer<TLBudgetsViewController> self(this);
    items.emplace_back(QStringLiteral("LBL_EXPENSE_TITLE2"), [self] {
        if (self)
            self->tapCreateWithdrawTransaction();
    });
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    // A transfer needs a second budget to go to, so the entry appears only from two budgets up.
    if (user && user->budgets().size() >= 2)
        items.emplace_back(QStringLiteral("LBL_BUDGET_TRANSFER"), [self] {
            if (self)
                self->tapCreateTransferTransaction();
        });
    return items;
}

void TLBudgetsViewController::onBottomViewClick(TLBottomBarViewController* bar, int button)
{
    // Of the bottom bar's buttons only number 3 is answered here, and not while the PIN screen is
    // up.
    if (button != 3 || pinScreenShown() || !bar)
        return;
    platform::ui::Menu menu;
    for (const auto& [key, command] : addMenuItems()) {
        auto* item = menu.addItemWithTitle(LSTR(key), QString());
        item->setHandler([command = command](platform::ui::MenuItem*) { command(); });
    }
    AccountsAlerts::popUpMenu(&menu, bar->addNewEntity());
}

void TLBudgetsViewController::onSortView(TLTopBarViewController* top)
{
    if (!list_ || !top)
        return;
    auto menu = TransactionsSortSelectMenuController::createPopupMenuWithDelegate(this);
    // The menu opens with the list's present order and field marked.
    menu->setSortAscending(list_->isAscending(), list_->sortByFieldName());
    AccountsAlerts::popUpMenu(menu->popupMenu(), top->sortButton());
    // Held by the screen so that the controller, whose delegate calls come back here, outlives
    // this method.
    sortMenu_ = std::move(menu);
}

void TLBudgetsViewController::sortOrderDidSelected(bool ascending)
{
    // The facade takes field and direction as a pair, so the half the user did not change is read
    // from the list. The list itself is not touched here; it changes when
    // TransactionSortingChanged arrives.
    if (TalloraManager* f = facade(); f && list_)
        f->setTransactionSortField(list_->sortByFieldName(), ascending);
}

void TLBudgetsViewController::sortFieldNameDidSelected(const QString& field)
{
    if (TalloraManager* f = facade(); f && list_)
        f->setTransactionSortField(field, list_->isAscending());
}

// ---------------------------------------------------------------------------
// Events

void TLBudgetsViewController::addNotifications()
{
    // Makes a repeated call harmless: without it each event would be handled twice.
    removeNotifications();
    using namespace tallora_events;
    const void* me = static_cast<const void*>(this);
    QPointer<TLBudgetsViewController> self(this);
    for (const QString& e : {UserSwitched, AllDataDeleted, BudgetChanged, BudgetDeleted, kBudgetNewPeriodStarted, TransactionCreated,
                             TransactionChanged, TransactionDeleted, TransactionSortingChanged})
        TalloraManager::addObserver(me, e, [self, e](const Notification& n) {
            // Screens follow events once the posting operation has returned.
            ObjectPtr object = n.object;
            // The notification is only a reference and may be gone when the timer fires, so its
            // parts are copied. The shared pointer also keeps a deleted transaction alive until
            // then.
            QVariantMap info = n.userInfo;
            QTimer::singleShot(0, self.data(), [self, e, object, info] {
                if (!self)
                    return;
                if (e == TransactionSortingChanged && self->list_) {
                    // The selected row is turned into an id while its number still fits the old
                    // order. After that, either of the two values may be absent from the info, and
                    // what is absent stays unchanged.
                    self->recordBudgetSelectedHistory();
                    if (info.contains(QStringLiteral("isAsc")))
                        self->list_->setIsAscending(info.value(QStringLiteral("isAsc")).toBool());
                    if (info.contains(QStringLiteral("fieldName")))
                        self->list_->setSortByFieldName(info.value(QStringLiteral("fieldName")).toString());
                    self->setBudget(self->selectedBudget_);
                    return;
                }
                self->onEvent(e, object);
            });
        });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kFancyTableSelectNotification, [self](const Notification&) {
        if (!self)
            return;
        // Set before the list is replaced. setUpTable ends in setBudget, which records the
        // selection of a new list that has none, and without the mark the remembered transaction
        // would be blanked.
        self->isCellSelected_ = true;
        self->setUpTable(0);
    });
    center.addObserver(this, kExpertTableSelectNotification, [self](const Notification&) {
        if (!self)
            return;
        self->isCellSelected_ = true;
        self->setUpTable(1);
    });
}

void TLBudgetsViewController::removeNotifications()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
    NotificationCenter::defaultCenter().removeObserver(this);
}

void TLBudgetsViewController::onEvent(const QString& e, const ObjectPtr& object)
{
    using namespace tallora_events;
    if (e == UserSwitched) {
        TalloraManager* f = facade();
        auto user = f ? f->getUser() : nullptr;
        auto settings = user ? user->appSettings() : nullptr;
        // The new user's stored budget is shown; without a user, settings or stored budget the
        // screen is emptied.
        setBudget(settings ? std::static_pointer_cast<Object>(settings->selectedBudget()) : nullptr);
    } else if (e == AllDataDeleted) {
        setBudget(nullptr);
    } else if (e == BudgetChanged) {
        // Changes to budgets other than the one shown are ignored. The two panels are not
        // refreshed here because they observe this event themselves.
        if (selectedBudget_ && object == std::static_pointer_cast<Object>(selectedBudget_)) {
            setTitleHeader(selectedBudget_->name());
            updateViews();
        }
    } else if (e == BudgetDeleted) {
        // The edit, delete and clear commands then find no transaction and return.
        if (selectedBudget_ && object == std::static_pointer_cast<Object>(selectedBudget_))
            selectedTransaction_.reset();
    } else if (e == kBudgetNewPeriodStarted) {
        // Only the budget shown moves to its new period; another one's roll-over
        // must not take the screen away from what the user is looking at.
        if (selectedBudget_ && object == std::static_pointer_cast<Object>(selectedBudget_))
            setBudget(selectedBudget_);
    } else if (e == TransactionCreated || e == TransactionChanged || e == TransactionDeleted) {
        // The transaction waiting for the user's confirmation has gone by another route, so the
        // alert's action will find nothing left to delete.
        if (e == TransactionDeleted && selectedTransactionToDelete_ && object == std::static_pointer_cast<Object>(selectedTransactionToDelete_))
            selectedTransactionToDelete_.reset();
        updateSearchAndHelp();
        // A removed transaction has to be taken out of the list's rows, while a created one is
        // scrolled into view below.
        if (list_ && e == TransactionDeleted)
            list_->updateTransactionsArray();
        if (auto t = std::dynamic_pointer_cast<Transaction>(object); t && list_ && e == TransactionCreated)
            list_->scrollTransactionToVisible(t);
    }
}

// ---------------------------------------------------------------------------
// Actions

bool TLBudgetsViewController::pinScreenShown() const
{
    ApplicationHost* host = ApplicationHost::shared();
    return host && host->isPinScreenShown();
}

TransactionsVC* TLBudgetsViewController::present(std::unique_ptr<TransactionsVC> window)
{
    // Callers may pass a factory's result without checking it; a null window opens nothing and
    // gives null back.
    if (!window)
        return nullptr;
    if (presenter())
        return presenter()(std::move(window), view()->window());
    return TransactionsVC::present(std::move(window), view()->window());
}

void TLBudgetsViewController::tapEditBudget()
{
    if (!selectedBudget_)
        return;
    // Assigning the new form destroys one still held from before. Edit mode is set ahead of the
    // budget, as the form expects.
    budgetForm_ = CreateBudgetController::createWithDelegate(this);
    budgetForm_->setEditMode(true);
    budgetForm_->setEditBudget(selectedBudget_);
    if (view()->window())
        presentModalViewController(budgetForm_.get(), true);
}

void TLBudgetsViewController::createBudgetControllerWantUpdateBudget(const ObjectPtr&, const QVariantMap& params)
{
    // The form is dismissed first and the change follows a tenth of a second later, so the
    // parameters are copied into the delayed call.
    createBudgetControllerDidFinish();
    QPointer<TLBudgetsViewController> self(this);
    TLDelayedPerform::perform(0.1, [self, params] {
        auto budgets = FacadeBudgets::shared();
        // The order of the tests matters. The update runs even when the screen has gone in the
        // meantime, because self is tested last. The alert appears only if the update failed and
        // there is still a screen to show it on.
        if (!budgets || budget_params::update(*budgets, params) || !self)
            return;
        TransactionAlert a;
        a.messageKey = QStringLiteral("ALERT_BUDGET_NOT_SAVED");
        a.cancelKey = QStringLiteral("BTN_OK");
        a.window = self->view()->window();
        TransactionAlerts::show(a);
    });
}

void TLBudgetsViewController::createBudgetControllerDidFinish()
{
    // The pointer is given up below, so a second call finds no form and does nothing.
    if (!budgetForm_)
        return;
    budgetForm_->dismissModalViewControllerAnimated(true);
    // The form goes once its window has closed.
    QObject* form = budgetForm_.release();
    // The form may be the caller of this method, so it must not be deleted here. It is its own
    // timer context, which cancels the timer should the form be destroyed earlier.
    QTimer::singleShot(0, form, [form] { form->deleteLater(); });
}

void TLBudgetsViewController::tapCreateWithdrawTransaction()
{
    if (pinScreenShown() || !selectedBudget_)
        return;
    const auto accounts = selectedBudget_->accountsToMonitor();
    std::unique_ptr<TransactionsVC> window;
    // A budget that watches exactly one account leaves no doubt about where the money comes from,
    // so the window opens on that account and gets the budget afterwards. With none or several it
    // is created from the budget alone.
    if (accounts.size() == 1) {
        window = TransactionsVC::createWithAccount(accounts.front(), false, TransactionsVC::Expense);
        if (window)
            window->setBudget(selectedBudget_);
    } else {
        window = TransactionsVC::createWithBudget(selectedBudget_, TransactionsVC::Expense);
    }
    present(std::move(window));
}

void TLBudgetsViewController::tapCreateTransferTransaction()
{
    if (pinScreenShown() || !selectedBudget_)
        return;
    present(TransactionsVC::createWithBudget(selectedBudget_, TransactionsVC::BudgetTransfer));
}

void TLBudgetsViewController::tapEditTransaction()
{
    auto t = selectedTransaction_;
    if (!t || t->isDeleted())
        return;
    auto account = t->account();
    // Such a transaction of an online account is not opened for editing; the user gets an
    // explanation instead. Both conditions are needed, so the same flag on another kind of account
    // does not stop the edit.
    if (account && account->isOnlineAccount() && (t->flags() & 2)) {
        TransactionAlert a;
        a.messageKey = QStringLiteral("ALERT_CANT_EDIT_ONLINE_PENDING_TRANSACTIONS");
        a.cancelKey = QStringLiteral("BTN_DISMISS");
        a.window = view()->window();
        TransactionAlerts::show(a);
        return;
    }
    auto window = TransactionsVC::createWithType(TransactionsVC::kindForTransaction(t));
    if (!window)
        return;
    window->setTransactionToEdit(t);
    present(std::move(window));
}

void TLBudgetsViewController::tapDeleteTransaction()
{
    auto t = selectedTransaction_;
    if (!t || t->isDeleted())
        return;
    // Kept apart from selectedTransaction_, so that a change of selection while the alert is open
    // does not change what gets deleted.
    selectedTransactionToDelete_ = t;
    // A transfer between budgets touches no account balance.
    const bool budgetTransfer = std::dynamic_pointer_cast<TransferBudgetTransaction>(t) != nullptr;
    TransactionAlert a;
    a.messageKey = budgetTransfer ? QStringLiteral("ALERT_DELETE_TRANSACTION") : QStringLiteral("ALERT_DELETE_TRANSACTION_CHANGE_BALANCE");
    a.cancelKey = QStringLiteral("BTN_CANCEL");
    a.actionKey = QStringLiteral("BTN_DELETE");
    a.window = view()->window();
    QPointer<TLBudgetsViewController> self(this);
    a.action = [self] {
        if (!self || !self->selectedTransactionToDelete_)
            return;
        // A reference of its own keeps the transaction alive even if the member is reset during
        // the deletion.
        auto doomed = self->selectedTransactionToDelete_;
        if (TalloraManager* f = facade(); f && !doomed->isDeleted()) {
            // An uncleared transaction is simply deleted; one with any other status goes through
            // the call that also recalculates balances.
            if (doomed->status() == TransactionStatus::Uncleared)
                f->deleteTransaction(doomed);
            else
                f->deleteTransactionWithBalanceRecalculation(doomed);
        }
    };
    // Closing the alert drops the pending transaction, so nothing stays marked for deletion after
    // a cancel.
    a.dismissed = [self] {
        if (self)
            self->selectedTransactionToDelete_.reset();
    };
    TransactionAlerts::show(a);
}

void TLBudgetsViewController::tapClearTransaction()
{
    auto t = selectedTransaction_;
    TalloraManager* f = facade();
    if (!t || t->isDeleted() || !f)
        return;
    // Works as a switch: uncleared becomes cleared, and every other status becomes uncleared.
    if (t->status() == TransactionStatus::Uncleared)
        f->clearTransaction(t);
    else
        f->unclearTransaction(t);
}

// ---------------------------------------------------------------------------
// The list's requests

void TLBudgetsViewController::transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController*,
                                                                                  const std::vector<TransactionListRow>& rows,
                                                                                  bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod)
{
    ++searchReports_;
    // Both messages are hidden first, so at most one is visible afterwards. No rows with text in
    // the search field shows the search message, no rows without text shows the filter message.
    emptySearchMessageLabel()->setHidden(true);
    emptyFilterMessageLabel()->setHidden(true);
    if (!isNoTransactionsToSearch && rows.empty()) {
        const bool searching = searchField() && !searchField()->stringValue().isEmpty();
        (searching ? emptySearchMessageLabel() : emptyFilterMessageLabel())->setHidden(false);
    }
    // Overrides the choice above: with no transactions in the period at all, neither message is
    // shown.
    if (isNoTransactionsInTimePeriod) {
        emptySearchMessageLabel()->setHidden(true);
        emptyFilterMessageLabel()->setHidden(true);
    }
}

void TLBudgetsViewController::transactionDidSelected(const TransactionPtr& t)
{
    selectedTransaction_ = t;
    // A null transaction clears what the commands act on but leaves the remembered selection of
    // the budget alone.
    if (!t || !selectedBudget_ || !list_)
        return;
    const QString key = selectedBudget_->GID();
    // Stops the round trip when updateViews selects the remembered row and the list reports it
    // back.
    if (budgetSelectedHistory_.value(key) == t->GID())
        return;
    budgetSelectedHistory_.insert(key, t->GID());
    const long row = list_->selectedTransactionWithId(t->GID());
    if (row != -1)
        list_->setSelectedCellRowIndex({row});
}

void TLBudgetsViewController::transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    // The command works on selectedTransaction_, so the row's transaction has to become the
    // selected one first. A null one is passed on too, and the command then returns without doing
    // anything.
    selectedTransaction_ = t;
    tapEditTransaction();
}

void TLBudgetsViewController::transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    if (!t)
        return;
    selectedTransaction_ = t;
    auto window = TransactionsVC::createWithType(TransactionsVC::kindForTransaction(t));
    if (!window)
        return;
    // The window is of the same kind as the original, but is given it as a model to copy and not
    // as the transaction to edit.
    window->setTransactionToDuplicate(t);
    present(std::move(window));
}

void TLBudgetsViewController::transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    // The same route as editing, so the confirmation alert also appears when the request comes
    // from a row.
    selectedTransaction_ = t;
    tapDeleteTransaction();
}

void TLBudgetsViewController::transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    selectedTransaction_ = t;
    tapClearTransaction();
}

// Without a transaction, or while no handler is installed in the hook, the request is dropped
// silently.
void TLBudgetsViewController::transactionsTableViewControllerWantMakeScheduledTransaction(TLBaseTransactionTableViewController*,
                                                                                         const TransactionPtr& t)
{
    // The bills section takes it over (it switches the section itself).
    if (t && AccountsHooks::shared().convertTransactionToScheduled)
        AccountsHooks::shared().convertTransactionToScheduled(t);
}

void TLBudgetsViewController::transactionsTableViewControllerWantMakeRefundTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    if (!t || !selectedBudget_)
        return;
    selectedTransaction_ = t;
    // Only an expense can be refunded. For any other kind the cast gives null, no window is made
    // and the request ends, though the transaction stays selected.
    auto expense = std::dynamic_pointer_cast<WithdrawTransaction>(t);
    auto window = expense ? TransactionsVC::createWithBudget(selectedBudget_, TransactionsVC::Refund) : nullptr;
    if (!window)
        return;
    window->refundTransaction(expense);
    present(std::move(window));
}

bool TLBudgetsViewController::transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController*,
                                                                                      const std::vector<TransactionPtr>& transactions)
{
    // The exact class of the first transaction decides, so a class derived from an expense is
    // turned down here, while the cast used for refunds accepts it. False tells the list that no
    // window was opened.
    if (transactions.empty() || typeid(*transactions.front()) != typeid(WithdrawTransaction))
        return false;
    return present(TransactionsVC::editTransactions(transactions, TransactionsVC::Expense)) != nullptr;
}
