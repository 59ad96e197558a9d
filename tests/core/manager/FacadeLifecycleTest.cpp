/*
 * Runs the shared facade through its whole life: first start, saving and its suspension, forks,
 * data deletion, backup and restore. Tests call start() themselves, so they can register
 * subsystems beforehand, and then read results from three places: the facade, the files on disk,
 * and the list of posted event names. Whether something was really saved is checked through a
 * forked facade, which reads the store rather than the live context. Delayed work runs on a manual
 * clock, so nothing that waits for time happens until a test advances it.
 */
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/Payee.h"
#include "core/model/Category.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/StoreSnapshot.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct Importers : ImportSubsystem {
    QStringList allowedExtensionFromAllImporters() override { return {"qif", "ofx", "csv"}; }
};

// Every test starts the shared facade on an empty data folder of its own,
// with its own defaults and a clock that moves only when told.
class FacadeLifecycleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dataFolder = testsupport::freshFolder("data");
        FSHelper::setApplicationDataDirectory(dataFolder);
        UserDefaults::setStorageDirectory(testsupport::freshFolder("defaults"));
        clock = std::make_shared<ManualClock>();
        // Every case starts with no facade, whatever a test of another suite
        // in this program left registered.
        TalloraManager::destroySharedManagerForTesting();
        FacadeServices::setShared(nullptr);
        // The clock is handed over while no facade exists, so the one that start() creates runs on
        // it.
        TalloraManager::setClockForSharedManager(clock);
    }
    void TearDown() override
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // The observer is added only after the facade exists, so events posted while it is being built
    // are not in the list. Events that wait for the clock are still caught.
    TalloraManager* start()
    {
        facade = TalloraManager::sharedManager();
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.push_back(n.name); });
        return facade;
    }
    // The payee is only inserted into the live context; it reaches the store with the next
    // saveData() that is not suspended.
    std::shared_ptr<Payee> insertPayee(const QString& name)
    {
        auto payee = facade->dataAccessor()->createManagedObject<Payee>();
        payee->setName(name);
        return payee;
    }
    // A fork sees what has been saved, so payees that are merely inserted are not counted. A
    // failed fork gives -1, which cannot be mistaken for an empty store.
    int payeesOnDisk()
    {
        Error error;
        auto fork = facade->forkToChildManagedObjectContext(&error);
        if (!fork)
            return -1;
        return static_cast<int>(fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("Payee")));
    }

    QString dataFolder;
    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    int screen = 0;
    std::vector<QString> events;
};

} // namespace

TEST_F(FacadeLifecycleTest, StartsOnAnEmptyFolderWithTheStoreOpenAndSaved)
{
    start();
    ASSERT_NE(facade->dataAccessor(), nullptr);
    EXPECT_TRUE(facade->dataAccessor()->isStoreAvailable());
    EXPECT_TRUE(QFileInfo::exists(dataFolder + "/ipadTallora.sqlite"));
    // The facade also registers itself as the shared FacadeServices, and asking for the manager
    // again returns the same object instead of a second one.
    EXPECT_EQ(FacadeServices::shared(), facade);
    EXPECT_EQ(TalloraManager::sharedManager(), facade);
}

TEST_F(FacadeLifecycleTest, TheFirstUserOfANewStoreGetsTheInitialCategoryTreeSaved)
{
    start();
    auto user = facade->getUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->categories().size(), 65u);
    Error error;
    auto fork = facade->forkToChildManagedObjectContext(&error);
    ASSERT_TRUE(fork);
    // The same 65 seen through a fork shows that the tree was written to the store and does not
    // just hang on the live user.
    EXPECT_EQ(fork->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("Category")), 65);
}

TEST_F(FacadeLifecycleTest, SuspendedSavingAnswersYesAndSavesNothingUntilTheCounterIsBack)
{
    start();
    insertPayee("Bakery");
    facade->disableDataSaving();
    facade->disableDataSaving();
    // Two disables and one enable leave one suspension open. saveData() still answers true, so its
    // result alone does not prove that anything was written.
    facade->enableDataSaving();
    EXPECT_TRUE(facade->saveData());
    EXPECT_FALSE(facade->isDataSavingEnabled());
    EXPECT_EQ(payeesOnDisk(), 0);
    // The counter is level again, and the payee inserted before the suspension is still pending,
    // so the next save writes it.
    facade->enableDataSaving();
    EXPECT_TRUE(facade->saveData());
    EXPECT_EQ(payeesOnDisk(), 1);

    // More enables than disables: saving goes through.
    facade->enableDataSaving();
    EXPECT_TRUE(facade->isDataSavingEnabled());
    insertPayee("Butcher");
    EXPECT_TRUE(facade->saveData());
    EXPECT_EQ(payeesOnDisk(), 2);
}

