/*
 * Turns one budget and one mode into the title and value of an indicator and keeps them current.
 * Setters, menu choices and events all end in updateBalanceLabel, which asks figure for the texts.
 * The mode in mode_ is a working copy of the user's setting for the panel's tag: setMode writes
 * both, takeStoredMode reads the setting back. Panel and budget may come in either order or be
 * missing, because the label is worked out again after each change.
 */
#include "app/planning/budgets/TLBalancePanelViewController.h"

#include "app/toolkit/TLIndicatorView.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "platform/foundation/ValueObject.h"

namespace {

const QString kBalanceDisplayModeChanged = QStringLiteral("Budget balance display mode changed");

TalloraManager* facade() { return TalloraManager::existingSharedManager(); }

std::shared_ptr<AppSettings> settings()
{
    TalloraManager* f = facade();
    auto user = f ? f->getUser() : nullptr;
    return user ? user->appSettings() : nullptr;
}

QString money(double value, const QString& currency)
{
    return NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatSideBarBalance(value, currency), currency);
}

} // namespace

TLBalancePanelViewController::TLBalancePanelViewController()
{
    using namespace tallora_events;
    // The destructor removes the observers by this same address. The class has two bases, so a
    // pointer to one of them could differ and would not match.
    const void* me = static_cast<const void*>(this);
    QPointer<TLBalancePanelViewController> self(this);
    auto update = [self](const Notification&) {
        if (self)
            self->updateBalanceLabel();
    };
    for (const QString& e : {TransactionCreated, TransactionChanged, TransactionDeleted, BudgetChanged, ImportEnded,
                             CurrencyShowSymbolChangedState})
        TalloraManager::addObserver(me, e, update);
    TalloraManager::addObserver(me, UserSettingsChanged, [self](const Notification&) {
        if (!self)
            return;
        // The mode is read back rather than set through setMode, which would write to the settings
        // again from inside their own change event.
        self->takeStoredMode();
        self->updateBalanceLabel();
    });
    TalloraManager::addObserver(me, BudgetDisplayModeChanged, [self](const Notification& n) {
        if (self && self->budget_ && n.object == std::static_pointer_cast<Object>(self->budget_))
            self->updateBalanceLabel();
    });
    // The event's object carries a flag; when it is false the stored mode and the label are left
    // alone.
    TalloraManager::addObserver(me, SyncUpdateEnded, [self](const Notification& n) {
        if (!self || !objectValue(n.object).toBool())
            return;
        self->takeStoredMode();
        self->updateBalanceLabel();
    });
}

TLBalancePanelViewController::~TLBalancePanelViewController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
}

void TLBalancePanelViewController::setPanel(TLIndicatorView* panel)
{
    panel_ = panel;
    updateBalanceLabel();
}

// Gives None when no user is loaded. Tag 0 reads the first setting, any other tag the second.
int TLBalancePanelViewController::storedModeOfSlot(int tag) const
{
    auto s = settings();
    if (!s)
        return None;
    return int(tag == 0 ? s->budgetTransactionsPanel1Mode() : s->budgetTransactionsPanel2Mode());
}

void TLBalancePanelViewController::takeStoredMode() { mode_ = storedModeOfSlot(tag_); }

void TLBalancePanelViewController::setViewTag(int tag)
{
    tag_ = tag;
    takeStoredMode();
    // An unset first panel goes through setMode, so "used" is also stored and the second panel's
    // menu finds it taken. An unset second panel stays at None and shows the prompt to choose.
    if (tag_ == 0 && mode_ == None)
        setMode(Used);
    else
        updateBalanceLabel();
}

void TLBalancePanelViewController::setBudgetToDisplay(const std::shared_ptr<Budget>& budget)
{
    budget_ = budget;
    updateBalanceLabel();
}

void TLBalancePanelViewController::setMode(int mode)
{
    mode_ = mode;
    if (TalloraManager* f = facade()) {
        if (tag_ == 0)
            f->setBudgetTransactionPanel1Mode(mode);
        else
            f->setBudgetTransactionPanel2Mode(mode);
    }
    updateBalanceLabel();
}

void TLBalancePanelViewController::selectMode(View* anchor)
{
    const QStringList titles{LSTR(QStringLiteral("LBL_USED")), LSTR(QStringLiteral("LBL_BUDGETS_REMAINING")),
                             LSTR(QStringLiteral("LBL_BUDGETS_BALANCE_LBL3")), LSTR(QStringLiteral("LBL_BUDGETS_BALANCE_LBL4"))};
    // Titles and values are matched by position, so both lists must keep the same order.
    menu_ = ButtonsGroupPopupMenuController::createPopoverControllerWithDelegate(this, titles, {Used, Remaining, DaysLeft, RemainingPerDay});
    if (mode_ != None)
        menu_->setSelectedValue(mode_);
    // Read from the settings, since the panels hold no reference to each other.
    const int other = storedModeOfSlot(tag_ == 0 ? 1 : 0);
    if (other != None)
        menu_->disableValue(other);
    if (anchor)
        menu_->showInView(anchor);
}

void TLBalancePanelViewController::buttonsGroupControllerDidPressButton(ButtonsGroupPopupMenuController*, const QVariant& value, int)
{
    setMode(value.toInt());
}

std::pair<QString, QString> TLBalancePanelViewController::figure(int mode, const Budget& b)
{
    const QString c = b.currencyName();
    switch (mode) {
    case None:
        return {QStringLiteral("LBL_CLICK_TO_SET_BUDGET_PANEL_MODE"), QString()};
    case Used: {
        // Refunds that outweigh the expenses leave nothing used, not a negative figure.
        const double used = b.activePeriodExpenses();
        return {QStringLiteral("LBL_USED"), money(used < 0.00001 ? 0.0 : used, c)};
    }
    case Remaining:
        return {QStringLiteral("LBL_BUDGETS_REMAINING"), money(b.remainingAmount(), c)};
    case DaysLeft:
        return {QStringLiteral("LBL_BUDGETS_BALANCE_LBL3"), QString::number(b.budgetDaysLeft())};
    // With 300 remaining and 10 days left this shows 30. With no days left it shows 0 instead of
    // dividing by zero.
    case RemainingPerDay: {
        const int days = b.budgetDaysLeft();
        return {QStringLiteral("LBL_BUDGETS_BALANCE_LBL4"), money(days > 0 ? b.remainingAmount() / days : 0.0, c)};
    }
    // The empty title tells updateBalanceLabel to leave the indicator as it is.
    default:
        return {};
    }
}

void TLBalancePanelViewController::updateBalanceLabel()
{
    ++updates_;
    if (panel_ && budget_ && !budget_->isDeleted()) {
        const auto [title, value] = figure(mode_, *budget_);
        if (!title.isEmpty()) {
            panel_->setTitle(LSTR(title));
            panel_->setValue(value);
        }
    } else if (panel_) {
        // No budget: no figure, and nothing left over from another screen's use.
        panel_->setTitle(QString());
        panel_->setValue(QString());
    }
    // Posted even without a panel or for a deleted budget; only a missing budget or facade stops
    // it.
    if (TalloraManager* f = facade(); f && budget_)
        f->postNotificationName(kBalanceDisplayModeChanged, budget_);
}
