#include "platform/foundation/HeapPages.h"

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
bool gLooked = false;
uintptr_t gFrom = 0;     // the heap's first large page; 0: none to advise
uintptr_t gAdvised = 0;  // the end of the part advised so far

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
        if (const uintptr_t start = heapStart()) {
            gFrom = gAdvised = (start + kLargePage - 1) & ~(kLargePage - 1);
#if defined(__GLIBC__)
            mallopt(M_TOP_PAD, kGrowthStep);
#endif
        }
    }
    if (!gFrom)
        return;
    const uintptr_t end = uintptr_t(sbrk(0)) & ~(kLargePage - 1);
    if (end <= gAdvised)
        return;
    // The whole advised part again: one region of the heap, not one per call.
    if (madvise(reinterpret_cast<void*>(gFrom), end - gFrom, MADV_HUGEPAGE) == 0)
        gAdvised = end;
    else
        gFrom = 0;  // no such advice here: never asked again
#endif
}

} // namespace platform::heap
