// The second aggregator on realistic sizes, each beside a JSON parse of the
// same bytes:
// - a 10,000-transaction list in pages of 1,000 from the test proxy on
//   127.0.0.1 (pinned HTTPS), converted into import records on a worker,
//   with the longest stall of the main loop while it runs;
// - a 20,000-bank list loaded from its cache file.
#include "core/foundation/FSHelper.h"
#include "core/online/saltedge/SaltEdgeBankService.h"
#include "platform/foundation/UserDefaults.h"
#include "MainLoopStall.h"
#include "SaltEdgeTestServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// Times two Salt Edge paths and, for scale, a bare JSON parse of similar data. One shared proxy is
// filled from row() on first use; the paged benchmark fetches from it, converts on a pool thread
// and posts the result back to the main loop, which a 1 ms timer watches meanwhile. The parse
// baseline builds its pages from the same row(), so both work on matching transactions. banks()
// likewise feeds both the cache file and its baseline. The data directory and the request
// manager's settings are process-wide, so they are set before the timed loops.
constexpr int kTransactions = 10000;
// Must divide kTransactions exactly: pageBytes() uses the integer quotient (10000 / 1000 = 10) as
// its page count, and a remainder would be dropped there.
constexpr int kPage = 1000;
constexpr int kBanks = 20000;
const QString kCustomer = QStringLiteral("BENCH-CUSTOMER-SECRET");
const QString kLogin = QStringLiteral("BENCH-LOGIN-SECRET");

// Fields are computed from id alone, so the proxy's data and the baseline's pages agree without
// being stored. Id 13 gives "100013", an amount of -14 and the date 2026-02-14. Days stop at 28,
// which keeps the date valid in every month.
QJsonObject row(int id)
{
    return {{"id", QString::number(100000 + id)},
            {"description", QStringLiteral("Card payment %1 at a shop with a long name").arg(id)},
            {"amount", -1.0 - (id % 97)},
            {"currency_code", "EUR"},
            {"made_on", QStringLiteral("2026-%1-%2").arg(1 + id % 12, 2, 10, QLatin1Char('0')).arg(1 + id % 28, 2, 10, QLatin1Char('0'))},
            {"category", "groceries"},
            {"extra", QJsonObject{{"payee", QStringLiteral("Shop %1").arg(id % 50)}, {"time", "10:15:00"}, {"record_number", "R1"}}}};
}

SaltEdgeTestServer& server()
{
    // The lambda runs once, on the first call; later calls get the same filled proxy, so the setup
    // must stay ahead of a benchmark's timed loop.
    static SaltEdgeTestServer* s = [] {
        auto* srv = new SaltEdgeTestServer();  // lives for the benchmark run
        // Setup goes from the outside in: the account names the login's secret, and the
        // transactions name the account's id 3001.
        srv->call({{"cmd", "add_customer"}, {"secret", kCustomer}});
        srv->call({{"cmd", "add_login"}, {"secret", kLogin}, {"id", "1"}});
        srv->call({{"cmd", "add_account"}, {"login_secret", kLogin}, {"account", QJsonObject{{"id", "3001"}, {"name", "Current"}}}});
        QJsonArray rows;
        for (int i = 0; i < kTransactions; ++i)
            rows.append(row(i));
        srv->call({{"cmd", "add_transactions"}, {"account_id", "3001"}, {"transactions", rows}});
        srv->call({{"cmd", "config"}, {"page_size", kPage}});
        // Pinning mode and app credentials are static settings of the request manager, made here
        // so that they are in place before a benchmark asks for a manager.
        SEAPIRequestManager::setSSLPinningMode(SEPinningMode::Certificate);
        SEAPIRequestManager::linkAppId(SaltEdgeTestServer::kAppId, SaltEdgeTestServer::kSecret);
        return srv;
    }();
    return *s;
}

