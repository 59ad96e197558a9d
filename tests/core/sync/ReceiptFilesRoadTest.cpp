// The road of receipt pictures between two devices of one user: device A
// attaches pictures (files of their own) and its queue sends them to the
// receipts storage (a local folder here); device B applies A's records,
// queues the pictures it lacks, keeps that queue across a restart and
// fetches them into its own images folder. Names in a record that are no
// plain file names change nothing on the way.
#include "support/FacadeFixture.h"
#include "support/TestSupport.h"
#include "FolderReceiptsService.h"
#include "tests/support/TestPictures.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/manager/FacadeModelAccess.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/AppSettings.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "core/sync/apply/SyncUpdateApplier.h"
#include "core/sync/client/SyncCommandDTO.h"
#include "core/sync/engine/SyncEngine.h"
#include "core/sync/receipts/SyncReceiptsQueue.h"
#include "core/sync/receipts/SyncReceiptsService.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/WiFiSecurity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace receipt_files_road_test {
namespace {

using namespace std::chrono_literals;

// The receipts storage: one folder both devices reach.
using SharedFolderStorage = synctest::FolderReceiptsService;

class ReceiptFilesRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        storage = std::make_shared<SharedFolderStorage>(testsupport::freshFolder(QStringLiteral("road-storage")));
        SyncReceiptsServicesFactory::resetForTesting();
        SyncReceiptsServicesFactory::registerServiceForTesting(storage);
        platform::setWiFiLinkProbeForTesting([] { return std::optional<platform::WiFiLinkState>(platform::WiFiLinkState{true, false}); });
    }
    void TearDown() override
    {
        testsupport::stopSharedFacade();
        SyncReceiptsServicesFactory::resetForTesting();
        platform::setWiFiLinkProbeForTesting(nullptr);
    }

    // A device's facade on its data folder, its user signed in to sync.
    TalloraManager* startDevice(const QString& name)
    {
        facade = testsupport::startSharedFacade(name);
        signIn();
        return facade;
    }
    // The same device started again on the folders it has.
    void restartDevice()
    {
        const QString data = FSHelper::applicationDataDirectory();
        TalloraManager::destroySharedManagerForTesting();
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(data);
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        user = facade->getUser();
    }
    void signIn()
    {
        user = facade->getUser();
        user->setSyncEnabled(true);
        user->setSyncLogin(QStringLiteral("dev@example.com"));
        facade->saveData();
    }
    SyncReceiptsQueue& queue() { return SyncEngine::shared()->receipts(); }
    ReceiptsQueue stored() { return queue().loadReceiptsSyncQueue().value_or(ReceiptsQueue()); }
    int runQueue()
    {
        bool done = false;
        int code = -1;
        queue().syncReceiptsQueue(
            false, [&] { done = true, code = 0; }, [&](const Error& e) { done = true, code = e.code; }, nullptr);
        EXPECT_TRUE(testsupport::spinUntil([&] { return done; }, 20s));
        testsupport::spinUntil([] { return !SyncReceiptsQueue::isRunInProgress(); }, 5s);
        return code;
    }
    bool apply(const std::vector<SyncCommandDTO>& commands, int newRevision)
    {
        SyncUpdateEnvironment env;
        env.callMainThread = [](const std::function<void()>& fn, bool) { fn(); };
        env.isCancelled = [] { return false; };
        env.sleep = [](double) {};
        return SyncEngine::shared()->applier().syncUpdateDataWithSyncCommands(commands, user, 1, newRevision, false, env);
    }
    static SyncCommandDTO recordOf(int commandId, const std::shared_ptr<SyncObject>& object, int revision)
    {
        return SyncCommandDTO(revision, 0, commandId, object->syncObjectType(), object->GID(), 0, object->objectDataXML());
    }
    static QStringList names(const std::shared_ptr<Transaction>& t)
    {
        QStringList out;
        for (const auto& image : t->sortedImagesArray())
            out << image->imageUrlStr();
        return out;
    }

    std::shared_ptr<SharedFolderStorage> storage;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> user;
};

