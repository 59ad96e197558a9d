#pragma once
// The balance adjustment form: the user names one account and the balance
// it should show; the save records a reconcile transaction for the
// difference, dated when it is saved. Only an account, a description, the
// balance and notes are laid out. An adjustment once recorded cannot be
// changed: opened again, the form shows it read-only with Close alone. A
// refused save keeps the form open with an alert.
#include "app/transactions/forms/TransactionStepsVC.h"

// What the form hands to the facade, so that a test can read it.
struct ReconcileSaveRequest {
    std::shared_ptr<TLAccount> account;
    QString description;
    QString notes;
    double balance = 0;
    Date date;
};

class ReconcileTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    ReconcileTransactionVC();
    static std::unique_ptr<ReconcileTransactionVC> create() { return std::make_unique<ReconcileTransactionVC>(); }

    bool allowNegativeTransactionAmount() const override { return true; }
    bool checksChequeNumbers() const override { return false; }
    std::shared_ptr<TLAccount> transactionAccount() const override;
    void setTransactionAccount(const std::shared_ptr<TLAccount>& account) override;
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;
    void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t) override;
    // Shown read-only (an opened adjustment).
    bool isReadOnly() const { return readOnly_; }

    std::vector<TransactionDataSelectorField*> validateFields() override;
    void tapDone(int fromStep) override;
    bool hasSaved() const override { return reconcileSaved_; }
    const std::optional<ReconcileSaveRequest>& lastReconcileRequest() const { return lastReconcileRequest_; }
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;
    bool handleSpecilaKeyStroke(QKeyEvent*) override { return false; }

    void viewDidLoad() override;

private:
    void fillFrom(const std::shared_ptr<Transaction>& t);
    void setTranslatedText();

    bool readOnly_ = false;
    bool reconcileSaved_ = false;
    // The balance the amount box was given for the chosen account, while the user left it.
    std::optional<double> shownBalance_;
    std::optional<ReconcileSaveRequest> lastReconcileRequest_;
};
