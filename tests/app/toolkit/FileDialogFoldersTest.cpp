// Where the program's file dialogs open: the home folder first, then the
// folder last used for the same purpose while it still exists.
#include "app/toolkit/FileDialogFolders.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Follows the remembered folders of two purposes through one sequence of calls, where each check
// builds on what the earlier remember() calls stored. The folders lie in a temporary directory, so
// the test can remove one and see the start folder go back to home. The shared defaults are
// emptied first, so that nothing stored earlier answers for a purpose.
TEST(FileDialogFolders, HomeFirstThenTheLastFolderOfThePurpose)
{
    UserDefaults::standardUserDefaults()->removeAllObjects();
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString statements = place.filePath(QStringLiteral("statements"));
    ASSERT_TRUE(QDir().mkpath(statements));
    const QString file = statements + QStringLiteral("/march.ofx");
    // Creates an empty file, so the remembered path names a file that exists and its folder has to
    // be worked out.
    QFile(file).open(QIODevice::WriteOnly);

    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Import")), QDir::homePath()) << "never the working folder";
    FileDialogFolders::remember(QStringLiteral("Import"), file);
    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Import")), statements) << "the chosen file's folder";
    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Export")), QDir::homePath()) << "each purpose its own";
    FileDialogFolders::remember(QStringLiteral("Export"), place.path());
    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Export")), place.path()) << "a chosen folder is itself";
    FileDialogFolders::remember(QStringLiteral("Import"), QString());
    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Import")), statements) << "a cancelled dialog changes nothing";

    ASSERT_TRUE(QDir(statements).removeRecursively());
    EXPECT_EQ(FileDialogFolders::startFolder(QStringLiteral("Import")), QDir::homePath()) << "a folder that went is forgotten";
    // The temporary directory goes with this test, so no path into it may stay in the shared
    // defaults.
    UserDefaults::standardUserDefaults()->removeAllObjects();
}
