#pragma once
// The background road of a report computation.
//
// On the main thread: the report R goes to state 2, a snapshot of its
// definition is taken (copied filters, dates, previous tree) and a secondary
// facade over a read-only context of its own is opened on the store file.
// On a worker thread ("[Tallora] Custom report"): that context holds one
// read snapshot for the whole computation, a copy C of the report is made
// and computed in it; nothing there can be saved. The results are stripped
// of every object of that context (group objects and row budgets keep only
// their store identities) and handed to the main thread, where they are put
// on R with the main context's objects in place. R's previous results are
// sorted out in a later turn of the main loop, once the new ones are shown:
// when nothing else holds them they go to the worker, which lets go of them.
// The worker waits for the hand-over; the main thread never waits for the
// worker. A hand-over from an older request of R is dropped. The child
// context is then reset and closed.
#include <functional>
#include <memory>

class CustomReport;
class TLReportStateDelegate;
class TalloraManager;

class ReportBackgroundComputation {
public:
    static void start(TalloraManager& facade, const std::shared_ptr<CustomReport>& report,
                      const std::shared_ptr<TLReportStateDelegate>& delegate);
    // Computations not finished yet (hand-over and clean-up included).
    static int runningCount();
    // Runs the main loop until no computation is running or the time is up.
    static bool waitUntilIdle(int timeoutMs);
    // Called on the worker once its read snapshot is taken, before the
    // computation (tests stage concurrent work there); none by default.
    static void setAfterSnapshotHook(std::function<void()> hook);
    // How long the main thread spent on the last hand-over, in seconds.
    static double lastHandOverSeconds();
};
