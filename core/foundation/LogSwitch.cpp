// The stored logging switch and the redirection of standard error into the
// log file in the user's Documents folder.
#include "core/foundation/Logging.h"

#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* const kLogsEnabledKey = "YI_REQUESTS_LOGS_ENABLED";
}

extern "C" void initLogs()
{
    tallora_log::sIsLogsEnabled = isLogsEnabled();
    if (tallora_log::sIsLogsEnabled)
        redirectLogsToFile();
}

extern "C" bool isLogsEnabled()
{
    return UserDefaults::standardUserDefaults()->boolForKey(QString::fromLatin1(kLogsEnabledKey));
}

extern "C" void enableLogs(bool on)
{
    if (on == tallora_log::sIsLogsEnabled)
        return;
    tallora_log::sIsLogsEnabled = on;
    UserDefaults::standardUserDefaults()->setBool(on, QString::fromLatin1(kLogsEnabledKey));
    if (on)
        redirectLogsToFile();
}

extern "C" void redirectLogsToFile()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
    const QString path = docs + QStringLiteral("/Logs-%1.txt").arg(stamp);
    logMessage("NSLog", LogLevel::Error, "\tLogs is ENABLED, redirect to '%@'", path);
    QDir().mkpath(docs);
    // The file is opened first and only then put in place of standard error
    // in one step, so a file that cannot be created leaves standard error
    // exactly as it was.
    // The log can hold the book's data ("log all data"): for its owner only.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::fchmod(fd, 0600);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        logMessage("NSLog", LogLevel::Error, "The log file '%@' cannot be opened (%@); logging stays on standard error", path, reason);
        return;
    }
    std::fflush(stderr);
    const bool moved = ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    if (!moved) {
        logMessage("NSLog", LogLevel::Error, "Standard error cannot be redirected to '%@'", path);
        return;
    }
    // The new file starts with the same line, so that it tells what it is.
    logMessage("NSLog", LogLevel::Error, "\tLogs is ENABLED, redirect to '%@'", path);
}
