// Receipt pictures as files of their own: the name a first write gives,
// what is written (a JPEG; a PDF's first page), how a picture is read back
// when its file moved or is gone, what deleting the entity does to the file
// and the receipts queue, a write that fails, and the move of pictures that
// older stores kept in their rows.
#include "support/FacadeFixture.h"
#include "support/QuietSubsystems.h"
#include "support/TestSupport.h"
#include "tests/support/TestPictures.h"
#include "core/foundation/FSHelper.h"
#include "core/manager/FacadeClock.h"
#include "core/foundation/TalloraEvents.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/Transaction.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Records what is put into the receipts queue.
class RecordingSync : public testsupport::QuietSync {
public:
    // Answers from a plain flag, so a test can sign a storage in halfway through. It starts as
    // false, which means attaching a picture queues no upload unless a test says otherwise.
    bool isReceiptStorageSignedIn() override { return signedIn; }
    // The operation is kept as its number so that entries compare with plain pairs: the tests
    // expect 1 for an upload and 3 for a deletion. Entries stay in call order and nothing leaves
    // the process.
    void addReceiptToSyncQueue(const QString& path, ReceiptSyncOperation operation) override { queued.push_back({path, int(operation)}); }
    bool signedIn = false;
    std::vector<std::pair<QString, int>> queued;
};

// Anchored at both ends, so a stored name is the short path only: an absolute path in front or
// another extension after it fails the match.
const QRegularExpression kStoredName(QStringLiteral("^/Images/image-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpg$"));

// Looks at the three leading bytes alone, FF D8 FF, with which a JPEG begins, and decodes nothing.
// A missing file gives false because the open fails, and a file shorter than three bytes because
// the comparison does.
bool isJpegFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(3) == QByteArray("\xFF\xD8\xFF", 3);
}

