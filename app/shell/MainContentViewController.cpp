/*
 * Keeps six section screens inside one container view and decides which of them shows. The load
 * methods fill a screen's slot on first use and leave its view hidden; showOnly then reveals one
 * screen and hides the rest. selectAccount and showAllTransactions set accountInUse_ and
 * selectedAccount_, which the account commands and updateToAppMode read afterwards. Until one of
 * those two has run, commands for the accounts mode find no screen and do nothing. Menu commands
 * travel as action names through send to the screen of the given mode.
 */
#include "app/shell/MainContentViewController.h"

#include "app/shell/ShellFacade.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ValueObject.h"

MainContentViewController::MainContentViewController() : TLViewController(QStringLiteral("MainContentViewController")) {}

MainContentViewController::~MainContentViewController()
{
    // The screens' views live inside this view: let them go first.
    for (auto* slot : {&accounts_, &investment_, &budgets_, &scheduled_, &reports_, &dashboard_}) {
        // isViewLoaded is asked before view() so that tearing down does not touch a view that was
        // not built.
        if (*slot && (*slot)->isViewLoaded())
            (*slot)->view()->removeFromSuperview();
        slot->reset();
    }
}

View* MainContentViewController::buildView()
{
    // The starting size is provisional: each screen takes the container's current bounds when
    // loaded and follows later resizing through its mask.
    auto* v = new TLView({0, 0, 860, 640});
    v->setBackgroundColor(Qt::white);
    return v;
}

void MainContentViewController::viewDidLoad()
{
    TLViewController::viewDidLoad();
    loadContentViewControllers();
}

void MainContentViewController::loadContentViewControllers()
{
    // The screen a start shows at once. The others (the investment screen,
    // the scheduled screen with its cards, calendars and due totals) are
    // made when first shown: building them here held up the first paint of
    // every start.
    loadAccountsVC();
}

// Fills an empty slot and does nothing for a filled one, so calling it before every use is cheap
// and leaves an existing screen's visibility and state alone.
void MainContentViewController::load(std::unique_ptr<TLContentBaseViewController>& slot, const QString& className, const QString& titleKey)
{
    if (slot)
        return;
    slot = SectionScreens::create(className, titleKey);
    View* v = slot->view();
    v->setFrame(view()->bounds());
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    view()->addSubview(v);
    // A new screen starts hidden, so one created just to receive data, as in selectBudget or
    // setTitle, does not cover the screen on show.
    v->setHidden(true);
}

void MainContentViewController::loadAccountsVC() { load(accounts_, QStringLiteral("TLAccountsViewController"), QStringLiteral("SECTION_ACCOUNTS")); }
void MainContentViewController::loadInvestmentAccountsVC()
{
    load(investment_, QStringLiteral("TLInvestmentAccountsViewController"), QStringLiteral("SECTION_INVESTMENTS"));
}
void MainContentViewController::loadBudgetsVC() { load(budgets_, QStringLiteral("TLBudgetsViewController"), QStringLiteral("SECTION_BUDGETS")); }
void MainContentViewController::loadScheduledVC() { load(scheduled_, QStringLiteral("TLBillsViewController"), QStringLiteral("SECTION_SCHEDULED")); }
void MainContentViewController::loadReportsVC() { load(reports_, QStringLiteral("TLReportsViewController"), QStringLiteral("SECTION_REPORTS")); }
void MainContentViewController::loadDashboardVC() { load(dashboard_, QStringLiteral("TLDashboardViewController"), QStringLiteral("SECTION_DASHBOARD")); }

// Null entries stand for screens not yet created, so callers must test each pointer. The order
// decides which screen visibleScreen finds first.
std::vector<TLContentBaseViewController*> MainContentViewController::screens() const
{
    return {accounts_.get(), investment_.get(), budgets_.get(), scheduled_.get(), reports_.get(), dashboard_.get()};
}

// Needs a loaded, non-null screen. It is revealed before the others are hidden, so the container
// is not left without a screen in between.
void MainContentViewController::showOnly(TLContentBaseViewController* screen)
{
    screen->view()->setHidden(false);
    for (TLContentBaseViewController* s : screens()) {
        if (s && s != screen)
            s->view()->setHidden(true);
    }
}

