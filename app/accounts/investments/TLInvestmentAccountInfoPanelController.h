#pragma once
// One info read-out of the investment screen's bottom bar: one of four
// account figures (1 total value, 2 cash, 3 portfolio value, 4 today's
// change; 0 or any other value reads as 1), chosen from a menu on its text
// area. The other panel's stored figure is disabled in the menu, so the two
// never show the same one through it; a pick is stored in the user's
// synchronised settings. The panel follows the events that change its
// figure. Main thread only.
#include "app/toolkit/TLIndicatorView.h"
#include "app/toolkit/TLPopupMenuController.h"

#include <QObject>
#include <QPointer>
#include <memory>

class InvestmentAccount;
struct Notification;

class TLInvestmentAccountInfoPanelController : public QObject,
                                               public TLIndicatorViewDelegate,
                                               public ButtonsGroupPopupMenuControllerDelegate {
    Q_OBJECT
public:
    enum Mode : int { TotalValue = 1, Cash = 2, PortfolioValue = 3, Change = 4 };

    TLInvestmentAccountInfoPanelController();
    ~TLInvestmentAccountInfoPanelController() override;

    const std::shared_ptr<InvestmentAccount>& account() const { return account_; }
    void setAccount(const std::shared_ptr<InvestmentAccount>& account);
    TLIndicatorView* panel() const { return panel_; }
    void setPanel(TLIndicatorView* panel);
    int panelMode() const { return mode_; }
    void setPanelMode(int mode);
    bool isFirstInfoView() const { return first_; }
    void setIsFirstInfoView(bool first) { first_ = first; }

    void updateBalanceLabel();
    void updateBalanceLabelWithDelay();
    // The title key and the value text of a mode for the account.
    static QString titleKeyForMode(int mode);
    static QString valueForMode(int mode, InvestmentAccount& account);

    // The mode menu as it opens now (selected and disabled values set).
    std::unique_ptr<ButtonsGroupPopupMenuController> makeModeMenu();
    void onIndicatorViewClick(TLIndicatorView* view, int button) override;
    void buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController* menu, const QVariant& value, int buttonIndex) override;

private:
    void onEvent(const Notification&);

    std::shared_ptr<InvestmentAccount> account_;
    QPointer<TLIndicatorView> panel_;
    int mode_ = 0;
    bool first_ = false;
};
