/*
 * Builds the whole chain an investments test needs and takes it down again in a fixed order.
 * Folders, the quote helper, the subsystems and the clock are static settings that must be in
 * place before the shared manager is first asked for. Tests then trade through buy() and sell(),
 * which go to the service, while cacheQuote() feeds prices to the same StocksHelper the service
 * reads. What the manager announces on the way collects in events, and countCommits() watches the
 * store underneath.
 */
#pragma once
// A shared facade over a fresh store on a manual clock with the real
// investments part, its quote service over a fresh folder (no hosts set, so
// nothing goes to the network unless a test starts a QuoteServiceFake), and a
// screen that records every delivered event.
#include "core/foundation/FSHelper.h"
#include "core/investments/HoldingsRegistry.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentPrices.h"
#include "core/investments/InvestmentTransactionDTO.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/FacadeReferenceData.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <sqlite3.h>

#include "support/QuietSubsystems.h"
#include "support/StoreChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace investments_test {

// SetUp() leaves account null. A test has to assign it, usually from makeAccount(), before it
// calls buy() or sell() without an account of its own.
class InvestmentsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataDir = testsupport::freshFolder("investments-data");
        FSHelper::setApplicationDataDirectory(dataDir);
        UserDefaults::setStorageDirectory(testsupport::freshFolder("investments-defaults"));
        HoldingsRegistry::resetRecheckLog();
        quotes = StocksHelper::create(dataDir);
        quotes->setRequestTimeout(2);
        // The same object becomes the default helper and, below, the service's source, so a quote
        // cached through the fixture is seen by both routes.
        StocksHelper::setDefaultHelper(quotes);
        FacadeSubsystems::setReferenceData(std::make_shared<FacadeReferenceData>());
        FacadeSubsystems::setScheduledTransactions(std::make_shared<testsupport::QuietScheduledTransactions>());
        FacadeSubsystems::setSync(std::make_shared<testsupport::QuietSync>());
        service = std::make_shared<InvestmentsService>(quotes);
        FacadeSubsystems::setInvestments(service);
        clock = std::make_shared<ManualClock>();
        // Set before the first sharedManager() call, so that the manager works on manual time from
        // its creation on.
        TalloraManager::setClockForSharedManager(clock);
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
        // The empty name subscribes to events of every name. The address of screen serves as the
        // observer's identity, and removeObserver() must be given the same one.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.emplace_back(n.name, n.object); });
    }
    void TearDown() override
    {
        // Let answers of workers still under way arrive before the store goes.
        testsupport::spinFor(std::chrono::milliseconds(20));
        // Has to come while the manager still exists, as the database handle is reached through
        // facade. It also ends SQLite's use of the pointer to commits, and does no harm if no hook
        // was set.
        stopCountingCommits();
        TalloraManager::removeObserver(&screen);
        // The fixture's own references to stored objects are let go before the manager and its
        // store are destroyed.
        account.reset();
        user.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        StocksHelper::setDefaultHelper(nullptr);
        InvestmentAccount::setHoldingsValuation(nullptr);
        FSHelper::setApplicationDataDirectory(QString());
        // Comes before the defaults folder is unset on the next line, so flags still waiting are
        // not left to be written after this test's folder is gone.
        InvestmentHolding::writePendingHistoryFlags();
        UserDefaults::setStorageDirectory(QString());
    }

    std::shared_ptr<InvestmentAccount> makeAccount(double cash = 1000, const QString& name = QStringLiteral("Brokerage"),
                                                   const QString& currency = QStringLiteral("USD"))
    {
        // The opening date lies before the default trade date of 1700000000, so trades made with
        // the defaults fall after the account's start.
        auto a = facade->createInvestmentAccountForUser(user, name, QString(), cash, Date(1690000000), currency, -1, true, false, true,
                                                        QString(), {});
        // Drops the events of the creation, so a test sees only what follows. The account is
        // returned but not stored in the fixture's account field.
        events.clear();
        return a;
    }
    std::shared_ptr<InvestmentTransaction> buy(const QString& symbol, double shares, double price, double commission = 0,
                                               const Date& date = Date(1700000000), std::shared_ptr<InvestmentAccount> in = {})
    {
        // The result is null if the service returns null or something other than an
        // InvestmentTransaction, so tests should check it before use. An account passed as in
        // takes precedence over the fixture's own.
        return std::dynamic_pointer_cast<InvestmentTransaction>(service->buyInvestmentsShares(
            in ? in : account, QString(), QStringLiteral("buy ") + symbol, QStringLiteral("Stocks"), QStringLiteral("Stock"),
            QStringLiteral("CUSIP1"), date, symbol, shares, price, commission));
    }
    std::shared_ptr<InvestmentTransaction> sell(const QString& symbol, double shares, double price, double commission = 0,
                                                const Date& date = Date(1700000000), std::shared_ptr<InvestmentAccount> in = {})
    {
        return std::dynamic_pointer_cast<InvestmentTransaction>(service->sellInvestmentsShares(
            in ? in : account, QString(), QStringLiteral("sell ") + symbol, QStringLiteral("Stocks"), QStringLiteral("Stock"),
            QStringLiteral("CUSIP1"), date, symbol, shares, price, commission));
    }
    // A quote placed straight into the cache (the form a fetch leaves).
    void cacheQuote(const QString& symbol, double price, const Date& date, const QString& currency = QStringLiteral("USD"))
    {
        auto q = std::make_shared<StockInfo>();
        q->setSymbol(symbol);
        q->setCurrency(currency);
        q->setLastTradeAvg(price);
        q->setDate(date);
        // Goes past the network entirely. The date given here is the quote's own, so a test can
        // make a quote fresh or stale against the manual clock.
        quotes->insertIntoCacheForTesting(q);
    }
    ManagedObjectContext& context() { return *facade->dataAccessor()->managedObjectContext(); }
    std::vector<QString> eventNames() const { return testsupport::eventNames(events); }
    std::vector<QString> eventNamesFor(const ObjectPtr& o) const { return testsupport::eventNamesFor(events, o); }
    // Counts the store's commits from now until stopCountingCommits().
    void countCommits()
    {
        commits = 0;
        // SQLite takes a plain C function here, so the lambda captures nothing and gets the
        // counter through its pointer argument. It must return 0, since any other value turns the
        // commit into a rollback. A connection holds one commit hook, so a second call replaces
        // the first and starts again from 0.
        sqlite3_commit_hook(facade->dataAccessor()->persistentStore()->db(), [](void* c) { ++*static_cast<int*>(c); return 0; }, &commits);
    }
    void stopCountingCommits() { sqlite3_commit_hook(facade->dataAccessor()->persistentStore()->db(), nullptr, nullptr); }
    int commits = 0;

    QString dataDir;
    std::shared_ptr<StocksHelper> quotes;
    std::shared_ptr<InvestmentsService> service;
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    std::shared_ptr<InvestmentAccount> account;
    // Only its address matters; the value is not read.
    int screen = 0;
    // Name and object of each event in order of delivery. The objects are held by shared pointers,
    // so they stay alive until the list is cleared or the fixture goes.
    std::vector<std::pair<QString, ObjectPtr>> events;
};

} // namespace investments_test
