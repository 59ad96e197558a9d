/*
 * Holds callbacks registered from elsewhere and lets the shell call them without knowing the code
 * behind them. Each sits in a function-local static built on first use, so registering works at
 * any point of start-up. With nothing registered, open answers false and the launch step is
 * skipped.
 */
#include "app/shell/PreferencesOpener.h"

#include "app/shell/ShellPeers.h"

namespace {
std::function<void(int)>& opener()
{
    static std::function<void(int)> fn;
    return fn;
}
std::function<bool(int)>& availability()
{
    static std::function<bool(int)> fn;
    return fn;
}
std::function<void()>& launchHook()
{
    static std::function<void()> fn;
    return fn;
}
std::function<void(std::function<void()>)>& quitHook()
{
    static std::function<void(std::function<void()>)> fn;
    return fn;
}
} // namespace

namespace PreferencesOpener {

void setBackupHooks(std::function<void()> atLaunch, std::function<void(std::function<void()>)> atQuit)
{
    launchHook() = std::move(atLaunch);
    quitHook() = std::move(atQuit);
}

void startBackupManager()
{
    if (launchHook())
        launchHook()();
}

void backupBeforeQuit(std::function<void()> done)
{
    // A registered hook takes over the duty to call done. Without one it runs here, so that
    // quitting still goes on.
    if (quitHook())
        quitHook()(std::move(done));
    else if (done)
        done();
}

void setOpener(std::function<void(int)> open, std::function<bool(int)> paneAvailable)
{
    // Copied, not moved, because the same callable is passed on below.
    opener() = open;
    availability() = std::move(paneAvailable);
    // The shell's menu items and buttons follow the window's registration.
    PreferencesWindow::setOpener(std::move(open));
}

bool isAvailable()
{
    return bool(opener());
}

bool isPaneAvailable(int pane)
{
    // A negative pane skips the test, and without a test every pane counts as available.
    return isAvailable() && (pane < 0 || !availability() || availability()(pane));
}

bool open(int pane)
{
    if (!isPaneAvailable(pane))
        return false;
    opener()(pane);
    return true;
}

} // namespace PreferencesOpener
