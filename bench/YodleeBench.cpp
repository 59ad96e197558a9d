// The Yodlee download on a realistic size, beside its baseline: a search of
// 10,000 transactions fetched from the proxy stand-in on 127.0.0.1 in pages
// of 500 over HTTPS, then converted into import records on a worker, with
// the longest stall of the main thread while it runs (a 1 ms timer that
// records the largest gap between its ticks); beside a plain JSON parse of
// the same 10,000 transaction objects.
#include "core/manager/FacadeClock.h"
#include "core/online/yodlee/YodleeBankService.h"
#include "platform/foundation/MainThread.h"
#include "MainLoopStall.h"
#include "YodleeTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTransactions = 10000;

YodleeTestServer& proxy()
{
    static YodleeTestServer* server = [] {
        auto* s = new YodleeTestServer();  // lives for the benchmark run
        s->addConsumer(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
        s->item(QStringLiteral("1"), {{"consumer", YodleeTestServer::kConsumerLogin}});
        s->call({{"cmd", "generate"}, {"id", "1"}, {"count", kTransactions}, {"account", 31}});
        return s;
    }();
    return *server;
}

struct Stalls {
    double longestGapMs = 0;
    double longestBusyMs = 0;  // main-thread CPU time within one gap
};

// Runs the main loop until done, keeping the longest gap between 1 ms ticks.
Stalls runMeasuringStalls(const std::function<bool()>& done)
{
    QElapsedTimer since;
    since.start();
    double cpuAtTick = bench_stall::threadCpuMs();
    Stalls out;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = bench_stall::threadCpuMs();
        out.longestGapMs = std::max(out.longestGapMs, double(since.nsecsElapsed()) / 1e6);
        out.longestBusyMs = std::max(out.longestBusyMs, cpu - cpuAtTick);
        cpuAtTick = cpu;
        since.restart();
    });
    tick.start(1);
    // The loop sleeps until its next event, as the program's does: the
    // overload with a time limit never waits, and a main thread that spins
    // is what a loaded machine pushes off its core for whole time slices.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return out;
}

QByteArray sameTransactionsAsJson()
{
    QJsonArray rows;
    for (int n = 0; n < kTransactions; ++n)
        rows.append(QJsonObject{{"viewKey", QJsonObject{{"transactionId", 900000 + n}}},
                                {"description", QJsonObject{{"description", QStringLiteral("Shop %1 &amp; co").arg(n)}}},
                                {"postDate", QStringLiteral("2026-05-%1T10:00:00-0000").arg(n % 28 + 1, 2, 10, QLatin1Char('0'))},
                                {"amount", QJsonObject{{"amount", 1 + n % 97}, {"currencyCode", "USD"}}},
                                {"transactionBaseType", n % 3 ? "debit" : "credit"},
                                {"status", QJsonObject{{"statusId", 1}}},
                                {"account", QJsonObject{{"itemAccountId", 31}}},
                                {"category", QJsonObject{{"categoryName", "Groceries"}}}});
    return QJsonDocument(QJsonObject{{"transactions", rows}}).toJson(QJsonDocument::Compact);
}

} // namespace

static void BM_YodleePagedSearchWithConversion(benchmark::State& state)
{
    if (!proxy().isRunning()) {
        state.SkipWithError("the proxy stand-in did not start");
        return;
    }
    static MainLoopClock clock;
    YIRequestHandler::setClock(&clock);
    double worstStall = 0;
    double worstBusy = 0;
    size_t converted = 0;
    for (auto _ : state) {
        YodleeBankService::resetProcessStateForTesting();
        auto service = std::make_shared<YodleeBankService>();
        service->setServiceUserLogin(YodleeTestServer::kConsumerLogin, YodleeTestServer::kConsumerPassword);
        bool done = false;
        FetchedTransactions records;
        service->refreshSessionIfNeeded(
            true,
            [&] {
                YIAPIRequestManager::SearchFilter filter;
                filter.itemAccountId = 31;
                filter.transactionStatusId = 1;
                service->yiManager()->executeUserSearchRequest(
                    service->yiSession()->cobTokenText(), service->yiSession()->consTokenText(), filter,
                    [&](const YITransactionSearchExecInfoPtr& info) {
                        QThreadPool::globalInstance()->start([&, list = info->transactionsDictsArray] {
                            auto out = YodleeBankService::convertTransactions(list, false);
                            platform::performOnMainThread([&, out = std::move(out)]() mutable {
                                records = std::move(out);
                                done = true;
                            });
                        });
                    },
                    [&](const YIError&) { done = true; });
            },
            [&](const YIError&) { done = true; });
        const Stalls stalls = runMeasuringStalls([&] { return done; });
        worstStall = std::max(worstStall, stalls.longestGapMs);
        worstBusy = std::max(worstBusy, stalls.longestBusyMs);
        converted = records.size();
    }
    YIRequestHandler::setClock(nullptr);
    state.counters["transactions"] = double(converted);
    state.counters["max_main_stall_ms"] = worstStall;
    state.counters["max_main_busy_ms"] = worstBusy;
}
BENCHMARK(BM_YodleePagedSearchWithConversion)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_YodleeSameBytesJsonParse(benchmark::State& state)
{
    const QByteArray bytes = sameTransactionsAsJson();
    size_t rows = 0;
    for (auto _ : state) {
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        rows = size_t(doc.object().value(QStringLiteral("transactions")).toArray().size());
        benchmark::DoNotOptimize(rows);
    }
    state.counters["transactions"] = double(rows);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_YodleeSameBytesJsonParse)->Unit(benchmark::kMillisecond);
