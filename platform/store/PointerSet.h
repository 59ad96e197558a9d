#pragma once
// A set of object addresses in one open-addressed array: the index of a large
// to-many set (an account's transactions), asked whether an object is a
// member. A hashed set of nodes cost about 48 bytes a member (the node, its
// allocation and the buckets); this costs 8 bytes a slot, a quarter to three
// quarters of the slots in use: 11 to 32 bytes a member. The order of the
// members is the set's own (ManagedObject keeps it); this only answers
// membership.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

class PointerSet {
public:
    bool contains(const void* p) const { return p && m_slots && m_slots[find(p)] == p; }

    // False when it was a member already.
    bool insert(const void* p)
    {
        if (!p)
            return false;
        if ((m_size + m_removed + 1) * 4 > m_capacity * 3)
            rehash(std::max<size_t>(kSmallest, std::bit_ceil((m_size + 1) * 2)));
        const size_t at = find(p);
        if (m_slots[at] == p)
            return false;
        if (m_slots[at] == removedMark())
            --m_removed;
        m_slots[at] = p;
        ++m_size;
        return true;
    }

    // False when it was not a member.
    bool erase(const void* p)
    {
        if (!contains(p))
            return false;
        m_slots[find(p)] = removedMark();
        --m_size;
        ++m_removed;
        return true;
    }

    size_t size() const { return m_size; }
    // Room for n members without growing.
    void reserve(size_t n)
    {
        if ((n + m_removed) * 4 > m_capacity * 3)
            rehash(std::max<size_t>(kSmallest, std::bit_ceil(n * 2)));
    }

private:
    static constexpr size_t kSmallest = 32;
    // A slot whose member was taken out: lookups go on past it.
    static const void* removedMark() { return reinterpret_cast<const void*>(uintptr_t(1)); }

    // The slot a member's probe path starts at: the top bits of the address
    // times the golden ratio, which spread addresses that differ in their
    // middle bits only (objects allocated one after another).
    size_t home(const void* p) const { return size_t((uint64_t(uintptr_t(p)) * 0x9E3779B97F4A7C15ull) >> m_shift); }

    // The slot holding p, or the slot where it would go: the first removed
    // slot on its probe path, else the empty slot that ends the path.
    size_t find(const void* p) const
    {
        const size_t mask = m_capacity - 1;
        size_t i = home(p);
        size_t removed = m_capacity;
        for (;; i = (i + 1) & mask) {
            const void* s = m_slots[i];
            if (s == p)
                return i;
            if (!s)
                return removed < m_capacity ? removed : i;
            if (s == removedMark() && removed == m_capacity)
                removed = i;
        }
    }

    void rehash(size_t capacity)
    {
        std::unique_ptr<const void*[]> old = std::move(m_slots);
        const size_t oldCapacity = m_capacity;
        m_slots = std::make_unique<const void*[]>(capacity);  // every slot empty
        m_capacity = capacity;
        m_shift = 64 - std::countr_zero(capacity);
        m_removed = 0;
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i] && old[i] != removedMark())
                m_slots[find(old[i])] = old[i];
    }

    std::unique_ptr<const void*[]> m_slots;
    size_t m_capacity = 0;
    size_t m_size = 0;
    size_t m_removed = 0;
    int m_shift = 64;
};
