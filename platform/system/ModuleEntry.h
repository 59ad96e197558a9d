#pragma once
// A module the program loads on first use (a library kept beside ours, which
// no program links, so that a start does not pay for what it brings in).
#include <QString>

namespace platform {

// The address of symbol in the module at path, loaded now (each path once
// per process; later calls answer the same). Null when the module is absent,
// does not load or lacks the symbol, with one log line under tag saying
// which and why; *why (when given) then reads the same.
void* moduleEntry(const QString& path, const char* symbol, const char* tag, QString* why = nullptr);

// The path of a module kept beside libTalloraPlatform.so (the name alone
// when the loader does not tell where that library is).
QString platformModulePath(const QString& fileName);

} // namespace platform
