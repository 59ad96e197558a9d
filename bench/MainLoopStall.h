#pragma once
// A probe of main-loop stalls: a timer on the main loop that ticks every
// couple of milliseconds and keeps the longest gap between two of its ticks.
// Whatever holds the loop (a slot, a paint, a wait) shows as a long gap; a
// loop that keeps turning shows gaps near the interval.
//
// With TALLORA_BENCH_GAPS_MS set (say 16), every gap longer than that is
// written to stderr as "GAP <start> <end> cpu <ms>": its ends in
// milliseconds of the monotonic clock, the clock a profiler records with
// (perf record -k CLOCK_MONOTONIC), so that the samples of one long turn can
// be picked out of a profile, and the main thread's CPU time within it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace bench_stall {

// The CPU time the calling thread has used so far, in milliseconds. The CPU
// time within a gap between two ticks is the part the loop spent working;
// the rest of a long gap on a loaded machine is waiting for a core.
inline double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class MainLoopStall {
public:
    explicit MainLoopStall(int intervalMs = 2)
    {
        if (const char* gaps = std::getenv("TALLORA_BENCH_GAPS_MS"))
            reportOverMs_ = std::atof(gaps);
        timer_.setInterval(intervalMs);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        longestMs_ = 0;
        ticks_ = 0;
        gaps_.clear();
        clock_.start();
        lastMs_ = 0;
        lastCpuMs_ = threadCpuMs();
        longestCpuMs_ = 0;
        timer_.start();
    }
    // The gap up to now counts too: a stall at the very end is still a stall.
    void stop()
    {
        tick();
        timer_.stop();
    }

    double longestGapMs() const { return longestMs_; }
    // The main thread's own CPU time within that longest gap.
    double longestGapCpuMs() const { return longestCpuMs_; }
    int ticks() const { return ticks_; }

    // How long before stop() the longest gap ended (0: it ran up to stop()).
    double longestGapEndsBeforeStopMs() const
    {
        const Gap* longest = nullptr;
        for (const Gap& g : gaps_)
            if (!longest || g.ms > longest->ms)
                longest = &g;
        return longest ? lastMs_ - longest->endMs : 0;
    }

    struct Gap {
        double endMs = 0, ms = 0, cpuMs = 0;
    };
    // The gaps that ended within the last windowMs before stop(), longest
    // first: what the closing turns of a piece of work held the loop for.
    std::vector<Gap> gapsInLast(double windowMs) const
    {
        std::vector<Gap> out;
        for (const Gap& g : gaps_)
            if (g.endMs >= lastMs_ - windowMs)
                out.push_back(g);
        std::sort(out.begin(), out.end(), [](const Gap& a, const Gap& b) { return a.ms > b.ms; });
        return out;
    }

private:
    void tick()
    {
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        const double cpu = threadCpuMs();
        if (reportOverMs_ > 0 && now - lastMs_ > reportOverMs_) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const double end = double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
            std::fprintf(stderr, "GAP %.3f %.3f cpu %.3f\n", end - (now - lastMs_), end, cpu - lastCpuMs_);
        }
        if (now - lastMs_ > longestMs_) {
            longestMs_ = now - lastMs_;
            longestCpuMs_ = cpu - lastCpuMs_;
        }
        gaps_.push_back({now, now - lastMs_, cpu - lastCpuMs_});
        lastMs_ = now;
        lastCpuMs_ = cpu;
        ++ticks_;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double lastMs_ = 0;
    double longestMs_ = 0;
    double lastCpuMs_ = 0;
    double longestCpuMs_ = 0;
    int ticks_ = 0;
    double reportOverMs_ = 0;
    std::vector<Gap> gaps_;
};

// The longest stall of several measures, with the main thread's CPU time in it.
struct LongestStall {
    double ms = 0, cpuMs = 0;
    void take(const MainLoopStall& stall)
    {
        if (stall.longestGapMs() > ms) {
            ms = stall.longestGapMs();
            cpuMs = stall.longestGapCpuMs();
        }
    }
};

// Runs the main loop until done holds or the time is up; answers done.
inline bool spinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

} // namespace bench_stall
