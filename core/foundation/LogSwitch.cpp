// The stored logging switch and the redirection of standard error into the
// log file in the user's Documents folder.
#include "core/foundation/Logging.h"

#include "platform/foundation/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>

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
    logMessage("NSLog", 0, "\tLogs is ENABLED, redirect to '%@'", path);
    QDir().mkpath(docs);
    // Open the file first: if it cannot be opened standard error stays as it was.
    std::FILE* probe = std::fopen(QFile::encodeName(path).constData(), "a+");
    if (!probe) {
        logMessage("NSLog", 0, "Could not open the log file '%@'; logging stays on standard error", path);
        return;
    }
    std::fclose(probe);
    if (!std::freopen(QFile::encodeName(path).constData(), "a+", stderr)) {
        // freopen closed stderr on failure; put it back on the terminal.
        std::freopen("/dev/tty", "a", stderr);
    }
}
