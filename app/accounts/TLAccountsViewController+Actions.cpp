// The accounts screen's commands on transactions: the new-transaction menu
// and the create commands, and what the transaction list asks of its screen
// (edit, duplicate, refund, multi-edit, schedule, delete, clear, reconcile
// marks, receipt images).
#include "app/accounts/TLAccountsViewController.h"

#include "app/toolkit/ApplicationHost.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/model/InvestmentEntities.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/OnlineBankCodes.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/ui/Menu.h"

#include <typeinfo>

using namespace platform::ui;

namespace {

// Null when no shared manager exists yet, so each caller in these commands checks the result
// before using it.
TalloraManager* accountsFacade()
{
    return TalloraManager::existingSharedManager();
}

// Zero when there is no facade or no user. A transfer is then refused like one with a single
// account, and createRequest() leaves the account settings in force.
size_t userAccountsCount()
{
    TalloraManager* f = accountsFacade();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->accountsArray().size() : 0;
}

// Compares the dynamic type, so an object of a class derived from T does not match, unlike with
// dynamic_pointer_cast. Null gives false. The form type is chosen with this test, so a new
// transaction subclass needs its own branch in formTypeForEdit() and in the duplicate command;
// otherwise it falls to Expense there.
template <typename T>
bool isExactly(const std::shared_ptr<Transaction>& t)
{
    return t && typeid(*t) == typeid(T);
}

} // namespace

// Pairs of string key and action, in menu order; createTransaction() localizes the keys. The
// actions hold a bare this, so the returned items must not be run after the controller is gone.
std::vector<std::pair<QString, std::function<void()>>> TLAccountsViewController::newTransactionMenuItems()
{
    std::vector<std::pair<QString, std::function<void()>>> items;
    // The cast gives null both for no selected account and for one that is not an investment
    // account, and either way the menu starts with the expense item.
    if (dynamic_cast<InvestmentAccount*>(m_selectedAccount.get())) {
        items.emplace_back(QStringLiteral("BTN_BUY"), [this] { tapCreateInvestmentBuyTransactionButton(); });
        items.emplace_back(QStringLiteral("BTN_SELL"), [this] { tapCreateInvestmentSellTransactionButton(); });
    }
    items.emplace_back(QStringLiteral("LBL_EXPENSE_TITLE2"), [this] { tapCreateWithdrawTransactionButton(); });
    items.emplace_back(QStringLiteral("LBL_ACTIONSHEET_TRANS2"), [this] { tapCreateDepositTransactionButton(); });
    items.emplace_back(QStringLiteral("LBL_ACTIONSHEET_TRANS3"), [this] { tapCreateTransferTransactionButton(); });
    items.emplace_back(QStringLiteral("LBL_ACTIONSHEET_TRANS4"), [this] { tapCreateReconcileTransactionButton(); });
    return items;
}

// Builds the menu afresh on each call, so the buy and sell items follow the account selected at
// that moment.
void TLAccountsViewController::createTransaction(View* anchor)
{
    // Nothing while the PIN screen covers the window.
    if (ApplicationHost* host = ApplicationHost::shared(); host && host->isPinScreenShown())
        return;
    Menu menu;
    for (auto& [key, action] : newTransactionMenuItems()) {
        MenuItem* item = menu.addItemWithTitle(LSTR(key), QString());
        item->setRepresentedObject(key);
        // The action is copied into the handler because the vector it comes from is a temporary
        // that dies with the loop, before the menu is popped up. A reference captured here would
        // dangle by the time an item is picked.
        item->setHandler([action = action](MenuItem*) { action(); });
    }
    AccountsAlerts::popUpMenu(&menu, anchor);
}

// The common way out for the create, edit, duplicate and refund commands; multi-edit and
// scheduling call their hooks directly. The request is taken by value so that the window can be
// filled in here. The window stays null while the view is not loaded, because asking for view() is
// avoided until then.
void TLAccountsViewController::openForm(TransactionFormRequest request)
{
    request.window = isViewLoaded() ? view()->window() : nullptr;
    AccountsHooks::shared().openTransactionForm(request);
}

namespace {
// The account is passed along even when its settings are to be ignored. With three accounts in the
// all-transactions mode ignoreAccountSettings is true; with one account, or in the list of a
// single account, it is false.
TransactionFormRequest createRequest(TransactionFormType type, const std::shared_ptr<TLAccount>& account, bool allMode)
{
    TransactionFormRequest r;
    r.type = type;
    r.account = account;
    // In the all-transactions mode no preselected account's defaults apply.
    r.ignoreAccountSettings = allMode && userAccountsCount() > 1;
    return r;
}
} // namespace

void TLAccountsViewController::tapCreateWithdrawTransactionButton()
{
    openForm(createRequest(TransactionFormType::Expense, m_selectedAccount, showAllTransactions()));
}

