// Investments on the shared facade over a real store: the cost basis of one
// holding over 1k and 10k trades (computed afresh and read from its cache),
// the non-investment gain over an account of 50k transactions, a 50-symbol
// quote request against a local server, the refresh of 100 holdings, and the
// read and the append of a price-history file of 14k rows. Data is built
// outside the timed part.
#include "InvestmentBook.h"

#include "core/model/InvestmentEntities.h"
#include "core/investments/InvestmentsService.h"
#include "core/investments/StocksHelper.h"
#include "core/manager/TalloraManager.h"
#include "core/model/Account.h"
#include "core/model/TransactionKinds.h"
#include "core/model/User.h"
#include "platform/foundation/Configuration.h"
#include "platform/foundation/KeyedArchive.h"

#include "support/LocalHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

struct Book : bench_book::InvestmentBook {
    Book() : InvestmentBook(QStringLiteral("investbench")) {}
    // Records trades an hour apart in a pattern of two buys and one sell. The first three are buy
    // 5, buy 6, sell 7, which leaves 4 shares; every 21 trades add 56. The running count never
    // drops below zero, because each pair of buys outweighs the sell that follows it.
    std::shared_ptr<InvestmentHolding> holdingWithTrades(const QString& symbol, int trades)
    {
        auto h = service->createInvestmentHoldingForAccount(account, {}, {}, {}, {}, symbol, 0, 10);
        double shares = 0;
        for (int i = 0; i < trades; ++i) {
            const bool buy = i % 3 != 2;
            const double q = 5 + i % 7;
            if (buy)
                service->createInvestmentBuyTransactionForInvestmentWithGID({}, account, h, symbol, {}, Date(1600000000.0 + i * 3600.0), q,
                                                                            10 + i % 11, 0);
            else
                service->createInvestmentSellTransactionForInvestmentWithGID({}, account, h, symbol, {}, Date(1600000000.0 + i * 3600.0), q,
                                                                             10 + i % 13, 0);
            shares += buy ? q : -q;
        }
        // The holding gets the net of the loop, buys less sells, so its share count agrees with
        // the trades just recorded.
        h->setNumberOfShares(shares);
        return h;
    }
};

void BM_CostBasisCold(benchmark::State& state)
{
    Book book;
    auto h = book.holdingWithTrades(QStringLiteral("COLD"), int(state.range(0)));
    for (auto _ : state) {
        // Without the drop inside the loop, only the first pass would work the basis out and the
        // rest would read the cached value. The drop itself is part of the measured time.
        h->dropCachedCostBasis();
        benchmark::DoNotOptimize(h->costBasis());
    }
    // Counts trades as items, so the reported rate is trades per second and the runs over 1,000
    // and 10,000 trades can be compared directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CostBasisCold)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_CostBasisCached(benchmark::State& state)
{
    Book book;
    auto h = book.holdingWithTrades(QStringLiteral("HOT"), int(state.range(0)));
    // Fills the cache before timing starts, so that every pass of the loop is a cached read.
    h->costBasis();
    for (auto _ : state)
        benchmark::DoNotOptimize(h->costBasis());
}
// No unit is set, so the times are in nanoseconds, the library's default, unlike the cold runs,
// which are in microseconds.
BENCHMARK(BM_CostBasisCached)->Arg(1000)->Arg(10000);

void BM_NonInvestmentGain50k(benchmark::State& state)
{
    Book book;
    auto h = book.service->createInvestmentHoldingForAccount(book.account, {}, {}, {}, {}, QStringLiteral("DIV"), 10, 10);
    for (int i = 0; i < 50000; ++i) {
        std::shared_ptr<Transaction> t;
        if (i % 2)
            t = book.facade->dataAccessor()->createManagedObject<DepositTransaction>();
        else
            t = book.facade->dataAccessor()->createManagedObject<WithdrawTransaction>();
        t->setAmount(i % 2 ? 3.0 : -1.0);
        t->setStatus(2);
        t->setDate(Date(1600000000.0 + i * 60.0));
        // Multiples of ten are even, so the rows tagged with the symbol are all withdrawals: 5,000
        // of the 50,000, at -1.0 each. The other 45,000 carry no symbol and are there to be passed
        // over.
        if (i % 10 == 0)
            t->setInvestmentSymbol(QStringLiteral("DIV"));
        book.account->addTransactionsHistoryObject(t);
    }
    for (auto _ : state) {
        h->dropCachedNonInvestmentGain();
        benchmark::DoNotOptimize(h->nonInvestmentTransactionsGain());
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_NonInvestmentGain50k)->Unit(benchmark::kMillisecond);

// Waits on the main loop until done holds (bounded).
void spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Serves the same CSV to every request, one line a symbol: number 3 gives "SYM3,Company
// 3,1,1,13,USD". The caller owns the returned server and must clear the quote URL setting when
// finished with it.
LocalHttpServer* quoteServer(int symbols)
{
    QByteArray csv;
    for (int i = 0; i < symbols; ++i)
        csv += QStringLiteral("SYM%1,Company %1,1,1,%2,USD\n").arg(i).arg(10 + i).toUtf8();
    // The handler holds its own copy of the text, because it goes on answering after this function
    // has returned.
    auto* server = new LocalHttpServer([csv](int, const HttpRequest&) { return LocalHttpServer::response(200, csv, "text/csv"); });
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, server->baseUrl().toString());
    return server;
}

void BM_QuoteRequest50Symbols(benchmark::State& state)
{
    Book book;
    std::unique_ptr<LocalHttpServer> server(quoteServer(50));
    QStringList symbols;
    for (int i = 0; i < 50; ++i)
        symbols << QStringLiteral("SYM%1").arg(i);
    for (auto _ : state) {
        bool done = false;
        book.quotes->getStocksInfoWithSymbolsArray(symbols, QStringLiteral("USD"), 0, [&](const StockQuotes&) { done = true; });
        // Events are processed here until the callback sets done, so a pass covers the whole trip
        // from request to parsed answer.
        spinUntil([&] { return done; });
    }
    // Cleared while the server is still alive, so that no later benchmark is left with the address
    // of a server that has gone.
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, std::nullopt);
}
BENCHMARK(BM_QuoteRequest50Symbols)->Unit(benchmark::kMillisecond);

