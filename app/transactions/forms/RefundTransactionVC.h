#pragma once
// The refund form: money that comes back for an expense, linked to that
// expense and limited to its categories. Filled from the refunded expense
// (the full expense, in the currency it was typed in), it may be split over
// several accounts and over the expense's categories, and saves by the
// expense form's steps. A category the refunded expense lacks stops the save.
#include "app/transactions/forms/TransactionStepsVC.h"

class WithdrawTransaction;

class RefundTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    RefundTransactionVC();
    static std::unique_ptr<RefundTransactionVC> create() { return std::make_unique<RefundTransactionVC>(); }

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool checksChequeNumbers() const override { return false; }

    const std::shared_ptr<WithdrawTransaction>& withdrawTransactionToRefund() const { return refunded_; }
    void setWithdrawTransactionToRefund(const std::shared_ptr<WithdrawTransaction>& expense);
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;
    // The expense whose categories a refund may use.
    std::shared_ptr<WithdrawTransaction> allowedCategoriesSource() const;

    std::vector<TransactionDataSelectorField*> validateFields() override;
    void tapDone(int fromStep) override;
    void tapTitleHelpButton(View* anchor) override;
    std::vector<std::shared_ptr<StringHistoryItem>> transactionDescriptionFieldNeedItems(TransactionDescriptionField* field) override;
    void viewDidLoad() override;

protected:
    SplitKind splitKind() const override { return SplitKind::Refund; }
    void completeSaveRequest(SplitSaveRequest& r) override;

private:
    void setTranslatedText();
    std::shared_ptr<WithdrawTransaction> refunded_;
};
