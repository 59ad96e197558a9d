/*
 * Builds the register's row menu once and then fits it anew to each selection. Creation lays out
 * the entries under their action codes and subscribes to deletions; setSelectedIndices stores the
 * rows and their transactions and sets the entries' states. A click later reads the stored rows
 * and calls the matching delegate method, while a deletion is checked against the stored
 * transactions. So the selection has to be set before the menu is shown.
 */
#include "app/transactions/lists/TransactionsRowContextualMenuController.h"

#include "app/transactions/lists/TransactionListRow.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Transaction.h"

#include <algorithm>

using namespace platform::ui;

std::unique_ptr<TransactionsRowContextualMenuController> TransactionsRowContextualMenuController::createPopupMenuWithDelegate(
    Delegate* delegate, QObject* delegateObject, bool isFromBudgets)
{
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<TransactionsRowContextualMenuController> menu(new TransactionsRowContextualMenuController);
    menu->m_delegate = delegate;
    menu->m_delegateObject = delegateObject;
    menu->m_fromBudgets = isFromBudgets;
    using A = TransactionRowMenuAction;
    // The action code is the entry's value: the click handler casts it back and itemForAction
    // looks entries up by it. Separators carry 0, which is no action.
    auto entry = [](const char* key, A action) { return dictionaryWithLabel(LSTR(QString::fromLatin1(key)), int(action)); };
    const QVariantMap separator = dictionaryWithLabel(kMenuSeperatorLabelString, 0);
    QList<QVariantMap> entries{entry("BTN_EDIT", A::Edit), entry("BTN_VOID_CHEQUE", A::VoidCheque), entry("BTN_DELETE", A::Delete),
                               entry("BTN_DUPLICATE", A::Duplicate), separator, entry("BTN_SET_AS_CLEARED", A::Clear),
                               entry("BTN_SET_AS_PENDING", A::Pending)};
    if (!isFromBudgets)
        entries << separator << entry("BTN_SET_AS_RECONCILE", A::Reconcile) << entry("BTN_SET_AS_NOT_RECONCILED", A::Unreconcile);
    entries << separator << entry("BTN_MAKE_SCHEDULED", A::MakeScheduled) << entry("LBL_REFUND", A::Refund)
            << entry("LBL_CONVERT_TO_REFUND", A::RefundFromIncome);
    menu->setMenuArray(entries);
    menu->popupMenu()->setAutoenablesItems(false);
    // The register keeps the menu; it does not go when it closes.
    menu->setReleaseOnMenuClose(false);
    // The manager is given a raw pointer to the menu, which the destructor takes back. Without an
    // existing manager the menu works but does not close on deletions.
    if (TalloraManager* f = TalloraManager::existingSharedManager())
        f->addObserverForEventSelector(menu.get(), tallora_events::TransactionDeleted, &TransactionsRowContextualMenuController::onTransactionDeleted);
    return menu;
}

TransactionsRowContextualMenuController::~TransactionsRowContextualMenuController()
{
    TalloraManager::removeObserver(this);
}

