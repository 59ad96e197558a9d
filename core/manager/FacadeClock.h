#pragma once
// Where the facade's periodic handlers get their time from. The program uses
// the Qt main loop (MainLoopClock); tests inject a ManualClock and move its
// time forward by hand, so that timers of minutes are checked without waiting.
#include "platform/foundation/Date.h"

#include <QObject>
#include <functional>
#include <map>
#include <memory>

// A started timer; invalidate() stops it (a one-shot one that has not fired
// yet never fires).
class FacadeTimer {
public:
    virtual ~FacadeTimer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};
using FacadeTimerPtr = std::shared_ptr<FacadeTimer>;

class FacadeClock {
public:
    virtual ~FacadeClock() = default;
    // Runs fn once, seconds from now, on the main thread.
    virtual FacadeTimerPtr singleShot(double seconds, std::function<void()> fn) = 0;
    // Runs fn every interval seconds on the main thread, the first time one
    // interval from now, until the timer is invalidated or the clock goes.
    virtual FacadeTimerPtr repeating(double interval, std::function<void()> fn) = 0;
    // The current point in time as this clock sees it; work that keeps dates
    // beside its timers reads "now" here, so a manual clock moves both.
    virtual Date currentDate() const { return Date::now(); }
};

// Timers on the Qt main run loop. Timers die with the clock.
class MainLoopClock : public FacadeClock {
public:
    MainLoopClock();
    ~MainLoopClock() override;
    FacadeTimerPtr singleShot(double seconds, std::function<void()> fn) override;
    FacadeTimerPtr repeating(double interval, std::function<void()> fn) override;

private:
    std::unique_ptr<QObject> m_owner;  // parent of every QTimer of this clock
};

// A clock whose time moves only when told. advance() runs every timer that
// falls due, in time order (ties in the order they were started), at its own
// due time, so a handler that starts further timers sees the right "now".
class ManualClock : public FacadeClock {
public:
    FacadeTimerPtr singleShot(double seconds, std::function<void()> fn) override;
    FacadeTimerPtr repeating(double interval, std::function<void()> fn) override;

    double now() const { return m_now; }
    // The date at time 0 of this clock (by default the moment it was made);
    // currentDate() is that date plus now().
    void setStartDate(const Date& date) { m_start = date; }
    Date currentDate() const override { return m_start.dateByAddingTimeInterval(m_now); }
    void advance(double seconds);
    // Number of timers still waiting.
    int pendingCount() const;

private:
    struct Timer;
    void schedule(const std::shared_ptr<Timer>& t, double at);
    double m_now = 0;
    Date m_start = Date::now();
    unsigned long long m_order = 0;
    std::multimap<std::pair<double, unsigned long long>, std::shared_ptr<Timer>> m_queue;
};