// The same bytes the proxy sends: ten pages of 1,000 rows.
QList<QByteArray> pageBytes()
{
    QList<QByteArray> pages;
    for (int p = 0; p < kTransactions / kPage; ++p) {
        QJsonArray rows;
        for (int i = p * kPage; i < (p + 1) * kPage; ++i)
            rows.append(row(i));
        pages << QJsonDocument(QJsonObject{{"data", rows}, {"meta", QJsonObject{{"next_id", QString::number(p)}, {"next_page", "/x"}}}})
                     .toJson(QJsonDocument::Compact);
    }
    return pages;
}

// Calls server() first, so filling the proxy stays outside the timing. Time per iteration covers
// the whole trip: paged fetch, conversion and the hop back to the main thread.
void BM_TransactionsPagedWithConversion(benchmark::State& state)
{
    if (!server().isRunning()) {
        state.SkipWithError("test proxy not running");
        return;
    }
    auto client = SEAPIRequestManager::manager();
    client->linkCustomerSecret(kCustomer);
    // The worst values run across all iterations, while stall and busy below start again from zero
    // in each one.
    double worstStall = 0;
    double worstBusy = 0;
    size_t delivered = 0;
    for (auto _ : state) {
        // The callbacks write these locals by reference. That holds because the wait loop below
        // does not leave the iteration until done is set.
        bool done = false;
        std::shared_ptr<FetchedTransactions> records;
        QElapsedTimer sinceTick;
        sinceTick.start();
        double cpuAtTick = bench_stall::threadCpuMs();
        double stall = 0;
        double busy = 0;  // main-thread CPU time within one gap
        QTimer tick;
        // A 1 ms probe: a zero timer would keep the loop from ever sleeping.
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        // The gap between two ticks shows how long the loop was held up. If a handler blocks it
        // for 12 ms, the next tick comes late and records at least 12. An idle loop still shows
        // about 1 ms, the timer's own interval.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double cpu = bench_stall::threadCpuMs();
            // Nanoseconds divided by 1e6 keep the fraction: 12,300,000 ns becomes 12.3 ms, where
            // elapsed() would give whole milliseconds.
            stall = std::max(stall, double(sinceTick.nsecsElapsed()) / 1e6);
            // CPU time separates the thread's own work from waiting: a long gap with little CPU
            // means the thread slept or was not scheduled. One reading serves as the end of this
            // gap and the start of the next, so nothing is lost between them.
            busy = std::max(busy, cpu - cpuAtTick);
            cpuAtTick = cpu;
            sinceTick.restart();
        });
        // Started before the fetch, so work done inside the call itself counts towards the first
        // gap.
        tick.start();
        client->fetchFullTransactionsListForAccountId(
            QStringLiteral("3001"), kLogin,
            [&](const std::vector<SETransactionPtr>& list) {
                // The provider's own path: conversion on a worker, the result back on the main thread.
                const QString none = QStringLiteral("None");
                // The list is captured by copy because the callback's reference may be gone by the
                // time the worker runs; the shared pointers in it keep the transactions alive.
                QThreadPool::globalInstance()->start([&, list, none] {
                    auto out = std::make_shared<FetchedTransactions>();
                    for (const auto& t : list)
                        out->push_back(SaltEdgeBankService::SETransactionToFDITransaction(*t, QStringLiteral("Bank"), none, Date::now()));
                    // Queued to the application object, this runs from processEvents() on the main
                    // thread, so records, delivered and done are written there and not from the
                    // worker.
                    QMetaObject::invokeMethod(qApp, [&, out] {
                        // Kept past the measured stretch: freeing the records is the caller's.
                        records = out;
                        delivered = out->size();
                        done = true;
                    }, Qt::QueuedConnection);
                });
            },
            [&](const SEErrorPtr&) { done = true; });
        // Sleeping until the next event, as the program's loop does (see
        // the first aggregator's benchmark).
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        tick.stop();
        worstStall = std::max(worstStall, stall);
        worstBusy = std::max(worstBusy, busy);
    }
    state.counters["transactions"] = double(delivered);
    state.counters["longest_main_stall_ms"] = worstStall;
    state.counters["longest_main_busy_ms"] = worstBusy;
}
// A fixed count of five, so the worst stall is taken over the same number of fetches in every run.
BENCHMARK(BM_TransactionsPagedWithConversion)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_JsonParseOfTheSamePages(benchmark::State& state)
{
    // Built before the loop, so making the JSON is not timed.
    const QList<QByteArray> pages = pageBytes();
    for (auto _ : state) {
        qsizetype rows = 0;
        for (const QByteArray& p : pages)
            rows += QJsonDocument::fromJson(p).object().value(QStringLiteral("data")).toArray().size();
        // Uses the sum, so the compiler cannot drop the parsing as dead work.
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_JsonParseOfTheSamePages)->Unit(benchmark::kMillisecond);

std::vector<OnlineBankInfoPtr> banks()
{
    std::vector<OnlineBankInfoPtr> out;
    for (int i = 0; i < kBanks; ++i) {
        auto b = std::make_shared<OnlineBankInfo>();
        b->serviceId = SaltEdgeBankService::serviceIdentifier();
        b->name = QStringLiteral("Bank number %1 of the list").arg(i);
        b->code = QStringLiteral("bank_%1_xf").arg(i);
        b->countriesCodes = {QStringLiteral("XF")};
        b->homeUrl = QStringLiteral("https://bank%1.invalid/").arg(i);
        out.push_back(b);
    }
    return out;
}

void BM_BankListLoadsFromItsFile(benchmark::State& state)
{
    QTemporaryDir dir;
    // Points the data directory at the temporary folder before the service is created.
    FSHelper::setApplicationDataDirectory(dir.path());
    QFile f(dir.filePath(QStringLiteral("seBanks.dat")));
    f.open(QIODevice::WriteOnly);
    f.write(OnlineBankInfo::archiveBankList(banks()));
    // Closing flushes the buffered write, so the whole archive is on disk before the first load.
    f.close();
    auto defaults = UserDefaults::standardUserDefaults();
    defaults->setBool(true, QStringLiteral("SE_DAT_FILE_REWRITED_292"));
    auto service = std::make_shared<SaltEdgeBankService>();
    size_t loaded = 0;
    for (auto _ : state) {
        // Renewed in each iteration together with the cache reset, so a pass does not reuse the
        // list the previous one loaded.
        defaults->setObject(QVariant::fromValue(Date::now()), QStringLiteral("SE_BANKS_LAST_UPDATE_DATE"));
        SaltEdgeBankService::resetBankListCacheForTesting();
        // No event loop runs here, so the time covers what the call does before it returns. loaded
        // stays 0 unless the success callback has run.
        service->fetchBanksDataProviders([&](const std::vector<OnlineBankInfoPtr>& l) { loaded = l.size(); }, nullptr);
    }
    state.counters["banks"] = double(loaded);
    // Reset before dir goes out of scope and deletes its folder, so later code is not left with a
    // path that no longer exists.
    FSHelper::setApplicationDataDirectory(QString());
}
BENCHMARK(BM_BankListLoadsFromItsFile)->Unit(benchmark::kMillisecond);

void BM_JsonParseOfTheSameBankList(benchmark::State& state)
{
    QJsonArray list;
    // containerType and isBeta are written as constants because banks() does not set them; the
    // other fields come from the same records as the archive.
    for (const auto& b : banks())
        list.append(QJsonObject{{"serviceId", b->serviceId}, {"name", b->name}, {"code", b->code}, {"countriesCodes", QJsonArray{"XF"}},
                                {"containerType", 0}, {"homeUrl", b->homeUrl}, {"isBeta", false}});
    const QByteArray bytes = QJsonDocument(list).toJson(QJsonDocument::Compact);
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(bytes).array().size());
}
BENCHMARK(BM_JsonParseOfTheSameBankList)->Unit(benchmark::kMillisecond);

} // namespace
