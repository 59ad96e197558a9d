// The attachment strip and the receipt preview items: thumbnail places and
// their shifts on delete, the copy handed out, the limit and the single pick
// of the file dialog, refused pictures, and preview files kept private and
// removed.
#include "FieldsFixture.h"

#include "app/toolkit/TLImageButton.h"
#include "app/transactions/fields/ImageListViewController.h"
#include "app/transactions/fields/ImagePreviewPanel.h"
#include "app/transactions/fields/PreviewImageQuickLookObject.h"
#include "app/transactions/fields/StoredImageData.h"
#include "app/transactions/fields/AttachImagesField.h"
#include "core/foundation/StringsLocalizer.h"
#include "core/foundation/TalloraEvents.h"
#include "core/model/DataAccessor.h"
#include "core/model/ReferencedEntities.h"
#include "core/model/TransactionKinds.h"
#include "tests/support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

// Records what the strip tells its delegate, in order: removed objects go into `removed`, and the
// index of a tapped thumbnail goes into `previews`. The two lists stay apart, so a test can tell a
// delete from a preview request.
struct Removals : ImageListViewControllerDelegate {
    std::vector<ImageListObject> removed;
    std::vector<long> previews;
    void imageDidRemoved(const ImageListObject& o) override { removed.push_back(o); }
    void imageListViewController(ImageListViewController*, long i) override { previews.push_back(i); }
};

// Makes a one-colour picture; tests vary the size or colour to recognise it later. A QImage made
// from a size alone has uninitialised pixels, so the fill is needed before anything reads it.
QImage picture(QColor c, int w = 30, int h = 20)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

} // namespace

// Puts an attachment strip into the window of the base fixture with `removals` as its delegate.
// Tests drive it through its own methods and read the result from its arrays, from `removals` and
// from `alerts`.
class ImageListFixture : public FieldsFixture {
protected:
    void SetUp() override
    {
        FieldsFixture::SetUp();
        list = std::make_unique<ImageListViewController>();
        list->setDelegate(&removals);
        window->contentView()->addSubview(list->view());
    }
    void TearDown() override
    {
        // The chooser is a static setting and would outlive the test, while the lambdas set here
        // may hold references to a test's local variables.
        ImageListViewController::setFileChooser(nullptr);
        // The strip goes before the base fixture tears down, as its view sits in that fixture's
        // window. It also has to go before `removals`: members are destroyed in reverse order of
        // declaration, so without this reset the strip would outlive its delegate.
        list.reset();
        FieldsFixture::TearDown();
    }
    // Adds red, green and blue in that order and returns the same objects, so a test can compare
    // them with what the delegate receives.
    std::vector<ImageListObject> addThree()
    {
        std::vector<ImageListObject> o{ImageListObject::fromPicture(picture(Qt::red)), ImageListObject::fromPicture(picture(Qt::green)),
                                       ImageListObject::fromPicture(picture(Qt::blue))};
        list->addImagesFromArray(o);
        return o;
    }
    std::unique_ptr<ImageListViewController> list;
    Removals removals;
    QTemporaryDir files;
};

TEST_F(ImageListFixture, ThumbnailsSitSideBySideAndCloseUpWhenOneGoes)
{
    const auto objects = addThree();
    // The expected left edge of a thumbnail and the tag of its delete button. The tag equals the
    // position in the strip, so it has to be renumbered when an earlier picture goes.
    struct Place {
        double x;
        long tag;
    };
    // Compares the whole strip with the expected places. The size checks come first because the
    // loop indexes both arrays; a failed ASSERT leaves only this lambda, not the test.
    auto check = [&](const std::vector<Place>& places) {
        ASSERT_EQ(list->imageViewArray().size(), places.size());
        ASSERT_EQ(list->deleteButtonArray().size(), places.size());
        for (size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            ImageView* v = list->imageViewArray()[i];
            TLImageButton* b = list->deleteButtonArray()[i];
            EXPECT_EQ(v->frame(), (Rect{places[i].x, 0, 40, 40}));
            EXPECT_EQ(b->tag(), places[i].tag);
            EXPECT_EQ(b->frame().size, (Size{20, 20}));
            // The 20 by 20 button sits in the middle of its 40 by 40 thumbnail: for the first one,
            // at x 10, both centres are at (30, 20).
            EXPECT_EQ(b->center(), v->center());
        }
    };
    // Each place is 60 wide with the thumbnail 10 in, so x is 10 + 60 * i: 10, 70, 130. Three
    // places make the document view 180 wide.
    check({{10, 0}, {70, 1}, {130, 2}});
    EXPECT_EQ(list->documentView()->frame().size, (Size{180, 40}));

    const std::vector<ImageListObject> handedOut = list->imageObjectsArray();
    list->tapDeleteImageButton(list->deleteButtonArray()[0]);
    // Green and blue have moved one place left and taken the tags 0 and 1. Two places now make a
    // width of 120.
    check({{10, 0}, {70, 1}});
    ASSERT_EQ(removals.removed.size(), 1u);
    EXPECT_EQ(removals.removed[0], objects[0]);
    EXPECT_EQ(list->documentView()->frame().size, (Size{120, 60}));
    EXPECT_EQ(handedOut.size(), 3u) << "a copy was handed out";

    list->removeAllImages();
    EXPECT_TRUE(list->imageObjectsArray().empty());
    EXPECT_EQ(removals.removed.size(), 1u) << "removing all tells nobody";
}

