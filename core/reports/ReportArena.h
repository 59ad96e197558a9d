#pragma once
// Memory for the many records one report computation makes (its value rows,
// the report rows and their categories), taken from the system in large
// blocks that the kernel may back with huge pages: filling a hundred
// thousand rows then costs a few page faults instead of one per 4 KiB. A
// record's memory is never given back on its own; the blocks go when the
// arena does, and every record made by makeShared holds the arena, so the
// blocks stay while any of them lives (on whatever thread lets go last).
// One thread allocates at a time.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

class ReportArena {
public:
    ReportArena() = default;
    ReportArena(const ReportArena&) = delete;
    ReportArena& operator=(const ReportArena&) = delete;
    ~ReportArena()
    {
        for (const auto& [start, size] : m_blocks)
            munmap(start, size);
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
        void* start = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED)
            throw std::bad_alloc();
        m_blocks.emplace_back(start, size + kHuge);
        auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) & ~(kHuge - 1));
        madvise(aligned, size, MADV_HUGEPAGE);
        m_block = aligned;
        m_size = size;
        m_used = 0;
    }

    std::vector<std::pair<void*, std::size_t>> m_blocks;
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

// An allocator for the lists of rows a computation passes from step to step
// (a million rows make a list of 8 MB): a large list is mapped on its own
// and unmapped when it goes, so that its memory is the system's again at
// once instead of staying in the heap beside the result being built (the
// heap keeps freed rooms of that size, and the result's largest parts are
// mapped apart, never reusing them). Small lists come from the heap.
template <typename T>
class ReportListAllocator {
public:
    using value_type = T;
    ReportListAllocator() = default;
    template <typename U>
    ReportListAllocator(const ReportListAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMapped)
            return std::allocator<T>().allocate(n);
        void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (start == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(start);
    }
    void deallocate(T* p, std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMapped)
            std::allocator<T>().deallocate(p, n);
        else
            munmap(p, bytes);
    }
    template <typename U>
    bool operator==(const ReportListAllocator<U>&) const
    {
        return true;
    }

private:
    static constexpr std::size_t kMapped = std::size_t(1) << 20;
};

template <typename T, typename... Args>
std::shared_ptr<T> ReportArena::makeShared(const std::shared_ptr<ReportArena>& arena, Args&&... args)
{
    return std::allocate_shared<T>(ReportArenaAllocator<T>(arena), std::forward<Args>(args)...);
}
