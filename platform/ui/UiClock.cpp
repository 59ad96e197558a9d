/*
 * Runs delayed calls, frame tickers and animations against one clock that is either real or
 * stepped by hand. In real time each pending call has a single-shot QTimer and the tickers share a
 * frame timer; in manual time advance() drives both. An animation is a ticker that works out its
 * progress from the clock, so late or missed frames do not slow it down.
 */
#include "platform/ui/UiClock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ui {

namespace {
double realSeconds()
{
    static QElapsedTimer timer = [] { QElapsedTimer t; t.start(); return t; }();
    return timer.nsecsElapsed() / 1e9;
}
} // namespace

UiClock& UiClock::shared()
{
    static UiClock* clock = new UiClock;  // lives for the process: timers may fire at exit
    return *clock;
}

UiClock::UiClock()
{
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { tick(); });
}

double UiClock::now() const
{
    return manual_ ? manualNow_ : realSeconds();
}

int UiClock::schedule(double delay, std::function<void()> fn)
{
    const int id = nextId_++;
    // A negative delay counts as zero. The due time is recorded in real mode too, since setManual
    // and runDue rely on it.
    pending_[id] = {now() + std::max(0.0, delay), std::move(fn)};
    if (!manual_)
        arm(id, delay);
    return id;
}

void UiClock::arm(int id, double delay)
{
    // Rounds up to whole milliseconds, so a delay of 0.0101 s waits 11 ms rather than firing early
    // at 10.
    QTimer::singleShot(static_cast<int>(std::ceil(std::max(0.0, delay) * 1000)), this, [this, id] {
        auto it = pending_.find(id);
        // A cancelled call is no longer in the map, and in manual time the call stays pending for
        // advance() to run.
        if (it == pending_.end() || manual_)
            return;
        // Taken out of the map before it is called, so the function may freely schedule or cancel.
        auto fn = std::move(it->second.fn);
        pending_.erase(it);
        if (fn)
            fn();
    });
}

void UiClock::cancel(int id)
{
    pending_.erase(id);
}

int UiClock::addTicker(std::function<void()> fn)
{
    const int id = nextId_++;
    tickers_[id] = std::move(fn);
    updateFrameTimer();
    return id;
}

void UiClock::removeTicker(int id)
{
    tickers_.erase(id);
    updateFrameTimer();
}

void UiClock::setManual(bool manual)
{
    if (manual == manual_)
        return;
    if (manual) {
        manualNow_ = realSeconds();
        manual_ = true;
    } else {
        // Whatever was due in manual time runs from the main loop again.
        manual_ = false;
        // Shifts due times so that the remaining delay is kept: at manual time 10, a call due at
        // 12 becomes due at 52 if the real clock reads 50, and is armed for about 2 s.
        const double shift = realSeconds() - manualNow_;
        std::vector<int> ids;
        for (auto& [id, p] : pending_) {
            p.due += shift;
            ids.push_back(id);
        }
        for (int id : ids)
            arm(id, pending_[id].due - realSeconds());
    }
    updateFrameTimer();
}

void UiClock::advance(double seconds)
{
    if (!manual_)
        return;
    const double target = manualNow_ + std::max(0.0, seconds);
    runDue(target);
    manualNow_ = target;
    tick();
}

void UiClock::runDue(double upTo)
{
    for (;;) {
        auto next = pending_.end();
        // Picks the earliest due call; on a tie the lower id, scheduled first, wins. The search
        // restarts after each call, so one scheduled by a callback still runs in this step if it
        // falls due in time.
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.due <= upTo + 1e-12 && (next == pending_.end() || it->second.due < next->second.due))
                next = it;
        if (next == pending_.end())
            return;
        // The clock never steps back for a call that is already overdue.
        manualNow_ = std::max(manualNow_, next->second.due);
        auto fn = std::move(next->second.fn);
        pending_.erase(next);
        if (fn)
            fn();
    }
}

void UiClock::tick()
{
    // A ticker may add or remove tickers; run the ones present at the start.
    std::vector<int> ids;
    for (const auto& [id, fn] : tickers_)
        ids.push_back(id);
    for (int id : ids) {
        auto it = tickers_.find(id);
        if (it == tickers_.end())
            continue;
        // A copy keeps the function alive if the ticker removes itself.
        auto fn = it->second;
        fn();
    }
}

void UiClock::updateFrameTimer()
{
    const bool want = !manual_ && !tickers_.empty();
    if (want && !frameTimer_.isActive())
        frameTimer_.start();
    else if (!want && frameTimer_.isActive())
        frameTimer_.stop();
}

ClockAnimation::ClockAnimation(double seconds, QObject* parent) : QObject(parent), duration_(seconds) {}

ClockAnimation::~ClockAnimation()
{
    stop();
}

double ClockAnimation::ease(double t, Curve c)
{
    t = std::clamp(t, 0.0, 1.0);
    if (c == Curve::Linear)
        return t;
    // Smoothstep, flat at both ends: t = 0.25 gives 0.0625 * 2.5 = 0.15625, and t = 0.5 gives 0.5.
    return t * t * (3.0 - 2.0 * t);
}

double ClockAnimation::progress() const
{
    if (duration_ <= 0)
        return 1.0;
    return ease((UiClock::shared().now() - start_) / duration_, curve_);
}

void ClockAnimation::start()
{
    stop();
    start_ = UiClock::shared().now();
    ticker_ = UiClock::shared().addTicker([this] { step(); });
    if (frame_)
        frame_(duration_ <= 0 ? 1.0 : 0.0);
    // With no duration the animation finishes inside start(), without waiting for a frame.
    if (duration_ <= 0)
        step();
}

void ClockAnimation::stop()
{
    if (ticker_) {
        UiClock::shared().removeTicker(ticker_);
        ticker_ = 0;
    }
}

void ClockAnimation::step()
{
    const double p = progress();
    // A hair of tolerance: stepped times are sums of doubles.
    const bool done = duration_ <= 0 || UiClock::shared().now() - start_ >= duration_ - 1e-9;
    if (frame_)
        frame_(done ? 1.0 : p);
    if (done) {
        // Stopped before the end function runs, so that function may start the animation again.
        stop();
        if (didEnd_) {
            auto fn = didEnd_;
            fn();
        }
    }
}

} // namespace platform::ui
