// The receipts queue and its runner against a storage that is a local
// folder: what each entry does, what stays for the next run, the reasons a
// run does not start, the comparison with the storage's folder, and the
// paths that never leave the images folder.
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "FolderReceiptsService.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ValueObject.h"
#include "platform/system/WiFiSecurity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace receipts_queue_test {
namespace {

using namespace std::chrono_literals;

using synctest::FolderReceiptsService;

// Joins a real facade and queue to a folder that plays the storage. Time, the Wi-Fi link and the
// storage's behaviour are in the hands of the test, while files are really copied between the two
// folders.
class ReceiptsQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The facade's timers follow this clock, so a timed run happens only when a test advances
        // it.
        clock = std::make_shared<ManualClock>();
        facade = testsupport::startSharedFacade(QStringLiteral("receipts"), clock);
        user = facade->getUser();
        // The queue exists only for a user with a sync login, so without this line nothing could
        // be queued in any of the tests.
        user->setSyncLogin(QStringLiteral("dev@example.com"));
        facade->saveData();
        images = testsupport::freshFolder(QStringLiteral("receipts-images"));
        // This setting is shared by the whole process and decides which folder the queue accepts
        // paths from; TearDown puts it back.
        Image::setImagesDirectory(images);
        storage = std::make_shared<FolderReceiptsService>(testsupport::freshFolder(QStringLiteral("receipts-storage")));
        SyncReceiptsServicesFactory::resetForTesting();
        SyncReceiptsServicesFactory::registerServiceForTesting(storage);
        // The probe reads the member each time it is asked, so a test can change the link between
        // two runs by assigning to wifi.
        platform::setWiFiLinkProbeForTesting([this] { return wifi; });
        settings()->setSyncReceiptsAndAttachmentsOnWiFiOnly(true);
        // Keeps only the receipts notifications and cuts off their common prefix, adding the value
        // to two decimals when there is one. A progress of one sixth is recorded as "PROGRESS
        // 0.17".
        TalloraManager::addObserver(this, QString(), [this](const Notification& n) {
            if (n.name.startsWith(QStringLiteral("TLM_SYNC_RECEIPTS")))
                events << n.name.mid(QStringLiteral("TLM_SYNC_RECEIPTS_SYNC_UPDATE_").size()) +
                              (n.object ? QLatin1Char(' ') + QString::number(valueOf(n.object), 'f', 2) : QString());
        });
    }
    // The observer and the Wi-Fi probe both hold this fixture, and the factory, the timeout and
    // the images folder are process-wide, so all of them are undone here before the next test
    // starts.
    void TearDown() override
    {
        TalloraManager::removeObserver(this);
        testsupport::stopSharedFacade();
        SyncReceiptsServicesFactory::resetForTesting();
        platform::setWiFiLinkProbeForTesting(nullptr);
        platform::setConfigurationValue(QStringLiteral("ReceiptsProviderTimeout"), std::nullopt);
        Image::setImagesDirectory(QString());
    }

    static double valueOf(const ObjectPtr& o);
    std::shared_ptr<AppSettings> settings() { return std::dynamic_pointer_cast<AppSettings>(facade_model::appSettingsOf(user)); }
    SyncReceiptsQueue& queue() { return SyncEngine::shared()->receipts(); }
    // Writes a file into the images folder and returns its full path, the form in which the queue
    // keys its entries. The content is no real picture. The file is closed on return, so callers
    // can copy it at once.
    QString image(const QString& name, const QByteArray& bytes = "jpeg")
    {
        QFile f(images + QLatin1Char('/') + name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    }
    // One run to its end (or its error); the error code, 0 when it completed.
    int run(bool compare = false)
    {
        bool done = false;
        // Stays at -1 if neither callback comes, which no test accepts as a result.
        int code = -1;
        queue().syncReceiptsQueue(
            compare,
            [&] {
                done = true;
                code = 0;
            },
            [&](const Error& e) {
                done = true;
                code = e.code;
            },
            [&](double p) { progress << p; });
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, 20s));
        // The callback can arrive while the run is still marked as in progress. Without this wait
        // a run started right afterwards could be refused.
        testsupport::spinUntil([] { return !SyncReceiptsQueue::isRunInProgress(); }, 5s);
        return code;
    }
    // A queue that is absent and one that is empty look alike here. Where the difference counts,
    // the tests call loadReceiptsSyncQueue() themselves.
    ReceiptsQueue stored() { return queue().loadReceiptsSyncQueue().value_or(ReceiptsQueue()); }
    // Makes an expense whose images carry names but no picture data, and writes no files. The
    // calling test thereby decides for each name whether the file is here, at the storage or
    // nowhere.
    std::shared_ptr<Transaction> transactionWithImages(const QStringList& names)
    {
        auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                        std::nullopt, false);
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Lunch", QString(), "USD", -5, 1, -5, 0, Date::now());
        for (const QString& n : names) {
            auto i = facade->dataAccessor()->createImage(QByteArray(), 0);
            i->setImageUrlStr(QStringLiteral("/Images/") + n);
            t->addImagesObject(i);
        }
        facade->saveData();
        return t;
    }

    std::shared_ptr<ManualClock> clock;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
    QString images;
    std::shared_ptr<FolderReceiptsService> storage;
    // What the probe answers. An empty value makes a run fail with the Wi-Fi error as long as the
    // Wi-Fi only setting is on.
    std::optional<platform::WiFiLinkState> wifi = platform::WiFiLinkState{true, false};
    QStringList events;
    QList<double> progress;
};

