/*
 * Gives the shared Transaction base its concrete forms, each fixing its entity, its kind code and
 * its record text. Code holding a plain Transaction pointer reaches the right behaviour through
 * the virtual type(), amount and record methods, while typeText() is static and is passed by each
 * kind to the common record builders. The two transfer legs point at each other and at the
 * opposite account, and expenses and refunds meet through separate link objects.
 */
#pragma once
// The concrete transaction kinds: entity names, kind codes, the fixed "type"
// texts of their records (a wire vocabulary, spelled exactly) and the links
// that make each kind what it is.
#include "core/model/Transaction.h"
#include "core/model/TransactionCodes.h"

// Declared ahead because the expense and the refund name the link before it is defined, and the
// two transfer legs name each other.
class WithdrawRefundTransactionLink;
class TransferDepositTransaction;
class TransferWithdrawTransaction;

// An expense can have several refunds, each reached through its own link object. It is the only
// kind here that replaces originalAmount().
class WithdrawTransaction : public Transaction {
public:
    TL_ENTITY(WithdrawTransaction, "WithdrawTransaction")
    TL_TO_MANY(WithdrawRefundTransactionLink, refundTransactionsLinks, RefundTransactionsLinks)
    static QString typeText() { return QStringLiteral("Expense transaction"); }
    int type() const override { return storedValue(TransactionKind::Withdraw); }
    // The stored value made positive, negated when the amount is below zero.
    double originalAmount() const override;
    QString objectDataXML() const override;
    QString childListsRecord() const override;
};

// Keeps the base originalAmount(), so the sign of the stored value reaches the record unchanged.
class DepositTransaction : public Transaction {
public:
    TL_ENTITY(DepositTransaction, "DepositTransaction")
    static QString typeText() { return QStringLiteral("Income transaction"); }
    int type() const override { return storedValue(TransactionKind::Deposit); }
    QString objectDataXML() const override;
    QString childListsRecord() const override;
};

class RefundTransaction : public Transaction {
public:
    TL_ENTITY(RefundTransaction, "RefundTransaction")
    TL_TO_MANY(WithdrawRefundTransactionLink, withdrawTransactionsLinks, WithdrawTransactionsLinks)
    static QString typeText() { return QStringLiteral("Refund transaction"); }
    // A bit of its own: a mask of Deposit alone (1) does not match a refund, while Deposit with
    // Refund (1 + 8 = 9) does.
    int type() const override { return storedValue(TransactionKind::Refund); }
    QString objectDataXML() const override;
    QString childListsRecord() const override;

protected:
    QString emptySplitIconName() const override { return QStringLiteral("tl2_category_icon_183"); }

private:
    // The expenses it refunds, then the children every kind has.
    QString childLists() const;
};

class ReconcileTransaction : public Transaction {
public:
    TL_ENTITY(ReconcileTransaction, "ReconcileTransaction")
    TL_DOUBLE(reconcileAmount, setReconcileAmount)
    static QString typeText() { return QStringLiteral("Reconcile transaction"); }
    // Follows the sign of amount(), not of reconcileAmount(), so the answer changes when the
    // amount does; zero gives Deposit. No code stands for an adjustment, so one can be told from a
    // real income or expense only by its class or entity.
    int type() const override { return storedValue(amount() >= 0 ? TransactionKind::Deposit : TransactionKind::Withdraw); }
    QString objectDataXML() const override;
    QString childListsRecord() const override;

protected:
    QString emptySplitIconName() const override { return QStringLiteral("tl2_category_icon_267"); }
};

// The giving leg: account() is its own side and recipientAccount() the other. Since type() is the
// same for both legs, code that needs the direction must look at the class.
class TransferWithdrawTransaction : public Transaction {
public:
    TL_ENTITY(TransferWithdrawTransaction, "TransferWithdrawTransaction")
    TL_TO_ONE(TLAccount, recipientAccount, setRecipientAccount)
    TL_TO_ONE(TransferDepositTransaction, recipientTransaction, setRecipientTransaction)
    static QString typeText() { return QStringLiteral("Transfer withdaw transaction"); }
    int type() const override { return storedValue(TransactionKind::Transfer); }
    QString objectDataXML() const override;
    QString childListsRecord() const override;
    void log() const override;

protected:
    QString emptySplitIconName() const override { return QStringLiteral("tl2_category_icon_280"); }
};

// The receiving leg. It differs from the giving one in two results: realAmount() can count just a
// loan's principal, and imagesDataArray() asks the linked sender first.
class TransferDepositTransaction : public Transaction {
public:
    TL_ENTITY(TransferDepositTransaction, "TransferDepositTransaction")
    TL_TO_ONE(TLAccount, senderAccount, setSenderAccount)
    TL_TO_ONE(TransferWithdrawTransaction, senderTransaction, setSenderTransaction)
    static QString typeText() { return QStringLiteral("Transfer deposit transaction"); }
    int type() const override { return storedValue(TransactionKind::Transfer); }
    // A balance must be taken from this and not from amount(), or voided legs and the
    // non-principal part of loan payments would be counted.
    double realAmount() const override;
    std::vector<QByteArray> imagesDataArray() const override;
    QString objectDataXML() const override;
    QString childListsRecord() const override;
    void log() const override;

    // On a loan account only the principal part counts: the loan's principal
    // category is asked of the account (set by the loan code).
    static void setLoanPrincipalCategoryResolver(std::function<std::shared_ptr<TLCategory>(const ManagedObject* account)> resolver);

protected:
    QString emptySplitIconName() const override { return QStringLiteral("tl2_category_icon_280"); }
};

// Moves money between two budgets rather than accounts, so its links are budgets and its record
// names no account or payee of its own.
class TransferBudgetTransaction : public Transaction {
public:
    TL_ENTITY(TransferBudgetTransaction, "TransferBudgetTransaction")
    TL_TO_ONE(Budget, budgetFrom, setBudgetFrom)
    TL_TO_ONE(Budget, budgetTo, setBudgetTo)
    static QString typeText() { return QStringLiteral("Transfer budget transaction"); }
    int type() const override { return storedValue(TransactionKind::BudgetTransfer); }
    QString objectDataXML() const override;
    QString childListsRecord() const override;

protected:
    QString emptySplitIconName() const override { return QStringLiteral("tl2_category_icon_280"); }
};

// One expense joined with one refund.
class WithdrawRefundTransactionLink : public ManagedObject {
public:
    // One object per pair: an expense with two refunds has two links, and a refund covering three
    // expenses has three. The refund's record lists the GIDs of the expenses, not of the links.
    TL_ENTITY(WithdrawRefundTransactionLink, "WithdrawRefundTransactionLink")
    TL_TO_ONE(WithdrawTransaction, withdrawTransaction, setWithdrawTransaction)
    TL_TO_ONE(RefundTransaction, refundTransaction, setRefundTransaction)
};
