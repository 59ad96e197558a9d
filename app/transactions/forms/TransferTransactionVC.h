#pragma once
// The transfer form: moves an amount from one sending account to one
// receiving account, typed in the sending account's currency and, across
// currencies, converted into a received amount with its own receive date.
// A transfer into a loan account pays the loan: its categories are the
// loan's principal and interest and its payee the loan's, so it usually
// goes through the category split of step 2. Until the user types a
// description the form writes one from the two accounts.
//
// An edit goes through the sending leg, whichever leg was opened, so the
// transfer keeps its identity, its cleared and reconciled state and its
// links. An expense or income turned into a transfer is replaced in one
// bulk edit: the transfer is made first and the old transaction deleted
// only once it exists. A refused save keeps the form open with an alert.
#include "app/transactions/forms/TransactionStepsVC.h"

class TransferWithdrawTransaction;

// What the form hands to the facade, so that a test can read it.
struct TransferSaveRequest : TransferFields {
    // The sending leg edited (none: a new transfer).
    std::shared_ptr<TransferWithdrawTransaction> sendingLegToEdit;
    // An expense or income that the new transfer replaces.
    std::shared_ptr<Transaction> replaced;
};

class TransferTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    TransferTransactionVC();
    static std::unique_ptr<TransferTransactionVC> create() { return std::make_unique<TransferTransactionVC>(); }

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return false; }

    // --- the two accounts ----------------------------------------------------------------------
    std::shared_ptr<TLAccount> transactionFromAccount() const;
    std::shared_ptr<TLAccount> transactionToAccount() const;
    void setTransactionFromAccount(const std::shared_ptr<TLAccount>& account);
    void setTransactionToAccount(const std::shared_ptr<TLAccount>& account);
    void setTransactionAccount(const std::shared_ptr<TLAccount>& account) override { setTransactionFromAccount(account); }
    std::shared_ptr<TLAccount> transactionAccount() const override { return transactionFromAccount(); }
    AccountList transactionAccounts() const override;
    bool isDescriptionChangedByUser() const { return descriptionChangedByUser_; }
    bool wasLoan() const { return wasLoan_; }
    void setWasLoan(bool v) { wasLoan_ = v; }
    bool receivesIntoLoan() const;

    // --- pre-filling -------------------------------------------------------------------------------
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;
    void setTransactionToDuplicate(const std::shared_ptr<Transaction>& t) override;
    void setScheduledTransactionToExecute(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;
    void updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee, double amount,
                            const QString& currency, const CategoryList& categories, const Date& date,
                            const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                            const QStringList& tagsNames, const QString& investmentSymbol) override;

    // --- checks and save ---------------------------------------------------------------------------
    std::vector<TransactionDataSelectorField*> validateFields() override;
    void tapDone(int fromStep) override;
    TransferSaveRequest transferSaveRequest();
    const std::optional<TransferSaveRequest>& lastTransferRequest() const { return lastTransferRequest_; }
    bool hasSaved() const override { return transferSaved_; }
    SplitTotal splitTotal() const override;
    QStringList formState() const override;

    // --- layout and fields -------------------------------------------------------------------------
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    TransactionDataSelectorField* viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option) override;
    bool fieldWillChange(TransactionDataSelectorField* field) override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void transactionDataSelectorField(TransactionDataSelectorField*, const ObjectPtr&) override {}
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setTranslatedText();
    void applyLoanRule();
    void applyAutomaticDescription();
    // The accounts and the stored description of a leg: the system's own
    // texts bring the automatic description back, anything else is the user's.
    void takeAccountsAndDescription(const QString& desc, const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to,
                                    bool depositLegOpened);
    AccountList userAccounts() const;
    std::shared_ptr<TLAccount> otherAccountOfTwo(const std::shared_ptr<TLAccount>& account) const;

    bool descriptionChangedByUser_ = false;
    bool wasLoan_ = false;
    bool transferSaved_ = false;
    std::optional<TransferSaveRequest> lastTransferRequest_;
};
