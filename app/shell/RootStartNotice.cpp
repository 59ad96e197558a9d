/*
 * Decides whether a process with root rights goes on starting, and switches the web engine to its
 * mode without a sandbox only after that was agreed, by the environment variable or by the alert.
 * The caller has to end the start when confirmStart answers false.
 */
#include "app/shell/RootStartNotice.h"

#include "app/toolkit/TLAlertView.h"
#include "core/foundation/Logging.h"
#include "core/foundation/StringsLocalizer.h"
#include "platform/web/WebEngineSetup.h"

#include <unistd.h>

bool RootStartNotice::runsAsRoot()
{
    return ::geteuid() == 0;
}

bool RootStartNotice::confirmStart(bool asRoot)
{
    if (!asRoot)
        return true;
    // Only the exact value 1 counts: unset, empty or "true" all lead to the alert.
    if (qEnvironmentVariable("TALLORA_ALLOW_ROOT_WITHOUT_SANDBOX") == QLatin1String("1")) {
        logMessage("General", LogLevel::Info, "Started as root, agreed in advance: web pages run outside the engine's sandbox");
        platform::web::runUnsandboxedAsRoot();
        return true;
    }
    logMessage("General", LogLevel::Info, "Started as root: asking whether to go on with web pages outside the engine's sandbox");
    TLAlertView alert(LSTR(QStringLiteral("ALERT_RUNNING_AS_ROOT_TITLE")), LSTR(QStringLiteral("ALERT_RUNNING_AS_ROOT")), nullptr,
                      LSTR(QStringLiteral("MENU_TITLE_QUIT_TALLORA")), {LSTR(QStringLiteral("BTN_CONTINUE"))});
    // The cancel button (quit) answers 0, as does closing the alert.
    if (alert.show() != 1) {
        logMessage("General", LogLevel::Info, "Started as root: the user quit");
        return false;
    }
    // Reached only with answer 1, the continue button.
    platform::web::runUnsandboxedAsRoot();
    return true;
}
