/*
 * Runs bulk imports through the shared facade and checks what other parts of the program can see
 * while one runs and after it ends. A fake importer creates rows in steps sent to the main thread
 * and notes from inside each step how the facade stands: importing, saving held back, sync lock
 * taken. The fixture starts a facade for each test, gathers the names of the notifications it
 * posts, and counts rows in the store file through a separate context. The tests compare those
 * three views for an import on a worker thread, one that fails, and one run on the calling thread.
 */
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/DataAccessor.h"
#include "core/model/TalloraDataModel.h"
#include "core/model/TransactionKinds.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

#include "support/FacadeFixture.h"
#include "support/TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// Commits `count` expenses in batches of 100, each batch sent to the main
// thread, and fails after `failAfterBatches` batches when that is set.
class CountingImporter : public FinanceDataImporter {
public:
    CountingImporter(TalloraManager* facade, int count) : m_facade(facade), m_count(count) {}

    // Notes its thread first, then works through the batches. The failure check comes before the
    // step, so with 250 rows and failAfterBatches at 2 the first 200 rows are created and the last
    // 50 are not.
    bool import() override
    {
        workerThreadName = QThread::currentThread()->objectName();
        ranOnMainThread = platform::isMainThread();
        for (int done = 0, batch = 0; done < m_count; done += 100, ++batch) {
            if (failAfterBatches >= 0 && batch == failAfterBatches)
                return false;
            // The last batch may be short: 250 rows go as 100, 100 and 50.
            const int n = std::min(100, m_count - done);
            TalloraManager::performImportStepOnMainThread([this, n] {
                batchesOnMainThread += platform::isMainThread() ? 1 : 0;
                // The main thread serves the step while the worker holds the
                // sync-process lock; it only ever tries the lock.
                if (m_facade->syncProcessLock().try_lock()) {
                    // A lock won here has to be given back at once, or the import and later users
                    // of it would be blocked.
                    lockFreeDuringBatch = true;
                    m_facade->syncProcessLock().unlock();
                }
                for (int i = 0; i < n; ++i) {
                    auto t = m_facade->dataAccessor()->createManagedObject<WithdrawTransaction>();
                    t->setAmount(-1.0 - i);
                    t->setDesc(QStringLiteral("Imported"));
                    // Posted by hand for each row, so a test can check that the facade keeps these
                    // from observers during an import.
                    m_facade->postNotificationName(tallora_events::TransactionCreated, t);
                }
                // Sticky: one batch that finds the state wrong leaves the flag false for the rest
                // of the run.
                importingSeen = importingSeen && m_facade->isImportingData();
                // The counter goes up only after the step, hence the + 1 for the batch now
                // running. The division rounds up: 250 rows make (250 + 99) / 100 = 3 batches. The
                // hook runs after this batch's rows are created but before the step ends.
                if (onLastBatch && batches.load() + 1 == (m_count + 99) / 100)
                    onLastBatch();
                savingHeld = savingHeld && !m_facade->isDataSavingEnabled();
            });
            ++batches;
        }
        // With a limit set the result is false even if the rows run out before the limit is
        // reached.
        return failAfterBatches < 0;
    }
    std::vector<ObjectPtr> linkedAccountsArray() const override { return {}; }
    QString importSourceURL() const override { return QStringLiteral("file:///home/user/Statements/march.qif"); }

    // Negative means no failure; 0 fails before the first batch. The importing thread reads it, so
    // set it before the import starts.
    int failAfterBatches = -1;
    std::function<void()> onLastBatch;
    // Atomic because import() raises it on its own thread while the steps read it on the main
    // thread.
    std::atomic<int> batches{0};
    int batchesOnMainThread = 0;
    bool lockFreeDuringBatch = false;
    // This flag and the next start true and can only fall, so they prove nothing unless the batch
    // count shows that steps ran.
    bool importingSeen = true;
    bool savingHeld = true;
    bool ranOnMainThread = true;
    QString workerThreadName;

private:
    TalloraManager* m_facade;
    int m_count;
};

class ImportCommitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        facade = testsupport::startSharedFacade("import");
        // One registration gathers notifications of different names, in the order they arrive. The
        // address of screen is the key that TearDown uses to take it off again.
        TalloraManager::addObserver(&screen, QString(), [this](const Notification& n) { events.push_back(n.name); });
    }
    void TearDown() override
    {
        // Goes first, since the callback writes to a member of this fixture and must not be called
        // while the facade is taken down.
        TalloraManager::removeObserver(&screen);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
    }

    // Rows of expenses in the store file, read through a context of its own.
    qint64 expensesOnDisk()
    {
        // Sees only what has reached the file, not rows still waiting in the facade's context. A
        // store that can't be opened gives -1, which can't be mistaken for an empty one.
        auto ctx = ManagedObjectContext::openReadOnly(DataAccessor::persistentStoreURL(), TalloraDataModel::current());
        return ctx ? ctx->countForFetchRequest(FetchRequest(WithdrawTransaction::entityName())) : -1;
    }
    int countOf(const QString& name) const { return int(std::count(events.begin(), events.end(), name)); }

    TalloraManager* facade = nullptr;
    int screen = 0;
    std::vector<QString> events;
};

