#pragma once
// The income form: the two-step form whose save records an income over one
// or several accounts and income categories (a new one, an edited one, or
// one produced by a scheduled income), by the expense form's save steps.
// Cheque numbers are taken as typed: an income never asks about a number
// used before. The cheque number travels with the create itself.
#include "app/transactions/forms/TransactionStepsVC.h"

class DepositTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    DepositTransactionVC();
    static std::unique_ptr<DepositTransactionVC> create() { return std::make_unique<DepositTransactionVC>(); }

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return true; }
    bool checksChequeNumbers() const override { return false; }

    void tapDone(int fromStep) override;
    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    SplitKind splitKind() const override { return SplitKind::Income; }
    void setTranslatedText();
};
