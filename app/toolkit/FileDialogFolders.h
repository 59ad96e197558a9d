#pragma once
// Where a file dialog opens: the folder last used for the same purpose
// (importing, exporting, pictures, backups), else the user's home folder,
// never the folder the program happened to be started in.
#include <QString>

namespace FileDialogFolders {

// The folder to open a dialog of the purpose in; one that has gone since
// counts as never used.
QString startFolder(const QString& purpose);
// Remembers the folder of the chosen file (or the chosen folder itself).
void remember(const QString& purpose, const QString& chosenPath);

} // namespace FileDialogFolders