TEST_F(ImageListFixture, ReadOnlyThumbnailsAskForAPreview)
{
    addThree();
    list->setReadOnlyMode(true);
    TLImageButton* b = list->deleteButtonArray()[1];
    // In read-only mode the button grows to cover the whole thumbnail and turns fully transparent,
    // so a tap anywhere on the picture reaches it.
    EXPECT_EQ(b->frame(), list->imageViewArray()[1]->frame());
    EXPECT_EQ(b->alpha(), 0);
    // The same handler as for a delete: in read-only mode it reports the index, here 1, and leaves
    // all three pictures in place.
    list->tapDeleteImageButton(b);
    EXPECT_EQ(removals.previews, std::vector<long>{1});
    EXPECT_EQ(list->imageObjectsArray().size(), 3u);
    list->setReadOnlyMode(false);
    // `b` was fetched before the mode changed back, so the switch has to keep the button objects
    // and only change how they look.
    EXPECT_EQ(b->alpha(), 1);
}

TEST_F(ImageListFixture, TheFileDialogAddsOnlyTheFirstPictureAndNotBeyondTheLimit)
{
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << files.filePath(QStringLiteral("p%1.png").arg(i));
        // The widths are 10, 11 and 12, so the width of the attached picture tells which file was
        // taken.
        picture(Qt::red, 10 + i, 10).save(paths.back());
    }
    int asked = 0;
    // Stands in for the dialog. The nested press comes while the first is still being handled; if
    // it were not ignored, it would call this chooser again without end, and `asked` would pass 1.
    ImageListViewController::setFileChooser([&](ImageListViewController* l) {
        ++asked;
        l->addImageButtonPressed(nullptr);  // a second press while the dialog is up does nothing
        return paths;
    });
    list->addImageButtonPressed(nullptr);
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(list->imageObjectsArray().size(), 1u);
    EXPECT_EQ(list->imageObjectsArray()[0].picture->width(), 10);
    // The picking state has to be cleared once the chooser returns, or later presses would be
    // ignored too.
    EXPECT_FALSE(list->pickingImage());

    list->setImagesLimit(1);
    list->addImageButtonPressed(nullptr);
    EXPECT_EQ(asked, 1) << "at the limit the dialog does not open";
    list->addImage(ImageListObject{});
    EXPECT_EQ(list->imageObjectsArray().size(), 1u) << "nothing to show, nothing added";
}

