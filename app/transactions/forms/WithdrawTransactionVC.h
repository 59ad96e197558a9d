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

// What the form hands to the facade: one record, so that a test can read it.
struct ExpenseSaveRequest {
    std::vector<std::shared_ptr<TLAccount>> accounts;
    std::vector<double> accountsMoney;
    std::shared_ptr<ScheduledTransactionHandler> scheduledTransactionHandler;
    QString description;
    QString payeeName;
    QString originalCurrency;
    std::optional<double> originalExchangeRate;
    double originalAmount = 0;
    double amount = 0;
    QString amountCurrency;
    double fee = 0;
    Date date;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<double> categoriesMoney;
    QString checkbookNumber;
    std::vector<TransactionImageSource> images;
    QString notes;
    QStringList tagsNames;
    QString investmentSymbol;
    std::shared_ptr<Transaction> transactionToEdit;
};

class WithdrawTransactionVC : public TransactionStepsVC {
    Q_OBJECT
public:
    WithdrawTransactionVC();
    static std::unique_ptr<WithdrawTransactionVC> create() { return std::make_unique<WithdrawTransactionVC>(); }

    bool isSupportedTransaction(const std::shared_ptr<Transaction>& t) const override;
    bool allowNegativeTransactionAmount() const override { return true; }

    void tapDone(int fromStep) override;
    // The record of the save as the form would send it now.
    ExpenseSaveRequest saveRequest();
    bool hasSaved() const override { return saved_; }
    // The last request sent to the facade.
    const std::optional<ExpenseSaveRequest>& lastRequest() const { return lastRequest_; }

    void showAlertConvertedAmount();
    void setFocus();
    void setupNextKeyViews();
    Q_INVOKABLE void animationDidStop() override;
    void transactionDataSelectorField(TransactionDataSelectorField* field, const ObjectPtr& object) override;
    void viewDidLoad() override;
    // The form of an edit is titled as one.
    void setTransactionToEdit(const std::shared_ptr<Transaction>& t) override;

protected:
    void setTranslatedText();

private:
    bool saved_ = false;
    std::optional<ExpenseSaveRequest> lastRequest_;
};