void TLAccountsViewController::tapCreateDepositTransactionButton()
{
    openForm(createRequest(TransactionFormType::Income, m_selectedAccount, showAllTransactions()));
}

// A transfer needs a sending and a receiving account, so with fewer than two accounts the user
// gets the alert and no form opens. The other create commands have no such check.
void TLAccountsViewController::tapCreateTransferTransactionButton()
{
    if (userAccountsCount() < 2) {
        showNeedTwoAccountForTransferAlertView();
        return;
    }
    openForm(createRequest(TransactionFormType::Transfer, m_selectedAccount, showAllTransactions()));
}

// Does not go through createRequest(): the adjustment is for the selected account whatever the
// list mode, so ignoreAccountSettings keeps its default. Unlike the other create commands it asks
// for a modal form.
void TLAccountsViewController::tapCreateReconcileTransactionButton()
{
    TransactionFormRequest r;
    r.type = TransactionFormType::BalanceAdjustment;
    r.account = m_selectedAccount;
    r.modal = true;
    openForm(r);
}

void TLAccountsViewController::tapCreateInvestmentBuyTransactionButton()
{
    openForm(createRequest(TransactionFormType::InvestmentBuy, m_selectedAccount, showAllTransactions()));
}

void TLAccountsViewController::tapCreateInvestmentSellTransactionButton()
{
    openForm(createRequest(TransactionFormType::InvestmentSell, m_selectedAccount, showAllTransactions()));
}

void TLAccountsViewController::showNeedTwoAccountForTransferAlertView()
{
    AccountsAlerts::inform(QStringLiteral("ALERT_NEED_TWO_ACCONTS_FOR_TRANSFER"), QStringLiteral("BTN_OK"), true);
}

// Both sides of a transfer open the transfer form, and the transaction itself is not swapped for
// its other side as it is when duplicating. Null and every type not tested here end as Expense;
// tapEditTransaction() turns null and balance adjustments away before it asks.
TransactionFormType TLAccountsViewController::formTypeForEdit(const TransactionPtr& t) const
{
    if (isExactly<DepositTransaction>(t))
        return TransactionFormType::Income;
    if (isExactly<WithdrawTransaction>(t))
        return TransactionFormType::Expense;
    if (isExactly<TransferWithdrawTransaction>(t) || isExactly<TransferDepositTransaction>(t))
        return TransactionFormType::Transfer;
    if (isExactly<RefundTransaction>(t))
        return TransactionFormType::Refund;
    if (isExactly<InvestmentBuyTransaction>(t))
        return TransactionFormType::InvestmentBuy;
    if (isExactly<InvestmentSellTransaction>(t))
        return TransactionFormType::InvestmentSell;
    return TransactionFormType::Expense;
}

// Works on m_selectedTransaction, so callers set that first. The refusals run before any request
// is built: a missing or deleted transaction ends silently, while a pending online one or a
// reconcile one ends with an alert.
void TLAccountsViewController::tapEditTransaction()
{
    const TransactionPtr t = m_selectedTransaction;
    if (!t || t->isDeleted())
        return;
    auto account = t->account();
    // Both conditions are needed: the pending flag counts only for a transaction of an online
    // account. A transaction without an account skips the check.
    if (account && account->isOnlineAccount() && hasFlag(t->flags(), OnlineTransactionFlag::Pending)) {
        AccountsAlerts::inform(QStringLiteral("ALERT_CANT_EDIT_ONLINE_PENDING_TRANSACTIONS"), QStringLiteral("BTN_DISMISS"), true);
        return;
    }
    // A dynamic cast here, not isExactly(), so classes derived from ReconcileTransaction are
    // refused as well.
    if (std::dynamic_pointer_cast<ReconcileTransaction>(t)) {
        AccountsAlerts::inform(QStringLiteral("ALERT_CANT_EDIT_RECONCILE_TRANSACTION"), QStringLiteral("BTN_DISMISS"), true);
        return;
    }
    TransactionFormRequest r;
    r.purpose = TransactionFormRequest::Purpose::Edit;
    r.type = formTypeForEdit(t);
    r.account = m_selectedAccount;
    r.transaction = t;
    r.modal = true;
    openForm(r);
}

// Also changes the screen's selection, so later delete or clear commands act on this transaction.
void TLAccountsViewController::showTransactionEditDialog(const TransactionPtr& t)
{
    m_selectedTransaction = t;
    tapEditTransaction();
}

