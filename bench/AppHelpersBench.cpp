// Notification planning over many scheduled transactions, the occurrence
// search far from a schedule's first date, analytics hit building and the
// selection-title join.
#include "core/foundation/AnalyticsHelper.h"
#include "core/foundation/CreditCardFromatter.h"
#include "core/model/StringsHelper.h"
#include "core/foundation/TLUserNotificationsManager.h"
#include "platform/foundation/Calendar.h"
#include "platform/system/UserNotificationCenter.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Times single helper calls on inputs prepared before the loop, so that building them is not
// measured. This fixed moment stands in for the current time in planning and occurrence search,
// which keeps the work the same whatever day the program runs.
const Date kNow(1781000000);

std::vector<ScheduledOccurrencesPtr> schedules(int count)
{
    std::vector<ScheduledOccurrencesPtr> out;
    // Starts fall on five days, 3650 to 3654 days back, and units alternate between week (even)
    // and month (odd). The pattern repeats every ten entries, so 50 schedules give ten different
    // rhythms shared by five each.
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<RecurringSchedule>();
        // Started years ago, monthly or weekly, due at a few shared moments.
        s->firstExecuteDate = kNow.dateByAddingTimeInterval(-86400.0 * (3650 + (i % 5)));
        s->isRepeatable = true;
        s->duration = 1;
        s->durationUnits = (i % 2) ? CalendarUnitMonth : CalendarUnitWeekOfYear;
        s->description = QStringLiteral("Bill %1").arg(i);
        out.push_back(s);
    }
    return out;
}

void BM_PlanNotifications(benchmark::State& state)
{
    QTemporaryDir dir;
    // The plan is written to a temporary folder that goes away with the benchmark.
    platform::UserNotificationCenter::setPlanFilePath(dir.filePath(QStringLiteral("plan.json")));
    auto& m = TLUserNotificationsManager::sharedInstance();
    m.setClock([] { return kNow; });
    m.setCombineNotificationsSetting([] { return true; });
    const auto list = schedules(static_cast<int>(state.range(0)));
    m.setScheduledTransactionsSource([&] { return list; });
    for (auto _ : state)
        m.reScheduleNotifications();
    // The source captures the local list by reference, and the manager outlives this function, so
    // it must be cleared before the list is destroyed.
    m.setScheduledTransactionsSource({});
    platform::UserNotificationCenter::setPlanFilePath(QString());
}
BENCHMARK(BM_PlanNotifications)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_OccurrenceSearchFarFromStart(benchmark::State& state)
{
    RecurringSchedule s;
    // A daily schedule starting at 0 lies about 20,613 days before kNow (1781000000 / 86400), so a
    // search stepping day by day would show in the time. The window asked for is 31 days.
    s.firstExecuteDate = Date(0);
    s.isRepeatable = true;
    s.duration = 1;
    s.durationUnits = CalendarUnitDay;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.firstExecuteDateNum(kNow, kNow.dateByAddingTimeInterval(2678400)));
}
BENCHMARK(BM_OccurrenceSearchFarFromStart);

void BM_EventHit(benchmark::State& state)
{
    ProductionNetworkHandler h;
    const AnalyticsEvent e(QStringLiteral("Transaction"), QStringLiteral("saved"), QStringLiteral("Withdraw & split"), 3.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(h.createEventPayload(e, QStringLiteral("CID"), QStringLiteral("UA-1"), QStringLiteral("Tallora for Mac"), {}));
}
BENCHMARK(BM_EventHit);

void BM_SelectionTitle(benchmark::State& state)
{
    // The 200 names come to 3,490 characters before any separator, well above the 500 passed
    // below.
    StringsHelper::Names names;
    for (int i = 0; i < 200; ++i)
        names.push_back(QStringLiteral("Account number %1").arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(StringsHelper::smartFormatedObjectsList(names, 500));
}
BENCHMARK(BM_SelectionTitle);

void BM_CardFormatting(benchmark::State& state)
{
    // Typed with spaces between the groups, so the formatter gets more than bare digits.
    const QString typed = QStringLiteral("4111 1111 1111 1111");
    for (auto _ : state)
        benchmark::DoNotOptimize(secureFormattedCreditCardNumber(typed));
}
BENCHMARK(BM_CardFormatting);

} // namespace
