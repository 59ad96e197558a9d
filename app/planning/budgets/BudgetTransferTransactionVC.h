#pragma once
// The form that moves money from one budget to another: a budget field with
// a source and a target part, the amount (with a rate across currencies),
// date, description, notes and attachments; no account, category, payee,
// tags or cheque number. Until a transfer with a description of its own is
// opened, the form writes the description from the two budgets. Both parts
// must be chosen and the date may not lie before either budget's start.
#include "app/transactions/forms/TransactionStepsVC.h"

class Budget;
class TransactionBudgetField;
class TransferBudgetTransaction;

class BudgetTransferTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    BudgetTransferTransactionVC();
    ~BudgetTransferTransactionVC() override;
    // The kind-6 form of the transaction window.
    static void registerWithTransactionWindow();

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool showCheckbook() const override { return false; }
    TransactionBudgetField* budgetBox() const;

    std::shared_ptr<Budget> transactionFromBudget() const { return fromBudget_; }
    std::shared_ptr<Budget> transactionToBudget() const { return toBudget_; }
    void setTransactionFromBudget(const std::shared_ptr<Budget>& budget);
    void setTransactionToBudget(const std::shared_ptr<Budget>& budget);
    void setTransactionBudget(const std::shared_ptr<Budget>& budget) override { setTransactionFromBudget(budget); }
    bool isDescriptionChangedByUser() const { return descriptionChangedByUser_; }

    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;
    void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t) override;

    std::vector<TransactionDataSelectorField*> validateFields() override;
    void tapDone(int fromStep) override;
    bool hasSaved() const override { return transferSaved_; }
    std::shared_ptr<TransferBudgetTransaction> savedTransfer() const { return made_; }

    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void transactionDataSelectorField(TransactionDataSelectorField*, const ObjectPtr&) override {}
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;
    void viewDidLoad() override;

private:
    void setTranslatedText();
    std::shared_ptr<Budget> sourceBudget() const;
    std::shared_ptr<Budget> targetBudget() const;
    std::shared_ptr<Budget> otherBudgetOfTwo(const std::shared_ptr<Budget>& budget) const;
    void applyAutomaticDescription();
    void followBudgets();
    void takeBudgetsOf(const std::shared_ptr<TransferBudgetTransaction>& t, bool absoluteAmount);

    std::shared_ptr<Budget> fromBudget_;
    std::shared_ptr<Budget> toBudget_;
    bool descriptionChangedByUser_ = false;
    bool transferSaved_ = false;
    std::shared_ptr<TransferBudgetTransaction> made_;
};
