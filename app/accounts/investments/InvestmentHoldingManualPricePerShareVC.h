#pragma once
// The sheet that records a manual price per share of a holding for a day
// (for holdings the quote service does not price). It opens on today with no
// price; a price that is missing or not above 0 is refused, so an untouched
// sheet never records a price of 0 that would then win the price choice.
#include "app/accounts/investments/InvestmentHoldingSheetVC.h"

class InvestmentHoldingManualPricePerShareVC;

class InvestmentHoldingManualPricePerShareVCDelegateDelegate {
public:
    virtual ~InvestmentHoldingManualPricePerShareVCDelegateDelegate() = default;
    virtual void investmentHoldingPricePerShareSucceed(InvestmentHoldingManualPricePerShareVC*) {}
    virtual void investmentHoldingPricePerShareCanceled(InvestmentHoldingManualPricePerShareVC*) {}
};

class InvestmentHoldingManualPricePerShareVC : public InvestmentHoldingSheetVC {
    Q_OBJECT
public:
    explicit InvestmentHoldingManualPricePerShareVC(std::shared_ptr<InvestmentHolding> holding);
    ~InvestmentHoldingManualPricePerShareVC() override;
    static std::unique_ptr<InvestmentHoldingManualPricePerShareVC> createWithInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding);

    void setDelegate(InvestmentHoldingManualPricePerShareVCDelegateDelegate* d) { delegate_ = d; }
    TransactionDateField* dateField() const { return dateField_.get(); }
    TransactionAmountField* pricePerShareField() const { return priceField_.get(); }
    Date date() const;
    void setDate(const Date& d);
    std::optional<double> pricePerShare() const;
    void setPricePerShare(std::optional<double> price);

    std::vector<TransactionDataSelectorField*> validateFields() override;

protected:
    std::vector<TransactionDataSelectorField*> fields() const override { return {dateField_.get(), priceField_.get()}; }
    QString titleKey() const override { return QStringLiteral("BTN_UPDATE_PRICE"); }
    void save() override;
    void tellSucceeded() override;
    void tellCanceled() override;

private:
    InvestmentHoldingManualPricePerShareVCDelegateDelegate* delegate_ = nullptr;
    std::unique_ptr<TransactionDateField> dateField_;
    std::unique_ptr<TransactionAmountField> priceField_;
};
