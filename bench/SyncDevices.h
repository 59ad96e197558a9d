#pragma once
// Devices of the sync benchmarks, each a data folder of its own in this
// process, against the sync test service on 127.0.0.1: a sync thread clock
// that never waits, the client pointed at the service, a device opened
// (signed in, or local until it logs in through the facade), and a book of a
// given size made quickly on it.
#include "SyncTestServer.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/Category.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/planning/FacadeBudgets.h"
#include "core/sync/client/SyncService.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <vector>

namespace bench_sync {

inline const QString kPassword = QStringLiteral("secret1");
constexpr double kStart = 1735732800.0;  // 2025-01-01 12:00 UTC

class InstantClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now; }
    void sleep(double seconds) override { m_now += seconds; }
    double m_now = 1000;
};

inline void pointClientAt(int port, const QString& caPath)
{
    platform::setConfigurationValue(sync_config::BaseURL, QStringLiteral("https://127.0.0.1:%1/sync/").arg(port));
    platform::setConfigurationValue(sync_config::CACertificatesPath, caPath);
    platform::setConfigurationValue(sync_config::ApplicationId, SyncTestServer::kAppId);
    platform::setConfigurationValue(sync_config::ApplicationKey, SyncTestServer::kAppKey);
    platform::setConfigurationValue(sync_config::ApplicationSecret, SyncTestServer::kAppSecret);
}

// Serves the main loop until the condition holds or the time is up.
template <typename Condition>
bool spinUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A device: its own data folder, settings and sync engine. Signed in when a
// login is given; otherwise its local user holds the book until it logs in.
struct Device {
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;

    // The sync thread's clock: one that never waits unless the caller wants
    // the pauses a user's cycle takes.
    explicit Device(const QString& folder, const QString& login = QString(), std::shared_ptr<SyncThreadClock> clock = nullptr)
    {
        FacadeSubsystems::setSync(std::make_shared<SyncEngine>(clock ? std::move(clock) : std::make_shared<InstantClock>()));
        FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/data"));
        UserDefaults::setStorageDirectory(folder + QStringLiteral("/defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        engine = SyncEngine::shared();
        user = facade->getUser();
        if (login.isEmpty())
            return;
        user->setSyncEnabled(true);
        user->setSyncLogin(login);
        user->setSyncPassword(kPassword);
        user->setSyncOperationsEnabled(true);
        facade->saveData();
        engine->queue().enableSyncCommandsTracking();
    }
    ~Device()
    {
        user.reset();
        engine.reset();
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // The facade's log-in, as the log-in sheet makes it; the synced user is
    // current afterwards. Its own sync thread waits on the facade's clock,
    // which stands still: the caller runs the cycles.
    bool logIn(const QString& login)
    {
        bool answered = false, ok = false;
        facade->logInToSyncAccountEmail(login, kPassword, [&](OptionalError error) {
            answered = true;
            ok = !error;
        });
        if (!spinUntil([&] { return answered; }, 30000) || !ok)
            return false;
        user = facade->getUser();
        return user && user->syncEnabled();
    }
    bool syncUntilQuiet()
    {
        for (int i = 0; i < 8; ++i) {
            const auto outcome = engine->cycleNow(user).outcome;
            if (outcome != SyncCycleOutcome::Updated && outcome != SyncCycleOutcome::MissingObjects &&
                outcome != SyncCycleOutcome::NothingMissing)
                return false;
            if (outcome == SyncCycleOutcome::Updated && user->syncCommandsCount() == 0)
                return true;
        }
        return false;
    }
    size_t transactionsCount() const
    {
        size_t n = 0;
        for (const auto& account : user->accounts())
            n += account->transactionsHistoryCount();
        return n;
    }
};

struct BookSize {
    int accounts = 50;
    int parents = 50;
    int children = 9;
    int payees = 300;
    int budgets = 200;
    int transactions = 20000;
    int records() const { return accounts + parents * (children + 1) + payees + budgets + transactions; }
};

// The device's book, made quickly: the store's own creation with every change
// recorded for the service (when the user syncs), saving and balance
// announcements held.
inline void makeBook(Device& d, const BookSize& size)
{
    TalloraManager& m = *d.facade;
    std::vector<std::shared_ptr<TLAccount>> accounts;
    for (int i = 0; i < size.accounts; ++i)
        accounts.push_back(m.createBankChequeAccountForUser(d.user, QStringLiteral("Account %1").arg(i), QString(), 1000.0, "USD", 0, -1, true,
                                                            false, {}, true, QString(), {}, std::nullopt, false));
    std::vector<std::shared_ptr<TLCategory>> leaves;
    for (int p = 0; p < size.parents; ++p) {
        auto parent = m.createCategoryForUser(d.user, QStringLiteral("Group %1").arg(p), QStringLiteral("tl2_category_icon_12"), nullptr, 1);
        for (int c = 0; c < size.children; ++c)
            leaves.push_back(m.createCategoryForUser(d.user, QStringLiteral("Item %1.%2").arg(p).arg(c), QStringLiteral("tl2_category_icon_12"),
                                                     parent, 1));
    }
    std::vector<std::shared_ptr<Payee>> payees;
    for (int i = 0; i < size.payees; ++i)
        payees.push_back(m.createPayeeForUser(d.user, QStringLiteral("Payee %1").arg(i)));
    for (int i = 0; i < size.budgets; ++i) {
        BudgetFields f;
        f.name = QStringLiteral("Budget %1").arg(i);
        f.balance = 100 + i;
        f.currencyName = QStringLiteral("USD");
        f.accountsToMonitor = {accounts[size_t(i % size.accounts)]};
        f.categoriesToMonitor = {leaves[size_t(i % leaves.size())]};
        f.startDate = Date(kStart);
        f.endDate = Date(kStart + 365 * 86400.0);
        FacadeBudgets::shared()->createBudgetForUser(d.user, f);
    }
    m.disableDataSaving();
    {
        ExternalNotificationsPause pause(m);
        auto* da = m.dataAccessor();
        for (int i = 0; i < size.transactions; ++i) {
            const double amount = 1.0 + i % 400;
            auto t = da->createWithdrawTransactionForAccount(accounts[size_t(i % size.accounts)], QStringLiteral("Purchase %1").arg(i),
                                                             QString(), "USD", -amount, 1.0, -amount, 0, Date(kStart + 1800.0 * i));
            t->setPayee(payees[size_t(i % size.payees)]);
            m.addCategories({leaves[size_t(i % leaves.size())]}, {amount}, t);
            t->setStatus(TransactionStatus::Cleared);
            m.postNotificationName(tallora_events::TransactionCreated, t);
        }
    }
    m.enableDataSaving();
    m.saveData();
}

} // namespace bench_sync