// The selection becomes the transaction that was passed in, even when the copy is then made from
// the other side of a transfer. Unlike editing, duplicating accepts reconcile transactions, which
// open the balance adjustment form.
void TLAccountsViewController::transactionsTableViewControllerWantDuplicateTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& in)
{
    m_selectedTransaction = in;
    TransactionPtr t = in;
    if (!t)
        return;
    // Stands for types that no branch below matches.
    TransactionFormType type = TransactionFormType::Expense;
    if (isExactly<DepositTransaction>(t))
        type = TransactionFormType::Income;
    else if (isExactly<WithdrawTransaction>(t))
        type = TransactionFormType::Expense;
    else if (isExactly<RefundTransaction>(t))
        type = TransactionFormType::Refund;
    else if (isExactly<ReconcileTransaction>(t))
        type = TransactionFormType::BalanceAdjustment;
    else if (isExactly<TransferWithdrawTransaction>(t))
        type = TransactionFormType::Transfer;
    else if (auto deposit = std::dynamic_pointer_cast<TransferDepositTransaction>(t); deposit && isExactly<TransferDepositTransaction>(t)) {
        // The copy is made from the withdrawal side.
        type = TransactionFormType::Transfer;
        // Without a linked sender the deposit side itself stays the source of the copy.
        if (auto sender = deposit->senderTransaction())
            t = sender;
    } else if (isExactly<InvestmentBuyTransaction>(t))
        type = TransactionFormType::InvestmentBuy;
    else if (isExactly<InvestmentSellTransaction>(t))
        type = TransactionFormType::InvestmentSell;
    TransactionFormRequest r;
    r.purpose = TransactionFormRequest::Purpose::Duplicate;
    r.type = type;
    // Read after the possible swap above, and from the transaction instead of the selected
    // account. For a transfer from A to B duplicated from its row in B, t is now the withdrawal,
    // so the form gets account A.
    r.account = t->account();
    r.transaction = t;
    r.modal = true;
    openForm(r);
}

// The original transaction travels in the request; nothing is created here. Whether t may be
// refunded is not checked, so the list must offer the command only where it makes sense.
void TLAccountsViewController::transactionsTableViewControllerWantMakeRefundTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    m_selectedTransaction = t;
    TransactionFormRequest r;
    r.purpose = TransactionFormRequest::Purpose::Refund;
    r.type = TransactionFormType::Refund;
    r.account = m_selectedAccount;
    r.transaction = t;
    r.modal = true;
    openForm(r);
}

// Differs from the refund command above only in the purpose and the form type, which must be
// changed together.
void TLAccountsViewController::transactionsTableViewControllerWantMakeRefundFromIncome(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    m_selectedTransaction = t;
    TransactionFormRequest r;
    r.purpose = TransactionFormRequest::Purpose::RefundFromIncome;
    r.type = TransactionFormType::RefundFromIncome;
    r.account = m_selectedAccount;
    r.transaction = t;
    r.modal = true;
    openForm(r);
}

// The first transaction alone decides the form type. If it is neither a plain income nor a plain
// expense, such as a transfer or a refund, nothing opens.
void TLAccountsViewController::wantMultiEditTransactions(const std::vector<TransactionPtr>& transactions)
{
    if (transactions.empty())
        return;
    const TransactionPtr& first = transactions.front();
    // Left without a value on purpose of the branches below: each one either sets it or returns,
    // so it is set whenever openMultiEdit() is reached.
    TransactionFormType type;
    if (isExactly<DepositTransaction>(first))
        type = TransactionFormType::Income;
    else if (isExactly<WithdrawTransaction>(first))
        type = TransactionFormType::Expense;
    else
        return;
    AccountsHooks::shared().openMultiEdit(transactions, type, isViewLoaded() ? view()->window() : nullptr);
}

// Falls back to the selected transaction when the list passes null. The selection itself is not
// changed, unlike in the edit and delete requests.
void TLAccountsViewController::transactionsTableViewControllerWantMakeScheduledTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    const TransactionPtr& chosen = t ? t : m_selectedTransaction;
    if (chosen && !chosen->isDeleted())
        AccountsHooks::shared().convertTransactionToScheduled(chosen);
}

// The result says whether the screen took the request, not whether a form opened: it is true for
// its own list even when wantMultiEditTransactions() finds nothing to edit. Requests from another
// list are declined.
bool TLAccountsViewController::transactionsTableViewControllerWantMultiEditTransactions(TLBaseTransactionTableViewController* list,
                                                                                        const std::vector<TransactionPtr>& transactions)
{
    if (list != m_list.get())
        return false;
    wantMultiEditTransactions(transactions);
    return true;
}

// For the screen's own list this is the user's answer or an immediate true; another list gets a
// definite false, not an empty optional.
std::optional<bool> TLAccountsViewController::transactionsTableViewControllerShouldReconcileTransactions(TLBaseTransactionTableViewController* list,
                                                                                                        const std::vector<TransactionPtr>& transactions)
{
    if (list != m_list.get())
        return false;
    return shouldReconcileTransactions(transactions);
}

