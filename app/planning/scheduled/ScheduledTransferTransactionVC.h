#pragma once
// The scheduled transfer form: a source and a destination account, an
// automatic description ("ATM_WITHDRAWAL" into cash, else the two names)
// until the user's own text is loaded, and loan payments: a destination loan
// account brings its principal and interest categories and its payee, and
// the amount is split over them in the second step. With exactly two
// accounts, picking one side fills the other.
#include "app/planning/scheduled/ScheduledTransactionVC.h"

class ScheduledTransferTransactionVC : public ScheduledTransactionVC {
    Q_OBJECT
public:
    ScheduledTransferTransactionVC();
    TalloraManagerST::Kind scheduledKind() const override { return TalloraManagerST::Kind::Transfer; }
    bool isSupportedScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler) const override;
    bool canConvertTransaction(const std::shared_ptr<Transaction>& t) const override;

    std::shared_ptr<TLAccount> transactionFromAccount() const;
    std::shared_ptr<TLAccount> transactionToAccount() const;
    void setTransactionFromAccount(const std::shared_ptr<TLAccount>& account);
    void setTransactionToAccount(const std::shared_ptr<TLAccount>& account);
    bool isDescriptionChangedByUser() const { return descriptionChangedByUser_; }
    bool wasLoan() const { return wasLoan_; }
    void setWasLoan(bool v) { wasLoan_ = v; }
    // The automatic description for the two sides.
    static QString automaticDescription(const std::shared_ptr<TLAccount>& from, const std::shared_ptr<TLAccount>& to);

    void setTransactionAccount(const std::shared_ptr<TLAccount>& account) override;
    void setTransactionHandlerToEdit(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;
    void setTransactionHandlerToDuplicate(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;
    void setTransactionToConvert(const std::shared_ptr<Transaction>& t) override;
    void updateWithAccounts(const AccountList& accounts, const QString& description, const QString& payee, double amount,
                            const QString& currency, const CategoryList& categories, const Date& date,
                            const std::vector<ImageListObject>& images, const QString& cheque, const QString& memo,
                            const QStringList& tagsNames, const QString& investmentSymbol) override;
    std::vector<TransactionDataSelectorField*> validateFields() override;
    std::vector<TransactionDataSelectorField*> fieldsForCustomFormSectionType(int section) override;
    TransactionDataSelectorField* viewForCustomOption(const std::shared_ptr<CustomFormsOption>& option) override;
    bool fieldWillChange(TransactionDataSelectorField* field) override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    ScheduledTransactionFields fieldsToSave() override;
    // Step 1's Save: a loan payment goes through the split, anything else saves at once.
    void tapDoneStep1Transfer();
    void viewDidLoad() override;

protected:
    QString analyticsAction() const override { return QStringLiteral("Create Transaction / Transfer"); }
    void localizeUI() override;
    void fillFromScheduledTransaction(const std::shared_ptr<ScheduledTransactionHandler>& handler) override;

private:
    bool destinationIsLoan() const;
    void selectLoanParts(const std::shared_ptr<TLAccount>& loan);
    void applyAutomaticDescription();
    void setDescriptionFlagFor(const ScheduledTransactionHandler& h);
    void fillTransfer(const std::shared_ptr<ScheduledTransactionHandler>& h, bool negate);

    bool descriptionChangedByUser_ = false;
    bool wasLoan_ = false;
};