TEST_F(ImportCommitTest, AsyncImportWritesItsBatchesOnTheMainThreadAndCommitsOnceAtTheEnd)
{
    auto importer = std::make_shared<CountingImporter>(facade, 10000);
    bool done = false;
    // Starts as an error so that the later check for success can't pass unless the callback
    // replaced it.
    OptionalError result = Error(QStringLiteral("not called"), -1);
    qint64 onDiskBeforeEnd = -1;
    size_t unsavedAtLastBatch = 0;
    facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
        result = e;
        done = true;
    });
    // Returned at once, in the bulk-work state.
    EXPECT_TRUE(facade->isImportingData());
    EXPECT_FALSE(facade->isDataSavingEnabled());
    EXPECT_TRUE(facade->isExternalNotificationsDisabled());
    EXPECT_FALSE(facade->isSyncAccountNegativeBalanceNotificationEnabled());
    // The start is announced within the call itself, before the main thread has served a single
    // step.
    ASSERT_EQ(events, std::vector<QString>{tallora_events::ImportStarted});

    // Setting the hook after the start is in time: the steps run on the main thread, which is busy
    // here until spinUntil lets it serve them.
    importer->onLastBatch = [&] {
        onDiskBeforeEnd = expensesOnDisk();
        unsavedAtLastBatch = facade->dataAccessor()->managedObjectContext()->insertedObjects().size();
    };
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }, std::chrono::seconds(60)));

    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(importer->ranOnMainThread);
    // The thread's name ends in the last path part of importSourceURL().
    EXPECT_EQ(importer->workerThreadName, QStringLiteral("[Tallora] Import: march.qif"));
    EXPECT_EQ(importer->batches.load(), 100);
    EXPECT_EQ(importer->batchesOnMainThread, 100);
    EXPECT_FALSE(importer->lockFreeDuringBatch);
    EXPECT_TRUE(importer->importingSeen);
    EXPECT_TRUE(importer->savingHeld);
    // Each batch was written as it ended, so that the end had only the last
    // one to write; yet nothing reached the file for other readers before the
    // end, and everything after it.
    EXPECT_EQ(unsavedAtLastBatch, 100u);
    EXPECT_EQ(onDiskBeforeEnd, 0);
    EXPECT_EQ(expensesOnDisk(), 10000);
    EXPECT_FALSE(facade->dataAccessor()->managedObjectContext()->hasChanges());

    // The screens heard the frame, not the 10k single changes.
    EXPECT_EQ(countOf(tallora_events::TransactionCreated), 0);
    const std::vector<QString> expected{tallora_events::ImportStarted, tallora_events::ImportEnded, tallora_events::UserSwitched};
    // Only the first three events are fixed; others may follow. The min keeps the range inside a
    // shorter list, which then fails the comparison.
    EXPECT_EQ(std::vector<QString>(events.begin(), events.begin() + std::min<size_t>(3, events.size())), expected);

    EXPECT_FALSE(facade->isImportingData());
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(facade->isSyncAccountNegativeBalanceNotificationEnabled());
    EXPECT_TRUE(facade->syncProcessLock().try_lock());
    facade->syncProcessLock().unlock();
}

TEST_F(ImportCommitTest, FailingImporterReportsImportFailedAndRestoresTheFacade)
{
    auto importer = std::make_shared<CountingImporter>(facade, 500);
    importer->failAfterBatches = 0;  // a broken file: fails before it commits anything
    bool done = false;
    OptionalError result;
    facade->importDataFromImporterAsync(importer, [&](const OptionalError& e) {
        result = e;
        done = true;
    });
    ASSERT_TRUE(testsupport::spinUntil([&] { return done; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->domain, QStringLiteral("Import failed."));
    EXPECT_EQ(result->code, 0);
    EXPECT_EQ(expensesOnDisk(), 0);
    // A failed import closes its frame too, so screens waiting for the end are not left hanging.
    EXPECT_EQ(countOf(tallora_events::ImportEnded), 1);
    EXPECT_EQ(countOf(tallora_events::UserSwitched), 1);
    EXPECT_FALSE(facade->isImportingData());
    EXPECT_TRUE(facade->isDataSavingEnabled());
    EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    EXPECT_TRUE(facade->isSyncAccountNegativeBalanceNotificationEnabled());
}

TEST_F(ImportCommitTest, SynchronousImportRunsOnTheCallingThreadWithTheSameFrame)
{
    for (bool fails : {false, true}) {
        events.clear();
        auto importer = std::make_shared<CountingImporter>(facade, 250);
        if (fails)
            importer->failAfterBatches = 2;
        // Both passes share one store: the first leaves 250 rows, so the failing pass starts from
        // 250 and must end there, although 200 more were created on the way.
        const qint64 before = expensesOnDisk();
        EXPECT_EQ(facade->importDataFromImporter(importer), !fails);
        EXPECT_TRUE(importer->ranOnMainThread);
        // A failed import takes back the batches it committed.
        EXPECT_EQ(expensesOnDisk(), before + (fails ? 0 : 250));
        const std::vector<QString> expected{tallora_events::ImportStarted, tallora_events::ImportEnded, tallora_events::UserSwitched};
        EXPECT_EQ(events, expected);
        EXPECT_FALSE(facade->isImportingData());
        EXPECT_TRUE(facade->isDataSavingEnabled());
        EXPECT_FALSE(facade->isExternalNotificationsDisabled());
    }
}

} // namespace