TLContentBaseViewController* MainContentViewController::visibleScreen() const
{
    for (TLContentBaseViewController* s : screens()) {
        if (s && s->isViewLoaded() && !s->view()->hidden())
            return s;
    }
    return nullptr;
}

// Each case loads before it shows, because showOnly dereferences its argument. An unknown mode
// leaves the present screen in place.
void MainContentViewController::updateToAppMode(int mode)
{
    switch (mode) {
    case AppModeAccounts: {
        // Accounts mode has two screens. With no account selected, as after showAllTransactions,
        // the plain accounts screen is used.
        const bool investment = selectedAccount_ && ShellFacade::shared()->isInvestmentAccount(selectedAccount_);
        if (investment) {
            loadInvestmentAccountsVC();
            showOnly(investment_.get());
        } else {
            loadAccountsVC();
            showOnly(accounts_.get());
        }
        view()->setNeedsDisplay(true);
        break;
    }
    case AppModeBudgets:
        loadBudgetsVC();
        showOnly(budgets_.get());
        budgets_->view()->setNeedsDisplay(true);
        break;
    case AppModeScheduled:
        loadScheduledVC();
        showOnly(scheduled_.get());
        // The calendars are refreshed on every switch to this mode, not just when the screen is
        // created.
        scheduled_->refreshCalendarViewControllers();
        break;
    case AppModeReports:
        loadReportsVC();
        showOnly(reports_.get());
        break;
    case AppModeDashboard:
        loadDashboardVC();
        showOnly(dashboard_.get());
        break;
    default:
        break;
    }
}

// Hands the account to the screen of its kind and then announces mode 0. The screen is not
// revealed here; updateToAppMode does that from selectedAccount_.
void MainContentViewController::selectAccount(const ObjectPtr& account)
{
    ShellFacade* f = ShellFacade::shared();
    const bool investment = account && f->isInvestmentAccount(account);
    // Only the screen of the account's kind; the other is made when an
    // account of its kind is first shown.
    if (investment)
        loadInvestmentAccountsVC();
    else
        loadAccountsVC();
    // This must be worked out before accountInUse_ is overwritten below. With accounts_ in use and
    // an investment account arriving it is true; on the first call accountInUse_ is null and it is
    // false.
    const bool kindChanged = accountInUse_ && (investment ? accountInUse_ == accounts_.get() : accountInUse_ == investment_.get());
    selectedAccount_ = account;
    accountInUse_ = investment ? investment_.get() : accounts_.get();
    bool keep = false;
    if (!kindChanged) {
        const ObjectPtr shown = accountInUse_->selectedAccount();
        // Choosing the account already shown keeps the screen's search and filter state. Identity
        // is compared by gid, and isLive comes first so that gidOf is not asked about a dead
        // object. A null account does not count as kept.
        keep = shown && account && f->isLive(shown) && f->gidOf(shown) == f->gidOf(account);
    }
    if (!keep) {
        accountInUse_->setTransactionSearchInAllAccounts(false);
        accountInUse_->setSelectedAccount(account);
        accountInUse_->setShowAllTransactions(false);
    }
    // Posted even when the screen was kept, since another section may be showing at the moment.
    NotificationCenter::defaultCenter().postNotificationName(kChangeAppModeNotification, ValueObject::make(0));
}

void MainContentViewController::showAllTransactions()
{
    loadAccountsVC();
    // Clearing the selection also makes a later updateToAppMode choose the plain accounts screen.
    selectedAccount_ = nullptr;
    accountInUse_ = accounts_.get();
    accounts_->setShowAllTransactions(true);
    accounts_->setSelectedAccount(nullptr);
    accounts_->view()->setHidden(false);
    accounts_->view()->setNeedsDisplay(true);
    if (investment_)
        investment_->view()->setHidden(true);
}

// Prepares the budgets screen without revealing it; switching the mode is a separate step.
void MainContentViewController::selectBudget(const ObjectPtr& budget)
{
    loadBudgetsVC();
    budgets_->setBudget(budget);
}