TEST_F(ImageListFixture, OversizedAndBrokenFilesAreRefusedWithAMessage)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString key;
    };
    // The first case is only a PBM header announcing 20000 by 13000, which is 260 million pixels,
    // with no pixel data after it. To be called too large rather than unreadable, it has to be
    // judged by its announced size before decoding.
    const std::vector<Case> cases = {
        {"huge", QByteArray("P4\n20000 13000\n"), QStringLiteral("LBL_IMAGE_TOO_LARGE")},
        {"garbage", QByteArray("not a picture at all"), QStringLiteral("LBL_IMAGE_UNREADABLE")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.filePath(QString::fromLatin1(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        // The check below compares the whole list, so alerts from the case before must not remain.
        alerts.clear();
        ImageListViewController::setFileChooser([path](ImageListViewController*) { return QStringList{path}; });
        list->addImageButtonPressed(nullptr);
        EXPECT_EQ(alerts, QStringList{c.key});
        EXPECT_TRUE(list->imageObjectsArray().empty());
    }
}

TEST_F(ImageListFixture, StoredAttachmentsShowTheirFileOrAnEmptyPicture)
{
    QTemporaryDir images;
    // The images folder is a static setting shared with other tests; the old value is kept here
    // and put back at the end.
    const QString before = Image::imagesDirectory();
    Image::setImagesDirectory(images.path());
    picture(Qt::red, 12, 8).save(images.filePath(QStringLiteral("r1.png")));
    auto stored = facade->dataAccessor()->managedObjectContext()->insertNewObject<Image>();
    stored->setImageUrlStr(QStringLiteral("/elsewhere/entirely/r1.png"));
    EXPECT_EQ(imageDataOfImage(*stored).size(), QSize(12, 8)) << "the file of that name in the images folder";
    stored->setImageUrlStr(QStringLiteral("missing.png"));
    // A name with no file in the images folder gives a 10 by 10 picture instead of a null one. The
    // path with `..` below ends the same way, whereas an unset name gives a null picture.
    EXPECT_EQ(imageDataOfImage(*stored).size(), QSize(10, 10));
    stored->setImageUrlStr(QStringLiteral("../../etc/passwd"));
    EXPECT_EQ(imageDataOfImage(*stored).size(), QSize(10, 10));
    stored->setImageUrlStr(QString());
    EXPECT_TRUE(imageDataOfImage(*stored).isNull());
    list->addImage(ImageListObject::fromStored(stored));
    EXPECT_EQ(list->imageObjectsArray().size(), 1u);
    // This is a newly made wrapper around the same stored image, so the strip has to match entries
    // by what they wrap, not by the wrapper itself.
    list->deleteImage(ImageListObject::fromStored(stored));
    EXPECT_TRUE(list->imageObjectsArray().empty());
    Image::setImagesDirectory(before);
}

TEST_F(ImageListFixture, APdfFromTheFileDialogIsAttachedAsItsFirstPage)
{
    const QString path = files.filePath(QStringLiteral("scan.pdf"));
    {
        // The inner block ends the painter first and the writer after it, so the PDF is complete
        // on disk before the chooser hands out its path.
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
        // At 72 dots per inch one unit is one point, so the page of 200 by 100 points is expected
        // as about 200 by 100 pixels; the checks allow 2 for rounding.
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::green);
        writer.newPage();
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::red);
    }
    ImageListViewController::setFileChooser([path](ImageListViewController*) { return QStringList{path}; });
    list->addImageButtonPressed(nullptr);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_EQ(list->imageObjectsArray().size(), 1u);
    const QImage shown = *list->imageObjectsArray()[0].picture;
    EXPECT_NEAR(shown.width(), 200, 2);
    EXPECT_NEAR(shown.height(), 100, 2);
    // The centre pixel tells the pages apart: Qt::green has a green value of 255, while the red
    // second page has 0.
    EXPECT_GT(shown.pixelColor(100, 50).green(), 200) << "the first page";
}

TEST_F(ImageListFixture, AStoredPictureShowsFromItsFileOrFromTheRowOfAnOlderStore)
{
    QTemporaryDir images;
    const QString before = Image::imagesDirectory();
    Image::setImagesDirectory(images.path());
    // The three sizes in play differ, 14 by 9 for the file, 6 by 5 for the row and 10 by 10 for
    // the empty picture, so a size shows which source was used.
    auto written = facade->dataAccessor()->createImage(testsupport::jpegPicture(14, 9), 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(imageDataOfImage(*written).size(), QSize(14, 9));
    // Not yet moved to its file: the picture the row holds.
    auto old = facade->dataAccessor()->managedObjectContext()->insertNewObject<Image>();
    // No file name is set on this image. With picture data in the row it gives that picture, where
    // the same lookup without data gives a null one.
    old->setValueForKey(QStringLiteral("imageData"), testsupport::pictureData(6, 5, Qt::blue, "PNG"));
    EXPECT_EQ(imageDataOfImage(*old).size(), QSize(6, 5));
    Image::setImagesDirectory(before);
}

TEST_F(ImageListFixture, APictureThatCouldNotBeSavedIsToldOnce)
{
    // Two attachment fields (two forms): one alert.
    auto first = TransactionDataSelectorField::createWithViewController<AttachImagesField>(nullptr, &notices);
    auto second = TransactionDataSelectorField::createWithViewController<AttachImagesField>(nullptr, &notices);
    // Drops whatever was raised while the fields were made, so the count covers the notification
    // alone. Both fields stay alive to the end, so the failed write further down also has two
    // listeners.
    alerts.clear();
    facade->postNotificationName(tallora_events::ReceiptImageNotSaved, nullptr);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("LBL_RECEIPT_NOT_SAVED")});

    // From a real failed write: the images folder cannot be made.
    const QString blocker = files.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString before = Image::imagesDirectory();
    // `blocker` is a plain file, so no folder can be created beneath it and the write of the
    // receipt has to fail.
    Image::setImagesDirectory(blocker + QStringLiteral("/Images"));
    alerts.clear();
    auto account = facade->createCashAccountForUser(user, "Wallet", QString(), 10.0, "USD", 0, -1, true, false, {}, true, QString(), {},
                                                    std::nullopt, false);
    auto t = facade->createWithdrawTransactionForAccount(account, QString(), "Lunch", QString(), QString(), 5, std::nullopt, 5, 0,
                                                         Date::now(), {}, {}, QString(), {testsupport::jpegPicture()}, QString(), {},
                                                         QString());
    // A receipt that cannot be written does not stop the transaction: it is created all the same,
    // with no images, and the user gets one alert.
    ASSERT_TRUE(t);
    EXPECT_EQ(t->imagesCount(), 0u);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("LBL_RECEIPT_NOT_SAVED")});
    Image::setImagesDirectory(before);
    // The message needs a text of its own, so what is shown must not begin like a bare key.
    EXPECT_FALSE(LSTR(QStringLiteral("LBL_RECEIPT_NOT_SAVED")).startsWith(QStringLiteral("LBL_")));
}

