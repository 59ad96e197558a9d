/*
 * Implements the two clocks: one wraps QTimer on the Qt event loop, the other keeps a queue
 * ordered by due time that moves only when advance() is called. Both hand back a FacadeTimer,
 * through which the caller stops the timer; dropping that handle stops nothing, since the owner
 * object or the queue keeps the timer.
 */
#include "core/manager/FacadeClock.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

namespace {

class QtTimerHandle : public FacadeTimer {
public:
    explicit QtTimerHandle(QTimer* timer) : m_timer(timer) {}
    void invalidate() override
    {
        // The QPointer turns null once the QTimer is deleted, after a one-shot has fired or with
        // its clock, so a late or repeated call does nothing.
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
        }
        m_timer.clear();
    }
    bool isValid() const override { return m_timer && (m_timer->isActive()); }

private:
    QPointer<QTimer> m_timer;
};

// Rounds to the nearest millisecond: 1.5 gives 1500, while 0.0004 gives 0, which fires on the next
// pass of the event loop.
int toMilliseconds(double seconds)
{
    return seconds <= 0 ? 0 : static_cast<int>(std::lround(seconds * 1000.0));
}

} // namespace

MainLoopClock::MainLoopClock()
    : m_owner(std::make_unique<QObject>())
{
}

MainLoopClock::~MainLoopClock() = default;

FacadeTimerPtr MainLoopClock::singleShot(double seconds, std::function<void()> fn)
{
    // The parent ties the timer to the clock's lifetime; Qt requires parent and child to live in
    // one thread, so call this on the thread that made the clock.
    auto* timer = new QTimer(m_owner.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
        // Deletion waits until control is back in the event loop, so the timer and the captured fn
        // outlive the call below.
        timer->deleteLater();
        fn();
    });
    timer->start(toMilliseconds(seconds));
    return std::make_shared<QtTimerHandle>(timer);
}

FacadeTimerPtr MainLoopClock::repeating(double interval, std::function<void()> fn)
{
    auto* timer = new QTimer(m_owner.get());
    timer->setSingleShot(false);
    QObject::connect(timer, &QTimer::timeout, timer, std::move(fn));
    timer->start(toMilliseconds(interval));
    return std::make_shared<QtTimerHandle>(timer);
}

struct ManualClock::Timer : FacadeTimer {
    std::function<void()> fn;
    double interval = 0;  // 0 for a one-shot timer
    bool valid = true;
    void invalidate() override { valid = false; }
    bool isValid() const override { return valid; }
};

void ManualClock::schedule(const std::shared_ptr<Timer>& t, double at)
{
    // The rising number breaks ties, so timers due at the same time run in the order they were
    // queued.
    m_queue.emplace(std::make_pair(at, m_order++), t);
}

FacadeTimerPtr ManualClock::singleShot(double seconds, std::function<void()> fn)
{
    auto t = std::make_shared<Timer>();
    t->fn = std::move(fn);
    schedule(t, m_now + std::max(0.0, seconds));
    return t;
}

FacadeTimerPtr ManualClock::repeating(double interval, std::function<void()> fn)
{
    auto t = std::make_shared<Timer>();
    t->fn = std::move(fn);
    // An interval of 0 marks a one-shot, and a repeat without delay would keep advance() looping
    // forever, hence the floor of 0.001 s.
    t->interval = interval > 0 ? interval : 0.001;
    schedule(t, m_now + t->interval);
    return t;
}

void ManualClock::advance(double seconds)
{
    const double end = m_now + seconds;
    // Small tolerance so that 0.5 + 4.5 lands exactly on a timer due at 5.
    constexpr double eps = 1e-9;
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        if (it->first.first > end + eps)
            break;
        auto t = it->second;
        m_now = std::max(m_now, it->first.first);
        // Erased before fn runs, as fn may add timers to the queue; t keeps this one alive.
        m_queue.erase(it);
        if (!t->valid)
            continue;
        // Queued again before fn runs, so a handler can stop its own repetition through
        // invalidate(). With an interval of 2, advance(5) from 0 runs fn at 2 and 4 and leaves the
        // entry for 6.
        if (t->interval > 0)
            schedule(t, m_now + t->interval);
        else
            t->valid = false;
        t->fn();
    }
    m_now = end;
}

int ManualClock::pendingCount() const
{
    int n = 0;
    // Invalidated timers stay queued until their due time comes, so they are skipped here.
    for (const auto& [key, t] : m_queue)
        if (t->valid)
            ++n;
    return n;
}
