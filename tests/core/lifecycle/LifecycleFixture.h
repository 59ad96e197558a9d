#pragma once
// A shared facade over a fresh store on a manual clock, with stand-ins for
// the scheduled-transactions, investments and sync parts that record what
// the facade asks of them, and a screen that records every delivered event.
#include "core/foundation/FSHelper.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include "support/QuietSubsystems.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace lifecycle_test {

// One request for a scheduled transfer, as the facade made it.
struct ScheduledTransferCall {
    std::shared_ptr<TLAccount> from, to;
    bool repeatable = false;
    Date executeDate;
    int duration = 0, durationUnits = 0, installments = 0;
    QString desc, payeeName, currency, notes;
    std::vector<std::shared_ptr<TLCategory>> categories;
    std::vector<double> money;
    double amount = 0, fee = -1;
    bool autoPay = false;
    QStringList tags;
    // The very object handed back to the facade, so a test can check that the loan and its plan
    // are linked to this one and not to a copy.
    std::shared_ptr<ScheduledTransactionHandler> made;
};

// Besides recording, it makes a real handler in the store, because the facade links the result to
// accounts and plans and saves it with them.
class StandInScheduled : public testsupport::QuietScheduledTransactions {
public:
    void onScheduledTransactionsHandlerTimer() override { ++passes; }
    std::shared_ptr<ScheduledTransactionHandler> createScheduledTransferTransaction(
        const std::shared_ptr<TLAccount>& account, const std::shared_ptr<TLAccount>& recipientAccount, bool isRepeatable,
        const Date& executeDate, int duration, int durationUnits, int installments, const QString& desc, const QString& payeeName,
        const std::vector<std::shared_ptr<TLCategory>>& categories, const std::vector<double>& categoriesMoney, double amount,
        const QString& currencyName, double fee, bool autoPay, const QString& notes, const QStringList& tagsNames) override
    {
        TalloraManager* facade = TalloraManager::existingSharedManager();
        // Created by its entity name and then cast to the general handler type; the recipient is
        // therefore set by key, wrapped as an ObjectPtr, and must be read back as that same type.
        auto made = std::dynamic_pointer_cast<ScheduledTransactionHandler>(
            facade->dataAccessor()->createManagedObject(QStringLiteral("ScheduledTransferTransactionHandler")));
        made->setAccount(account);
        made->setDesc(desc);
        made->setValueForKey(QStringLiteral("recipientAccount"), QVariant::fromValue(ObjectPtr(recipientAccount)));
        // Recorded before the post below, so whoever receives that event already finds the call in
        // the list. The handler itself carries just the account, the description and the
        // recipient; amounts and dates have to be checked here.
        calls.push_back({account, recipientAccount, isRepeatable, executeDate, duration, durationUnits, installments, desc, payeeName,
                         currencyName, notes, categories, categoriesMoney, amount, fee, autoPay, tagsNames, made});
        // The real part announces its schedule; the loan operations hold it back.
        facade->postNotificationName(QStringLiteral("Scheduled transaction created"), made);
        return made;
    }
    void increaseScheduledTransactionWaitingExecuteCount(const std::shared_ptr<ScheduledTransactionHandler>& s) override
    {
        waitingCountUpdates.push_back(s);
    }

    std::vector<ScheduledTransferCall> calls;
    std::vector<std::shared_ptr<ScheduledTransactionHandler>> waitingCountUpdates;
    int passes = 0;
};

// One trade, as the facade passed it on.
struct TradeCall {
    // Filled by position in record(), so a new or moved field needs the same change there.
    bool buy = false;
    std::shared_ptr<InvestmentAccount> account;
    QString gid, desc, assetClass, holdingType, cusip, symbol;
    Date date;
    double shares = 0, price = 0, commission = 0;
    // How many events the screen had received when this trade arrived, which places trades and
    // announcements in one order.
    size_t eventsBefore = 0;
};

