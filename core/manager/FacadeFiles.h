#pragma once
// File work of the facade that does not touch the store: clearing the files
// the application left in its own folders when all data is erased, and the
// move of old files into the data folder.
#include <QString>
#include <QStringList>

namespace facade_files {

// Removes, in each of the given folders and their sub-folders, every file
// whose extension (compared without regard to case) is one of extensions.
// Only folders that belong to the application may be passed: the data and
// cache folders. Symbolic links are removed as links, never followed, so
// nothing outside those folders is touched. Each failure is logged
// ("Can't remove file. %@") and skipped. Answers the number of files removed.
int removeFilesWithExtensions(const QStringList& folders, const QStringList& extensions);

// Moves each named file from one folder to the same name in another; a file
// that is missing, or already present at the target, stays where it is.
void moveFiles(const QString& fromFolder, const QString& toFolder, const QStringList& names);

} // namespace facade_files
