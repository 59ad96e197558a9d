/*
 * Hosts transaction forms in a window with a header and a body, either as tabs that pass their
 * input on when switched or as one single form. A create call sets type_, loads the view and fills
 * the body from the form registry; the setters then hand a transaction, budget or date to the
 * forms. present moves the window into a static list and shows it on the next event loop turn, and
 * closing leads to releaseWhenClosed, which destroys it. current_ is the form on show and type_
 * its kind, and a tab switch depends on the order in which they change.
 */
#include "app/transactions/forms/TransactionsVC.h"

#include "app/shell/ShellFeatures.h"
#include "app/toolkit/TLDelayedPerform.h"
#include "app/transactions/forms/DepositTransactionVC.h"
#include "app/transactions/forms/InvestmentTransactionVC.h"
#include "app/transactions/forms/MultiEditTransactionControllers.h"
#include "app/transactions/forms/ReconcileTransactionVC.h"
#include "app/transactions/forms/RefundFromIncomeTransactionVC.h"
#include "app/transactions/forms/RefundTransactionVC.h"
#include "app/transactions/forms/TransferTransactionVC.h"
#include "app/transactions/forms/ScheduledTransactionForm.h"
#include "app/transactions/forms/WithdrawTransactionVC.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/manager/TalloraManager.h"
#include "core/model/InvestmentEntities.h"
#include "core/model/Account.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"

#include <QApplication>
#include <QHash>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kHeaderHeight = 50;

// Built on first use, so registration can come at any time. The seeded flag, rather than an empty
// table, marks the built-in entries as done: a kind removed later through registerFormFactory
// stays removed. Investment and budget transfer kinds are not seeded and have no form until one is
// registered.
QHash<int, TransactionsVC::FormFactory>& factories()
{
    static QHash<int, TransactionsVC::FormFactory> table;
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        table.insert(TransactionsVC::Expense, [](bool) { return std::unique_ptr<TransactionBaseVC>(WithdrawTransactionVC::create()); });
        table.insert(TransactionsVC::Income, [](bool) { return std::unique_ptr<TransactionBaseVC>(DepositTransactionVC::create()); });
        table.insert(TransactionsVC::Transfer, [](bool) { return std::unique_ptr<TransactionBaseVC>(TransferTransactionVC::create()); });
        table.insert(TransactionsVC::Refund, [](bool) { return std::unique_ptr<TransactionBaseVC>(RefundTransactionVC::create()); });
        table.insert(TransactionsVC::RefundFromIncome,
                     [](bool) { return std::unique_ptr<TransactionBaseVC>(RefundFromIncomeTransactionVC::create()); });
        table.insert(TransactionsVC::BalanceAdjustment,
                     [](bool) { return std::unique_ptr<TransactionBaseVC>(ReconcileTransactionVC::create()); });
    }
    return table;
}

// Starts empty. makeForm looks here first for a scheduled window and falls back to factories().
QHash<int, TransactionsVC::FormFactory>& scheduledFactories()
{
    static QHash<int, TransactionsVC::FormFactory> table;
    return table;
}

// Owns every window given to present. The vector holds pointers, so a TransactionsVC keeps its
// address when the list grows, and erasing an entry destroys the window.
std::vector<std::unique_ptr<TransactionsVC>>& windows()
{
    static std::vector<std::unique_ptr<TransactionsVC>> list;
    return list;
}

QString titleKeyForKind(int kind)
{
    switch (kind) {
    case TransactionsVC::Expense: return QStringLiteral("LBL_EXPENSE_TITLE2");
    case TransactionsVC::Income: return QStringLiteral("LBL_ACTIONSHEET_TRANS2");
    case TransactionsVC::Transfer: return QStringLiteral("LBL_ACTIONSHEET_TRANS3");
    case TransactionsVC::Refund: return QStringLiteral("LBL_REFUND");
    case TransactionsVC::RefundFromIncome: return QStringLiteral("LBL_CONVERT_TO_REFUND");
    case TransactionsVC::BalanceAdjustment: return QStringLiteral("LBL_ACTIONSHEET_TRANS4");
    case TransactionsVC::BudgetTransfer: return QStringLiteral("LBL_BUDGET_TRANSFER");
    case TransactionsVC::InvestmentSell: return QStringLiteral("BTN_SELL");
    case TransactionsVC::InvestmentBuy: return QStringLiteral("BTN_BUY");
    // An unknown kind gives an empty key.
    default: return {};
    }
}

} // namespace