// Anything that is not a ValueObject gives -1, which would show up in the recorded events as a
// value no progress can have.
double ReceiptsQueueTest::valueOf(const ObjectPtr& o)
{
    auto v = std::dynamic_pointer_cast<ValueObject>(o);
    return v ? v->value().toDouble() : -1;
}

TEST_F(ReceiptsQueueTest, EachEntryDoesItsOperationAndFailuresWaitForTheNextRun)
{
    // Six files cover the cases: A is only here, B is in both places and C in neither, all three
    // to upload; D is only at the storage and E already here, both to download; F is at the
    // storage and ends up to be deleted.
    const QString fresh = image("image-A.jpg");
    const QString known = image("image-B.jpg");
    QFile::copy(known, storage->remote(known));
    const QString gone = images + QStringLiteral("/image-C.jpg");
    QFile::copy(fresh, storage->remote("image-D.jpg"));
    const QString wanted = images + QStringLiteral("/image-D.jpg");
    const QString present = image("image-E.jpg");
    QFile::copy(fresh, storage->remote("image-F.jpg"));
    const QString removed = images + QStringLiteral("/image-F.jpg");
    queue().addReceiptToSyncQueue(fresh, ReceiptSyncOperation::Upload);
    queue().addReceiptToSyncQueue(known, ReceiptSyncOperation::Upload);
    queue().addReceiptToSyncQueue(gone, ReceiptSyncOperation::Upload);
    queue().addReceiptToSyncQueue(wanted, ReceiptSyncOperation::Download);
    queue().addReceiptToSyncQueue(present, ReceiptSyncOperation::Download);
    queue().addReceiptToSyncQueue(removed, ReceiptSyncOperation::Upload);
    queue().addReceiptToSyncQueue(removed, ReceiptSyncOperation::Delete);  // replaces the upload
    // Seven calls but six paths: the queue holds one entry per file, and the later operation takes
    // the place of the earlier one.
    ASSERT_EQ(stored().size(), 6);

    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(QFileInfo::exists(storage->remote(fresh)));
    EXPECT_TRUE(QFileInfo::exists(wanted));
    EXPECT_FALSE(QFileInfo::exists(storage->remote(removed)));
    // A file the storage has is not sent, one in neither place is dropped,
    // one already here is not fetched.
    EXPECT_EQ(storage->uploads, 1);
    EXPECT_EQ(storage->downloads, 1);
    EXPECT_EQ(storage->deletes, 1);
    EXPECT_TRUE(stored().isEmpty());
    // Progress moves in sixths, one step per entry, from 0.00 through 0.17 to 1.00, including the
    // entries that needed no transfer. A further 1.00 comes just before the end.
    EXPECT_EQ(events, (QStringList{"STARTED", "PROGRESS 0.00", "PROGRESS 0.17", "PROGRESS 0.33", "PROGRESS 0.50", "PROGRESS 0.67",
                                   "PROGRESS 0.83", "PROGRESS 1.00", "PROGRESS 1.00", "ENDED"}));
    // The callback gets seven values, the start and one for each entry, against eight progress
    // events.
    EXPECT_EQ(progress.size(), 7);

    // A failed upload stays queued; the queue outlives the queue object.
    storage->failUploads = true;
    const QString later = image("image-G.jpg");
    queue().addReceiptToSyncQueue(later, ReceiptSyncOperation::Upload);
    // A failed transfer does not make the run fail: it still completes with 0, and only the entry
    // left in the queue tells.
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(stored().keys(), QStringList{later});
    // A second queue object on the same facade has nothing in memory from the first, so it can
    // know the entry only from what was saved.
    SyncReceiptsQueue reopened(*facade);
    EXPECT_EQ(reopened.loadReceiptsSyncQueue().value_or(ReceiptsQueue()).keys(), QStringList{later});
}

