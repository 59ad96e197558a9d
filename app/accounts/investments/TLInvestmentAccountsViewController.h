#pragma once
// The screen of an investment account, in place of the accounts screen: the
// account's summary and price chart at the top, a switch between the
// portfolio (the holdings list) and the trades (the inherited transactions
// list), a refresh of every holding's price with the time of the last one,
// the actions on one holding (delete, buy more, sell, cost basis, manual
// price, quote page) and two info panels in the bottom bar. Everything else
// (search, filters, sort, the trades' commands) is the accounts screen's.
//
// The display mode (0 portfolio, 1 trades) is kept on this computer under
// "InvestmentAccountDisplayMode"; the panels' figures in the user's
// synchronised settings. Main thread only.
#include "app/accounts/TLAccountsViewController.h"
#include "app/accounts/investments/InvestmentHoldingManualPricePerShareVC.h"
#include "app/accounts/investments/TLInvestmentAccountHoldingsVC.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class InvestmentAccount;
class InvestmentHolding;
class TLInvestmentAccountInfoPanelController;
class TLInvestmentAccountSummaryVC;
class TransactionsVC;

class TLInvestmentAccountsViewController : public TLAccountsViewController,
                                           public TLInvestmentAccountHoldingsVCDelegate,
                                           public InvestmentHoldingManualPricePerShareVCDelegateDelegate {
    Q_OBJECT
public:
    enum DisplayMode : int { Portfolio = 0, Trades = 1 };
    using HoldingPtr = std::shared_ptr<InvestmentHolding>;

    TLInvestmentAccountsViewController();
    ~TLInvestmentAccountsViewController() override;

    // Makes the content area show this screen for investment accounts.
    static void registerInAccountsSection();

    // Where the screen shows what it opens; tests replace them (null puts the real ones back).
    using TradeWindowPresenter = std::function<void(std::unique_ptr<TransactionsVC>, platform::ui::Window*)>;
    using SheetPresenter = std::function<void(TLViewController*, platform::ui::Window*)>;
    using QuotePagePresenter = std::function<void(const QUrl&, View* anchor)>;
    static void setTradeWindowPresenter(TradeWindowPresenter presenter);
    static void setSheetPresenter(SheetPresenter presenter);
    static void setQuotePagePresenter(QuotePagePresenter presenter);
    // The public quote page of a symbol: https on the configured quote host
    // (a loopback host may be plain http), "/quote/" and the symbol as one
    // percent-encoded path segment; nothing when no host is configured.
    static std::optional<QUrl> quotePageAddress(const QString& symbol);

    // --- the accounts screen's operations, replaced -------------------------------------------
    void setSelectedAccount(const ObjectPtr& account) override;
    void setUpTable(int tableType) override;
    void updateBottomBarInfoViews(const AccountPtr&) override {}
    void updateBalanceLabel(const AccountPtr&) override {}
    void transactionsTableViewControllerSearchResultChanged(TLBaseTransactionTableViewController* list, const std::vector<TransactionListRow>& rows,
                                                            bool isNoTransactionsToSearch, bool isNoTransactionsInTimePeriod) override;
    View* transactionsTable() const override;

    // --- display mode ---------------------------------------------------------------------------
    int displayMode() const { return displayMode_; }
    void setDisplayMode(int mode);
    static int loadDisplayMode();
    void saveDisplayMode();
    void updateTopBarButtonsVisibility();
    void onPortfolioAndTradesModeChanged(int segment);

    // --- prices ----------------------------------------------------------------------------------
    void tapRepreshSharesPrices();
    bool isRefreshingPrices() const { return refreshes_ > 0; }
    void updateLastRefreshLabel();

    // --- actions on a holding --------------------------------------------------------------------
    const HoldingPtr& selectedHolding() const { return selectedHolding_; }
    void tapDeleteHolding();
    void tapHoldingBuyMore();
    void tapHoldingSell();
    void tapHoldingSetCostBasis();
    void tapHoldingUpdatePriceManually();
    void tapHoldingDetails();
    // The public quote page in a 700 x 500 popover over the screen.
    void showQuotePage(const QUrl& address);
    QWidget* quotePopover() const { return quotePopover_; }
    void holdingsTableViewControllerWantDelete(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;
    void holdingsTableViewControllerWantBuyMore(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;
    void holdingsTableViewControllerWantSell(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;
    void holdingsTableViewControllerWantSetCostBasis(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;
    void holdingsTableViewControllerWantDetails(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;
    void holdingsTableViewControllerWantUpdatePriceManually(TLInvestmentAccountHoldingsVC*, const HoldingPtr& h) override;

    // --- parts --------------------------------------------------------------------------------
    TLInvestmentAccountSummaryVC* accountSummaryVC() const { return summary_.get(); }
    TLInvestmentAccountHoldingsVC* portfolioVC() const { return portfolio_.get(); }
    TLInvestmentAccountInfoPanelController* panel1() const { return panel1_.get(); }
    TLInvestmentAccountInfoPanelController* panel2() const { return panel2_.get(); }
    platform::ui::Button* segmentButton(int segment) const { return segment == 0 ? portfolioButton_ : tradesButton_; }
    platform::ui::Button* updateSharesPricesButton() const { return refreshButton_; }
    TextField* lastSharesPricesUpdateLabel() const { return lastUpdateLabel_; }
    View* bottomPortfolioAndTradesView() const { return lowerArea_; }
    // The sheet open now (or last opened), if any.
    TLViewController* currentSheet() const { return sheet_.get(); }

private:
    void buildInvestmentViews();
    void placeLowerView();
    void presentSheet(std::unique_ptr<TLViewController> sheet);
    void openTradeWindow(int kind);
    void onAccountInfoChanged(const Notification& n);

    int displayMode_ = -1;
    std::unique_ptr<TLInvestmentAccountSummaryVC> summary_;
    std::unique_ptr<TLInvestmentAccountHoldingsVC> portfolio_;
    std::unique_ptr<TLInvestmentAccountInfoPanelController> panel1_, panel2_;
    HoldingPtr selectedHolding_;
    std::shared_ptr<InvestmentAccount> account_;
    std::unique_ptr<TLViewController> sheet_;
    bool emptySearchMessageLabelVisible_ = false;
    bool emptyFilterMessageLabelVisible_ = false;
    int refreshes_ = 0;
    View* topArea_ = nullptr;
    View* middleBar_ = nullptr;
    View* lowerArea_ = nullptr;
    platform::ui::Button* portfolioButton_ = nullptr;
    platform::ui::Button* tradesButton_ = nullptr;
    platform::ui::Button* refreshButton_ = nullptr;
    ProgressIndicator* refreshSpinner_ = nullptr;
    TextField* lastUpdateLabel_ = nullptr;
    QPointer<QWidget> quotePopover_;
};
