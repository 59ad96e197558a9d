#pragma once
// One row of the holdings list: the symbol, the holding's value, its change
// in percent beside a green or red strip, and a line with the shares, the
// price per share and the gain; two buttons, Options and Details (Update
// price while the holding takes manual prices). The row follows its holding
// through the holding's value observers, and lets go of it when it is given
// another holding or goes. Main thread only.
#include "app/toolkit/TLTableViewCell.h"

#include <memory>

class InvestmentHolding;
class TLInvestmentHoldingTableViewCell;

class TLInvestmentHoldingTableViewCellDelegate {
public:
    virtual ~TLInvestmentHoldingTableViewCellDelegate() = default;
    virtual void holdingViewCellOnOptions(TLInvestmentHoldingTableViewCell*, platform::ui::Button*) {}
    virtual void holdingViewCellOnDetails(TLInvestmentHoldingTableViewCell*, platform::ui::Button*) {}
    virtual void holdingViewCellOnUpdatePriceManually(TLInvestmentHoldingTableViewCell*, platform::ui::Button*) {}
};

class TLInvestmentHoldingTableViewCell : public TLTableViewCell {
    Q_OBJECT
public:
    static constexpr double kRowHeight = 44;
    static constexpr double kSelectedRowHeight = 83;

    explicit TLInvestmentHoldingTableViewCell(const Rect& frame = {0, 0, 600, kRowHeight});
    ~TLInvestmentHoldingTableViewCell() override;

    const std::shared_ptr<InvestmentHolding>& investmentHolding() const { return holding_; }
    void setInvestmentHolding(const std::shared_ptr<InvestmentHolding>& holding);
    TLInvestmentHoldingTableViewCellDelegate* delegate() const { return delegate_; }
    void setDelegate(TLInvestmentHoldingTableViewCellDelegate* d) { delegate_ = d; }

    TextField* detailsTextField() const { return details_; }
    TextField* subDetailsTextField() const { return subDetails_; }
    TextField* amountTextField() const { return amount_; }
    TextField* percentsTextField() const { return percents_; }
    // The strip beside the change: green for a change of 0 or more.
    bool stripIsGreen() const { return stripGreen_; }
    platform::ui::Button* optionButton() const { return options_; }
    platform::ui::Button* detailsButton() const { return detailsButton_; }

    void doOptions();
    void doDetails();
    // A price per share as the row shows it, without the currency code.
    static QString pricePerShareText(double price, const QString& currency);

private:
    void valueChanged(const QString& key);
    void updateValues();
    void placeButtons();

    std::shared_ptr<InvestmentHolding> holding_;
    TLInvestmentHoldingTableViewCellDelegate* delegate_ = nullptr;
    TextField* details_ = nullptr;
    TextField* subDetails_ = nullptr;
    TextField* amount_ = nullptr;
    TextField* percents_ = nullptr;
    TLView* strip_ = nullptr;
    bool stripGreen_ = true;
    platform::ui::Button* options_ = nullptr;
    platform::ui::Button* detailsButton_ = nullptr;
};
