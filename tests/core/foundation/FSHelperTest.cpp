/*
 * Checks the folders FSHelper names and creates, the modification time it reads from a file, and
 * the version comparisons of TLUtils. The folder tests work on real files in fresh folders from
 * the test support code. The data folder is a setting shared by the whole process, so each test
 * that redirects it ends by passing an empty path, which brings back the default.
 */
#include "core/foundation/FSHelper.h"
#include "core/foundation/TLUtils.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <optional>

namespace {
// Offers just the one method that userDataDirectory needs. An empty id stands for a user who has
// no sync id.
struct FakeUser {
    std::optional<qint64> id;
    std::optional<qint64> syncUserId() const { return id; }
};
} // namespace

TEST(FSHelper, FoldersMapOntoXdgLocations)
{
    const QString data = FSHelper::applicationDataDirectory();
    EXPECT_EQ(data, QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // Makes sure that the data folder lies in the test home, so the tests do not write into the
    // real user's folders.
    EXPECT_TRUE(data.startsWith(testsupport::testHome()));
    EXPECT_EQ(FSHelper::applicationRootDirectory(), QFileInfo(data).absolutePath());
    EXPECT_EQ(FSHelper::applicationDocumentsDirectory(), testsupport::testHome() + QStringLiteral("/Documents"));
    EXPECT_EQ(FSHelper::applicationTempDirectory(), QDir::tempPath());

    const QString other = testsupport::freshFolder(QStringLiteral("data"));
    FSHelper::setApplicationDataDirectory(other);
    EXPECT_EQ(FSHelper::applicationDataDirectory(), other);
    FSHelper::setApplicationDataDirectory(QString());
    EXPECT_EQ(FSHelper::applicationDataDirectory(), data);
}

// The result tells whether this call made the folder. It is false both when the folder was already
// there and when it could not be made, so false alone does not mean failure.
TEST(FSHelper, CreateDirectoryIfNotExit)
{
    const QString base = testsupport::freshFolder(QStringLiteral("mk"));
    EXPECT_FALSE(FSHelper::createDirectoryIfNotExit(base));  // already there
    // Three missing levels are created in one call.
    const QString deep = base + QStringLiteral("/a/b/c");
    EXPECT_TRUE(FSHelper::createDirectoryIfNotExit(deep));
    EXPECT_TRUE(QFileInfo(deep).isDir());
    const QString file = base + QStringLiteral("/plain");
    {
        // The inner block closes the file before its path is tried as a folder.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(FSHelper::createDirectoryIfNotExit(file));
    EXPECT_FALSE(FSHelper::createDirectoryIfNotExit(file + QStringLiteral("/below")));
    // The refused calls must leave the plain file in place.
    EXPECT_TRUE(QFileInfo(file).isFile());
}

TEST(FSHelper, ImagesAndUserFoldersAreCreatedOnDemand)
{
    FSHelper::setApplicationDataDirectory(testsupport::freshFolder(QStringLiteral("data")));
    const QString images = FSHelper::applicationImagesDirectory();
    EXPECT_EQ(images, FSHelper::applicationDataDirectory() + QStringLiteral("/Images"));
    // Removing the folder and asking again shows that it is created on every call when missing,
    // not just the first time.
    ASSERT_TRUE(QDir(images).removeRecursively());
    EXPECT_TRUE(QFileInfo(FSHelper::applicationImagesDirectory()).isDir());

    const QString a = FSHelper::userDataDirectory(std::make_shared<FakeUser>(FakeUser{12345}));
    const QString b = FSHelper::userDataDirectory(std::make_shared<FakeUser>(FakeUser{678}));
    // A user without an id gets the folder 0.
    const QString none = FSHelper::userDataDirectory(std::make_shared<FakeUser>(FakeUser{}));
    EXPECT_EQ(a, FSHelper::applicationDataDirectory() + QStringLiteral("/12345"));
    EXPECT_EQ(b, FSHelper::applicationDataDirectory() + QStringLiteral("/678"));
    EXPECT_EQ(none, FSHelper::applicationDataDirectory() + QStringLiteral("/0"));
    EXPECT_TRUE(QFileInfo(a).isDir());
    EXPECT_TRUE(QFileInfo(b).isDir());
    FSHelper::setApplicationDataDirectory(QString());
}

TEST(FSHelper, FileLastUpdateDate)
{
    const QString path = testsupport::freshFolder(QStringLiteral("mtime")) + QStringLiteral("/f.txt");
    EXPECT_FALSE(FSHelper::fileLastUpdateDate(path).has_value());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The time is set on a second opening with nothing written afterwards, since a write would
    // move it to the present. A whole number of seconds avoids rounding.
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    const auto d = FSHelper::fileLastUpdateDate(path);
    ASSERT_TRUE(d.has_value());
    EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), 1600000000.0);
}

TEST(TLUtils, VersionThresholds)
{
    EXPECT_TRUE(TLUtils::isMacOS14AndHigher(10, 14));
    EXPECT_TRUE(TLUtils::isMacOS14AndHigher(10, 15));
    EXPECT_FALSE(TLUtils::isMacOS14AndHigher(10, 13));
    // A major number of 11 gives false, so this is not a plain "10.14 or later" test.
    EXPECT_FALSE(TLUtils::isMacOS14AndHigher(11, 0));
    // The isMacOSX functions test a band with both ends: 1343 to 1349 belong to isMacOSX10, 1350
    // does not, and 1343 no longer counts for isMacOSX9. The AndHigher functions have only a lower
    // limit, such as 1504.
    EXPECT_TRUE(TLUtils::isMacOSX10(1343));
    EXPECT_TRUE(TLUtils::isMacOSX10(1349));
    EXPECT_FALSE(TLUtils::isMacOSX10(1350));
    EXPECT_TRUE(TLUtils::isMacOSX9(1265));
    EXPECT_FALSE(TLUtils::isMacOSX9(1343));
    EXPECT_TRUE(TLUtils::isMacOSX8(1187));
    EXPECT_TRUE(TLUtils::isMacOSX7(1138));
    EXPECT_FALSE(TLUtils::isMacOSX7(1187));
    EXPECT_FALSE(TLUtils::isMacOS12AndHigher(1503));
    EXPECT_TRUE(TLUtils::isMacOS12AndHigher(1504));
    // The running platform layer reports a current feature level.
    EXPECT_TRUE(TLUtils::isMacOS9AndHigher());
    EXPECT_TRUE(TLUtils::isMacOS12AndHigher());
    EXPECT_FALSE(TLUtils::isMacOSX10());
}
