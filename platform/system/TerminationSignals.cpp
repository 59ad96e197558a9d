/*
 * Carries termination signals from signal context into the Qt event loop. onTerminationSignal
 * writes to one end of a socket pair, a notifier on the other end wakes the loop, and its lambda
 * calls whatever function handlerSlot holds at that moment. The pair is made before the signal
 * handlers are registered, because they write to it.
 */
#include "platform/system/TerminationSignals.h"

#include "platform/foundation/LogSink.h"

#include <QSocketNotifier>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

int gPipe[2] = {-1, -1};

std::function<void(int)>& handlerSlot()
{
    static std::function<void(int)> h;
    return h;
}

extern "C" void onTerminationSignal(int number)
{
    // write can change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Async-signal-safe; a full pipe only means an ending is already pending.
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool TerminationSignals::install(std::function<void(int)> handler)
{
    handlerSlot() = std::move(handler);
    // An open pair means the notifier already exists; only the stored function needed replacing.
    if (gPipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPipe) != 0) {
        logMessage("General", LogLevel::Error, "Cannot set up the termination signals: %@", QString::fromLocal8Bit(std::strerror(errno)));
        // Back to -1, so that a later call tries the whole setup again.
        gPipe[0] = gPipe[1] = -1;
        return false;
    }
    ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
    // Lives as long as the process, like the handlers.
    auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        unsigned char byte = 0;
        // Takes one byte per wake-up; bytes still waiting make the notifier fire again.
        if (::read(gPipe[0], &byte, 1) != 1)
            return;
        logMessage("General", LogLevel::Info, "Signal %d received: ending.", int(byte));
        if (handlerSlot())
            handlerSlot()(int(byte));
    });
    bool ok = true;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction sa {};
        sa.sa_handler = onTerminationSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (::sigaction(number, &sa, nullptr) != 0)
            ok = false;
    }
    return ok;
}

} // namespace platform
