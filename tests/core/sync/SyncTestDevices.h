#pragma once
// Devices of the sync tests: a sync thread clock that never waits, a device
// opened on a data folder of its own, the sign-in to a sync account, cycles
// until nothing is left to send, and the lines two dumps differ in.
#include "BookDump.h"
#include "RoundTripBook.h"
#include "support/FacadeFixture.h"
#include "support/SyncServerSuite.h"
#include "support/TestSupport.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/engine/SyncCommitQueue.h"
#include "core/sync/engine/SyncEngine.h"
#include "platform/foundation/UserDefaults.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace synctest {

// The sync thread's clock: a wait only moves the time on.
class InstantClock : public SyncThreadClock {
public:
    double secondsSince1970() override { return m_now; }
    void sleep(double seconds) override { m_now += seconds; }
    double m_now = 1000;
};

// The lines only one of the two dumps holds, each marked with the name of
// the side that holds it.
inline QString diffText(const QStringList& a, const QStringList& b, const QString& nameA = QStringLiteral("A"),
                        const QString& nameB = QStringLiteral("B"))
{
    QStringList out;
    for (const QString& l : a)
        if (!b.contains(l))
            out << QStringLiteral("only ") + nameA + QStringLiteral(": ") + l;
    for (const QString& l : b)
        if (!a.contains(l))
            out << QStringLiteral("only ") + nameB + QStringLiteral(": ") + l;
    return out.join(QLatin1Char('\n'));
}

// Signs the user in to the sync account (a device already signed in keeps
// its sign-in) and tracks its changes for sending.
inline void signInToSync(TalloraManager* facade, const std::shared_ptr<User>& user, const QString& login)
{
    if (!user->syncEnabled()) {
        user->setSyncEnabled(true);
        user->setSyncLogin(login);
        user->setSyncPassword(QStringLiteral("secret1"));
        user->setSyncOperationsEnabled(true);
        facade->saveData();
    }
    // The password lives in the secret store, which lasts only the run in
    // tests: a restarted device gets it back as a keyring would give it.
    if (!user->syncPassword())
        user->setSyncPassword(QStringLiteral("secret1"));
    SyncEngine::shared()->queue().enableSyncCommandsTracking();
}

// Stops the running device and opens the one whose store and settings are
// under the folder, with a sync engine that never waits.
inline TalloraManager* openDevice(const QString& folder)
{
    testsupport::stopSharedFacade();
    FacadeSubsystems::setSync(std::make_shared<SyncEngine>(std::make_shared<InstantClock>()));
    FSHelper::setApplicationDataDirectory(folder + QStringLiteral("/data"));
    UserDefaults::setStorageDirectory(folder + QStringLiteral("/defaults"));
    TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
    return TalloraManager::sharedManager();
}

// A device on a fresh store of its own named after the test, signed in to an
// account no service is asked about, its changes tracked.
inline void startOfflineDevice(const QString& name, TalloraManager*& facade, std::shared_ptr<SyncEngine>& engine,
                               std::shared_ptr<User>& user)
{
    facade = testsupport::startSharedFacade(name);
    engine = SyncEngine::shared();
    ASSERT_TRUE(engine);
    user = facade->getUser();
    user->setSyncEnabled(true);
    user->setSyncLogin(QStringLiteral("dev@example.com"));
    facade->saveData();
    engine->queue().enableSyncCommandsTracking();
}

// What an update applied on the test's own thread runs in: each main-thread
// step at once, never cancelled, no waits.
inline SyncUpdateEnvironment inlineEnvironment()
{
    SyncUpdateEnvironment env;
    env.callMainThread = [](const std::function<void()>& fn, bool) { fn(); };
    env.isCancelled = [] { return false; };
    env.sleep = [](double) {};
    return env;
}

// Cycles until nothing is left to send: a cycle that finds objects missing
// on the service queues them again for the next one, and a device may queue
// repairs of what it received.
inline void syncUntilQuiet(SyncEngine& engine, const std::shared_ptr<User>& user)
{
    for (int i = 0; i < 6; ++i) {
        const auto outcome = engine.cycleNow(user).outcome;
        ASSERT_TRUE(outcome == SyncCycleOutcome::Updated || outcome == SyncCycleOutcome::MissingObjects ||
                    outcome == SyncCycleOutcome::NothingMissing)
            << int(outcome);
        if (outcome == SyncCycleOutcome::Updated && user->syncCommandsCount() == 0)
            return;
    }
    FAIL() << "the queue never emptied";
}

// Two devices of this process, each on a data folder of its own, signed in
// to one fresh account of the suite's test service.
class TwoDeviceSuite : public testsupport::SyncServerSuite {
public:
    explicit TwoDeviceSuite(const QString& name) : m_name(name) {}
    void SetUp() override
    {
        ASSERT_TRUE(s_server->isRunning());
        pointClientAtServer();
        s_server->call({{"cmd", "set"}, {"app_version", 265}});
        login = addFreshAccount(m_name);
        folderA = testsupport::freshFolder(m_name + QStringLiteral("-a"));
        folderB = testsupport::freshFolder(m_name + QStringLiteral("-b"));
    }
    void TearDown() override { testsupport::stopSharedFacade(); }

    // Stops the running device and starts the folder's; the categories a
    // new store starts with are noted the first time.
    virtual void startDevice(const QString& folder)
    {
        facade = openDevice(folder);
        engine = SyncEngine::shared();
        user = facade->getUser();
        signInToSync(facade, user, login);
        if (!initialCategories.contains(folder))
            initialCategories.insert(folder, bookdump::categoryGIDs(user));
    }
    void syncUntilQuiet() { synctest::syncUntilQuiet(*engine, user); }
    // The running device's account of that name, as its kind.
    template <typename T = TLAccount>
    std::shared_ptr<T> accountNamed(const QString& name)
    {
        for (const auto& a : user->accounts())
            if (a->name() == name)
                return std::dynamic_pointer_cast<T>(a);
        return nullptr;
    }
    // Device A with the round-trip book, synced until nothing is left to
    // send (the running test has failed fatally where it could not be).
    void startDeviceAWithTheBook()
    {
        startDevice(folderA);
        roundtrip::makeBook(facade, user);
        if (HasFatalFailure())
            return;
        syncUntilQuiet();
    }

    QString login, folderA, folderB;
    QHash<QString, QSet<QString>> initialCategories;
    TalloraManager* facade = nullptr;
    std::shared_ptr<SyncEngine> engine;
    std::shared_ptr<User> user;

private:
    QString m_name;
};

} // namespace synctest
