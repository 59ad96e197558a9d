#pragma once
// Independent work over many items shared by a few threads: the items go in
// blocks, taken in turn by the calling thread and by helper threads started
// for the call (none when there is a single block). Each thread makes its
// own state once (a parser, say). Only the calling thread is asked, before
// each of its blocks, whether to go on (it alone may know of a cancel); once
// it says no, every thread stops at its next block and the call answers
// false after the helpers have ended. Items of blocks never taken are left
// as they were.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace parallel_blocks {

// The helpers worth starting beside the calling thread on this machine.
inline unsigned defaultHelpers()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? std::min(3u, cores - 1) : 0u;
}

// work(begin, end, state) for each block of items; makeState() gives each
// thread its state; goOn(nextItem) is asked by the calling thread only.
template <typename MakeState, typename Work, typename GoOn>
bool forEachBlock(size_t items, size_t blockSize, unsigned helpers, MakeState makeState, Work work, GoOn goOn)
{
    blockSize = std::max<size_t>(1, blockSize);
    const size_t blocks = (items + blockSize - 1) / blockSize;
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    auto loop = [&](bool caller) {
        auto state = makeState();
        for (;;) {
            if (stopped.load(std::memory_order_acquire))
                return;
            const size_t at = next.load(std::memory_order_relaxed);
            if (at >= items)
                return;
            if (caller && !goOn(at)) {
                stopped.store(true, std::memory_order_release);
                return;
            }
            const size_t begin = next.fetch_add(blockSize, std::memory_order_relaxed);
            if (begin >= items)
                return;
            work(begin, std::min(items, begin + blockSize), state);
        }
    };
    std::vector<std::thread> threads;
    const size_t wanted = blocks > 1 ? std::min<size_t>(helpers, blocks - 1) : 0;
    threads.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i)
        threads.emplace_back(loop, false);
    loop(true);
    for (auto& t : threads)
        t.join();
    return !stopped.load();
}

} // namespace parallel_blocks