// An empty factory unregisters the kind instead of being stored, so hasFormFactory can go by the
// presence of the key. Registering a kind again replaces its factory, built-in ones included.
void TransactionsVC::registerFormFactory(int kind, FormFactory factory)
{
    if (factory)
        factories().insert(kind, std::move(factory));
    else
        factories().remove(kind);
}

bool TransactionsVC::hasFormFactory(int kind)
{
    return factories().contains(kind);
}

TransactionsVC::FormFactory TransactionsVC::formFactory(int kind)
{
    // An unregistered kind answers an empty factory; test it before calling.
    return factories().value(kind);
}

void TransactionsVC::registerScheduledFormFactory(int kind, FormFactory factory)
{
    if (factory)
        scheduledFactories().insert(kind, std::move(factory));
    else
        scheduledFactories().remove(kind);
}

TransactionsVC::TransactionsVC() : TLViewController(QStringLiteral("TransactionsVC")) {}

// Takes the form views out of the window's tree before the members are destroyed. isViewLoaded is
// tested first so that view() is not called on a form whose view was never loaded.
TransactionsVC::~TransactionsVC()
{
    // Each form's view goes with its form.
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get(), singleController_.get()})
        if (f && f->isViewLoaded() && f->view()->superview())
            f->view()->removeFromSuperview();
}

std::unique_ptr<TransactionsVC> TransactionsVC::createWithType(int kind)
{
    std::unique_ptr<TransactionsVC> w(new TransactionsVC());
    w->type_ = kind;
    w->isInvestment_ = kind == InvestmentSell || kind == InvestmentBuy;
    // Loads the view now, since the header views, tabView_ and segments_ come from buildView and
    // the init calls that follow use them.
    w->view();
    return w;
}

std::unique_ptr<TransactionsVC> TransactionsVC::createWithAccount(const std::shared_ptr<TLAccount>& account, bool isScheduled, int kind)
{
    auto w = createWithType(kind);
    // Has to precede initControllers: addForm passes account_ to the forms while they are being
    // added.
    w->account_ = account;
    w->initControllers(isScheduled);
    return w;
}

std::unique_ptr<TransactionsVC> TransactionsVC::createWithBudget(const std::shared_ptr<Budget>& budget, int kind)
{
    auto w = createWithType(kind);
    w->initControllers(false);
    // Has to follow initControllers: setBudget reaches the form through current_, which is null
    // until then.
    w->setBudget(budget);
    return w;
}

std::unique_ptr<TransactionsVC> TransactionsVC::createWithInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding, int kind)
{
    if (!holding || (kind != InvestmentBuy && kind != InvestmentSell))
        return nullptr;
    auto w = createWithAccount(holding->investmentAccount<InvestmentAccount>(), false, kind);
    // Both tabs get the holding, so switching between buy and sell keeps it. A missing form is
    // null, which the cast lets through as null.
    for (auto* f : {w->buyController_.get(), w->sellController_.get()})
        if (auto* trade = qobject_cast<InvestmentTransactionVC*>(f))
            trade->setInvestmentHoldingToBuyOrSell(holding);
    return w;
}

std::unique_ptr<TransactionsVC> TransactionsVC::editTransactions(const std::vector<std::shared_ptr<Transaction>>& list, int kind)
{
    // One transaction is no multi-edit: a list of one expense answers null, a list of two gets a
    // window.
    if ((kind != Expense && kind != Income) || list.size() < 2)
        return nullptr;
    auto w = createWithType(kind);
    w->initMultiEditControllers(list);
    return w;
}

