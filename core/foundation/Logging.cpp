/*
 * Writes a titled separator line to the log while logging is switched on.
 */
#include "core/foundation/Logging.h"

extern "C" void logMarker(const char* title)
{
    if (!tallora_log::sIsLogsEnabled)
        return;
    tallora_log::writeLine(QStringLiteral("---------- %1 ----------").arg(QString::fromUtf8(title ? title : "")));
}
