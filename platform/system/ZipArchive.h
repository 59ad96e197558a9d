#pragma once
// Zip archives through the system's zip and unzip programs, run as child
// processes with argument lists (no shell), each waited for with a time
// limit. Every outcome is checked: the exit status, and for a new archive a
// full test of its contents.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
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

    // Told how far a tool has come as it says so (on the caller's thread), so
    // that a bar can follow a long run: zip the bytes packed so far (each
    // entry when done, and in steps of kZipProgressStep within a large one),
    // unzip -t the entries tested.
    using Progress = std::function<void(qint64 done)>;
    static constexpr qint64 kZipProgressStep = 1 << 20;

    // Zips the folder folderName (relative to workingFolder) with everything
    // below it into archive; symbolic links are stored as links, never followed.
    static bool zipFolder(const QString& workingFolder, const QString& folderName, const QString& archive, QString* error,
                          const Progress& bytesPacked = {});
    // unzip -t: every entry reads back with a good checksum.
    static bool testArchive(const QString& archive, QString* error, const Progress& entriesTested = {});
    // The entries with their kinds, from unzip -Z.
    static bool listArchive(const QString& archive, std::vector<ZipEntry>* entries, QString* error);
    // Unpacks into an existing folder, never overwriting a file there.
    static bool unzipArchive(const QString& archive, const QString& folder, QString* error);

    // Runs a program; its output in out, its error text in err. With
    // onOutput, its output is also handed over piece by piece as it comes.
    static int run(const QString& program, const QStringList& arguments, const QString& workingFolder, QByteArray* out, QString* err,
                   int timeoutMs, const std::function<void(const QByteArray& piece)>& onOutput = {});
};

} // namespace platform
