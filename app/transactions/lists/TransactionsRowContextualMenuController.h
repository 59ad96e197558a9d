#pragma once
// The row menu of the register: edit, void or un-void cheques, delete,
// duplicate, set cleared or pending, reconcile or unreconcile, make a
// scheduled transaction, refund an expense, convert an income into a refund.
// It enables exactly the entries that fit the selected transactions and
// hands the chosen entry with the selected rows back to its delegate (the
// register), which carries it out; the menu changes no data. It closes
// itself when one of its transactions is deleted while it is open. The
// delegate is held weakly: a register that goes while its menu is up leaves
// a menu that does nothing.
#include "app/toolkit/TLPopupMenuController.h"
#include "platform/ui/TableView.h"

#include <QPointer>
#include <memory>
#include <vector>

class Transaction;
struct Notification;

// Action codes of the entries.
enum class TransactionRowMenuAction : int {
    Delete = 1,
    Duplicate = 2,
    Edit = 3,
    Clear = 4,
    Pending = 5,
    Reconcile = 6,
    Unreconcile = 7,
    MakeScheduled = 8,
    Refund = 9,
    RefundFromIncome = 10,
    VoidCheque = 11,
};

class TransactionsRowContextualMenuControllerDelegate {
public:
    using IndexSet = platform::ui::IndexSet;
    virtual ~TransactionsRowContextualMenuControllerDelegate() = default;
    virtual void deleteTransactions(const IndexSet& rows) = 0;
    virtual void duplicateTransaction(const IndexSet& rows) = 0;
    virtual void editTransaction(const IndexSet& rows) = 0;
    virtual void clearTransaction(const IndexSet& rows) = 0;
    virtual void pendingTransaction(const IndexSet& rows) = 0;
    virtual void onVoidTransaction(const IndexSet& rows) = 0;
    virtual void reconcileTransaction(const IndexSet& rows) = 0;
    virtual void unreconcileTransaction(const IndexSet& rows) = 0;
    virtual void makeScheduled(const IndexSet& rows) = 0;
    virtual void makeRefund(const IndexSet& rows) = 0;
    virtual void makeRefundFromIncome(const IndexSet& rows) = 0;
    // The live transaction of a row, or none.
    virtual std::shared_ptr<Transaction> getTransactionAtIndex(long row) const = 0;
    // The live transactions of the rows, in row order.
    virtual std::vector<std::shared_ptr<Transaction>> getTransactionsAtIndexes(const IndexSet& rows) const = 0;
};

class TransactionsRowContextualMenuController : public TLPopupMenuController {
    Q_OBJECT
public:
    using IndexSet = platform::ui::IndexSet;
    using Delegate = TransactionsRowContextualMenuControllerDelegate;

    // The delegate must be a QObject too (it is held through a guarded pointer).
    static std::unique_ptr<TransactionsRowContextualMenuController> createPopupMenuWithDelegate(Delegate* delegate, QObject* delegateObject,
                                                                                                bool isFromBudgets);
    ~TransactionsRowContextualMenuController() override;

    void setSelectedIndices(const IndexSet& rows, bool canEdit);
    const IndexSet& selectedIndices() const { return m_selected; }
    const std::vector<std::shared_ptr<Transaction>>& selectedTransactionsArray() const { return m_transactions; }
    void menuItemDidSelectWithDictionary(const QVariantMap& entry) override;
    // The entry of an action (for its enabled state and title).
    platform::ui::MenuItem* itemForAction(TransactionRowMenuAction action) { return menuById(int(action)); }
    // Whether the menu was closed because one of its transactions went.
    bool closedByDeletion() const { return m_closedByDeletion; }

private:
    TransactionsRowContextualMenuController() = default;
    void onTransactionDeleted(const Notification& n);
    Delegate* delegate() const { return m_delegateObject ? m_delegate : nullptr; }

    IndexSet m_selected;
    std::vector<std::shared_ptr<Transaction>> m_transactions;
    Delegate* m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_fromBudgets = false;
    bool m_closedByDeletion = false;
};
