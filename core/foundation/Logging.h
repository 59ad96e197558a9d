#pragma once
// The library's exported logging functions: the switch the user turns on,
// stored in the user defaults, and the marker line. Messages themselves go
// through logMessage of the platform log sink, re-exported here.
//
// Callers never pass passwords, PINs, tokens, keys or other secrets.
#include "platform/foundation/LogSink.h"

extern "C" {
void initLogs();
bool isLogsEnabled();
void enableLogs(bool on);
void redirectLogsToFile();
void logMarker(const char* title);
}