// Each test gets a started shared facade with the recording sync in place. The tests go through
// the facade or its data accessor and then check three things against each other: the entity, the
// file on disk and the queue.
class ImageFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the facade starts, so that whatever the start does already meets this sync.
        // The fixture keeps its own pointer to read the queue and to switch the flag.
        sync = std::make_shared<RecordingSync>();
        FacadeSubsystems::setSync(sync);
        facade = testsupport::startSharedFacade(QStringLiteral("image-files"));
        // Kept as a string: it goes on naming the regular folder when a test points Image to
        // another one.
        images = FSHelper::applicationImagesDirectory();
    }
    void TearDown() override
    {
        // The images folder is a static setting, so one set by a test would otherwise reach the
        // tests that run after it in this process.
        Image::setImagesDirectory(QString());
        testsupport::stopSharedFacade();
    }
    // Gives null when the picture could not be written. Without a picture the result is a valid
    // image that has no name and no file.
    std::shared_ptr<Image> newImage(const QByteArray& picture = {})
    {
        return facade->dataAccessor()->createImage(picture, 0);
    }
    // Every call makes an account of its own, so two expenses in one test share nothing but the
    // user. The text "Lunch" is what the failed-write test looks for in the announcement.
    std::shared_ptr<Transaction> expense()
    {
        auto user = facade->getUser();
        auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                        std::nullopt, false);
        return facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Lunch", QString(), "USD", -5, 1, -5, 0, Date::now());
    }
    // Puts bytes into the images folder without going through Image, so a file can carry any name
    // and contents that do not decode. The folder is made first because no image may have been
    // written yet; the file is closed when f goes out of scope.
    QString fileIn(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(images);
        QFile f(QDir(images).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    TalloraManager* facade = nullptr;
    std::shared_ptr<RecordingSync> sync;
    QString images;
};

TEST_F(ImageFilesTest, AFirstWriteNamesANewJpegInTheImagesFolder)
{
    struct Case {
        const char* name;
        QByteArray picture;
        QSize size;
    };
    // Only the first picture is a JPEG already. The other two have to be converted, and the PNG's
    // transparency is something a JPEG cannot hold, yet width and height must come through
    // unchanged.
    const Case cases[] = {
        {"a JPEG, kept as it came", testsupport::jpegPicture(8, 6), {8, 6}},
        {"a PNG with transparency", testsupport::pictureData(5, 9, QColor(0, 0, 255, 100), "PNG"), {5, 9}},
        {"a BMP", testsupport::pictureData(3, 4, Qt::green, "BMP"), {3, 4}},
    };
    QSet<QString> names;
    for (const Case& c : cases) {
        auto image = newImage(c.picture);
        ASSERT_TRUE(image) << c.name;
        EXPECT_TRUE(kStoredName.match(image->imageUrlStr()).hasMatch()) << c.name << " " << image->imageUrlStr().toStdString();
        // The absolute path is the present images folder plus the last part of the stored name,
        // not the stored name itself.
        EXPECT_EQ(image->imageAbsolutePath(), images + QLatin1Char('/') + QFileInfo(image->imageUrlStr()).fileName()) << c.name;
        EXPECT_TRUE(isJpegFile(image->imageAbsolutePath())) << c.name;
        EXPECT_EQ(testsupport::pictureSize(image->imageData()), c.size) << c.name;
        EXPECT_TRUE(image->hasPicture()) << c.name;
        EXPECT_TRUE(image->storedPictureData().isEmpty()) << c.name << ": the picture never enters the store";
        names.insert(image->imageUrlStr());
    }
    // Compares bytes, not sizes: a JPEG encoded anew would keep its 8 by 6 pixels but not its
    // contents. The image made here adds a file whose name is not put into the set, which matters
    // for the file count below.
    EXPECT_EQ(cases[0].picture, newImage(cases[0].picture)->imageData());

    // Saves one after the other never share a name; a second write to an
    // image keeps its name and replaces its file.
    for (int i = 0; i < 30; ++i)
        names.insert(newImage(testsupport::jpegPicture(2, 2))->imageUrlStr());
    // Three names from the cases and thirty from the loop. A set drops repeats, so a single shared
    // name would give 32.
    EXPECT_EQ(names.size(), 33);
    auto image = newImage(testsupport::jpegPicture(2, 2));
    const QString name = image->imageUrlStr();
    ASSERT_TRUE(image->setImageData(testsupport::jpegPicture(4, 7)));
    EXPECT_EQ(image->imageUrlStr(), name);
    EXPECT_EQ(testsupport::pictureSize(image->imageData()), QSize(4, 7));
    // 3 files from the cases, 1 from the byte comparison, 30 from the loop and 1 for the image
    // written twice make 35. Had the second write left its old file under another name, there
    // would be 36.
    EXPECT_EQ(QDir(images).entryList(QDir::Files).size(), 35);

    // Empty data writes nothing and names nothing.
    auto none = newImage();
    // Having nothing to write is no failure: the image exists, unlike after a write that fails,
    // where null comes back.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->imageUrlStr().isEmpty());
    EXPECT_TRUE(none->imageData().isEmpty());
}

TEST_F(ImageFilesTest, APdfIsStoredAsAJpegOfItsFirstPage)
{
    auto image = newImage(testsupport::twoPagePdf());
    ASSERT_TRUE(image);
    ASSERT_TRUE(isJpegFile(image->imageAbsolutePath()));
    const QImage page = QImage::fromData(image->imageData());
    // A6 at 72 points per inch.
    EXPECT_NEAR(page.width(), 298, 2);
    // A6 is 105 by 148 mm, so 105 / 25.4 * 72 gives about 297.6 points and 148 / 25.4 * 72 about
    // 419.5. The tolerance of 2 leaves room for rounding to whole pixels.
    EXPECT_NEAR(page.height(), 420, 2);
    const QColor middle = page.pixelColor(page.width() / 2, page.height() / 2);
    // JPEG is lossy, so the colour is held to bounds and not to an exact value.
    EXPECT_GT(middle.red(), 200) << "the first page is the red one";
    EXPECT_LT(middle.blue(), 60);
}

TEST_F(ImageFilesTest, ReadingFindsTheFileInTheImagesFolderElseGivesTheEmptyPicture)
{
    // 12 by 8 differs from the 10 by 10 of the empty picture, so the size alone tells below which
    // of the two was read.
    const QByteArray picture = testsupport::jpegPicture(12, 8);
    fileIn(QStringLiteral("moved.jpg"), picture);
    fileIn(QStringLiteral("broken.jpg"), "not a picture");
    struct Case {
        const char* name;
        const char* url;
        QSize size;  // 0 by 0: no picture at all
    };
    // Only the last part of the stored path counts, which is why the first two cases find the same
    // file. For "/Images/.." that part would lead out of the folder, so it must end in the empty
    // picture and not in a lookup.
    const Case cases[] = {
        {"a path of another device, the file in the images folder", "/var/mobile/Containers/Data/Images/moved.jpg", {12, 8}},
        {"the path as it is stored", "/Images/moved.jpg", {12, 8}},
        {"a missing file", "/Images/gone.jpg", {10, 10}},
        {"a file that is no picture", "/Images/broken.jpg", {10, 10}},
        {"a name that is no plain file name", "/Images/..", {10, 10}},
        {"no name", "", {0, 0}},
    };
    for (const Case& c : cases) {
        auto image = newImage();
        image->setImageUrlStr(QString::fromLatin1(c.url));
        EXPECT_EQ(testsupport::pictureSize(image->imageData()), c.size) << c.name;
        EXPECT_EQ(image->hasPicture(), c.size == QSize(12, 8)) << c.name;
    }
    EXPECT_EQ(QImage::fromData(Image::emptyPictureData()).size(), QSize(10, 10));
}

TEST_F(ImageFilesTest, DeletingRemovesTheFileAndQueuesItsDeletionEvenWhenItIsGone)
{
    auto kept = newImage(testsupport::jpegPicture());
    auto gone = newImage(testsupport::jpegPicture());
    auto nameless = newImage();
    // Both paths are taken before anything is deleted, as they are needed afterwards to check the
    // disk and the queue.
    const QString keptPath = kept->imageAbsolutePath();
    const QString gonePath = gone->imageAbsolutePath();
    ASSERT_TRUE(QFile::remove(gonePath));
    facade->saveData();

    facade->dataAccessor()->deleteImage(kept);
    facade->dataAccessor()->deleteImage(gone);
    facade->dataAccessor()->deleteImage(nameless);
    EXPECT_FALSE(QFile::exists(keptPath));
    // Entries stand in the order of the deletions, and the one for the file that was already gone
    // is queued like the other.
    const std::vector<std::pair<QString, int>> expected{{keptPath, 3}, {gonePath, 3}};
    EXPECT_EQ(sync->queued, expected) << "an image without a name queues nothing";

    // A deleted transaction takes its images' files along, through the store's cascade.
    auto t = expense();
    ASSERT_TRUE(facade->addImages({testsupport::jpegPicture(), testsupport::jpegPicture()}, t));
    facade->saveData();
    QStringList paths;
    for (const auto& image : t->images())
        paths << image->imageAbsolutePath();
    // The queue still holds the two deletions from above. Once it is cleared, a match below can
    // only come from deleting the transaction.
    sync->queued.clear();
    facade->deleteTransaction(t);
    for (const QString& p : paths) {
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
        // Searches for each path instead of comparing the whole queue, so the order in which the
        // cascade reaches the images does not matter.
        EXPECT_NE(std::find(sync->queued.begin(), sync->queued.end(), std::make_pair(p, 3)), sync->queued.end()) << p.toStdString();
    }
}

TEST_F(ImageFilesTest, AttachingQueuesTheUploadOnlyWhileAStorageIsSignedIn)
{
    auto t = expense();
    ASSERT_TRUE(facade->addImages({testsupport::jpegPicture()}, t));
    EXPECT_TRUE(sync->queued.empty());
    sync->signedIn = true;
    ASSERT_TRUE(facade->addImages({testsupport::jpegPicture()}, t));
    // One entry and not two: the picture attached before the sign-in is not queued afterwards.
    ASSERT_EQ(sync->queued.size(), 1u);
    EXPECT_EQ(sync->queued[0], std::make_pair(t->sortedImagesArray().back()->imageAbsolutePath(), 1));
    // An attached image copied to another transaction gets a file of its own.
    auto other = expense();
    ASSERT_TRUE(facade->addImages({t->sortedImagesArray().front()}, other));
    ASSERT_EQ(other->images().size(), 1u);
    // Two names mean two files. With a shared one, deleting either transaction would take the
    // picture away from the other, since a deletion removes the file.
    EXPECT_NE(other->images()[0]->imageUrlStr(), t->sortedImagesArray().front()->imageUrlStr());
    EXPECT_EQ(other->images()[0]->imageData(), t->sortedImagesArray().front()->imageData());
}

TEST_F(ImageFilesTest, AFailedWriteIsReportedAndLeavesNoImageBehind)
{
    // The images folder cannot be made: a file stands where its parent would be.
    const QString blocker = testsupport::freshFolder(QStringLiteral("image-files-blocked")) + QStringLiteral("/file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    Image::setImagesDirectory(blocker + QStringLiteral("/Images"));
    QStringList announced;
    // The callback writes to a local list, so the observer has to be removed before this test
    // returns. An object that is no transaction would add an empty text and so fail the
    // comparisons below instead of passing unseen.
    TalloraManager::addObserver(this, tallora_events::ReceiptImageNotSaved, [&](const Notification& n) {
        auto t = std::dynamic_pointer_cast<Transaction>(n.object);
        announced << (t ? t->desc() : QString());
    });

    EXPECT_FALSE(newImage(testsupport::jpegPicture())) << "nothing names a file that was not written";
    auto t = expense();
    EXPECT_FALSE(facade->addImages({testsupport::jpegPicture()}, t));
    EXPECT_EQ(t->imagesCount(), 0u);
    // A single entry, although two writes have failed by now: creating an image by itself
    // announces nothing, only attaching to a transaction does.
    EXPECT_EQ(announced, QStringList{"Lunch"});

    // A transaction operation keeps the transaction and reports the picture.
    auto account = t->account<TLAccount>();
    auto made = facade->createWithdrawTransactionForAccount(account, QString(), "Dinner", QString(), QString(), 7, std::nullopt, 7, 0,
                                                            Date::now(), {}, {}, QString(), {testsupport::jpegPicture()}, QString(), {},
                                                            QString());
    ASSERT_TRUE(made);
    EXPECT_EQ(made->imagesCount(), 0u);
    EXPECT_EQ(announced, (QStringList{"Lunch", "Dinner"}));
    EXPECT_FALSE(made->hasChanges()) << "the transaction itself was saved";
    TalloraManager::removeObserver(this);
    const QString garbage = QStringLiteral("not a picture");
    // The target lies in the regular images folder, not below the blocker, so the blocked path
    // plays no part in this refusal.
    EXPECT_FALSE(Image::saveImage(garbage.toLatin1(), images + QStringLiteral("/x.jpg"))) << "data that is no picture is refused";
}

// A store written before receipts were files: pictures in the rows.
class StoredPicturesTest : public ::testing::Test {
protected:
    // Sets folders only and starts no facade, because these tests open and close it several times
    // over the same data.
    void SetUp() override
    {
        data = testsupport::freshFolder(QStringLiteral("stored-pictures-data"));
        defaults = testsupport::freshFolder(QStringLiteral("stored-pictures-defaults"));
        FSHelper::setApplicationDataDirectory(data);
        UserDefaults::setStorageDirectory(defaults);
    }
    void TearDown() override
    {
        // The facade goes first, while the folders it was opened on are still set.
        closeFacade();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
        Image::setImagesDirectory(QString());
    }
    // The clock is handed over before sharedManager is called, as that call may create the
    // manager. Opening on an existing store is also what moves the pictures.
    TalloraManager* openFacade()
    {
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        return TalloraManager::sharedManager();
    }
    // With the manager destroyed, the next openFacade has to read the store from disk. Pointers to
    // the facade and its entities from before are not to be used after this.
    void closeFacade()
    {
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
    }
    // Writes the old kind of row: the picture in "imageData", no file name.
    void writeOldStore(const std::vector<QByteArray>& pictures)
    {
        auto facade = openFacade();
        auto context = facade->dataAccessor()->managedObjectContext();
        auto user = facade->getUser();
        auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                        std::nullopt, false);
        auto t = facade->dataAccessor()->createWithdrawTransactionForAccount(account, "Lunch", QString(), "USD", -5, 1, -5, 0, Date::now());
        for (size_t i = 0; i < pictures.size(); ++i) {
            auto image = context->insertNewObject<Image>();
            // Sets the row's value by key because setImageData would write a file and give the
            // image a name, which is the new form.
            image->setValueForKey(QStringLiteral("imageData"), pictures[i]);
            // The sort order follows the list, so a test finds pictures[i] again at index i, with
            // the synced image behind them all.
            image->setSortOrder(qint64(i));
            t->addImagesObject(image);
        }
        // One that came by sync: a name, its file elsewhere.
        auto synced = context->insertNewObject<Image>();
        synced->setImageUrlStr(QStringLiteral("/Images/from-another-device.jpg"));
        synced->setSortOrder(qint64(pictures.size()));
        t->addImagesObject(synced);
        ASSERT_TRUE(facade->saveData());
        closeFacade();
    }
    // Counts through a connection of its own and so sees what was saved to the file, not what
    // entities hold in memory. It gives -1 if the store cannot be opened or queried, which no test
    // can mistake for "no rows".
    int rowsWithPictures()
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((data + QStringLiteral("/ipadTallora.sqlite")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        int n = -1;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Z_Image WHERE imageData IS NOT NULL", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
        return n;
    }
    std::vector<std::shared_ptr<Image>> imagesOfTheTransaction(TalloraManager* facade)
    {
        // Returns from within the loops at the first transaction met. That is enough because
        // writeOldStore makes just one; accounts without any are passed over.
        for (const auto& account : facade->getUser()->accounts())
            for (const auto& t : account->transactionsHistory())
                return t->sortedImagesArray();
        return {};
    }
    QString data, defaults;
};

TEST_F(StoredPicturesTest, OpeningMovesEachPictureOutToItsFileOnce)
{
    const QByteArray jpeg = testsupport::jpegPicture(6, 4);
    const QByteArray png = testsupport::pictureData(3, 5, Qt::yellow, "PNG");
    const QByteArray unreadable = "bytes that no longer decode";
    writeOldStore({jpeg, png, unreadable});
    // Three of the four rows: the synced image has a name but no picture in its row.
    ASSERT_EQ(rowsWithPictures(), 3) << "the table has the old column: " << rowsWithPictures();

    // Nothing but the opening is asked for here; the files, names and cleared rows checked below
    // all come from it.
    auto facade = openFacade();
    auto images = imagesOfTheTransaction(facade);
    ASSERT_EQ(images.size(), 4u);
    QStringList names;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(kStoredName.match(images[i]->imageUrlStr()).hasMatch()) << i;
        EXPECT_TRUE(QFile::exists(images[i]->imageAbsolutePath())) << i;
        EXPECT_TRUE(images[i]->storedPictureData().isEmpty()) << i;
        names << images[i]->imageUrlStr();
    }
    EXPECT_EQ(images[0]->imageData(), jpeg) << "a JPEG keeps its bytes";
    EXPECT_EQ(testsupport::pictureSize(images[1]->imageData()), QSize(3, 5));
    EXPECT_TRUE(isJpegFile(images[1]->imageAbsolutePath()));
    // Read straight from the file, since imageData would give the empty picture for bytes that do
    // not decode.
    QFile kept(images[2]->imageAbsolutePath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), unreadable) << "what does not decode is still kept, as it was";
    EXPECT_EQ(images[3]->imageUrlStr(), QStringLiteral("/Images/from-another-device.jpg"));
    EXPECT_EQ(rowsWithPictures(), 0) << "the rows were cleared in the save";
    closeFacade();

    // Once: the next start finds nothing to move and the names stay.
    facade = openFacade();
    QStringList again;
    for (const auto& image : imagesOfTheTransaction(facade))
        again << image->imageUrlStr();
    // The last entry is the synced image, which was left out of names, so three remain to compare.
    again.removeLast();
    EXPECT_EQ(again, names);
    // The call returns how many pictures it moved, and calling it again is harmless.
    EXPECT_EQ(facade->moveStoredPicturesToFiles(), 0);
}