TEST_F(FacadeLifecycleTest, LocksAreCreatedOnTheSharedFacadeAndAbsentOnSecondaryOnes)
{
    start();
    EXPECT_EQ(facade->syncProcessLock().kind(), FacadeLock::Kind::Recursive);
    EXPECT_EQ(facade->apnSyncExclusiveLock().kind(), FacadeLock::Kind::Recursive);
    EXPECT_EQ(facade->reportGenerateThreadLock().kind(), FacadeLock::Kind::Plain);
    EXPECT_EQ(facade->syncCancelLock().kind(), FacadeLock::Kind::Plain);
    EXPECT_EQ(facade->saveDataLock().kind(), FacadeLock::Kind::Plain);
    EXPECT_EQ(facade->updateScheduledTransactionLock().kind(), FacadeLock::Kind::Plain);

    // The recursive ones can be taken twice on one thread (a sync cycle inside an import).
    std::lock_guard a(facade->syncProcessLock());
    // The guard above already holds this lock on the same thread, so only a recursive lock can
    // answer true. The unlock that follows pairs with this call alone; the guard releases its own
    // hold at the end of the test.
    EXPECT_TRUE(facade->syncProcessLock().tryLock());
    facade->syncProcessLock().unlock();

    auto secondary = facade->forkToChildManagedObjectContext();
    ASSERT_NE(secondary, nullptr);
    EXPECT_TRUE(secondary->isSecondary());
    EXPECT_EQ(secondary->saveDataLock().kind(), FacadeLock::Kind::None);
    EXPECT_EQ(secondary->syncProcessLock().kind(), FacadeLock::Kind::None);
    // A secondary facade saves without the save lock, even while the shared one holds it.
    std::lock_guard held(facade->saveDataLock());
    EXPECT_TRUE(secondary->saveData());
}

TEST_F(FacadeLifecycleTest, SecondaryFacadeHasItsOwnBusAndReadsTheSavedStore)
{
    start();
    insertPayee("Grocer");
    // Without this save the fork would find no payee, because it reads the stored data.
    ASSERT_TRUE(facade->saveData());
    auto secondary = facade->forkToChildManagedObjectContext();
    ASSERT_NE(secondary, nullptr);
    EXPECT_EQ(secondary->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("Payee")), 1);

    std::vector<QString> heard;
    int reportObserver = 0;
    secondary->addObserverForEventSelector(&reportObserver, "Report progress", [&](const Notification& n) { heard.push_back(n.name); });
    secondary->postNotificationName("Report progress", nullptr);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_TRUE(events.empty());  // the shared bus heard nothing
    // Forks count as facade instances too, not only the shared one.
    EXPECT_TRUE(TalloraManager::isFacadeInstance(secondary.get()));
}

TEST_F(FacadeLifecycleTest, UserSwitchedIsPostedAfterStartUpOnlyWhenTheLastActiveUserDiffers)
{
    start();
    clock->advance(0.1);
    EXPECT_TRUE(std::find(events.begin(), events.end(), "User switched") == events.end());
    // The event is due later than 0.1 and no later than 0.2 after the start, and it comes exactly
    // once.
    clock->advance(0.1);
    EXPECT_EQ(std::count(events.begin(), events.end(), QString("User switched")), 1);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->hasKey("LAST_ACTIVE_USER_ID_KEY") ||
                !facade->getUser());  // recorded by the facade's own observer when a user is there

    // A second start with the key in step posts nothing.
    UserDefaults::standardUserDefaults()->setInteger(0, "LAST_ACTIVE_USER_ID_KEY");
    // start() adds this observer again, so the first registration is removed before the restart.
    // The data folder and the defaults stay as they are, and the second start opens the same
    // store.
    TalloraManager::removeObserver(&screen);
    TalloraManager::destroySharedManagerForTesting();
    events.clear();
    start();
    // Far beyond the 0.2 within which the first start posted its event, so silence here means that
    // none is coming.
    clock->advance(5);
    EXPECT_TRUE(std::find(events.begin(), events.end(), "User switched") == events.end());
}

