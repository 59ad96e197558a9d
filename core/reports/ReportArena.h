#pragma once
// Memory for the many records one report computation makes (its value rows,
// the report rows and their categories), taken from the system in large
// blocks that the kernel may back with huge pages: filling a hundred
// thousand rows then costs a few page faults instead of one per 4 KiB. A
// record's memory is never given back on its own; the blocks go when the
// arena does, and every record made by makeShared holds the arena, so the
// blocks stay while any of them lives (on whatever thread lets go last).
// One thread allocates at a time.
//
// Blocks an arena lets go of wait in a process-wide pool (up to
// kPoolBytes) for the next arena: the pages of a block already touched cost
// no fault again, and a report computed again fills the memory of the one
// before instead of having the kernel clear new pages. Pooled blocks are
// marked free for the kernel, which may take their pages back under memory
// pressure; such pages come back cleared on their next use.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

class ReportArenaPool {
public:
    // At most this much memory waits in the pool; blocks beyond it are unmapped.
    static constexpr std::size_t kPoolBytes = std::size_t(512) << 20;

    struct Block {
        void* start = nullptr;      // as mapped
        std::size_t mapped = 0;     // as mapped
        char* aligned = nullptr;    // the usable part
        std::size_t size = 0;       // its length
    };

    static ReportArenaPool& shared()
    {
        static ReportArenaPool* pool = new ReportArenaPool;  // lives as long as the process; arenas die late
        return *pool;
    }
    // A pooled block of at least `size` usable bytes, the smallest such; none when no block fits.
    bool take(std::size_t size, Block* out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto best = m_blocks.end();
        for (auto it = m_blocks.begin(); it != m_blocks.end(); ++it)
            if (it->size >= size && (best == m_blocks.end() || it->size < best->size))
                best = it;
        if (best == m_blocks.end())
            return false;
        *out = *best;
        m_bytes -= best->mapped;
        m_blocks.erase(best);
        return true;
    }
    void give(const Block& block)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bytes + block.mapped <= kPoolBytes) {
                madvise(block.aligned, block.size, MADV_FREE);
                m_blocks.push_back(block);
                m_bytes += block.mapped;
                return;
            }
        }
        munmap(block.start, block.mapped);
    }
    std::size_t pooledBytes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    std::mutex m_mutex;
    std::vector<Block> m_blocks;
    std::size_t m_bytes = 0;
};

class ReportArena {
public:
    ReportArena() = default;
    ReportArena(const ReportArena&) = delete;
    ReportArena& operator=(const ReportArena&) = delete;
    ~ReportArena()
    {
        for (const auto& b : m_blocks)
            ReportArenaPool::shared().give(b);
    }

    void* allocate(std::size_t bytes, std::size_t align)
    {
        std::size_t at = (m_used + align - 1) & ~(align - 1);
        if (!m_block || at + bytes > m_size) {
            newBlock(bytes + align);
            at = (m_used + align - 1) & ~(align - 1);
        }
        m_used = at + bytes;
        return m_block + at;
    }

    // A shared object whose memory (and its count's) comes from the arena.
    template <typename T, typename... Args>
    static std::shared_ptr<T> makeShared(const std::shared_ptr<ReportArena>& arena, Args&&... args);

private:
    static constexpr std::size_t kHuge = std::size_t(2) << 20;

    void newBlock(std::size_t atLeast)
    {
        // Blocks grow from 2 MiB to 64 MiB, aligned to the huge page size.
        const std::size_t size = std::max(std::min(kHuge << m_blocks.size(), kHuge * 32), (atLeast + kHuge - 1) & ~(kHuge - 1));
        ReportArenaPool::Block b;
        if (!ReportArenaPool::shared().take(size, &b)) {
            void* start = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (start == MAP_FAILED)
                throw std::bad_alloc();
            b.start = start;
            b.mapped = size + kHuge;
            b.aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1));
            b.size = size;
            madvise(b.aligned, size, MADV_HUGEPAGE);
        }
        m_blocks.push_back(b);
        m_block = b.aligned;
        m_size = b.size;
        m_used = 0;
    }

    std::vector<ReportArenaPool::Block> m_blocks;
    char* m_block = nullptr;
    std::size_t m_size = 0, m_used = 0;
};

// A standard allocator over an arena; deallocation gives nothing back.
template <typename T>
class ReportArenaAllocator {
public:
    using value_type = T;
    explicit ReportArenaAllocator(std::shared_ptr<ReportArena> arena) : m_arena(std::move(arena)) {}
    template <typename U>
    ReportArenaAllocator(const ReportArenaAllocator<U>& other) : m_arena(other.arena())
    {
    }
    T* allocate(std::size_t n) { return static_cast<T*>(m_arena->allocate(n * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) {}
    const std::shared_ptr<ReportArena>& arena() const { return m_arena; }
    template <typename U>
    bool operator==(const ReportArenaAllocator<U>& other) const
    {
        return m_arena == other.arena();
    }

private:
    std::shared_ptr<ReportArena> m_arena;
};

template <typename T, typename... Args>
std::shared_ptr<T> ReportArena::makeShared(const std::shared_ptr<ReportArena>& arena, Args&&... args)
{
    return std::allocate_shared<T>(ReportArenaAllocator<T>(arena), std::forward<Args>(args)...);
}
