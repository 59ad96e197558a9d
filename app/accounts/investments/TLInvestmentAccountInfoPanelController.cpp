/*
 * Shows one figure of an investment account in an indicator panel and lets the user choose which
 * figure. Account, panel, mode and a range of app events all end in updateBalanceLabel(), which
 * writes title and value afresh from the current state. A click on the panel's text opens the mode
 * menu, and the choice is shown at once and then stored in the settings. Two panels share those
 * settings: first_ decides which stored mode is this panel's own and which belongs to the other.
 */
#include "app/accounts/investments/TLInvestmentAccountInfoPanelController.h"

#include "app/toolkit/TLDelayedPerform.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"

namespace {

QString panelMoney(double amount, const QString& currency)
{
    // The number is formatted first and the currency is added to the resulting text, so both calls
    // need the same currency code.
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatSideBarBalance(amount, currency), currency);
}

// The mode the other panel has stored (0 when none).
int storedModeOfOtherPanel(bool first)
{
    auto* facade = TalloraManager::existingSharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    auto settings = user ? user->appSettings() : nullptr;
    if (!settings)
        return 0;
    // The choice is crossed on purpose: the first panel reads the mode of panel 2, and the second
    // that of panel 1.
    return int(first ? settings->investmentAccountPanel2Mode() : settings->investmentAccountPanel1Mode());
}

} // namespace

TLInvestmentAccountInfoPanelController::TLInvestmentAccountInfoPanelController()
{
    using namespace tallora_events;
    for (const QString& event : {InvestmentHoldingCreated, InvestmentHoldingChanged, LocalCurrencyChanged, UserSettingsChanged,
                                 TransactionCreated, TransactionChanged, TransactionDeleted, TransactionBulkDelete, BudgetChanged,
                                 ImportEnded, CurrencyShowSymbolChangedState, BudgetDisplayModeChanged, AccountInfoChanged})
        TalloraManager::addObserver(this, event, &TLInvestmentAccountInfoPanelController::onEvent);
    // Deletion takes the delayed path, so the totals are not read while the event is still being
    // delivered.
    TalloraManager::addObserver(static_cast<const void*>(this), InvestmentHoldingDeleted,
                                [this](const Notification&) { updateBalanceLabelWithDelay(); });
}

TLInvestmentAccountInfoPanelController::~TLInvestmentAccountInfoPanelController()
{
    TalloraManager::removeObserver(this);
    // The panel is released only if it still points here; another controller may have become its
    // delegate meanwhile.
    if (panel_ && panel_->delegate() == this)
        panel_->setDelegate(nullptr);
}

void TLInvestmentAccountInfoPanelController::onEvent(const Notification&)
{
    updateBalanceLabel();
}

void TLInvestmentAccountInfoPanelController::setAccount(const std::shared_ptr<InvestmentAccount>& account)
{
    account_ = account;
    updateBalanceLabel();
}

void TLInvestmentAccountInfoPanelController::setPanel(TLIndicatorView* panel)
{
    panel_ = panel;
    if (panel)
        panel->setDelegate(this);
    updateBalanceLabel();
}

void TLInvestmentAccountInfoPanelController::setPanelMode(int mode)
{
    // Changes the display only. Storing the mode is left to the menu callback, so setting it from
    // code writes no settings.
    mode_ = mode;
    updateBalanceLabel();
}

QString TLInvestmentAccountInfoPanelController::titleKeyForMode(int mode)
{
    switch (mode) {
    case Cash: return QStringLiteral("LBL_CASH");
    case PortfolioValue: return QStringLiteral("LBL_PORTFOLIO_VALUE");
    case Change: return QStringLiteral("LBL_CHANGE");
    // A total value or an unknown mode number ends here. valueForMode() falls back in the same
    // way, so title and figure stay matched; a new mode needs a case in both.
    default: return QStringLiteral("LBL_TOTAL_VALUE");
    }
}

QString TLInvestmentAccountInfoPanelController::valueForMode(int mode, InvestmentAccount& account)
{
    const QString c = account.currencyName();
    switch (mode) {
    case Cash: return panelMoney(account.ballance(), c);
    case PortfolioValue: return panelMoney(account.investmentHoldingsTotalCost(), c);
    // Two decimals and a literal percent sign: 2.5 gives "2.50%" and -1.234 gives "-1.23%". This
    // figure carries no currency.
    case Change: return QString::asprintf("%0.2f%%", account.totalChangeTodayPercents());
    default: return panelMoney(account.totalAmount(), c);
    }
}

void TLInvestmentAccountInfoPanelController::updateBalanceLabel()
{
    if (!panel_)
        return;
    panel_->setTitle(LSTR(titleKeyForMode(mode_)));
    // Without a usable account the title remains and the value is blanked, so no figure of an
    // earlier account is left standing.
    panel_->setValue(account_ && !account_->isDeleted() ? valueForMode(mode_, *account_) : QString());
}

void TLInvestmentAccountInfoPanelController::updateBalanceLabelWithDelay()
{
    // The controller may be gone when the delay ends, hence the QPointer.
    QPointer<TLInvestmentAccountInfoPanelController> self(this);
    TLDelayedPerform::perform(0.01, [self] {
        if (self)
            self->updateBalanceLabel();
    });
}

std::unique_ptr<ButtonsGroupPopupMenuController> TLInvestmentAccountInfoPanelController::makeModeMenu()
{
    QStringList titles;
    // This order must equal that of the value list passed below, since each title belongs to the
    // value at the same position.
    for (int mode : {TotalValue, Cash, PortfolioValue, Change})
        titles << LSTR(titleKeyForMode(mode));
    auto menu = ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(this, titles, {TotalValue, Cash, PortfolioValue, Change});
    if (mode_ != 0)
        menu->setSelectedValue(mode_);
    // The mode stored for the other panel cannot be picked, which keeps the two from showing the
    // same figure. It is read anew for each menu, so a change made in the other panel counts at
    // the next click.
    if (const int other = storedModeOfOtherPanel(first_); other != 0)
        menu->disableValue(other);
    return menu;
}

void TLInvestmentAccountInfoPanelController::onIndicatorViewClick(TLIndicatorView* view, int button)
{
    if (button != TLIndicatorView::TextArea)
        return;
    auto menu = makeModeMenu();
    // A click that names no view opens the menu at the controller's own panel.
    menu->showInView(view ? view : panel_.data());
}

void TLInvestmentAccountInfoPanelController::buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& value, int)
{
    const int mode = value.toInt();
    // The panel is updated before the facade is looked up, so the choice shows even when there is
    // no facade to store it.
    setPanelMode(mode);
    auto* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    // Each panel writes under its own number, the one that storedModeOfOtherPanel() reads for its
    // neighbour.
    if (first_)
        facade->setInvestmentAccountPanel1Mode(mode);
    else
        facade->setInvestmentAccountPanel2Mode(mode);
}
