/*
 * Ties a holding to the running facade for as long as the holding lives. holdingLoaded builds a
 * HoldingAttachment, registers it for transaction events, gives it the timers and hands it to the
 * holding, so the end of the holding ends both. The callbacks reach the holding through weak
 * pointers, while the times of past rechecks are kept in a static log that outlives the holdings.
 */
#include "core/investments/HoldingsRegistry.h"

#include "core/model/InvestmentEntities.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"

#include <QHash>

namespace {

constexpr double kRecheckInterval = 3600.0;
constexpr double kRecheckAfterLoad = 2.0;

// Main thread only.
QHash<QString, Date>& recheckLog()
{
    static QHash<QString, Date> log;
    return log;
}

// Lives as long as the holding object; its going undoes the registration.
class HoldingAttachment {
public:
    explicit HoldingAttachment(TalloraManager* facade) : m_facade(facade) {}
    ~HoldingAttachment()
    {
        for (const auto& t : m_timers)
            t->invalidate();
        // A facade that is going takes its observers with it.
        if (TalloraManager::existingSharedManager() == m_facade)
            m_facade->removeObserverFromBus(this);
    }
    std::vector<FacadeTimerPtr> m_timers;

private:
    TalloraManager* m_facade;
};

void onTransactionEvent(const std::weak_ptr<InvestmentHolding>& weak, const Notification& n)
{
    auto holding = weak.lock();
    auto t = std::dynamic_pointer_cast<Transaction>(n.object);
    if (!holding || !t || holding->isDeleted())
        return;
    auto account = t->accountObject();
    auto mine = holding->investmentAccount<ManagedObject>();
    const bool concerns = account ? account == mine : t->investmentSymbol() == holding->symbol();
    if (!concerns)
        return;
    if (std::dynamic_pointer_cast<InvestmentTransaction>(t))
        holding->dropCachedCostBasis();
    else
        holding->dropCachedNonInvestmentGain();
    // Comes after the cache is dropped, since percentages worked out before would still rest on
    // the old basis or gain.
    holding->changePercents();
}

} // namespace

void HoldingsRegistry::holdingLoaded(InvestmentHolding& holding, bool fromStore)
{
    TalloraManager* facade = TalloraManager::existingSharedManager();
    if (!facade)
        return;
    // A shared pointer in these callbacks would keep the holding alive, and the attachment's
    // destructor, which removes the callbacks, would not run.
    std::weak_ptr<InvestmentHolding> weak = std::dynamic_pointer_cast<InvestmentHolding>(holding.weak_from_this().lock());
    if (weak.expired())
        return;
    auto attachment = std::make_shared<HoldingAttachment>(facade);
    for (const QString& event : {tallora_events::TransactionCreated, tallora_events::TransactionChanged, tallora_events::TransactionDeleted})
        facade->addObserverForEventSelector(attachment.get(), event, [weak](const Notification& n) { onTransactionEvent(weak, n); });
    auto recheck = [weak] {
        if (auto h = weak.lock(); h && !h->isDeleted())
            h->recheckPricePerShareAvailableOnline();
    };
    attachment->m_timers.push_back(facade->clock().repeating(kRecheckInterval, recheck));
    if (fromStore)
        attachment->m_timers.push_back(facade->clock().singleShot(kRecheckAfterLoad, recheck));
    holding.setAttachment(std::move(attachment));
}

bool HoldingsRegistry::takeRecheckTurn(const InvestmentHolding& holding, const QString& symbol, const Date& now)
{
    // By GID: the address of a freed holding is soon another's.
    const QString key = holding.GID() + QLatin1Char('-') + symbol;
    auto& log = recheckLog();
    auto it = log.find(key);
    // A turn logged at 1000 s blocks the next one until now is past 4600 s. A refusal leaves the
    // logged time alone, so repeated asking does not postpone the next turn. A new symbol makes a
    // new key and gets its turn at once.
    if (it != log.end() && now.timeIntervalSinceDate(*it) <= kRecheckInterval)
        return false;
    log.insert(key, now);
    return true;
}

void HoldingsRegistry::resetRecheckLog()
{
    recheckLog().clear();
}
