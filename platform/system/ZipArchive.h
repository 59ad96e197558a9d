#pragma once
// Zip archives through the system's zip and unzip programs, run as child
// processes with argument lists (no shell), each waited for with a time
// limit. Every outcome is checked: the exit status, and for a new archive a
// full test of its contents.
#include <QString>
#include <QStringList>
#include <vector>

namespace platform {

struct ZipEntry {
    QString name;  // as stored: a relative path, folders ending in "/"
    QChar kind;    // '-' file, 'd' folder, 'l' symbolic link, other: devices and the like
};

class ZipArchive {
public:
    static QString zipProgram();    // /usr/bin/zip
    static QString unzipProgram();  // /usr/bin/unzip
    // Tests (and a test run) may point at other programs.
    static void setPrograms(const QString& zip, const QString& unzip);

    // Zips the folder folderName (relative to workingFolder) with everything
    // below it into archive; symbolic links are stored as links, never followed.
    static bool zipFolder(const QString& workingFolder, const QString& folderName, const QString& archive, QString* error);
    // unzip -t: every entry reads back with a good checksum.
    static bool testArchive(const QString& archive, QString* error);
    // The entries with their kinds, from unzip -Z.
    static bool listArchive(const QString& archive, std::vector<ZipEntry>* entries, QString* error);
    // Unpacks into an existing folder, never overwriting a file there.
    static bool unzipArchive(const QString& archive, const QString& folder, QString* error);

    // Runs a program; its output in out, its error text in err.
    static int run(const QString& program, const QStringList& arguments, const QString& workingFolder, QByteArray* out, QString* err,
                   int timeoutMs);
};

} // namespace platform
