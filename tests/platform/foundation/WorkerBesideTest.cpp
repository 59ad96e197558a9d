// A start's short worker begins on another core than the thread that made
// it, then may run on any core the program may use; with one core it runs
// there. Each case pins the test's thread to the cores it names.
#include "platform/foundation/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

cpu_set_t coresOf(const std::vector<int>& cores)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores)
        CPU_SET(c, &set);
    return set;
}

} // namespace

TEST(WorkerBeside, StartsOffItsMakersCoreThenMayRunOnAllOfThem)
{
    cpu_set_t process;
    ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
    std::vector<int> usable;
    for (int c = 0; c < CPU_SETSIZE && usable.size() < 2; ++c)
        if (CPU_ISSET(c, &process))
            usable.push_back(c);
    struct Case {
        const char* name;
        std::vector<int> cores;
    };
    std::vector<Case> cases = {{"one core", {usable.front()}}};
    if (usable.size() > 1)
        cases.push_back({"two cores", usable});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cpu_set_t mine = coresOf(c.cores);
        ASSERT_EQ(sched_setaffinity(0, sizeof mine, &mine), 0);
        cpu_set_t ran;
        CPU_ZERO(&ran);
        std::atomic<bool> done{false};
        {
            platform::WorkerBeside worker([&] {
                pthread_getaffinity_np(pthread_self(), sizeof ran, &ran);
                done = true;
            });
            const cpu_set_t& start = worker.startCores();
            if (c.cores.size() > 1) {
                // All but one of the maker's cores: the one it ran on.
                EXPECT_EQ(CPU_COUNT(&start), int(c.cores.size()) - 1);
                cpu_set_t inside;
                CPU_AND(&inside, &start, &mine);
                EXPECT_TRUE(CPU_EQUAL(&inside, &start));
            } else {
                EXPECT_EQ(CPU_COUNT(&start), 0);
            }
            worker.join();
            EXPECT_TRUE(done);
            worker.join();  // once waited for, at once
        }
        EXPECT_TRUE(CPU_EQUAL(&ran, &mine));
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof process, &process), 0);
}

// A worker that is not waited for is waited for when it goes.
TEST(WorkerBeside, GoingWaitsForTheWork)
{
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::thread releaser;
    {
        platform::WorkerBeside worker([&] {
            while (!release)
                std::this_thread::yield();
            done = true;
        });
        releaser = std::thread([&] { release = true; });
    }
    EXPECT_TRUE(done);
    releaser.join();
}