// Asks first and deletes in the answer's callback. The callback holds its own pointer to the
// transaction, so a selection changed meanwhile does not redirect the deletion.
void TLAccountsViewController::tapDeleteTransaction()
{
    const TransactionPtr t = m_selectedTransaction;
    if (!t || t->isDeleted())
        return;
    // Remembered while the question is open, so that the deletion events can tell whether it
    // concerns this transaction and close it.
    m_selectedTransactionToDelete = t;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("ALERT_DELETE_TRANSACTION");
    alert.message = LSTR(alert.messageKey);
    // A budget transfer moves no money between accounts.
    if (!(t->type() == TransactionKind::BudgetTransfer))
        alert.message += LSTR(QStringLiteral("ALERT_ADD_CHANGE_BALANCE"));
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_DELETE")};
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    // The question may still be open when the controller is destroyed; the callback then finds
    // null and does nothing.
    QPointer<TLAccountsViewController> self(this);
    auto request = AccountsAlerts::show(alert, [self, t](long index) {
        if (!self)
            return;
        // Both members are cleared before anything is deleted. The deletion event that follows
        // then finds no open question to close.
        self->m_deleteConfirmation.reset();
        self->m_selectedTransactionToDelete.reset();
        // A transaction deleted elsewhere while the question was open is not deleted again.
        if (t->isDeleted() || (index != 1 && index != 2))
            return;
        TalloraManager* f = accountsFacade();
        if (!f)
            return;
        // An uncleared transaction is deleted plainly, while one with another status is deleted
        // together with a recalculation of the balance.
        if (index == 2)
            f->deleteTransactionWithBalanceReconcile(t);
        else if (t->status() == TransactionStatus::Uncleared)
            f->deleteTransaction(t);
        else
            f->deleteTransactionWithBalanceRecalculation(t);
    });
    // The question may already have been answered when show() returns. The callback has then reset
    // m_deleteConfirmation, and storing the finished request would undo that.
    if (request->isOpen())
        m_deleteConfirmation = request;
}

// A toggle: an uncleared transaction is cleared, and one with any other status goes back to
// uncleared. Only the second direction may bring up the help about pending transactions.
void TLAccountsViewController::tapClearTransaction()
{
    const TransactionPtr t = m_selectedTransaction;
    TalloraManager* f = accountsFacade();
    if (!t || t->isDeleted() || !f)
        return;
    if (t->status() == TransactionStatus::Uncleared) {
        f->clearTransaction(t);
        return;
    }
    f->unclearTransaction(t);
    AccountsHooks::shared().showPendingTransactionHelpOnce(isViewLoaded() ? view()->window() : nullptr);
}

// True means the list may go on. Only the first transaction is examined: an empty list or an
// unreconciled first one passes without a question.
bool TLAccountsViewController::shouldReconcileTransactions(const std::vector<TransactionPtr>& transactions)
{
    if (transactions.empty() || !transactions.front()->reconciled())
        return true;
    AccountsAlert alert;
    alert.messageKey = QStringLiteral("ALERT_UNRECONCILE_RECONCILED_TRANSACTION");
    alert.cancelKey = QStringLiteral("BTN_CANCEL");
    alert.otherKeys = {QStringLiteral("BTN_SET_AS_NOT_RECONCILED")};
    alert.window = isViewLoaded() ? view()->window() : nullptr;
    // Stays false unless the button with index 1 is chosen, so cancelling leaves the marks alone.
    bool answer = false;
    AccountsAlerts::show(alert, [&answer](long index) { answer = index == 1; });
    return answer;
}

// The selection kept here is what the tap commands act on; null clears it and makes them do
// nothing.
void TLAccountsViewController::transactionDidSelected(const TransactionPtr& t)
{
    m_selectedTransaction = t;
}

// The selection is set before the command because tapEditTransaction() takes no argument and reads
// it from there. The delete and clear requests below rely on the same order.
void TLAccountsViewController::transactionsTableViewControllerWantEditTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    m_selectedTransaction = t;
    tapEditTransaction();
}

void TLAccountsViewController::transactionsTableViewControllerWantDeleteTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    m_selectedTransaction = t;
    tapDeleteTransaction();
}

void TLAccountsViewController::transactionsTableViewControllerWantClearTransaction(TLBaseTransactionTableViewController*, const TransactionPtr& t)
{
    m_selectedTransaction = t;
    tapClearTransaction();
}

// Leaves the selection as it is; the transaction and the image number go straight to the hook.
void TLAccountsViewController::transactionsTableViewControllerWantViewImages(TLBaseTransactionTableViewController*, const TransactionPtr& t, int imageNum)
{
    AccountsHooks::shared().viewTransactionImages(t, imageNum);
}
