/*
 * Passes callables to the thread that owns the QCoreApplication, by direct call, queued call or
 * timer, and runs single pieces of work on a pthread of their own. Queued and delayed calls run
 * only while that thread's event loop turns. A worker keeps a pointer to its WorkerBeside, whose
 * destructor joins before the members go.
 */
#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <system_error>

namespace platform {

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return true;
    return QThread::currentThread() == app->thread();
}

void performOnMainThread(std::function<void()> fn, bool waitUntilDone)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    // Handled apart because a blocking queued call to one's own thread would deadlock.
    if (isMainThread()) {
        if (waitUntilDone)
            fn();
        else
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn),
                              waitUntilDone ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void performAfterDelay(double seconds, std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    // Rounds to the nearest millisecond: 1.2346 s gives 1235.1, cut to 1235.
    const int ms = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000.0 + 0.5);
    if (isMainThread()) {
        QTimer::singleShot(ms, app, std::move(fn));
    } else {
        // The delay counts from when the main loop runs this task, not from the call.
        QMetaObject::invokeMethod(app, [ms, fn = std::move(fn)]() mutable {
            QTimer::singleShot(ms, QCoreApplication::instance(), std::move(fn));
        }, Qt::QueuedConnection);
    }
}

WorkerBeside::WorkerBeside(std::function<void()> work) : m_work(std::move(work))
{
    CPU_ZERO(&m_allowed);
    CPU_ZERO(&m_start);
    const int here = sched_getcpu();
    // With cores 0 to 3 allowed and the maker on 2, the worker starts on 0, 1 or 3; with one core
    // allowed, m_start stays empty and no affinity is set.
    if (here >= 0 && sched_getaffinity(0, sizeof m_allowed, &m_allowed) == 0 && CPU_ISSET(here, &m_allowed) && CPU_COUNT(&m_allowed) > 1) {
        m_start = m_allowed;
        CPU_CLR(here, &m_start);
        m_moved = true;
    }
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        if (m_moved && pthread_attr_setaffinity_np(&attr, sizeof m_start, &m_start) != 0)
            m_moved = false;
        rc = pthread_create(&m_thread, &attr, &WorkerBeside::run, this);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0 && m_moved) {
        // The cores may have been taken away meanwhile: anywhere, then.
        m_moved = false;
        rc = pthread_create(&m_thread, nullptr, &WorkerBeside::run, this);
    }
    if (rc != 0)
        throw std::system_error(rc, std::generic_category(), "WorkerBeside");
    // Set only once a thread exists, so join() never touches an unset handle or joins twice.
    m_running = true;
}

WorkerBeside::~WorkerBeside()
{
    join();
}

void WorkerBeside::join()
{
    if (!m_running)
        return;
    pthread_join(m_thread, nullptr);
    m_running = false;
}

void* WorkerBeside::run(void* self)
{
    auto* w = static_cast<WorkerBeside*>(self);
    // Started elsewhere: from here the scheduler may place it on any of them.
    if (w->m_moved)
        pthread_setaffinity_np(pthread_self(), sizeof w->m_allowed, &w->m_allowed);
    w->m_work();
    return nullptr;
}

} // namespace platform
