/*
 * Settles the process-wide switches the web engine reads from its environment, so it has to run
 * before the application object and the first web view exist.
 */
#include "platform/web/WebEngineSetup.h"

#include <QCoreApplication>
#include <QStringList>
#include <QtGlobal>
#include <unistd.h>

namespace platform::web {

namespace {
bool sSandboxDisabled = false;
}

void prepareWebEngine(const WebEngineSetup& setup)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A debugging port would let any local process drive the pages.
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    // Other flags survive in their order: "--no-sandbox --foo" becomes "--foo".
    const QStringList flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& flag : flags)
        if (!flag.startsWith(QLatin1String("--remote-debugging")) && flag != QLatin1String("--no-sandbox"))
            kept << flag;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", kept.join(QLatin1Char(' ')).toLocal8Bit());
    // Never inherited from the environment.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    // Comes after the variable was cleared above, so a value found there now was set by this
    // process.
    if (setup.allowUnsandboxedAsRoot)
        runUnsandboxedAsRoot();
}

void runUnsandboxedAsRoot()
{
    // The effective user counts; for anyone but root the call changes nothing and the sandbox
    // stays on.
    if (::geteuid() != 0)
        return;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    sSandboxDisabled = true;
}

bool isSandboxDisabled()
{
    return sSandboxDisabled;
}

} // namespace platform::web
