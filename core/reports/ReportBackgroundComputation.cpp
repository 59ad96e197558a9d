#include "core/reports/ReportBackgroundComputation.h"

#include "core/foundation/Logging.h"
#include "core/manager/TalloraManager.h"
#include "core/model/User.h"
#include "core/model/Budget.h"
#include "core/reports/CustomReport.h"
#include "platform/foundation/MainThread.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <future>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<int> gRunning{0};
std::mutex gHookMutex;
std::function<void()> gAfterSnapshot;
std::atomic<double> gLastHandOver{0};

const char kThreadName[] = "[Tallora] Custom report";

void nameThisThread()
{
    if (QThread* t = QThread::currentThread())
        t->setObjectName(QString::fromUtf8(kThreadName));
    // The system keeps 15 bytes of a thread's name.
    const QByteArray shortName = QByteArray(kThreadName).left(15);
    pthread_setname_np(pthread_self(), shortName.constData());
}

// What the background work needs of R, taken on the main thread.
struct Snapshot {
    ObjectID userID;
    qint64 type = 0, mainData = 0, chartType = 0, chartOptions = 0, breakdown = 0, period = 0;
    FiltersList filters;
    OptionalDate fromDate, toDate;
    TransactionsGroupPtr previousRoot;
    bool includeScheduled = false;
    std::optional<QString> sortingType;
};

// What goes back to R; failedOnly hands over state 4 and nothing else.
struct Results {
    bool failedOnly = false;
    int state = int(ReportState::PopulatingAsyncFailed);
    qint64 mainData = 0, type = 0;
    QString currency;
    Date fromDate, toDate;
    std::optional<QString> sortingType;
    ChartViewDataPtr chart;
    TransactionsGroupPtr root;
};

// Drops every reference into the worker's context; the identities stay so
// the main thread can put its own objects in their place.
void detachFromContext(const TransactionsGroupPtr& root)
{
    if (!root)
        return;
    for (TransactionsGroup* g : root->allGroups()) {
        if (std::dynamic_pointer_cast<ManagedObject>(g->groupObject())) {
            const auto id = g->groupObjectID();
            g->setGroupObject(nullptr);
            g->restoreGroupObjectID(id);
        }
        for (const auto& row : g->madeRows())
            row->budget.reset();
    }
}

// Puts the main context's objects in place of the identities.
void attachToContext(const TransactionsGroupPtr& root, ManagedObjectContext* context)
{
    if (!root || !context)
        return;
    for (TransactionsGroup* g : root->allGroups()) {
        if (!g->groupObject() && g->groupObjectID())
            g->setGroupObject(context->existingObjectWithID(*g->groupObjectID()));
        for (const auto& row : g->madeRows())
            if (row->budgetObjectID)
                row->budget = std::dynamic_pointer_cast<Budget>(context->existingObjectWithID(*row->budgetObjectID));
    }
}

// Whether nothing but the tree holds the groups and rows below g.
bool heldOnlyByTree(const TransactionsGroup& g)
{
    for (const auto& o : g.transactionsArray)
        if (o.use_count() > 1)
            return false;
    // A record made from the group's rows and held elsewhere (a cell) has
    // one more hold than the list here gives it.
    for (const auto& row : g.madeRows())
        if (row.use_count() > 2)
            return false;
    for (const auto& sub : g.subGroupesArray())
        if (sub.use_count() > 1 || !heldOnlyByTree(*sub))
            return false;
    return true;
}

// The results R held before a hand-over, on their way to the worker.
struct PreviousResults {
    TransactionsGroupPtr root;
    ChartViewDataPtr chart;
};

// The previous results when nothing else holds any part of them, cut from
// this context, for the worker to let go of (tens of thousands of rows take
// the main thread long to free); what is still held elsewhere stays whole
// and goes on the main thread.
PreviousResults releasableOnWorker(PreviousResults previous)
{
    PreviousResults out;
    if (previous.root && previous.root.use_count() == 1 && heldOnlyByTree(*previous.root)) {
        detachFromContext(previous.root);
        out.root = std::move(previous.root);
    }
    if (previous.chart && previous.chart.use_count() == 1)
        out.chart = std::move(previous.chart);
    return out;
}

