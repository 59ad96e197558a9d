#include "core/manager/AfterTimers.h"

#include "platform/foundation/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>

namespace loop_turns {

namespace {

// The queue lives as a child of the application object: steps still queued
// when the application goes are dropped with it, not at exit.
class TurnQueue : public QObject {
public:
    explicit TurnQueue(QObject* parent) : QObject(parent), m_timer(this)
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { runOne(); });
    }

    void add(std::function<void()> fn, bool idle)
    {
        (idle ? m_idleSteps : m_steps).push_back(std::move(fn));
        if (!m_timer.isActive())
            m_timer.start();
    }

    int waiting() const { return int(m_steps.size() + m_idleSteps.size()); }

private:
    void runOne()
    {
        std::deque<std::function<void()>>& from = m_steps.empty() ? m_idleSteps : m_steps;
        if (from.empty())
            return;
        std::function<void()> step = std::move(from.front());
        from.pop_front();
        // Started before the step, so that a nested loop inside it can run
        // the next one; started again after it, so that the next waits for
        // the timers that fell due while this one ran.
        if (waiting() > 0)
            m_timer.start();
        step();
        if (waiting() > 0)
            m_timer.start();
    }

    QTimer m_timer;
    std::deque<std::function<void()>> m_steps;
    std::deque<std::function<void()>> m_idleSteps;
};

TurnQueue* turnQueue()
{
    static QPointer<TurnQueue> queue;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    if (!queue)
        queue = new TurnQueue(app);
    return queue;
}

void enqueue(std::function<void()> fn, bool idle = false)
{
    if (TurnQueue* queue = turnQueue())
        queue->add(std::move(fn), idle);
    else
        platform::performOnMainThread(std::move(fn));
}

} // namespace

void afterTimers(std::function<void()> fn, int delayMs)
{
    if (!QCoreApplication::instance())
        return platform::performOnMainThread(std::move(fn));
    if (!platform::isMainThread())
        return platform::performOnMainThread([fn = std::move(fn), delayMs]() mutable { afterTimers(std::move(fn), delayMs); });
    if (delayMs <= 0)
        return enqueue(std::move(fn));
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setInterval(delayMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)]() mutable {
        timer->deleteLater();
        enqueue(std::move(fn));
    });
    timer->start();
}

void whenIdle(std::function<void()> fn)
{
    if (!QCoreApplication::instance())
        return platform::performOnMainThread(std::move(fn));
    if (!platform::isMainThread())
        return platform::performOnMainThread([fn = std::move(fn)]() mutable { whenIdle(std::move(fn)); });
    enqueue(std::move(fn), true);
}

int stepsWaiting()
{
    TurnQueue* queue = platform::isMainThread() ? turnQueue() : nullptr;
    return queue ? queue->waiting() : 0;
}

} // namespace loop_turns