void TransactionsVC::initMultiEditControllers(const std::vector<std::shared_ptr<Transaction>>& list)
{
    view();
    // Set before addForm, which reads it to hide the form's own title.
    tabsHidden_ = true;
    tabControl_->setHidden(true);
    lblTitle_->setHidden(false);
    lblTitle_->setStringValue(LSTR(titleKeyForKind(type_)));
    // The body reaches from its own bottom edge up to the separator, cut to a whole number. At the
    // size set in buildView that is 560 - 0 = 560.
    tabView_->setHeight(std::trunc(headerSeparator_->y() - tabView_->y()));
    if (type_ == Expense)
        singleController_ = MultiEditWithdrawTransactionController::create();
    else
        singleController_ = MultiEditDepositTransactionController::create();
    // current_ only points at the form; singleController_ owns it.
    current_ = singleController_.get();
    addForm(current_);
    current_->view()->setHidden(false);
    current_->setIsEditMode(true);
    current_->setTransactionListToEdit(list);
}

void TransactionsVC::refundTransaction(const std::shared_ptr<WithdrawTransaction>& expense)
{
    // Another kind is ignored without a log, and so is a Refund window whose registered form is
    // not a RefundTransactionVC.
    if (type_ != Refund)
        return;
    if (auto* form = qobject_cast<RefundTransactionVC*>(current_))
        form->setWithdrawTransactionToRefund(expense);
}

// The first matching cast decides, so a class that derives from another one tested here must stand
// above it. A refund class deriving from DepositTransaction, for instance, would come out as
// Income if that test were moved to the top. Whatever matches nothing, null included, is an
// Expense.
int TransactionsVC::kindForTransaction(const std::shared_ptr<Transaction>& t)
{
    if (std::dynamic_pointer_cast<RefundTransaction>(t))
        return Refund;
    if (std::dynamic_pointer_cast<ReconcileTransaction>(t))
        return BalanceAdjustment;
    if (std::dynamic_pointer_cast<TransferWithdrawTransaction>(t) || std::dynamic_pointer_cast<TransferDepositTransaction>(t))
        return Transfer;
    if (std::dynamic_pointer_cast<InvestmentBuyTransaction>(t))
        return InvestmentBuy;
    if (std::dynamic_pointer_cast<InvestmentSellTransaction>(t))
        return InvestmentSell;
    if (std::dynamic_pointer_cast<TransferBudgetTransaction>(t))
        return BudgetTransfer;
    if (std::dynamic_pointer_cast<DepositTransaction>(t))
        return Income;
    return Expense;
}

// Takes ownership and answers a pointer that is good until the window is released from the list.
// Null in gives null out, so a create call's result can be passed on unchecked.
TransactionsVC* TransactionsVC::present(std::unique_ptr<TransactionsVC> window, platform::ui::Window* parent)
{
    if (!window)
        return nullptr;
    // Fetched before the move below, which leaves window empty.
    TransactionsVC* w = window.get();
    // Windows still open when the program quits go before the application object does.
    static const bool cleared = [] {
        // Connected once per run, by the initializer of the static. qApp must exist by the first
        // call.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, [] { windows().clear(); });
        return true;
    }();
    (void)cleared;
    windows().push_back(std::move(window));
    // Kept for transactionContollerNeedNewOne, which opens the next window over the same parent.
    w->shownOver_ = parent;
    // Shown on the next turn, so that a caller can still hand the window its
    // transaction (or take it down) before its modal session starts.
    QPointer<TransactionsVC> guard(w);
    QPointer<platform::ui::Window> over(parent);
    // A null QPointer cannot tell a parent that was never given from one destroyed before this
    // turn, so hadParent records which it was. Without a parent the window is shown on its own;
    // with a parent that has gone it is not shown.
    QTimer::singleShot(0, qApp, [guard, over, hadParent = parent != nullptr] {
        if (!guard || guard->dismissed_ || (hadParent && !over))
            return;
        guard->viewWillAppear(true);
        guard->showAboveWindow(over);
        // As delegate the window hears windowWillClose, which starts its release from the list.
        if (guard->windowController())
            guard->windowController()->setDelegate(guard);
    });
    return w;
}