// previousOut, when given, receives the results R held before, for
// releasableOnWorker once the new ones are shown.
void handOver(const std::weak_ptr<CustomReport>& weakReport, const std::weak_ptr<TLReportStateDelegate>& weakDelegate, bool hadDelegate,
              quint64 generation, Results results, PreviousResults* previousOut = nullptr)
{
    auto report = weakReport.lock();
    // A newer request of the same report hands its own results over.
    if (!report || report->requestGeneration() != generation)
        return;
    report->setState(results.state);
    if (!results.failedOnly) {
        report->setMainDataType(results.mainData);
        report->setPredefinedReportType(results.type);
        report->setCurrencyName(results.currency);
        report->setFromDate(results.fromDate);
        report->setToDate(results.toDate);
        attachToContext(results.root, report->managedObjectContext());
        // The new results come sorted by their kind; those R still holds are
        // replaced below, not sorted first (on this thread, for nothing).
        report->setReportSortingTypeOnly(results.sortingType);
        PreviousResults previous{report->transactionsRootGroup(), report->chartViewData()};
        report->setChartViewData(results.chart);
        report->setTransactionsRootGroup(results.root);
        if (previousOut) {
            if (previous.root != results.root)
                previousOut->root = std::move(previous.root);
            if (previous.chart != results.chart)
                previousOut->chart = std::move(previous.chart);
        }
    }
    if (hadDelegate)
        if (auto d = weakDelegate.lock())
            d->onReportStateChanged(report);
}

Results compute(TalloraManager& child, Snapshot& snap)
{
    Results out;
    out.failedOnly = true;
    ManagedObjectContext* context = child.dataAccessor()->managedObjectContext();
    auto user = std::dynamic_pointer_cast<User>(context->existingObjectWithID(snap.userID));
    if (!user)
        return out;
    std::shared_ptr<CustomReport> copy;
    try {
        for (const auto& f : snap.filters)
            f->setUser(user);
        CustomReportFields fields;
        fields.user = user;
        fields.predefinedReportType = snap.type;
        fields.mainDataType = snap.mainData;
        fields.filters = snap.filters;
        fields.chartType = snap.chartType;
        fields.chartOptions = snap.chartOptions;
        fields.chartBreakPeriod = snap.breakdown;
        fields.predefinedDatesPeriod = snap.period;
        fields.fromDate = snap.fromDate;
        fields.toDate = snap.toDate;
        fields.calculateData = true;
        fields.oldRootGroup = snap.previousRoot;
        fields.includeScheduledTransactions = snap.includeScheduled;
        copy = child.createReportForUser(fields);
    } catch (const std::exception& e) {
        logMessage("General", LogLevel::Info, "calculateDataForReportAsync %@", QString::fromUtf8(e.what()));
        return out;
    }
    if (!copy)
        return out;
    // The results are already sorted by the copy's kind (the same one,
    // after the first computation of R): only another kind sorts them again.
    if (snap.sortingType && snap.sortingType != copy->reportSortingType()) {
        try {
            copy->setReportSortingType(snap.sortingType);
        } catch (const std::exception& e) {
            logMessage("General", LogLevel::Info, "calculateDataForReportAsync %@", QString::fromUtf8(e.what()));
        }
    }
    if (copy->state() != int(ReportState::PopulatingAsyncFailed))
        copy->setState(int(ReportState::PopulateDone));
    out.failedOnly = false;
    out.state = copy->state();
    out.mainData = copy->mainDataType();
    out.type = copy->predefinedReportType();
    out.currency = copy->currencyName();
    out.fromDate = copy->fromDate().value_or(Date::distantPast());
    out.toDate = copy->toDate().value_or(Date::distantFuture());
    out.sortingType = copy->reportSortingType();
    out.chart = copy->chartViewData();
    out.root = copy->transactionsRootGroup();
    detachFromContext(out.root);
    return out;
}

} // namespace

void ReportBackgroundComputation::setAfterSnapshotHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    gAfterSnapshot = std::move(hook);
}

double ReportBackgroundComputation::lastHandOverSeconds()
{
    return gLastHandOver.load();
}