TEST_F(ReceiptsQueueTest, ARunStartsOnlyWithASignedInStorageTheRightNetworkAndNoOtherRun)
{
    storage->signedIn = false;
    EXPECT_EQ(run(), SyncReceiptsQueue::kErrorNoService);
    storage->signedIn = true;
    // The storage is signed in again, so the missing link is the one reason left for refusing the
    // run.
    wifi = std::nullopt;
    EXPECT_EQ(run(), SyncReceiptsQueue::kErrorWiFi);
    // The link is still missing; with the setting off it no longer matters.
    settings()->setSyncReceiptsAndAttachmentsOnWiFiOnly(false);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(events.isEmpty() || events.first() == QStringLiteral("STARTED"));

    // A run held by a storage that does not answer: a second one is refused
    // at once; the first ends when the deadline passes and keeps its entry.
    platform::setConfigurationValue(QStringLiteral("ReceiptsProviderTimeout"), QStringLiteral("0.5"));
    storage->silent = true;
    const QString file = image("image-H.jpg");
    queue().addReceiptToSyncQueue(file, ReceiptSyncOperation::Upload);
    bool firstDone = false;
    // Not waited for, so that the next call finds this run still going.
    queue().syncReceiptsQueue(false, [&] { firstDone = true; }, nullptr, nullptr);
    int second = 0;
    queue().syncReceiptsQueue(false, nullptr, [&](const Error& e) { second = e.code; }, nullptr);
    EXPECT_TRUE(testsupport::spinUntil([&] { return second != 0; }, 5s));
    EXPECT_EQ(second, SyncReceiptsQueue::kErrorInProgress);
    // It is the completion callback that sets this, so running into the deadline ends the run
    // normally and costs only the one transfer.
    EXPECT_TRUE(testsupport::spinUntil([&] { return firstDone; }, 10s));
    EXPECT_EQ(stored().keys(), QStringList{file});
}

TEST_F(ReceiptsQueueTest, TheComparisonQueuesWhatEitherSideLacks)
{
    image("image-L.jpg");
    // Made here, copied over and then removed here, which leaves the picture at the storage alone.
    QFile::copy(image("image-R.jpg"), storage->remote("image-R.jpg"));
    QFile::remove(images + QStringLiteral("/image-R.jpg"));
    // The test puts nothing in the queue itself. The comparison has to find L and R from the names
    // the transaction's images carry, and N is named without existing on either side.
    auto t = transactionWithImages({"image-L.jpg", "image-R.jpg", "image-N.jpg"});
    ASSERT_EQ(run(true), 0);
    // The local one went up, the remote one came down, the one nowhere is not queued.
    EXPECT_TRUE(QFileInfo::exists(storage->remote("image-L.jpg")));
    EXPECT_TRUE(QFileInfo::exists(images + QStringLiteral("/image-R.jpg")));
    EXPECT_EQ(storage->uploads, 1);
    EXPECT_EQ(storage->downloads, 1);
    EXPECT_TRUE(stored().isEmpty());

    // Deleting the transaction's receipts removes both files here and
    // queues their deletion at the storage.
    queue().deleteTransactionsReceiptsFiles(t);
    EXPECT_FALSE(QFileInfo::exists(images + QStringLiteral("/image-L.jpg")));
    EXPECT_FALSE(QFileInfo::exists(images + QStringLiteral("/image-R.jpg")));
    // The entries are still keyed by the local paths although those files are gone; the path is
    // what tells the storage's copy apart.
    const auto q = stored();
    EXPECT_EQ(q.value(images + QStringLiteral("/image-L.jpg")), quint32(ReceiptSyncOperation::Delete));
    EXPECT_EQ(q.value(images + QStringLiteral("/image-R.jpg")), quint32(ReceiptSyncOperation::Delete));
}