void BM_Refresh100Holdings(benchmark::State& state)
{
    Book book;
    // One line for each of the symbols SYM0 to SYM99 that the holdings below are given, with
    // prices from 10 to 109.
    std::unique_ptr<LocalHttpServer> server(quoteServer(100));
    for (int i = 0; i < 100; ++i)
        book.service->createInvestmentHoldingForAccount(book.account, {}, {}, {}, {}, QStringLiteral("SYM%1").arg(i), 10, 1);
    book.facade->saveData();
    int round = 0;
    for (auto _ : state) {
        // Every other round the prices differ, so holdings are written.
        for (const auto& h : book.account->investmentHoldings())
            h->setPricePerShare(++round % 2 ? 1.0 : h->pricePerShare());
        bool done = false;
        book.account->refreshHoldingsSharesPricesComplete([&] { done = true; });
        spinUntil([&] { return done; });
    }
    platform::setConfigurationValue(StocksHelper::kQuoteServiceURLKey, std::nullopt);
}
BENCHMARK(BM_Refresh100Holdings)->Unit(benchmark::kMillisecond);

// Builds a flat list in which a date and its price alternate, so 14,000 rows make 28,000 elements.
// Dates run a day apart from day 7000, and prices climb from 10.0 to 34.75 in steps of 0.25,
// starting again every 100 rows.
QVariantList historyRows(int rows)
{
    QVariantList a;
    for (int i = 0; i < rows; ++i)
        a << KeyedArchive::dateValue(Date(86400.0 * (7000 + i))) << 10.0 + i % 100 * 0.25;
    return a;
}

void BM_HistoryRead14k(benchmark::State& state)
{
    Book book;
    book.quotes->saveStocksHistoryToFileForSymbol(QStringLiteral("LONG"), historyRows(14000));
    for (auto _ : state)
        benchmark::DoNotOptimize(book.quotes->getStocksInfoHistoryFromCache(QStringLiteral("LONG")).size());
}
BENCHMARK(BM_HistoryRead14k)->Unit(benchmark::kMillisecond);

// Adding one day means loading the whole list, appending a pair and saving the whole list again,
// so the cost follows the length of the history and not the size of the addition.
void BM_HistoryAppendDay14k(benchmark::State& state)
{
    Book book;
    book.quotes->saveStocksHistoryToFileForSymbol(QStringLiteral("LONG"), historyRows(14000));
    for (auto _ : state) {
        QVariantList a = book.quotes->loadStocksHistoryFromFileForSymbol(QStringLiteral("LONG"));
        // The generated rows end at day 20999, so day 30000 lies after all of them and the list
        // stays in date order.
        a << KeyedArchive::dateValue(Date(86400.0 * 30000)) << 1.0;
        book.quotes->saveStocksHistoryToFileForSymbol(QStringLiteral("LONG"), a);
    }
}
BENCHMARK(BM_HistoryAppendDay14k)->Unit(benchmark::kMillisecond);

} // namespace