int ReportBackgroundComputation::runningCount()
{
    return gRunning.load();
}

bool ReportBackgroundComputation::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (gRunning.load() > 0 && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return gRunning.load() == 0;
}

void ReportBackgroundComputation::start(TalloraManager& facade, const std::shared_ptr<CustomReport>& report,
                                        const std::shared_ptr<TLReportStateDelegate>& delegate)
{
    report->setState(int(ReportState::PopulatingAsync));
    const quint64 generation = report->nextRequestGeneration();
    const std::weak_ptr<CustomReport> weakReport = report;
    const std::weak_ptr<TLReportStateDelegate> weakDelegate = delegate;
    const bool hadDelegate = delegate != nullptr;

    auto snap = std::make_shared<Snapshot>();
    if (auto user = report->user())
        snap->userID = user->objectID();
    snap->type = report->predefinedReportType();
    snap->mainData = report->mainDataType();
    snap->chartType = report->chartType();
    snap->chartOptions = report->chartOptions();
    snap->breakdown = report->breakdownPeriod();
    snap->period = report->predefinedDatesPeriod();
    for (const auto& f : report->filtersArray()) {
        auto c = f->copy();
        c->setUser(nullptr);
        snap->filters.push_back(c);
    }
    snap->fromDate = report->fromDate();
    snap->toDate = report->toDate();
    snap->previousRoot = report->transactionsRootGroup();
    snap->includeScheduled = report->includeSheduledTransactions();
    snap->sortingType = report->reportSortingType();

    auto failNow = [=] {
        platform::performOnMainThread([=] {
            Results failed;
            handOver(weakReport, weakDelegate, hadDelegate, generation, failed);
        });
    };
    Error error;
    std::shared_ptr<TalloraManager> child(facade.forkToChildManagedObjectContext(&error));
    if (!child) {
        logMessage("General", LogLevel::Info, "calculateDataForReportAsync %@", error.message);
        failNow();
        return;
    }
    child->disableExternalNotifications();
    child->disableDataSaving();

    ++gRunning;
    std::thread([child, snap, weakReport, weakDelegate, hadDelegate, generation]() mutable {
        nameThisThread();
        ManagedObjectContext* context = child->dataAccessor()->managedObjectContext();
        Results results;
        results.failedOnly = true;
        Error snapshotError;
        // The computation reads each page of its range once, statement after
        // statement: a small page cache keeps the trees' upper pages, and
        // the thread does not fill megabytes of fresh memory with pages it
        // never reads again (each new page of memory costs a fault).
        context->persistentStore()->exec("PRAGMA cache_size=-256");
        if (context->persistentStore()->beginReadSnapshot(&snapshotError)) {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> lock(gHookMutex);
                hook = gAfterSnapshot;
            }
            if (hook)
                hook();
            results = compute(*child, *snap);
        } else {
            logMessage("General", LogLevel::Info, "calculateDataForReportAsync %@", snapshotError.message);
        }
        snap.reset();
        // The worker waits until the main thread has taken the results; when
        // the main loop drops the call without running it, the promise is
        // broken and the wait ends all the same.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        auto previous = std::make_shared<PreviousResults>();
        platform::performOnMainThread([done, previous, weakReport, weakDelegate, hadDelegate, generation, results = std::move(results)]() mutable {
            QElapsedTimer spent;
            spent.start();
            PreviousResults held;
            handOver(weakReport, weakDelegate, hadDelegate, generation, std::move(results), &held);
            gLastHandOver.store(double(spent.nsecsElapsed()) / 1e9);
            // The previous results are sorted out in a later turn of the
            // main loop, after the new ones are shown.
            platform::performOnMainThread([done, previous, held = std::move(held)]() mutable {
                *previous = releasableOnWorker(std::move(held));
                done->set_value();
            });
        });
        done.reset();
        try {
            finished.get();
        } catch (const std::future_error&) {
        }
        // Written before the promise was kept (or never, when it broke).
        *previous = {};
        context->reset();
        context->persistentStore()->endReadSnapshot();
        // The secondary facade goes away on the main thread, where it was made.
        platform::performOnMainThread([child = std::move(child)]() mutable { child.reset(); });
        --gRunning;
    }).detach();
}