TEST_F(ReceiptFilesRoadTest, AsPicturesReachTheStorageAndBFetchesThemAfterARestart)
{
    // ---- Device A: an expense with a photo and a scan.
    startDevice(QStringLiteral("road-a"));
    auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                    std::nullopt, false);
    const QByteArray photo = testsupport::jpegPicture(9, 7, Qt::darkGreen);
    const QByteArray scan = testsupport::pictureData(4, 11, Qt::blue, "PNG");
    auto expense = facade->createWithdrawTransactionForAccount(account, QString(), "Receipted", QString(), QString(), 12, std::nullopt, 12, 0,
                                                               Date::now(), {}, {}, QString(), {photo, scan}, QString(), {}, QString());
    ASSERT_TRUE(expense);
    const QStringList sent = names(expense);
    ASSERT_EQ(sent.size(), 2);
    std::vector<QByteArray> pictures;
    for (const auto& image : expense->sortedImagesArray()) {
        ASSERT_TRUE(QFileInfo::exists(image->imageAbsolutePath()));
        pictures.push_back(image->imageData());
    }
    // The record names the files only; the pictures travel through the storage.
    const SyncCommandDTO accountRecord = recordOf(0, account, 1);
    const SyncCommandDTO expenseRecord = recordOf(0, expense, 1);
    for (const QString& name : sent) {
        EXPECT_TRUE(expenseRecord.objectDataXML.contains(QStringLiteral("<image url='%1'></image>").arg(QFileInfo(name).fileName())))
            << expenseRecord.objectDataXML.toStdString();
    }
    EXPECT_FALSE(expenseRecord.objectDataXML.contains(QStringLiteral("/Images/")));
    EXPECT_EQ(stored().size(), 2) << "both queued for upload when attached";
    ASSERT_EQ(runQueue(), 0);
    QStringList fileNames;
    for (const QString& name : sent)
        fileNames << QFileInfo(name).fileName();
    fileNames.sort();
    EXPECT_EQ(storage->files(), fileNames);
    EXPECT_TRUE(stored().isEmpty());
    testsupport::stopSharedFacade();

    // ---- Device B: the records come; the pictures are queued, not yet here.
    startDevice(QStringLiteral("road-b"));
    ASSERT_TRUE(apply({accountRecord, expenseRecord}, 2));
    auto received = facade->getTransactionWithGID(expense->GID());
    ASSERT_TRUE(received);
    ASSERT_EQ(names(received), sent);
    const QString imagesB = FSHelper::applicationImagesDirectory();
    ReceiptsQueue wanted;
    for (const QString& name : fileNames)
        wanted.insert(imagesB + QLatin1Char('/') + name, quint32(ReceiptSyncOperation::Download));
    EXPECT_EQ(stored(), wanted);
    for (const auto& image : received->sortedImagesArray())
        EXPECT_FALSE(image->hasPicture());

    // An edit whose names are no plain file names changes nothing: no image,
    // no queue entry, no file outside the images folder.
    QString tampered = recordOf(1, received, 3).objectDataXML;
    tampered.replace(QStringLiteral("</images>"),
                     QStringLiteral("<image url='../../outside.jpg'></image><image url='sub/inner.jpg'></image><image url='..'></image></images>"));
    ASSERT_TRUE(apply({SyncCommandDTO(3, 0, 1, received->syncObjectType(), received->GID(), 0, tampered)}, 3));
    EXPECT_EQ(names(received), sent);
    EXPECT_EQ(stored(), wanted);
    EXPECT_FALSE(QFileInfo::exists(QDir(imagesB).filePath(QStringLiteral("../../outside.jpg"))));

    // The queue outlives the program.
    restartDevice();
    EXPECT_EQ(stored(), wanted);
    received = facade->getTransactionWithGID(expense->GID());
    ASSERT_TRUE(received);
    ASSERT_EQ(runQueue(), 0);
    EXPECT_TRUE(stored().isEmpty());
    std::vector<QByteArray> fetched;
    for (const auto& image : received->sortedImagesArray()) {
        EXPECT_TRUE(image->hasPicture());
        fetched.push_back(image->imageData());
    }
    EXPECT_EQ(fetched, pictures) << "B shows the very pictures A attached";
}

TEST_F(ReceiptFilesRoadTest, AnEditThatSwapsAPictureFetchesTheNewOneAndDropsTheOld)
{
    startDevice(QStringLiteral("road-edit"));
    auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                    std::nullopt, false);
    const QString images = FSHelper::applicationImagesDirectory();
    QDir().mkpath(images);
    for (const char* name : {"image-A.jpg", "image-B.jpg"}) {
        QFile f(QDir(images).filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(testsupport::jpegPicture());
    }
    const QString record = QStringLiteral("<objectData objectGID='r-1' type='Expense transaction' account_gid='%1' date='%2' amount='-5' "
                                          "status='1'><images>%3</images></objectData>")
                               .arg(account->GID(), SyncObject::syncDateString(Date::now()));
    auto img = [](const char* name) { return QStringLiteral("<image url='%1'></image>").arg(QLatin1String(name)); };
    ASSERT_TRUE(apply({SyncCommandDTO(2, 0, 0, 1, QStringLiteral("r-1"), 0, record.arg(img("image-A.jpg") + img("image-B.jpg")))}, 2));
    EXPECT_TRUE(stored().isEmpty()) << "both pictures are here";

    // A was swapped for C on the other device: A's file goes, the image
    // now names C, and C is fetched.
    ASSERT_TRUE(apply({SyncCommandDTO(3, 0, 1, 1, QStringLiteral("r-1"), 0, record.arg(img("image-B.jpg") + img("image-C.jpg")))}, 3));
    auto t = facade->getTransactionWithGID(QStringLiteral("r-1"));
    ASSERT_TRUE(t);
    QStringList now = names(t);
    now.sort();
    EXPECT_EQ(now, (QStringList{"/Images/image-B.jpg", "/Images/image-C.jpg"}));
    EXPECT_FALSE(QFileInfo::exists(QDir(images).filePath(QStringLiteral("image-A.jpg"))));
    EXPECT_EQ(stored(), (ReceiptsQueue{{QDir(images).filePath(QStringLiteral("image-C.jpg")), quint32(ReceiptSyncOperation::Download)}}));

    // All pictures taken off: the files go and so do the storage's copies.
    ASSERT_TRUE(apply({SyncCommandDTO(4, 0, 1, 1, QStringLiteral("r-1"), 0, record.arg(QString()))}, 4));
    EXPECT_TRUE(names(t).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(images).filePath(QStringLiteral("image-B.jpg"))));
    const ReceiptsQueue deletes{{QDir(images).filePath(QStringLiteral("image-B.jpg")), quint32(ReceiptSyncOperation::Delete)},
                                {QDir(images).filePath(QStringLiteral("image-C.jpg")), quint32(ReceiptSyncOperation::Delete)}};
    EXPECT_EQ(stored(), deletes);
}

} // namespace

} // namespace receipt_files_road_test
