// Sync applies thousands of records, each with several dates in the sync text:
// the per-thread formatters must make writing and reading them cheap, on the
// main thread and on the sync thread at once.
#include "core/foundation/DateHelper.h"
#include "platform/foundation/DateExtensions.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void setRegion()
{
    static const bool once = [] {
        Locale::setCurrentLocaleOverride(QStringLiteral("de_DE"));
        TimeZone::setSystemTimeZoneOverride(QStringLiteral("Europe/Berlin"));
        return true;
    }();
    (void)once;
}

// 1000 instants spread over ten years, across daylight-saving changes.
const std::vector<Date>& instants()
{
    static const std::vector<Date> dates = [] {
        std::vector<Date> v;
        for (int i = 0; i < 1000; ++i)
            v.emplace_back(1262304000.0 + i * 315569.0 + (i % 60) * 61.0);
        return v;
    }();
    return dates;
}

const std::vector<QString>& syncTexts()
{
    static const std::vector<QString> texts = [] {
        std::vector<QString> v;
        for (const Date& d : instants())
            v.push_back(DateHelper::dateToSyncString(d));
        return v;
    }();
    return texts;
}

} // namespace

static void BM_dateToSyncString(benchmark::State& state)
{
    setRegion();
    const auto& dates = instants();
    size_t i = 0;
    for (auto _ : state) {
        QString s = DateHelper::dateToSyncString(dates[i++ % dates.size()]);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dateToSyncString)->Threads(1)->Threads(4);

static void BM_dateFromSyncString(benchmark::State& state)
{
    setRegion();
    const auto& texts = syncTexts();
    size_t i = 0;
    for (auto _ : state) {
        OptionalDate d = DateHelper::dateFromSyncString(texts[i++ % texts.size()]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dateFromSyncString)->Threads(1)->Threads(4);

// Texts from a device with a 12-hour clock take the fallback path.
static void BM_dateFromSyncStringTwelveHour(benchmark::State& state)
{
    setRegion();
    const QString text = QStringLiteral("2016-03-05 02:30:00 PM +0100");
    for (auto _ : state) {
        OptionalDate d = DateHelper::dateFromSyncString(text);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dateFromSyncStringTwelveHour);

// What a formatter made for every call would cost, for comparison.
static void BM_syncStringWithFormatterPerCall(benchmark::State& state)
{
    setRegion();
    const auto& dates = instants();
    size_t i = 0;
    for (auto _ : state) {
        DateFormatter f;
        f.setLocale(QStringLiteral("US"));
        f.setDateFormat(DateHelper::kSyncDateFormat);
        QString s = f.stringFromDate(dates[i++ % dates.size()]);
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_syncStringWithFormatterPerCall);

// The day arithmetic that budgets and reports run per transaction.
static void BM_timelessDateFromDate(benchmark::State& state)
{
    setRegion();
    const auto& dates = instants();
    size_t i = 0;
    for (auto _ : state) {
        Date d = DateHelper::timelessDateFromDate(dates[i++ % dates.size()]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_timelessDateFromDate);

static void BM_dateMonthStart(benchmark::State& state)
{
    setRegion();
    const auto& dates = instants();
    size_t i = 0;
    for (auto _ : state) {
        Date d = dateMonthStart(dates[i++ % dates.size()]);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_dateMonthStart);