TEST_F(FacadeLifecycleTest, OnceFlagForExecuteDatesIsSetByTheFirstStart)
{
    start();
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey("ST_LAST_EXECUTE_DATE_HANDLED"));
}

TEST_F(FacadeLifecycleTest, DeleteDataEmptiesTheStoreAnnouncesAndClearsOnlyTheAppsOwnFiles)
{
    FacadeSubsystems::setImport(std::make_shared<Importers>());
    start();
    insertPayee("Bakery");
    ASSERT_TRUE(facade->saveData());
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    // Two .qif files differ only in where they lie: the copy inside the data folder must go, the
    // one in the documents folder must stay. The third file stands for the picture folder, which
    // is removed as a whole.
    for (const QString& path : {dataFolder + "/imports/copy.qif", documents + "/my-statement.qif", dataFolder + "/Images/r.jpg"}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Any value other than 10 would do; it makes the reset to 10 visible.
    facade->setWrongPasswordAttemptCountLeft(2);
    events.clear();

    // Starts as false, so the test also fails if the completion is never called. It has to run
    // before deleteData returns, while the old store file is gone and the new one is not yet
    // there.
    bool storeGoneAtCompletion = false;
    facade->deleteData([&] { storeGoneAtCompletion = !QFileInfo::exists(DataAccessor::persistentStoreURL()); });

    EXPECT_TRUE(storeGoneAtCompletion);
    // The list is indexed below, so a shorter one has to end the test here.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "All data deleted");
    EXPECT_EQ(events[1], "User switched");
    EXPECT_EQ(facade->dataAccessor()->managedObjectContext()->countForFetchRequest(FetchRequest("Payee")), 0);
    EXPECT_EQ(facade->wrongPasswordAttemptCountLeft(), 10);
    EXPECT_FALSE(QFileInfo::exists(dataFolder + "/imports/copy.qif"));
    EXPECT_FALSE(QFileInfo::exists(dataFolder + "/Images"));
    EXPECT_TRUE(QFileInfo::exists(documents + "/my-statement.qif"));
    EXPECT_TRUE(QFileInfo::exists(dataFolder + "/ipadTallora.sqlite"));
}

TEST_F(FacadeLifecycleTest, BackupSqliteCopiesTheStoreBesideItselfReplacingAnOldCopy)
{
    start();
    const QString target = DataAccessor::persistentStoreURL() + ".unsync_backup";
    {
        // Three bytes of text are no database, so the integrity check below would fail if this
        // file were left in place or merely added to.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    EXPECT_TRUE(facade->backupSqlite(".unsync_backup"));
    // A whole store of its own, with what the log held too.
    QString why;
    EXPECT_TRUE(platform::storeFilePassesIntegrityCheck(target, &why)) << why.toStdString();
    auto* live = facade->dataAccessor()->managedObjectContext();
    // The copy is opened with the live context's model, so both are counted by the same entity
    // definitions.
    auto copy = ManagedObjectContext::openReadOnly(target, live->modelPtr());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->countForFetchRequest(FetchRequest("User")), live->countForFetchRequest(FetchRequest("User")));
    // Equal counts could both be zero; this rules out a copy that is valid but empty.
    EXPECT_GT(copy->countForFetchRequest(FetchRequest("User")), 0);
}

TEST_F(FacadeLifecycleTest, PrepareForRestoreAnnouncesAndResetReopensAndSwitches)
{
    start();
    facade->prepareForRestore();
    EXPECT_EQ(events.front(), "Backup restoring started");
    EXPECT_TRUE(facade->isDataSavingEnabled());
    events.clear();
    facade->resetManager();
    // The clock has not been moved since the start, so this event comes from the reset itself and
    // not from the delayed start-up check.
    EXPECT_EQ(events, (std::vector<QString>{"User switched"}));
    EXPECT_NE(facade->dataAccessor()->managedObjectContext(), nullptr);
}