// Includes windows not shown yet and closed ones still awaiting release. The pointers are borrowed
// and must not be kept past the current turn.
std::vector<TransactionsVC*> TransactionsVC::openWindows()
{
    std::vector<TransactionsVC*> out;
    for (const auto& w : windows())
        out.push_back(w.get());
    return out;
}

namespace {

// Drops a window from the list once its modal session has ended.
void releaseWhenClosed(TransactionsVC* w)
{
    // Put off to a later turn because the callers are methods of w itself, often reached from a
    // form that w owns; erasing at once would destroy both under the running code.
    QTimer::singleShot(0, qApp, [w] {
        auto& list = windows();
        // w is only compared here, not followed, until the list proves it still exists. A window
        // released twice, by a dismissal and by windowWillClose, is therefore simply not found the
        // second time.
        auto it = std::find_if(list.begin(), list.end(), [w](const auto& p) { return p.get() == w; });
        if (it == list.end())
            return;
        // The modal session has not ended, so try again next turn. The repeat goes through the
        // timer and does not deepen the stack.
        if (w->windowController() && w->windowController()->modalMode() != TLModalWindowController::ModeNone) {
            releaseWhenClosed(w);
            return;
        }
        list.erase(it);
    });
}

} // namespace

View* TransactionsVC::buildView()
{
    // y grows upwards. With h = 560 + 50 = 610 the body takes 0 to 560, the separator sits at 560
    // and the tab strip runs from 570 to 600. The header views have a flexible margin below them,
    // which holds them at the top when the window is resized, while the body takes up the change
    // in height.
    const double w = 560, h = 560 + kHeaderHeight;
    auto* root = new TLView({0, 0, w, h});
    root->setBackgroundColor(QColor(246, 247, 249));
    tabControl_ = new TLView({0, h - kHeaderHeight + 10, w, 30});
    tabControl_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    root->addSubview(tabControl_);
    const double segW = 130;
    for (int i = 0; i < 3; ++i) {
        // Three segments centred in the width: 560 / 2 - 1.5 * 130 = 85, so they start at 85, 215
        // and 345 and end at 475, leaving 85 on the right as well.
        auto* b = new platform::ui::Button({w / 2 - 1.5 * segW + i * segW, 0, segW, 28}, platform::ui::Button::Type::Toggle);
        b->setTag(i);
        // i is captured by value, as the loop is long over when a button is pressed.
        b->setHandler([this, i](platform::ui::Control*) { tabChangedAction(i); });
        tabControl_->addSubview(b);
        segments_.push_back(b);
    }
    lblTitle_ = TextField::label(QString(), {20, h - kHeaderHeight + 14, w - 40, 22});
    lblTitle_->setFont(platform::ui::systemFont(14, true));
    lblTitle_->setAlignment(Qt::AlignCenter);
    lblTitle_->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    // Tabs are the default header; windows with a single form swap the two.
    lblTitle_->setHidden(true);
    root->addSubview(lblTitle_);
    auto* line = new TLView({0, h - kHeaderHeight, w, 1});
    line->setBackgroundColor(QColor(214, 217, 222));
    line->setAutoresizingMask(View::WidthSizable | View::MinYMargin);
    headerSeparator_ = line;
    root->addSubview(line);
    tabView_ = new TLView({0, 0, w, h - kHeaderHeight});
    tabView_->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    root->addSubview(tabView_);
    return root;
}

void TransactionsVC::viewDidLoad()
{
    TLViewController::viewDidLoad();
}

// A scheduled window prefers a scheduled factory and otherwise uses the ordinary one, passing it
// the flag. The built-in factories ignore that flag, so a scheduled Expense without its own
// factory gets the plain WithdrawTransactionVC. Null means the kind has no form.
std::unique_ptr<TransactionBaseVC> TransactionsVC::makeForm(int kind) const
{
    if (scheduled_)
        if (auto sit = scheduledFactories().constFind(kind); sit != scheduledFactories().constEnd() && *sit)
            return (*sit)(true);
    auto it = factories().constFind(kind);
    if (it == factories().constEnd() || !*it)
        return nullptr;
    return (*it)(scheduled_);
}

