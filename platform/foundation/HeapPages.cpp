#include "platform/foundation/HeapPages.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform::heap {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
// The heap grows by this much beyond a request once a change asked: the
// part it grows by is advised before most of it is touched.
constexpr int kGrowthStep = 64 << 20;

std::mutex gMutex;
uintptr_t gStart = 0;     // the heap's first byte; 0: not known
uintptr_t gAdvised = 0;   // the end of the part advised so far
bool gLooked = false;
std::atomic<bool> gAnyAdvised{false};

uintptr_t heapStart()
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return 0;
    char line[512];
    uintptr_t start = 0;
    while (std::fgets(line, sizeof line, maps))
        if (std::strstr(line, "[heap]")) {
            start = uintptr_t(std::strtoull(line, nullptr, 16));
            break;
        }
    std::fclose(maps);
    return start;
}
#endif

} // namespace

void preferLargePages()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    std::lock_guard lock(gMutex);
    if (!gLooked) {
        gLooked = true;
        gStart = heapStart();
        gAdvised = (gStart + kLargePage - 1) & ~(kLargePage - 1);
#if defined(__GLIBC__)
        if (gStart)
            mallopt(M_TOP_PAD, kGrowthStep);
#endif
    }
    if (!gStart)
        return;
    const uintptr_t end = uintptr_t(sbrk(0)) & ~(kLargePage - 1);
    if (end <= gAdvised)
        return;
    // The whole advised part again: one region of the heap, not one per call.
    const uintptr_t from = (gStart + kLargePage - 1) & ~(kLargePage - 1);
    if (madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE) == 0) {
        gAdvised = end;
        gAnyAdvised = true;
    } else {
        // No such advice here (or no heap to give it to): never asked again.
        gStart = 0;
    }
#endif
}

bool hasAdvisedRegion()
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return gAnyAdvised.load();
#else
    return false;
#endif
}

} // namespace platform::heap
