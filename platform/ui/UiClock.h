#pragma once
// The one clock that animations, spinners and click timing read. On the real
// clock, timers run on the main loop and frame tickers about sixty times a
// second while any is registered. A test switches the clock to manual time
// and steps it: due timers fire in time order, each with the clock at its due
// time, and every ticker runs once at the end of the step. Main thread only.
#include <QObject>
#include <QTimer>
#include <functional>
#include <map>

namespace platform::ui {

class UiClock : public QObject {
    Q_OBJECT
public:
    static UiClock& shared();

    // Seconds since an arbitrary start; only differences mean anything.
    double now() const;

    // Runs fn once, delay seconds from now; the id cancels it.
    int schedule(double delay, std::function<void()> fn);
    void cancel(int id);
    // Runs fn on every frame until removed.
    int addTicker(std::function<void()> fn);
    void removeTicker(int id);
    bool hasTicker(int id) const { return tickers_.count(id) != 0; }

    // Manual time for tests: the clock stops at its present reading and moves
    // only through advance(). Switching back drops nothing still scheduled.
    void setManual(bool manual);
    bool isManual() const { return manual_; }
    void advance(double seconds);

private:
    UiClock();
    // Fires the pending call on the main loop after the delay (real time).
    void arm(int id, double delay);
    void runDue(double upTo);
    void tick();
    void updateFrameTimer();

    struct Pending {
        double due;
        std::function<void()> fn;
    };
    bool manual_ = false;
    double manualNow_ = 0;
    int nextId_ = 1;
    std::map<int, Pending> pending_;
    std::map<int, std::function<void()>> tickers_;
    QTimer frameTimer_;
};

// One run from 0 to 1 over a duration on the shared clock: each frame hands
// the eased progress to the frame function; at 1 the end function runs once.
class ClockAnimation : public QObject {
    Q_OBJECT
public:
    enum class Curve { EaseInOut, Linear };
    explicit ClockAnimation(double seconds, QObject* parent = nullptr);
    ~ClockAnimation() override;

    void setCurve(Curve c) { curve_ = c; }
    void setFrame(std::function<void(double)> fn) { frame_ = std::move(fn); }
    void setDidEnd(std::function<void()> fn) { didEnd_ = std::move(fn); }
    double duration() const { return duration_; }
    // Plays from 0; the first frame shows progress 0 at once.
    void start();
    // Stops where it is; the end function does not run.
    void stop();
    bool isRunning() const { return ticker_ != 0; }
    // The eased progress at the shared clock's present reading.
    double progress() const;

    static double ease(double t, Curve c);

private:
    void step();
    double duration_;
    double start_ = 0;
    int ticker_ = 0;
    Curve curve_ = Curve::EaseInOut;
    std::function<void(double)> frame_;
    std::function<void()> didEnd_;
};

} // namespace platform::ui