void TransactionsVC::addForm(TransactionBaseVC* form)
{
    // Lets callers pass makeForm's result without testing it.
    if (!form)
        return;
    form->setDelegate(this);
    form->setParent(this);
    View* v = form->view();
    v->setFrame(tabView_->bounds());
    v->setAutoresizingMask(View::WidthSizable | View::HeightSizable);
    // Forms lie on top of one another in the body, so each starts hidden and the caller shows the
    // one it wants.
    v->setHidden(true);
    // Without tabs the window's header names the form: the form's own title
    // would say it a second time just under it.
    form->registerExpensesLabel()->setHidden(tabsHidden_);
    if (account_)
        form->setTransactionAccount(account_);
    tabView_->addSubview(v);
}

void TransactionsVC::initControllers(bool isScheduled)
{
    // Has to come before the makeForm calls, which read it to choose the registry.
    scheduled_ = isScheduled;
    view();
    tabView_->setHeight(headerSeparator_->y() - tabView_->y());
    if (type_ >= Expense && type_ <= Transfer) {
        // All three forms are made at once, not when their tab is first opened, so that the
        // setters can give each of them the transaction beforehand.
        depositController_ = makeForm(Income);
        withdrawController_ = makeForm(Expense);
        transferController_ = makeForm(Transfer);
        // The arrays are in tab order, which is also the order of the kinds: Expense, Income,
        // Transfer. tabChangedAction relies on that when it uses a segment's index as the kind.
        const QString keys[] = {QStringLiteral("LBL_EXPENSE_TITLE2"), QStringLiteral("LBL_ACTIONSHEET_TRANS2"),
                                QStringLiteral("LBL_ACTIONSHEET_TRANS3")};
        TransactionBaseVC* forms[] = {withdrawController_.get(), depositController_.get(), transferController_.get()};
        // The first entry is not read: tab 0 always takes the empty tool tip.
        const ShellFeature features[] = {ShellFeature::IncomeForm, ShellFeature::IncomeForm, ShellFeature::TransferForm};
        for (int i = 0; i < 3; ++i) {
            segments_[size_t(i)]->setTitle(LSTR(keys[i]));
            segments_[size_t(i)]->setEnabled(forms[i] != nullptr);
            // A kind whose form is not in the program says what its tab will do.
            segments_[size_t(i)]->setToolTip(forms[i] || i == 0 ? QString() : ShellFeatures::unavailableToolTip(features[i]));
        }
        auto* facade = TalloraManager::sharedManager();
        auto user = facade ? facade->getUser() : nullptr;
        // A transfer needs two accounts. This has to follow the loop, which would otherwise enable
        // the tab again because its form exists.
        if (!user || user->accounts().size() < 2)
            segments_[2]->setEnabled(false);
        lblTitle_->setStringValue(LSTR(titleKeyForKind(type_)));
        for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get()})
            addForm(f);
    } else if (isInvestment_) {
        sellController_ = makeForm(InvestmentSell);
        buyController_ = makeForm(InvestmentBuy);
        // Buy is segment 0 and sell is segment 1; tabChangedAction and
        // updateInterfaceForTransactionType use the same mapping.
        segments_[0]->setTitle(LSTR(QStringLiteral("BTN_BUY")));
        segments_[1]->setTitle(LSTR(QStringLiteral("BTN_SELL")));
        segments_[0]->setEnabled(buyController_ != nullptr);
        segments_[1]->setEnabled(sellController_ != nullptr);
        segments_[2]->setHidden(true);
        lblTitle_->setStringValue(LSTR(titleKeyForKind(type_)));
        for (auto* f : {sellController_.get(), buyController_.get()})
            addForm(f);
    } else {
        tabsHidden_ = true;
        tabControl_->setHidden(true);
        lblTitle_->setHidden(false);
        lblTitle_->setStringValue(LSTR(titleKeyForKind(type_)));
        singleController_ = makeForm(type_);
        if (!singleController_ && type_ >= 0 && type_ <= InvestmentBuy)
            logMessage("General", LogLevel::Info, "No form is registered for transaction kind %d", type_);
        // Stays null when the kind has no form; the window still exists, with an empty body.
        current_ = singleController_.get();
        addForm(current_);
        if (current_)
            current_->view()->setHidden(false);
    }
    // Selects the starting tab. current_ is still null for tabbed kinds, so nothing is carried
    // over; a window with a single form returns at once.
    updateInterfaceForTransactionType(type_);
}

