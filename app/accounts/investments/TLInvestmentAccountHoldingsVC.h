#pragma once
// The portfolio of the investment screen: one row per holding of the account
// that holds shares (short positions too), ordered by symbol, the selected row
// taller. The list acts on no holding itself: every action goes to its
// delegate, the screen. Options opens a popover of the five actions (pressed
// again it closes it); a choice closes the popover at once and reaches the
// delegate 0.35 s later. Return on a row opens its options.
//
// The rows rebuild 0.1 s after each holding event ("Investment holding
// created", "changed", "deleted", "Transaction bulk delete"); between
// rebuilds a shown row follows its holding's values itself. Main thread only;
// the delays run on TLDelayedPerform's clock.
#include "app/accounts/investments/TLInvestmentHoldingTableViewCell.h"
#include "app/toolkit/CustomPopoverCustomValues.h"
#include "app/toolkit/TLTableViewController.h"

#include <memory>
#include <vector>

class InvestmentAccount;
class InvestmentHolding;
class CustomPopoverController;
class TLInvestmentAccountHoldingsVC;
struct Notification;

class TLInvestmentAccountHoldingsVCDelegate {
public:
    using HoldingPtr = std::shared_ptr<InvestmentHolding>;
    virtual ~TLInvestmentAccountHoldingsVCDelegate() = default;
    virtual void holdingsTableViewControllerWantDelete(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
    virtual void holdingsTableViewControllerWantBuyMore(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
    virtual void holdingsTableViewControllerWantSell(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
    virtual void holdingsTableViewControllerWantSetCostBasis(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
    virtual void holdingsTableViewControllerWantDetails(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
    virtual void holdingsTableViewControllerWantUpdatePriceManually(TLInvestmentAccountHoldingsVC*, const HoldingPtr&) = 0;
};

class TLInvestmentAccountHoldingsVC : public TLTableViewController,
                                      public TLInvestmentHoldingTableViewCellDelegate,
                                      public CustomPopoverCustomValuesDelegate,
                                      public TLPopoverControllerDelegate {
    Q_OBJECT
public:
    using HoldingPtr = std::shared_ptr<InvestmentHolding>;
    // The options, by value.
    enum Option : int { Delete = 1, BuyMore = 2, Sell = 3, SetCostBasis = 4, Details = 5 };
    inline static const QString kRowIdentifier = QStringLiteral("TransactionsRowView");

    TLInvestmentAccountHoldingsVC();
    ~TLInvestmentAccountHoldingsVC() override;

    const std::shared_ptr<InvestmentAccount>& account() const { return account_; }
    void setAccount(const std::shared_ptr<InvestmentAccount>& account);
    void reloadData();
    const std::vector<HoldingPtr>& holdingsArray() const { return holdings_; }
    TLInvestmentAccountHoldingsVCDelegate* delegate() const { return delegate_; }
    void setDelegate(TLInvestmentAccountHoldingsVCDelegate* d) { delegate_ = d; }
    // The shown row view of a row, or null.
    TLInvestmentHoldingTableViewCell* cellForRow(long row) const;
    // Rebuilds so far (each holding event schedules its own).
    int rebuildCount() const { return rebuilds_; }
    // Reloads of the table: a rebuild that finds the same rows in the same
    // order leaves the table as it is (each row follows its holding's values).
    int tableReloadCount() const { return tableReloads_; }

    // The options popover while it is open.
    const std::shared_ptr<CustomPopoverController>& optionsSelectPopover() const { return popover_; }
    CustomPopoverCustomValues* optionsSelectController() const;
    void onOptions(int value, const HoldingPtr& holding);

    // Row callbacks.
    void holdingViewCellOnOptions(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button* button) override;
    void holdingViewCellOnDetails(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button* button) override;
    void holdingViewCellOnUpdatePriceManually(TLInvestmentHoldingTableViewCell* cell, platform::ui::Button* button) override;
    void optionalCustomValueDidSelected(const QVariant& value, CustomPopoverCustomValues* list) override;
    void popoverControllerDidDismissPopover(TLPopoverController* popover) override;

    // Table answers.
    long tableViewNumberOfRowsInSection(platform::ui::TableView* table, long section) override;
    QString identifierForRow(long row) override;
    View* createTableCellViewForRow(long row, const QString& identifier) override;
    void updateCellViewForDisplay(View* cell, const IndexPath& path) override;
    double tableViewHeightForRowAtIndexPath(platform::ui::TableView* table, const IndexPath& path) override;
    void processRowSelection(long row) override;

    void viewDidLoad() override;

private:
    void scheduleRebuild(const Notification&);

    std::shared_ptr<InvestmentAccount> account_;
    std::vector<HoldingPtr> holdings_;
    TLInvestmentAccountHoldingsVCDelegate* delegate_ = nullptr;
    std::shared_ptr<CustomPopoverController> popover_;
    HoldingPtr popoverHolding_;
    int rebuilds_ = 0;
    int tableReloads_ = 0;
    bool rowsShown_ = false;
};
