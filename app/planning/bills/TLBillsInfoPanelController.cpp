/*
 * Adds up what the scheduled expenses of a period come to and puts the sum into an indicator's
 * title and value. Setting the panel, setting the period and the observed events all end in
 * updateBalanceLabel, which reads the currency, the clock and the schedules afresh, asks dueTotal
 * and passes the two texts on. dueTotal keeps no state and takes its inputs as arguments.
 */
#include "app/planning/bills/TLBillsInfoPanelController.h"

#include "app/toolkit/TLIndicatorView.h"
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/DateHelper.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/AppSettings.h"
#include "core/model/User.h"
#include "core/planning/PlanningClock.h"
#include "core/model/ScheduledTransactionHandler.h"
#include "core/planning/TalloraManagerST.h"

#include <algorithm>
#include <cmath>

namespace {

QString defaultCurrency()
{
    auto* facade = TalloraManager::sharedManager();
    auto user = facade ? facade->getUser() : nullptr;
    return user && user->appSettings() ? user->appSettings()->defaultCurrency() : QStringLiteral("USD");
}

} // namespace

TLBillsInfoPanelController::TLBillsInfoPanelController()
{
    using namespace tallora_events;
    // The callback captures a bare this under the same key the destructor removes, so the two must
    // stay paired.
    for (const QString& e : {ScheduledTransactionCreated, ScheduledTransactionChanged, ScheduledTransactionDeleted,
                             ScheduledTransactionWaitingExecutesCountChanged, LocalCurrencyChanged})
        TalloraManager::addObserver(static_cast<const void*>(this), e, [this](const Notification&) { updateBalanceLabel(); });
}

TLBillsInfoPanelController::~TLBillsInfoPanelController()
{
    TalloraManager::removeObserver(static_cast<const void*>(this));
}

void TLBillsInfoPanelController::setPanel(TLIndicatorView* panel)
{
    panel_ = panel;
    updateBalanceLabel();
}

void TLBillsInfoPanelController::setTimePeriod(int period)
{
    period_ = period;
    updateBalanceLabel();
}

std::optional<double> TLBillsInfoPanelController::dueTotal(int period, const Date& now, const QString& currency,
                                                           const std::vector<std::shared_ptr<ScheduledTransactionHandler>>& schedules)
{
    const auto start = DateHelper::timePeriodStartDate(period, now);
    const auto end = DateHelper::timePeriodEndDate(period, now);
    // A period without bounds totals zero; it is not reported as a missing rate.
    if (!start || !end)
        return 0.0;
    // A probe ahead of the loop: a currency without a rate gives none even if no schedule would
    // have added anything.
    if (!CurrencyConverter::convertCurrency(QStringLiteral("USD"), currency, 1.0))
        return std::nullopt;
    double sum = 0;
    for (const auto& s : schedules) {
        if (!std::dynamic_pointer_cast<ScheduledWithdrawTransactionHandler>(s) || s->isDeleted())
            continue;
        // Occurrences are numbered from 0, so with e of them done the next is number e. First 3,
        // last 6 and e = 5 leave numbers 5 and 6: two occurrences, and an amount of 20 adds 40.
        // With e = 7 the range is empty and the schedule is passed over.
        qint64 f = s->firstExecuteDateNumFromDate(*start, *end);
        const qint64 l = s->lastExecuteDateNumFromDate(*start, *end);
        const qint64 e = s->executesCount();
        if (e >= 1)
            f = std::max(f, e);
        if (l < f || l == -1 || f == -1)
            continue;
        const auto converted = CurrencyConverter::convertCurrency(currency, s->currencyName(), s->amount());
        if (!converted)
            return std::nullopt;
        sum += *converted * double(l - f + 1);
    }
    return sum;
}

void TLBillsInfoPanelController::updateBalanceLabel()
{
    if (period_ == kNoPeriod) {
        title_ = LSTR(QStringLiteral("LBL_CLICK_TO_SET_BUDGET_PANEL_MODE"));
        value_.clear();
    } else {
        const QString currency = defaultCurrency();
        auto part = TalloraManagerST::shared();
        const auto total = dueTotal(period_, planning::now(), currency,
                                    part ? part->scheduledTransactionsHandlersArray()
                                         : std::vector<std::shared_ptr<ScheduledTransactionHandler>>{});
        if (total) {
            title_ = DateHelper::timePeriodString(period_);
            // The amount is shown without a sign.
            value_ = NumberFormatHelper::formatAmountWithCurrency(NumberFormatHelper::formatBottomPanelBalance(std::fabs(*total), currency),
                                                                  currency);
        } else {
            title_ = fillPlaceholders(LSTR(QStringLiteral("LBL_NO_RATE_FOR_A")), {currency});
            value_.clear();
        }
    }
    // The texts are kept in the members even when no panel is attached; setPanel runs this method
    // again.
    if (panel_) {
        panel_->setTitle(title_);
        panel_->setValue(value_);
    }
}
