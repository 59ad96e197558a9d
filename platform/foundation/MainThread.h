#pragma once
// Main-thread dispatch over the Qt event loop: the one main run loop of the
// program and of the tests.
#include <functional>

namespace platform {

// True on the thread that owns the QCoreApplication (or, before it exists,
// the thread that first asked).
bool isMainThread();

// Runs fn on the main thread: at once when already there and wait is true or
// when called from the main thread with wait; otherwise queued.
void performOnMainThread(std::function<void()> fn, bool waitUntilDone = false);

// Queues fn on the main thread's loop after the given delay in seconds.
void performAfterDelay(double seconds, std::function<void()> fn);

} // namespace platform
