/*
 * Deletes files by extension throughout folder trees and moves named files between two folders.
 * Both work file by file, so one that can't be handled doesn't stop the rest.
 */
#include "core/manager/FacadeFiles.h"

#include "core/foundation/Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace facade_files {

int removeFilesWithExtensions(const QStringList& folders, const QStringList& extensions)
{
    QSet<QString> wanted;
    for (const QString& e : extensions) {
        // Brings each entry to the form compared below: " .TXT" becomes "txt". Empty entries are
        // dropped, so files without an extension never match.
        QString ext = e.trimmed().toLower();
        if (ext.startsWith(QLatin1Char('.')))
            ext.remove(0, 1);
        if (!ext.isEmpty())
            wanted.insert(ext);
    }
    if (wanted.isEmpty())
        return 0;

    int removed = 0;
    for (const QString& folder : folders) {
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            continue;
        // No FollowSymlinks: a link to a folder elsewhere is never walked into.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // suffix() is the part after the last dot, so "a.tar.gz" is matched by "gz" and never
            // by "tar.gz".
            if (!wanted.contains(info.suffix().toLower()))
                continue;
            if (QFile::remove(path))
                ++removed;
            else
                logMessage("General", LogLevel::Info, "Can't remove file. %@", path);
        }
    }
    return removed;
}

void moveFiles(const QString& fromFolder, const QString& toFolder, const QStringList& names)
{
    for (const QString& name : names) {
        const QString from = QStringLiteral("%1/%2").arg(fromFolder, name);
        const QString to = QStringLiteral("%1/%2").arg(toFolder, name);
        // Checking the target first keeps an existing file from being replaced and makes a
        // repeated call harmless: files already moved are missing at the source.
        if (!QFileInfo::exists(from) || QFileInfo::exists(to))
            continue;
        QFile::rename(from, to);
    }
}

} // namespace facade_files
