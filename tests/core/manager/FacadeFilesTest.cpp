/*
 * Checks how facade_files removes and moves files, using real files in fresh folders. Each test
 * lays out a small tree with touch, calls the function, and then looks at the disk. What must stay
 * counts as much as what must go: files of other kinds, the targets of links, and files whose name
 * is already taken at the destination.
 */
#include "core/manager/FacadeFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Parent folders are made first, since opening a file for writing does not create them. A failed
// ASSERT leaves only this helper, so the calling test still runs on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

TEST(FacadeFiles, RemovesOnlyImportableFilesInsideTheGivenFoldersNeverFollowingLinks)
{
    const QString data = testsupport::freshFolder("app-data");
    const QString outside = testsupport::freshFolder("users-own-documents");
    touch(data + "/statement.QIF");
    touch(data + "/nested/deeper/bank.ofx");
    touch(data + "/ipadTallora.sqlite");
    touch(data + "/notes.txt");
    touch(outside + "/my-own.csv");
    // If the walk went through this link, my-own.csv outside would be removed and the count would
    // be 4.
    ASSERT_TRUE(QFile::link(outside, data + "/link-to-outside"));
    ASSERT_TRUE(QFile::link(outside + "/my-own.csv", data + "/link.csv"));

    // Extensions match with or without a dot and in either case: "qif" finds statement.QIF and
    // ".OFX" finds bank.ofx.
    const int removed = facade_files::removeFilesWithExtensions({data}, {"qif", ".OFX", "csv"});

    EXPECT_EQ(removed, 3);  // the two statements and the link itself
    EXPECT_FALSE(QFileInfo::exists(data + "/statement.QIF"));
    EXPECT_FALSE(QFileInfo::exists(data + "/nested/deeper/bank.ofx"));
    // isSymLink looks at the link itself, whereas exists follows it to the target.
    EXPECT_FALSE(QFileInfo(data + "/link.csv").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(data + "/ipadTallora.sqlite"));
    EXPECT_TRUE(QFileInfo::exists(data + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/my-own.csv"));
}

TEST(FacadeFiles, NoExtensionsOrMissingFoldersRemoveNothing)
{
    const QString data = testsupport::freshFolder("app-data-2");
    touch(data + "/a.qif");
    // An empty list matches no file rather than every file.
    EXPECT_EQ(facade_files::removeFilesWithExtensions({data}, {}), 0);
    EXPECT_EQ(facade_files::removeFilesWithExtensions({data + "/missing", QString()}, {"qif"}), 0);
    EXPECT_TRUE(QFileInfo::exists(data + "/a.qif"));
}

TEST(FacadeFiles, MoveLeavesFilesWhoseTargetExists)
{
    const QString docs = testsupport::freshFolder("docs");
    const QString data = testsupport::freshFolder("data");
    touch(docs + "/ipadTallora.sqlite");
    touch(docs + "/CurrencyData.dat");
    touch(data + "/CurrencyData.dat");
    // The second name is not in docs and is passed over.
    facade_files::moveFiles(docs, data, {"ipadTallora.sqlite", "ipadTallora~.sqlite", "CurrencyData.dat"});
    EXPECT_TRUE(QFileInfo::exists(data + "/ipadTallora.sqlite"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/ipadTallora.sqlite"));
    EXPECT_TRUE(QFileInfo::exists(docs + "/CurrencyData.dat"));
}
