#pragma once
// The signals with which the system or the session asks a program to end
// (SIGTERM, SIGINT, SIGHUP) delivered as a call on the main thread, so that
// the program can end the ordinary way: its last work done, its files closed.
//
// The signal handler itself only writes the signal number into a pipe; the
// main loop reads it and calls the handler there.
#include <functional>

namespace platform {

class TerminationSignals {
public:
    // Installs the handlers once per process (main thread, with the
    // application object made). A later call replaces the handler. Answers
    // false when the pipe or a handler could not be set up.
    static bool install(std::function<void(int signalNumber)> handler);
};

} // namespace platform