TEST(PreviewItem, ACopyInAPrivateFolderIsRemovedWhenAsked)
{
    auto item = PreviewImageQuickLookObject::initWithOriginalImageObject(picture(Qt::red, 64, 48), QStringLiteral("Image 1"));
    ASSERT_NE(item, nullptr);
    const QString path = item->resolvedFileURL();
    EXPECT_TRUE(path.endsWith(QLatin1String(".jpg")));
    EXPECT_TRUE(QFileInfo::exists(path));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits. 0600 lets only the owner read and write the copy, and
    // 0700 below lets only the owner into the folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(PreviewImageQuickLookObject::previewFolder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(path).absolutePath(), PreviewImageQuickLookObject::previewFolder());
    EXPECT_EQ(item->previewItemTitle(), QStringLiteral("Image 1"));
    EXPECT_EQ(item->previewItemURL().toLocalFile(), path);

    // The icon: the file's icon first, the thumbnail once made.
    item->iconImage();
    PreviewImageQuickLookObject::waitForIcons(5000);
    // The thumbnail keeps the proportions of the 64 by 48 picture: 48 / 64 is 0.75, and 48 * 0.75
    // gives the height of 36.
    EXPECT_TRUE(testsupport::spinUntil([&] { return item->iconImage().width() == 48 && item->iconImage().height() == 36; }, 5s));

    item->manuallyDeleteFile();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The URL empties along with the file, so the item no longer points at a path that is gone.
    EXPECT_TRUE(item->previewItemURL().isEmpty());
    item->manuallyDeleteFile();  // again: nothing

    auto other = PreviewImageQuickLookObject::initWithOriginalImageObject(picture(Qt::blue), QStringLiteral("Image 2"));
    // The path is read before the reset, as the item cannot be asked afterwards. It differs from
    // the first one although that file is already gone.
    const QString otherPath = other->resolvedFileURL();
    EXPECT_NE(otherPath, path);
    other.reset();
    EXPECT_FALSE(QFileInfo::exists(otherPath)) << "releasing an item removes its file";
    // A null picture gives no item at all, so callers have to check the result.
    EXPECT_EQ(PreviewImageQuickLookObject::initWithOriginalImageObject(QImage(), QStringLiteral("none")), nullptr);
}

TEST_F(ImageListFixture, ThePreviewStepsThroughThePicturesAndRemovesItsFilesAtTheEnd)
{
    ImagePreviewPanel preview;
    preview.showImages({picture(Qt::red, 40, 30), picture(Qt::green, 50, 30)}, 0, window.get());
    ASSERT_EQ(preview.items().size(), 2u);
    EXPECT_TRUE(preview.isVisible());
    EXPECT_EQ(preview.items()[0]->previewItemTitle(), QStringLiteral("Image 1"));
    // Both paths are noted while the panel is open, because the checks after Escape need them.
    const QString first = preview.items()[0]->resolvedFileURL();
    const QString second = preview.items()[1]->resolvedFileURL();
    key(preview.window()->widget(), Qt::Key_Right);
    EXPECT_EQ(preview.currentIndex(), 1);
    key(preview.window()->widget(), Qt::Key_Right);
    EXPECT_EQ(preview.currentIndex(), 1) << "the last stays";
    key(preview.window()->widget(), Qt::Key_Left);
    EXPECT_EQ(preview.currentIndex(), 0);
    // Escape hides the panel and removes both files while `preview` itself is still alive, so the
    // cleanup belongs to closing and does not wait for the destructor.
    key(preview.window()->widget(), Qt::Key_Escape);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(second));
}
