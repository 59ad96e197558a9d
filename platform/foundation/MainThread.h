#pragma once
// Main-thread dispatch over the Qt event loop: the one main run loop of the
// program and of the tests.
#include <functional>
#include <pthread.h>
#include <sched.h>

namespace platform {

// True on the thread that owns the QCoreApplication (or, before it exists,
// the thread that first asked).
bool isMainThread();

// Runs fn on the main thread: at once when already there and wait is true or
// when called from the main thread with wait; otherwise queued.
void performOnMainThread(std::function<void()> fn, bool waitUntilDone = false);

// Queues fn on the main thread's loop after the given delay in seconds.
void performAfterDelay(double seconds, std::function<void()> fn);

// A short worker that starts on another core than the thread that makes it,
// when the program may run on another, and may then run on any of the
// program's cores. A new thread that never sleeps otherwise waits its turn
// on its maker's core until the scheduler moves it, and is often done before
// it ever ran beside its maker. Waits for the work when it goes.
class WorkerBeside {
public:
    // Starts the work; throws std::system_error when no thread can be made.
    explicit WorkerBeside(std::function<void()> work);
    ~WorkerBeside();
    WorkerBeside(const WorkerBeside&) = delete;
    WorkerBeside& operator=(const WorkerBeside&) = delete;

    // Waits for the work; at once when it was waited for already.
    void join();
    // The cores the worker was started on (its maker's less the one it ran on).
    const cpu_set_t& startCores() const { return m_start; }

private:
    static void* run(void* self);
    std::function<void()> m_work;
    cpu_set_t m_allowed;
    cpu_set_t m_start;
    bool m_moved = false;
    bool m_running = false;
    pthread_t m_thread{};
};

} // namespace platform