TransactionBaseVC* TransactionsVC::formForKind(int kind) const
{
    switch (kind) {
    case Expense: return withdrawController_.get();
    case Income: return depositController_.get();
    case Transfer: return transferController_.get();
    case InvestmentSell: return sellController_.get();
    case InvestmentBuy: return buyController_.get();
    // Kinds without a tab share the single form, which is null in a tabbed window.
    default: return singleController_.get();
    }
}

platform::ui::Button* TransactionsVC::tabSegment(int index) const
{
    return index >= 0 && index < int(segments_.size()) ? segments_[size_t(index)] : nullptr;
}

// Switches the shown form and carries what was entered to the next one. type_ must still be the
// kind being left, because the rules for accounts below compare it with newKind; the caller
// changes it afterwards.
void TransactionsVC::updateInterfaceForTransactionType(int newKind)
{
    const bool tabbed = (type_ >= Expense && type_ <= Transfer) || isInvestment_;
    if (!tabbed)
        return;
    for (auto* f : {withdrawController_.get(), depositController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get()})
        if (f)
            f->view()->setHidden(true);
    // Read from the form being left; the branches below may change the list before it is passed
    // on.
    auto accounts = current_ ? current_->transactionAccounts() : TransactionBaseVC::AccountList{};
    TransactionBaseVC* next = formForKind(newKind);
    if (!next) {
        // A kind without a form: the shown one stays.
        if (current_)
            current_->view()->setHidden(false);
        return;
    }
    // The window's own viewWillAppear reaches the forms together; the expense form gets this
    // further call whenever it is selected.
    if (newKind == Expense)
        next->viewWillAppear(false);
    next->view()->setHidden(false);
    auto* fromTransfer = qobject_cast<TransferTransactionVC*>(current_);
    auto* toTransfer = qobject_cast<TransferTransactionVC*>(next);
    if (fromTransfer && newKind == Income) {
        // The money of a transfer arrives in its destination, so that account becomes the
        // income's. A transfer from A to B turned into an income belongs to B, not A, and without
        // a destination the income starts with no account.
        auto to = fromTransfer->transactionToAccount();
        accounts = to ? TransactionBaseVC::AccountList{to} : TransactionBaseVC::AccountList{};
    } else if (toTransfer && current_ && current_ != next && type_ == Income) {
        // The reverse case: the income's account becomes the transfer's destination. The list is
        // then cleared so that the same account is not handed over as the source too.
        toTransfer->setTransactionToAccount(accounts.empty() ? nullptr : accounts.front());
        accounts.clear();
    } else if (toTransfer && current_ && current_ != next && type_ == Expense && accounts.empty()) {
        toTransfer->setTransactionToAccount(nullptr);
    }
    // Skipped on the first selection, when there is nothing to copy, and when the shown tab is
    // chosen again, which would copy a form onto itself.
    if (current_ && current_ != next) {
        next->updateWithAccounts(accounts, current_->transactionDescription(), current_->payee(), current_->amount(),
                                 current_->transactionCurrency(), current_->categories(), current_->transactionDate(),
                                 current_->images(), current_->cheque(), current_->memo(), current_->tagsNames(),
                                 current_->investmentSymbol());
    }
    // The extended fields stay open or closed across a switch and start closed on the first
    // selection.
    if (current_ && current_->isExtendedFieldsVisible())
        next->showExtendedFields(false);
    else
        next->hideExtendedFields(false);
    current_ = next;
    current_->view()->setY(0);
    // An ordinary kind is its own segment index, so Income (1) lights segment 1; the investment
    // kinds need translating.
    const int segment = isInvestment_ ? (newKind == InvestmentBuy ? 0 : 1) : newKind;
    // The buttons are toggles that know nothing of one another, so the state is set on each of
    // them.
    for (size_t i = 0; i < segments_.size(); ++i)
        segments_[i]->setState(int(i) == segment ? platform::ui::Button::On : platform::ui::Button::Off);
    focusFirstControl();
}

