// Cost of one post on the facade's event bus with 50 observers listening
// (25 internal, 25 external), delivered on the main thread.
#include "core/manager/EventBus.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

void BM_EventBusPost50Observers(benchmark::State& state)
{
    EventBus bus;
    std::array<int, 50> observers{};
    long long heard = 0;
    for (int i = 0; i < 50; ++i)
        bus.addObserver(&observers[i], QStringLiteral("Transaction created"),
                        [&heard](const Notification&) { ++heard; }, i % 2 == 0);
    // Observers of other events make the lookup realistic.
    std::array<int, 20> others{};
    for (int i = 0; i < 20; ++i)
        bus.addObserver(&others[i], QStringLiteral("Event %1").arg(i), [](const Notification&) {}, i % 2 == 0);

    const QString name = QStringLiteral("Transaction created");
    auto object = std::make_shared<Object>();
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i)
            bus.postNotificationName(name, object);
    }
    benchmark::DoNotOptimize(heard);
    state.SetItemsProcessed(state.iterations() * 100000);
    state.counters["ns_per_post"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 100000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EventBusPost50Observers)->Unit(benchmark::kMillisecond);

} // namespace
