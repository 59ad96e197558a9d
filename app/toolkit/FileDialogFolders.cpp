/*
 * Keeps one folder per purpose in the user defaults, and checks on reading that it still exists.
 */
#include "app/toolkit/FileDialogFolders.h"

#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString keyOf(const QString& purpose)
{
    return QStringLiteral("FILE_DIALOG_FOLDER_") + purpose;
}

} // namespace

QString FileDialogFolders::startFolder(const QString& purpose)
{
    const QString last = UserDefaults::standardUserDefaults()->objectForKey(keyOf(purpose)).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void FileDialogFolders::remember(const QString& purpose, const QString& chosenPath)
{
    if (chosenPath.isEmpty())
        return;
    const QFileInfo info(chosenPath);
    // A path that is no existing folder counts as a file, even one not yet written: /a/b.txt gives
    // /a.
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    UserDefaults::standardUserDefaults()->setObject(folder, keyOf(purpose));
}