void TransactionsVC::tabChangedAction(int segment)
{
    const int kind = isInvestment_ ? (segment == 0 ? InvestmentBuy : InvestmentSell) : segment;
    if (!formForKind(kind)) {
        // The press has already changed the button, so selecting the old kind again puts the
        // segments back in step with the form still shown.
        updateInterfaceForTransactionType(type_);
        return;
    }
    updateInterfaceForTransactionType(kind);
    // Assigned last, since the call above needs the old kind.
    type_ = kind;
}

void TransactionsVC::focusFirstControl()
{
    if (!current_)
        return;
    View* first = current_->firstFocusableControl();
    // Before the window is shown the view has no window, and recording the initial responder is
    // all that can be done; viewDidAppear calls this again once it has.
    setInitialFirstResponder(first);
    if (first && first->window())
        first->window()->makeFirstResponder(first);
}

void TransactionsVC::setTransactionToEdit(const std::shared_ptr<Transaction>& t)
{
    // Hidden forms get the transaction too, so each tab has it when opened. Edit mode is set
    // before the transaction on each form.
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get(), singleController_.get()})
        if (f) {
            f->setIsEditMode(true);
            f->setTransactionToEdit(t);
        }
}

// A tabbed window gives the copy to each tab's form with edit mode off, so it can be saved as
// another kind; a window with one form gives it to current_, if there is one.
void TransactionsVC::setTransactionToDuplicate(const std::shared_ptr<Transaction>& t)
{
    if ((type_ >= Expense && type_ <= Transfer) || isInvestment_) {
        tabControl_->setHidden(false);
        lblTitle_->setHidden(true);
        for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                        sellController_.get()})
            if (f) {
                f->setIsEditMode(false);
                f->setTransactionToDuplicate(t);
            }
        return;
    }
    lblTitle_->setHidden(false);
    tabControl_->setHidden(true);
    if (current_) {
        current_->setIsEditMode(false);
        current_->setTransactionToDuplicate(t);
    }
}

void TransactionsVC::setTransactionToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    // The cast crosses from the form's base class to the scheduled interface. Forms that do not
    // implement it, and missing ones, give null and are skipped.
    for (auto* f : {withdrawController_.get(), depositController_.get(), transferController_.get()})
        if (auto* form = dynamic_cast<ScheduledTransactionForm*>(f)) {
            f->setIsEditMode(true);
            form->setTransactionHandlerToEdit(handler);
        }
}

void TransactionsVC::setTransactionToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    for (auto* f : {withdrawController_.get(), depositController_.get(), transferController_.get()})
        if (auto* form = dynamic_cast<ScheduledTransactionForm*>(f)) {
            f->setIsEditMode(false);
            form->setTransactionHandlerToDuplicate(handler);
        }
}

void TransactionsVC::setTransactionToConvert(const std::shared_ptr<Transaction>& t)
{
    // As with a duplicate, the source transaction only fills the forms, so edit mode is off.
    for (auto* f : {withdrawController_.get(), depositController_.get(), transferController_.get()})
        if (auto* form = dynamic_cast<ScheduledTransactionForm*>(f)) {
            f->setIsEditMode(false);
            form->setTransactionToConvert(t);
        }
}

void TransactionsVC::executeTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler)
{
    tabControl_->setHidden(false);
    lblTitle_->setHidden(true);
    // current_ is in the list for windows with a single form. In a tabbed window it is also one of
    // the three, and done keeps that form from receiving the handler twice.
    std::vector<TransactionBaseVC*> done;
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), current_})
        if (f && std::find(done.begin(), done.end(), f) == done.end()) {
            f->setScheduledTransactionToExecute(handler);
            done.push_back(f);
        }
}

