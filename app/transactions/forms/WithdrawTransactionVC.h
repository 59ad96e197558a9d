#pragma once
// The expense form: the two-step form whose save records an expense over
// one or several accounts and categories through the facade (a new one, an
// edited one, or one produced by a scheduled expense), then closes.
//
// Amounts handed to the facade are in one currency, the split currency: the
// per-account shares, the per-category lines and the total, so the lines add
// up whatever currency the user typed. An edit keeps the transaction's own
// fee. When the library refuses the expense (a share it cannot convert, a
// store that does not save) the form stays open with its values and shows
// "ALERT_EXPENSE_NOT_SAVED". A form saves at most once.
#include "app/transactions/forms/TransactionStepsVC.h"

class WithdrawTransaction;

// The expense form's record of its save (the shared record of the split saves).
using ExpenseSaveRequest = SplitSaveRequest;

class WithdrawTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    WithdrawTransactionVC();
    static std::unique_ptr<WithdrawTransactionVC> create() { return std::make_unique<WithdrawTransactionVC>(); }

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return true; }

    void tapDone(int fromStep) override;

    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    void viewDidLoad() override;
    // The form of an edit is titled as one.
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;

protected:
    void setTranslatedText();
};
