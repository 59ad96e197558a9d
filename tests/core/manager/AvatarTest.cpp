// The side bar's user picture: the data folder, the fixed pictures, the
// one-day cache and the download from a local avatar service.
#include "core/foundation/FSHelper.h"
#include "core/foundation/MD5Addition.h"
#include "core/manager/FacadeSubsystems.h"
#include "core/manager/TalloraManager.h"
#include "core/manager/UserAvatar.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/UserDefaults.h"

#include "support/LocalHttpServer.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Encodes a one-colour picture as PNG in memory. Its 112 pixel sides match the size the download
// asks for, and a single colour lets the tests recognise the picture by one pixel.
QByteArray pngOf(QColor color)
{
    QImage image(112, 112, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Works with two users: a local one whose data folder is "0", and a syncing one with id 42 and a
// login. Only the second has a picture that can be cached and downloaded.
class AvatarTest : public ::testing::Test {
protected:
    // The folders and the clock are set before the shared manager is asked for, so that it works
    // on fresh, empty folders from the start.
    void SetUp() override
    {
        dataFolder = testsupport::freshFolder("avatar-data");
        FSHelper::setApplicationDataDirectory(dataFolder);
        UserDefaults::setStorageDirectory(testsupport::freshFolder("avatar-defaults"));
        TalloraManager::setClockForSharedManager(std::make_shared<ManualClock>());
        facade = TalloraManager::sharedManager();
        local = facade->getUser();
        syncing = facade->createUser();
        syncing->setSyncUserId(42);
        // The mixed letter case is deliberate input for the digest check in the download test.
        syncing->setSyncLogin("Someone@Example.org");
    }
    // These settings belong to the whole process, so each is put back; otherwise the next test
    // would inherit this one's folders, clock or service address.
    void TearDown() override
    {
        platform::setConfigurationValue("AvatarServiceBaseAddress", std::nullopt);
        TalloraManager::destroySharedManagerForTesting();
        TalloraManager::setClockForSharedManager(nullptr);
        FacadeSubsystems::reset();
        FSHelper::setApplicationDataDirectory(QString());
        UserDefaults::setStorageDirectory(QString());
    }
    // Moves the file's modification time back, since that time decides whether the picture is
    // outdated: 23 hours become 82800 seconds. Qt sets a file time only on an open file, and
    // ReadWrite leaves the contents in place. A failed ASSERT here ends only this helper, not the
    // calling test.
    void ageCachedFile(double hours)
    {
        QFile file(UserAvatar::avatarFilePath(syncing));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(qint64(-hours * 3600)),
                                     QFileDevice::FileModificationTime));
    }
    // The flag done tells an answer that has not come yet from one that failed.
    struct Outcome {
        bool done = false;
        bool succeeded = false;
        QImage image;
    };
    // Both callbacks share ownership of the outcome, so an answer arriving after the wait has
    // given up still writes to live memory.
    Outcome download()
    {
        auto outcome = std::make_shared<Outcome>();
        UserAvatar::loadGravatarIcon(
            syncing, [outcome](const QImage& i) { *outcome = {true, true, i}; },
            [outcome] { *outcome = {true, false, {}}; });
        EXPECT_FALSE(outcome->done); // returns at once; the answer comes later
        EXPECT_TRUE(testsupport::spinUntil([&] { return outcome->done; }));
        return *outcome;
    }

    QString dataFolder;
    TalloraManager* facade = nullptr;
    std::shared_ptr<User> local, syncing;
};

} // namespace

TEST_F(AvatarTest, FoldersAndFixedPictures)
{
    EXPECT_EQ(UserAvatar::userDataFolderPath(local), dataFolder + "/0");
    EXPECT_TRUE(QFileInfo(dataFolder + "/0").isDir());
    EXPECT_EQ(UserAvatar::userDataFolderPath(syncing), dataFolder + "/42");

    const QImage anonymous(platform::resourcePath("images/avatar_anonymous.png"));
    const QImage large(platform::resourcePath("images/icon-large-transparent.png"));
    // Without this check a missing resource would go unnoticed, because two null images compare
    // equal.
    ASSERT_FALSE(anonymous.isNull());
    EXPECT_EQ(UserAvatar::avatarImage(local), anonymous);
    EXPECT_FALSE(UserAvatar::isAvatarImageOutdated(local));
    EXPECT_EQ(UserAvatar::avatarImage(syncing), large);
    EXPECT_TRUE(UserAvatar::isAvatarImageOutdated(syncing));
}

TEST_F(AvatarTest, CachedPictureIsFreshForADay)
{
    QImage picture(10, 10, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    UserAvatar::setAvatarImage(syncing, picture);
    EXPECT_EQ(UserAvatar::avatarImage(syncing).pixelColor(0, 0), QColor(Qt::red));
    EXPECT_FALSE(UserAvatar::isAvatarImageOutdated(syncing));
    // 23 and 25 hours lie on either side of the one-day limit.
    ageCachedFile(23);
    EXPECT_FALSE(UserAvatar::isAvatarImageOutdated(syncing));
    ageCachedFile(25);
    EXPECT_TRUE(UserAvatar::isAvatarImageOutdated(syncing));
    // Passing no picture deletes the cached file instead of storing an empty one.
    UserAvatar::setAvatarImage(syncing, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(UserAvatar::avatarFilePath(syncing)));
}

TEST_F(AvatarTest, DownloadsFromTheConfiguredServiceAndKeepsTheCacheOnFailure)
{
    const QByteArray blue = pngOf(Qt::blue);
    // Answers by request number: the first gets a real picture, the second status 404, and later
    // ones status 200 with text that cannot be decoded as an image. The last case shows that a
    // good status alone is not enough.
    LocalHttpServer server([&](int index, const HttpRequest&) -> std::optional<QByteArray> {
        switch (index) {
        case 0: return LocalHttpServer::response(200, blue, "image/png");
        case 1: return LocalHttpServer::response(404, "no such avatar");
        default: return LocalHttpServer::response(200, "<html>not a picture</html>", "text/html");
        }
    });
    platform::setConfigurationValue("AvatarServiceBaseAddress", server.baseUrl().toString());

    Outcome first = download();
    ASSERT_TRUE(first.succeeded);
    EXPECT_EQ(first.image.pixelColor(5, 5), QColor(Qt::blue));
    // Stops the test here if nothing was recorded, because the next check reads the first request.
    ASSERT_EQ(server.requestCount(), 1);
    // The digest is of the login exactly as stored (its letter case matters).
    EXPECT_EQ(server.requests()[0].target, "/avatar/" + stringFromMD5("Someone@Example.org") + "?s=112&d=404");
    EXPECT_NE(stringFromMD5("Someone@Example.org"), stringFromMD5("someone@example.org"));
    EXPECT_EQ(UserAvatar::avatarImage(syncing).pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_FALSE(UserAvatar::isAvatarImageOutdated(syncing));

    // "Not found" and an answer that is no picture both leave the cache alone.
    EXPECT_FALSE(download().succeeded);
    EXPECT_FALSE(download().succeeded);
    EXPECT_EQ(UserAvatar::avatarImage(syncing).pixelColor(5, 5), QColor(Qt::blue));

    // Without a login nothing is asked.
    syncing->setSyncLogin(QString());
    // The failure is still reported through the callback. The count stays at 3: one successful and
    // two failed downloads, with no request for the empty login.
    EXPECT_FALSE(download().succeeded);
    EXPECT_EQ(server.requestCount(), 3);
}
