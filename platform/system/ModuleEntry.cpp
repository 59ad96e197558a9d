#include "platform/system/ModuleEntry.h"
#include "platform/foundation/LogSink.h"

#include <QFile>
#include <QHash>
#include <dlfcn.h>
#include <mutex>

namespace platform {

namespace {

struct Loaded {
    void* entry = nullptr;
    QString why;
};

} // namespace

void* moduleEntry(const QString& path, const char* symbol, const char* tag, QString* why)
{
    static std::mutex lock;
    static QHash<QString, Loaded> loaded;
    std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.constFind(path + QLatin1Char('\n') + QLatin1String(symbol));
    if (found == loaded.constEnd()) {
        Loaded l;
        if (void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) {
            l.entry = ::dlsym(handle, symbol);
            if (!l.entry)
                l.why = QStringLiteral("the module %1 has no entry point %2").arg(path, QLatin1String(symbol));
        } else {
            const char* error = ::dlerror();
            l.why = QStringLiteral("the module %1 did not load: %2").arg(path, error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error"));
        }
        if (!l.entry)
            logMessage(tag, LogLevel::Error, "%@", l.why);
        found = loaded.insert(path + QLatin1Char('\n') + QLatin1String(symbol), l);
    }
    if (why)
        *why = found->why;
    return found->entry;
}

QString platformModulePath(const QString& fileName)
{
    static const char anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname)
        return fileName;
    const QString library = QString::fromLocal8Bit(info.dli_fname);
    return library.left(library.lastIndexOf(QLatin1Char('/')) + 1) + fileName;
}

} // namespace platform