bool MainContentViewController::focusOnSearchField(int mode)
{
    TLContentBaseViewController* s = mode == AppModeAccounts ? accountInUse_ : mode == AppModeBudgets ? budgets_.get() : mode == AppModeScheduled ? scheduled_.get() : nullptr;
    // The test relies on the numeric order of the modes. True means that the mode is one of the
    // searchable ones, even if its screen does not exist yet and nothing took the focus.
    if (mode < AppModeAccounts || mode > AppModeScheduled)
        return false;
    if (s)
        s->focusOnSearchField();
    return true;
}

bool MainContentViewController::focusControllerForMode(int mode)
{
    TLContentBaseViewController* s = mode == AppModeAccounts ? accountInUse_ : mode == AppModeBudgets ? budgets_.get() : nullptr;
    View* table = s ? s->transactionsTable() : nullptr;
    // A hidden table, or one outside a window, cannot take the keyboard, so the method then
    // returns false.
    platform::ui::Window* w = table && !table->hidden() ? table->window() : nullptr;
    return w && w->makeFirstResponder(table);
}

// A null screen is ignored, which lets the callers pass slots that are still empty. Whether the
// screen handled the action is not reported back.
void MainContentViewController::send(TLContentBaseViewController* screen, const QString& action)
{
    if (screen)
        screen->tryToPerform(action, nullptr);
}

void MainContentViewController::reconcileAccount() { send(accountInUse_, QStringLiteral("tapCreateReconcileTransactionButton:")); }

// The action names differ from screen to screen, so they cannot be shared between the branches.
// Reports and dashboard have no branch and ignore the command.
void MainContentViewController::createExpenseTransactionForMode(int mode)
{
    if (mode == AppModeAccounts)
        send(accountInUse_, QStringLiteral("tapCreateWithdrawTransactionButton:"));
    else if (mode == AppModeBudgets)
        send(budgets_.get(), QStringLiteral("tapCreateWithdrawTransaction:"));
    else if (mode == AppModeScheduled)
        send(scheduled_.get(), QStringLiteral("tapCreateScheduledWithdrawTransaction:"));
}

// Unlike the expense command, this one has no budgets branch.
void MainContentViewController::createIncomeTransactionForMode(int mode)
{
    if (mode == AppModeAccounts)
        send(accountInUse_, QStringLiteral("tapCreateDepositTransactionButton:"));
    else if (mode == AppModeScheduled)
        send(scheduled_.get(), QStringLiteral("tapCreateScheduledDepositTransaction:"));
}

void MainContentViewController::createTransferTransactionForMode(int mode)
{
    if (mode == AppModeAccounts)
        send(accountInUse_, QStringLiteral("tapCreateTransferTransactionButton:"));
    else if (mode == AppModeScheduled)
        send(scheduled_.get(), QStringLiteral("tapCreateScheduledTransferTransaction:"));
}

// The mode is ignored here: the action goes to whichever account screen is in use.
void MainContentViewController::createBuyTransactionForMode(int) { send(accountInUse_, QStringLiteral("tapCreateInvestmentBuyTransactionButton:")); }
void MainContentViewController::createSellTransactionForMode(int) { send(accountInUse_, QStringLiteral("tapCreateInvestmentSellTransactionButton:")); }

void MainContentViewController::createInvestmentBuyTransactionForMode(int mode)
{
    // Stricter than createBuyTransactionForMode: the investment screen must already exist and be
    // showing.
    if (mode == AppModeAccounts && investment_ && !investment_->view()->hidden())
        send(investment_.get(), QStringLiteral("tapCreateInvestmentBuyTransactionButton:"));
}

void MainContentViewController::createInvestmentSellTransactionForMode(int mode)
{
    if (mode == AppModeAccounts && investment_ && !investment_->view()->hidden())
        send(investment_.get(), QStringLiteral("tapCreateInvestmentSellTransactionButton:"));
}

bool MainContentViewController::fullScreenModeDemanded() const
{
    // Asking does not create the reports screen; without one the answer is false.
    return reports_ && reports_->fullScreenModeDemanded();
}

// The title belongs to the reports screen's header, so that screen is created, still hidden, if
// need be.
void MainContentViewController::setTitle(const QString& t)
{
    loadReportsVC();
    reports_->setTitleHeader(t);
}