TEST_F(ReceiptsQueueTest, NothingOutsideTheImagesFolderIsQueuedReadOrSent)
{
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(QStringLiteral("secret.jpg"));
    QFile f(secret);
    f.open(QIODevice::WriteOnly);
    f.write("private");
    f.close();
    // In turn: a file in another folder, a path that climbs out of the images folder, a relative
    // name, the folder with no file name, and an empty path. Each is dropped without an error.
    for (const QString& path : {secret, images + QStringLiteral("/../secret.jpg"), QStringLiteral("image-rel.jpg"), images + QStringLiteral("/"),
                                QString()})
        queue().addReceiptToSyncQueue(path, ReceiptSyncOperation::Upload);
    EXPECT_TRUE(stored().isEmpty());

    // A queue file changed by hand: the foreign entry goes without being touched.
    ReceiptsQueue tampered;
    tampered.insert(secret, quint32(ReceiptSyncOperation::Upload));
    tampered.insert(images + QStringLiteral("/../../victim.jpg"), quint32(ReceiptSyncOperation::Download));
    // Saving takes the map as it is, unlike adding entries one by one, so the run has to check the
    // paths again for itself.
    ASSERT_TRUE(queue().saveReceiptsSyncQueue(tampered));
    ASSERT_EQ(run(), 0);
    // Not even a check for existence reaches the storage, so the entries were discarded before any
    // operation began.
    EXPECT_EQ(storage->uploads + storage->downloads + storage->checks, 0);
    EXPECT_TRUE(QFileInfo::exists(secret));
    EXPECT_TRUE(stored().isEmpty());

    // Without a sync login there is no queue at all.
    user->setSyncLogin(QString());
    // Loaded directly, since stored() would turn the missing queue into an empty one. Adding then
    // has no effect, and saving reports failure.
    EXPECT_FALSE(queue().loadReceiptsSyncQueue());
    queue().addReceiptToSyncQueue(image("image-X.jpg"), ReceiptSyncOperation::Upload);
    EXPECT_FALSE(queue().saveReceiptsSyncQueue(tampered));
}

TEST_F(ReceiptsQueueTest, TheTimerRunsTheQueueEveryThirtySecondsWhileAStorageIsSignedIn)
{
    const QString file = image("image-T.jpg");
    queue().addReceiptToSyncQueue(file, ReceiptSyncOperation::Upload);
    // Armed at start-up: the first run comes 33 s later.
    clock->advance(32);
    // The clock stands still meanwhile; this gives a run that was started too early real time to
    // show itself.
    testsupport::spinFor(50ms);
    EXPECT_EQ(storage->uploads, 0);
    clock->advance(1);
    // The upload is counted before the run is over, so both conditions are needed to know that it
    // has finished.
    EXPECT_TRUE(testsupport::spinUntil([&] { return storage->uploads == 1 && !SyncReceiptsQueue::isRunInProgress(); }, 10s));
    EXPECT_TRUE(testsupport::spinUntil([&] { return stored().isEmpty(); }, 5s));

    // Signed out: the next arming finds no storage and no run starts again.
    storage->signedIn = false;
    facade->startReceiptSyncHandlerIfStorageConnected();
    queue().addReceiptToSyncQueue(image("image-U.jpg"), ReceiptSyncOperation::Upload);
    // Goes 93 seconds on, which would cover runs at 33, 63 and 93 seconds had the timer been
    // armed.
    clock->advance(3 + 30 * 3);
    testsupport::spinFor(100ms);
    EXPECT_EQ(storage->uploads, 1);
    // The one entry is U, still waiting; T left the queue with the first run.
    EXPECT_EQ(stored().size(), 1);
}

} // namespace

} // namespace receipts_queue_test
