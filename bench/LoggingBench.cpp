/*
 * Times the logging calls one by one: a message and a marker with logging switched off, the
 * formatter by itself, and a bare read of the flag as the floor for the two disabled calls. The
 * flag is shared by the whole process, so a benchmark that depends on it turns it off before its
 * loop and does not rely on the order in which they run.
 */
#include "core/foundation/Logging.h"

#include <benchmark/benchmark.h>

// With logging off a call must cost one flag test: nothing is formatted.
static void BM_logMessageOff(benchmark::State& state)
{
    enableLogs(false);
    const QString name = QStringLiteral("Checking account");
    for (auto _ : state) {
        logMessage("General", LogLevel::Info, "balance of %@ is %.2f after %d transactions", name, 1234.5, 42);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_logMessageOff);

static void BM_formatString(benchmark::State& state)
{
    const QString name = QStringLiteral("Checking account");
    for (auto _ : state) {
        auto s = tallora_log::formatString("balance of %@ is %.2f after %d transactions", {name, 1234.5, 42});
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_formatString);

static void BM_logMarkerOff(benchmark::State& state)
{
    enableLogs(false);
    for (auto _ : state) {
        logMarker("Initial sync");
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_logMarkerOff);

// The flag test alone, for comparison with the calls above.
static void BM_flagTestOnly(benchmark::State& state)
{
    enableLogs(false);
    int n = 0;
    for (auto _ : state) {
        if (tallora_log::sIsLogsEnabled)
            ++n;
        benchmark::ClobberMemory();
    }
    // Keeps n in use, so that the compiler cannot drop the counting as dead code.
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_flagTestOnly);