// Buying and selling share record(), so a single list keeps the trades in the order they were
// asked for, with the buy flag telling them apart.
class StandInInvestments : public InvestmentsSubsystem {
public:
    void refreshHoldingsSharesPrices(const ObjectPtr&) override {}
    ObjectPtr buyInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& gid, const QString& desc,
                                   const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                   const QString& symbol, double shares, double price, double commission) override
    {
        return record(true, account, gid, desc, assetClass, holdingType, cusip, date, symbol, shares, price, commission);
    }
    ObjectPtr sellInvestmentsShares(const std::shared_ptr<InvestmentAccount>& account, const QString& gid, const QString& desc,
                                    const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date,
                                    const QString& symbol, double shares, double price, double commission) override
    {
        return record(false, account, gid, desc, assetClass, holdingType, cusip, date, symbol, shares, price, commission);
    }
    void moveManualPriceDatesToUTC() override { ++priceDateRepairs; }

    std::vector<TradeCall> trades;
    std::function<size_t()> eventCount;
    // When set, a trade is still recorded but answered with null, the sign of failure for the
    // caller.
    bool failTrades = false;
    int priceDateRepairs = 0;

private:
    ObjectPtr record(bool buy, const std::shared_ptr<InvestmentAccount>& account, const QString& gid, const QString& desc,
                     const QString& assetClass, const QString& holdingType, const QString& cusip, const Date& date, const QString& symbol,
                     double shares, double price, double commission)
    {
        // The braces follow the order of TradeCall's fields, where the symbol comes before the
        // date, and not the order of the parameters. Without a callback the event count is 0.
        trades.push_back({buy, account, gid, desc, assetClass, holdingType, cusip, symbol, date, shares, price, commission,
                          eventCount ? eventCount() : 0});
        // The account merely serves as a non-null answer; no investment object is made.
        return failTrades ? nullptr : ObjectPtr(account);
    }
};

// Created and changed plans go into the same list, so a test tells them apart by the
// notification's name.
class StandInSync : public testsupport::QuietSync {
public:
    void syncOnPaymentPlanCreated(const Notification& n) override { recorded.push_back(n); }
    void syncOnPaymentPlanChanged(const Notification& n) override { recorded.push_back(n); }

    std::vector<Notification> recorded;
};

class LifecycleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        FSHelper::setApplicationDataDirectory(testsupport::freshFolder("lifecycle-data"));
        UserDefaults::setStorageDirectory(testsupport::freshFolder("lifecycle-defaults"));
        plugIn();
        start();
    }
    void TearDown() override
    {
        stop();
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // Puts the stand-ins in place (before a start).
    void plugIn()
    {
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        FacadeSubsystems::setScheduledTransactions(scheduled);
        FacadeSubsystems::setInvestments(investments);
        FacadeSubsystems::setSync(sync);
        investments->eventCount = [this] { return events.size(); };
    }
    void start()
    {
        // The clock is handed over before sharedManager() is called, so that the new facade runs
        // on it. The screen is added last, and what is posted while the facade and its user come
        // up is therefore not in events.
        clock = std::make_shared<ManualClock>();
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.emplace_back(n.name, n.object); });
    }
    void stop()
    {
        // The screen leaves first so that nothing posted during destruction is recorded. The raw
        // facade pointer is cleared because its object is gone; facade, user and context() can be
        // used again only after another start().
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        user.reset();
        facade = nullptr;
        events.clear();
    }
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }
    std::vector<QString> eventNames() const { return testsupport::eventNames(events); }
    std::vector<QString> eventNamesFor(const ObjectPtr& object) const { return testsupport::eventNamesFor(events, object); }
    int countOf(const QString& name) const { return int(testsupport::countEvents(events, name)); }
    std::shared_ptr<TLAccount> cash(const QString& name, double opening = 0.0)
    {
        return facade->createCashAccountForUser(user, name, QString(), opening, QStringLiteral("USD"), 0, -1, false, false, {}, true,
                                                QString(), {}, std::nullopt, false);
    }

    std::shared_ptr<StandInScheduled> scheduled = std::make_shared<StandInScheduled>();
    std::shared_ptr<StandInInvestments> investments = std::make_shared<StandInInvestments>();
    std::shared_ptr<StandInSync> sync = std::make_shared<StandInSync>();
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    // Its value is never read; its address identifies the observer when adding and removing.
    int screen = 0;
    std::vector<std::pair<QString, ObjectPtr>> events;
};

} // namespace lifecycle_test
