// The investment screen over a real store: opening it on an account of 100
// holdings and 10k trades, beside the valuation calls alone (cost basis,
// gain and change of every holding, caches dropped each time); a price
// refresh of those 100 holdings with the screen on show, against a quote
// server on 127.0.0.1, with the longest main-loop stall beside that of the
// idle loop; and the price chart's series of five holdings x 14k history
// rows, beside reading those histories from their files. Data is built
// outside the timed part.
#include "InvestmentBook.h"
#include "MainLoopStall.h"

#include "app/accounts/investments/TLInvestmentAccountSummaryVC.h"
#include "app/accounts/investments/TLInvestmentAccountsViewController.h"
#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/SearchManager.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/ui/Window.h"
#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <QDir>
#include <benchmark/benchmark.h>

namespace {

struct Book : bench_book::InvestmentBook {
    explicit Book(int holdings, int tradesPerHolding) : InvestmentBook(QStringLiteral("invscreenbench"))
    {
        for (int h = 0; h < holdings; ++h) {
            const QString symbol = QStringLiteral("S%1").arg(h, 3, 10, QLatin1Char('0'));
            auto holding = service->createInvestmentHoldingForAccount(account, {}, {}, {}, {}, symbol, 0, 10 + h);
            double shares = 0;
            for (int i = 0; i < tradesPerHolding; ++i) {
                const double q = 5 + i % 7;
                service->createInvestmentBuyTransactionForInvestmentWithGID({}, account, holding, symbol, {}, Date(1600000000.0 + i * 3600.0),
                                                                            q, 10 + i % 11, 0);
                shares += q;
            }
            holding->setNumberOfShares(shares);
        }
        facade->saveData();
    }
    void dropCaches()
    {
        for (const auto& h : account->investmentHoldings()) {
            h->dropCachedCostBasis();
            h->dropCachedNonInvestmentGain();
        }
    }
};

void BM_ValuationOf100Holdings(benchmark::State& state)
{
    Book book(100, 100);
    for (auto _ : state) {
        book.dropCaches();
        double sum = 0;
        for (const auto& h : book.account->investmentHoldings())
            sum += h->costBasis() + h->gain() + h->changePercents() + h->totalPrice();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ValuationOf100Holdings)->Unit(benchmark::kMillisecond);

void BM_OpenScreenOn100HoldingsAnd10kTrades(benchmark::State& state)
{
    Book book(100, 100);
    for (auto _ : state) {
        book.dropCaches();
        auto screen = std::make_unique<TLInvestmentAccountsViewController>();
        screen->setSelectedAccount(book.account);
        benchmark::DoNotOptimize(screen->portfolioVC()->holdingsArray().size());
        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenScreenOn100HoldingsAnd10kTrades)->Unit(benchmark::kMillisecond);

// Turns the main loop for the milliseconds.
void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_RefreshOf100HoldingsOnTheScreen(benchmark::State& state)
{
    Book book(100, 100);
    // Every round the service answers other prices, so every holding changes.
    std::atomic<int> round{0};
    LocalHttpServer server([&round](int, const HttpRequest&) {
        QByteArray csv;
        const int r = round.load();
        for (int h = 0; h < 100; ++h)
            csv += QStringLiteral("S%1,Company,1,1,%2,USD\n").arg(h, 3, 10, QLatin1Char('0')).arg(20 + h + (r % 2) * 0.5).toUtf8();
        return LocalHttpServer::response(200, csv, "text/csv");
    });
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, server.baseUrl().toString());
    platform::ui::Window window(platform::ui::Rect{0, 0, 1120, 740});
    auto screen = std::make_unique<TLInvestmentAccountsViewController>();
    View* v = screen->view();
    v->setFrame(window.contentView()->bounds());
    window.contentView()->addSubview(v);
    window.makeKeyAndOrderFront();
    screen->setSelectedAccount(book.account);
    spinFor(500);
    // The open's own tail (the trades list's answer, the window's first
    // paint) is the open's: on a busy machine it can outlast the half second.
    book.facade->searchThreadsManager()->waitUntilIdle(20000);
    spinFor(200);
    window.contentView()->repaint();
    spinFor(100);

    // The first refresh after opening apart from the later ones: it is the
    // first to touch much of what the screen holds.
    double longest = 0, longestCpu = 0, idle = 0, first = -1, firstCpu = 0, later = 0;
    for (auto _ : state) {
        ++round;
        bench_stall::MainLoopStall stall;
        stall.start();
        screen->tapRepreshSharesPrices();
        QElapsedTimer t;
        t.start();
        while (screen->isRefreshingPrices() && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The rows rebuild 0.1 s and the chart 0.3 s after the holding events.
        spinFor(400);
        stall.stop();
        if (first < 0) {
            first = stall.longestGapMs();
            firstCpu = stall.longestGapCpuMs();
        } else {
            later = std::max(later, stall.longestGapMs());
        }
        if (stall.longestGapMs() > longest) {
            longest = stall.longestGapMs();
            longestCpu = stall.longestGapCpuMs();
        }
        state.PauseTiming();
        bench_stall::MainLoopStall quiet;
        quiet.start();
        spinFor(400);
        quiet.stop();
        idle = std::max(idle, quiet.longestGapMs());
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["longest_stall_cpu_ms"] = longestCpu;
    state.counters["idle_loop_stall_ms"] = idle;
    state.counters["first_refresh_stall_ms"] = first;
    state.counters["first_refresh_stall_cpu_ms"] = firstCpu;
    state.counters["later_refreshes_stall_ms"] = later;
    screen.reset();
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, std::nullopt);
}
BENCHMARK(BM_RefreshOf100HoldingsOnTheScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

struct Histories {
    Book book{5, 1};
    std::vector<std::shared_ptr<InvestmentHolding>> holdings;
    QStringList symbols;
    Histories()
    {
        for (const auto& h : book.account->investmentHoldings()) {
            h->setIsHistoricalPricesPerShareAvailableOnline(true);
            h->setIsHistoricalPricesPerShareConsistent(true);
            QVariantList rows;
            for (int i = 0; i < 14000; ++i)
                rows << KeyedArchive::dateValue(Date(86400.0 * (7000 + i))) << 10.0 + i % 100 * 0.25;
            book.quotes->saveStocksHistoryToFileForSymbol(h->symbol(), rows);
            holdings.push_back(h);
            symbols << h->symbol();
        }
    }
};

void BM_ReadFiveHistoriesOf14kRows(benchmark::State& state)
{
    Histories data;
    for (auto _ : state) {
        size_t n = 0;
        for (const QString& s : data.symbols)
            n += data.book.quotes->getStocksInfoHistoryFromCache(s).size();
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_ReadFiveHistoriesOf14kRows)->Unit(benchmark::kMillisecond);

void BM_ChartSeriesOfFiveHoldingsOf14kRows(benchmark::State& state)
{
    Histories data;
    QMap<QString, StockHistory> histories;
    for (const QString& s : data.symbols)
        histories.insert(s, data.book.quotes->getStocksInfoHistoryFromCache(s));
    for (auto _ : state)
        benchmark::DoNotOptimize(TLInvestmentAccountSummaryVC::seriesFor(data.holdings, histories, Date(86400.0 * 30000)).size());
}
BENCHMARK(BM_ChartSeriesOfFiveHoldingsOf14kRows)->Unit(benchmark::kMillisecond);

} // namespace