// With a budget the income and transfer tabs are turned off. Only the form on show learns of the
// budget, so this must run after a form has been selected.
void TransactionsVC::setBudget(const std::shared_ptr<Budget>& budget)
{
    if (segments_.size() > 2)
        segments_[2]->setEnabled(false);
    if (segments_.size() > 1)
        segments_[1]->setEnabled(false);
    if (current_)
        current_->setTransactionBudget(budget);
}

void TransactionsVC::setExecuteDate(const Date& date)
{
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), current_})
        if (f)
            f->setTransactionDate(date);
}

void TransactionsVC::setIgnoreAccountSettings(bool on)
{
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get(), singleController_.get()})
        if (f)
            f->setIgnoreAccountSetting(on);
    // Refreshes the form on show after the setting has reached the forms.
    if (current_)
        current_->updateForms();
}

// Replaces the window as the delegate that addForm gave the forms, so d receives their dismiss and
// new-window calls instead.
void TransactionsVC::setDelegate(TransactionViewControllerDelegate* d)
{
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get(), singleController_.get()})
        if (f)
            f->setDelegate(d);
}

void TransactionsVC::tapCancel()
{
    // The window may be destroyed within the 0.1 second delay; the guard turns the late call into
    // nothing.
    QPointer<TransactionsVC> self(this);
    TLDelayedPerform::perform(0.1, [self] {
        if (self)
            self->transactionContollerNeedDismiss(nullptr);
    });
}

bool TransactionsVC::processKeyPressing(QKeyEvent* event)
{
    return current_ ? current_->processKeyPressing(event) : false;
}

bool TransactionsVC::handleSpecilaKeyStroke(QKeyEvent* event)
{
    return current_ ? current_->handleSpecilaKeyStroke(event) : false;
}

void TransactionsVC::transactionContollerNeedDismiss(TransactionBaseVC*)
{
    // Read before the dismissal, while the window controller still has a window to name the parent
    // of.
    if (windowController() && windowController()->window())
        shownOver_ = windowController()->parentWindow();
    // Stops a show that present has queued but not yet run.
    dismissed_ = true;
    dismissAnimated(false);
    releaseWhenClosed(this);
}

void TransactionsVC::transactionContollerNeedNewOne(TransactionBaseVC* form)
{
    if (!form)
        return;
    // Built now, while form is alive to be asked for its budget, account and source; only showing
    // it waits.
    std::unique_ptr<TransactionsVC> fresh;
    if (auto budget = form->transactionBudget())
        fresh = createWithBudget(budget, type_);
    else
        fresh = createWithAccount(form->transactionAccount(), scheduled_, type_);
    if (auto source = form->transactionToDuplicate())
        fresh->setTransactionToDuplicate(source);
    QPointer<platform::ui::Window> parent = shownOver_;
    // The shared holder makes the lambda copyable, which a captured unique_ptr would prevent. The
    // lambda does not capture this, as the old window may be gone after the 0.5 second wait.
    auto holder = std::make_shared<std::unique_ptr<TransactionsVC>>(std::move(fresh));
    TLDelayedPerform::perform(0.5, [holder, parent] {
        if (*holder)
            present(std::move(*holder), parent);
    });
}

void TransactionsVC::windowWillClose(platform::ui::Window*, TLModalWindowController*)
{
    // Covers a close that did not come through a form or tapCancel; after a dismissal it is a
    // harmless repeat.
    releaseWhenClosed(this);
}

void TransactionsVC::viewWillAppear(bool animated)
{
    for (auto* f : {depositController_.get(), withdrawController_.get(), transferController_.get(), buyController_.get(),
                    sellController_.get(), singleController_.get()})
        if (f)
            f->viewWillAppear(animated);
}

void TransactionsVC::viewDidAppear(bool animated)
{
    TLViewController::viewDidAppear(animated);
    if (current_)
        current_->viewDidAppear(animated);
    // The view is in a window by now, so the focus can really be moved.
    focusFirstControl();
}