// The rows are stored even when the delegate has gone; the transactions are then left empty and
// the entries keep their states.
void TransactionsRowContextualMenuController::setSelectedIndices(const IndexSet& rows, bool canEdit)
{
    using A = TransactionRowMenuAction;
    m_selected = rows;
    m_transactions.clear();
    Delegate* d = delegate();
    if (!d)
        return;
    auto enable = [this](A action, bool on) {
        if (MenuItem* item = itemForAction(action))
            item->setEnabled(on);
    };
    // Only the single-row branch can turn these three on, so a selection of several rows leaves
    // them off.
    for (A a : {A::MakeScheduled, A::Refund, A::RefundFromIncome})
        enable(a, false);
    enable(A::Edit, canEdit);
    if (rows.size() >= 2) {
        const auto list = d->getTransactionsAtIndexes(rows);
        // A mixed selection can offer both directions: with one reconciled row and two
        // unreconciled ones, Reconcile and Unreconcile are both enabled.
        bool anyUnreconciled = false, anyReconciled = false, anyPending = false, anyNotPending = false, pendingHeld = false;
        for (const auto& t : list) {
            const TransactionRowReader r(t);
            (r.reconciled() ? anyReconciled : anyUnreconciled) = true;
            if (r.status() == TransactionStatus::Uncleared) {
                anyPending = true;
                // One uncleared row held at the bank blocks Clear and Pending for the whole
                // selection.
                pendingHeld = pendingHeld || r.isHeldAtBank();
            } else {
                anyNotPending = true;
            }
        }
        enable(A::Reconcile, anyUnreconciled);
        enable(A::Unreconcile, anyReconciled);
        enable(A::Clear, anyPending && !pendingHeld);
        enable(A::Pending, anyNotPending && !pendingHeld);
        enable(A::Duplicate, false);
    } else if (!rows.empty()) {
        const auto t = d->getTransactionAtIndex(*rows.begin());
        const TransactionRowReader r(t);
        if (r.isTransaction()) {
            const TransactionClass kind = r.kind();
            // This Reconcile is a kind of transaction, unlike the reconciled flag read further
            // down.
            const bool refundOrAdjustment = kind == TransactionClass::Reconcile || kind == TransactionClass::Refund;
            enable(A::MakeScheduled, !refundOrAdjustment);
            enable(A::Refund, kind == TransactionClass::Withdraw && !r.isHeldAtBank());
            if (refundOrAdjustment)
                enable(A::Duplicate, false);
            // An amount of 0 still qualifies; a deposit of -5 does not.
            enable(A::RefundFromIncome, kind == TransactionClass::Deposit && r.amount() >= 0);
            enable(A::Reconcile, !r.reconciled());
            enable(A::Unreconcile, r.reconciled());
            enable(A::Clear, r.status() == TransactionStatus::Uncleared && !r.isHeldAtBank());
            enable(A::Pending, r.status() == TransactionStatus::Cleared && !r.isHeldAtBank());
        }
    }
    if (m_fromBudgets) {
        enable(A::Reconcile, false);
        enable(A::Unreconcile, false);
    }

    // Void: every selected transaction must be a cheque that can be voided;
    // the entry un-voids only when all of them are void already.
    bool canVoid = true, allVoided = true;
    // One row that fails the test rules out the whole selection, and allVoided counts only while
    // canVoid holds. Two voidable cheques, one of them void already, give canVoid true and
    // allVoided false, so the title is the voiding one.
    for (long row : rows) {
        const TransactionRowReader r(d->getTransactionAtIndex(row));
        if (r.isTransaction() && r.hasChequeNumber() && r.isCanVoidTransaction())
            allVoided = allVoided && r.isVoidCheque();
        else
            canVoid = false;
    }
    // With no rows the loop leaves canVoid true, hence the extra test.
    enable(A::VoidCheque, canVoid && !rows.empty());
    if (MenuItem* item = itemForAction(A::VoidCheque); item && canVoid)
        item->setTitle(LSTR(allVoided ? QStringLiteral("BTN_UNVOID_CHEQUE") : QStringLiteral("BTN_VOID_CHEQUE")));

    // Rows without a transaction are skipped, so this list may be shorter than m_selected and its
    // positions need not match.
    for (long row : rows)
        if (auto t = d->getTransactionAtIndex(row))
            m_transactions.push_back(std::move(t));
}

void TransactionsRowContextualMenuController::menuItemDidSelectWithDictionary(const QVariantMap& entry)
{
    Delegate* d = delegate();
    if (!d)
        return;
    // A copy, so that the rows passed on stay the same if the delegate's action sets a new
    // selection on this menu.
    const IndexSet rows = m_selected;
    using A = TransactionRowMenuAction;
    switch (A(entry.value(kTLPopupMenuValueKey).toInt())) {
    case A::Delete: d->deleteTransactions(rows); break;
    case A::Duplicate: d->duplicateTransaction(rows); break;
    case A::Edit: d->editTransaction(rows); break;
    case A::Clear: d->clearTransaction(rows); break;
    case A::Pending: d->pendingTransaction(rows); break;
    case A::Reconcile: d->reconcileTransaction(rows); break;
    case A::Unreconcile: d->unreconcileTransaction(rows); break;
    case A::MakeScheduled: d->makeScheduled(rows); break;
    case A::Refund: d->makeRefund(rows); break;
    case A::RefundFromIncome: d->makeRefundFromIncome(rows); break;
    case A::VoidCheque: d->onVoidTransaction(rows); break;
    default: break;
    }
}

void TransactionsRowContextualMenuController::onTransactionDeleted(const Notification& n)
{
    // The match is by object identity, so the deletion must announce the same instance the
    // delegate handed out. Other objects and unselected transactions leave the menu open.
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    if (!t || std::find(m_transactions.begin(), m_transactions.end(), t) == m_transactions.end())
        return;
    // Set before hiding, so that code run by the closing can already see the reason.
    m_closedByDeletion = true;
    hide();
}