TEST_F(StoredPicturesTest, APictureThatCannotBeMovedStaysInItsRow)
{
    const QByteArray jpeg = testsupport::jpegPicture(6, 4);
    writeOldStore({jpeg});
    const QString blocker = data + QStringLiteral("/blocker");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Only the images folder is blocked. The store lies beside the blocker and can still be
    // written, so what is tested is a failed file, not a failed save.
    Image::setImagesDirectory(blocker + QStringLiteral("/Images"));
    // The one-time clean-up of empty images runs again at this start.
    UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("EMPTY_IMAGES_HANDLED"));

    auto facade = openFacade();
    auto images = imagesOfTheTransaction(facade);
    ASSERT_EQ(images.size(), 2u) << "a picture waiting for its file is no empty image";
    // Without a file the image gets no name either, so it keeps the old form, by which the next
    // start can pick it up again.
    EXPECT_TRUE(images[0]->imageUrlStr().isEmpty());
    EXPECT_EQ(images[0]->imageData(), jpeg) << "read from the row meanwhile";
    EXPECT_TRUE(images[0]->hasPicture());
    EXPECT_EQ(rowsWithPictures(), 1);
    closeFacade();

    // Changed while the facade is closed, because the move runs during the opening on the next
    // line.
    Image::setImagesDirectory(QString());
    facade = openFacade();
    images = imagesOfTheTransaction(facade);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->imageData(), jpeg) << "moved at the next start";
    EXPECT_FALSE(images[0]->imageUrlStr().isEmpty());
    EXPECT_EQ(rowsWithPictures(), 0);
}

} // namespace
