#pragma once
// The sheet that sets a holding's total cost basis. It opens with no amount
// and the amount field focused; saving without an amount is refused.
#include "app/accounts/investments/InvestmentHoldingSheetVC.h"

class InvestmentHoldingSetCostBasisVC;

class InvestmentHoldingSetCostBasisVCDelegate {
public:
    virtual ~InvestmentHoldingSetCostBasisVCDelegate() = default;
    virtual void investmentHoldingSetCostBasisVCSucceed(InvestmentHoldingSetCostBasisVC*) {}
    virtual void investmentHoldingSetCostBasisVCCanceled(InvestmentHoldingSetCostBasisVC*) {}
};

class InvestmentHoldingSetCostBasisVC : public InvestmentHoldingSheetVC {
    Q_OBJECT
public:
    explicit InvestmentHoldingSetCostBasisVC(std::shared_ptr<InvestmentHolding> holding);
    ~InvestmentHoldingSetCostBasisVC() override;
    static std::unique_ptr<InvestmentHoldingSetCostBasisVC> createWithInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding);

    void setDelegate(InvestmentHoldingSetCostBasisVCDelegate* d) { delegate_ = d; }
    TransactionAmountField* costBasisField() const { return costField_.get(); }
    std::optional<double> costBasis() const;
    void setCostBasis(std::optional<double> cost);

    std::vector<TransactionDataSelectorField*> validateFields() override;
    void fieldDidChanged(TransactionDataSelectorField* field) override;
    void viewDidAppear(bool animated) override;

protected:
    std::vector<TransactionDataSelectorField*> fields() const override { return {costField_.get()}; }
    QString titleKey() const override { return QStringLiteral("BTN_SET_COST_BASIS"); }
    void save() override;
    void tellSucceeded() override;
    void tellCanceled() override;

private:
    InvestmentHoldingSetCostBasisVCDelegate* delegate_ = nullptr;
    std::unique_ptr<TransactionAmountField> costField_;
    // The empty field reads 0: only an amount the user gave counts.
    bool typed_ = false;
};
