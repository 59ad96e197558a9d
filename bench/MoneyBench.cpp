// Money formatting with the shared, reconfigured formatters, parsing, and
// main-thread conversions while the exchange-rate worker sits in a fetch.
#include "core/foundation/CurrencyConverter.h"
#include "core/foundation/NumberFormatHelper.h"
#include "core/foundation/StringExtensions.h"
#include "platform/foundation/KeyedArchive.h"

#include <QDir>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

// Builds the same pseudo-random amounts on each run from a fixed seed, so that timings of
// different runs stay comparable. The unsigned multiplication is meant to wrap around.
std::vector<double> sampleAmounts(size_t n)
{
    std::vector<double> v(n);
    unsigned x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The remainder is a whole number of cents, moved down so that about half the amounts are
        // negative: 12345678 becomes 23456.78, 0 becomes -100000.00, and the largest, 19999999,
        // becomes 99999.99.
        v[i] = (static_cast<double>(x % 20000000) - 10000000.0) / 100.0;  // -100000.00 .. 100000.00
    }
    return v;
}

} // namespace

// 100k amounts through the display formatter, at the currency's digits.
static void BM_Format100kAmounts(benchmark::State& state)
{
    // The formatters are shared, so the locale is set here and not taken over from whichever
    // benchmark ran before.
    NumberFormatHelper::resetFormattersForLocale(QStringLiteral("en_US"));
    const std::vector<double> amounts = sampleAmounts(100000);
    const QString usd = QStringLiteral("USD");
    for (auto _ : state) {
        for (double a : amounts) {
            QString s = NumberFormatHelper::stringFromCurrencyNumber(a, usd);
            benchmark::DoNotOptimize(s);
        }
    }
    // Counts amounts and not passes, so the reported rate can be compared with that of the 1k
    // benchmark below.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(amounts.size()));
}
BENCHMARK(BM_Format100kAmounts)->Unit(benchmark::kMillisecond);

// The signed transaction-cell form in a comma-decimal locale.
static void BM_Format100kSignedAmountsDe(benchmark::State& state)
{
    NumberFormatHelper::resetFormattersForLocale(QStringLiteral("de_DE"));
    const std::vector<double> amounts = sampleAmounts(100000);
    const QString eur = QStringLiteral("EUR");
    for (auto _ : state) {
        for (double a : amounts) {
            QString s = NumberFormatHelper::stringFromCurrencyNumber(a, eur, true, true);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(amounts.size()));
    // Puts the shared formatters back to en_US, so that German separators do not leak into later
    // benchmarks.
    NumberFormatHelper::resetFormattersForLocale(QStringLiteral("en_US"));
}
BENCHMARK(BM_Format100kSignedAmountsDe)->Unit(benchmark::kMillisecond);

// What the cache saves: a formatter made for every amount (1k amounts).
static void BM_Format1kAmountsFormatterPerCall(benchmark::State& state)
{
    const std::vector<double> amounts = sampleAmounts(1000);
    for (auto _ : state) {
        for (double a : amounts) {
            // Made inside the inner loop on purpose: building the formatter and setting its digits
            // is the cost measured here.
            CurrencyNumberFormatter f(QStringLiteral("en_US"), true);
            f.setMinimumFractionDigits(2);
            f.setMaximumFractionDigits(2);
            QString s = f.stringFromNumber(a);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(amounts.size()));
}
BENCHMARK(BM_Format1kAmountsFormatterPerCall)->Unit(benchmark::kMillisecond);

// 100k typed texts back into numbers.
static void BM_Parse100kAmounts(benchmark::State& state)
{
    NumberFormatHelper::resetFormattersForLocale(QStringLiteral("en_US"));
    std::vector<QString> texts;
    // The texts come from the display formatter under the same locale, and are made before the
    // loop so that only parsing is timed.
    for (double a : sampleAmounts(100000))
        texts.push_back(NumberFormatHelper::stringFromCurrencyNumber(a, QStringLiteral("USD")));
    for (auto _ : state) {
        for (const QString& t : texts) {
            auto v = NumberFormatHelper::currencyNumberFromString(t);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_Parse100kAmounts)->Unit(benchmark::kMillisecond);

// Main-thread conversions while the updater and a background converter are
// both blocked inside a fetch: the conversions must not wait for them.
static void BM_ConvertOnMainThreadWhileFetching(benchmark::State& state)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/tallora-money-bench");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/CurrencyData.dat");
    QVariantMap rates{{"USD", 1.0}, {"EUR", 0.9}, {"GBP", 0.8}, {"JPY", 150.0}};
    // The rates are on disk before the converter is created with this path. They cover the four
    // currencies that the timed loop converts between.
    KeyedArchive::archiveRootObject({{QStringLiteral("currencyDict"), rates}}, file);

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int fetching = 0;
    CurrencyConverter::Options o;
    o.filePath = file;
    o.firstReloadDelay = -1;
    o.pollInterval = 0.01;
    o.watchReachability = false;
    // Counts itself in, wakes the benchmark, then blocks until release is set. Waiting gives up
    // the mutex, which lets the second fetch enter and count itself too. The lambda holds
    // references to locals, so the converter must be gone before they are.
    o.fetchRate = [&](const QString&) -> ExchangeRate {
        std::unique_lock lock(m);
        ++fetching;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return 1.5;
    };
    auto store = CurrencyConverter::create(o);
    // CAD here and AUD below are missing from the archived rates, so both need a fetch: one
    // through the updater, one on the background thread.
    store->updateCurrency(QStringLiteral("CAD"));
    auto background = std::async(std::launch::async, [&] {
        return store->convertCurrencyToCurencyAmount(QStringLiteral("AUD"), QStringLiteral("USD"), 1.0);
    });
    {
        // Timing may start only once both fetches are blocked; otherwise the first conversions
        // would run without the contention being measured.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return fetching == 2; });
    }

    const QString codes[] = {QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY"), QStringLiteral("USD")};
    double worst = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Walks through neighbouring pairs and wraps around: i = 0 converts EUR to GBP, i = 3
        // converts USD to EUR.
        auto r = store->convertCurrencyToCurencyAmount(codes[i % 4], codes[(i + 1) % 4], 100.0);
        // Keeps the slowest conversion as well, since the mean over many iterations would hide a
        // single long wait.
        worst = std::max(worst, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(r);
        ++i;
    }
    state.counters["worst_us"] = worst;
    {
        // Set under the mutex, so that a fetch which has just tested release and is about to sleep
        // cannot miss the wake-up.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The background task uses the store by reference, so it has to end before the store is reset.
    // The folder goes last, when the converter no longer exists.
    background.get();
    store.reset();
    QDir(folder).removeRecursively();
}
BENCHMARK(BM_ConvertOnMainThreadWhileFetching);

// The search fields' test over 10k payee names.
static void BM_ContainSubStringDecomposed10k(benchmark::State& state)
{
    std::vector<QString> names;
    for (int i = 0; i < 10000; ++i)
        names.push_back(QStringLiteral("Caf\u00e9 de la Gare %1 M\u00fcller").arg(i));
    // Lower case and without the umlaut, while the names hold a capital M and a u with diaeresis,
    // so a match needs both differences to be ignored.
    const QString needle = QStringLiteral("muller");
    for (auto _ : state) {
        int found = 0;
        for (const QString& n : names)
            found += containSubStringDecomposed(n, needle);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_ContainSubStringDecomposed10k)->Unit(benchmark::kMillisecond);
